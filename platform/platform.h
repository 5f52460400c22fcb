// The one place that talks to the operating system directly. Qt-free and free of the rest of
// the program, so it can be cross-built for Windows and tested there on its own.
// All texts are UTF-8; the Windows side converts them to wide strings at this edge.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tk {

#ifdef _WIN32
inline constexpr char PATH_SEPARATOR = '\\';
#else
inline constexpr char PATH_SEPARATOR = '/';
#endif

// `relative` appended to `base` after the platform separator, which is not doubled when `base`
// ends in one; an empty base gives `relative` alone, which is then taken against the working
// directory.
inline std::string join_path(const std::string& base, const std::string& relative) {
    if (base.empty()) return relative;
    if (base.back() == PATH_SEPARATOR) return base + relative;
    return base + PATH_SEPARATOR + relative;
}

// Windows file attribute values used by the program (same numbers as the Win32 constants).
inline constexpr unsigned long HIDDEN_FILE_ATTRIBUTE = 0x2;
inline constexpr unsigned long NORMAL_FILE_ATTRIBUTE = 0x80;

// The value of an environment variable: nullopt when it is not set, "" when set but empty.
std::optional<std::string> env_value(const std::string& name);

// Full path of the running executable; empty if it cannot be found.
std::string executable_path();

// True when `path` names an existing regular file.
bool is_file(const std::string& path);

// Starts `program` with `argument` as its only argument, standard streams on the null device,
// no console window, without waiting. True when the process was started.
bool start_detached(const std::string& program, const std::string& argument);

// Hands a web address to the system's default handler, never through a command interpreter.
// True when the hand-off succeeded. Windows only; false elsewhere.
bool open_url_with_default_handler(const std::string& url);

// Windows: the shell's default action on a path (ShellExecuteW without a verb).
// Elsewhere: starts `opener` (xdg-open, open, looked up on PATH) with the path as its only
// argument; the child is reaped whenever it ends. Never waits. False when nothing started.
bool open_path_in_shell(const std::string& path, const std::string& opener);

// Renames the entry at `from` to `to` in the same folder: how every MP3 takes its final name,
// and how a damaged history file is set aside. Moves the entry itself: a symbolic link stays a link
// and its target is left alone. Never moves a directory, never copies, never replaces an existing
// `to`. False on any failure.
bool rename_without_replacing(const std::string& from, const std::string& to);

// An advisory lock on a file, to tell other copies of the program that the file is still in
// use: held while the returned handle is open, let go by release_file_lock() or by the end of
// the process, however it ends. It keeps no one from reading, writing, renaming or removing the
// file (POSIX: flock() on a descriptor of its own; Windows: LockFileEx on one byte far beyond
// any data, on a handle that shares everything). -1 when the file cannot be opened or locked.
std::intptr_t hold_file_lock(const std::string& path);
void release_file_lock(std::intptr_t lock);
// True when `path` is a file that nobody holds hold_file_lock()'s lock on, this process
// included; false when someone does, or when the file cannot be opened to find out.
bool file_lock_is_free(const std::string& path);

// Asks for a larger buffer in the pipe on standard input (Linux: F_SETPIPE_SZ), so a reader fed
// in bursts has more to take between them. Async-signal-safe: it may run in a child between fork
// and exec. Returns the buffer size in bytes afterwards; 0 where it cannot be known or changed.
long enlarge_standard_input_pipe(long bytes);

// Lets a child inherit this program's open descriptor `fd`, by clearing its close-on-exec flag;
// call it in the child between fork and exec, so no other child inherits it. Async-signal-safe.
// POSIX only; false elsewhere and on failure.
bool inherit_descriptor(int fd);
// True when `fd` (open here) and the entry at `path` are the same file, and that entry is not a
// link: nothing was put in its place. POSIX only; true elsewhere, where an open file cannot be
// replaced (see the callers).
bool still_same_file(int fd, const std::string& path);

// Ties a child process's life to this program's, so a child left running when the program ends
// (closed while FFmpeg worked, killed, crashed) ends with it instead of finishing a file nobody
// will use. POSIX: call end_with_parent(getpid() of the parent) in the child between fork and
// exec (Linux: PR_SET_PDEATHSIG, which fires when the thread that started the child ends, so
// the starting thread must outlive the child; async-signal-safe; nothing elsewhere). Windows:
// call tie_child_process(pid) after the start, which puts it in a job object that kills its
// processes when the program's last handle to it closes. False when it could not be done.
bool end_with_parent(long parent_pid);
bool tie_child_process(long pid);
// Windows: ends every process tie_child_process took, now. Does nothing elsewhere.
void end_tied_child_processes();
// This program's process id.
long current_process_id();

// Windows file attributes. Elsewhere these do nothing and return false / nullopt.
bool set_file_attributes(const std::string& path, unsigned long attributes);
std::optional<unsigned long> file_attributes(const std::string& path);

// From this call on, the first interrupt from the keyboard (Ctrl+C: SIGINT; on Windows also
// the console's Ctrl+Break) or request to end (SIGTERM, as `kill` and `timeout` send; SIGHUP,
// when the terminal closes) only sets the flag that interrupt_requested() reads, so the program
// can stop its work and clean up; a second one ends the process as usual.
void catch_interrupt();
bool interrupt_requested();
// The exit status a shell reports for that interrupt: 128 + the signal (130 for Ctrl+C, 143
// for SIGTERM); 130 on Windows; 0 before any.
int interrupt_exit_status();

// True when the standard error stream is a terminal (on Windows, a console).
bool stderr_is_terminal();
// True when the standard input stream is a terminal (on Windows, a console): someone types it.
bool stdin_is_terminal();
// Makes the terminal on standard error act on cursor movement codes (ESC [ ... A, ESC [ J) and
// says whether it does. A Windows console does so only once asked to, and an old one cannot;
// elsewhere a terminal is taken to understand them.
bool stderr_takes_cursor_codes();
// The width in columns of the terminal on standard error (on Windows, of the console's window);
// 0 when it is not a terminal or does not say.
int stderr_terminal_columns();

// On Windows the program is a windowed one and starts without a console: this connects the
// standard output and error streams the caller did not redirect to the console of the prompt
// it was started from, so the command line's output shows there. Redirected streams stay as
// they are. Does nothing elsewhere, or when there is no such console.
void attach_parent_console();

// For a command-line run, whose output may go to a pipe whose reader has gone or to a closed
// stream: a write there then fails (EPIPE, EBADF) for the caller to report, instead of ending
// the program with SIGPIPE or, for a closed stream, landing in whatever file the program opens
// next under the same number. POSIX; does nothing on Windows, which has neither.
void make_output_failures_reportable();

// For a command-line run whose output and files are all written: on Windows, flushes the C
// streams and ends the process with `status` at once, without the DLLs' detach, where a lock
// held by a thread the ending cut off can stop the process from ever exiting. Returns at once
// elsewhere, where the caller ends as usual.
void end_finished_run(int status);

// The proxy part of the user's Internet settings (Windows: WinHttpGetIEProxyConfigForCurrentUser).
struct InternetProxySettings {
    std::string proxy;   // "host:port" or "http=host:port;https=host:port"; "" when none is set
    std::string bypass;  // "<local>;*.example.com" and the like; "" when none
    bool auto_detect = false;
    std::string auto_config_url;  // a proxy auto-configuration script; "" when none
};
// Those settings; nullopt outside Windows or when they cannot be read.
std::optional<InternetProxySettings> internet_proxy_settings();
// What automatic proxy configuration answers for `url` (Windows: WinHttpGetProxyForUrl): with
// automatic detection when `detect` is set, with the script at `script_url` when it is not
// empty (both: detection first). The answer is WinHTTP's list of proxies ("host:port;host:port",
// HTTP proxies only) or "DIRECT". Blocking: the script's download is bounded by `timeout_ms` a
// step, but detection can take longer. nullopt when there is no answer (no script found, loaded
// or run) and outside Windows.
std::optional<std::string> auto_proxy_answer(const std::string& url, const std::string& script_url,
                                             bool detect, long timeout_ms);

// Windows: DLLs are looked for only in the program's folder and System32 from now on, never in
// the working folder or along PATH. True when that took effect; false elsewhere.
bool restrict_dll_search();

// A native error box (MessageBoxW, MB_OK | MB_ICONERROR) that returns when the user closed it.
// Does nothing outside Windows.
void show_error_box(const std::string& caption, const std::string& message);

}  // namespace tk
