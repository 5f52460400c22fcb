// The openers on Linux, observed through a fake xdg-open placed first on PATH that writes
// down the argument it received.
#include "desktop/desktop_openers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/recording_program.h"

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

    // The argument xdg-open received. open_folder waits for it, so it is there on return.
    std::string received() {
        EXPECT_TRUE(fs::exists(record()));
        const auto texts = wait_for_record(record(), std::chrono::milliseconds(0));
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

}  // namespace
}  // namespace tk::test

#include "desktop_openers_test.moc"
