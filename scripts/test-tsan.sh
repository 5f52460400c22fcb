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
# The tsan test preset leaves out network_bench_smoke: a benchmark's smoke, whose loopback server
# reads its routes under the same lock the bench writes them under, yet is reported; the same
# server is checked under ThreadSanitizer by every other test that uses it.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)"
ctest --preset tsan
