// The media download facility: fetches one address, picks the audio, has FFmpeg turn it into a
// tagged MP3, and places it in the save folder under its final name only once it is complete and
// checked. Blocking; runs on the download worker's thread.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stop_token>

#include "download/allowed_origins.h"
#include "download/media_error.h"
#include "download/media_job.h"
#include "download/retry_loop.h"

namespace tk {

class AudioIntake;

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
    QStringList addresses;  // exactly one
    QString format = QStringLiteral("bestaudio/best");
    QString outtmpl;  // <save_dir>/<stem>.%(ext)s: the extension is the file's final one
    QList<Postprocessor> postprocessors;
    QStringList postprocessor_args;  // extra FFmpeg arguments: "-metadata", "key=value" pairs
    std::function<void(const ProgressInfo&)> progress_hook;
    std::stop_token cancel;
    // The FFmpeg program (see find_ffmpeg); empty when there is none, which fails the download.
    QString ffmpeg_location;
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
    // A body whose size the server does not declare is stopped past this size or after this
    // time (waits and retries included), whichever comes first: far beyond any song of the
    // service, and a body that trickles just above the stall floor ends within the half hour.
    qint64 max_unsized_bytes = qint64(100) << 20;
    qint64 max_unsized_ms = 30 * 60 * 1000;
    // After a passing fault (the connection cut, reset or stalled, a 5xx or 429) the transfer is
    // asked again, continued where it stopped, once per wait. Tests set shorter waits.
    RetryPolicy retry = {{1000, 2000, 4000, 8000, 8000}, 30000};
    // Set when the first address is a track page that could not be fetched a moment ago: it is
    // asked once more, within this many milliseconds and without the retries above
    // (RetryPolicy::once_within), and what that page names (the audio) is fetched with the
    // usual retries but within what is left of that time, so a page that is down ends the
    // download soon. 0: the usual rules.
    qint64 first_address_once_within_ms = 0;
    // Where audio that a page names may be (see AllowedOrigins); the address in `addresses` itself
    // keeps the usual redirect rules. Tests add their loopback servers.
    AllowedOrigins allowed_origins;
};

// Reads `request` whole into the job; throws MediaError for one the downloader cannot honour: other
// than exactly one address; a stream choice other than the best audio (the address holds one
// stream, which is the best there is); an output template other than "<folder>/<stem>.%(ext)s"
// (the folder and the stem are plain text, whatever "%" they hold);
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
