// The life of the download worker, for the window: at most one download at a time, its reports
// passed on, and a bounded wait when the window closes.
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

    // True while a download runs.
    bool is_running() const;

    // Starts a download on a new worker thread. False, and nothing started, while one runs.
    bool start(const QString& url, const QString& folder, const QString& bitrate);

    // For closing: gives a running download `grace_ms` to end on its own, and delivers its
    // outcome at once if it did; otherwise cancels it and waits until it has removed its
    // temporary files and stopped FFmpeg. Returns with no download running.
    void finish_for_close(int grace_ms);

  signals:
    void progress_changed(int value, const QString& message);
    void status_changed(const QString& message);
    void finished_download(bool success, const QString& message,
                           const QMap<QString, QString>& metadata);

  private:
    // A child of this object; its destructor cancels and waits, so it is never destroyed while
    // it runs.
    QPointer<DownloadWorker> worker_;
};

}  // namespace tk
