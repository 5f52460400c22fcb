#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/platform.h"

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace tk {

namespace {

// The signal that asked the program to stop, 0 for none. Set from a signal handler: only a
// lock-free atomic may be touched there.
std::atomic<int> interrupt_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_interrupt(int signal_number) {
    interrupt_signal.store(signal_number);
}

pid_t spawn(const std::string& program, const std::string& argument, bool null_streams,
            bool search_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (null_streams) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>(argument.c_str()), nullptr};
    pid_t pid = -1;
    const int rc =
        search_path ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                    : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Reaps the child whenever it ends, without making the caller wait for it.
void reap_in_background(pid_t pid) {
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

std::optional<std::string> env_value(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::string executable_path() {
#ifdef __APPLE__
    uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string buffer(size, '\0');
    if (_NSGetExecutablePath(buffer.data(), &size) != 0) return {};
    char resolved[PATH_MAX];
    if (realpath(buffer.c_str(), resolved) == nullptr) return {};
    return resolved;
#else
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
#endif
}

bool is_file(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::intptr_t hold_file_lock(const std::string& path) {
    // A descriptor of its own: flock() belongs to it, so no other open or close of the same
    // file in this process lets go of the lock (as fcntl() locks would). Not inherited, or a
    // child could keep the lock after the program ended.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void release_file_lock(std::intptr_t lock) {
    if (lock >= 0) close(static_cast<int>(lock));
}

bool file_lock_is_free(const std::string& path) {
    const std::intptr_t lock = hold_file_lock(path);
    release_file_lock(lock);
    return lock >= 0;
}

long enlarge_standard_input_pipe(long bytes) {
#ifdef F_SETPIPE_SZ
    // A size over the system's limit fails; the pipe then keeps the size it has.
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, static_cast<int>(bytes));
    const int size = fcntl(STDIN_FILENO, F_GETPIPE_SZ);
    return size > 0 ? size : 0;
#else
    (void)bytes;
    return 0;
#endif
}

bool inherit_descriptor(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

bool still_same_file(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool end_with_parent(long parent_pid) {
#ifdef __linux__
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The parent may have ended before the call: the child would then never get the signal.
    if (getppid() != static_cast<pid_t>(parent_pid)) _exit(127);
    return true;
#else
    (void)parent_pid;
    return false;
#endif
}

bool tie_child_process(long) {
    return false;
}

void end_tied_child_processes() {}

long current_process_id() {
    return static_cast<long>(getpid());
}

bool start_detached(const std::string& program, const std::string& argument) {
    const pid_t pid = spawn(program, argument, /*null_streams=*/true, /*search_path=*/false);
    if (pid < 0) return false;
    reap_in_background(pid);
    return true;
}

bool open_url_with_default_handler(const std::string&) {
    return false;
}

bool open_path_in_shell(const std::string& path, const std::string& opener) {
    const pid_t pid = spawn(opener, path, /*null_streams=*/false, /*search_path=*/true);
    if (pid < 0) return false;
    // Without a file manager registered, xdg-open may run its fallback in the foreground for as
    // long as that program stays open; waiting for it would freeze the window.
    reap_in_background(pid);
    return true;
}

bool rename_without_replacing(const std::string& from, const std::string& to) {
    struct stat st {};
    if (from.empty() || to.empty() || lstat(from.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return false;
    }
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    // Only a file system without the flag gets the checked rename below.
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // rename() itself would replace what is at `to`.
    if (lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return rename(from.c_str(), to.c_str()) == 0;
}

bool set_file_attributes(const std::string&, unsigned long) {
    return false;
}

std::optional<unsigned long> file_attributes(const std::string&) {
    return std::nullopt;
}

void show_error_box(const std::string&, const std::string&) {}

void catch_interrupt() {
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    // Restarting keeps every blocking call unaware of the signal; resetting lets a second
    // Ctrl+C end a program that does not stop quickly enough.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
}

bool interrupt_requested() {
    return interrupt_signal.load() != 0;
}

int interrupt_exit_status() {
    const int signal_number = interrupt_signal.load();
    return signal_number == 0 ? 0 : 128 + signal_number;
}

bool stderr_is_terminal() {
    return isatty(STDERR_FILENO) == 1;
}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) == 1;
}

bool stderr_takes_cursor_codes() {
    return stderr_is_terminal();
}

int stderr_terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void attach_parent_console() {}

void make_output_failures_reportable() {
    signal(SIGPIPE, SIG_IGN);
    // A closed output stream is held by the null device opened for reading only, so writing to
    // it still fails.
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", O_RDONLY);
        if (held >= 0 && held != stream) {
            dup2(held, stream);
            close(held);
        }
    }
}

void end_finished_run(int) {}

std::optional<InternetProxySettings> internet_proxy_settings() {
    return std::nullopt;
}

std::optional<std::string> auto_proxy_answer(const std::string&, const std::string&, bool, long) {
    return std::nullopt;
}

bool restrict_dll_search() {
    return false;
}

}  // namespace tk
