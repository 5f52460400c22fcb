#!/usr/bin/env bash
# Installs what the program needs on Debian or Ubuntu; safe to run again (it installs only what
# is missing). Groups, any combination:
#   (none)     building and running the program
#   --tests    also the tools the test suite uses (clang with libFuzzer for the fuzz targets,
#              lintian, the desktop and AppStream checkers and man for the package)
#   --windows  also mingw-w64, Wine and what the Windows program's cross build needs (about 1.2 GB),
#              and a deb-src entry beside the first Debian sources entry, so that
#              scripts/build-windows.sh can fetch the dependencies' sources with apt-get source
#
# A script that runs others which call this too (scripts/test.sh runs test-windows.sh, which runs
# build-windows.sh) installs once for all of them and then exports TUNEKITE_DEPS_INSTALLED=1:
# the calls below it return at once, so apt and /etc/apt are asked once down the chain, while
# each script run on its own still installs what it needs.
set -euo pipefail
[ -z "${TUNEKITE_DEPS_INSTALLED:-}" ] || exit 0

packages=(
  build-essential dpkg-dev cmake ninja-build pkg-config ca-certificates
  qt6-base-dev libgl-dev libcurl4-openssl-dev libzip-dev zlib1g-dev
  ffmpeg xdg-utils fonts-noto-color-emoji fonts-dejavu-core fonts-noto-cjk
)
for group in "$@"; do
  case "$group" in
    --tests) packages+=(googletest libgtest-dev xvfb xauth unzip python3 python3-openpyxl
                        lintian appstream desktop-file-utils man-db
                        clang-format file clang libclang-rt-dev openssl) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64 libz-mingw-w64-dev nasm
                          qt6-base-dev-tools zip xz-utils xdotool x11-utils xvfb procps nsis
                          python3 python3-cryptography); windows=1 ;;
    *) echo "unknown group: $group" >&2; exit 2 ;;
  esac
done

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# Source packages: the same archive as the binary ones, as Types: deb-src. Written once; apt
# reads it from the next update on.
need_update=0
if [ "${windows:-0}" = 1 ] && ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  src=/etc/apt/sources.list.d/tunekite-deb-src.sources
  deb822=""
  for f in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list.d/ubuntu.sources; do
    if [ -z "$deb822" ] && [ -f "$f" ]; then deb822=$f; fi
  done
  if [ -n "$deb822" ]; then
    sed 's/^Types: .*/Types: deb-src/' "$deb822" | "${sudo[@]}" tee "$src" >/dev/null
  else
    grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/tunekite-deb-src.list >/dev/null
  fi
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  [ "$need_update" = 1 ] && "${sudo[@]}" apt-get update -qq
  exit 0
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
