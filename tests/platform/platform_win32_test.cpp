// The Win32 layer against the real system calls, run under Wine by scripts/test-windows.sh.
// A copy of argv_dump.exe stands in for each browser and handler and writes down how it was
// started. No test shows the error box: it would wait for a click that never comes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "desktop/browser_launch.h"
#include "platform/platform.h"
#include "tests/support/nul_separated.h"

namespace fs = std::filesystem;

namespace tk::test {
namespace {

fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::wstring wide(const std::string& text) {
    return from_utf8(text).wstring();
}

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

void set_env(const std::string& name, const std::optional<std::string>& value) {
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

fs::path helper_program() {
    return from_utf8(executable_path()).parent_path() / "argv_dump.exe";
}

struct Record {
    std::string program;
    std::string handles;
    std::vector<std::string> arguments;
};

// Waits for the helper that was started without waiting; nullopt when it never wrote.
// Reading can fail for a moment right after the file appears: the helper's rename still
// holds the file open without sharing it.
std::optional<Record> wait_for_record(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file, std::ios::binary);
        if (in) {
            const std::string bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
            const auto texts = split_at_nul(bytes);
            if (texts.size() >= 2)
                return Record{texts[0], texts[1], {texts.begin() + 2, texts.end()}};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

class Win32Layer : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t base[MAX_PATH];
        ASSERT_NE(GetTempPathW(MAX_PATH, base), 0u);
        // Wine hands out the same process ids run after run, so they cannot name the folder.
        dir = fs::path(base) / (L"tk_win32_" + std::to_wstring(std::random_device{}()));
        fs::create_directories(dir);
        use_record_file(dir / "record0.bin");
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"TK_ARGV_OUT", nullptr);
        SetEnvironmentVariableW(L"TK_ARGV_HOLD", nullptr);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Places a copy of the helper at `target` (folders included).
    void place_helper(const fs::path& target) {
        fs::create_directories(target.parent_path());
        ASSERT_TRUE(CopyFileW(helper_program().c_str(), target.c_str(), FALSE));
    }

    // Reads what the helper wrote, then points the next helper at a fresh file.
    std::optional<Record> take_record() {
        auto result = wait_for_record(record);
        use_record_file(dir / ("record" + std::to_string(++records_taken) + ".bin"));
        return result;
    }

    void use_record_file(const fs::path& file) {
        record = file;
        SetEnvironmentVariableW(L"TK_ARGV_OUT", record.wstring().c_str());
    }

    int records_taken = 0;
    fs::path dir;
    fs::path record;
};

const std::vector<std::string> AWKWARD_ARGUMENTS = {
    "https://suno.com/song/abc",
    "has spaces",
    "say \"hi\" and \"\"",
    "C:\\dir\\",
    "C:\\my dir\\\\",
    "a\\\\\"b\\\"c",
    "a&b|c^d<e>f",
    "%PATH% and %%",
    "tab\there\t",
    "Ünïcødé ♪ 日本",
    "",
};

TEST_F(Win32Layer, ArgumentsArriveUnchangedInARealChild) {
    // All children run at once, each writing its own record.
    std::vector<fs::path> records;
    for (std::size_t i = 0; i < AWKWARD_ARGUMENTS.size(); ++i) {
        records.push_back(dir / ("argument" + std::to_string(i) + ".bin"));
        use_record_file(records.back());
        ASSERT_TRUE(start_detached(utf8(helper_program()), AWKWARD_ARGUMENTS[i]));
    }
    for (std::size_t i = 0; i < AWKWARD_ARGUMENTS.size(); ++i) {
        SCOPED_TRACE(AWKWARD_ARGUMENTS[i]);
        const auto got = wait_for_record(records[i]);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->arguments, std::vector<std::string>{AWKWARD_ARGUMENTS[i]});
    }
}

TEST_F(Win32Layer, ChildGetsNullStreamsAndIsNotWaitedFor) {
    const fs::path release = dir / "release";
    SetEnvironmentVariableW(L"TK_ARGV_HOLD", release.wstring().c_str());
    ASSERT_TRUE(start_detached(utf8(helper_program()), "x"));
    // The child is still waiting for the release file, so the call returned without it.
    EXPECT_FALSE(fs::exists(record));
    std::ofstream(release) << "go";
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->handles, "char,char,char");
}

TEST_F(Win32Layer, ChildInheritsNoOtherHandles) {
    // An inheritable handle the program holds for something else, such as a pipe to another
    // child, must not stay open in a browser for as long as that runs.
    const fs::path file = dir / "held by the parent.txt";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE held = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::wstring probe =
        std::to_wstring(reinterpret_cast<INT_PTR>(held)) + L" " + file.filename().wstring();
    SetEnvironmentVariableW(L"TK_ARGV_PROBE", probe.c_str());
    const bool started = start_detached(utf8(helper_program()), "x");
    const auto got = take_record();
    SetEnvironmentVariableW(L"TK_ARGV_PROBE", nullptr);
    CloseHandle(held);
    ASSERT_TRUE(started);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->arguments, (std::vector<std::string>{"clean", "x"}));
}

TEST_F(Win32Layer, StartDetachedFailsWhenNothingCanStart) {
    std::ofstream(dir / "chrome.exe") << "not a program";
    EXPECT_FALSE(start_detached(utf8(dir / "chrome.exe"), "x"));
    EXPECT_FALSE(start_detached(utf8(dir / "missing.exe"), "x"));
    EXPECT_FALSE(start_detached("", "x"));
}

TEST_F(Win32Layer, EnvValueTellsUnsetFromEmpty) {
    set_env("TK_WIN32_TEST_VAR", "C:\\Program Files ♪");
    EXPECT_EQ(env_value("TK_WIN32_TEST_VAR"), "C:\\Program Files ♪");
    set_env("TK_WIN32_TEST_VAR", std::string(300, 'x'));
    EXPECT_EQ(env_value("TK_WIN32_TEST_VAR"), std::string(300, 'x'));
    set_env("TK_WIN32_TEST_VAR", "");
    EXPECT_EQ(env_value("TK_WIN32_TEST_VAR"), "");
    set_env("TK_WIN32_TEST_VAR", std::nullopt);
    EXPECT_EQ(env_value("TK_WIN32_TEST_VAR"), std::nullopt);
}

TEST_F(Win32Layer, ExecutablePathNamesThisProgram) {
    const fs::path path = from_utf8(executable_path());
    EXPECT_EQ(path.filename(), "platform_win32_test.exe");
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(is_file(utf8(path)));
    EXPECT_FALSE(is_file(utf8(path.parent_path())));
}

TEST_F(Win32Layer, AttributesRoundTrip) {
    // Wine keeps the archive bit on every file whatever is asked, so it is left out.
    constexpr unsigned long ARCHIVE_ATTRIBUTE = FILE_ATTRIBUTE_ARCHIVE;
    const std::string file = utf8(dir / "download_config.txt");
    std::ofstream(from_utf8(file)) << "x";

    ASSERT_TRUE(set_file_attributes(file, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(set_file_attributes(file, HIDDEN_FILE_ATTRIBUTE));
    EXPECT_EQ(file_attributes(file).value_or(0) & ~ARCHIVE_ATTRIBUTE, HIDDEN_FILE_ATTRIBUTE);

    ASSERT_TRUE(set_file_attributes(file, NORMAL_FILE_ATTRIBUTE));
    const unsigned long normal = file_attributes(file).value_or(~0ul);
    EXPECT_EQ(normal & ~ARCHIVE_ATTRIBUTE & ~NORMAL_FILE_ATTRIBUTE, 0ul);

    const std::string missing = utf8(dir / "missing.txt");
    EXPECT_FALSE(set_file_attributes(missing, HIDDEN_FILE_ATTRIBUTE));
    EXPECT_EQ(file_attributes(missing), std::nullopt);
}

// The lock that tells other copies a temporary file is in use is felt through any other
// handle, and blocks nothing the download does with the file meanwhile: a handle that writes
// (FFmpeg's), hiding, the rename that places it, its removal.
TEST_F(Win32Layer, AFileLockIsFeltElsewhereAndBlocksNoUseOfTheFile) {
    const std::string file = utf8(dir / ".tunekite-abcdef.mp3");
    std::ofstream(from_utf8(file)) << "audio";
    EXPECT_TRUE(file_lock_is_free(file));

    const std::intptr_t lock = hold_file_lock(file);
    ASSERT_NE(lock, -1);
    EXPECT_FALSE(file_lock_is_free(file));
    EXPECT_EQ(hold_file_lock(file), -1);
    {
        std::ofstream writer(from_utf8(file), std::ios::binary | std::ios::trunc);
        writer << "the whole song";
        EXPECT_TRUE(writer.good());
    }
    EXPECT_TRUE(set_file_attributes(file, HIDDEN_FILE_ATTRIBUTE));
    const std::string placed = utf8(dir / "Song.mp3");
    EXPECT_TRUE(rename_without_replacing(file, placed));
    release_file_lock(lock);
    EXPECT_TRUE(file_lock_is_free(placed));

    const std::intptr_t again = hold_file_lock(placed);
    ASSERT_NE(again, -1);
    EXPECT_TRUE(DeleteFileW(from_utf8(placed).c_str()));
    release_file_lock(again);
    EXPECT_FALSE(is_file(placed));

    EXPECT_EQ(hold_file_lock(utf8(dir / "missing")), -1);
    EXPECT_FALSE(file_lock_is_free(utf8(dir / "missing")));
}

TEST_F(Win32Layer, RenameWithoutReplacingMovesAFileButNeverAFolderAndNeverReplaces) {
    const auto text_of = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    std::ofstream(dir / "history.json") << "damaged";
    ASSERT_TRUE(
        rename_without_replacing(utf8(dir / "history.json"), utf8(dir / "history.json.aside")));
    EXPECT_FALSE(fs::exists(dir / "history.json"));
    EXPECT_EQ(text_of(dir / "history.json.aside"), "damaged");

    std::ofstream(dir / "other") << "other";
    EXPECT_FALSE(rename_without_replacing(utf8(dir / "other"), utf8(dir / "history.json.aside")));
    EXPECT_EQ(text_of(dir / "history.json.aside"), "damaged");
    EXPECT_EQ(text_of(dir / "other"), "other");

    fs::create_directories(dir / "folder");
    EXPECT_FALSE(rename_without_replacing(utf8(dir / "folder"), utf8(dir / "folder.aside")));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(fs::exists(dir / "folder.aside"));
    EXPECT_FALSE(rename_without_replacing(utf8(dir / "missing"), utf8(dir / "missing.aside")));
}

std::optional<std::string> registered_command(const wchar_t* key);

// The browser chain of desktop/, against real programs under a fake ProgramFiles tree.
class BrowserChain : public Win32Layer {
  protected:
    void SetUp() override {
        Win32Layer::SetUp();
        for (const char* name : {"ProgramFiles", "ProgramFiles(x86)"}) {
            saved.push_back(env_value(name));
        }
        program_files = dir / "Program Files";
        program_files_x86 = dir / "Program Files (x86)";
        fs::create_directories(program_files);
        fs::create_directories(program_files_x86);
        set_env("ProgramFiles", utf8(program_files));
        set_env("ProgramFiles(x86)", utf8(program_files_x86));
        ops.open_url_with_default_handler = [this](const std::string& url) {
            handed_off.push_back(url);
            return true;
        };
    }
    void TearDown() override {
        set_env("ProgramFiles", saved[0]);
        set_env("ProgramFiles(x86)", saved[1]);
        Win32Layer::TearDown();
    }

    static fs::path chrome(const fs::path& base) {
        return base / "Google" / "Chrome" / "Application" / "chrome.exe";
    }
    static fs::path edge(const fs::path& base) {
        return base / "Microsoft" / "Edge" / "Application" / "msedge.exe";
    }

    std::vector<std::optional<std::string>> saved;
    fs::path program_files;
    fs::path program_files_x86;
    std::vector<std::string> handed_off;
    BrowserLaunchOps ops;
};

TEST_F(BrowserChain, ChromeUnderX86IsPreferredToEdge) {
    place_helper(chrome(program_files_x86));
    place_helper(edge(program_files));
    const std::string url = "https://suno.com/song/a b?x=\"1\"&y=2";
    ASSERT_TRUE(launch_with_browser_candidates(url, ops));
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(fs::equivalent(from_utf8(got->program), chrome(program_files_x86)));
    EXPECT_EQ(got->arguments, std::vector<std::string>{url});
    EXPECT_TRUE(handed_off.empty());
}

TEST_F(BrowserChain, ACandidateThatIsNoProgramIsSkipped) {
    fs::create_directories(chrome(program_files).parent_path());
    std::ofstream(chrome(program_files)) << "not a program";
    place_helper(edge(program_files_x86));
    ASSERT_TRUE(launch_with_browser_candidates("https://suno.com/", ops));
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(fs::equivalent(from_utf8(got->program), edge(program_files_x86)));
}

TEST_F(BrowserChain, EmptyVariableMeansTheWorkingDirectory) {
    place_helper(chrome(dir));
    set_env("ProgramFiles", "");
    set_env("ProgramFiles(x86)", "");
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(dir.c_str());
    const bool started = launch_with_browser_candidates("https://suno.com/", ops);
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(started);
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(fs::equivalent(from_utf8(got->program), chrome(dir)));
}

TEST_F(BrowserChain, NoBrowserHandsOff) {
    ASSERT_TRUE(launch_with_browser_candidates("https://suno.com/", ops));
    EXPECT_EQ(handed_off, std::vector<std::string>{"https://suno.com/"});
}

TEST_F(BrowserChain, NothingButAWebAddressReachesABrowserOrTheHandler) {
    place_helper(chrome(program_files));
    std::vector<std::string> started;
    ops.start_detached = [&started](const std::string& program, const std::string& argument) {
        started.push_back(argument);
        return tk::start_detached(program, argument);
    };
    for (const char* url : {"file:///C:/Users/me/Downloads/x.exe", "C:\\Windows\\notepad.exe",
                            "\\\\server\\share\\x.exe", "x.exe", "--incognito", ""}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(launch_with_browser_candidates(url, ops));
    }
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(handed_off.empty());

    ASSERT_TRUE(launch_with_browser_candidates("https://suno.com/", ops));
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->arguments, std::vector<std::string>{"https://suno.com/"});
    EXPECT_EQ(started, std::vector<std::string>{"https://suno.com/"});
}

TEST_F(BrowserChain, NoBrowserReachesTheRegisteredHandler) {
    const auto command = registered_command(L"https\\shell\\open\\command");
    if (!command || command->find("argv_dump") == std::string::npos) {
        GTEST_SKIP() << "argv_dump.exe is not the registered https handler";
    }
    const std::string url = "https://suno.com/song/a b?x=1&y=2";
    ASSERT_TRUE(launch_with_browser_candidates(url));
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->arguments, std::vector<std::string>{url});
}

// Needs the helper registered as the http handler (scripts/test-windows.sh does it in its
// throwaway Wine prefix); skipped elsewhere rather than touching a real machine's handler.
std::optional<std::string> registered_command(const wchar_t* key) {
    wchar_t value[2048];
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    return utf8(fs::path(value));
}

TEST_F(Win32Layer, DefaultHandlerReceivesTheAddressUnchanged) {
    const auto command = registered_command(L"http\\shell\\open\\command");
    if (!command || command->find("argv_dump") == std::string::npos) {
        GTEST_SKIP() << "argv_dump.exe is not the registered http handler";
    }
    // Wine's shell drops a literal double quote on the way, so none is used here.
    const std::string url = "http://127.0.0.1:9/song/a b?x=1&y=2^|<>%20'#frag";
    ASSERT_TRUE(open_url_with_default_handler(url));
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->arguments, std::vector<std::string>{url});
}

TEST_F(Win32Layer, ShellDefaultActionOpensAPath) {
    const auto command = registered_command(L"tkopen.file\\shell\\open\\command");
    if (!command || command->find("argv_dump") == std::string::npos) {
        GTEST_SKIP() << "argv_dump.exe is not registered for .tkopen files";
    }
    const fs::path file = dir / "a folder" / "tune file.tkopen";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    ASSERT_TRUE(open_path_in_shell(utf8(file), "unused"));
    const auto got = take_record();
    ASSERT_TRUE(got.has_value());
    ASSERT_EQ(got->arguments.size(), 1u);
    EXPECT_TRUE(fs::equivalent(from_utf8(got->arguments[0]), file));

    EXPECT_FALSE(open_path_in_shell(utf8(dir / "missing.tkopen"), "unused"));
}

// Internet settings as Windows keeps them: a binary value whose header (0x46, 0, flags) is
// followed by the proxy, the bypass list and the script address, each as a length and its bytes.
TEST_F(Win32Layer, ProxySettingsAreReadFromTheUsersInternetSettings) {
    const wchar_t* key =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
    HKEY connections = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &connections, nullptr),
              ERROR_SUCCESS);
    std::vector<BYTE> saved(65536);
    DWORD saved_size = static_cast<DWORD>(saved.size());
    const bool had_value = RegQueryValueExW(connections, L"DefaultConnectionSettings", nullptr,
                                            nullptr, saved.data(), &saved_size) == ERROR_SUCCESS;

    const auto write = [&](DWORD flags, const std::string& proxy, const std::string& bypass,
                           const std::string& script = {}) {
        std::vector<BYTE> blob;
        const auto word = [&blob](DWORD value) {
            for (int i = 0; i < 4; ++i) blob.push_back(static_cast<BYTE>(value >> (8 * i)));
        };
        word(0x46);
        word(0);
        word(flags);
        for (const std::string& text : {proxy, bypass, script}) {
            word(static_cast<DWORD>(text.size()));
            blob.insert(blob.end(), text.begin(), text.end());
        }
        return RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                              static_cast<DWORD>(blob.size()));
    };
    constexpr DWORD DIRECT = 1, PROXY = 2, SCRIPT = 4, DETECT = 8;
    ASSERT_EQ(write(DIRECT | PROXY, "http=web.corp:80;https=tls.corp:443", "<local>;*.corp"),
              ERROR_SUCCESS);
    std::optional<InternetProxySettings> read = internet_proxy_settings();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->proxy, "http=web.corp:80;https=tls.corp:443");
    EXPECT_EQ(read->bypass, "<local>;*.corp");
    EXPECT_EQ(read->auto_config_url, "");

    // A proxy written down but switched off is no proxy.
    ASSERT_EQ(write(DIRECT, "web.corp:80", ""), ERROR_SUCCESS);
    read = internet_proxy_settings();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->proxy, "");
    EXPECT_FALSE(read->auto_detect);

    // Automatic configuration: a script and detection, each switched on by its own flag.
    ASSERT_EQ(write(DIRECT | SCRIPT | DETECT, "", "", "http://wpad.corp/proxy.pac"), ERROR_SUCCESS);
    read = internet_proxy_settings();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->auto_config_url, "http://wpad.corp/proxy.pac");
    EXPECT_TRUE(read->auto_detect);
    ASSERT_EQ(write(DIRECT, "", "", "http://wpad.corp/proxy.pac"), ERROR_SUCCESS);
    read = internet_proxy_settings();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->auto_config_url, "");
    EXPECT_FALSE(read->auto_detect);

    if (had_value)
        RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY, saved.data(),
                       saved_size);
    else
        RegDeleteValueW(connections, L"DefaultConnectionSettings");
    RegCloseKey(connections);
}

// Without a script or detection nothing is asked; a script that cannot be loaded gives no answer,
// never an answer of its own (tests/windows serves a real one).
TEST_F(Win32Layer, AutomaticProxyConfigurationWithoutAScriptGivesNoAnswer) {
    EXPECT_EQ(auto_proxy_answer("https://cdn.example/a.mp3", "", false, 5000), std::nullopt);
    // Port 1 on loopback: nothing listens there (the tests run in a network of their own).
    EXPECT_EQ(
        auto_proxy_answer("https://cdn.example/a.mp3", "http://127.0.0.1:1/proxy.pac", false, 5000),
        std::nullopt);
}

// A DLL that lies in the working folder is found by name until the search is restricted, and
// never after (a copy of a small DLL built for this test, under a name nothing else has).
TEST_F(Win32Layer, RestrictedDllSearchSkipsTheWorkingFolder) {
    const fs::path built = from_utf8(executable_path()).parent_path() / "planted_source.dll";
    ASSERT_TRUE(fs::exists(built));
    fs::copy_file(built, dir / "tk_planted.dll");
    ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
    HMODULE found = LoadLibraryW(L"tk_planted.dll");
    ASSERT_NE(found, nullptr) << "the working folder is searched before the restriction";
    FreeLibrary(found);

    EXPECT_TRUE(restrict_dll_search());
    EXPECT_EQ(LoadLibraryW(L"tk_planted.dll"), nullptr);
    EXPECT_NE(LoadLibraryW(L"version.dll"), nullptr) << "System32 is still searched";
    SetCurrentDirectoryW(from_utf8(executable_path()).parent_path().c_str());
}

}  // namespace
}  // namespace tk::test
