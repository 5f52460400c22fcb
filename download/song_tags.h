// The tags a saved MP3 carries, as the "-metadata" pairs the download hands FFmpeg.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tk {

// What a song of a playlist carries beside its own title and artist.
struct AlbumTags {
    QString album;         // the playlist's name as the page gives it (not cleaned for a file)
    int track = 0;         // the song's place in the playlist, from 1 ...
    int track_count = 0;   // ... of this many
    QString album_artist;  // the playlist's owner as the page names it; empty for none
};

// "-metadata" pairs, each value one element: title, artist, then for a song of a playlist album,
// track ("N/M") and album artist, then the song's page address as the comment. An empty
// comment, album or album artist is left out, and control characters never reach a tag.
QStringList song_metadata_arguments(const QString& title, const QString& artist,
                                    const std::optional<AlbumTags>& album,
                                    const QString& page_address);

}  // namespace tk
