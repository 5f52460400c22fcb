// One download as the downloader carries it out, made from its request by read_media_request,
// and what it reports on the way.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tk {

struct ProgressInfo {
    QString status;  // "downloading", "reconnecting" or "finished"
    std::optional<qint64> downloaded_bytes;
    std::optional<qint64> total_bytes;
    std::optional<qint64> total_bytes_estimate;
    // "reconnecting": the try about to be made after the wait, and how many there may be.
    int reconnect_attempt = 0;
    int reconnect_attempts = 0;
};

// A request as the downloader carries it out.
struct MediaJob {
    QString download_url;  // the one address to fetch
    QString save_dir;      // the MP3 is placed here ...
    QString stem;          // ... as "<stem>.mp3"
    int bitrate_kbps = 0;
    QStringList postprocessor_args;  // for FFmpeg, when the metadata step writes them
};

}  // namespace tk
