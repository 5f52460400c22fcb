// One download on its own thread: resolve the track page, fetch and convert the audio, and
// report status, percentage and outcome through queued signals.
#pragma once

#include <QMap>
#include <QString>
#include <QThread>
#include <exception>
#include <optional>
#include <stop_token>

#include "download/allowed_origins.h"
#include "download/media_downloader.h"
#include "download/song_tags.h"
#include "download/temporary_files.h"
#include "download/track_resolver.h"

namespace tk {

// The keys of a download's outcome, the `metadata` of finished_download below.
inline const QString OUTCOME_TITLE = QStringLiteral("title");
inline const QString OUTCOME_ARTIST = QStringLiteral("artist");
inline const QString OUTCOME_URL = QStringLiteral("url");
inline const QString OUTCOME_PATH = QStringLiteral("path");
inline const QString OUTCOME_BITRATE = QStringLiteral("bitrate");

// The percentage a progress report stands for: received of the known total (or else of the
// estimate), clamped to 0..100 and truncated. nullopt when no usable total is known.
std::optional<int> progress_percent(const ProgressInfo& info);

// progress_changed's value while the download's size is unknown: the bar runs as a busy
// indicator, and the message gives the megabytes received (10^6 bytes, one decimal).
inline constexpr int PROGRESS_BUSY = -1;

// How long a download whose track page could not be fetched may take in all, the page's own
// tries included, before it ends with the failure.
inline constexpr qint64 FAILED_PAGE_DOWNLOAD_MS = 60000;

// The times a download keeps, today's by default; tests pass shorter ones, so that a bound of a
// minute is shown in seconds.
struct DownloadTimings {
    RetryPolicy page_retry = ResolverOptions{}.retry;
    RetryPolicy audio_retry = MediaRequest{}.retry;
    // A page that could not be fetched: the whole download ends within this, ...
    qint64 failed_page_download_ms = FAILED_PAGE_DOWNLOAD_MS;
    // ... of which this much is kept for ending it; the media step's one try gets at least the
    // least.
    qint64 failed_page_ending_ms = 3000;
    qint64 failed_page_least_try_ms = 1000;
    // A body without a declared size ends after this (MediaRequest::max_unsized_ms).
    qint64 unsized_body_ms = MediaRequest{}.max_unsized_ms;
};
// The outcome's text for a download that ended by `failure`: "Download failed:", a line feed
// and the failure's own sentence when it is one of ours (a MediaError). What anything else says
// was written for programmers, not for the person downloading, so it gets a plain sentence.
QString failure_outcome_message(const std::exception_ptr& failure);

class DownloadWorker : public QThread {
    Q_OBJECT
  public:
    DownloadWorker(QString source_url, QString save_dir, QString selected_quality,
                   QObject* parent = nullptr);
    // Cancels a running download and waits for the thread to end, so no path can destroy a
    // running thread.
    ~DownloadWorker() override;

    // Asks a running download to stop as soon as it can; it then removes its temporary files
    // and ends its FFmpeg process. Safe to call from any thread.
    void cancel() { cancel_.request_stop(); }

    // For a program that must end while this download still runs: ends its FFmpeg where that
    // takes a call and removes its temporary files; the download can make no more. Any thread.
    void remove_temporary_files() { temporaries_.remove_all(); }

    const QString source_url;
    const QString save_dir;
    const QString selected_quality;
    // Where addresses a page names (its cover, the audio it names) may be; set before start().
    AllowedOrigins allowed_origins;
    // Set before start(), like allowed_origins.
    DownloadTimings timings;
    // For a song of a playlist, its album, place and album artist; set before start(). A
    // single song has none.
    std::optional<AlbumTags> album_tags;

  signals:
    // `value`: the percentage, or PROGRESS_BUSY while no total is known.
    void progress_changed(int value, const QString& message);
    void status_changed(const QString& message);
    // On success `metadata` holds the title, the artist, the address as entered, the saved
    // MP3's path and the bitrate it was made at (OUTCOME_TITLE, OUTCOME_ARTIST, OUTCOME_URL,
    // OUTCOME_PATH, OUTCOME_BITRATE); on failure it is empty and `message` says why.
    void finished_download(bool success, const QString& message,
                           const QMap<QString, QString>& metadata);

  protected:
    void run() override;

  private:
    void on_progress(const ProgressInfo& info);

    std::stop_source cancel_;
    TemporaryFiles temporaries_;
    int last_percent_ = -1;     // the percentage shown last; -1 after a reconnect
    int reached_percent_ = 0;   // the most the transfer has reached, kept across reconnects
    qint64 shown_tenths_ = -1;  // without a total: the tenths of a megabyte shown last
};

}  // namespace tk
