// The download history as one copy of the program keeps it, for the window and the command line
// alike: the list, the file's entries as this copy last read or wrote them, and what the file
// was when the list was read. Another copy may record downloads at the same time; every read
// and every save of the file takes the lock they all take, and each save first takes in what
// the others recorded.
#pragma once

#include <QDateTime>
#include <QString>

#include "storage/download_history.h"
#include "storage/history_store.h"

namespace tk {

class HistoryKeeper {
  public:
    // Reads the history file, under the lock. Never changes the file.
    explicit HistoryKeeper(QString history_file);

    // Newest first, at most 100 entries.
    const DownloadHistory& entries() const { return entries_; }

    // Records a finished download stamped with `now` in front of the list (as
    // add_download_history does), then saves.
    void add(const QString& title, const QString& artist, const QString& url, const QDateTime& now);

    // Writes the list to the history file as save_merged_download_history does: a file that
    // could not be read at start is set aside first, and what another copy recorded since this
    // one last read or wrote the file is taken into the list. True when that changed the list.
    bool save(const QDateTime& now);

    // Takes in what another copy recorded since this one last read or wrote the file, merged as
    // a save merges it, without writing. Reads under the lock; a missing or unusable file
    // changes nothing. True when that changed the list.
    bool take_in();

    const QString& history_file() const { return history_file_; }

  private:
    QString history_file_;
    DownloadHistory entries_;
    DownloadHistory last_seen_;
    HistoryFileState state_ = HistoryFileState::Missing;
};

}  // namespace tk
