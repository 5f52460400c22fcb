/*
 * Keeps a map of saved songs in one JSON file, read and rewritten whole. Loading and recording
 * both take the file's lock and go through read_saved_songs(), which tells a missing file from an
 * unusable one. Recording then moves an unusable file aside, adds the song, drops songs whose
 * files are gone and replaces the file with what saved_songs_bytes() makes of the rest.
 */
#include "storage/saved_songs.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <algorithm>
#include <utility>

#include "platform/platform.h"
#include "storage/json_syntax.h"
#include "storage/kept_file.h"
#include "storage/read_file.h"
#include "storage/replace_file.h"
#include "storage/song_key.h"
#include "storage/text_rules.h"

namespace tk {

namespace {

// The members of one song, in the order they are written.
const char* const MEMBERS[] = {"path", "title", "artist", "downloaded_at", "quality"};

// The order here has to match MEMBERS and the list in parse_saved_songs(); a change in one alone
// would store values under the wrong names. Index 4 pairs "quality" with bitrate.
const QString& member(const SavedSong& song, int index) {
    const QString* const members[] = {&song.path, &song.title, &song.artist, &song.downloaded_at,
                                      &song.bitrate};
    return *members[index];
}

// Ends without a comma or line break, since only the caller knows whether another block follows.
QByteArray song_block(const QString& key, const SavedSong& song, const QByteArray& eol) {
    QByteArray out = "  ";
    append_json_string(out, key);
    out += ": {" + eol;
    for (int i = 0; i < int(std::size(MEMBERS)); ++i) {
        out += QByteArray("    \"") + MEMBERS[i] + "\": ";
        append_json_string(out, member(song, i));
        out += (i + 1 < int(std::size(MEMBERS)) ? "," : "") + eol;
    }
    return out + "  }";
}

struct ReadRecord {
    SavedSongs songs;
    bool usable = true;  // false: something is at the file's place that cannot be read as one
};

// Takes no lock itself; callers hold it. A missing file is an empty but usable record, so nothing
// needs moving aside for it.
ReadRecord read_saved_songs(const QString& record_file) {
    const FileRead read = read_file_contents(record_file, MAX_SAVED_SONGS_FILE_BYTES);
    if (read.status == FileReadStatus::Missing) return {};
    if (read.status == FileReadStatus::Read) {
        if (std::optional<SavedSongs> songs = parse_saved_songs(read.bytes)) {
            return {std::move(*songs), true};
        }
    }
    return {{}, false};
}

}  // namespace

QByteArray saved_songs_bytes(const SavedSongs& songs) {
    const QByteArray eol = platform_line_break();
    // Newest first, so that what passes the limit is the oldest.
    QList<SavedSongs::const_iterator> by_age;
    for (auto it = songs.cbegin(); it != songs.cend(); ++it) by_age << it;
    std::stable_sort(by_age.begin(), by_age.end(), [](const auto& a, const auto& b) {
        // Compares the dates as text, so "newest" holds only as far as their format sorts by time.
        // Equal dates stay in key order.
        return a->downloaded_at > b->downloaded_at;
    });
    // Age decides only which songs get in; this map puts them back in key order for the file.
    QMap<QString, QByteArray> blocks;
    qint64 size = 4 + 2 * eol.size();  // "{", "}" and their line breaks
    for (const auto& it : by_age) {
        QByteArray block = song_block(it.key(), *it, eol);
        // Each block is counted with a comma, though the last gets none, so the sum never falls
        // below the real size.
        size += block.size() + 1 + eol.size();
        // Stops rather than skips: once a song does not fit, all older ones are left out too, even
        // smaller ones.
        if (size > MAX_SAVED_SONGS_FILE_BYTES) break;
        blocks.insert(it.key(), std::move(block));
    }
    if (blocks.isEmpty()) return QByteArrayLiteral("{}");
    QByteArray out = "{" + eol;
    for (auto it = blocks.cbegin(); it != blocks.cend(); ++it) {
        out += *it + (std::next(it) != blocks.cend() ? "," : "") + eol;
    }
    return out + "}";
}

std::optional<SavedSongs> parse_saved_songs(const QByteArray& bytes) {
    const std::optional<QJsonDocument> document = parse_strict_json(bytes);
    if (!document || !document->isObject()) return std::nullopt;
    SavedSongs songs;
    const QJsonObject record = document->object();
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        const QString key = song_key(it.key());
        // A key that song_key() empties or changes in length is skipped, as is a value that is not
        // an object; the other songs still load.
        if (key.isEmpty() || key.size() != it.key().size() || !it.value().isObject()) continue;
        const QJsonObject object = it.value().toObject();
        SavedSong song;
        QString* const members[] = {&song.path, &song.title, &song.artist, &song.downloaded_at,
                                    &song.bitrate};
        // A missing member, or one that is not a string, reads as empty. Only the path and bitrate
        // tests below drop a song for it.
        for (int i = 0; i < int(std::size(MEMBERS)); ++i) {
            *members[i] =
                replace_unpaired_surrogates(object.value(QLatin1String(MEMBERS[i])).toString());
        }
        // Only an absolute path can be looked for again, whatever folder the program runs in.
        if (song.bitrate.isEmpty() || !QFileInfo(song.path).isAbsolute()) continue;
        song.path = QFileInfo(song.path).absoluteFilePath();
        songs.insert(key, std::move(song));
    }
    return songs;
}

// Missing and unusable files both give an empty map; an unusable one stays where it is until a
// song is recorded.
SavedSongs load_saved_songs(const QString& record_file) {
    const KeptFileLock lock(record_file);
    return read_saved_songs(record_file).songs;
}

bool record_saved_song(const QString& record_file, const QString& key, const SavedSong& song,
                       const QDateTime& now) {
    if (key.isEmpty()) return false;
    // Held from the read to the replacement, so that a song another copy saves in between is not
    // overwritten. load_saved_songs() must not be called under it, as it would wait for this same
    // lock.
    const KeptFileLock lock(record_file);
    ReadRecord record = read_saved_songs(record_file);
    // When the file cannot be moved aside, nothing is written and it stays as it was.
    if (!record.usable && !set_aside_unreadable(record_file, now)) return false;
    record.songs.insert(key, song);
    // Runs after the insert, so the new song is dropped as well unless its file is already in
    // place.
    record.songs.removeIf([](SavedSongs::iterator it) { return !QFileInfo(it->path).isFile(); });
    return replace_file_contents(record_file, saved_songs_bytes(record.songs));
}

}  // namespace tk
