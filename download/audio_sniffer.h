// Telling from the first bytes of a download how FFmpeg should take it, without starting a
// process: each FFmpeg start costs a noticeable fraction of a second.
#pragma once

#include <QByteArray>

namespace tk {

struct AudioSniff {
    enum class Kind {
        NeedMore,  // the bytes so far do not settle it
        Mp4,       // MP4/M4A with its index after the audio (or not found early enough): FFmpeg
                   // must seek to it, so it is read from the complete file
        Mp4IndexFirst,  // MP4/M4A whose index comes before the audio: readable from a pipe
        Mp3,
        Other,  // anything else; FFmpeg decides whether it can read it
    };
    Kind kind = Kind::NeedMore;
    int mp3_kbps = 0;  // constant bitrate of an MP3; 0 when variable or unknown
    // Seconds of audio an MP3's Xing/Info header announces; 0 when it announces none. FFmpeg
    // does not read it from a pipe, yet it is what shows that a download was cut short.
    double mp3_duration = 0;
};

// `complete` says that `head` is the whole file, so more bytes will not come.
AudioSniff sniff_audio(const QByteArray& head, bool complete);

}  // namespace tk
