// Whether FFmpeg's run made a whole MP3, judged from how it ended and what it reported. Pure:
// no process, no file.
#pragma once

#include <QString>

#include "download/ffmpeg_tools.h"

namespace tk {

// How one FFmpeg run ended.
struct ConversionRun {
    bool crashed = false;  // killed or crashed rather than exited
    int exit_code = 0;
    ConversionReport report;
};

// Throws MediaError saying why the MP3 cannot be kept, as a sentence naming `address` (the
// download) or `folder` (the save folder); returns when it is whole. FFmpeg ends with status 0 even
// when it read only part of its input or could not write its last bytes, so the durations and the
// write error count as much as the status. `announced_duration` (seconds, 0 when unknown) stands in
// for an input duration FFmpeg could not tell, as for an MP3 read from a pipe. `source_whole`:
// every byte the server declared (or confirmed) as the file arrived, so a song shorter than its
// source says is short on the server itself.
void conversion_verdict(const ConversionRun& run, const QString& address, const QString& folder,
                        double announced_duration = 0, bool source_whole = false);

}  // namespace tk
