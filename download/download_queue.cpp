#include "download/download_queue.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <utility>

#include "download/download_controller.h"
#include "download/download_worker.h"

namespace tk {

DownloadQueue::DownloadQueue(int jobs, QObject* parent) : QObject(parent) {
    slots_.resize(std::size_t(std::max(jobs, 1)));
    for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
        // Children, so that their workers are this object's descendants too.
        auto* controller = new DownloadController(this);
        slots_[slot].controller = controller;
        // The controllers report on this thread; each report goes on with its song's place.
        connect(controller, &DownloadController::status_changed, this,
                [this, slot](const QString& message) {
                    emit status_changed(slots_[slot].index, message);
                });
        connect(controller, &DownloadController::progress_changed, this,
                [this, slot](int value, const QString& message) {
                    emit progress_changed(slots_[slot].index, value, message);
                });
        connect(controller, &DownloadController::finished_download, this,
                [this, slot](bool success, const QString& message,
                             const QMap<QString, QString>& metadata) {
                    on_finished(slot, success, message, metadata);
                });
    }
}

DownloadQueue::~DownloadQueue() = default;

bool DownloadQueue::start(QList<QueueItem> items) {
    if (running_ || items.isEmpty()) return false;
    items_ = std::move(items);
    summary_ = QueueSummary{int(items_.size()), 0, false, {}};
    next_index_ = 0;
    cancelled_ = false;
    closing_ = false;
    running_ = true;
    next();
    return true;
}

void DownloadQueue::cancel() {
    if (!running_ || cancelled_) return;
    cancelled_ = true;
    summary_.cancelled = true;
    // Each running song reports as cancelled once it has cleaned up; with none running the
    // list ends from the event loop, as it would after a last outcome.
    bool any = false;
    for (Slot& slot : slots_) {
        if (slot.index < 0) continue;
        slot.controller->cancel();
        any = true;
    }
    if (!any) schedule_next();
}

bool DownloadQueue::finish_for_close(int grace_ms, int stop_ms) {
    closing_ = true;
    // One bound for all: the first running song gets the grace and the stop time; any other
    // has what is left of them.
    const QDeadlineTimer grace(grace_ms);
    const QDeadlineTimer whole(qint64(grace_ms) + stop_ms);
    bool stopped = true;
    for (Slot& slot : slots_) {
        if (slot.index < 0) continue;
        const qint64 grace_left = grace.remainingTime();
        const qint64 stop_left = std::max<qint64>(0, whole.remainingTime() - grace_left);
        if (!slot.controller->finish_for_close(int(grace_left), int(stop_left))) {
            // Let go by its controller: it reports nothing any more.
            slot.index = -1;
            stopped = false;
        }
    }
    return stopped;
}

// From the event loop, never from inside an outcome's delivery: the worker that sent it has
// returned by then, and a front end's handler of song_finished has finished too.
void DownloadQueue::schedule_next() {
    QMetaObject::invokeMethod(this, &DownloadQueue::next, Qt::QueuedConnection);
}

void DownloadQueue::next() {
    if (!running_) return;
    const int count = int(items_.size());
    for (std::size_t s = 0; s < slots_.size(); ++s) {
        Slot& slot = slots_[s];
        while (slot.index < 0 && next_index_ < count && !cancelled_ && !closing_) {
            const int index = next_index_++;
            const QueueItem& item = items_.at(index);
            emit song_started(index, count, item);
            if (item.refused) {
                record({index, SongEnd::Failed, *item.refused, {}});
                continue;
            }
            if (const auto path = saved_check_ ? saved_check_(item) : std::nullopt) {
                record({index, SongEnd::Skipped, {}, {{OUTCOME_PATH, *path}}});
                continue;
            }
            if (!slot.controller->start(item.address, item.save_dir, item.bitrate,
                                        item.album_tags)) {
                // Only a controller still busy with an earlier song refuses; it has none here.
                record(
                    {index, SongEnd::Failed, QStringLiteral("The download could not start."), {}});
                continue;
            }
            slot.index = index;
        }
    }
    const bool any_running =
        std::any_of(slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.index >= 0; });
    if (any_running) return;
    if (cancelled_ || closing_) {
        for (; next_index_ < count; ++next_index_) {
            record({next_index_, SongEnd::NotStarted, {}, {}});
        }
    }
    if (next_index_ >= count) end();
}

void DownloadQueue::on_finished(std::size_t slot, bool success, const QString& message,
                                const QMap<QString, QString>& metadata) {
    const int index = std::exchange(slots_[slot].index, -1);
    if (index < 0) return;
    if (success) {
        record({index, SongEnd::Saved, {}, metadata});
    } else {
        record({index, cancelled_ ? SongEnd::Cancelled : SongEnd::Failed, message, {}});
    }
    schedule_next();
}

void DownloadQueue::record(SongResult result) {
    if (result.end == SongEnd::Saved || result.end == SongEnd::Skipped) {
        ++summary_.saved;
    } else {
        summary_.not_saved << result;
    }
    // Not-started songs are only part of the summary: nothing ran for them.
    if (result.end != SongEnd::NotStarted) emit song_finished(result);
}

void DownloadQueue::end() {
    running_ = false;
    // In list order, whichever song ended first.
    std::sort(summary_.not_saved.begin(), summary_.not_saved.end(),
              [](const SongResult& a, const SongResult& b) { return a.index < b.index; });
    emit finished(summary_);
}

}  // namespace tk
