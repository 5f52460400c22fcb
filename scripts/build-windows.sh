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
# shellcheck source=scripts/windows-toolchain.sh
source scripts/windows-toolchain.sh

scripts/install-deps.sh --windows
prefix=$(scripts/windows-deps.sh)
version=$(sed -n 's/^project(tunekite VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

# Reproducible files: the time stamps the build writes (the linker's and strip's in every PE
# header, both honour this variable; the zip's members) are the last commit's time unless
# SOURCE_DATE_EPOCH names another; the newest changelog entry's for sources without history.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
    date -u -d "$(sed -n 's/^ -- .*>  //p' packaging/changelog | head -n 1)" +%s)
fi
export SOURCE_DATE_EPOCH

if [ "${1:-}" = --tests ]; then
  build="build-win-program"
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
  build="build-win-release"
  constants=()
fi
name=tunekite-$version-windows-x64
dist=$build/$name

# The toolchain file with the dependencies' prefix as a first root. (A root, not a prefix
# path: the toolchain file has packages found under its roots only.)
mkdir -p "$build"
cat >"$build/toolchain.cmake" <<EOF
include($toolchain)
list(PREPEND CMAKE_FIND_ROOT_PATH "$prefix")
EOF
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTUNEKITE_BUILD_TESTS=OFF "${constants[@]}" >/dev/null
cmake --build "$build" --target tunekite -j"$(nproc)"

rm -rf "$dist" "$build/$name.zip"
mkdir -p "$dist/qt6/plugins/platforms" "$dist/qt6/plugins/styles" \
  "$dist/qt6/plugins/imageformats" "$dist/licenses"
cp "$build/tunekite.exe" resources/icon.ico "$prefix/bin/ffmpeg.exe" "$dist/"
"$host-strip" "$dist/tunekite.exe" "$dist/ffmpeg.exe"
cp "$prefix"/bin/Qt6{Core,Gui,Widgets}.dll "$prefix"/bin/libcurl*.dll "$prefix"/bin/libzip*.dll \
  "/usr/$host/lib/zlib1.dll" "/usr/$host/lib/libwinpthread-1.dll" \
  "/usr/lib/gcc/$host"/*-posix/libstdc++-6.dll "/usr/lib/gcc/$host"/*-posix/libgcc_s_seh-1.dll "$dist/"
cp "$prefix/plugins/platforms/qwindows.dll" "$dist/qt6/plugins/platforms/"
cp "$prefix/plugins/styles/qwindowsvistastyle.dll" "$dist/qt6/plugins/styles/"
cp "$prefix/plugins/imageformats/qico.dll" "$dist/qt6/plugins/imageformats/"
# Symbols are no use to a user (libstdc++ alone is 24 MB with them, 2 MB without).
find "$dist" -iname '*.dll' -exec "$host-strip" --strip-unneeded {} +

# What is shipped, with its version and licence.
src=$(dirname "$prefix")/src
licence() { mkdir -p "$dist/licenses/$1" && cp "${@:2}" "$dist/licenses/$1/"; }
licence tunekite packaging/copyright
licence qt "$src"/qt6-base/*/LICENSES/LGPL-3.0-only.txt "$src"/qt6-base/*/LICENSES/GPL-2.0-only.txt \
  "$src"/qt6-base/*/LICENSES/GPL-3.0-only.txt
licence ffmpeg "$src"/ffmpeg/*/COPYING.LGPLv2.1 "$src"/ffmpeg/*/LICENSE.md
licence lame "$src"/lame/*/COPYING
licence curl "$src"/curl/*/COPYING
licence libzip "$src"/libzip/*/LICENSE
licence zlib /usr/share/doc/libz-mingw-w64-dev/copyright
licence mingw-w64-runtime /usr/share/doc/mingw-w64-common/copyright
licence gcc-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
upstream() { basename "$(ls -d "$src/$1"/*/)" | sed 's/.*-//'; } # a source the cache built
debian() { dpkg-query -W -f='${Version}' "$1"; }                  # a Debian build shipped as it is
cat >"$dist/licenses/README.txt" <<EOF
Tunekite $version for Windows ships these parts; each one's licence is in the folder named.
The libraries are built from Debian's source packages of these versions, or are Debian's builds.

tunekite/           Tunekite $version (tunekite.exe, icon.ico): MIT (Expat)
qt/                 Qt $(upstream qt6-base) (Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, the qt6 folder): LGPL 3
ffmpeg/             FFmpeg $(upstream ffmpeg) (ffmpeg.exe): LGPL 2.1 or later
lame/               LAME $(upstream lame) (inside ffmpeg.exe): LGPL 2 or later
curl/               libcurl $(upstream curl) (libcurl.dll): curl licence
libzip/             libzip $(upstream libzip) (libzip.dll): BSD 3-clause
zlib/               zlib, Debian's build $(debian libz-mingw-w64) (zlib1.dll): zlib licence
mingw-w64-runtime/  MinGW-w64, Debian's build $(debian mingw-w64-x86-64-dev) (libwinpthread-1.dll): MIT
gcc-runtime/        GCC, Debian's build $(debian gcc-mingw-w64-x86-64-posix-runtime) (libstdc++-6.dll,
                    libgcc_s_seh-1.dll, and the stack protector's support inside tunekite.exe and
                    ffmpeg.exe): GPL 3 with the GCC Runtime Library Exception
EOF

# Every shipped program and library keeps ASLR (with high entropy) and DEP.
find "$dist" \( -iname '*.dll' -o -iname '*.exe' \) -print0 | xargs -0 python3 scripts/check-pe-protections.py ||
  { echo "build-windows: a shipped file lost its protections (above)" >&2; exit 1; }

# Every DLL that a shipped file imports must be shipped too, or be part of Windows.
missing=$(
  find "$dist" -iname '*.dll' -o -iname '*.exe' | while read -r pe; do
    "$host-objdump" -p "$pe" | sed -n 's/^\s*DLL Name: //p'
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

# The same sources give the same zip: members in a fixed order, each with the same time (in
# UTC, as zip stores local time), the same modes, and no owner or extra time fields (-X).
zip_reproducibly() { # folder-inside-$build zip
  find "$build/$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  find "$build/$1" -type d -exec chmod 0755 {} + && find "$build/$1" -type f -exec chmod 0644 {} +
  (cd "$build" && rm -f "$2" && find "$1" | LC_ALL=C sort | TZ=UTC zip -qX9 -@ "$2")
}
zip_reproducibly "$name" "$name.zip"

# SHA256SUMS beside the release files, for users to check a download against.
write_checksums() { # files, in one folder
  local names=()
  for file in "$@"; do names+=("$(basename "$file")"); done
  (cd "$(dirname "$1")" && sha256sum -- "${names[@]}" >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS)
}
echo "$root/$build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB)"

# The installer beside the zip, holding the same files.
setup=$(scripts/make-installer.sh "$dist" "$version" "$build/$name-setup.exe")
echo "$setup ($(du -k "$setup" | cut -f1) KiB)"
write_checksums "$build/$name.zip" "$build/$name-setup.exe"
