#!/usr/bin/env bash
# Cross-builds the Qt-free platform layer for 64-bit Windows and the whole program (its portable
# folder, as scripts/build-windows.sh lays it out, pointed at the tests' loopback server), and
# runs the platform layer's tests and the program's own under Wine in a throwaway Wine prefix.
# Exits with ctest's status.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --windows
export TUNEKITE_DEPS_INSTALLED=1 # all that build-windows.sh needs (see install-deps.sh)

scripts/build-windows.sh --tests
dist=$(ls -d "$PWD"/build-win-program/tunekite-*-windows-x64)

build="build-win"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-platform-tests.cmake \
  -DTUNEKITE_PLATFORM_ONLY=ON -DCMAKE_BUILD_TYPE=Debug -DTUNEKITE_WINDOWS_DIST="$dist" >/dev/null
cmake --build "$build" -j"$(nproc)"

scratch=$(mktemp -d)
# Wine's menu builder is off: the installer's Start menu shortcut must not write launchers
# into the real home folder.
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win64 \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
# shellcheck disable=SC2317 # run by the trap below
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# Wine draws with the machine's fonts. Qt's GDI font engine crashes under Wine 8 on some of
# Debian's (reading a table Wine cannot give it), so the Wine tests see DejaVu alone, and DejaVu
# Sans stands in for Segoe UI as on a Windows machine the window's font is there.
cat >"$scratch/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$scratch/fontcache</cachedir></fontconfig>
EOF
export FONTCONFIG_FILE=$scratch/fonts.conf

# The server runs detached from our pipes; otherwise Wine's background processes inherit
# ctest's output pipe and every test waits on them.
wineserver -p </dev/null >/dev/null 2>&1
timeout 300 wineboot --init </dev/null >/dev/null 2>&1 || true

# The test stand-in becomes this prefix's http(s) handler and the handler of .tkopen files, so
# the tests can see what the shell hands over. Wine reads these only from HKLM.
helper=$(timeout 60 winepath -w "$PWD/$build/tests/platform/argv_dump.exe" 2>/dev/null)
reg() { timeout 60 wine reg add "$@" /f </dev/null >/dev/null 2>&1; }
for scheme in http https; do
  reg "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /d "\"$helper\" \"%1\""
done
reg 'HKLM\Software\Classes\.tkopen' /ve /d tkopen.file
reg 'HKLM\Software\Classes\tkopen.file\shell\open\command' /ve /d "\"$helper\" \"%1\""

timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Segoe UI' /d 'DejaVu Sans' /f \
  </dev/null >/dev/null 2>&1

rc=0
timeout 1200 ctest --test-dir "$build" --output-on-failure --timeout 120 "$@" </dev/null || rc=$?
exit $rc
