// A playlist page of the service -> its name, owner, folder and songs, in the playlist's order.
// Blocking; runs on a worker thread. Each song is then saved as a pasted song address is, from
// the page address built here.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <utility>

#include "download/song_tags.h"
#include "download/track_resolver.h"

namespace tk {

// A playlist lists at most this many songs; a page that lists more is refused whole.
inline constexpr qsizetype MAX_PLAYLIST_SONGS = 1000;

struct PlaylistSong {
    QString id;            // the song identifier, in lower case
    QString title;         // as the playlist's link names it (decoded); empty when it names none
    QString page_address;  // "/song/<id>" on the origin the playlist page was read from
    // What names the song before its own page is read: the link's title, else its address.
    QString shown_name() const { return title.isEmpty() ? page_address : title; }
};

struct Playlist {
    QString id;            // the playlist's identifier, as the address has it
    QString page_address;  // where the page request ended
    // For the album tag: the page's name for it, decoded, not cleaned for a file name;
    // DEFAULT_PLAYLIST_FOLDER when the page gives none.
    QString name;
    QString owner;              // as the page names the owner (after "@"); empty when it names none
    QString folder_name;        // the sub-folder of the save folder the songs go into
    QList<PlaylistSong> songs;  // in the playlist's order, each once; never empty

    // The songs' folder: folder_name inside `save_dir`. Throws MediaError if it would not lie
    // directly inside it.
    QString folder_in(const QString& save_dir) const;
    // The album tags of the song at `index` (from 0).
    AlbumTags album_tags(qsizetype index) const;
};

// The name the playlist's folder gets when the page gives none that can be used.
inline constexpr const char* DEFAULT_PLAYLIST_FOLDER = "Suno_Playlist";

// Reads the playlist page at `address` (refused unless is_playlist_address) once, with the page
// fetch of the track resolver: its size limit, time-outs, retries and `options.cancel`. Only
// addresses options.origins admits are asked, redirects included. Throws MediaError with a plain
// sentence when the page cannot be read, is too large, moved off the service, lists no song or more
// than MAX_PLAYLIST_SONGS, or on cancel; there are no defaults to fall back on.
Playlist read_playlist(const QString& address, const ResolverOptions& options = {});

// The reading part of read_playlist: a fetched page and the address its request ended at.
// Linear in the page's size; throws MediaError as read_playlist does.
Playlist read_playlist_page(const QByteArray& body, const QString& final_address);

// The playlist's name and owner from its og:title, "<name> by @<owner> | Suno": split at the
// last " by @" as written, then each side decoded. Without " by @" all of it (less a closing
// " | Suno") is the name, and there is no owner.
std::pair<QString, QString> split_playlist_title(QStringView og_title);

// The folder name for a playlist's name: sanitize_file_part, then saved_folder_name, with
// DEFAULT_PLAYLIST_FOLDER for what leaves nothing usable.
QString playlist_folder_name(const QString& name);

}  // namespace tk
