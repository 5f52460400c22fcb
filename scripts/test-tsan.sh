#!/usr/bin/env bash
# Builds the whole test suite under ThreadSanitizer and runs it: the download worker's thread, the
# queued reports to the window and the closing path. Run by scripts/test.sh.
#
# The tsan test preset sets TSAN_OPTIONS:
#   ignore_noninstrumented_modules=1  Qt is not built with ThreadSanitizer and its QMutex waits on
#       futexes that the sanitizer cannot see, so memory touched inside Qt's own code (its thread
#       pool, the wait condition that QThread::wait uses) would read as races. Accesses from our
#       code, including Qt's inline header code compiled into it, are all still checked.
#   die_after_fork=0  QProcess starts FFmpeg from a process with threads; the child only execs.
#   suppressions=tests/tsan.supp  the hand-over of queued signal arguments, which goes through
#       Qt's event queue and its futex lock (unseen for the same reason): copied on one thread,
#       destroyed on the other, it reads as a race now and then under load.
# A thread that has started a program through QProcess no longer has its locks seen: Qt starts
# programs with a vfork-style clone whose child runs the sanitizer's hooks on the parent thread's
# state. Accesses are still checked, so this can only add reports, never hide one; tests that
# share data under a lock set it up before their thread starts a program.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan
