// One download as the downloader carries it out: what to make, and what runs it. Made from the
// request by read_media_request, the request's one reader; the layers below the downloader
// (Fetch, AudioIntake) read only this. Lives on the download worker's thread.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stop_token>

#include "download/allowed_origins.h"
#include "download/retry_loop.h"

namespace tk {

class CoverFetch;
class TemporaryFiles;

struct ProgressInfo {
    QString status;  // "downloading", "reconnecting" or "finished"
    std::optional<qint64> downloaded_bytes;
    std::optional<qint64> total_bytes;
    std::optional<qint64> total_bytes_estimate;
    // "reconnecting": the try about to be made after the wait, and how many there may be.
    int reconnect_attempt = 0;
    int reconnect_attempts = 0;
};

// How FFmpeg makes the MP3, apart from the "-metadata" pairs it writes.
struct ConversionSettings {
    int bitrate_kbps = 0;  // one of BITRATES_KBPS
    // The MP3 carries only the tags the download writes and FFmpeg's encoder tag, none of the
    // source's own (an M4A's brands, an MP3's frames, chapters).
    bool drop_source_tags = true;
};

struct MediaJob {
    // What to make.
    QString download_address;  // the one address to fetch
    QString save_dir;          // the MP3 is placed here ...
    QString stem;              // ... as "<stem>.mp3"
    ConversionSettings conversion;
    QStringList postprocessor_args;  // "-metadata" pairs for FFmpeg, when the request writes them

    // What runs it; see MediaRequest for each.
    QString ffmpeg_program;  // empty when none was found
    std::stop_token cancel;
    const CoverFetch* cover = nullptr;
    TemporaryFiles* temporaries = nullptr;
    std::function<void(const ProgressInfo&)> progress_hook;
    long connect_timeout_ms = 0;
    long low_speed_time_s = 0;
    qint64 max_download_bytes = 0;
    qint64 max_unsized_bytes = 0;     // a body without a declared size ends past this ...
    qint64 max_unsized_ms = 0;        // ... or after this
    RetryPolicy retry;                // for every address ...
    RetryPolicy first_address_retry;  // ... but the first, which may be a page that is down
    // > 0: the first address was a page that is down, and everything it leads to is fetched
    // within this time from the start.
    qint64 page_down_within_ms = 0;
    AllowedOrigins allowed_origins;
};

}  // namespace tk
