/*
 * Runs the platform layer's calls against the real system: environment, files, started programs,
 * locks, pipes, terminals and Ctrl+C. Tests that need files get a temporary folder of their own
 * from a shared fixture. Programs to start are small recorders that leave a file with the
 * arguments they got, and the tests wait for that file because the start itself doesn't. Signal
 * handling and a replaced standard error are tried in child processes, while standard input is
 * swapped in this process and put back before the results are checked.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/support/recording_program.h"

namespace fs = std::filesystem;

namespace tk::test {
namespace {

// Gives each test a new folder, so names such as "record" can't meet those of another test or of a
// parallel run.
class PosixLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tk_platform_XXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, so it needs a string it may
        // change, and dir can be set only afterwards. A fatal failure here makes GoogleTest skip
        // the test's body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    // remove_all deletes a symbolic link itself and doesn't follow it, so links made by a test are
    // no danger to their targets.
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// The result is an optional: a variable set to nothing gives "", an unset one gives nullopt, and
// the two don't compare equal. The first value has backslashes, a space and a non-ASCII character,
// which must come back unchanged.
TEST(EnvValue, TellsUnsetFromEmpty) {
    setenv("TK_PLATFORM_TEST_VAR", "C:\\Program Files ♪", 1);
    EXPECT_EQ(env_value("TK_PLATFORM_TEST_VAR"), "C:\\Program Files ♪");
    setenv("TK_PLATFORM_TEST_VAR", "", 1);
    EXPECT_EQ(env_value("TK_PLATFORM_TEST_VAR"), "");
    unsetenv("TK_PLATFORM_TEST_VAR");
    EXPECT_EQ(env_value("TK_PLATFORM_TEST_VAR"), std::nullopt);
}

TEST(ExecutablePath, NamesThisTestProgram) {
    const std::string path = executable_path();
    // The name is that of the test's own binary, so renaming the build target means changing it
    // here too.
    EXPECT_EQ(fs::path(path).filename(), "platform_posix_test");
    EXPECT_TRUE(fs::path(path).is_absolute());
    EXPECT_TRUE(is_file(path));
}

TEST_F(PosixLayer, IsFileOnlyForRegularFiles) {
    // Serves here merely as an ordinary file that exists; whether it could be started plays no
    // part in is_file.
    write_unstartable_file(dir / "f");
    EXPECT_TRUE(is_file((dir / "f").string()));
    EXPECT_FALSE(is_file(dir.string()));
    EXPECT_FALSE(is_file((dir / "missing").string()));
    EXPECT_FALSE(is_file(""));
}

TEST_F(PosixLayer, StartDetachedPassesOneArgumentUnchanged) {
    const fs::path program = dir / "my browser" / "chrome";
    // A shell would split, expand or unquote these texts, so they arrive whole only if none comes
    // between. The empty one must arrive as an argument and not vanish, and the program's own path
    // has a space as well.
    const std::vector<std::string> arguments = {"https://suno.com/song/a b?x=1&y=\"2\"", "",
                                                "a\\\\\"b\\", "-x $HOME `id` *", "♪\ttab"};
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        SCOPED_TRACE(arguments[i]);
        // A new record for each argument, so that the wait below can't be satisfied by the record
        // of the round before.
        const fs::path record = dir / ("record" + std::to_string(i));
        write_recording_program(program, record);
        ASSERT_TRUE(start_detached(program.string(), arguments[i]));
        const auto texts = wait_for_record(record);
        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(*texts, (std::vector<std::string>{program.string(), arguments[i]}));
    }
}

// Although the program runs detached, a failure to start it must still reach the caller as false:
// for a file that can't be run, a missing one and a folder.
TEST_F(PosixLayer, StartDetachedFailsWhenNothingCanStart) {
    write_unstartable_file(dir / "chrome");
    EXPECT_FALSE(start_detached((dir / "chrome").string(), "https://a"));
    EXPECT_FALSE(start_detached((dir / "missing").string(), "https://a"));
    EXPECT_FALSE(start_detached(dir.string(), "https://a"));
}

// An opener that stays (xdg-open running its fallback in the foreground) must not hold up the
// caller, which is the window.
TEST_F(PosixLayer, OpenPathInShellStartsTheOpenerWithoutWaiting) {
    const fs::path opener = dir / "opener";
    const fs::path record = dir / "record";
    write_lingering_recording_program(opener, record, dir / "pid", 60);
    const std::string path = (dir / "a folder with spaces").string();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(open_path_in_shell(path, opener.string()));
    const auto returned_after = std::chrono::steady_clock::now() - start;

    // The opener's process id is needed to see that it still runs and to end it, as the call under
    // test returns only a bool.
    const pid_t pid = wait_for_pid(dir / "pid");
    ASSERT_GT(pid, 0);
    // Still running: the call came back while the opener stayed.
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_LT(returned_after, std::chrono::seconds(30));
    const auto texts = wait_for_record(record);
    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (std::vector<std::string>{opener.string(), path}));
    kill(pid, SIGKILL);
    // The background reaper collects it: no zombie is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A child that has ended but hasn't been waited for still exists as a zombie, and kill with
    // signal 0 succeeds on it. The call starts to fail only once the child has been reaped, which
    // is what this loop waits for.
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(kill(pid, 0), 0) << "the ended opener was never reaped";

    EXPECT_FALSE(open_path_in_shell(path, (dir / "no-such-opener").string()));
}

TEST_F(PosixLayer, RenameWithoutReplacingMovesTheEntryItselfAndNeverAFolder) {
    const auto text_of = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the rename.
    std::ofstream(dir / "file") << "damaged";
    ASSERT_TRUE(rename_without_replacing((dir / "file").string(), (dir / "file.aside").string()));
    EXPECT_FALSE(fs::exists(dir / "file"));
    EXPECT_EQ(text_of(dir / "file.aside"), "damaged");

    // An existing target is never replaced.
    std::ofstream(dir / "other") << "other";
    EXPECT_FALSE(rename_without_replacing((dir / "other").string(), (dir / "file.aside").string()));
    EXPECT_EQ(text_of(dir / "file.aside"), "damaged");
    EXPECT_EQ(text_of(dir / "other"), "other");

    // A link goes as a link; its target stays where it is.
    fs::create_directories(dir / "folder");
    std::ofstream(dir / "folder" / "inside") << "kept";
    fs::create_symlink(dir / "folder", dir / "link");
    // The link points to a folder, which by itself is refused below. The move succeeds only if the
    // kind is judged from the entry and not from what it leads to.
    ASSERT_TRUE(rename_without_replacing((dir / "link").string(), (dir / "link.aside").string()));
    EXPECT_TRUE(fs::is_symlink(dir / "link.aside"));
    EXPECT_EQ(fs::read_symlink(dir / "link.aside"), dir / "folder");
    EXPECT_EQ(text_of(dir / "folder" / "inside"), "kept");

    // A real folder stays.
    EXPECT_FALSE(
        rename_without_replacing((dir / "folder").string(), (dir / "folder.aside").string()));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_FALSE(fs::exists(dir / "folder.aside"));

    EXPECT_FALSE(
        rename_without_replacing((dir / "missing").string(), (dir / "missing.aside").string()));
    // An empty source name is a plain failure, like a missing one.
    EXPECT_FALSE(rename_without_replacing("", (dir / "x").string()));
}

// The downloader calls this in FFmpeg's process, where standard input is the pipe it feeds.
// The lock that tells other copies a temporary file is in use: felt by any other descriptor,
// this process's too, and gone with the process that held it, even one killed outright.
TEST_F(PosixLayer, AFileLockIsFeltElsewhereAndEndsWithItsHolder) {
    const std::string file = (dir / ".tunekite-abcdef.part").string();
    std::ofstream(file) << "audio";
    EXPECT_TRUE(file_lock_is_free(file));

    const std::intptr_t lock = hold_file_lock(file);
    ASSERT_NE(lock, -1);
    EXPECT_FALSE(file_lock_is_free(file));
    // A second attempt is refused even within the same process, so the lock can't be taken twice
    // by accident.
    EXPECT_EQ(hold_file_lock(file), -1);
    // Another descriptor of this process opened and closed leaves the lock alone.
    ::close(::open(file.c_str(), O_RDONLY));
    // Classic POSIX record locks, taken with fcntl, vanish when the process closes any descriptor
    // of the file. This check rules out such a lock.
    EXPECT_FALSE(file_lock_is_free(file));
    release_file_lock(lock);
    EXPECT_TRUE(file_lock_is_free(file));

    // The child reports through this pipe once it has tried to take the lock; without that the
    // parent could test the file too early.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The lock is taken after the fork, so the child alone holds it. The child sends its
        // result as a character because a failed assertion there would not reach this process.
        const bool held = hold_file_lock(file) != -1;
        (void)!::write(ready[1], held ? "1" : "0", 1);
        // Keeps the lock held until the kill and keeps the child from running on into the rest of
        // the test.
        for (;;) pause();
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, '1');
    EXPECT_FALSE(file_lock_is_free(file));
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Checked after waitpid, when the child has surely ended and its descriptors are closed.
    EXPECT_TRUE(file_lock_is_free(file));
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_EQ(hold_file_lock((dir / "missing").string()), -1);
    EXPECT_FALSE(file_lock_is_free((dir / "missing").string()));
}

TEST(StandardInputPipe, GrowsToTheSizeAskedForAndLeavesOtherInputAlone) {
    // Standard input belongs to the whole test program, so it is kept aside and restored before
    // the expectations run.
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    const long grown = enlarge_standard_input_pipe(1024 * 1024);
    // Not a pipe: nothing to enlarge, and nothing breaks.
    const int null_fd = open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(null_fd, STDIN_FILENO), STDIN_FILENO);
    const long on_file = enlarge_standard_input_pipe(1024 * 1024);
    dup2(saved, STDIN_FILENO);
    for (const int fd : {saved, ends[0], ends[1], null_fd}) close(fd);
#ifdef __linux__
    // 1024 * 1024 is a power of two, so Linux has no need to round it up and the size reported
    // equals the one asked for.
    EXPECT_EQ(grown, 1024 * 1024);
#else
    EXPECT_EQ(grown, 0);
#endif
    EXPECT_EQ(on_file, 0);
}

TEST_F(PosixLayer, WindowsOnlyCallsDoNothingHere) {
    write_unstartable_file(dir / "settings");
    const std::string file = (dir / "settings").string();
    // The file exists, so these results come from the platform and not from a missing path.
    EXPECT_FALSE(set_file_attributes(file, HIDDEN_FILE_ATTRIBUTE));
    EXPECT_EQ(file_attributes(file), std::nullopt);
    EXPECT_FALSE(open_url_with_default_handler("https://suno.com/"));
}

// In a child process each: the handler and the dispositions are the process's own.
TEST(CatchInterrupt, TheFirstCtrlCOnlySetsTheFlagTheSecondEndsTheProcess) {
    // Status 2 means the flag was set too early, 3 that the first signal didn't set it, and 0 that
    // the process survived the second. The test passes only if SIGINT itself ends the child.
    EXPECT_EXIT(
        {
            catch_interrupt();
            if (interrupt_requested()) _exit(2);
            raise(SIGINT);
            if (!interrupt_requested()) _exit(3);
            raise(SIGINT);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(StderrIsTerminal, TellsATerminalFromAPipe) {
    // A pseudo-terminal stands in for a real one, so the test also works where none is attached.
    // O_NOCTTY keeps it from becoming the controlling terminal. Status 2 marks a failed setup, 1 a
    // wrong answer.
    EXPECT_EXIT(
        {
            const int pty = posix_openpt(O_RDWR | O_NOCTTY);
            if (pty < 0 || grantpt(pty) != 0 || unlockpt(pty) != 0) _exit(2);
            const int terminal = open(ptsname(pty), O_RDWR | O_NOCTTY);
            if (terminal < 0 || dup2(terminal, STDERR_FILENO) < 0) _exit(2);
            _exit(stderr_is_terminal() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The statuses are the other way round here: 0 still means the right answer, which for a pipe
    // is false.
    EXPECT_EXIT(
        {
            int ends[2];
            if (pipe(ends) != 0 || dup2(ends[1], STDERR_FILENO) < 0) _exit(2);
            _exit(stderr_is_terminal() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tk::test
