// A playlist saved song by song the way a pasted song is, each with its album tags, against the
// loopback server the test build's AUDIO_CDN_BASE names.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "download/download_controller.h"
#include "download/playlist_reader.h"
#include "download/service_address.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/http_server.h"
#include "tests/support/playlist_page.h"

namespace tk::test {
namespace {

using test::LoopbackHttpServer;
using test::Response;

// The route the server answers and the address the test asks for are both built from this value,
// so they match by construction.
const std::string PLAYLIST_ID = "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d";

// What finished_download reported. Success starts as false, so a download that never reports reads
// as a failed one.
struct Outcome {
    bool success = false;
    QString message;
    QMap<QString, QString> metadata;
};

// Through the controller, as the window and the command line start a download.
Outcome run_download(const QString& url, const QString& folder,
                     const std::optional<AlbumTags>& album = std::nullopt) {
    DownloadController controller;
    Outcome outcome;
    bool finished = false;
    // Connected before start, so a report sent early is not missed. The lambda writes into this
    // function's locals by reference, and it fills outcome before it sets finished, because
    // finished is what ends the wait below.
    QObject::connect(&controller, &DownloadController::finished_download,
                     [&](bool success, const QString& message, const QMap<QString, QString>& m) {
                         outcome = {success, message, m};
                         finished = true;
                     });
    EXPECT_TRUE(controller.start(url, folder, QStringLiteral("192"), album));
    // qWaitFor keeps the event loop running while it polls, for up to 60 seconds. The checks here
    // are EXPECT because ASSERT cannot be used in a function that returns a value; after a timeout
    // the caller gets the default Outcome and fails on its success flag.
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    EXPECT_TRUE(controller.finish_for_close(10000, 10000));
    return outcome;
}

// The title has the shape "Song 1 by Neon Echo | Suno", from which the tests expect the title
// "Song 1", the artist "Neon Echo" and the file name "Song 1_Neon Echo.mp3".
Response song_page(const std::string& title, const std::string& artist) {
    return Response::html("<html><head><title>" + title + " by " + artist +
                          " | Suno</title></head></html>");
}

// The type says audio/mpeg whatever the kind, so an m4a or ogg tone arrives labelled as MP3 and
// still has to end up as a tagged MP3.
Response audio(const char* kind) {
    Response r;
    r.body_file = test::tone_file(QString::fromLatin1(kind)).toStdString();
    r.headers = {{"Content-Type", "audio/mpeg"}};
    return r;
}

class PlaylistDownloadTest : public ::testing::Test {
  protected:
    // The port has to be the one built into the test program, since the controller is given no
    // other audio address. Each test gets its own server and save folder.
    LoopbackHttpServer server{build_servers_port()};
    QTemporaryDir save;
};

// Each song in order into the playlist's folder, tagged with the album, its place of the count,
// the owner and its own page; the song whose page is missing fails and leaves nothing.
TEST_F(PlaylistDownloadTest, EachSongIsSavedIntoThePlaylistsFolderWithItsAlbumTags) {
    const PlaylistPage fixture = playlist_page();
    server.route("/playlist/" + PLAYLIST_ID, Response::html(fixture.html));
    // Lined up with fixture.ids by index, so the fixture may not list more songs than there are
    // entries. The null stands at the song whose page is missing; the loop skips that song before
    // reading its kind.
    const char* kinds[] = {"m4a", "mp3-320", nullptr, "ogg"};
    for (qsizetype i = 0; i < fixture.ids.size(); ++i) {
        const std::string id = fixture.ids.at(i).toStdString();
        if (fixture.ids.at(i) == fixture.missing_id) continue;  // its page answers 404
        server.route("/song/" + id, song_page("Song " + std::to_string(i + 1), "Neon Echo"));
        server.route("/cdn/" + id + ".mp3", audio(kinds[i]));
    }
    const QString address = QString::fromStdString(server.url("/playlist/" + PLAYLIST_ID)) +
                            QStringLiteral("?from=suno.com");
    ASSERT_TRUE(is_playlist_address(address));

    const Playlist playlist = read_playlist(address);
    const QString folder = playlist.folder_in(save.path());
    ASSERT_TRUE(QDir().mkpath(folder));
    // Fatal because the "%1/4" track tags and the file names expected below rest on four songs.
    ASSERT_EQ(playlist.songs.size(), 4);
    for (qsizetype i = 0; i < playlist.songs.size(); ++i) {
        const PlaylistSong& song = playlist.songs.at(i);
        SCOPED_TRACE(song.shown_name().toStdString());
        // One song at a time, each through its own controller. The index counts from zero and the
        // track from one: i = 3 gives "4/4", although just three files are saved by then.
        const Outcome outcome = run_download(song.page_address, folder, playlist.album_tags(i));
        if (song.id == fixture.missing_id) {
            EXPECT_FALSE(outcome.success);
            EXPECT_TRUE(outcome.message.contains(QLatin1String("404")))
                << outcome.message.toStdString();
            continue;
        }
        ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
        const QString name = QStringLiteral("Song %1").arg(i + 1);
        EXPECT_EQ(outcome.metadata.value(OUTCOME_PATH),
                  QDir(folder).filePath(name + QStringLiteral("_Neon Echo.mp3")));
        const AudioFacts facts = test::probe_audio(outcome.metadata.value(OUTCOME_PATH));
        // The whole map is compared, so an extra tag fails as well. The encoder text is taken from
        // the file itself: its wording is left open, but a file without that tag still fails,
        // because the expected map then holds an entry the file lacks.
        const QMap<QString, QString> expected = {
            {QStringLiteral("title"), name},
            {QStringLiteral("artist"), QStringLiteral("Neon Echo")},
            {QStringLiteral("album"), fixture.name},
            {QStringLiteral("track"), QStringLiteral("%1/4").arg(i + 1)},
            {QStringLiteral("album_artist"), fixture.owner},
            {QStringLiteral("comment"), QString::fromStdString(server.url("/song/")) + song.id},
            {QStringLiteral("encoder"), facts.tags.value(QStringLiteral("encoder"))},
        };
        EXPECT_EQ(facts.tags, expected);
        // A list compares in order, so this fixes the sequence of the ID3 frames as well as their
        // presence.
        EXPECT_EQ(facts.id3_frames,
                  (QStringList{"TIT2", "TPE1", "TALB", "TRCK", "TPE2", "COMM", "TSSE"}));
    }
    // Number 3 stays a gap: the later song is neither renumbered nor renamed.
    EXPECT_EQ(
        test::folder_entries(folder),
        (QStringList{"Song 1_Neon Echo.mp3", "Song 2_Neon Echo.mp3", "Song 4_Neon Echo.mp3"}));
    EXPECT_EQ(test::folder_entries(save.path()), QStringList{fixture.folder_name});
    // Nothing the playlist page names besides its songs was fetched.
    for (const QString& id : fixture.suggested)
        EXPECT_TRUE(server.requests_for("/song/" + id.toStdString()).empty());
}

// A single song gets no album tags; its comment is its canonical page, without the share
// link's query.
TEST_F(PlaylistDownloadTest, ASingleSongCarriesItsPageAsTheCommentAndNoAlbumTags) {
    const std::string id = "0b1c2d3e-4f50-4a6b-8c7d-8e9fa0b1c2d3";
    server.route("/song/" + id, song_page("Alone", "Neon Echo"));
    server.route("/cdn/" + id + ".mp3", audio("mp3-128"));
    const QString address = QString::fromStdString(server.url("/song/" + id)) +
                            QStringLiteral("?sh=Xy12&from=suno.com");

    const Outcome outcome = run_download(address, save.path());

    ASSERT_TRUE(outcome.success) << outcome.message.toStdString();
    // The outcome reports the address as it was given, query included, while the comment tag below
    // holds the page without it.
    EXPECT_EQ(outcome.metadata.value(OUTCOME_URL), address);
    const AudioFacts facts = test::probe_audio(outcome.metadata.value(OUTCOME_PATH));
    EXPECT_EQ(facts.tags.value(QStringLiteral("comment")),
              QString::fromStdString(server.url("/song/" + id)));
    // Without album tags the frames TALB, TRCK and TPE2 are absent altogether, not present and
    // empty.
    EXPECT_EQ(facts.id3_frames, (QStringList{"TIT2", "TPE1", "COMM", "TSSE"}));
}

}  // namespace
}  // namespace tk::test
