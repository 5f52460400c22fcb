// The history file: a JSON array of entries, newest first, at most 100.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "storage/download_history.h"

namespace tk {

inline constexpr qsizetype MAX_HISTORY_ENTRIES = 100;

// A history file past this size is not read: a hundred entries are far smaller.
inline constexpr qint64 MAX_HISTORY_FILE_BYTES = 16 * 1024 * 1024;

// What was at the history file's place when the list was read from it.
enum class HistoryFileState {
    Missing,   // nothing: the first save writes it
    Loaded,    // a usable history file, now in the list
    Unusable,  // something that could not be read or used; its entries are not in the list
};

struct LoadedHistory {
    DownloadHistory entries;  // empty unless Loaded
    HistoryFileState state = HistoryFileState::Missing;
};

// Reads the history file. Never changes it, and never blocks on a FIFO at its place.
LoadedHistory read_download_history(const QString& history_file);

// As read_download_history, under the lock that save_merged_download_history takes, so that the
// read never meets another copy's save half way (on Windows a replace fails a reader that holds
// the file open, and the reader then sees no history at all).
LoadedHistory read_locked_download_history(const QString& history_file);

// The entries of the history file, or an empty history when there is none or it cannot be used.
// Never changes the file.
DownloadHistory load_download_history(const QString& history_file);

// Replaces the history file with the first 100 entries. Failures are silent and leave the
// previous file as it was. Whatever sits at that place and was not loaded into `history` is
// first renamed to "<name>.unreadable-<yyyyMMdd-HHmmss>" (local time `now`), so the user's data
// is never replaced unseen: a file that is unusable now, and anything at all when `loaded` says
// the file was unusable when the list was read (it may have been locked then and readable now).
// A directory is never moved; when setting aside fails, nothing is written.
// Returns what the file is after the call, for the next save.
HistoryFileState save_download_history(const QString& history_file, const DownloadHistory& history,
                                       HistoryFileState loaded, const QDateTime& now);
// As above for a list whose file was loaded (or missing).
void save_download_history(const QString& history_file, const DownloadHistory& history,
                           const QDateTime& now);
void save_download_history(const QString& history_file, const DownloadHistory& history);

// Several processes may record downloads at once (a window and the command line). Each keeps
// its own list and `last_seen`, the file's entries as it last read or wrote them; what is in the
// file now but not in `last_seen` was added by another process. The merge starts from the file
// (`on_disk`, nullopt when there is none or it is unusable) and records our own additions (in
// `ours`, not in `last_seen`) into it as add_download_history does, each placed after the other
// process's newer entries, so the list stays newest first. At most 100 entries.
DownloadHistory merge_download_history(const DownloadHistory& ours,
                                       const DownloadHistory& last_seen,
                                       const std::optional<DownloadHistory>& on_disk);

// Saves `history` (whose file was `loaded`) without losing what another process added since
// `last_seen`: under a lock that every copy of the program takes for this, reads the file,
// merges, and saves as save_download_history does. Afterwards `history` is the merged list and
// `last_seen` what the file holds. Returns what the file is after the call, for the next save;
// on failure the file is as it was and `history` still holds every entry.
HistoryFileState save_merged_download_history(const QString& history_file, DownloadHistory& history,
                                              DownloadHistory& last_seen, HistoryFileState loaded,
                                              const QDateTime& now);

// Puts a new entry stamped with `now` in front, after removing every entry with the same title,
// artist and address, and cuts the list to 100. Does not save.
void add_download_history(DownloadHistory& history, const QString& title, const QString& artist,
                          const QString& url, const QDateTime& now);

// The file's bytes: "[]" for an empty history, else the fixed indented layout.
QByteArray history_file_bytes(const DownloadHistory& history);

// Parses the file's bytes; nullopt when they are no usable history file.
std::optional<DownloadHistory> parse_history_file(const QByteArray& bytes);

}  // namespace tk
