// The life of one download worker, for a front end (the window has one, the command line one per
// running row): at most one download at a time, its reports passed on, and a bounded wait when
// the program closes.
#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include "download/download_worker.h"

namespace tk {

class DownloadController : public QObject {
    Q_OBJECT
  public:
    explicit DownloadController(QObject* parent = nullptr);

    // True while a download runs: from start() until its outcome has been delivered.
    bool is_running() const;

    // Starts a download on a new worker thread. False, and nothing started, while one runs.
    // `album_tags`: for a song of a playlist (see DownloadWorker::album_tags).
    bool start(const QString& address, const QString& save_dir, const QString& bitrate,
               const std::optional<AlbumTags>& album_tags = std::nullopt);

    // Asks a running download to stop; its outcome (a failure) follows as usual once it has
    // removed its temporary files and stopped FFmpeg. Does nothing when none runs.
    void cancel();

    // For closing, within grace_ms + stop_ms whatever the download is doing: gives it
    // `grace_ms` to end on its own; otherwise cancels it and gives it `stop_ms` to stop FFmpeg
    // and remove its temporary files. Its outcome is delivered before this returns, so a saved
    // file is recorded before the history is written. True when no download runs any more.
    // False when it did not stop in time: its temporary files are removed and its FFmpeg ended
    // (or tied to end with the process), it is let go rather than destroyed while it runs (Qt
    // aborts on that), and the process should end without waiting for it.
    bool finish_for_close(int grace_ms, int stop_ms);

  signals:
    void progress_changed(int value, const QString& message);
    void status_changed(const QString& message);
    void finished_download(bool success, const QString& message,
                           const QMap<QString, QString>& metadata);

  private:
    // A child of this object; its destructor cancels and waits, so it is never destroyed while
    // it runs.
    QPointer<DownloadWorker> worker_;
    bool outcome_delivered_ = false;
};

}  // namespace tk
