/*
 * Keeps one list of downloads in step with a file that other copies may write too. The list, the
 * entries last seen in the file and the file's state are handed to each save and updated together.
 * Comparing the first two tells this copy's additions from those of others.
 */
#include "storage/history_keeper.h"

#include <utility>

namespace tk {

HistoryKeeper::HistoryKeeper(QString history_file) : history_file_(std::move(history_file)) {
    LoadedHistory loaded = read_locked_download_history(history_file_);
    entries_ = std::move(loaded.entries);
    // Equal at first, so nothing counts as our own addition yet.
    last_seen_ = entries_;
    state_ = loaded.state;
}

void HistoryKeeper::add(const QString& title, const QString& artist, const QString& url,
                        const QDateTime& now) {
    add_download_history(entries_, title, artist, url, now);
    save(now);
}

bool HistoryKeeper::take_in() {
    LoadedHistory on_disk = read_locked_download_history(history_file_);
    // Leaves state_ alone, so a file unusable at start is still set aside by the next save.
    if (on_disk.state != HistoryFileState::Loaded) return false;
    const DownloadHistory before = entries_;
    entries_ = merge_download_history(entries_, last_seen_, on_disk.entries);
    // Moved only after the merge, which still reads these entries.
    last_seen_ = std::move(on_disk.entries);
    // Whatever the file held is in the list now, so the next save need not set it aside.
    state_ = HistoryFileState::Loaded;
    return entries_ != before;
}

bool HistoryKeeper::save(const QDateTime& now) {
    const DownloadHistory before = entries_;
    state_ = save_merged_download_history(history_file_, entries_, last_seen_, state_, now);
    return entries_ != before;
}

}  // namespace tk
