// The history file: a JSON array of entries, newest first, at most 100.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

#include "storage/download_history.h"

namespace tk {

inline constexpr qsizetype MAX_HISTORY_ENTRIES = 100;

// The entries of the history file, or an empty history when there is none or it cannot be used.
// Never changes the file.
DownloadHistory load_download_history(const QString& history_file);

// Replaces the history file with the first 100 entries. Failures are silent and leave the
// previous file as it was. A file at that place that could not be loaded is first renamed to
// "<name>.unreadable-<yyyyMMdd-HHmmss>" (local time `now`), so the user's data is never replaced
// unseen; when that rename fails, nothing is written.
void save_download_history(const QString& history_file, const DownloadHistory& history,
                           const QDateTime& now);
void save_download_history(const QString& history_file, const DownloadHistory& history);

// Puts a new entry stamped with `now` in front, after removing every entry with the same title,
// artist and address, and cuts the list to 100. Does not save.
void add_download_history(DownloadHistory& history, const QString& title, const QString& artist,
                          const QString& url, const QDateTime& now);

// The file's bytes: "[]" for an empty history, else the fixed indented layout.
QByteArray history_file_bytes(const DownloadHistory& history);

// Parses the file's bytes; nullopt when they are no usable history file.
std::optional<DownloadHistory> parse_history_file(const QByteArray& bytes);

}  // namespace tk
