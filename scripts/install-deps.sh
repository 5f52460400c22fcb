#!/usr/bin/env bash
# Installs what the program needs on Debian or Ubuntu; safe to run again (it installs only what
# is missing). Groups, any combination:
#   (none)     building and running the program
#   --tests    also the tools the test suite uses (clang with libFuzzer for the fuzz targets)
#   --windows  also mingw-w64 and Wine, for the Windows platform layer's tests (about 1.1 GB)
set -euo pipefail

packages=(
  build-essential dpkg-dev cmake ninja-build pkg-config ca-certificates
  qt6-base-dev libgl-dev libcurl4-openssl-dev libzip-dev zlib1g-dev
  ffmpeg xdg-utils fonts-noto-color-emoji fonts-dejavu-core fonts-noto-cjk
)
for group in "$@"; do
  case "$group" in
    --tests) packages+=(googletest libgtest-dev xvfb xauth unzip python3 python3-openpyxl
                        clang-format file clang libclang-rt-dev openssl) ;;
    --windows) packages+=(g++-mingw-w64-x86-64-posix wine wine64) ;;
    *) echo "unknown group: $group" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
