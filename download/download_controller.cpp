#include "download/download_controller.h"

#include <QCoreApplication>

namespace tk {

DownloadController::DownloadController(QObject* parent) : QObject(parent) {}

bool DownloadController::is_running() const {
    return worker_ && worker_->isRunning();
}

bool DownloadController::start(const QString& url, const QString& folder, const QString& bitrate) {
    if (is_running()) return false;
    // A finished worker is released now rather than when the window goes.
    if (worker_) worker_->deleteLater();
    worker_ = new DownloadWorker(url, folder, bitrate, this);
    // Signal to signal: the worker's reports arrive queued on this object's thread and go on
    // from here unchanged.
    connect(worker_, &DownloadWorker::progress_changed, this,
            &DownloadController::progress_changed);
    connect(worker_, &DownloadWorker::status_changed, this, &DownloadController::status_changed);
    connect(worker_, &DownloadWorker::finished_download, this,
            &DownloadController::finished_download);
    worker_->start();
    return true;
}

void DownloadController::finish_for_close(int grace_ms) {
    if (!is_running()) return;
    if (worker_->wait(grace_ms)) {
        // It finished within the grace time: deliver its outcome now, so a saved file is
        // recorded before the history is written.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        return;
    }
    // Stop it rather than wait: it ends its FFmpeg process and removes its temporary files
    // within moments.
    worker_->cancel();
    worker_->wait();
}

}  // namespace tk
