// The Windows browser chain, run here against the POSIX layer: real files under a fake
// ProgramFiles tree, real environment variables, real processes. Only the default handler,
// which has no counterpart here, is observed through the operations struct.
#include "desktop/browser_launch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/recording_program.h"

namespace fs = std::filesystem;

namespace tk::test {
namespace {

// The four places a test can put a browser in the fake tree. As an expected result, None means
// that no browser starts and the address goes to the default handler.
enum class Spot { None, Chrome, ChromeX86, Edge, EdgeX86 };

// Each test gets its own temporary folder, with both ProgramFiles variables pointing into it, so
// the candidates resolve to files the test controls. A started browser shows up in the record file
// and a hand-off in handed_off, and the tests check both to tell which route was taken.
class BrowserChain : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a writable
        // string, and dir is taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "tk_browsers_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        // The order matters: TearDown restores saved[0] as ProgramFiles and saved[1] as
        // ProgramFiles(x86). A variable that was not set is kept as nullopt, so that it is unset
        // again and not left empty.
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
            const char* value = getenv(name);
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Neither folder exists yet; a test that installs nothing there leaves the chain without a
        // browser to start.
        set_env("ProgramFiles", (dir / "pf").string());
        set_env("ProgramFiles(x86)", (dir / "pf86").string());
        // The handler reads handler_works at the time of the call, so a test can still change it
        // after SetUp.
        ops.open_url_with_default_handler = [this](const std::string& url) {
            handed_off.push_back(url);
            return handler_works;
        };
    }
    void TearDown() override {
        set_env("ProgramFiles", saved[0]);
        set_env("ProgramFiles(x86)", saved[1]);
        fs::remove_all(dir);
    }

    // nullopt removes the variable, while an empty string sets it to empty. The chain treats the
    // two differently: unset falls back to the standard folder, empty gives a relative path.
    static void set_env(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    fs::path path_of(Spot spot) const {
        const fs::path chrome = fs::path("Google") / "Chrome" / "Application" / "chrome.exe";
        const fs::path edge = fs::path("Microsoft") / "Edge" / "Application" / "msedge.exe";
        switch (spot) {
            case Spot::Chrome:
                return dir / "pf" / chrome;
            case Spot::ChromeX86:
                return dir / "pf86" / chrome;
            case Spot::Edge:
                return dir / "pf" / edge;
            case Spot::EdgeX86:
                return dir / "pf86" / edge;
            case Spot::None:
                break;
        }
        return {};
    }

    // All the installed programs write to the same record, so the program path in its first text
    // is what tells them apart.
    void install(Spot spot) { write_recording_program(path_of(spot), record()); }

    fs::path record() const { return dir / "record"; }

    fs::path dir;
    std::vector<std::optional<std::string>> saved;
    std::vector<std::string> handed_off;
    bool handler_works = true;
    BrowserLaunchOps ops;
};

TEST_F(BrowserChain, StartsTheFirstBrowserThatStarts) {
    const struct {
        const char* name;
        std::vector<Spot> installed;
        std::vector<Spot> unstartable;
        Spot expected;
    } cases[] = {
        {"chrome under x86 beats edge under ProgramFiles",
         {Spot::ChromeX86, Spot::Edge},
         {},
         Spot::ChromeX86},
        {"all four: chrome under ProgramFiles",
         {Spot::Chrome, Spot::ChromeX86, Spot::Edge, Spot::EdgeX86},
         {},
         Spot::Chrome},
        {"edge under ProgramFiles before x86", {Spot::Edge, Spot::EdgeX86}, {}, Spot::Edge},
        {"only edge under x86", {Spot::EdgeX86}, {}, Spot::EdgeX86},
        {"a chrome that cannot start passes the turn",
         {Spot::Edge},
         {Spot::Chrome, Spot::ChromeX86},
         Spot::Edge},
        {"nothing that starts goes to the handler", {}, {Spot::Chrome, Spot::EdgeX86}, Spot::None},
        {"nothing installed goes to the handler", {}, {}, Spot::None},
    };
    // The space, quotes, ampersand and hash would be split or changed if the address passed
    // through a shell or were re-encoded on the way.
    const std::string url = "https://suno.com/song/a b?x=\"1\"&y=2#top";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Programs and records left by the previous case would otherwise decide this one.
        fs::remove_all(dir / "pf");
        fs::remove_all(dir / "pf86");
        fs::remove(record());
        handed_off.clear();
        for (Spot spot : c.installed) install(spot);
        for (Spot spot : c.unstartable) write_unstartable_file(path_of(spot));

        EXPECT_TRUE(launch_with_browser_candidates(url, ops));
        if (c.expected == Spot::None) {
            EXPECT_EQ(handed_off, std::vector<std::string>{url});
        } else {
            EXPECT_TRUE(handed_off.empty());
            // The browser is a separate process and may write its record after the launch call has
            // returned.
            const auto texts = wait_for_record(record());
            ASSERT_TRUE(texts.has_value());
            // Comparing the whole list also proves that the address arrived as a single argument
            // with nothing added after it.
            EXPECT_EQ(*texts, (std::vector<std::string>{path_of(c.expected).string(), url}));
        }
    }
}

TEST_F(BrowserChain, AFailedHandOffLeavesTheAddressToTheCaller) {
    handler_works = false;
    EXPECT_FALSE(launch_with_browser_candidates("https://suno.com/", ops));
    EXPECT_EQ(handed_off, std::vector<std::string>{"https://suno.com/"});
}

TEST_F(BrowserChain, EmptyVariableTakesThePathAgainstTheWorkingDirectory) {
    const fs::path relative = fs::path("Google") / "Chrome" / "Application" / "chrome.exe";
    write_recording_program(dir / "cwd" / relative, record());
    // ProgramFiles(x86) still points to the empty pf86, so only the relative Chrome path under cwd
    // can start.
    set_env("ProgramFiles", "");
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "cwd");
    const bool taken = launch_with_browser_candidates("https://suno.com/", ops);
    // The working directory is put back before the first ASSERT, which would leave the test early
    // and let TearDown delete the folder the process is standing in.
    fs::current_path(previous);

    EXPECT_EQ(browser_candidates(ops)[0], relative.string());
    ASSERT_TRUE(taken);
    const auto texts = wait_for_record(record());
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(texts->at(1), "https://suno.com/");
    EXPECT_TRUE(handed_off.empty());
}

TEST_F(BrowserChain, UnsetVariablesFallBackToTheStandardFolders) {
    set_env("ProgramFiles", std::nullopt);
    set_env("ProgramFiles(x86)", std::nullopt);
    const std::string sep(1, PATH_SEPARATOR);
    const std::string chrome = "Google" + sep + "Chrome" + sep + "Application" + sep + "chrome.exe";
    const std::string edge = "Microsoft" + sep + "Edge" + sep + "Application" + sep + "msedge.exe";
    // Both Chrome paths come before both Edge paths. Only the joints use PATH_SEPARATOR; the
    // backslash inside the fallback folder names is fixed.
    EXPECT_EQ(browser_candidates(ops),
              (std::vector<std::string>{
                  "C:\\Program Files" + sep + chrome, "C:\\Program Files (x86)" + sep + chrome,
                  "C:\\Program Files" + sep + edge, "C:\\Program Files (x86)" + sep + edge}));
}

TEST_F(BrowserChain, OnlyWebAddressesLeaveTheProgram) {
    // With a browser ready to start, a refused address that slipped through would leave a record.
    install(Spot::Chrome);
    const char* refused[] = {
        "",
        // A browser would read a leading "-" as one of its own switches.
        "--renderer-cmd-prefix=calc",
        "-x https://suno.com/",
        // A browser opens local files too, and the shell runs a program it is given.
        "file:///C:/Users/me/Downloads/x.exe",
        "FILE://server/share/x.exe",
        "C:\\Windows\\notepad.exe",
        "\\\\server\\share\\x.exe",
        "/usr/bin/xterm",
        "x.exe",
        "javascript:alert(1)",
        "ms-settings:",
        "httpx://suno.com/",
        " https://suno.com/",
    };
    for (const char* url : refused) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(launch_with_browser_candidates(url, ops));
    }
    // The same addresses with no browser installed: the default handler gets none of them.
    fs::rename(dir / "pf", dir / "pf-away");
    for (const char* url : refused) EXPECT_FALSE(launch_with_browser_candidates(url, ops));
    EXPECT_TRUE(handed_off.empty());

    // The scheme is matched without regard to case, and the address is handed on as it was
    // written. Chrome's folder is still renamed away, so this one goes to the handler.
    EXPECT_TRUE(launch_with_browser_candidates("HTTPS://suno.com/", ops));
    EXPECT_EQ(handed_off, std::vector<std::string>{"HTTPS://suno.com/"});
    // A web address still reaches the browser; anything the refused calls had started would
    // have written its record before this one.
    fs::rename(dir / "pf-away", dir / "pf");
    // The new program takes Chrome's place but writes elsewhere, so the first record can only come
    // from a refused call.
    const fs::path second = dir / "second";
    write_recording_program(path_of(Spot::Chrome), second);
    EXPECT_TRUE(launch_with_browser_candidates("http://suno.com/", ops));
    ASSERT_TRUE(wait_for_record(second).has_value());
    EXPECT_FALSE(fs::exists(record()));
}

}  // namespace
}  // namespace tk::test
