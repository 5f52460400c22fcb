// The openers on Linux, observed through a fake xdg-open placed first on PATH that writes
// down the argument it received.
#include "desktop/desktop_openers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_program.h"

namespace fs = std::filesystem;

namespace tk::test {
namespace {

class DesktopOpeners : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tk_openers_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = fs::canonical(pattern);
        write_recording_program(dir / "bin" / "xdg-open", record());
        saved_path = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", ((dir / "bin").string() + ":" + saved_path).c_str(), 1);
        saved_cwd = fs::current_path();
        fs::create_directories(dir / "work" / "music");
        fs::current_path(dir / "work");
    }
    void TearDown() override {
        fs::current_path(saved_cwd);
        setenv("PATH", saved_path.c_str(), 1);
        fs::remove_all(dir);
    }

    fs::path record() const { return dir / "record"; }

    // The argument xdg-open received. open_folder does not wait for it, so this does.
    std::string received() {
        const auto texts = wait_for_record(record());
        EXPECT_TRUE(texts.has_value());
        fs::remove(record());
        return texts && texts->size() == 2 ? texts->at(1) : "<nothing>";
    }

    fs::path dir;
    fs::path saved_cwd;
    std::string saved_path;
};

TEST_F(DesktopOpeners, OpenFolderHandsAnAbsoluteCleanPath) {
    const std::string work = (dir / "work").string();
    const struct {
        QString path;
        std::string expected;
    } cases[] = {
        {"music", work + "/music"},
        {"", work},
        {"./music//sub/../", work + "/music"},
        {"missing folder", work + "/missing folder"},
        {QString::fromStdString(work + "/music/"), work + "/music"},
        {"/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        open_folder(c.path);
        EXPECT_EQ(received(), c.expected);
    }
}

// Without a registered file manager xdg-open may run its fallback in the foreground and stay;
// the window must not wait for it.
TEST_F(DesktopOpeners, OpenFolderDoesNotWaitForTheOpener) {
    write_lingering_recording_program(dir / "bin" / "xdg-open", record(), dir / "pid", 60);
    const auto start = std::chrono::steady_clock::now();
    open_folder("music");
    const auto returned_after = std::chrono::steady_clock::now() - start;
    const pid_t pid = wait_for_pid(dir / "pid");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(kill(pid, 0), 0) << "the opener should still be running";
    EXPECT_LT(returned_after, std::chrono::seconds(30));
    EXPECT_EQ(received(), (dir / "work" / "music").string());
    kill(pid, SIGKILL);
}

TEST_F(DesktopOpeners, OpenFolderSwallowsAMissingOpener) {
    setenv("PATH", (dir / "nowhere").c_str(), 1);
    open_folder("music");
    EXPECT_FALSE(fs::exists(record()));
}

// Qt's own hook for a scheme's handler shows what reaches QDesktopServices::openUrl.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST_F(DesktopOpeners, AddressesGoToQtAndAnEmptyOneNowhere) {
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", ""}) {
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    open_url_safely("");
    const QString url = "https://suno.com/song/a b?x=1&y=\"2\"";
    open_url_safely(url);
    for (const char* scheme : {"http", "https", ""}) QDesktopServices::unsetUrlHandler(scheme);

    EXPECT_EQ(catcher.urls, std::vector<QUrl>{QUrl(url, QUrl::TolerantMode)});
    EXPECT_FALSE(fs::exists(record()));
}

// Anything but a web address stops before every route: Qt's hooks for any scheme and the
// stand-in xdg-open (which Qt's desktop services would start for a file) see nothing.
TEST_F(DesktopOpeners, OnlyWebAddressesAreOpened) {
    const std::string exe = (dir / "work" / "x.exe").string();
    write_recording_program(dir / "work" / "x.exe", dir / "ran");
    UrlCatcher catcher;
    const char* schemes[] = {"http", "https", "file", "ftp", "javascript", "mailto", ""};
    for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    const QString refused[] = {
        QString::fromStdString("file://" + exe),
        QString::fromStdString(exe),
        "x.exe",
        "music",
        "-x",
        "--new-window",
        "javascript:alert(1)",
        "ftp://suno.com/song",
        "mailto:someone@suno.com",
        "httpx://suno.com",
        "http:/suno.com",
        " https://suno.com/",
    };
    for (const QString& url : refused) open_url_safely(url);
    const auto seen = [&catcher] {
        QStringList texts;
        for (const QUrl& url : catcher.urls) texts << url.toString();
        return texts;
    };
    EXPECT_EQ(seen(), QStringList());

    open_url_safely("HTTPS://suno.com/song/1");
    open_url_safely("http://suno.com/");
    for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(seen(), QStringList({"https://suno.com/song/1", "http://suno.com/"}));

    // Without Qt's hooks a file address would go to xdg-open; it must not get there either.
    for (const QString& url : refused) open_url_safely(url);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(record()));
    EXPECT_FALSE(fs::exists(dir / "ran"));
}

}  // namespace
}  // namespace tk::test

#include "desktop_openers_test.moc"
