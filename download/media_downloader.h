// The media download facility: fetches one address, picks the audio, has FFmpeg turn it into a
// tagged MP3, and places it in the save folder under its final name only once it is complete and
// checked. Blocking; runs on the download worker's thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

#include "download/allowed_origins.h"
#include "download/media_error.h"
#include "download/retry_loop.h"

namespace tk {

class AudioIntake;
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

// The keys of the two post-processing steps a download takes.
inline const QString EXTRACT_AUDIO_STEP = QStringLiteral("FFmpegExtractAudio");
inline const QString METADATA_STEP = QStringLiteral("FFmpegMetadata");

struct Postprocessor {
    QString key;                // EXTRACT_AUDIO_STEP or METADATA_STEP
    QString preferred_codec;    // "mp3"
    QString preferred_quality;  // kbit/s, e.g. "192"
    bool add_metadata = false;
};

// What to download and make of it. The downloader reads every field that says what to make
// (see read_media_request) and refuses a request it cannot honour.
struct MediaRequest {
    QStringList urls;  // exactly one address
    QString format = QStringLiteral("bestaudio/best");
    QString outtmpl;  // <save_dir>/<stem>.%(ext)s: the extension is the file's final one
    QList<Postprocessor> postprocessors;
    QStringList postprocessor_args;  // extra FFmpeg arguments: "-metadata", "key=value" pairs
    std::function<void(const ProgressInfo&)> progress_hook;
    std::stop_token cancel;
    // The front cover to embed, fetched beside the audio; null for none. FFmpeg's start waits
    // for it a little (the audio keeps arriving meanwhile), then goes on without it.
    const CoverFetch* cover = nullptr;
    // Where the download notes its temporary files, for removal by another thread when the
    // program must end without waiting for this one; null for nowhere.
    TemporaryFiles* temporaries = nullptr;
    long connect_timeout_ms = 15000;
    long low_speed_time_s = 30;  // abort below 1 KB/s for this long
    // The most one download may bring. No song comes near it, so a larger or endless body is
    // stopped (and its temporary files removed) before it can fill the disk. Tests set less.
    qint64 max_download_bytes = qint64(1) << 30;
    // After a passing fault (the connection cut, reset or stalled, a 5xx or 429) the transfer is
    // asked again, continued where it stopped, once per wait. Tests set shorter waits.
    RetryPolicy retry = {{1000, 2000, 4000, 8000, 8000}, 30000};
    // Set when the first address is a track page that could not be fetched a moment ago: it is
    // asked once more, within this many milliseconds and without the retries above
    // (RetryPolicy::once_within), so a page that is down ends the download soon. 0: the usual
    // rules.
    qint64 first_address_once_within_ms = 0;
    // Where audio that a page names may be (see AllowedOrigins); the address in `urls` itself
    // keeps the usual redirect rules. Tests add their loopback servers.
    AllowedOrigins allowed_origins;
};

// A request as the downloader carries it out.
struct MediaJob {
    QString download_url;  // the one address to fetch
    QString save_dir;      // the MP3 is placed here ...
    QString stem;          // ... as "<stem>.mp3"
    int bitrate_kbps = 0;
    QStringList postprocessor_args;  // for FFmpeg, when the metadata step writes them
    // The MP3 carries only the tags above and FFmpeg's encoder tag, none of the source's own.
    bool drop_source_tags = true;
};

// Reads `request` whole; throws MediaError for one the downloader cannot honour: other than
// exactly one address; a stream choice other than the best audio (the address holds one
// stream, which is the best there is); an output template other than "<folder>/<stem>.%(ext)s";
// steps other than the extraction to MP3 at one of BITRATES_KBPS, then, for extra arguments,
// the metadata step with writing on; extra arguments other than "-metadata" pairs.
MediaJob read_media_request(const MediaRequest& request);

class MediaDownloader {
  public:
    explicit MediaDownloader(MediaRequest request);
    // Closing stops FFmpeg if it still runs and removes every temporary file.
    ~MediaDownloader();
    MediaDownloader(const MediaDownloader&) = delete;
    MediaDownloader& operator=(const MediaDownloader&) = delete;

    // Downloads and converts; returns the path of the finished MP3. Throws MediaError with a
    // sentence a person can act on.
    QString download();

  private:
    MediaRequest request_;
    MediaJob job_;
    std::unique_ptr<AudioIntake> intake_;
};

}  // namespace tk
