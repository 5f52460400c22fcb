// The track page resolver against pages served on 127.0.0.1.
#include "download/track_resolver.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "download/http_client.h"
#include "resources/app_constants.h"
#include "tests/support/http_server.h"

namespace tk::test {
namespace {

// Kept in lower case. A test that needs the other letter case spells it out itself, because the
// resolver keeps the case it finds.
constexpr char SONG_ID[] = "0f3c2b1a-9d8e-4f7a-b6c5-d4e3f2a1b0c9";
// Made-up bases that differ from the built-in ones, so an expected address matches only if the
// resolver used its options. The tests compare these addresses as text.
const QString CDN_BASE = QStringLiteral("https://audio.example/");
const QString COVER_BASE = QStringLiteral("https://covers.example/");

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The title goes in unescaped, so a row can hold raw references, line breaks or broken bytes
// exactly as a page would send them.
std::string page_with_title(const std::string& title) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body><h1>x</h1></body></html>";
}

// GoogleTest builds a new fixture for each test, so routes and recorded requests don't carry over
// from one test to the next. Within a test, routing a path again replaces its answer, which the
// cover and retry tables build on.
class TrackResolverTest : public ::testing::Test {
  protected:
    // Runs the resolver with short waits and the made-up bases. The timeout is for one try, not
    // the whole call: two waits allow up to three tries, so a page that stays silent at 300 ms
    // costs about 3 × 300 + 10 + 20 = 930 ms.
    TrackMetadata resolve(const std::string& url, long timeout_ms = 10000) {
        ResolverOptions options;
        options.retry.try_ms = timeout_ms;
        options.cdn_base = CDN_BASE;
        options.cover_base = COVER_BASE;
        // Both bases are also listed as known servers. This list has a say in which page pictures
        // are accepted, as the cover test shows.
        options.origins.servers = {CDN_BASE, COVER_BASE};
        options.retry.waits_ms = {10, 20};  // the tries, without the long waits
        return parse_suno_metadata(q(url), options);
    }

    // Defaults for everything, and the address exactly as given.
    static void expect_defaults(const TrackMetadata& track, const std::string& url) {
        // The address check matters most when the given address holds a song identifier: it fails
        // if the resolver builds an audio address although the page could not be read.
        EXPECT_EQ(track.title, QStringLiteral("Suno_Track"));
        EXPECT_EQ(track.artist, QStringLiteral("Suno_AI"));
        EXPECT_EQ(track.download_address.toStdString(), url);
        EXPECT_TRUE(track.cover_addresses.isEmpty());
    }

    // Serves `html` at `path`, reads it, and checks the title and artist it gives.
    TrackMetadata expect_names(const std::string& path, const std::string& html,
                               const std::string& title, const std::string& artist) {
        // The route has to be in place before the request is made. The track is returned so that a
        // caller can check more than the names.
        server.route(path, Response::html(html));
        const TrackMetadata track = resolve(server.url(path));
        EXPECT_EQ(track.title.toStdString(), title);
        EXPECT_EQ(track.artist.toStdString(), artist);
        return track;
    }

    LoopbackHttpServer server;
};

TEST_F(TrackResolverTest, PageTitleGivesTitleAndArtist) {
    struct Case {
        const char* page_title;
        const char* title;
        const char* artist;
    };
    // The rows fix the order of the steps: fold whitespace, split, decode references, then replace
    // characters a file name can't hold. "Intro | Part Two by Someone | Suno" splits at " by "
    // first. The bar on the left is then plain title text and becomes "_", while the one on the
    // right ends the artist at "Someone". In "Night Drive | Made with SUNO AI" the part after the
    // bar contains "suno", so it is no artist and the default stands.
    const std::vector<Case> cases = {
        // The worked examples.
        {"Night Drive by Neon Echo | Suno", "Night Drive", "Neon Echo"},
        {"Night Drive | Neon Echo | Suno", "Night Drive", "Neon Echo"},
        {"Night Drive | Suno", "Night Drive", "Suno_AI"},
        {"Night Drive", "Night Drive", "Suno_AI"},
        {"Night Drive by Neon Echo", "Night Drive", "Neon Echo"},
        {"Song by Suno", "Song", "Suno"},
        {"Song By Artist", "Song By Artist", "Suno_AI"},
        {"AC/DC: Live? by X", "AC_DC_ Live_", "X"},
        {"|||", "Suno_Track", "Suno_AI"},
        // Whitespace of any kind folds before the split, across lines too.
        {"\n  Night   Drive \r\n by\tNeon  Echo\n  | Suno \n", "Night Drive", "Neon Echo"},
        {"Night\u00a0Drive\u2003by\u3000Neon Echo", "Night Drive", "Neon Echo"},
        // " by " wins over "|", and the "suno" test ignores letter case.
        {"Intro | Part Two by Someone | Suno", "Intro _ Part Two", "Someone"},
        {"Night Drive | Made with SUNO AI", "Night Drive", "Suno_AI"},
        {"Night Drive | Neon Echo", "Night Drive", "Neon Echo"},
        // Character references are decoded after the split.
        {"Tom &amp; Jerry by Rock &#39;n&#39; Roll", "Tom & Jerry", "Rock 'n' Roll"},
        {"", "Suno_Track", "Suno_AI"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.page_title);
        // A path of its own for each row. A small number is no song identifier, so the download
        // address has to stay the address that was asked for.
        const std::string path = "/song/" + std::to_string(i);
        const TrackMetadata track =
            expect_names(path, page_with_title(c.page_title), c.title, c.artist);
        EXPECT_EQ(track.download_address.toStdString(), server.url(path));
    }
}

// Track pages as the service renders them: text escaped the way React escapes it, and the
// song's own title in og:title.
TEST_F(TrackResolverTest, RealPagesGiveTheTitleAndArtistAUserSees) {
    struct Case {
        const char* page_title;
        const char* og_title;  // nullptr: the page has none
        const char* title;
        const char* artist;
    };
    // The song's own title decides the split only when the page title starts with it and " by "
    // follows directly. "Stand by Me" covers the first 11 characters of "Stand by Me by Ocean
    // Man", so the artist is "Ocean Man". "Day by Day" also starts its page title, but " (Remix)"
    // comes next, so the first " by " splits instead. Among the invalid references, 1114112 is one
    // past the last code point, U+10FFFF, and 55296 is 0xD800, a lone surrogate. Both stay as
    // written.
    const std::vector<Case> cases = {
        {"Don&#x27;t Stop by Zoë &amp; Co | Suno", "Don&#x27;t Stop", "Don't Stop", "Zoë & Co"},
        {"Don&#39;t Stop by Zoë | Suno", nullptr, "Don't Stop", "Zoë"},
        {"Don&apos;t &#X27;Stop&#x27; by A | Suno", nullptr, "Don't 'Stop'", "A"},
        // A decoded quote or angle bracket is still unsafe in a file name.
        {"&quot;Hey&quot; &lt;3 by A&gt;B | Suno", "&quot;Hey&quot; &lt;3", "_Hey_ _3", "A_B"},
        // An escaped "|" is text, never a place to split.
        {"Left &#124; Right by Band | Suno", "Left &#124; Right", "Left _ Right", "Band"},
        {"Left &#x7C; Right | Suno", nullptr, "Left _ Right", "Suno_AI"},
        {"Night&nbsp;Drive by Neon&#160;Echo | Suno", nullptr, "Night Drive", "Neon Echo"},
        // " by " inside the title: the song's own title says where it ends.
        {"Stand by Me by Ocean Man | Suno", "Stand by Me", "Stand by Me", "Ocean Man"},
        {"Side by Side &amp; Back by Duo | Suno", "Side by Side &amp; Back", "Side by Side & Back",
         "Duo"},
        {"Little  by\nLittle by Band | Suno", "Little by Little", "Little by Little", "Band"},
        // Without a usable og:title the first " by " splits, as always.
        {"Stand by Me by Ocean Man | Suno", nullptr, "Stand", "Me by Ocean Man"},
        {"Stand by Me by Ocean Man | Suno", "Something Else", "Stand", "Me by Ocean Man"},
        {"Day by Day (Remix) by DJ | Suno", "Day by Day", "Day", "Day (Remix) by DJ"},
        // Unknown or invalid references, and one pass only.
        {"Rock &foo; &#xZZ; &#1114112; &#55296; &amp by X", nullptr,
         "Rock &foo; &#xZZ; &#1114112; &#55296; &amp", "X"},
        {"A &amp;#39; B by X", nullptr, "A &#39; B", "X"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.page_title) + " / " + (c.og_title ? c.og_title : "(none)"));
        std::string head = "<title>" + std::string(c.page_title) + "</title>";
        // A null og_title leaves the element out altogether, which is a different page from one
        // with an empty title.
        if (c.og_title != nullptr) {
            // The value stands between double quotes, so a row has to write a quote as &quot; or
            // the attribute would end early.
            head += "<meta property=\"og:title\" content=\"" + std::string(c.og_title) + "\"/>";
        }
        const std::string path = "/real/" + std::to_string(i);
        expect_names(path, "<!DOCTYPE html><html><head>" + head + "</head><body></body></html>",
                     c.title, c.artist);
    }
}

TEST_F(TrackResolverTest, OnlyTheFirstPlainTitleElementCounts) {
    struct Case {
        const char* name;
        std::string html;
        const char* title;
        const char* artist;
    };
    // A start tag with attributes is passed over and the search goes on, so a plain title after it
    // still counts. A title that is never closed gives no text at all, not the rest of the page.
    // In "first of two" the artist is the default, since nothing is borrowed from the second
    // element.
    const std::vector<Case> cases = {
        {"upper-case tags", "<HTML><TITLE>Loud by Band</TiTlE></HTML>", "Loud", "Band"},
        {"tag with attributes skipped",
         "<title lang=\"en\">Wrong by Tag</title><title>Right by Band</title>", "Right", "Band"},
        {"only a tag with attributes", "<title lang=\"en\">Wrong by Tag</title>", "Suno_Track",
         "Suno_AI"},
        {"no title", "<html><body>nothing</body></html>", "Suno_Track", "Suno_AI"},
        {"never closed", "<title>Open by Ended", "Suno_Track", "Suno_AI"},
        {"first of two", "<title>First</title><title>Second by B</title>", "First", "Suno_AI"},
        // One replacement character per bad sequence: a Latin-1 byte, a cut-off emoji.
        {"invalid UTF-8", "<title>Caf\xe9 Song by \xf0\x9f\x98 Band</title>", "Caf\uFFFD Song",
         "\uFFFD Band"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string path = "/page/" + std::to_string(i);
        expect_names(path, c.html, c.title, c.artist);
    }
}

TEST_F(TrackResolverTest, SongIdentifierComesFromTheAddressReachedLast) {
    // The capitals have to survive into the audio address: the resolver copies the identifier as
    // found and doesn't lower it.
    const std::string upper = "0F3C2B1A-9D8E-4F7A-B6C5-D4E3F2A1B0C9";
    const QString audio = CDN_BASE + QString::fromLatin1(SONG_ID) + QStringLiteral(".mp3");
    server.route(std::string("/song/") + SONG_ID, Response::html(page_with_title("A by B")));
    server.route("/song/" + upper, Response::html(page_with_title("A by B")));
    server.route("/share/abc", Response::redirect(302, std::string("/song/") + SONG_ID));
    // The first address names the song but the last one, /home, does not. The expected result is
    // the address as given, neither an audio address nor /home.
    server.route("/old/" + std::string(SONG_ID), Response::redirect(301, "/home"));
    server.route("/home", Response::html(page_with_title("Home")));
    server.route("/untitled", Response::html("<p>no title here</p>"));
    // The request puts "x" before the identifier and "ffff" after it. The 36 characters must still
    // be picked out, without taking in the hexadecimal digits that follow.
    server.route("/glued", Response::html("<p>x</p>"));

    struct Case {
        std::string url;
        QString download_address;
    };
    const std::vector<Case> cases = {
        {server.url(std::string("/song/") + SONG_ID), audio},
        {server.url("/song/" + upper), CDN_BASE + q(upper) + QStringLiteral(".mp3")},
        {server.url("/share/abc"), audio},
        {server.url("/old/" + std::string(SONG_ID)), q(server.url("/old/" + std::string(SONG_ID)))},
        {server.url(std::string("/untitled?id=") + SONG_ID), audio},
        {server.url(std::string("/glued?v=x") + SONG_ID + "ffff"), audio},
        {server.url("/home"), q(server.url("/home"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(resolve(c.url).download_address, c.download_address);
    }

    // Names and identifier are found independently: a page without a title still gives an audio
    // address from its query, while title and artist fall back.
    const TrackMetadata untitled = resolve(server.url(std::string("/untitled?id=") + SONG_ID));
    EXPECT_EQ(untitled.title, QStringLiteral("Suno_Track"));
    EXPECT_EQ(untitled.artist, QStringLiteral("Suno_AI"));

    // Called without options, so this is the check that the built-in audio base is the one used by
    // default.
    const TrackMetadata built_in =
        parse_suno_metadata(q(server.url(std::string("/song/") + SONG_ID)));
    EXPECT_EQ(built_in.download_address,
              QString::fromUtf8(AUDIO_CDN_BASE) + QString::fromLatin1(SONG_ID) + ".mp3");
}

// The page's own picture first, when it is a web address, then the cover server's two names
// for the song.
TEST_F(TrackResolverTest, CoverAddressesComeFromThePageAndTheSong) {
    // The second value of a CoverAddress is left at its default for addresses the program builds
    // itself, and is true for one taken from the page. It takes part in the comparison, so a right
    // address with the wrong mark fails.
    const CoverAddress large{COVER_BASE + QStringLiteral("image_large_") + SONG_ID + ".jpeg"};
    const CoverAddress normal{COVER_BASE + QStringLiteral("image_") + SONG_ID + ".jpeg"};
    struct Case {
        const char* name;
        std::string path;
        std::string og_image;  // "" for a page without one
        QList<CoverAddress> expected;
    };
    // A page picture is kept on a host below the cover base, such as art.covers.example, or on
    // cdn.suno.com, and dropped on img.example. Dropping it doesn't touch the two built addresses.
    // Without a song identifier those two can't be built, so the page's picture is the whole list.
    // In the last row the page names the normal cover: it moves to the front, keeps the default
    // mark and isn't listed twice.
    const std::vector<Case> cases = {
        {"the service's picture",
         std::string("/song/") + SONG_ID,
         "https://art.covers.example/a.jpeg?x=1&amp;y=2",
         {{QStringLiteral("https://art.covers.example/a.jpeg?x=1&y=2"), true}, large, normal}},
        {"a picture elsewhere",
         std::string("/song/") + SONG_ID,
         "https://img.example/a.jpeg",
         {large, normal}},
        {"no picture", std::string("/song/") + SONG_ID, "", {large, normal}},
        {"relative picture", std::string("/song/") + SONG_ID, "/img/a.jpeg", {large, normal}},
        {"not a web address",
         std::string("/song/") + SONG_ID,
         "file:///etc/passwd",
         {large, normal}},
        {"no song identifier",
         "/song/unknown",
         "https://cdn.suno.com/b.png",
         {{QStringLiteral("https://cdn.suno.com/b.png"), true}}},
        // The page names what the program would ask for anyway: asked as the program's own.
        {"the server's own picture",
         std::string("/song/") + SONG_ID,
         normal.address.toStdString(),
         {normal, large}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string head = "<title>A by B | Suno</title>";
        if (!c.og_image.empty())
            head += "<meta property=\"og:image\" content=\"" + c.og_image + "\"/>";
        // Several rows share one song path, so each row replaces the page before asking for it.
        server.route(c.path, Response::html("<html><head>" + head + "</head></html>"));
        EXPECT_EQ(resolve(server.url(c.path)).cover_addresses, c.expected);
    }
}

TEST_F(TrackResolverTest, UnreadablePagesGiveExactlyTheDefaults) {
    // Nearly all the addresses below contain this identifier. If the resolver took it from the
    // address despite the failed fetch, the download address would change and the row would fail.
    const std::string song_path = std::string("/song/") + SONG_ID;
    Response silent;
    silent.never_answer = true;
    server.route("/silent" + song_path, silent);
    server.route("/missing" + song_path,
                 Response(404, {{"Content-Type", "text/html"}}, page_with_title("Lost by Nobody")));
    server.route("/broken" + song_path,
                 Response(500, {{"Content-Type", "text/html"}}, page_with_title("Oops by Server")));
    server.route("/loop" + song_path, Response::redirect(302, "/loop" + song_path));
    server.route("/to-file" + song_path, Response::redirect(302, "file:///etc/hostname"));
    ClosedLoopbackPort closed;

    struct Case {
        const char* name;
        std::string url;
        // Rows that leave this out get the full ten seconds. The silent page needs a short limit,
        // because each of its tries lasts until the timeout.
        long timeout_ms = 10000;
    };
    const std::vector<Case> cases = {
        {"refused", closed.url(song_path)},
        {"never answers", server.url("/silent" + song_path), 300},
        {"error status", server.url("/missing" + song_path)},
        {"server error", server.url("/broken" + song_path)},
        {"redirect loop", server.url("/loop" + song_path)},
        {"redirect to a local file", server.url("/to-file" + song_path)},
        {"not http", "ftp://127.0.0.1" + song_path},
        {"not an address", std::string("song ") + SONG_ID},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_defaults(resolve(c.url, c.timeout_ms), c.url);
    }
}

// A page over the size limit is not read, but the address its request reached still names the
// song: the audio and the cover come from the identifier, the names are the defaults.
TEST_F(TrackResolverTest, APageTooLargeToReadStillNamesTheSongByItsAddress) {
    const std::string song_path = std::string("/song/") + SONG_ID;
    // The padding alone fills the limit and the markup goes on top, so the page is over it by the
    // length of the markup. The title stands at the very start, so default names show that the
    // part within the limit isn't used either.
    const Response huge =
        Response::html(page_with_title("Huge by Page") + std::string(MAX_PAGE_BYTES, ' '));
    Response unannounced = huge;
    // Sent in chunks, the page doesn't announce its length. The limit then has to be applied to
    // the bytes as they arrive, not to a header.
    unannounced.chunked = true;
    server.route(song_path, huge);
    server.route("/chunked" + song_path, unannounced);
    server.route("/share/huge", Response::redirect(302, song_path));
    server.route("/plain/huge", huge);
    const QList<CoverAddress> covers = {
        {COVER_BASE + QStringLiteral("image_large_") + SONG_ID + ".jpeg"},
        {COVER_BASE + QStringLiteral("image_") + SONG_ID + ".jpeg"}};
    const QString audio = CDN_BASE + QString::fromLatin1(SONG_ID) + QStringLiteral(".mp3");
    // /share/huge carries no identifier itself; the song is known from the redirect's target.
    // /plain/huge has none anywhere, so it keeps the given address and gets no covers.
    const struct {
        std::string path;
        QString download_address;  // "" for the address as given
    } cases[] = {
        {song_path, audio},
        {"/chunked" + song_path, audio},
        {"/share/huge", audio},
        {"/plain/huge", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const TrackMetadata track = resolve(server.url(c.path));
        EXPECT_EQ(track.title, QStringLiteral("Suno_Track"));
        EXPECT_EQ(track.artist, QStringLiteral("Suno_AI"));
        EXPECT_EQ(track.download_address,
                  c.download_address.isEmpty() ? q(server.url(c.path)) : audio);
        // The built covers depend on the identifier alone, so they come and go together with the
        // audio address.
        EXPECT_EQ(track.cover_addresses,
                  c.download_address.isEmpty() ? QList<CoverAddress>{} : covers);
    }
}

// The title's bound counts the text a reader sees: references decoded, whitespace folded. It
// cannot be spent on "&nbsp;" and never cuts a reference in half.
TEST_F(TrackResolverTest, TheTitleBoundCountsTheDecodedText) {
    const auto times = [](const std::string& piece, qsizetype n) {
        std::string text;
        for (qsizetype i = 0; i < n; ++i) text += piece;
        return text;
    };
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    // The bound counts UTF-16 units of decoded text. With "A" and a long run of ampersands, "A"
    // takes one unit and MAX_TITLE_TEXT - 1 ampersands follow; " by B" lies past the bound, so the
    // artist is the default. A smile takes two units, so half as many fit. With "A" in front, an
    // odd number of units is left: for a bound of 10 that is 9, room for 4 smiles, and the fifth
    // is dropped whole instead of being cut into half a pair.
    const struct {
        const char* what;
        std::string title;
        std::string expected_title, expected_artist;
    } cases[] = {
        {"spaces written as references", times("&nbsp;", 5000) + "Wide by Space", "Wide", "Space"},
        {"references cut at the bound", "A" + times("&amp;", 2 * MAX_TITLE_TEXT) + " by B",
         "A" + std::string(MAX_TITLE_TEXT - 1, '&'), "Suno_AI"},
        {"pairs written as references", times("&#x1F600;", MAX_TITLE_TEXT) + " by B",
         times(smile, MAX_TITLE_TEXT / 2), "Suno_AI"},
        {"pairs cut at the bound", "A" + times(smile, MAX_TITLE_TEXT) + " by B",
         "A" + times(smile, MAX_TITLE_TEXT / 2 - 1), "Suno_AI"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        expect_names("/bound/" + std::to_string(i), page_with_title(c.title), c.expected_title,
                     c.expected_artist);
    }
}

// Pages built to cost the most, each up to the size a page may have: every reader gets through
// them in one pass. (Readers that went back over the text took hours on some of these, so a
// fault here shows as a test that does not end.)
TEST_F(TrackResolverTest, HostilePagesAreReadInOnePass) {
    // Sets the page sizes: 5 * N single characters, or N copies of "<meta", come to 7.5 million
    // bytes. A larger N has to stay within MAX_PAGE_BYTES, which the loop asserts.
    constexpr int N = 1'500'000;
    const auto times = [](const std::string& piece, int n) {
        std::string text;
        // Reserved in one go, since the strings run to millions of bytes.
        text.reserve(piece.size() * std::size_t(n));
        for (int i = 0; i < n; ++i) text += piece;
        return text;
    };
    // A normal title ahead of the costly markup. The rows that use it show that a search through
    // broken meta tags doesn't disturb the names already found.
    const std::string song = "<title>Real by Artist</title>";
    const struct {
        const char* what;
        std::string page;
        std::string title, artist;
    } cases[] = {
        {"a title of ampersands", "<title>" + times("&", 5 * N) + " by X</title>",
         std::string(MAX_TITLE_TEXT, '&'), "Suno_AI"},
        {"a title of words with og:title",
         "<title>" + times("a by ", N / 2) + "</title><meta property=\"og:title\" content=\"" +
             times("a by ", N / 2) + "\">",
         "a", times("a by ", MAX_TITLE_TEXT / 5 - 2) + "a by"},
        {"tags that never close", song + times("<meta", N), "Real", "Artist"},
        {"one endless attribute name", song + "<meta " + times("a", 5 * N) + ">", "Real", "Artist"},
        {"quotes that never close", song + "<meta content='" + times("a=\"b", N) + ">", "Real",
         "Artist"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // A page over the limit would give the default names without its text being read, so the
        // row would no longer test the readers.
        ASSERT_LE(c.page.size(), std::size_t(MAX_PAGE_BYTES));
        const std::string path = "/hostile/" + std::to_string(i);
        expect_names(path, c.page, c.title, c.artist);
    }
}

// A passing fault is asked again before the defaults are taken; a 4xx is final at once.
TEST_F(TrackResolverTest, APageIsAskedAgainAfterAPassingFault) {
    const std::string song_path = std::string("/song/") + SONG_ID;
    const Response page = Response::html(page_with_title("Second Wind by The Retries"));
    // A good page that breaks off: the connection is reset after 100 bytes, long before the 4000
    // spaces of padding are through. It has to count as a passing fault, not as a short page.
    Response cut = page;
    cut.body += std::string(4000, ' ');
    cut.drop_after_bytes = 100;
    cut.drop = Response::Drop::Reset;
    Response silent;
    silent.never_answer = true;
    // The request count tells a retry from a final answer. "busy every time" lists one response
    // and expects three requests, because the last answer in the list is repeated. "not found" and
    // "forbidden" have a good page waiting as their second answer, so a needless retry would show
    // in both the names and the count.
    const struct {
        const char* name;
        std::vector<Response> answers;
        bool titled;  // the page's title, not the defaults
        std::size_t requests;
    } cases[] = {
        {"fails twice, then answers", {Response(503), cut, page}, true, 3},
        {"times out once", {silent, page}, true, 2},
        {"busy, come back in a second", {Response(429, {{"Retry-After", "1"}}), page}, true, 2},
        {"busy every time", {Response(502)}, false, 3},
        {"not found", {Response(404), page}, false, 1},
        {"forbidden", {Response(403), page}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's index, found by subtracting pointers. This works only while c is a reference
        // into the array; a copy would have an unrelated address. The prefix gives each row its
        // own answers and its own request count.
        const std::string prefix = "/" + std::to_string(&c - cases);
        server.route(prefix + song_path, test::in_turn(c.answers));
        const std::string url = server.url(prefix + song_path);
        QElapsedTimer timer;
        timer.start();

        // One second for each try, so the silent row moves on to its second answer quickly.
        const TrackMetadata track = resolve(url, 1000);

        if (c.titled) {
            EXPECT_EQ(track.title, QStringLiteral("Second Wind"));
            EXPECT_EQ(track.artist, QStringLiteral("The Retries"));
        } else {
            expect_defaults(track, url);
        }
        EXPECT_EQ(server.requests_for(prefix + song_path).size(), c.requests);
        // The planned first wait is only 10 ms, so a full second can only come from the server's
        // Retry-After of 1.
        if (c.answers.front().status == 429) {
            EXPECT_GE(timer.elapsed(), 1000);  // as asked
        }
    }
}

TEST_F(TrackResolverTest, CancelEndsTheFetchWithTheDefaults) {
    std::stop_source cancel;
    server.route("/song/slow", [&cancel](const Request&) {
        cancel.request_stop();  // as if the window closed while the page was loading
        Response r;
        r.never_answer = true;
        return r;
    });
    ResolverOptions options;
    // A minute for one try, so that the try's own timeout isn't what ends the call early.
    options.retry.try_ms = 60000;
    options.cancel = cancel.get_token();
    const std::string url = server.url(std::string("/song/slow/") + SONG_ID);
    expect_defaults(parse_suno_metadata(q(url), options), url);
    server.route("/song/slow", Response::html(page_with_title("A by B")));
    // The token was stopped before this call starts, so even a page with a proper title must leave
    // the defaults in place.
    expect_defaults(parse_suno_metadata(q(url), options), url);
    // Cancelled while waiting to ask a busy server again.
    std::stop_source busy_cancel;
    // A stop request can't be taken back, so this part needs a source of its own.
    options.cancel = busy_cancel.get_token();
    server.route("/song/busy", Response(503, {{"Retry-After", "60"}}, "busy"));
    // The planned wait, its upper limit and the server's Retry-After all come to 60 seconds, with
    // a total that leaves room for them. Left alone the wait would last a minute, which makes an
    // early end easy to tell apart.
    options.retry.waits_ms = {60000};
    options.retry.max_wait_ms = 60000;
    options.retry.total_ms = 300000;
    const std::string busy = server.url(std::string("/song/busy/") + SONG_ID);
    // Stops only after the server has recorded the request. The further 200 ms give the resolver
    // time to take in the answer and begin waiting, so the stop falls in the wait and not in the
    // fetch.
    std::thread canceller([&] {
        while (server.requests_for("/song/busy/" + std::string(SONG_ID)).empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        busy_cancel.request_stop();
    });
    QElapsedTimer timer;
    timer.start();
    expect_defaults(parse_suno_metadata(q(busy), options), busy);
    // Joined before the checks below and before the locals it refers to go out of scope.
    // Destroying a thread that is still joinable would end the whole test program.
    canceller.join();
    // Far below the minute the wait would take, yet loose enough for a slow machine.
    EXPECT_LT(timer.elapsed(), 10000);
    // A cancelled wait must not be followed by one more try.
    EXPECT_EQ(server.requests_for("/song/busy/" + std::string(SONG_ID)).size(), 1u);
}

TEST(SanitizeFilePart, CleansOnlyForbiddenCharactersAndWhitespace) {
    struct Case {
        QString value;
        QString fallback;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"  Night   Drive\t\n", "F", "Night Drive"},
        {"a\\b/c*d?e:f\"g<h>i|j", "F", "a_b_c_d_e_f_g_h_i_j"},
        {"???", "F", "___"},
        {" \t\r\n\u3000 ", "F", "F"},
        {"", "F", "F"},
        {QString(), "Suno_Track", "Suno_Track"},
        {"", "  a|b  ", "a_b"},
        {"", "   ", "   "},
        {"CON", "F", "CON"},
        {"Tail dots...", "F", "Tail dots..."},
        {"A &amp; B", "F", "A &amp; B"},
        {"x \u2028 y", "F", "x y"},
        // Control characters go, those that part words leave a space.
        {"a\x1b[31mb\u202E\u0085c\td", "F", "a[31mb c d"},
        {"\x01\u200F", "F", "F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_EQ(sanitize_file_part(c.value, c.fallback).toStdString(), c.expected.toStdString());
    }
}

}  // namespace
}  // namespace tk::test
