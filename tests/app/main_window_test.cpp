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
#include "tests/support/window_parts.h"

namespace tk::test {
namespace {

constexpr const char* SONG_ID = "0a1b2c3d-4e5f-6789-ABCD-ef0123456789";

class MainWindowTest : public ::testing::Test {
  protected:
    QStringList opened() const { return home.opened(); }

    static Response mp3_response() {
        Response audio;
        audio.body_file = tone_file(QStringLiteral("mp3-192")).toStdString();
        audio.headers = {{"Content-Type", "audio/mpeg"}};
        return audio;
    }

    // Starts a download the way a user does: paste, then Enter.
    static void paste_and_press_enter(MainWindow& window, const QString& url,
                                      const QString& folder) {
        const WindowParts ui(window);
        ui.dir_entry->setText(folder);
        ui.url_entry->setText(url);
        QTest::keyClick(ui.url_entry, Qt::Key_Return);
    }

    AppHome home;
};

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

    const QStringList names = {
        "appHeader",         "headerIconBox",    "appTitle",        "appSubtitle",   "themeButton",
        "mainCard",          "sectionCard",      "sectionToggle",   "sectionBody",   "fieldTitle",
        "settingLabel",      "smallNote",        "statusLabel",     "mainInput",     "compactInput",
        "compactCombo",      "downloadButton",   "secondaryButton", "successButton", "infoButton",
        "dangerSmallButton", "downloadProgress", "historyTable",    "bottomBar",     "hpLink"};
    for (const QString& name : names) {
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name.toStdString();
    }
    for (QWidget* child : window.findChildren<QWidget*>()) {
        EXPECT_TRUE(child->styleSheet().isEmpty()) << child->objectName().toStdString();
    }

    ui.settings_section->toggle_button()->click();
    EXPECT_EQ(ui.settings_section->toggle_button()->text(),
              QStringLiteral("⚙  Settings    Hide ▲"));
    EXPECT_TRUE(ui.settings_section->body()->isVisible());

    ui.clear_url_button->click();
    ui.url_entry->setText(QStringLiteral("x"));
    ui.clear_url_button->click();
    EXPECT_TRUE(ui.url_entry->text().isEmpty());
}

TEST_F(MainWindowTest, RefusesWhatCannotBeDownloaded) {
    const QString blocker = home.path(QStringLiteral("a-file"));
    QFile(blocker).open(QIODevice::WriteOnly);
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
        {"a playlist",
         QStringLiteral("https://suno.com/playlist/0a1b2c3d-4e5f-6789-abcd-ef0123456789"),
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
        ui.url_entry->setText(c.url);
        ui.dir_entry->setText(c.folder);
        ui.download_button->click();
        ASSERT_EQ(catcher.boxes().size(), 1);
        const CaughtBox& box = catcher.boxes().first();
        EXPECT_EQ(box.title, c.expected.title);
        EXPECT_EQ(box.icon, c.expected.icon);
        if (c.expected.text.isEmpty()) {
            EXPECT_TRUE(box.text.contains(blocker)) << box.text.toStdString();
        } else {
            EXPECT_EQ(box.text, c.expected.text);
        }
        EXPECT_TRUE(WindowParts::worker(window) == nullptr);
        EXPECT_TRUE(ui.download_button->isEnabled());
        EXPECT_EQ(ui.status_label->text(), QStringLiteral("Ready"));
    }
}

TEST_F(MainWindowTest, DownloadsATrackIntoANewFolderAndRecordsIt) {
    LoopbackHttpServer server(build_servers_port());
    const std::string page_path = std::string("/song/") + SONG_ID;
    server.route(
        page_path,
        Response::html("<html><head><title>Night Drive by Neon Echo | Suno</title></head></html>"));
    server.route(std::string("/cdn/") + SONG_ID + ".mp3", mp3_response());
    const QString folder = home.path(QStringLiteral("music/new"));
    const QString url =
        QString::fromStdString(server.url(page_path)) + QStringLiteral("?share=suno.com");

    MainWindow window;

    WindowParts ui(window);
    ModalCatcher catcher;
    ui.quality_combo->setCurrentText(QStringLiteral("Low Quality (128kbps)"));
    paste_and_press_enter(window, QStringLiteral("  ") + url + QStringLiteral(" "), folder);
    EXPECT_FALSE(ui.download_button->isEnabled());
    ASSERT_TRUE(ModalCatcher::wait_until([&] { return !catcher.boxes().isEmpty(); }));

    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Success"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Saved to the specified folder."));
    EXPECT_TRUE(ui.download_button->isEnabled());
    EXPECT_EQ(ui.status_label->text(), QStringLiteral("Download completed successfully."));
    EXPECT_EQ(ui.progress_bar->value(), 100);
    const auto facts =
        probe_audio(QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3")));
    EXPECT_EQ(facts.bit_rate, 128000);
    EXPECT_EQ(facts.artist, QStringLiteral("Neon Echo"));
    EXPECT_EQ(home.wait_for_opened(1), QStringList{folder});
    ASSERT_EQ(ui.history_section->download_history().size(), 1);
    EXPECT_EQ(ui.history_section->download_history().first().url, url);
    ui.history_section->set_open(true);
    EXPECT_EQ(ui.history_table->item(0, 1)->text(), QStringLiteral("Neon Echo"));
    QFile history(DOWNLOAD_HISTORY_FILE);
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_TRUE(history.readAll().contains("\"title\": \"Night Drive\""));
    QFile config(CONFIG_FILE);
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_EQ(config.readAll(), (folder + QStringLiteral("\nLow Quality (128kbps)")).toUtf8());
    const SavedSongs record = load_saved_songs(SAVED_SONGS_FILE);
    ASSERT_EQ(record.keys(), QStringList{QString::fromLatin1(SONG_ID).toLower()});
    EXPECT_EQ(record.first().path,
              QDir(folder).filePath(QStringLiteral("Night Drive_Neon Echo.mp3")));
    EXPECT_EQ(record.first().quality, QStringLiteral("128"));
}

TEST_F(MainWindowTest, EscapedPageTextReachesTheFileAndTagsDecoded) {
    LoopbackHttpServer server(build_servers_port());
    const std::string page_path = std::string("/song/") + SONG_ID;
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

    const QString saved = home.path(QString::fromUtf8("Don't Stop_Zo\u00eb & Co.mp3"));
    ASSERT_TRUE(QFile::exists(saved)) << folder_entries(home.path()).join(',').toStdString();
    const AudioFacts facts = probe_audio(saved);
    EXPECT_EQ(facts.title, QStringLiteral("Don't Stop"));
    EXPECT_EQ(facts.artist, QString::fromUtf8("Zo\u00eb & Co"));
    ui.history_section->set_open(true);
    EXPECT_EQ(ui.history_table->item(0, 0)->text(), QStringLiteral("Don't Stop"));
}

TEST_F(MainWindowTest, DownloadsTheAudioAPageNamesWhenTheAddressHasNoIdentifier) {
    LoopbackHttpServer server(build_servers_port());  // where a page may name audio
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
    EXPECT_TRUE(QFile::exists(home.path(QStringLiteral("Song_Suno_AI.mp3"))));
}

TEST_F(MainWindowTest, AFailedDownloadIsReportedAndChangesNothing) {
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
    EXPECT_TRUE(ui.history_section->download_history().isEmpty());
    EXPECT_TRUE(opened().isEmpty());
}

TEST_F(MainWindowTest, ClosingEndsADownloadQuicklyInEveryStageAndLeavesNoTrace) {
    LoopbackHttpServer server(build_servers_port());  // where a page may name audio
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;  // far longer than the wait at close
    server.route("/slow.mp3", slow);
    server.route("/slow-page",
                 Response::html("<meta property=\"og:audio\" content=\"/slow.mp3\">"));
    Response long_m4a;
    long_m4a.body_file = long_m4a_file().toStdString();
    long_m4a.headers = {{"Content-Type", "audio/mp4"}};
    server.route("/long.m4a", long_m4a);
    server.route("/long-page",
                 Response::html("<meta property=\"og:audio\" content=\"/long.m4a\">"));
    const std::string slow_lookup_page = "http://" + std::string(SLOW_LOOKUP_HOST) + ":" +
                                         std::to_string(server.port()) + "/slow-page";
    const auto status_is = [](const char* text) {
        return [text](const WindowParts& ui) {
            return ui.status_label->text() == QString::fromUtf8(text);
        };
    };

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
        QFile::remove(DOWNLOAD_HISTORY_FILE);
        auto window = std::make_unique<MainWindow>();
        WindowParts ui(*window);
        ModalCatcher catcher;
        window->show();
        paste_and_press_enter(*window, QString::fromStdString(c.page + "?suno.com"), folder);
        ASSERT_TRUE(ModalCatcher::wait_until([&] { return c.reached(ui); }));
        QTest::qWait(300);
        ui.quality_combo->setCurrentText(QStringLiteral("High Quality (320kbps)"));

        // A second press while it runs changes nothing.
        QPointer<DownloadWorker> running = WindowParts::worker(*window);
        ASSERT_TRUE(running && running->isRunning());
        ui.download_button->setEnabled(true);
        ui.download_button->click();
        EXPECT_EQ(WindowParts::worker(*window), running);

        QElapsedTimer closing;
        closing.start();
        window->close();
        if (c.close_twice) window->close();
        const qint64 took = closing.elapsed();
        std::printf("closing while %s took %lld ms\n", c.stage, static_cast<long long>(took));
        EXPECT_LT(took, 1500);
        EXPECT_FALSE(window->left_download_running());
        EXPECT_FALSE(running->isRunning());
        EXPECT_FALSE(ffmpeg_running_in(folder));
        EXPECT_TRUE(folder_entries(folder).isEmpty())
            << folder_entries(folder).join(',').toStdString();
        EXPECT_TRUE(catcher.boxes().isEmpty());
        QFile config(CONFIG_FILE);
        ASSERT_TRUE(config.open(QIODevice::ReadOnly));
        EXPECT_EQ(config.readAll(), (folder + QStringLiteral("\nHigh Quality (320kbps)")).toUtf8());
        EXPECT_TRUE(QFile::exists(DOWNLOAD_HISTORY_FILE));
    }
}

TEST_F(MainWindowTest, AFifoInPlaceOfTheSettingsFileDoesNotHoldUpTheStart) {
    ASSERT_TRUE(make_fifo(CONFIG_FILE));
    FifoWatchdog watchdog(CONFIG_FILE);
    MainWindow window;
    WindowParts ui(window);
    EXPECT_FALSE(watchdog.had_to_release()) << "the window waited for the FIFO";
    EXPECT_EQ(ui.dir_entry->text(), default_dir);
    // The write at start puts a settings file in its place.
    EXPECT_TRUE(QFileInfo(CONFIG_FILE).isFile());
}

TEST_F(MainWindowTest, AnAddressAlreadyInTheHistoryAsksFirst) {
    LoopbackHttpServer server;
    Response silent;
    silent.never_answer = true;  // a started download stays at the page
    server.route(std::string("/song/") + SONG_ID, silent);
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
        catcher.answer_questions_with(QMessageBox::No);
        const QString folder = home.path(QStringLiteral("Music/") + QString::fromLatin1(c.name));
        paste_and_press_enter(window, c.url, folder);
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
    ASSERT_TRUE(record_saved_song(SAVED_SONGS_FILE, QString::fromLatin1(SONG_ID).toLower(),
                                  {mp3, QStringLiteral("Night Drive"), QStringLiteral("Neon Echo"),
                                   QStringLiteral("2026-12-16 10:42:07"), QStringLiteral("192")},
                                  QDateTime::currentDateTime()));
    const QString url =
        QString::fromStdString(server.url(std::string("/song/") + SONG_ID + "?sh=suno.com"));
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
    server.route("/silent", silent_page);
    Response slow = mp3_response();
    slow.bytes_per_second = 20000;
    server.route("/slow.mp3", slow);
    server.route("/page", Response::html("<meta property=\"og:audio\" content=\"/slow.mp3\">"));
    const QByteArray history_before = "[]";
    write_file(DOWNLOAD_HISTORY_FILE, history_before);

    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize size = window.size();
    const QRect download_button_place = ui.download_button->geometry();
    const QRect status_place = ui.status_label->geometry();
    const struct {
        const char* name;
        const char* path;
        std::function<bool()> running;
    } stages[] = {
        {"while the page is read", "/silent?suno.com",
         [&] { return ui.status_label->text().startsWith(QStringLiteral("Parsing")); }},
        {"while the audio arrives", "/page?suno.com", [&] { return ui.progress_bar->value() > 5; }},
    };
    for (const auto& stage : stages) {
        SCOPED_TRACE(stage.name);
        const QString folder = home.path(QStringLiteral("out-") + QString::number(&stage - stages));
        catcher.clear();
        QApplication::setActiveWindow(&window);
        paste_and_press_enter(window, QString::fromStdString(server.url(stage.path)), folder);
        ASSERT_TRUE(ModalCatcher::wait_until(stage.running));

        // No: it goes on.
        catcher.answer_questions_with(QMessageBox::No);
        QTest::keyClick(ui.url_entry, Qt::Key_Escape);
        ASSERT_TRUE(ModalCatcher::wait_until([&] { return catcher.boxes().size() == 1; }));
        EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Cancel download"));
        EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Cancel this download?"));
        EXPECT_EQ(catcher.boxes().first().buttons, int(QMessageBox::Yes | QMessageBox::No));
        EXPECT_EQ(catcher.boxes().first().default_button, int(QMessageBox::No));
        QTest::qWait(200);
        ASSERT_TRUE(WindowParts::worker(window)->isRunning());

        // Yes: it stops.
        catcher.answer_questions_with(QMessageBox::Yes);
        // Active again once the first question closed, as a desktop makes it.
        QApplication::setActiveWindow(&window);
        QElapsedTimer stopping;
        stopping.start();
        QTest::keyClick(ui.url_entry, Qt::Key_Escape);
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
        EXPECT_EQ(ui.progress_bar->value(), 0);
        EXPECT_EQ(window.size(), size);
        EXPECT_EQ(ui.download_button->geometry(), download_button_place);
        EXPECT_EQ(ui.status_label->geometry(), status_place);
    }

    // With nothing running, Escape asks nothing.
    catcher.clear();
    QApplication::setActiveWindow(&window);
    QTest::keyClick(ui.url_entry, Qt::Key_Escape);
    QTest::qWait(100);
    EXPECT_TRUE(catcher.boxes().isEmpty());
}

TEST_F(MainWindowTest, ADroppedLinkOrTextFillsTheAddressField) {
    const struct {
        const char* name;
        std::function<void(QMimeData&)> fill;
        QString expected;  // empty: the drop is refused and the field keeps its text
    } cases[] = {
        {"a link",
         [](QMimeData& mime) {
             mime.setUrls({QUrl(QStringLiteral("https://suno.com/song/abc?sh=1"))});
             mime.setText(QStringLiteral("Night Drive"));
         },
         QStringLiteral("https://suno.com/song/abc?sh=1")},
        {"text, first line trimmed",
         [](QMimeData& mime) {
             mime.setText(QStringLiteral("\n  https://suno.com/song/def  \nmore"));
         },
         QStringLiteral("https://suno.com/song/def")},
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
        if (!enter.isAccepted()) {
            EXPECT_EQ(ui.url_entry->text(), QStringLiteral("old text"));
            continue;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &drop);
        EXPECT_EQ(ui.url_entry->text(), c.expected);
    }
    // The field itself leaves drops to the window, which replaces its text.
    MainWindow window;
    EXPECT_FALSE(WindowParts(window).url_entry->acceptDrops());
    EXPECT_TRUE(window.acceptDrops());
}

TEST_F(MainWindowTest, OpenShowsAnExistingFolderAndWarnsOtherwise) {
    MainWindow window;
    WindowParts ui(window);
    ModalCatcher catcher;
    ui.dir_entry->setText(QStringLiteral(" ") + home.path() + QStringLiteral(" "));
    window.findChild<QPushButton*>(QStringLiteral("successButton"))->click();
    EXPECT_EQ(home.wait_for_opened(1), QStringList{home.path()});
    EXPECT_TRUE(catcher.boxes().isEmpty());

    ui.dir_entry->setText(home.path(QStringLiteral("missing")));
    window.findChild<QPushButton*>(QStringLiteral("successButton"))->click();
    ASSERT_EQ(catcher.boxes().size(), 1);
    EXPECT_EQ(catcher.boxes().first().title, QStringLiteral("Warning"));
    EXPECT_EQ(catcher.boxes().first().text, QStringLiteral("Please specify a save folder."));
    EXPECT_EQ(opened().size(), 1);
}

TEST_F(MainWindowTest, ThemeAndAlwaysOnTopSwitchBackAndForth) {
    MainWindow window;
    WindowParts ui(window);
    window.show();
    ui.theme_button->click();
    EXPECT_TRUE(window.is_dark_theme());
    EXPECT_EQ(ui.theme_button->text(), QStringLiteral("☀ Light"));
    EXPECT_EQ(window.styleSheet(), DARK_STYLE);
    ui.theme_button->click();
    EXPECT_FALSE(window.is_dark_theme());
    EXPECT_EQ(ui.theme_button->text(), QStringLiteral("🌙 Dark"));
    EXPECT_EQ(window.styleSheet(), LIGHT_STYLE);

    ui.always_on_top_check->setChecked(true);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());
    ui.always_on_top_check->setChecked(false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
}  // namespace tk::test
