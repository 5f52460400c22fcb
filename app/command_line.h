// The command line: downloads without a window, for scripts and lists of addresses, with the
// window's engine, checks and file names. Uses QtCore only, so it runs without a display.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>

namespace tk {

// Exit statuses of the command line.
inline constexpr int EXIT_ALL_SAVED = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
// After Ctrl+C or a request to end: 128 + the signal, what a shell reports for it (130, 143).

// True when the arguments ask for the command line (--download, its options, --help or
// --version) rather than the window.
bool wants_command_line(int argc, char** argv);

// Whether an argument is one of Qt's own options for a windowed program (-platform, -style,
// -display, ..., with one dash or two), and whether the next argument is its value.
enum class QtOption { None, Alone, WithValue };
QtOption qt_option(std::string_view argument);

// `arguments` (the program's name first) without Qt's options and their values, which the
// command line's own parser would otherwise read as bundled one-letter options.
QStringList without_qt_options(const QStringList& arguments);

// Runs the command line inside the start-up guard: parses the arguments, downloads each address
// in turn, prints each saved file's full path on standard output and the progress on standard
// error. `launch_dir` is the folder the program was started in, against which a relative
// --folder is read. Returns one of the exit statuses above.
int run_command_line(int argc, char** argv, const QString& launch_dir);

// The addresses the window puts into its address field when started with some and without
// --download: `arguments` (the program's name first) without Qt's options, "--" and paths of
// local files (file: addresses, full paths, and names of what exists in `launch_dir`).
QStringList addresses_for_window(const QStringList& arguments, const QString& launch_dir);

// The addresses of a list, one a line or several on a line apart by white space: blank lines and
// lines starting with "#" are skipped. UTF-8, with or without a byte-order mark.
QStringList read_address_list(const QByteArray& text);

}  // namespace tk
