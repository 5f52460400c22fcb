// A fetched playlist page as the reader takes it: bytes -> its songs (each once, each a song
// page on the page's origin, within the limit), its name, owner and folder, or a plain refusal.
#include <QDir>
#include <QSet>

#include "download/media_error.h"
#include "download/playlist_reader.h"
#include "fuzz/fuzz_check.h"
#include "storage/text_rules.h"

namespace {

const QString FORBIDDEN = QStringLiteral("\\/*?:\"<>|");
const QString ORIGIN = QStringLiteral("https://suno.com");

// An empty text passes, so a field that must hold something is checked for that separately, as the
// name and folder are and the owner and song titles are not.
void check_text(const QString& text) {
    FUZZ_CHECK(tk::fuzz::is_well_formed_utf16(text));
    FUZZ_CHECK(text == tk::trim_text(text));
    for (const QChar c : text) FUZZ_CHECK(!tk::is_control_character(c.unicode()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = tk::fuzz::bytes_of(data, size);
    tk::Playlist playlist;
    try {
        playlist = tk::read_playlist_page(bytes, ORIGIN + QStringLiteral("/playlist/x"));
    } catch (const tk::MediaError& e) {
        // A refusal is a valid outcome for arbitrary bytes, but it must carry a message; an
        // exception of another type is not caught here and ends the run as a failure.
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    FUZZ_CHECK(!playlist.songs.isEmpty() && playlist.songs.size() <= tk::MAX_PLAYLIST_SONGS);
    QSet<QString> ids;
    for (const tk::PlaylistSong& song : playlist.songs) {
        // 36 is 8+4+4+4+12 digits and four hyphens. Lower case matters to the set below: one
        // identifier in two letter cases would otherwise count as two songs.
        FUZZ_CHECK(song.id.size() == 36 && song.id == song.id.toLower());
        FUZZ_CHECK(!ids.contains(song.id));
        ids.insert(song.id);
        FUZZ_CHECK(song.page_address == ORIGIN + QStringLiteral("/song/") + song.id);
        check_text(song.title);
        FUZZ_CHECK(song.title.size() <= tk::MAX_TITLE_TEXT);
    }
    check_text(playlist.name);
    FUZZ_CHECK(!playlist.name.isEmpty());
    check_text(playlist.owner);

    const QString& folder = playlist.folder_name;
    FUZZ_CHECK(!folder.isEmpty() && folder.size() <= 100);
    FUZZ_CHECK(folder != QLatin1String(".") && folder != QLatin1String(".."));
    // Windows drops a trailing dot or space from a name, and Unix systems hide names that begin
    // with a dot.
    FUZZ_CHECK(!folder.startsWith(QLatin1Char('.')) && !folder.endsWith(QLatin1Char('.')) &&
               !folder.endsWith(QLatin1Char(' ')));
    for (const QChar c : folder) FUZZ_CHECK(!FORBIDDEN.contains(c));
    check_text(folder);
    const QString save = QStringLiteral("/music");
    // With both slashes forbidden above, this makes the folder a direct child of the save folder.
    FUZZ_CHECK(playlist.folder_in(save) == save + QLatin1Char('/') + folder);
    return 0;
}
