#!/usr/bin/env bash
# Cross-builds the Windows program on Debian and lays it out as a portable folder and a zip.
#
#   scripts/build-windows.sh            the program as users get it:
#                                       build-win-release/tunekite-<version>-windows-x64.zip
#                                       and its installer, tunekite-<version>-windows-x64-setup.exe
#   scripts/build-windows.sh --tests    the same program pointed at the tests' loopback server,
#                                       laid out in build-win-program/dist for the Wine tests
#
# The dependencies come from scripts/windows-deps.sh (built once into a cache outside the clone).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
host=x86_64-w64-mingw32

scripts/install-deps.sh --windows
prefix=$(scripts/windows-deps.sh)
version=$(sed -n 's/^project(tunekite VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

if [ "${1:-}" = --tests ]; then
  build=build-win-program
  # The addresses of the test build (TUNEKITE_TEST_SERVER in CMakePresets.json), so the Wine
  # tests can serve page, audio and cover from 127.0.0.1.
  server=$(sed -n 's/^ *"TUNEKITE_TEST_SERVER": "\(.*\)".*/\1/p' CMakePresets.json)
  [ -n "$server" ] || { echo "CMakePresets.json names no TUNEKITE_TEST_SERVER" >&2; exit 1; }
  # Served over TLS there, as the service serves them; TUNEKITE_TEST_CA_FILE lets the tests of
  # refused certificates name the CA to check against (Wine's Schannel checks none itself). By
  # name: libcurl's own check of the name, which those tests use, compares DNS names only.
  server=https://localhost:${server##*:}
  constants=(-DAUDIO_CDN_BASE="$server/cdn/" -DCOVER_CDN_BASE="$server/covers/"
    -DTEST_CA_FILE_VARIABLE=TUNEKITE_TEST_CA_FILE)
else
  build=build-win-release
  constants=()
fi
name=tunekite-$version-windows-x64
dist=$build/$name

# The toolchain file with the dependencies' prefix as a second root; shared libraries, so Qt
# (LGPL) is shipped as it was built (the toolchain file's -static and Wine emulator are for the
# platform layer's own tests).
mkdir -p "$build"
cat >"$build/toolchain.cmake" <<EOF
include($root/cmake/mingw-w64.cmake)
set(CMAKE_FIND_ROOT_PATH "$prefix" /usr/$host)
set(CMAKE_EXE_LINKER_FLAGS_INIT "")
set(CMAKE_CROSSCOMPILING_EMULATOR "")
EOF
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_BUILD_TYPE=Release -DTUNEKITE_BUILD_TESTS=OFF "${constants[@]}" >/dev/null
cmake --build "$build" --target tunekite -j"$(nproc)"

rm -rf "$dist" "$build/$name.zip"
mkdir -p "$dist/qt6/plugins/platforms" "$dist/qt6/plugins/styles" \
  "$dist/qt6/plugins/imageformats" "$dist/licenses"
cp "$build/tunekite.exe" resources/icon.ico "$prefix/bin/ffmpeg.exe" "$dist/"
$host-strip "$dist/tunekite.exe" "$dist/ffmpeg.exe"
cp "$prefix"/bin/Qt6{Core,Gui,Widgets}.dll "$prefix"/bin/libcurl*.dll "$prefix"/bin/libzip*.dll \
  "/usr/$host/lib/zlib1.dll" "/usr/$host/lib/libwinpthread-1.dll" \
  /usr/lib/gcc/$host/*-posix/libstdc++-6.dll /usr/lib/gcc/$host/*-posix/libgcc_s_seh-1.dll "$dist/"
cp "$prefix/plugins/platforms/qwindows.dll" "$dist/qt6/plugins/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$dist/qt6/plugins/styles/"
cp "$prefix/plugins/imageformats/qico.dll" "$dist/qt6/plugins/imageformats/"
# Symbols are no use to a user (libstdc++ alone is 24 MB with them, 2 MB without).
find "$dist" -iname '*.dll' -exec $host-strip --strip-unneeded {} +

# What is shipped, with its licence.
src=$(dirname "$prefix")/src
licence() { mkdir -p "$dist/licenses/$1" && cp "${@:2}" "$dist/licenses/$1/"; }
licence qt "$src"/qt6-base/*/LICENSES/LGPL-3.0-only.txt "$src"/qt6-base/*/LICENSES/GPL-2.0-only.txt \
  "$src"/qt6-base/*/LICENSES/GPL-3.0-only.txt
licence ffmpeg "$src"/ffmpeg/*/COPYING.LGPLv2.1 "$src"/ffmpeg/*/LICENSE.md
licence lame "$src"/lame/*/COPYING
licence curl "$src"/curl/*/COPYING
licence libzip "$src"/libzip/*/LICENSE
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
cat >"$dist/licenses/README.txt" <<EOF
Tunekite $version for Windows ships these libraries and programs, each under its own licence:
Qt $(basename "$(ls -d "$src"/qt6-base/*/)" | sed 's/.*src-//') (Core, Gui, Widgets; LGPL 3), FFmpeg with LAME (LGPL 2.1 or later),
libcurl (curl licence), libzip (BSD 3-clause), zlib (zlib licence), and the MinGW-w64 and GCC
run-time libraries (their licences, with the GCC run-time library exception).
The sources are Debian's source packages of the same versions.
EOF

# Every DLL that a shipped file imports must be shipped too, or be part of Windows.
missing=$(
  find "$dist" -iname '*.dll' -o -iname '*.exe' | while read -r pe; do
    $host-objdump -p "$pe" | sed -n 's/^\s*DLL Name: //p'
  done | sort -u | while read -r dll; do
    [ -n "$(find "$dist" -maxdepth 1 -iname "$dll")" ] && continue
    case "${dll,,}" in
      api-ms-win-* | advapi32.dll | bcrypt.dll | comdlg32.dll | crypt32.dll | d3d9.dll | d3d11.dll | \
        d3d12.dll | dwmapi.dll | dwrite.dll | dxgi.dll | gdi32.dll | imm32.dll | kernel32.dll | \
        msvcrt.dll | netapi32.dll | ole32.dll | oleaut32.dll | opengl32.dll | secur32.dll | \
        setupapi.dll | shell32.dll | shlwapi.dll | user32.dll | userenv.dll | uxtheme.dll | \
        version.dll | winmm.dll | ws2_32.dll | wtsapi32.dll | normaliz.dll | d2d1.dll | \
        authz.dll | mpr.dll | iphlpapi.dll | dnsapi.dll | wldap32.dll | psapi.dll | \
        shcore.dll | comctl32.dll | ntdll.dll | winhttp.dll) ;;
      *) echo "$dll" ;;
    esac
  done
)
if [ -n "$missing" ]; then
  echo "build-windows: not shipped but needed: $missing" >&2
  exit 1
fi

(cd "$build" && zip -qr9 "$name.zip" "$name")
echo "$root/$build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB)"

# The installer beside the zip, holding the same files.
setup=$(scripts/make-installer.sh "$dist" "$version" "$build/$name-setup.exe")
echo "$setup ($(du -k "$setup" | cut -f1) KiB)"
