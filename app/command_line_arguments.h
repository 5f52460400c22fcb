// What the command line was asked: its arguments read into a request, or the help, the version
// or a usage error, and which arguments ask for it rather than for the window. QtCore only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tk {

// Exit statuses of the command line.
inline constexpr int EXIT_ALL_SAVED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
// After Ctrl+C or a request to end: 128 + the signal, what a shell reports for it (130, 143).

struct CommandLineRequest {
    QStringList addresses;
    QString save_dir;
    QString bitrate;     // "128", "192" or "320"
    int jobs = 1;        // downloads at once
    bool again = false;  // save songs the folder already has, too
};

// The request, or the exit status when the program ends here (help, version, usage).
struct ParsedArguments {
    std::optional<CommandLineRequest> request;
    int status = EXIT_ALL_SAVED;
};

// True when the arguments ask for the command line (--download, its options, --help or
// --version) rather than the window.
bool wants_command_line(int argc, char** argv);

// True when every argument's bytes are UTF-8 text, which is how Qt reads them on POSIX; the
// bytes of any other argument are lost in the reading, each invalid sequence read as U+FFFD.
// Windows hands the program its arguments as UTF-16, and nothing is lost. Asked before Qt,
// which may take its own options out of `argv`.
bool arguments_are_text(int argc, char** argv);

// Reads `arguments` (the program's name first, Qt's options already out), printing the help,
// the version or a usage error itself. What the options leave open comes from the window's
// settings; a relative --folder is read against `launch_dir`. A single "-" reads the addresses
// from standard input.
ParsedArguments parse_command_line(const QStringList& arguments, bool arguments_text,
                                   const QString& launch_dir);

// The addresses the window puts into its address field when started with some and without
// --download: `arguments` (the program's name first) without Qt's options, "--" and paths of
// local files (file: addresses, full paths, and names of what exists in `launch_dir`).
QStringList addresses_for_window(const QStringList& arguments, const QString& launch_dir);

// The addresses of a list, one a line or several on a line apart by white space: blank lines and
// lines starting with "#" are skipped. UTF-8, with or without a byte-order mark.
QStringList read_address_list(const QByteArray& text);

}  // namespace tk
