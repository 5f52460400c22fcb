// POSIX test helper: a real executable shell script that writes down how it was started
// (its own path, then each argument, each ended by a NUL) into a file, which it fills under a
// temporary name and renames, so a reader never sees half of it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/nul_separated.h"

namespace tk::test {

inline std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Writes the recording script to `program` (creating its folders), recording into `record`.
inline void write_recording_program(const std::filesystem::path& program,
                                    const std::filesystem::path& record) {
    std::filesystem::create_directories(program.parent_path());
    const std::string out = shell_quote(record.string());
    std::ofstream(program) << "#!/bin/sh\n"
                           << "printf '%s\\0' \"$0\" \"$@\" > " << out << ".part\n"
                           << "mv " << out << ".part " << out << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
}

// The recording script, which then stays running for `seconds` (as an opener's foreground
// fallback may), after writing its process id into `pid_file` for the test to end it.
inline void write_lingering_recording_program(const std::filesystem::path& program,
                                              const std::filesystem::path& record,
                                              const std::filesystem::path& pid_file, int seconds) {
    write_recording_program(program, record);
    std::ofstream(program, std::ios::app)
        << "echo $$ > " << shell_quote(pid_file.string()) << ".part\n"
        << "mv " << shell_quote(pid_file.string()) << ".part " << shell_quote(pid_file.string())
        << "\n"
        << "exec sleep " << seconds << "\n";
}

// The process id a lingering recording program wrote; 0 when none came within `limit`.
inline pid_t wait_for_pid(const std::filesystem::path& pid_file,
                          std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(pid_file)) {
        if (std::chrono::steady_clock::now() > deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_t pid = 0;
    std::ifstream(pid_file) >> pid;
    return pid;
}

// A file that exists but cannot be started.
inline void write_unstartable_file(const std::filesystem::path& program) {
    std::filesystem::create_directories(program.parent_path());
    std::ofstream(program) << "not a program\n";
    std::filesystem::permissions(
        program, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// The texts a recording program wrote: its path first, then its arguments. Waits for a
// program that was started without waiting; nullopt when nothing came.
inline std::optional<std::vector<std::string>> wait_for_record(
    const std::filesystem::path& record,
    std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(record)) {
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(record, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return split_at_nul(bytes);
}

}  // namespace tk::test
