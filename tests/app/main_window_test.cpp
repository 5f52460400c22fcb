/*
 * Drives a real MainWindow through its widgets and checks what the user, the disk and a loopback
 * server then see. A test typically routes canned pages and audio on the server, fills the fields
 * through WindowParts and presses Enter, which starts a worker; it then spins the event loop with
 * wait_until until a box or a status text appears. ModalCatcher records the message boxes and
 * gives the answer set beforehand, so the answer must be set before the action that asks. AppHome
 * supplies the folders and the list of opened ones. Two derived fixtures add song lists and a
 * playlist.
 */
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <functional>
#include <memory>

#include "app/clickable_label.h"
#include "app/collapsible_section.h"
#include "app/themes.h"
#include "resources/app_constants.h"
#include "resources/texts.h"
#include "storage/app_folders.h"
#include "storage/history_store.h"
#include "storage/saved_songs.h"
#include "tests/app/slow_lookup.h"
#include "tests/support/app_home.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/fifo.h"
#include "tests/support/file_bytes.h"
#include "tests/support/http_server.h"
#include "tests/support/modal_catcher.h"
#include "tests/support/playlist_page.h"
#include "tests/support/scoped_env.h"
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

// The fourth group is in capitals on purpose of the checks below: the record of saved songs must
// be keyed by the lower-case form, ending "-abcd-ef0123456789", although the address and the
// server's routes carry "-ABCD-".
constexpr const char* SONG_ID = "0a1b2c3d-4e5f-6789-ABCD-ef0123456789";

// GoogleTest builds a new fixture object for each test, so each test starts with its own AppHome.
// Within one test the home is shared, so files and opened folders left by one row of a table are
// still there for the next.
class MainWindowTest : public ::testing::Test {
  protected:
    // Reads the list as it stands, without waiting. It suits checks that nothing was opened or
    // that the count has not grown; a test that expects an opening uses home.wait_for_opened
    // instead.
    QStringList opened() const { return home.opened(); }

    // Builds a fresh Response on each call, so a caller can set bytes_per_second on its copy to
    // stretch the transfer and leave other routes at full speed.
    static Response mp3_response() {
        Response audio;
        audio.body_file = tone_file(QStringLiteral("mp3-192")).toStdString();
        audio.headers = {{"Content-Type", "audio/mpeg"}};
        return audio;
    }

    // Starts a download the way a user does: paste, then Enter.
    static void paste_and_press_enter(MainWindow& window, const QString& url,
                                      const QString& folder) {
        // Both fields are filled before the key goes out, because the press reads them. keyClick
        // delivers the key synchronously, so when this returns the window has already handled it,
        // including a question that opened and was answered meanwhile. Tests rely on that when
        // they look at the worker, the status or the boxes right after the call.
        const WindowParts ui(window);
        ui.dir_entry->setText(folder);
        ui.url_entry->setText(url);
        QTest::keyClick(ui.url_entry, Qt::Key_Return);
    }

    // Being in the base class, it is built before the members of the derived fixtures, whose
    // initialisers may use it, as PlaylistInWindow::root does, and it is destroyed after them.
    AppHome home;
};

// The window is shown and made active first, because QApplication reports a focus widget only for
// an active window, and because isVisible() is false for a child of a hidden window whatever the
// child's own state. Without the show, the check that the settings body is closed would pass for
// nothing.
TEST_F(MainWindowTest, StartsReadyWithTheDesignedWidgets) {
    MainWindow window;
    WindowParts ui(window);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    EXPECT_EQ(window.windowTitle(), QStringLiteral("TUNEKITE MP3 DOWNLOADER v3.1.0"));
    EXPECT_EQ(window.minimumSize(), QSize(760, 580));
    EXPECT_EQ(QApplication::focusWidget(), ui.url_entry);
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Ready"));
    EXPECT_EQ(ui.progress_bar->value(), 0);
    EXPECT_EQ(ui.dir_entry->text(), default_dir);
    EXPECT_EQ(ui.quality_combo->currentText(), QStringLiteral("Standard Quality (192kbps)"));
    EXPECT_EQ(ui.theme_button->text(), QStringLiteral("🌙 Dark"));
    EXPECT_FALSE(window.is_dark_theme());
    EXPECT_EQ(window.styleSheet(), LIGHT_STYLE);
    EXPECT_EQ(ui.settings_section->toggle_button()->text(),
              QStringLiteral("⚙  Settings    Show ▼"));
    EXPECT_FALSE(ui.settings_section->body()->isVisible());
    EXPECT_EQ(ui.hp_label->text(),
              QStringLiteral("Official Website  |  ") + QString::fromUtf8(OFFICIAL_HP_URL));
    EXPECT_FALSE(ui.icon_label->pixmap().isNull());

    // findChild returns the first widget with the given object name, so this proves at least one
    // widget for each name; several widgets may share one.
    const QStringList names = {
        "appHeader",         "headerIconBox",    "appTitle",        "appSubtitle",   "themeButton",
        "mainCard",          "sectionCard",      "sectionToggle",   "sectionBody",   "fieldTitle",
        "settingLabel",      "smallNote",        "statusLabel",     "mainInput",     "compactInput",
        "compactCombo",      "downloadButton",   "secondaryButton", "successButton", "infoButton",
        "dangerSmallButton", "downloadProgress", "historyTable",    "bottomBar",     "hpLink"};
    for (const QString& name : names) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
    // The look comes from the window's own style sheet alone. In Qt a child's sheet wins over its
    // parent's where they conflict, so one set on a child would keep its colours when the theme
    // switches.
    for (QWidget* child : window.findChildren<QWidget*>()) {
        EXPECT_TRUE(child->styleSheet().isEmpty()) << child->objectName().toStdString();
    }

    ui.settings_section->toggle_button()->click();
    EXPECT_EQ(ui.settings_section->toggle_button()->text(),
              QStringLiteral("⚙  Settings    Hide ▲"));
    EXPECT_TRUE(ui.settings_section->body()->isVisible());

    // The first click meets an empty field and no download, and must do no harm. The second shows
    // the plain clearing; the same button cancels instead while a download runs.
    ui.clear_url_button->click();
    ui.url_entry->setText(QStringLiteral("x"));
    ui.clear_url_button->click();
    EXPECT_TRUE(ui.url_entry->text().isEmpty());
}

// One window serves all the rows, so each refusal must also leave it ready for the next press. The
// row without a folder doubles as a check of the address: padded with spaces and partly in
// capitals, it must still be accepted for the press to get as far as the folder.
TEST_F(MainWindowTest, RefusesWhatCannotBeDownloaded) {
    // An ordinary file stands where a parent folder would be needed, so making "a-file/sub" fails
    // for a reason the press cannot know before it tries.
    const QString blocker = home.path(QStringLiteral("a-file"));
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(blocker).open(QIODevice::WriteOnly);
    // CaughtBox serves as the expectation too, filled in the order title, text, icon. An empty
    // text means the wording is not fixed and only has to name the blocking path. The overlong
    // address is 26 characters plus 40000 of padding, 40026 in all against a limit of 2048, and
    // its beginning is that of a good one, so length alone is what refuses it.
    const struct {
        const char* name;
        QString url;
        QString folder;
        CaughtBox expected;
    } cases[] = {
        {"no address",
         QStringLiteral("   "),
         home.path(),
         {QStringLiteral("Warning"), QStringLiteral("Please enter a URL."), QMessageBox::Warning}},
        {"not the service",
         QStringLiteral("https://example.com/song/1"),
         home.path(),
         {QStringLiteral("Invalid URL"),
          QStringLiteral(
              "The entered URL is not from Suno.\nPlease provide a valid Suno AI track URL."),
          QMessageBox::Warning}},
        {"a playlist page without a playlist's identifier",
         QStringLiteral("https://suno.com/playlist/0a1b2c3d"),
         home.path(),
         {QStringLiteral("Invalid URL"),
          QStringLiteral("This is the address of a playlist, not of a song.\n"
                         "Please paste the address of one song."),
          QMessageBox::Warning}},
        {"a profile",
         QStringLiteral("https://www.suno.com/@neonecho?tab=songs"),
         home.path(),
         {QStringLiteral("Invalid URL"),
          QStringLiteral("This is the address of a profile, not of a song.\n"
                         "Please paste the address of one song."),
          QMessageBox::Warning}},
        {"an address longer than any song's",
         QStringLiteral("https://suno.com/song/1?x=") + QString(40000, QLatin1Char('a')),
         home.path(),
         {QStringLiteral("Invalid URL"),
          QStringLiteral("This address is longer than 2048 characters, which no song's address "
                         "is.\nPlease paste the address of one song."),
          QMessageBox::Warning}},
        {"no folder",
         QStringLiteral("  HTTPS://SUNO.COM/song/1  "),
         QStringLiteral("  "),
         {QStringLiteral("Warning"), QStringLiteral("Please specify a save folder."),
          QMessageBox::Warning}},
        {"folder blocked by a file",
         QStringLiteral("https://suno.com/song/1"),
         blocker + QStringLiteral("/sub"),
         {QStringLiteral("Error"), {}, QMessageBox::Critical}},
    };
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        catcher.clear();
        // What a saved song before left: the press says nothing of it any more.
        ui.progress_bar->setValue(100);
        // Together with the bar at 100 this plants the remains of an earlier success, so the later
        // checks for 0 and "Ready" show a reset by this press and not just the state of a new
        // window.
        ui.status_label->setText(QStringLiteral("Download completed successfully."));
        ui.url_entry->setText(c.url);
        ui.dir_entry->setText(c.folder);
        ui.download_button->click();
        // An assertion, not an expectation, because first() below needs a box to exist. It also
        // catches a press that warns twice. No wait is needed: the box opens and closes inside
        // click().
        ASSERT_EQ(catcher.boxes().size(), 1);
        const CaughtBox& box = catcher.boxes().first();
        EXPECT_EQ(box.title, c.expected.title);
        EXPECT_EQ(box.icon, c.expected.icon);
        // Only the row with the blocked folder has no fixed text. Its message must carry the path,
        // so the user can tell which folder could not be made.
        if (c.expected.text.isEmpty()) {
            EXPECT_TRUE(box.text.contains(blocker)) << box.text.toStdString();
        } else {
            EXPECT_EQ(box.text, c.expected.text);
        }
        // The window is shared by the rows, so this also shows that none of the earlier rows
        // created a worker.
        EXPECT_TRUE(WindowParts::worker(window) == nullptr);
        EXPECT_TRUE(ui.download_button->isEnabled());
        EXPECT_EQ(ui.progress_bar->value(), 0);
        // A folder that cannot be made ends the press as a failed download does.
        EXPECT_EQ(ui.status_label->text(), c.expected.icon == QMessageBox::Critical
                                               ? QStringLiteral("An error occurred.")
                                               : QStringLiteral("Ready"));
    }
}

// Follows one song from the press to everything it leaves behind: the converted file and its tags,
// the opened folder, the history in the window and on disk, the settings, and the record of saved
// songs. The folder's two levels do not exist beforehand, so the press has to make both.
TEST_F(MainWindowTest, DownloadsATrackIntoANewFolderAndRecordsIt) {
    LoopbackHttpServer server(build_servers_port());
    const std::string page_path = std::string("/song/") + SONG_ID;
    server.route(
        page_path,
        Response::html("<html><head><title>Night Drive by Neon Echo | Suno</title></head></html>"));
    // The page names no audio, so the download has to work out this path from the identifier in
    // the address: "/cdn/", the identifier, then ".mp3".
    server.route(std::string("/cdn/") + SONG_ID + ".mp3", mp3_response());
    const QString folder = home.path(QStringLiteral("music/new"));
    // The query carries suno.com so that the window takes a loopback address as one of the
    // service's; the other loopback addresses in these tests do the same. The history must later
    // hold the address with its query but without the white space pasted around it.
    const QString url =
        QString::fromStdString(server.url(page_path)) + QStringLiteral("?share=suno.com");

    MainWindow window;

    WindowParts ui(window);
    ModalCatcher catcher;
    // Chosen before the press, which takes the quality as it stands. The served tone is the one
    // named "mp3-192", while the saved file must measure 128000 bits a second, so handing the
    // served bytes through unchanged would fail.
    ui.quality_combo->setCurrentText(QStringLiteral("Low Quality (128kbps)"));
    // A line feed after it, as a copied line brings, is white space like any other.
    paste_and_press_enter(window, QStringLiteral("  ") + url + QStringLiteral(" \n"), folder);
    // Read before the event loop runs again, so it shows the button going off with the press
    // itself and not at some later signal from the worker.
    EXPECT_FALSE(ui.download_button->isEnabled());
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));

    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Success"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Saved to the specified folder."));
    EXPECT_TRUE(ui.download_button->isEnabled());
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Download completed successfully."));
    EXPECT_EQ(ui.progress_bar->value(), 100);
    // The title element gives the name: from "Night Drive by Neon Echo | Suno" the site's suffix
    // is cut, the rest splits at "by", and the two parts join with an underscore into "Night
    // Drive_Neon Echo.mp3".
    const auto facts =
        probe_audio(QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3")));
    EXPECT_EQ(facts.bit_rate, 128000);
    EXPECT_EQ(facts.artist, QStringLiteral("Neon Echo"));
    EXPECT_EQ(home.wait_for_opened(1), QStringList{folder});
    ASSERT_EQ(ui.history_section->download_history().size(), 1);
    EXPECT_EQ(ui.history_section->download_history().first().url, url);
    // The list behind the section can be read while it is closed, as just above; the section is
    // opened before its table's cells are looked at.
    ui.history_section->set_open(true);
    EXPECT_EQ(ui.history_table->item(0, 1)->text(), QStringLiteral("Neon Echo"));
    QFile history(DOWNLOAD_HISTORY_FILE);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_TRUE(history.readAll().contains("\"title\": \"Night Drive\""));
    QFile config(CONFIG_FILE);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    // The settings file is two lines, the folder and then the quality's full label, with no line
    // feed at the end. The comparison is byte for byte, so a change of layout shows up here first.
    EXPECT_EQ(config.readAll(), (folder + QStringLiteral("\nLow Quality (128kbps)")).toUtf8());
    const SavedSongs record = load_saved_songs(SAVED_SONGS_FILE);
    // The key is the identifier in lower case, whatever the address had. That is what lets a later
    // address for the same song, written in other letter case, find this entry.
    ASSERT_EQ(record.keys(), QStringList{QString::fromLatin1(SONG_ID).toLower()});
    EXPECT_EQ(record.first().path,
              QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3")));
    EXPECT_EQ(record.first().bitrate, QStringLiteral("128"));
}

// Character references in a page must be decoded exactly once, before the text is used for the
// file name, the tags and the history. Undecoded, "&#x27;" would end up in the name; decoded, it
// is a plain apostrophe.
TEST_F(MainWindowTest, EscapedPageTextReachesTheFileAndTagsDecoded) {
    LoopbackHttpServer server(build_servers_port());
    const std::string page_path = std::string("/song/") + SONG_ID;
    // The artist is found only in the title element, since og:title holds the song's name alone.
    // Both write the apostrophe as a reference, so the result is the same whichever the song's
    // name is read from.
    server.route(page_path, Response::html("<html><head><title>Don&#x27;t Stop by Zo\u00eb &amp; "
                                           "Co | Suno</title><meta property=\"og:title\" "
                                           "content=\"Don&#x27;t Stop\"/></head></html>"));
    server.route(std::string("/cdn/") + SONG_ID + ".mp3", mp3_response());

    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    paste_and_press_enter(window, QString::fromStdString(server.url(page_path) + "?suno.com"),
                          home.path());
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));
    ASSERT_EQ(catcher.boxes().first().title, QStringLiteral("Success"));

    // The accented letter is UTF-8 in the narrow literal, hence fromUtf8; fromLatin1 would turn
    // its two bytes into two characters and the path would not match.
    const QString saved = home.path(QString::fromUtf8("Don't Stop_Zo\u00eb & Co.mp3"));
    // On failure the message lists what the folder does hold, which shows how the name came out
    // instead.
    ASSERT_TRUE(QFile::exists(saved)) << folder_entries(home.path()).join(',').toStdString();
    const AudioFacts facts = probe_audio(saved);
    EXPECT_EQ(facts.title, QStringLiteral("Don't Stop"));
    EXPECT_EQ(facts.artist, QString::fromUtf8("Zo\u00eb & Co"));
    ui.history_section->set_open(true);
    EXPECT_EQ(ui.history_table->item(0, 0)->text(), QStringLiteral("Don't Stop"));
}

TEST_F(MainWindowTest, DownloadsTheAudioAPageNamesWhenTheAddressHasNoIdentifier) {
    LoopbackHttpServer server(build_servers_port());  // where a page may name audio
    // "/s/short" contains no identifier, so no audio path can be derived from it and the page's
    // og:audio has to be used. Its value is relative, "/a.mp3", and is to be resolved against the
    // page's own server.
    server.route("/s/short",
                 Response::html(
                     "<title>Song | Suno</title><meta property=\"og:audio\" content=\"/a.mp3\">"));
    server.route("/a.mp3", mp3_response());
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    paste_and_press_enter(window, QString::fromStdString(server.url("/s/short?suno.com")),
                          home.path());
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Success"));
    // The title "Song | Suno" has no "by" and so no artist; "Suno_AI" takes the artist's place in
    // the file name.
    EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("Song_Suno_AI.mp3"))));
}

TEST_F(MainWindowTest, AFailedDownloadIsReportedAndChangesNothing) {
    // No route is set, so the request for the page is answered with 404, and that number has to
    // reach the text of the box.
    LoopbackHttpServer server;
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    paste_and_press_enter(window, QString::fromStdString(server.url("/gone?suno.com")),
                          home.path());
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));

    const CaughtBox& box = catcher.boxes().first();
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("Download failed:\n")))
        << box.text.toStdString();
    EXPECT_TRUE(box.text.contains(QStringLiteral("404")));
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("An error occurred."));
    EXPECT_TRUE(ui.download_button->isEnabled());
    // A failure must leave neither a history entry nor an opened folder, though the save folder
    // itself exists here.
    EXPECT_TRUE(ui.history_section->download_history().isEmpty());
    EXPECT_TRUE(opened().isEmpty());
}

// Closing has to interrupt each stage by its own means: a host name lookup, a transfer, and a
// separate ffmpeg process. Each row stops the download in one stage and then checks for the same
// result: a quick close, no worker, no ffmpeg, an empty folder, no box, and the settings and
// history files written.
TEST_F(MainWindowTest, ClosingEndsADownloadQuicklyInEveryStageAndLeavesNoTrace) {
    LoopbackHttpServer server(build_servers_port());  // where a page may name audio
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;  // far longer than the wait at close
    server.route("/slow.mp3", slow);
    server.route("/slow-page",
                 Response::html("<meta property=\"og:audio\" content=\"/slow.mp3\">"));
    // This audio is long and not an MP3, so turning it into one takes long enough for the close to
    // arrive in the middle of the conversion.
    Response long_m4a;
    long_m4a.body_file = long_m4a_file().toStdString();
    long_m4a.headers = {{"Content-Type", "audio/mp4"}};
    server.route("/long.m4a", long_m4a);
    server.route("/long-page",
                 Response::html("<meta property=\"og:audio\" content=\"/long.m4a\">"));
    // The page exists on the server, but behind a host name whose lookup is slow. The request is
    // still at the lookup when the window closes, and the close may not wait for the answer.
    const std::string slow_lookup_page = "http://" + std::string(SLOW_LOOKUP_HOST) + ":" +
                                         std::to_string(server.port()) + "/slow-page";
    // Returns a predicate that takes the WindowParts as an argument, because the table is built
    // before any window exists. It keeps only the pointer, which is enough for the string literals
    // passed here.
    const auto status_is = [](const char* text) {
        return [text](const WindowParts& ui) {
            return ui.status_label->text() == QString::fromUtf8(text);
        };
    };

    // "reached" says when the stage has begun. For a transfer that is a bar past 5, which means
    // audio is arriving and a partial file may be on disk. close_twice is false unless a row sets
    // it.
    const struct {
        const char* stage;
        std::string page;
        std::function<bool(const WindowParts&)> reached;
        bool close_twice = false;
    } cases[] = {
        {"looking up the page's server", slow_lookup_page,
         status_is("Parsing Suno URL and track info...")},
        {"transferring", server.url("/slow-page"),
         [](const WindowParts& ui) { return ui.progress_bar->value() > 5; }},
        {"transferring, closed twice quickly", server.url("/slow-page"),
         [](const WindowParts& ui) { return ui.progress_bar->value() > 5; }, true},
        {"converting", server.url("/long-page"),
         status_is("Download finished. Finalizing file...")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        const QString folder = home.path(QStringLiteral("out%1").arg(++n));
        // Removed so that finding the file after the close proves that this row's window wrote it.
        QFile::remove(DOWNLOAD_HISTORY_FILE);
        // A new window for each row, since closing is the last thing done with it. It is destroyed
        // at the end of the row, after the catcher and the parts that refer to it.
        auto window = std::make_unique<MainWindow>();
        WindowParts ui(*window);
        ModalCatcher catcher;
        window->show();
        paste_and_press_enter(*window, QString::fromStdString(c.page + "?suno.com"), folder);
        ASSERT_TRUE(ModalCatcher::wait_until([&] { return c.reached(ui); }));
        // Moves the close a little way into the stage, not onto its very first moment.
        QTest::qWait(300);
        // Changed while the download runs, and after the press has saved the settings with the old
        // quality. The file must hold 320kbps at the end, so closing has to save them again.
        ui.quality_combo->setCurrentText(QStringLiteral("High Quality (320kbps)"));

        // A second press while it runs changes nothing.
        QPointer<DownloadWorker> running = WindowParts::worker(*window);
        // Makes sure there is something to stop; were the download already over, the checks after
        // the close would hold without proving anything.
        ASSERT_TRUE(running && running->isRunning());
        // click() does nothing on a disabled button, so it is enabled by force. Only then does the
        // press reach the window, which itself has to refuse to start a second worker in place of
        // the first.
        ui.download_button->setEnabled(true);
        ui.download_button->click();
        EXPECT_EQ(WindowParts::worker(*window), running);

        QElapsedTimer closing;
        closing.start();
        window->close();
        // The second close comes with no event loop in between, as from an impatient user. It must
        // neither wait again nor undo what the first did; the time limit covers both.
        if (c.close_twice) window->close();
        const qint64 took = closing.elapsed();
        std::printf("closing while %s took %lld ms\n", c.stage, static_cast<long long>(took));
        EXPECT_LT(took, 1500);
        EXPECT_FALSE(window->left_download_running());
        EXPECT_FALSE(running->isRunning());
        EXPECT_FALSE(ffmpeg_running_in(folder));
        EXPECT_TRUE(folder_entries(folder).isEmpty())
            << folder_entries(folder).join(',').toStdString();
        // Closing the window directly asks nothing, and the interrupted download must not be
        // reported as an error. The Quit and Close keys differ: they ask first.
        EXPECT_TRUE(catcher.boxes().isEmpty());
        QFile config(CONFIG_FILE);
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        EXPECT_EQ(config.readAll(), (folder + QStringLiteral("\nHigh Quality (320kbps)")).toUtf8());
        EXPECT_TRUE(QFile::exists(DOWNLOAD_HISTORY_FILE));
    }
}

TEST_F(MainWindowTest, AFifoInPlaceOfTheSettingsFileDoesNotHoldUpTheStart) {
    // Opening a FIFO for reading normally blocks until a writer opens the other end. There is none
    // here, so a plain open and read of the settings would freeze the constructor.
    ASSERT_TRUE(make_fifo(CONFIG_FILE));
    // Set up before the window, so that it can let a blocked open go; had_to_release() then turns
    // what would be a hang into an ordinary failure.
    FifoWatchdog watchdog(CONFIG_FILE);
    MainWindow window;
    WindowParts ui(window);
    EXPECT_FALSE(watchdog.had_to_release()) << "the window waited for the FIFO";
    // With no settings to read, the folder falls back to the default, as at a first start.
    EXPECT_EQ(ui.dir_entry->text(), default_dir);
    // The write at start puts a settings file in its place.
    EXPECT_TRUE(QFileInfo(CONFIG_FILE).isFile());
}

TEST_F(MainWindowTest, AnAddressAlreadyInTheHistoryAsksFirst) {
    LoopbackHttpServer server;
    Response silent;
    silent.never_answer = true;  // a started download stays at the page
    server.route(std::string("/song/") + SONG_ID, silent);
    // Written before any window is built, because each window reads the history when it starts.
    // The first entry holds the service's address with the identifier in lower case, and the
    // second an address without one.
    save_download_history(
        DOWNLOAD_HISTORY_FILE,
        {{QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
          QStringLiteral("https://suno.com/song/") + QString::fromLatin1(SONG_ID).toLower(),
          QStringLiteral("2026-12-16 10:42:07")},
         {QStringLiteral("Other"), QStringLiteral("Someone"),
          QStringLiteral("https://suno.com/s/short"), QStringLiteral("2026-12-15 09:00:00")}});
    const QString asked = QStringLiteral(
        "\"Night Drive\" by Neon Echo was already downloaded on 2026-12-16 10:42:07.\n"
        "Download it again?");
    // A song counts as known by its identifier where the address has one, and by the trimmed
    // address otherwise. So the first row matches though host, query and letter case all differ
    // from the stored entry, and the second matches only because the text is the same once its
    // spaces are gone.
    const struct {
        const char* name;
        QString url;
        QString question;  // empty: no question, the download starts
    } cases[] = {
        {"same song identifier, other address and letter case",
         QString::fromStdString(server.url(std::string("/song/") + SONG_ID + "?sh=suno.com")),
         asked},
        {"same address without an identifier", QStringLiteral(" https://suno.com/s/short "),
         QStringLiteral("\"Other\" by Someone was already downloaded on 2026-12-15 09:00:00.\n"
                        "Download it again?")},
        {"another song",
         QString::fromStdString(server.url("/song/11111111-2222-3333-4444-555555555555?suno.com")),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        WindowParts ui(window);
        ModalCatcher catcher;
        // Set before the press because the question opens inside it: by the time
        // paste_and_press_enter returns, the box has been shown, answered and recorded.
        catcher.answer_questions_with(QMessageBox::No);
        // A folder of its own for each row, not yet made, so its absence afterwards shows that the
        // question comes before the folder is created.
        const QString folder = home.path(QStringLiteral("Music/") + QString::fromLatin1(c.name));
        paste_and_press_enter(window, c.url, folder);
        // The press has started a worker without asking. Leaving the loop body here destroys the
        // window with its download still going, so the window's end has to stop it.
        if (c.question.isEmpty()) {
            EXPECT_TRUE(catcher.boxes().isEmpty());
            EXPECT_NE(WindowParts::worker(window), nullptr);
            continue;
        }
        ASSERT_EQ(catcher.boxes().size(), 1);
        const CaughtBox& box = catcher.boxes().first();
        EXPECT_EQ(box.title, QStringLiteral("Already downloaded"));
        EXPECT_EQ(box.text, c.question);
        EXPECT_EQ(box.buttons, int(QMessageBox::Yes | QMessageBox::No));
        // No is the default, so a stray Enter does not download the song a second time.
        EXPECT_EQ(box.default_button, int(QMessageBox::No));
        // No: nothing starts, and the folder that would have been made is not.
        EXPECT_EQ(WindowParts::worker(window), nullptr);
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(ui.status_label->text(), QStringLiteral("Ready"));
        EXPECT_TRUE(ui.download_button->isEnabled());
    }

    // Yes: it downloads again.
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    catcher.answer_questions_with(QMessageBox::Yes);
    // The first row again, now answered Yes. Its page never answers, so the worker cannot finish
    // before the checks that it exists and that the button is off.
    paste_and_press_enter(window, cases[0].url, home.path());
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_NE(WindowParts::worker(window), nullptr);
    EXPECT_FALSE(ui.download_button->isEnabled());
}

// Beyond the history's hundred entries: the record of saved songs knows what a folder has.
TEST_F(MainWindowTest, ASongTheFolderHasAtThisQualityAsksFirst) {
    LoopbackHttpServer server;
    Response silent;
    silent.never_answer = true;
    server.route(std::string("/song/") + SONG_ID, silent);
    const QString folder = home.path(QStringLiteral("Music"));
    const QString mp3 = QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(write_file(mp3, "mp3"));
    // No history is written, so the question can only come from this record. It ties the
    // identifier to a file, whose folder counts, and to the bitrate "192", which is the middle
    // quality.
    ASSERT_TRUE(record_saved_song(SAVED_SONGS_FILE, QString::fromLatin1(SONG_ID).toLower(),
                                  {mp3, QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
                                   QStringLiteral("2026-12-16 10:42:07"), QStringLiteral("192")},
                                  QDateTime::currentDateTime()));
    const QString url =
        QString::fromStdString(server.url(std::string("/song/") + SONG_ID + "?sh=suno.com"));
    // It asks only if folder and quality both match the record. The same song at another quality,
    // or for another folder, is a new file and starts without a question.
    const struct {
        const char* name;
        QString folder;
        QString quality;
        bool asks;
    } cases[] = {
        {"the same folder and quality", folder, text(TEXT.quality_mid), true},
        {"another quality", folder, text(TEXT.quality_high), false},
        {"another folder", home.path(QStringLiteral("Other")), text(TEXT.quality_mid), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        WindowParts ui(window);
        ModalCatcher catcher;
        catcher.answer_questions_with(QMessageBox::No);
        // Set on the new window before the press, since the comparison with the record uses the
        // quality selected at that moment.
        ui.quality_combo->setCurrentText(c.quality);
        paste_and_press_enter(window, url, c.folder);
        if (!c.asks) {
            EXPECT_TRUE(catcher.boxes().isEmpty());
            EXPECT_NE(WindowParts::worker(window), nullptr);
            continue;
        }
        ASSERT_EQ(catcher.boxes().size(), 1);
        EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Already downloaded"));
        EXPECT_EQ(catcher.boxes().first().text,
                  QStringLiteral("\"Night Drive\" by Neon Echo was already downloaded on "
                                 "2026-12-16 10:42:07.\nDownload it again?"));
        EXPECT_EQ(WindowParts::worker(window), nullptr);
    }
}

TEST_F(MainWindowTest, EscapeCancelsADownloadAfterAskingAndLeavesNoTrace) {
    LoopbackHttpServer server(build_servers_port());  // where a page may name audio
    Response silent_page;
    silent_page.never_answer = true;
    // The page stage lasts until it is cancelled, because no answer ever comes; a cancel that
    // merely waited for the server would never get there.
    server.route("/silent", silent_page);
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;
    server.route("/slow.mp3", slow);
    server.route("/page", Response::html("<meta property=\"og:audio\" content=\"/slow.mp3\">"));
    // An empty list, compared later byte for byte, so a cancel that rewrites the file in another
    // form would show as well as one that adds an entry.
    const QByteArray history_before = "[]";
    write_file(DOWNLOAD_HISTORY_FILE, history_before);

    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Size and places are noted once the window is on screen and laid out. They are compared after
    // each cancel, because the changes of status and of the cross button's name must not shift the
    // layout.
    const QSize size = window.size();
    const QRect download_button_place = ui.download_button->geometry();
    const QRect status_place = ui.status_label->geometry();
    // Escape and "✕" ask the same question and cancel the same way.
    const auto press_escape = [&] { QTest::keyClick(ui.url_entry, Qt::Key_Escape); };
    const auto click_cross = [&] { ui.clear_url_button->click(); };
    // Two stages, each cancelled in two ways. The rows hold lambdas that refer to the window's
    // parts and the catcher, so the table comes after them and is of use only inside this test.
    const struct {
        const char* name;
        const char* path;
        std::function<bool()> running;
        std::function<void()> cancel;
    } stages[] = {
        {"Escape while the page is read", "/silent?suno.com",
         [&] { return ui.status_label->text().startsWith(QStringLiteral("Parsing")); },
         press_escape},
        {"Escape while the audio arrives", "/page?suno.com",
         [&] { return ui.progress_bar->value() > 5; }, press_escape},
        {"✕ while the page is read", "/silent?suno.com",
         [&] { return ui.status_label->text().startsWith(QStringLiteral("Parsing")); },
         click_cross},
        {"✕ while the audio arrives", "/page?suno.com",
         [&] { return ui.progress_bar->value() > 5; }, click_cross},
    };
    // One window goes through all four rows, so each cancel must leave it fit to download again.
    // The reference matters too: subtracting the table's start from the row's address gives its
    // index, 0 to 3, for the folder's name.
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        const QString folder = home.path(QStringLiteral("out-") + QString::number(&stage - stages));
        catcher.clear();
        QApplication::setActiveWindow(&window);
        EXPECT_EQ(ui.clear_url_button->accessibleName(), QStringLiteral("Clear URL"));
        EXPECT_EQ(ui.clear_url_button->toolTip(), QStringLiteral("Clear URL"));
        paste_and_press_enter(window, QString::fromStdString(server.url(stage.path)), folder);
        // The button's name and tool tip are read only once the stage is reached, since they
        // follow the state: "Clear URL" at rest and "Cancel download" while a download runs.
        ASSERT_TRUE(ModalCatcher::wait_until(stage.running));
        EXPECT_EQ(ui.clear_url_button->accessibleName(), QStringLiteral("Cancel download"));
        EXPECT_EQ(ui.clear_url_button->toolTip(), QStringLiteral("Cancel download"));

        // No: it goes on.
        catcher.answer_questions_with(QMessageBox::No);
        stage.cancel();
        ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 1; }));
        EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Cancel download"));
        EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Cancel this download?"));
        EXPECT_EQ(catcher.boxes().first().buttons, int(QMessageBox::Yes | QMessageBox::No));
        EXPECT_EQ(catcher.boxes().first().default_button, int(QMessageBox::No));
        // Gives a wrongly triggered cancel time to take effect before the worker is checked.
        QTest::qWait(200);
        ASSERT_TRUE(WindowParts::worker(window)->isRunning());
        EXPECT_FALSE(ui.url_entry->text().isEmpty());

        // Yes: it stops.
        catcher.answer_questions_with(QMessageBox::Yes);
        // Active again once the first question closed, as a desktop makes it.
        QApplication::setActiveWindow(&window);
        QElapsedTimer stopping;
        stopping.start();
        stage.cancel();
        // The wait allows ten seconds although the limit below is 1.5. A stop that is late but
        // does come is then reported with its time and the rest of the row is still checked.
        ASSERT_TRUE(ModalCatcher::wait_until(
            [&] { return ui.status_label->text() == QStringLiteral("Download cancelled."); },
            10000))
            << ui.status_label->text().toStdString() << " boxes " << catcher.boxes().size();
        std::printf("cancelling %s took %lld ms\n", stage.name,
                    static_cast<long long>(stopping.elapsed()));
        EXPECT_LT(stopping.elapsed(), 1500);
        EXPECT_FALSE(WindowParts::worker(window)->isRunning());
        EXPECT_EQ(catcher.boxes().size(), 2);  // the two questions, no error box
        EXPECT_TRUE(folder_entries(folder).isEmpty())
            << folder_entries(folder).join(',').toStdString();
        EXPECT_TRUE(ui.history_section->download_history().isEmpty());
        EXPECT_EQ(read_file(DOWNLOAD_HISTORY_FILE), history_before);
        EXPECT_TRUE(opened().isEmpty());
        EXPECT_TRUE(ui.download_button->isEnabled());
        // Back to 0 even where the bar had passed 5, so a cancelled download does not look half
        // done.
        EXPECT_EQ(ui.progress_bar->value(), 0);
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(ui.download_button->geometry(), download_button_place);
        EXPECT_EQ(ui.status_label->geometry(), status_place);
        // While a download runs the cross button only cancels; the address stays, so the same song
        // can be started again with one key.
        EXPECT_FALSE(ui.url_entry->text().isEmpty());
        EXPECT_EQ(ui.clear_url_button->accessibleName(), QStringLiteral("Clear URL"));
        EXPECT_EQ(ui.clear_url_button->toolTip(), QStringLiteral("Clear URL"));
    }

    // With nothing running, Escape asks nothing.
    catcher.clear();
    QApplication::setActiveWindow(&window);
    QTest::keyClick(ui.url_entry, Qt::Key_Escape);
    // A question would open during this wait, if Escape still raised one after the last cancel.
    QTest::qWait(100);
    EXPECT_TRUE(catcher.boxes().isEmpty());
}

// Waits until the second song of `count` is downloading, then presses Escape and answers its
// question with Yes.
void press_escape_during_second_song(MainWindow& window, WindowParts& ui, ModalCatcher& catcher,
                                     int count) {
    // The opening bracket ends the prefix because what follows changes with the progress. In a
    // helper such as this a failed ASSERT leaves only the helper, not the calling test. The Yes
    // set here replaces the caller's answer, so any question that needed another one must have
    // been answered before this point.
    ASSERT_TRUE(ModalCatcher::wait_until([&] {
        return ui.status_label->text().startsWith(
            QStringLiteral("Song 2 of %1: Downloading (").arg(count));
    })) << ui.status_label->text().toStdString();
    catcher.answer_questions_with(QMessageBox::Yes);
    QApplication::setActiveWindow(&window);
    QTest::keyClick(ui.url_entry, Qt::Key_Escape);
}

// Songs of a list the window saves, on the loopback server its audio comes from.
class SeveralAddresses : public MainWindowTest {
  protected:
    // Runs before each test of the fixture. A test that needs a slow, missing or held song sets
    // the same path again, and the later route takes the place of this one.
    void SetUp() override {
        // Songs are numbered from 0 here while the window counts from 1, so "Song 2 of 3" in the
        // status is the page titled "Song 1", with id(1).
        for (int n = 0; n < 3; ++n) {
            server.route(page_path(n), Response::html("<title>Song " + std::to_string(n) +
                                                      " by Artist | Suno</title>"));
            server.route("/cdn/" + id(n) + ".mp3", mp3_response());
        }
    }
    // Keeps the shape of an identifier only for a single digit: eleven zeros and n make the last
    // group of twelve, which a two-digit n would overrun.
    static std::string id(int n) {
        return "00000000-0000-4000-8000-00000000000" + std::to_string(n);
    }
    static std::string page_path(int n) { return "/song/" + id(n); }
    QString address(int n) const {
        return QString::fromStdString(server.url(page_path(n))) + QStringLiteral("?suno.com");
    }

    // As a member it outlives the windows, which are locals of the test body, so a window stopping
    // its download at the end still has its server.
    LoopbackHttpServer server{build_servers_port()};
};

// Pasted one a line or apart by spaces and tabs: saved one after another, the status naming
// each song's place, one box at the end with what was not saved, the folder opened once.
TEST_F(SeveralAddresses, AreSavedOneAfterAnotherWithOneBoxAtTheEnd) {
    // The second song's page waits until the test has read the status, then is missing.
    std::atomic<bool> release{false};
    // Holds the second song at its page, so the status "Song 2 of 3" can be read without a race.
    // The handler polls while the test's thread runs the event loop, hence the atomic flag. The
    // loop also ends when the server is stopping.
    server.route(page_path(1), [&](const Request&) {
        while (!release && !server.wait_for_stop(20)) {
        }
        return Response(404);
    });
    const QString folder = home.path(QStringLiteral("list"));
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    // Mixes the separators: spaces in front, a line feed, a space with a tab, and a carriage
    // return with a line feed at the end. "of 3" in the status shows that no empty piece is
    // counted as an address.
    paste_and_press_enter(window,
                          QStringLiteral("  ") + address(0) + QStringLiteral("\n") + address(1) +
                              QStringLiteral(" \t") + address(2) + QStringLiteral("\r\n"),
                          folder);
    EXPECT_FALSE(ui.download_button->isEnabled());
    ASSERT_TRUE(ModalCatcher::wait_until([&] {
        return ui.status_label->text() ==
               QStringLiteral("Song 2 of 3: Parsing Suno URL and track info...");
    })) << ui.status_label->text().toStdString();
    EXPECT_EQ(ui.history_section->download_history().size(), 1);  // the first, as it ended
    EXPECT_TRUE(catcher.boxes().isEmpty());
    release = true;
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));

    ASSERT_EQ(catcher.boxes().size(), 1);
    const CaughtBox& box = catcher.boxes().first();
    EXPECT_EQ(box.title, QStringLiteral("Warning"));
    EXPECT_EQ(box.text, QStringLiteral("Saved 2 of 3 songs to %1.").arg(folder));
    // The details have one line for each song not saved: its address, a colon and the reason. With
    // two of three saved that is a single line, so there is no line feed.
    EXPECT_TRUE(box.details.startsWith(address(1) + QStringLiteral(": Download failed: ")))
        << box.details.toStdString();
    EXPECT_TRUE(box.details.contains(QStringLiteral("404")));
    EXPECT_FALSE(box.details.contains(QLatin1Char('\n')));  // the one song not saved
    EXPECT_EQ(ui.status_label->text(), box.text);
    EXPECT_TRUE(ui.download_button->isEnabled());
    // The missing song leaves a gap and does not end the list: 0 and 2 are there, and 1 left no
    // partial file.
    EXPECT_EQ(folder_entries(folder), QStringList({QStringLiteral("Song 0_Artist.mp3"),
                                                   QStringLiteral("Song 2_Artist.mp3")}));
    EXPECT_EQ(home.wait_for_opened(1), QStringList{folder});
    // Each saved song recorded as a single one is, under its own address.
    const DownloadHistory history = ui.history_section->download_history();
    // Newest first, and only what was saved: song 2, then song 0. Each entry keeps the address as
    // pasted, query included.
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history.at(0).title, QStringLiteral("Song 2"));
    EXPECT_EQ(history.at(0).url, address(2));
    EXPECT_EQ(history.at(1).url, address(0));
    EXPECT_FALSE(server.requests_for(page_path(1)).empty());

    // All saved: the same sentence, as a success. Song 0 is in the folder already, so the list
    // asks first; "Save all again" saves it anyway.
    catcher.clear();
    catcher.answer_questions_with(QMessageBox::SaveAll);
    server.route(page_path(1), Response::html("<title>Song 1 by Artist | Suno</title>"));
    // Song 0 now comes last, so it must be at the top of the history at the end, although an older
    // entry has the same address.
    paste_and_press_enter(window, address(1) + QStringLiteral(" ") + address(0), folder);
    // Two boxes this time, the question before the list and the summary after it.
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 2; }));
    const CaughtBox& question = catcher.boxes().first();
    EXPECT_EQ(question.title, QStringLiteral("Already downloaded"));
    EXPECT_EQ(question.text, QStringLiteral("Save 2 songs to %1?\n\n1 of them is saved there "
                                            "already.")
                                 .arg(folder));
    EXPECT_EQ(question.buttons, QMessageBox::Save | QMessageBox::SaveAll | QMessageBox::Cancel);
    // Save, which leaves out what the folder has, is the default; saving everything again takes a
    // deliberate choice.
    EXPECT_EQ(question.default_button, QMessageBox::Save);
    EXPECT_EQ(catcher.boxes().at(1).title, QStringLiteral("Success"));
    EXPECT_EQ(catcher.boxes().at(1).text, QStringLiteral("Saved 2 of 2 songs to %1.").arg(folder));
    EXPECT_TRUE(catcher.boxes().at(1).details.isEmpty());
    // The copy goes beside the first file with "(2)" added to its name; nothing is overwritten.
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("Song 0_Artist (2).mp3"))));
    EXPECT_EQ(ui.history_section->download_history().first().url, address(0));
}

TEST_F(SeveralAddresses, AnyRefusedAddressIsNamedAndNothingStarts) {
    const QString folder = home.path(QStringLiteral("never made"));
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    // Four addresses, of which the second and the fourth are refused for different reasons. The
    // box lists just those two, in the order pasted, each with its usual warning folded onto one
    // indented line.
    paste_and_press_enter(window,
                          address(0) + QStringLiteral("\nhttps://example.com/song/1\n") +
                              address(1) + QStringLiteral(" https://suno.com/playlist/abc"),
                          folder);
    ASSERT_EQ(catcher.boxes().size(), 1);
    const CaughtBox& box = catcher.boxes().first();
    EXPECT_EQ(box.title, QStringLiteral("Invalid URL"));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.text,
              QStringLiteral("2 of the 4 addresses cannot be downloaded, so none was started:\n\n"
                             "https://example.com/song/1\n"
                             "    The entered URL is not from Suno. Please provide a valid Suno AI "
                             "track URL.\n"
                             "https://suno.com/playlist/abc\n"
                             "    This is the address of a playlist, not of a song. Please paste "
                             "the address of one song."));
    EXPECT_EQ(WindowParts::worker(window), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(ui.download_button->isEnabled());
    // The two good addresses are not even requested: the whole list is checked before anything is
    // fetched or any folder is made.
    EXPECT_TRUE(server.requests().empty());
}

// Escape in the middle of a list stops the running song and starts no other; the box says what
// became of each.
TEST_F(SeveralAddresses, ACancelStopsTheListAndTheBoxSaysWhatBecameOfEach) {
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;
    // Only the second song's audio is slowed. The first saves at full speed, and the Escape is
    // sure to find the second still arriving.
    server.route("/cdn/" + id(1) + ".mp3", slow);
    const QString folder = home.path(QStringLiteral("list"));
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    window.show();
    QApplication::setActiveWindow(&window);
    paste_and_press_enter(
        window, address(0) + QStringLiteral(" ") + address(1) + QStringLiteral(" ") + address(2),
        folder);
    press_escape_during_second_song(window, ui, catcher, 3);
    // The question whether to cancel, then the summary. A single cancelled song gets no closing
    // box, but a list does, because some of its songs may have been saved.
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 2; }));

    EXPECT_EQ(catcher.boxes().at(0).text, QStringLiteral("Cancel this download?"));
    const CaughtBox& box = catcher.boxes().at(1);
    EXPECT_EQ(box.title, QStringLiteral("Warning"));
    EXPECT_EQ(box.text, QStringLiteral("Saved 1 of 3 songs to %1.").arg(folder));
    // The two unsaved songs are told apart: the one that was running was cancelled, and the one
    // after it was never started.
    EXPECT_EQ(box.details, address(1) + QStringLiteral(": Download cancelled.\n") + address(2) +
                               QStringLiteral(": Not started: the download was cancelled."));
    // Here the status differs from the box's text, while a list that runs to its end shows the
    // same sentence in both.
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Download cancelled."));
    EXPECT_EQ(folder_entries(folder), QStringList{QStringLiteral("Song 0_Artist.mp3")});
    EXPECT_TRUE(server.requests_for(page_path(2)).empty());
    EXPECT_EQ(ui.history_section->download_history().size(), 1);
    // The folder is still opened, once, since one song did get there before the cancel.
    EXPECT_EQ(home.wait_for_opened(1), QStringList{folder});
    EXPECT_TRUE(ui.download_button->isEnabled());
}

// Closing in the middle of a list: the running song stops and leaves nothing, what was saved is
// in the history file, and no other song starts.
TEST_F(SeveralAddresses, ClosingStopsTheListAndKeepsWhatWasSaved) {
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;
    server.route("/cdn/" + id(1) + ".mp3", slow);
    const QString folder = home.path(QStringLiteral("list"));
    auto window = std::make_unique<MainWindow>();
    WindowParts ui(*window);
    ModalCatcher catcher;
    window->show();
    paste_and_press_enter(
        *window, address(0) + QStringLiteral("\n") + address(1) + QStringLiteral("\n") + address(2),
        folder);
    ASSERT_TRUE(ModalCatcher::wait_until([&] {
        return ui.status_label->text().startsWith(QStringLiteral("Song 2 of 3: Downloading ("));
    })) << ui.status_label->text().toStdString();
    // A QPointer becomes null when the worker is deleted, so the check after the close can accept
    // either a deleted worker or one that has stopped.
    QPointer<DownloadWorker> running = WindowParts::worker(*window);
    ASSERT_TRUE(running && running->isRunning());

    window->close();
    EXPECT_FALSE(window->left_download_running());
    EXPECT_FALSE(running && running->isRunning());
    QTest::qWait(100);  // anything the list would still start, it would start now
    // Unlike a cancel, a close brings up no summary.
    EXPECT_TRUE(catcher.boxes().isEmpty());
    EXPECT_EQ(folder_entries(folder), QStringList{QStringLiteral("Song 0_Artist.mp3")});
    EXPECT_FALSE(ffmpeg_running_in(folder));
    EXPECT_TRUE(server.requests_for(page_path(2)).empty());
    // Read from the file and not from the window, because the file is what the next start will
    // load.
    const DownloadHistory history = load_download_history(DOWNLOAD_HISTORY_FILE);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history.first().url, address(0));
}

// A playlist the window saves: the fixture page on the loopback server its audio comes from,
// each song's page naming it "Song <n>" by Neon Echo, except the one whose page is missing.
class PlaylistInWindow : public MainWindowTest {
  protected:
    // The song listed as missing gets no route for its page or its audio, so its download fails
    // with 404. Titles count from 1, "Song 1" for index 0, and so agree with the place shown in
    // the status.
    void SetUp() override {
        server.route("/playlist/" + PLAYLIST, Response::html(fixture.html));
        for (qsizetype i = 0; i < fixture.ids.size(); ++i) {
            if (fixture.ids.at(i) == fixture.missing_id) continue;
            server.route(song_path(i), Response::html("<title>Song " + std::to_string(i + 1) +
                                                      " by Neon Echo | Suno</title>"));
            server.route(audio_path(i), mp3_response());
        }
    }
    std::string song_path(qsizetype i) const { return "/song/" + fixture.ids.at(i).toStdString(); }
    std::string audio_path(qsizetype i) const {
        return "/cdn/" + fixture.ids.at(i).toStdString() + ".mp3";
    }
    // As with the songs, the query carries suno.com so that the window accepts the loopback
    // address.
    QString playlist_address() const {
        return QString::fromStdString(server.url("/playlist/" + PLAYLIST)) +
               QStringLiteral("?from=suno.com");
    }
    // The playlist's songs go into a folder of their own below the one in the field, under the
    // name the fixture expects for it.
    QString songs_folder() const { return QDir(root).filePath(fixture.folder_name); }
    QString asked_to_save() const {
        return QStringLiteral(
                   "Save the playlist \"Night Drives: Vol. 2 & More\" by neon.echo, 4 "
                   "songs, to %1?")
            .arg(songs_folder());
    }

    // Members are initialised in this order. The page and the server are ready before SetUp uses
    // them, and root only forms a path: the folder is not made, so its existence later shows that
    // something was saved.
    const std::string PLAYLIST = "6a7b8c9d-0e1f-4a2b-8c3d-4e5f6a7b8c9d";
    const PlaylistPage fixture = playlist_page();
    LoopbackHttpServer server{build_servers_port()};
    QString root = home.path(QStringLiteral("music"));
};

// The page is read with the window free, then one question; each song goes into the playlist's
// folder in turn, the status naming its place; one box at the end; each saved song in the
// history under its own page. A re-run asks again: Save new leaves the saved ones alone, Save
// all again saves them anyway, Cancel saves nothing.
TEST_F(PlaylistInWindow, AsksOnceThenSavesEachSongIntoItsFolder) {
    std::atomic<bool> page_free{false};
    std::atomic<bool> song_free{false};
    // Makes a handler that keeps its answer back until the given flag is set or the server stops.
    // The flag is captured by reference, so the test can set it later; the response is copied,
    // because the handler is called after this function has returned.
    const auto held = [&](std::atomic<bool>& free, Response response) {
        return [&free, response, this](const Request&) {
            while (!free && !server.wait_for_stop(20)) {
            }
            return response;
        };
    };
    // Replaces the routes from SetUp for the playlist's page and for its second song, whose index
    // is 1, so the test decides when each one goes on.
    server.route("/playlist/" + PLAYLIST, held(page_free, Response::html(fixture.html)));
    server.route(song_path(1),
                 held(song_free, Response::html("<title>Song 2 by Neon Echo | Suno</title>")));
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    catcher.answer_questions_with(QMessageBox::Save);
    paste_and_press_enter(window, playlist_address(), root);
    // The page is read off the window's thread.
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Reading the playlist..."));
    EXPECT_FALSE(ui.download_button->isEnabled());
    // Lets the event loop run while the page is still held: the question needs the playlist's name
    // and number of songs, so it may not appear yet.
    QTest::qWait(50);
    EXPECT_TRUE(catcher.boxes().isEmpty());
    page_free = true;
    ASSERT_TRUE(ModalCatcher::wait_until([&] {
        return ui.status_label->text() ==
               QStringLiteral("Song 2 of 4: Parsing Suno URL and track info...");
    })) << ui.status_label->text().toStdString();
    ASSERT_EQ(catcher.boxes().size(), 1);
    const CaughtBox question = catcher.boxes().first();
    EXPECT_EQ(question.title, QStringLiteral("Save songs"));
    EXPECT_EQ(question.text, asked_to_save());
    // Nothing is saved yet, so there is no "Save all" button; it is offered in the later runs,
    // when the folder already has some of the songs.
    EXPECT_EQ(question.buttons, QMessageBox::Save | QMessageBox::Cancel);
    EXPECT_EQ(question.default_button, QMessageBox::Save);
    song_free = true;
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 2; }));

    const CaughtBox& box = catcher.boxes().at(1);
    EXPECT_EQ(box.title, QStringLiteral("Warning"));
    EXPECT_EQ(box.text, QStringLiteral("Saved 3 of 4 songs to %1.").arg(songs_folder()));
    // The song is named by the title the playlist gives it, not by its address, because the user
    // pasted only the playlist's address.
    EXPECT_TRUE(box.details.startsWith(QStringLiteral("Lost 'Page': Download failed: ")))
        << box.details.toStdString();
    EXPECT_FALSE(box.details.contains(QLatin1Char('\n')));
    EXPECT_EQ(ui.status_label->text(), box.text);
    EXPECT_EQ(folder_entries(root), QStringList{fixture.folder_name});
    // File names come from each song's own page, "Song 4" for instance, and the third song's
    // failure leaves a gap without renumbering the rest.
    EXPECT_EQ(
        folder_entries(songs_folder()),
        (QStringList{"Song 1_Neon Echo.mp3", "Song 2_Neon Echo.mp3", "Song 4_Neon Echo.mp3"}));
    // The track number is the place in the playlist out of all its songs, 4/4, not the third of
    // the three that were saved.
    EXPECT_EQ(probe_audio(QDir(songs_folder()).filePath(QStringLiteral("Song 4_Neon Echo.mp3")))
                  .tags.value(QStringLiteral("track")),
              QStringLiteral("4/4"));
    EXPECT_EQ(home.wait_for_opened(1), QStringList{songs_folder()});
    const DownloadHistory history = ui.history_section->download_history();
    ASSERT_EQ(history.size(), 3);
    EXPECT_EQ(history.at(0).title, QStringLiteral("Song 4"));
    EXPECT_EQ(history.at(0).url, QString::fromStdString(server.url(song_path(3))));
    EXPECT_EQ(history.at(2).url, QString::fromStdString(server.url(song_path(0))));

    // Save new: the three saved are skipped, and count as saved.
    catcher.clear();
    // The count so far of requests for the first song's audio. It must not grow under Save or
    // Cancel, which proves a skip even where the folder would look the same.
    const std::size_t fetched = server.requests_for(audio_path(0)).size();
    // No new answer is set, so the Save from the first run still holds after clear().
    paste_and_press_enter(window, playlist_address(), root);
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 2; }));
    EXPECT_EQ(catcher.boxes().at(0).title, QStringLiteral("Already downloaded"));
    EXPECT_EQ(catcher.boxes().at(0).text,
              asked_to_save() + QStringLiteral("\n\n3 of them are saved there already."));
    EXPECT_EQ(catcher.boxes().at(0).buttons,
              QMessageBox::Save | QMessageBox::SaveAll | QMessageBox::Cancel);
    EXPECT_EQ(catcher.boxes().at(0).default_button, QMessageBox::Save);
    // Three skipped songs count as saved, and the missing one is tried again and fails again, so
    // the sentence is the same as in the first run.
    EXPECT_EQ(catcher.boxes().at(1).text,
              QStringLiteral("Saved 3 of 4 songs to %1.").arg(songs_folder()));
    EXPECT_EQ(server.requests_for(audio_path(0)).size(), fetched);
    EXPECT_EQ(folder_entries(songs_folder()).size(), 3);
    EXPECT_EQ(ui.history_section->download_history().size(), 3);

    // Cancel: nothing is saved, and nothing is left to say.
    catcher.clear();
    catcher.answer_questions_with(QMessageBox::Cancel);
    paste_and_press_enter(window, playlist_address(), root);
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));
    // Leaves time for a summary box that must not come.
    QTest::qWait(100);
    EXPECT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Ready"));
    EXPECT_TRUE(ui.download_button->isEnabled());
    EXPECT_EQ(server.requests_for(audio_path(0)).size(), fetched);

    // Save all again.
    catcher.clear();
    catcher.answer_questions_with(QMessageBox::SaveAll);
    paste_and_press_enter(window, playlist_address(), root);
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 2; }));
    // Three files were there and three more are saved again, which makes six; the missing song
    // adds none.
    EXPECT_EQ(folder_entries(songs_folder()).size(), 6);
    EXPECT_TRUE(QFileInfo::exists(
        QDir(songs_folder()).filePath(QStringLiteral("Song 1_Neon Echo (2).mp3"))));
}

// Escape while the page is read stops the reading and saves nothing; Escape in the middle of
// the songs stops the running one and starts no other, and the box names each by its title.
TEST_F(PlaylistInWindow, ACancelWhileReadingOrSavingStopsIt) {
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    window.show();
    Response silent;
    silent.never_answer = true;
    // Keeps the reading of the page open for the first half of the test; the real page is put back
    // for the second half.
    server.route("/playlist/" + PLAYLIST, silent);
    catcher.answer_questions_with(QMessageBox::Yes);
    paste_and_press_enter(window, playlist_address(), root);
    ASSERT_EQ(ui.status_label->text(), QStringLiteral("Reading the playlist..."));
    QApplication::setActiveWindow(&window);
    QTest::keyClick(ui.url_entry, Qt::Key_Escape);
    ASSERT_TRUE(ModalCatcher::wait_until(
        [&] { return ui.status_label->text() == QStringLiteral("Download cancelled."); }));
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Cancel this download?"));
    EXPECT_TRUE(ui.download_button->isEnabled());
    // The folder is made only after the question has been answered, so a cancelled reading leaves
    // no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(root));

    server.route("/playlist/" + PLAYLIST, Response::html(fixture.html));
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;
    server.route(audio_path(1), slow);
    catcher.clear();
    catcher.answer_questions_with(QMessageBox::Save);
    paste_and_press_enter(window, playlist_address(), root);
    press_escape_during_second_song(window, ui, catcher, 4);
    // Three boxes in all: the question whether to save, the question whether to cancel, and the
    // summary. The helper changed the answer from Save to Yes, which is in time because the first
    // question was over before song 2 began.
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 3; }));
    EXPECT_EQ(catcher.boxes().at(1).text, QStringLiteral("Cancel this download?"));
    const CaughtBox& box = catcher.boxes().at(2);
    EXPECT_EQ(box.text, QStringLiteral("Saved 1 of 4 songs to %1.").arg(songs_folder()));
    // The titles are the playlist's own, in its order, with the angle brackets kept as plain text.
    // The first song is absent because it was saved.
    EXPECT_EQ(box.details, QStringLiteral("Ceaseless <Echoes>: Download cancelled.\n"
                                          "Lost 'Page': Not started: the download was cancelled.\n"
                                          "Last Call: Not started: the download was cancelled."));
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Download cancelled."));
    EXPECT_EQ(folder_entries(songs_folder()), QStringList{"Song 1_Neon Echo.mp3"});
    EXPECT_TRUE(server.requests_for(song_path(3)).empty());
    EXPECT_EQ(ui.history_section->download_history().size(), 1);
}

// Closing while the page is read stops the reading at once; nothing is saved or asked.
TEST_F(PlaylistInWindow, ClosingWhileThePageIsReadStopsItAtOnce) {
    Response silent;
    silent.never_answer = true;
    server.route("/playlist/" + PLAYLIST, silent);
    auto window = std::make_unique<MainWindow>();
    WindowParts ui(*window);
    ModalCatcher catcher;
    window->show();
    paste_and_press_enter(*window, playlist_address(), root);
    // Waits for the request to reach the server, so the close falls in the middle of the reading
    // and not before it.
    ASSERT_TRUE(ModalCatcher::wait_until(
        [&] { return !server.requests_for("/playlist/" + PLAYLIST).empty(); }));
    window->close();
    // Destroying the window must not wait either, for the page would never arrive. The event loop
    // then runs on, so anything still queued for the dead window would come out.
    window.reset();
    QTest::qWait(100);
    EXPECT_TRUE(catcher.boxes().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_TRUE(server.requests_for(song_path(0)).empty());
}

// A page that cannot be used says why and saves nothing; among other addresses, a playlist's
// songs take its place, into its folder, and the question names it.
TEST_F(PlaylistInWindow, APageThatFailsSavesNothingAndAmongOthersAPlaylistExpandsInPlace) {
    const std::string solo = "00000000-0000-4000-8000-0000000000aa";
    server.route("/song/" + solo, Response::html("<title>Solo by Artist | Suno</title>"));
    server.route("/cdn/" + solo + ".mp3", mp3_response());
    const QString solo_address =
        QString::fromStdString(server.url("/song/" + solo)) + QStringLiteral("?suno.com");
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    catcher.answer_questions_with(QMessageBox::Save);

    // A page with a title but no songs in it, which cannot be used as a playlist.
    server.route("/playlist/" + PLAYLIST,
                 Response::html("<title>Nothing by @nobody | Suno</title>"));
    paste_and_press_enter(window, solo_address + QStringLiteral("\n") + playlist_address(), root);
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Error"));
    EXPECT_EQ(catcher.boxes().first().icon, QMessageBox::Critical);
    // Several addresses were pasted, so the error starts with the one that failed, then an empty
    // line and the reason.
    EXPECT_TRUE(catcher.boxes().first().text.startsWith(playlist_address() + "\n\n"))
        << catcher.boxes().first().text.toStdString();
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("An error occurred."));
    EXPECT_TRUE(ui.download_button->isEnabled());
    EXPECT_FALSE(QFileInfo::exists(root));
    // The single song comes first in the list and is good, yet it is not fetched: the playlists
    // are read before any saving starts.
    EXPECT_TRUE(server.requests_for("/song/" + solo).empty());

    catcher.clear();
    server.route("/playlist/" + PLAYLIST, Response::html(fixture.html));
    paste_and_press_enter(window, solo_address + QStringLiteral(" ") + playlist_address(), root);
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 2; }));
    // One song and a playlist of four make five. The question gives the common folder first, then
    // the subfolder into which the playlist's songs go.
    EXPECT_EQ(catcher.boxes().at(0).text,
              QStringLiteral("Save 5 songs to %1?\nThe playlist \"Night Drives: Vol. 2 & More\" by "
                             "neon.echo: 4 songs, into the folder \"%2\".")
                  .arg(root, fixture.folder_name));
    // Four of five, since the playlist's missing song fails here as well: the single song in the
    // chosen folder and three in the subfolder.
    EXPECT_EQ(catcher.boxes().at(1).text, QStringLiteral("Saved 4 of 5 songs to %1.").arg(root));
    EXPECT_EQ(folder_entries(root), (QStringList{fixture.folder_name, "Solo_Artist.mp3"}));
    EXPECT_EQ(folder_entries(songs_folder()).size(), 3);
    // The single song must not pick up an album tag from the playlist saved in the same run.
    EXPECT_TRUE(probe_audio(QDir(root).filePath(QStringLiteral("Solo_Artist.mp3")))
                    .tags.value(QStringLiteral("album"))
                    .isEmpty());
    // The folder opened is the common one from the field, although most of the songs are one level
    // below it.
    EXPECT_EQ(home.wait_for_opened(1), QStringList{root});
}

// The platform's keys for Quit and Close close the window as its close button does; while a
// download runs they ask first, and No keeps both the window and the download.
TEST_F(MainWindowTest, TheQuitAndCloseKeysCloseTheWindowAskingFirstWhileADownloadRuns) {
    LoopbackHttpServer server;
    Response silent;
    silent.never_answer = true;  // a started download stays at the page
    server.route("/song/x", silent);
    // Collected at run time because the platform decides which keys Quit and Close have, and one
    // of them may have several or none.
    QList<QKeySequence> keys;
    for (const QKeySequence::StandardKey key : {QKeySequence::Quit, QKeySequence::Close}) {
        const QList<QKeySequence> bindings = QKeySequence::keyBindings(key);
        // The offscreen platform follows the Windows scheme, in which Quit has no key.
        if (bindings.isEmpty()) std::printf("no key for standard key %d here\n", int(key));
        keys += bindings;
    }
    // Without at least one key the loop below would do nothing and the test would pass without
    // checking anything.
    ASSERT_FALSE(keys.isEmpty());
    for (const QKeySequence& key : keys) {
        SCOPED_TRACE(key.toString().toStdString());
        const QString folder = home.path(QStringLiteral("keys-") + key.toString());
        {
            // Nothing runs: it closes at once.
            MainWindow window;
            ModalCatcher catcher;
            window.show();
            QApplication::setActiveWindow(&window);
            // The keys reach the window only while it is active, so the press has to wait for
            // that.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            QTest::keySequence(&window, key);
            EXPECT_FALSE(window.isVisible());
            EXPECT_TRUE(catcher.boxes().isEmpty());
        }
        MainWindow window;
        WindowParts ui(window);
        ModalCatcher catcher;
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        paste_and_press_enter(window, QString::fromStdString(server.url("/song/x?suno.com")),
                              folder);
        QPointer<DownloadWorker> running = WindowParts::worker(window);
        ASSERT_TRUE(running && running->isRunning());

        // The key press returns after the question has been answered, so the box count, the window
        // and the worker can be checked straight away.
        catcher.answer_questions_with(QMessageBox::No);
        QTest::keySequence(&window, key);
        ASSERT_EQ(catcher.boxes().size(), 1);
        EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Cancel this download?"));
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(running->isRunning());

        catcher.answer_questions_with(QMessageBox::Yes);
        // The question box took the activation. The window gets it back here, as a desktop would
        // give it, or the second key press would not arrive.
        QApplication::setActiveWindow(&window);
        QTest::keySequence(&window, key);
        // Two questions and nothing more: after Yes the download ends and the window closes
        // without an error or a summary.
        EXPECT_EQ(catcher.boxes().size(), 2);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(running->isRunning());
        EXPECT_FALSE(window.left_download_running());
        EXPECT_TRUE(folder_entries(folder).isEmpty())
            << folder_entries(folder).join(',').toStdString();
    }
}

// Addresses the window was started with wait in the field, one a line; none starts.
TEST_F(MainWindowTest, AddressesGivenAtStartFillTheFieldAndStartNothing) {
    MainWindow window;
    WindowParts ui(window);
    window.set_addresses({QStringLiteral("https://suno.com/song/a")});
    EXPECT_EQ(ui.url_entry->text(), QStringLiteral("https://suno.com/song/a"));
    // A second call replaces the text and does not add to it: the field ends with two lines, not
    // three.
    window.set_addresses(
        {QStringLiteral("https://suno.com/song/a"), QStringLiteral("https://suno.com/song/b")});
    EXPECT_EQ(ui.url_entry->text(),
              QStringLiteral("https://suno.com/song/a\nhttps://suno.com/song/b"));
    // An empty list leaves the field alone, so a start without addresses does not wipe what is
    // there.
    window.set_addresses({});
    EXPECT_EQ(ui.url_entry->text(),
              QStringLiteral("https://suno.com/song/a\nhttps://suno.com/song/b"));
    // Time for a download that would start late, from the event loop; none may.
    QTest::qWait(100);
    EXPECT_EQ(WindowParts::worker(window), nullptr);
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Ready"));
}

TEST_F(MainWindowTest, ADroppedLinkOrTextFillsTheAddressField) {
    // Each row fills a QMimeData that the loop creates, since that class is a QObject and cannot
    // be copied out of a table. The expected text also decides whether the drag must be accepted.
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        QString expected;  // empty: the drop is refused and the field keeps its text
    } cases[] = {
        {"a link",
         [](QMimeData& mime) {
             // Browsers often send a link along with its title as text. The address has to win,
             // not "Night Drive".
             mime.setUrls({QUrl(QStringLiteral("https://suno.com/song/abc?sh=1"))});
             mime.setText(QStringLiteral("Night Drive"));
         },
         QStringLiteral("https://suno.com/song/abc?sh=1")},
        {"text, its words one space apart",
         [](QMimeData& mime) {
             // Each run of white space, line feeds and tabs included, becomes one space, and the
             // ends are trimmed, so the text fits in a single-line field and its words stay apart.
             mime.setText(QStringLiteral("\n  https://suno.com/song/def  \n\tmore\n"));
         },
         QStringLiteral("https://suno.com/song/def more")},
        {"several links",
         [](QMimeData& mime) {
             // The local file in the middle is left out and the two web links are joined by one
             // space, which the window reads as two addresses.
             mime.setUrls({QUrl(QStringLiteral("https://suno.com/song/a")),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/a")),
                           QUrl(QStringLiteral("https://suno.com/song/b"))});
         },
         QStringLiteral("https://suno.com/song/a https://suno.com/song/b")},
        {"a file is no link",
         [](QMimeData& mime) { mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a"))}); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MainWindow window;
        WindowParts ui(window);
        window.show();
        ui.url_entry->setText(QStringLiteral("old text"));
        QMimeData mime;
        c.fill(mime);
        // Dropped on the status line: anywhere on the window does.
        const QPoint at = ui.status_label->mapTo(&window, QPoint(2, 2));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        EXPECT_EQ(enter.isAccepted(), !c.expected.isEmpty());
        // Qt delivers no drop after a refused drag, so the row ends here, with the old text in
        // place.
        if (!enter.isAccepted()) {
            EXPECT_EQ(ui.url_entry->text(), QStringLiteral("old text"));
            continue;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        // The dropped text replaces "old text" and is not inserted into it.
        EXPECT_EQ(ui.url_entry->text(), c.expected);
    }
    // The field itself leaves drops to the window, which replaces its text.
    MainWindow window;
    // A line edit takes drops itself by default and would insert the text at the cursor, so this
    // has to be off for the window to receive them.
    EXPECT_FALSE(WindowParts(window).url_entry->acceptDrops());
    EXPECT_TRUE(window.acceptDrops());
}

TEST_F(MainWindowTest, OpenShowsAnExistingFolderAndWarnsOtherwise) {
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    // The spaces around the path are ignored, and the folder is opened under its trimmed name.
    ui.dir_entry->setText(QStringLiteral(" ") + home.path() + QStringLiteral(" "));
    window.findChild<QPushButton*>(QStringLiteral("successButton"))->click();
    EXPECT_EQ(home.wait_for_opened(1), QStringList{home.path()});
    EXPECT_TRUE(catcher.boxes().isEmpty());

    ui.dir_entry->setText(home.path(QStringLiteral("missing")));
    window.findChild<QPushButton*>(QStringLiteral("successButton"))->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Warning"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Please specify a save folder."));
    // Still only the opening from the first half: the missing folder is neither made nor opened.
    EXPECT_EQ(opened().size(), 1);
}

// "~" is the home folder in the field as in a shell; a relative name would land below the
// program's folder, so it is refused for each of the three commands that read the field.
TEST_F(MainWindowTest, TheFolderFieldTakesHomeAndRefusesRelativeNames) {
    // Puts the environment back at the end of the test, so the changed HOME does not reach the
    // tests that run after it.
    ScopedEnv env;
    const QString user_home = home.path(QStringLiteral("user"));
    QDir().mkpath(user_home + QStringLiteral("/Music"));
    // Qt takes the home folder from HOME on Unix systems, so "~" now stands for a folder inside
    // the test's own home. It has to be set before the windows are used.
    env.set("HOME", user_home.toUtf8().constData());
    LoopbackHttpServer server;
    Response silent;
    silent.never_answer = true;  // a started download stays at the page
    server.route("/song/x", silent);
    const QString url = QString::fromStdString(server.url("/song/x?suno.com"));

    const QString refused = QStringLiteral(
                                "\"mysongs\" is not a full path.\nPlease enter the folder's full "
                                "path, such as %1/Music.")
                                .arg(user_home);
    // Each command treats the text the same way: trim it, expand "~", drop a final slash, refuse a
    // relative name. So " ~/Music/ " is shown as the home folder plus "/Music". Music exists
    // beforehand, as Open needs, while "Music/Suno" does not and has to be made by the download.
    const struct {
        const char* command;
        QString typed;
        QString shown;    // in the field afterwards
        QString refusal;  // the warning, empty for none
    } cases[] = {
        {"Open", QStringLiteral("~"), user_home, {}},
        {"Open", QStringLiteral(" ~/Music/ "), user_home + QStringLiteral("/Music"), {}},
        {"Open", QStringLiteral("mysongs"), QStringLiteral("mysongs"), refused},
        {"Browse", QStringLiteral("~/Music"), user_home + QStringLiteral("/Music"), {}},
        {"Browse", QStringLiteral("mysongs"), QStringLiteral("mysongs"), refused},
        {"DOWNLOAD", QStringLiteral("~/Music/Suno"), user_home + QStringLiteral("/Music/Suno"), {}},
        {"DOWNLOAD", QStringLiteral("mysongs"), QStringLiteral("mysongs"), refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.typed.toStdString());
        MainWindow window;
        WindowParts ui(window);
        ModalCatcher catcher;
        catcher.answer_file_dialogs_with({});  // Browse is cancelled
        // The rows share one home and its list of openings keeps growing, so each row compares
        // with the count it started from.
        const qsizetype opened_before = opened().size();
        ui.dir_entry->setText(c.typed);
        ui.url_entry->setText(url);
        const QString command = QString::fromLatin1(c.command);
        if (command == QLatin1String("Open")) {
            named_child<QPushButton>(window, "successButton")->click();
        } else if (command == QLatin1String("Browse")) {
            named_child<QPushButton>(window, "secondaryButton")->click();
        } else {
            ui.download_button->click();
        }
        // The field shows the full path even after a cancelled Browse, so it is rewritten before
        // the dialog opens and not from its result.
        EXPECT_EQ(ui.dir_entry->text(), c.shown);
        if (!c.refusal.isEmpty()) {
            ASSERT_EQ(catcher.boxes().size(), 1);
            EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Warning"));
            EXPECT_EQ(catcher.boxes().first().text, c.refusal);
            // A refused name stops the command before it acts: no dialog, no worker, no opened
            // folder, and the field keeps the text as typed.
            EXPECT_EQ(catcher.file_dialogs(), 0);
            EXPECT_EQ(WindowParts::worker(window), nullptr);
            EXPECT_EQ(opened().size(), opened_before);
            continue;
        }
        EXPECT_TRUE(catcher.boxes().isEmpty());
        if (command == QLatin1String("Open")) {
            // Waits for one more opening than before and looks at the last, since earlier rows
            // have left theirs in the list.
            EXPECT_EQ(home.wait_for_opened(opened_before + 1).last(), c.shown);
        } else if (command == QLatin1String("Browse")) {
            ASSERT_EQ(catcher.file_dialog_offers().size(), 1);
            EXPECT_TRUE(catcher.file_dialog_offers().first().suggested_path.startsWith(c.shown))
                << catcher.file_dialog_offers().first().suggested_path.toStdString();
        } else {
            EXPECT_NE(WindowParts::worker(window), nullptr);
            EXPECT_TRUE(QFileInfo(c.shown).isDir());
            // The press saves the expanded path, not "~", so the setting does not depend on HOME
            // at the next start.
            EXPECT_EQ(read_file(CONFIG_FILE),
                      (c.shown + QStringLiteral("\nStandard Quality (192kbps)")).toUtf8());
        }
    }
    // Nothing was made below the program's folder or the working folder.
    EXPECT_FALSE(QFileInfo::exists(QDir(default_dir).filePath(QStringLiteral("mysongs"))));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("mysongs")));
    // An unexpanded "~" would have become a folder of that very name in the working folder.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("~")));
}

// An older settings file may hold a relative folder, read against the working folder: it still
// names that folder, and the field and the file now say which in full.
TEST_F(MainWindowTest, ARelativeFolderInTheSettingsKeepsItsMeaningInFull) {
    // The working folder belongs to the whole process, so it is noted here and put back below;
    // later tests would otherwise run inside this test's home.
    const QString saved_current = QDir::currentPath();
    ASSERT_TRUE(QDir().mkpath(home.path(QStringLiteral("app/songs"))));
    ASSERT_TRUE(QDir::setCurrent(home.path(QStringLiteral("app"))));
    // "songs" is read against the working folder, home's "app", and so means "app/songs". A name
    // typed into the field gets no such reading and is refused.
    write_file(CONFIG_FILE, "songs\nHigh Quality (320kbps)");
    {
        // The inner block destroys the window before the working folder changes back and before
        // the file is read.
        MainWindow window;
        WindowParts ui(window);
        EXPECT_EQ(ui.dir_entry->text(), home.path(QStringLiteral("app/songs")));
    }
    QDir::setCurrent(saved_current);
    EXPECT_EQ(read_file(CONFIG_FILE),
              (home.path(QStringLiteral("app/songs")) + QStringLiteral("\nHigh Quality (320kbps)"))
                  .toUtf8());
}

TEST_F(MainWindowTest, ThemeAndAlwaysOnTopSwitchBackAndForth) {
    MainWindow window;
    WindowParts ui(window);
    window.show();
    ui.theme_button->click();
    EXPECT_TRUE(window.is_dark_theme());
    EXPECT_EQ(ui.theme_button->text(), QStringLiteral("☀ Light"));
    // The sheet is compared whole, so a switch has to replace the old theme's sheet and not add to
    // it.
    EXPECT_EQ(window.styleSheet(), DARK_STYLE);
    ui.theme_button->click();
    EXPECT_FALSE(window.is_dark_theme());
    EXPECT_EQ(ui.theme_button->text(), QStringLiteral("🌙 Dark"));
    EXPECT_EQ(window.styleSheet(), LIGHT_STYLE);

    ui.always_on_top_check->setChecked(true);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    // Changing the flags of a shown window hides it in Qt, so it has to be shown again after each
    // switch. That is why the test shows the window first and checks its visibility both times.
    EXPECT_TRUE(window.isVisible());
    ui.always_on_top_check->setChecked(false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tk::test
