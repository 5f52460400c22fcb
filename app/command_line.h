// The command line: downloads without a window, for scripts and lists of addresses, with the
// window's engine, checks and file names. Uses QtCore only, so it runs without a display.
#pragma once

#include <QString>

#include "app/command_line_arguments.h"

namespace tk {

// Runs the command line inside the start-up guard: parses the arguments, downloads the
// addresses through the download queue, prints each saved file's full path on standard output
// and the progress on standard error. `launch_dir` is the folder the program was started in,
// against which a relative --folder is read. Returns one of the exit statuses.
int run_command_line(int argc, char** argv, const QString& launch_dir);

}  // namespace tk
