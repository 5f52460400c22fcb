/*
 * Follows a playlist from its pasted address to the list of songs to save. The earlier tests take
 * the stages one by one on plain strings, with no server: recognising the address, building a
 * song's page address, taking songs and titles out of the HTML, and turning the page title into a
 * name, an owner and a folder. The ReadPlaylistTest cases then run read_playlist as a whole
 * against a loopback server, where redirects, retries, limits and cancelling come in. There,
 * failures are compared by the text of the MediaError, and request counts show what was fetched
 * and what was not.
 */
#include "download/playlist_reader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "download/http_client.h"
#include "download/media_error.h"
#include "download/service_address.h"
#include "resources/app_constants.h"
#include "tests/support/http_server.h"
#include "tests/support/playlist_page.h"

namespace tk::test {
namespace {

using test::LoopbackHttpServer;
using test::Response;

// Written in lower case on purpose: the tests pass ID.toUpper() to tell the places that keep the
// case as given from the one that lowers it.
const QString ID = QStringLiteral("6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d");

TEST(PlaylistAddress, IsAPlaylistPathOnTheServiceOrAnOriginAdmittedExactly) {
    AllowedOrigins origins;
    // An entry admits by scheme, host and port; its path plays no part. So /playlist/ is accepted
    // here although the entry says /cdn/, while port 18932 or https on the same host is refused.
    origins.servers = {QStringLiteral("http://127.0.0.1:18931/cdn/")};
    const struct {
        QString address;
        QString id;  // empty: not a playlist address
    } cases[] = {
        {QStringLiteral("https://suno.com/playlist/") + ID, ID},
        {QStringLiteral("https://www.suno.com/playlist/") + ID.toUpper(), ID.toUpper()},
        {QStringLiteral("suno.com/playlist/") + ID, ID},
        {QStringLiteral("http://suno.com/playlist/") + ID, ID},
        {QStringLiteral("https://suno.com/playlist/") + ID + QStringLiteral("?sh=AbC"), ID},
        {QStringLiteral("http://127.0.0.1:18931/playlist/") + ID + QStringLiteral("?suno.com"), ID},
        {QStringLiteral("http://127.0.0.1:18932/playlist/") + ID + QStringLiteral("?suno.com"), {}},
        {QStringLiteral("https://127.0.0.1:18931/playlist/") + ID + QStringLiteral("?suno.com"),
         {}},
        {QStringLiteral("https://suno.com/playlist/") + ID + QStringLiteral("/"), {}},
        {QStringLiteral("https://suno.com/playlist/") + ID + QStringLiteral("0"), {}},
        {QStringLiteral("https://suno.com/playlist/abc"), {}},
        {QStringLiteral("https://suno.com/song/") + ID, {}},
        {QStringLiteral("https://suno.com/@neon.echo"), {}},
        {QStringLiteral("https://suno.com:8443/playlist/") + ID, {}},
        {QStringLiteral("https://user@suno.com/playlist/") + ID, {}},
        {QStringLiteral("https://notsuno.com/playlist/") + ID, {}},
        {QStringLiteral("https://cdn1.suno.ai/playlist/") + ID + QStringLiteral("?suno.com"), {}},
        {QStringLiteral("https://evil.example/playlist/") + ID + QStringLiteral("?suno.com"), {}},
    };
    // Both functions are held to the same answer: an address is a playlist's exactly when an
    // identifier can be taken from it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(playlist_id(c.address, origins), c.id);
        EXPECT_EQ(is_playlist_address(c.address, origins), !c.id.isEmpty());
    }
    // The test build's own audio server is admitted by the default rule.
    const QUrl cdn(QString::fromUtf8(AUDIO_CDN_BASE));
    // No origins are passed, so the default applies. Resolving a path that starts with a slash
    // replaces the path of AUDIO_CDN_BASE and keeps its scheme, host and port.
    EXPECT_TRUE(
        is_playlist_address(cdn.resolved(QUrl(QStringLiteral("/playlist/") + ID)).toString() +
                            QStringLiteral("?from=suno.com")));
}

TEST(SongPageAddress, IsTheCanonicalPageOnTheOriginGiven) {
    // The scheme, host and port come from the given address; user name, password, path, query and
    // fragment are dropped. A relative address has no origin to build on and gives an empty
    // result.
    const struct {
        const char* on;
        QString page;
    } cases[] = {
        {"https://suno.com/song/X?sh=share#top", QStringLiteral("https://suno.com/song/") + ID},
        {"https://www.suno.com/playlist/x", QStringLiteral("https://www.suno.com/song/") + ID},
        {"http://127.0.0.1:18931/playlist/x?from=suno.com",
         QStringLiteral("http://127.0.0.1:18931/song/") + ID},
        {"https://user:pw@suno.com:8443/", QStringLiteral("https://suno.com:8443/song/") + ID},
        {"/relative", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on);
        // The identifier goes in as upper case and is expected in lower case, so two spellings of
        // one song lead to the same page address.
        EXPECT_EQ(song_page_address(QUrl(QString::fromLatin1(c.on)), ID.toUpper()), c.page);
    }
    // An empty identifier gives no address at all, rather than one that ends in "/song/".
    EXPECT_EQ(song_page_address(QUrl(QStringLiteral("https://suno.com/")), QString()), QString());
}

// The page's songs in its order, each once, named by their own links; nothing else on the page
// counts.
TEST(ReadPlaylistPage, TakesTheListedSongsInOrderEachOnceWithTheirLinksTitles) {
    const PlaylistPage fixture = playlist_page();
    const QString at = QStringLiteral("http://127.0.0.1:18931/playlist/") + ID;

    const Playlist playlist = read_playlist_page(QByteArray::fromStdString(fixture.html), at);

    EXPECT_EQ(playlist.name, fixture.name);
    EXPECT_EQ(playlist.owner, fixture.owner);
    EXPECT_EQ(playlist.folder_name, fixture.folder_name);
    EXPECT_EQ(playlist.page_address, at);
    QStringList ids, titles, pages;
    for (const PlaylistSong& song : playlist.songs) {
        ids << song.id;
        titles << song.title;
        pages << song.page_address;
    }
    EXPECT_EQ(ids, fixture.ids);
    EXPECT_EQ(titles, fixture.titles);
    for (qsizetype i = 0; i < ids.size(); ++i)
        EXPECT_EQ(pages.at(i), QStringLiteral("http://127.0.0.1:18931/song/") + ids.at(i));
    // The argument is a zero-based position and the track counts from one, so 1 gives track 2 of
    // 4.
    const AlbumTags second = playlist.album_tags(1);
    EXPECT_EQ(second.album, fixture.name);
    EXPECT_EQ(second.track, 2);
    EXPECT_EQ(second.track_count, 4);
    EXPECT_EQ(second.album_artist, fixture.owner);
}

// A link without a title, or one whose title stands after the link has ended, leaves the song
// named by its address; so does a song without a link.
TEST(ReadPlaylistPage, ASongWithoutATitledLinkIsNamedByItsAddress) {
    const std::string a = "0b1c2d3e-4f50-4a6b-8c7d-8e9fa0b1c2d3";
    const std::string b = "1c2d3e4f-5061-4b7c-9d8e-9fa0b1c2d3e4";
    const std::string c = "2d3e4f50-6172-4c8d-ae9f-a0b1c2d3e4f5";
    // Songs come from the og:audio entries, and the identifier is found wherever it stands in the
    // content: after "/a/", after "/" or after "x". The entry without one is skipped, leaving
    // three. Unquoted attributes, single quotes and an upper-case property name have to be read
    // too.
    const std::string page = "<meta property=og:audio content=\"/a/" + a +
                             "\"><meta property=og:audio content=\"/" + b +
                             "\"><meta property=\"OG:AUDIO\" content=\"x" + c +
                             "\">"
                             "<meta property=og:audio content=\"no identifier\">"
                             "<a href=\"/song/" +
                             a +
                             "\"></a><span>Not A's</span>"
                             "<a href='/song/" +
                             b + "'><span>  B&nbsp;&amp;\n  <b>bold</b></span></a>";

    const Playlist playlist =
        read_playlist_page(QByteArray::fromStdString(page), QStringLiteral("https://suno.com/p"));

    ASSERT_EQ(playlist.songs.size(), 3);
    EXPECT_EQ(playlist.songs.at(0).title, QString());
    EXPECT_EQ(playlist.songs.at(0).shown_name(),
              QStringLiteral("https://suno.com/song/") + QString::fromStdString(a));
    // The title is the link's first run of text, ending at the next tag: "  B&nbsp;&amp;\n  " is
    // decoded and trimmed to "B &", and the nested "bold" is left out.
    EXPECT_EQ(playlist.songs.at(1).title, QStringLiteral("B &"));
    EXPECT_EQ(playlist.songs.at(2).title, QString());
    // This page has no og:title, so both the name and the folder fall back to a fixed one, while
    // the owner stays empty.
    EXPECT_EQ(playlist.name, QStringLiteral("Suno_Playlist"));
    EXPECT_EQ(playlist.folder_name, QStringLiteral("Suno_Playlist"));
    EXPECT_EQ(playlist.owner, QString());
}

// The name is the og:title up to its last " by @" as written, decoded after the split; the
// folder is that name made safe, and directly inside the save folder whatever the page says.
TEST(PlaylistTitle, SplitsBeforeDecodingAndGivesASafeFolder) {
    // The order of the steps shows in "Escaped&#32;by @x": its space appears only on decoding,
    // after the split, so no owner is found. For folders, "../../etc" becomes "_._.._etc" as the
    // slashes and the leading dot turn into underscores. CON, a device name on Windows, gets an
    // underscore, trailing dots go, and a name with nothing usable left takes the fallback.
    const struct {
        QString og_title;
        QString name, owner, folder;
    } cases[] = {
        {"Mix by @dj | Suno", "Mix", "dj", "Mix"},
        {"Stand by @me by @dj | Suno", "Stand by @me", "dj", "Stand by @me"},
        {"Tom &amp; Jerry by @d&#64;j | Suno", "Tom & Jerry", "d@j", "Tom & Jerry"},
        {"Escaped&#32;by @x | Suno", "Escaped by @x", "", "Escaped by @x"},
        {"Only a name | Suno", "Only a name", "", "Only a name"},
        {"  Night\n  Drives  by @dj", "Night Drives", "dj", "Night Drives"},
        {"AC/DC: Live? by @x | Suno", "AC/DC: Live?", "x", "AC_DC_ Live_"},
        {"../../etc by @x | Suno", "../../etc", "x", "_._.._etc"},
        {". by @x | Suno", ".", "x", "Suno_Playlist"},
        {"&#46;&#46; by @x | Suno", "..", "x", "Suno_Playlist"},
        {"CON by @x | Suno", "CON", "x", "CON_"},
        {"Fade out... by @x | Suno", "Fade out...", "x", "Fade out"},
        {"&#x202E;evil&#1; by @x", "evil", "x", "evil"},
        {" by @x | Suno", "", "x", "Suno_Playlist"},
        {"", "", "", "Suno_Playlist"},
    };
    QTemporaryDir save;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.og_title.toStdString());
        const auto [name, owner] = split_playlist_title(c.og_title);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(owner, c.owner);
        // The folder is made from the decoded name, not from the raw title, so dots written as
        // "&#46;&#46;" are met as ".." and replaced.
        Playlist playlist;
        playlist.folder_name = playlist_folder_name(name);
        EXPECT_EQ(playlist.folder_name, c.folder);
        EXPECT_EQ(playlist.folder_in(save.path()), QDir(save.path()).filePath(c.folder));
    }
    Playlist outside;
    // folder_in makes its own check and does not rely on playlist_folder_name having been called:
    // a parent step, a name with a separator and an empty name all throw instead of giving a path.
    for (const QString& name : {QStringLiteral(".."), QStringLiteral("a/b"), QString()}) {
        outside.folder_name = name;
        EXPECT_THROW(outside.folder_in(save.path()), MediaError) << name.toStdString();
    }
    const QString long_name = QString(300, QLatin1Char('n'));
    // A long name is cut to its first 100 characters.
    EXPECT_EQ(playlist_folder_name(long_name), long_name.left(100));
}

class ReadPlaylistTest : public ::testing::Test {
  protected:
    ReadPlaylistTest() {
        // Members are built before the constructor's body runs, so the server declared further
        // down already has its port here. Without this entry its address would not count as part
        // of the service.
        options.origins.servers << QString::fromStdString(server.url("/"));
        options.retry = {{20, 40}, 1000, 10000, 5000};  // the tries, without the long waits
    }

    QString address() const {
        return QString::fromStdString(server.url("/playlist/" + ID.toStdString())) +
               QStringLiteral("?from=suno.com");
    }

    // Gives the MediaError's message, or an empty string when the reading succeeds. Callers
    // compare with a non-empty text, so an unexpected success fails the test. An exception of
    // another type is not caught here.
    QString failure_of(const QString& address) {
        try {
            read_playlist(address, options);
        } catch (const MediaError& e) {
            return e.message();
        }
        return {};
    }

    LoopbackHttpServer server;
    ResolverOptions options;
    const std::string path = "/playlist/" + ID.toStdString();
};

TEST_F(ReadPlaylistTest, ReadsThePageOnceAndBuildsEachSongsPageOnItsOrigin) {
    const PlaylistPage fixture = playlist_page();
    // Moved within the service: another address of the same playlist.
    const std::string old = "/playlist/" + ID.toUpper().toStdString();
    // The two routes differ only in the case of the identifier, which the server keeps apart, so
    // the redirect leads to another path on the same origin.
    server.route(old, Response::redirect(301, path));
    server.route(path, Response::html(fixture.html));

    const Playlist playlist = read_playlist(
        QString::fromStdString(server.url(old)) + QStringLiteral("?suno.com"), options);

    EXPECT_EQ(server.requests_for(path).size(), 1u);
    // One request for the old address and one for the new.
    EXPECT_EQ(server.requests().size(), 2u);  // nothing the page names is fetched
    ASSERT_EQ(playlist.songs.size(), 4);
    EXPECT_EQ(playlist.songs.at(3).page_address,
              QString::fromStdString(server.url("/song/")) + fixture.ids.at(3));
    // After a redirect the page address is the one finally reached, without the query, but the
    // identifier is still the one asked for, hence the upper case in the next check.
    EXPECT_EQ(playlist.page_address, QString::fromStdString(server.url(path)));
    EXPECT_EQ(playlist.id, ID.toUpper());

    // A song's address is no playlist's, and is not asked for.
    const QString song = QString::fromStdString(server.url("/song/" + ID.toStdString())) +
                         QStringLiteral("?suno.com");
    // The address is refused before any connection is made: the request count stays at 2.
    EXPECT_EQ(failure_of(song), QStringLiteral("This is not the address of a playlist: ") + song);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ReadPlaylistTest, APassingFaultIsAskedAgain) {
    // The first request gets a 503 and the second the page, so a count of two shows one retry and
    // no more.
    server.route(path, test::in_turn({Response(503), Response::html(playlist_page().html)}));
    const Playlist playlist = read_playlist(address(), options);
    EXPECT_EQ(playlist.id, ID);
    EXPECT_EQ(playlist.songs.size(), 4);
    EXPECT_EQ(server.requests_for(path).size(), 2u);
}

// Each failure is a plain sentence, and nothing comes back to save: no defaults.
TEST_F(ReadPlaylistTest, APageThatCannotServeFailsInPlainWords) {
    // It serves a perfectly good playlist page, so its origin is the sole reason to refuse it.
    // Port 0 lets the system choose a free port, which the expected message then takes from the
    // server.
    LoopbackHttpServer elsewhere(0, "127.0.0.2");
    elsewhere.route(path, Response::html(playlist_page().html));
    // One byte past the limit, the smallest page that has to be refused.
    std::string over(std::size_t(MAX_PAGE_BYTES) + 1, ' ');
    const struct {
        const char* name;
        Response response;
        // Compared as a prefix, since a message may go on with details, as the one for the 404
        // does after its first sentence.
        QString failure;  // its start
    } cases[] = {
        {"not found", Response(404),
         QStringLiteral("The playlist page could not be read, so nothing was saved. ")},
        {"moved off the service", Response::redirect(302, elsewhere.url(path)),
         QStringLiteral("The playlist page moved to 127.0.0.2:%1, which is not the service.")
             .arg(elsewhere.port())},
        {"no og:audio",
         Response::html("<meta property=\"og:title\" content=\"Empty by @x | Suno\">"
                        "<a href=\"/song/" +
                        ID.toStdString() + "\"><span>Suggested</span></a>"),
         QStringLiteral("The playlist page lists no songs, so nothing was saved.")},
        {"too many songs", Response::html(playlist_page_of(1001)),
         QStringLiteral("The playlist has more than 1,000 songs, more than can be saved at once, "
                        "so nothing was saved.")},
        {"too large", Response::html(over),
         QStringLiteral("The playlist page is larger than 8 MiB, so it was not read and nothing "
                        "was saved.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round puts its response on the same path, so the address asked for never changes,
        // just what it answers.
        server.route(path, c.response);
        const QString failure = failure_of(address());
        EXPECT_TRUE(failure.startsWith(c.failure)) << failure.toStdString();
    }
    // The redirect was refused on its target address alone; the other server never saw a request.
    EXPECT_TRUE(elsewhere.requests().empty());

    // The boundary from its allowed side: 1001 songs were refused above, and 1000 are read in
    // full, down to the last title.
    server.route(path, Response::html(playlist_page_of(1000)));
    const Playlist full = read_playlist(address(), options);
    ASSERT_EQ(full.songs.size(), 1000);
    EXPECT_EQ(full.songs.last().title, QStringLiteral("Song number 1000"));
}

TEST_F(ReadPlaylistTest, CancelEndsTheReadingWithoutAPlaylist) {
    Response slow = Response::html(playlist_page().html);
    // The answer is held back for ten seconds, so the page cannot arrive before the cancel is
    // noticed.
    slow.delay_before_headers_ms = 10000;
    server.route(path, slow);
    std::stop_source cancel;
    options.cancel = cancel.get_token();
    // The token in options shares its state with this source, so the request counts although it is
    // made after the token was handed over. The stop is already set when the reading begins, and
    // it has to end with the cancelled message, not with one about a page that could not be read.
    cancel.request_stop();
    EXPECT_EQ(failure_of(address()), cancelled_message());
}

}  // namespace
}  // namespace tk::test
