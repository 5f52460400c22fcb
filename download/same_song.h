// The checks a download passes before it starts that look at what was saved before: the
// history's question and the record of saved songs. Both compare songs by song_key (the song
// identifier, letter case aside); the history keeps its own rule for which entries it holds.
#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

#include "storage/download_history.h"
#include "storage/saved_songs.h"

namespace tk {

// The newest entry of `history` for the same song as `address` (same_song).
std::optional<DownloadHistoryEntry> find_previous_download(const DownloadHistory& history,
                                                           const QString& address);

// Whether a run may leave out the song `song_id` (an identifier or an address holding one): the
// path of its saved file when `record` holds it at `bitrate` ("128", "192" or "320") and that
// file is there, directly inside `folder`, the folder the run saves into. Nothing otherwise.
std::optional<QString> saved_copy(const SavedSongs& record, const QString& song_id,
                                  const QString& folder, const QString& bitrate);

// Records a finished download's file in the record (record_saved_song) from the worker's
// outcome, stamped with `now`; nothing when its address names no song identifier.
void record_download(const QString& record_file, const QMap<QString, QString>& outcome,
                     const QDateTime& now);

}  // namespace tk
