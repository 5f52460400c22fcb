#include "download/download_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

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

bool DownloadController::finish_for_close(int grace_ms, int stop_ms) {
    if (!is_running()) return true;
    if (!worker_->wait(QDeadlineTimer(grace_ms))) {
        // Every stage looks at the flag at least every tenth of a second, and a name lookup in
        // progress is not waited for, so this takes moments.
        worker_->cancel();
        if (!worker_->wait(QDeadlineTimer(stop_ms))) {
            DownloadWorker* const stray = worker_;
            disconnect(stray, nullptr, this, nullptr);
            stray->setParent(nullptr);
            connect(stray, &QThread::finished, stray, &QObject::deleteLater);
            worker_ = nullptr;
            return false;
        }
    }
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return true;
}

}  // namespace tk
