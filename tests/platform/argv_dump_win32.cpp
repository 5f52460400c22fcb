// Stand-in for a browser or a registered handler in the Windows tests. Writes, as UTF-8 texts
// each ended by a NUL: its own path, the kinds of its three standard handles, then every
// argument it received as CommandLineToArgvW reads them. The file named by TK_ARGV_OUT is
// written under a temporary name and renamed, so a reader never sees half of it.
// With TK_ARGV_HOLD set, it first waits until that file exists, so a test can see that its
// starter did not wait for it. With TK_ARGV_PROBE set to "<handle value> <file name>", it also
// writes "leaked" when that handle of its parent is open here on that file, else "clean".
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <string>

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

std::string handle_kind(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(handle)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_PIPE:
            return "pipe";
        case FILE_TYPE_DISK:
            return "disk";
        default:
            return "other";
    }
}

}  // namespace

int wmain() {
    const std::wstring out = env(L"TK_ARGV_OUT");
    if (out.empty()) return 2;
    const std::wstring hold = env(L"TK_ARGV_HOLD");
    for (int i = 0; !hold.empty() && i < 3000; ++i) {
        if (GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        Sleep(10);
    }

    wchar_t self[32768];
    const DWORD self_size = GetModuleFileNameW(nullptr, self, 32768);
    std::string record = utf8(std::wstring(self, self_size)) + '\0';
    record += handle_kind(STD_INPUT_HANDLE) + "," + handle_kind(STD_OUTPUT_HANDLE) + "," +
              handle_kind(STD_ERROR_HANDLE) + '\0';
    const std::wstring probe = env(L"TK_ARGV_PROBE");
    if (!probe.empty()) {
        const std::size_t space = probe.find(L' ');
        const auto handle =
            reinterpret_cast<HANDLE>(static_cast<INT_PTR>(std::stoll(probe.substr(0, space))));
        wchar_t name[32768];
        const DWORD n = GetFinalPathNameByHandleW(handle, name, 32768, FILE_NAME_NORMALIZED);
        const std::wstring path = n > 0 && n < 32768 ? std::wstring(name, n) : std::wstring();
        const std::wstring wanted = probe.substr(space + 1);
        const bool leaked = path.size() >= wanted.size() &&
                            path.compare(path.size() - wanted.size(), wanted.size(), wanted) == 0;
        record += std::string(leaked ? "leaked" : "clean") + '\0';
    }
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; argv != nullptr && i < count; ++i) record += utf8(argv[i]) + '\0';
    LocalFree(argv);

    const std::wstring part = out + L".part";
    const HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(file);
    return MoveFileExW(part.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
