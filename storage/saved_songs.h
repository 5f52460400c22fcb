// The record of saved songs, "saved_songs.json" in the data folder beside the history: for each
// song the program saved, where its MP3 is and what it was made as. The history keeps the last
// hundred downloads for the user to look at; the record keeps every song whose file is still
// there, so that a folder's songs are not saved again by accident.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>

namespace tk {

// The record is neither read nor written past this size; tens of thousands of songs fit.
inline constexpr qint64 MAX_SAVED_SONGS_FILE_BYTES = 16 * 1024 * 1024;

struct SavedSong {
    QString path;   // absolute, with "/" separators; never empty
    QString title;  // the names as the history keeps them
    QString artist;
    QString downloaded_at;  // local time of saving, "yyyy-MM-dd HH:mm:ss"
    QString bitrate;        // asked for, "128", "192" or "320"; never empty; stored as "quality"

    friend bool operator==(const SavedSong&, const SavedSong&) = default;
};

// By song_key (the song identifier in lower case).
using SavedSongs = QMap<QString, SavedSong>;

// The file's bytes: a JSON object of one member per song, in key order, each an object of the
// five texts, with the platform's line breaks. Songs are left out, the oldest first, where the
// file would otherwise pass MAX_SAVED_SONGS_FILE_BYTES.
QByteArray saved_songs_bytes(const SavedSongs& songs);

// Parses the file's bytes; nullopt when they are not a JSON object (strict UTF-8 and JSON, no
// byte-order mark). A member whose name is no song identifier, or whose value is not an object
// with a path and a quality (the bitrate) as texts, is skipped.
std::optional<SavedSongs> parse_saved_songs(const QByteArray& bytes);

// The record as the file holds it now, read under its lock; empty when there is none, it
// cannot be read, or it is unusable. Never changes the file.
SavedSongs load_saved_songs(const QString& record_file);

// Records `song` for the song `key` (replacing what was recorded for it) as one step under the
// record's lock: reads the file, adds the song, drops every song whose file is gone and
// replaces the file whole. A file that cannot be used is first set aside as the history's is
// ("<name>.unreadable-<yyyyMMdd-HHmmss>", local time `now`) and the record starts anew; when
// setting it aside fails, nothing is written. False when the record could not be written;
// failures are otherwise silent and leave the previous file as it was.
bool record_saved_song(const QString& record_file, const QString& key, const SavedSong& song,
                       const QDateTime& now);

}  // namespace tk
