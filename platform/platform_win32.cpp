// The Win32 side of the platform layer. Texts cross this edge as UTF-8 and are converted to
// UTF-16 once, here; nothing of Qt is used, so the start-up error box works without it.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <io.h>
#include <shellapi.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_argument.h"

namespace tk {

namespace {

std::wstring to_wide(const std::string& text) {
    if (text.empty()) return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

// A handle on the null device that a child may inherit.
HANDLE open_null_device(DWORD access) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Set by the console's handler thread.
std::atomic<bool> interrupted{false};

BOOL WINAPI on_console_event(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
    // The second one falls through to the default handler, which ends the process.
    return interrupted.exchange(true) ? FALSE : TRUE;
}

}  // namespace

std::optional<std::string> env_value(const std::string& name) {
    const std::wstring wide_name = to_wide(name);
    std::wstring buffer(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                static_cast<DWORD>(buffer.size()));
        if (n == 0) {
            // 0 means either "not set" (error 203) or "set to the empty text".
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return to_utf8(buffer);
        }
        // Too small: n is the size needed, terminator included.
        buffer.assign(n, L'\0');
    }
}

std::string executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // Only the return value counts: a too-small buffer may be left without a terminator.
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            return to_utf8(buffer);
        }
        if (buffer.size() >= 32768) return {};
        buffer.assign(buffer.size() * 2, L'\0');
    }
}

bool is_file(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool start_detached(const std::string& program, const std::string& argument) {
    if (program.empty()) return false;
    const std::wstring application = to_wide(program);
    std::wstring command_line =
        to_wide(quote_windows_argument(program) + " " + quote_windows_argument(argument));

    HANDLE null_in = open_null_device(GENERIC_READ);
    HANDLE null_out = open_null_device(GENERIC_WRITE);
    if (null_in == INVALID_HANDLE_VALUE || null_out == INVALID_HANDLE_VALUE) {
        if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
        if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
        return false;
    }

    // Only the two null-device handles go to the child, not every inheritable handle this
    // process happens to hold (a pipe of another child would otherwise stay open in the
    // browser for as long as it runs).
    HANDLE inherited[] = {null_in, null_out};
    SIZE_T list_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    const bool have_list =
        !list_storage.empty() && InitializeProcThreadAttributeList(list, 1, 0, &list_size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                  sizeof(inherited), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = have_list ? sizeof(STARTUPINFOEXW) : sizeof(STARTUPINFOW);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_in;
    startup.StartupInfo.hStdOutput = null_out;
    startup.StartupInfo.hStdError = null_out;
    startup.lpAttributeList = have_list ? list : nullptr;

    PROCESS_INFORMATION process{};
    // The program is named explicitly, so a relative path is taken against the working
    // directory only and never looked up along the search path.
    const BOOL started =
        CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                       nullptr, &startup.StartupInfo, &process);

    if (have_list) DeleteProcThreadAttributeList(list);
    CloseHandle(null_in);
    CloseHandle(null_out);
    if (!started) return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

bool open_url_with_default_handler(const std::string& url) {
    if (url.empty()) return false;
    const std::wstring wide_url = to_wide(url);
    // ShellExecuteW starts the registered handler itself; no command interpreter is involved.
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

bool open_path_in_shell(const std::string& path, const std::string& /*opener*/) {
    if (path.empty()) return false;
    const std::wstring wide_path = to_wide(path);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, wide_path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return result > 32;
}

bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return false;
    const std::wstring wide_from = to_wide(from);
    const DWORD attributes = GetFileAttributesW(wide_from.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A link or junction is moved as itself; a real folder stays where it is.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return false;
    }
    // No MOVEFILE_REPLACE_EXISTING and no MOVEFILE_COPY_ALLOWED: never replaces, never copies.
    return MoveFileExW(wide_from.c_str(), to_wide(to).c_str(), 0) != 0;
}

namespace {

// The locked byte: far beyond any data, so the lock blocks no read or write of the file (a
// lock on Windows is enforced on the bytes it covers), and past the end is allowed.
OVERLAPPED lock_position() {
    OVERLAPPED position{};
    position.Offset = 0xFFFFFFFEu;
    position.OffsetHigh = 0x7FFFFFFFu;
    return position;
}

}  // namespace

std::intptr_t hold_file_lock(const std::string& path) {
    if (path.empty()) return -1;
    // Shares everything, so the download's own handles, FFmpeg's, the rename that places the
    // file and its removal all work while the lock is held. Not inherited by children.
    HANDLE file = CreateFileW(to_wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    OVERLAPPED position = lock_position();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &position)) {
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(file);
}

void release_file_lock(std::intptr_t lock) {
    // Closing the handle lets go of its lock.
    if (lock != -1) CloseHandle(reinterpret_cast<HANDLE>(lock));
}

bool file_lock_is_free(const std::string& path) {
    const std::intptr_t lock = hold_file_lock(path);
    release_file_lock(lock);
    return lock != -1;
}

bool end_with_parent(long) {
    return false;
}

namespace {

// One job for the program's life, never closed by us: the system closes it when the program
// ends however it ends, and then kills every process in it.
HANDLE child_job() {
    static const HANDLE job = [] {
        const HANDLE handle = CreateJobObjectW(nullptr, nullptr);
        if (handle == nullptr) return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(handle, JobObjectExtendedLimitInformation, &limits,
                                     sizeof(limits))) {
            CloseHandle(handle);
            return HANDLE(nullptr);
        }
        return handle;
    }();
    return job;
}

}  // namespace

bool tie_child_process(long pid) {
    const HANDLE job = child_job();
    if (job == nullptr || pid <= 0) return false;
    const HANDLE process =
        OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    const bool assigned = AssignProcessToJobObject(job, process) != 0;
    CloseHandle(process);
    return assigned;
}

void end_tied_child_processes() {
    if (const HANDLE job = child_job()) TerminateJobObject(job, 1);
}

long current_process_id() {
    return static_cast<long>(GetCurrentProcessId());
}

bool inherit_descriptor(int /*fd*/) {
    return false;
}

bool still_same_file(int /*fd*/, const std::string& /*path*/) {
    return true;
}

long enlarge_standard_input_pipe(long /*bytes*/) {
    return 0;  // QProcess writes to its pipes in the background here
}

bool set_file_attributes(const std::string& path, unsigned long attributes) {
    if (path.empty()) return false;
    return SetFileAttributesW(to_wide(path).c_str(), static_cast<DWORD>(attributes)) != 0;
}

std::optional<unsigned long> file_attributes(const std::string& path) {
    if (path.empty()) return std::nullopt;
    const DWORD attributes = GetFileAttributesW(to_wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    return static_cast<unsigned long>(attributes);
}

void show_error_box(const std::string& caption, const std::string& message) {
    MessageBoxW(nullptr, to_wide(message).c_str(), to_wide(caption).c_str(), MB_OK | MB_ICONERROR);
}

void catch_interrupt() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested() {
    return interrupted.load();
}

int interrupt_exit_status() {
    return interrupted.load() ? 130 : 0;
}

void attach_parent_console() {
    // Without a console the standard handles are null, and GetFileType says so; a file or pipe
    // the caller gave is kept.
    const bool has_out = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN;
    const bool has_err = GetFileType(GetStdHandle(STD_ERROR_HANDLE)) != FILE_TYPE_UNKNOWN;
    if ((has_out && has_err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!has_out && std::freopen("CONOUT$", "w", stdout) != nullptr)
        SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))));
    if (!has_err && std::freopen("CONOUT$", "w", stderr) != nullptr)
        SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stderr))));
}

void make_output_failures_reportable() {}

void end_finished_run(int status) {
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
}

bool stderr_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool stdin_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool stderr_takes_cursor_codes() {
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
    constexpr DWORD ENABLE_VIRTUAL_TERMINAL_PROCESSING = 0x0004;
#endif
    const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // Refused by consoles older than Windows 10.
    return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int stderr_terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::optional<InternetProxySettings> internet_proxy_settings() {
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::nullopt;
    // The texts are the caller's to free, each with GlobalFree.
    const auto take = [](LPWSTR text) {
        std::string utf8 = text ? to_utf8(text) : std::string();
        if (text) GlobalFree(text);
        return utf8;
    };
    InternetProxySettings settings;
    settings.proxy = take(config.lpszProxy);
    settings.bypass = take(config.lpszProxyBypass);
    settings.auto_config_url = take(config.lpszAutoConfigUrl);
    settings.auto_detect = config.fAutoDetect != FALSE;
    return settings;
}

std::optional<std::string> auto_proxy_answer(const std::string& url, const std::string& script_url,
                                             bool detect, long timeout_ms) {
    if (!detect && script_url.empty()) return std::nullopt;
    // A session of its own, so no other request's settings or timeouts meet this one.
    const HINTERNET session = WinHttpOpen(L"Mozilla/5.0", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                          WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) return std::nullopt;
    const int step = static_cast<int>(std::clamp(timeout_ms, 1L, 600000L));
    WinHttpSetTimeouts(session, step, step, step, step);
    const std::wstring wide_url = to_wide(url);
    const std::wstring script = to_wide(script_url);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
        options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    if (!script.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    WINHTTP_PROXY_INFO info{};
    BOOL found = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
    if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
        // A script behind a sign-in: asked again with the user's own Windows sign-in, as
        // Microsoft advises (not at first, which costs a round trip for every other script).
        options.fAutoLogonIfChallenged = TRUE;
        found = WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
    }
    std::optional<std::string> answer;
    if (found)
        answer = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy
                     ? to_utf8(info.lpszProxy)
                     : std::string("DIRECT");
    // The texts are the caller's to free, each with GlobalFree.
    if (info.lpszProxy) GlobalFree(info.lpszProxy);
    if (info.lpszProxyBypass) GlobalFree(info.lpszProxyBypass);
    WinHttpCloseHandle(session);
    return answer;
}

bool restrict_dll_search() {
    // The folder of the .exe (LOAD_LIBRARY_SEARCH_APPLICATION_DIR) and System32; the current
    // folder and PATH are left out, so a DLL planted where a file was opened is never loaded.
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                    LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

}  // namespace tk
