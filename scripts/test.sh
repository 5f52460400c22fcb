#!/usr/bin/env bash
# Builds and runs every test: the formatting check, the normal build (and its Debian package,
# installed and started), again under AddressSanitizer and UBSan, again under ThreadSanitizer, a
# short run of each fuzz target, then the Windows platform layer cross-built with mingw-w64 and
# run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests --windows
export TUNEKITE_DEPS_INSTALLED=1 # all that the scripts below need (see install-deps.sh)
export QT_QPA_PLATFORM=offscreen
scripts/check-format.sh

cmake --preset tests >/dev/null
cmake --build --preset tests -j"$(nproc)"
ctest --preset tests
scripts/test-package.sh build-tests

cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan
scripts/test-tsan.sh

# A short smoke of every fuzz target, one per core: about 80 s after its build on two cores.
# A fixed seed keeps it repeatable: what it finds, a longer run with the same seed finds first.
FUZZ_SEED=1 scripts/fuzz.sh 20
scripts/test-windows.sh
