// A playlist page shaped as the service's are: og:title "<name> by @<owner> | Suno", one og:audio
// per song in the playlist's order, and a link to each song whose first <span> holds its title,
// among links to songs that are not in the playlist.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <string>
#include <vector>

namespace tk::test {

struct PlaylistPageSong {
    std::string id;     // as the page writes it in og:audio
    std::string title;  // as the link's <span> holds it (escaped)
};

// The fixture's songs, as the page lists them: a second listing of the first song in upper
// case, an escaped title (Ceaseless &lt;Echoes&gt;), and links to two songs not in it.
struct PlaylistPage {
    std::string html;
    QStringList ids;        // the playlist's songs, each once, in order, lower case
    QStringList titles;     // their titles, decoded
    QString name;           // the playlist's name, decoded
    QString owner;          // its owner
    QString folder_name;    // its folder
    QString missing_id;     // the song whose own page the tests answer with 404
    QStringList suggested;  // ids of songs linked but not in the playlist
};
PlaylistPage playlist_page();

// A page of `count` songs, each with its link, for the limit and for the benchmark; each link
// carries `padding` more bytes of markup, as a real page's rows do.
std::string playlist_page_of(int count, std::size_t padding = 0);

// The identifier of song `n` in playlist_page_of.
std::string numbered_song_id(int n);

}  // namespace tk::test
