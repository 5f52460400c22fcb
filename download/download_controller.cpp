#include "download/download_controller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace tk {

DownloadController::DownloadController(QObject* parent) : QObject(parent) {}

bool DownloadController::is_running() const {
    // A worker whose outcome has arrived is only returning from its thread: it counts as done,
    // so a caller may start the next download straight from the outcome.
    return worker_ && worker_->isRunning() && !outcome_delivered_;
}

bool DownloadController::start(const QString& address, const QString& save_dir,
                               const QString& bitrate, const std::optional<AlbumTags>& album_tags) {
    if (is_running()) return false;
    if (worker_) {
        worker_->wait();  // at once: it has delivered its outcome
        // A finished worker is released now rather than when the window goes.
        worker_->deleteLater();
    }
    outcome_delivered_ = false;
    worker_ = new DownloadWorker(address, save_dir, bitrate, this);
    worker_->album_tags = album_tags;
    // The worker's reports arrive queued on this object's thread and go on from here unchanged.
    connect(worker_, &DownloadWorker::progress_changed, this,
            &DownloadController::progress_changed);
    connect(worker_, &DownloadWorker::status_changed, this, &DownloadController::status_changed);
    connect(worker_, &DownloadWorker::finished_download, this,
            [this](bool success, const QString& message, const QMap<QString, QString>& metadata) {
                outcome_delivered_ = true;
                emit finished_download(success, message, metadata);
            });
    worker_->start();
    return true;
}

void DownloadController::cancel() {
    if (is_running()) worker_->cancel();
}

bool DownloadController::finish_for_close(int grace_ms, int stop_ms) {
    if (!is_running()) return true;
    if (!worker_->wait(QDeadlineTimer(grace_ms))) {
        // Every stage looks at the cancel request at least every tenth of a second, and a name
        // lookup in progress is not waited for, so this takes moments.
        worker_->cancel();
        if (!worker_->wait(QDeadlineTimer(stop_ms))) {
            DownloadWorker* const stray = worker_;
            // The process ends without it: nothing else would remove its files. (Nor does
            // anything a download runs keep a static object that needs destroying, such as a
            // compiled pattern: exit() destroys those while this thread may still use them.)
            stray->remove_temporary_files();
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
