#!/usr/bin/env bash
# Installs what building, running and testing the program needs on Debian or Ubuntu.
# Safe to run again: it only installs packages that are missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ca-certificates
  qt6-base-dev libgl-dev libcurl4-openssl-dev libzip-dev zlib1g-dev
  ffmpeg xdg-utils fonts-noto-color-emoji fonts-dejavu-core
  # test-only tools
  googletest libgtest-dev xvfb xauth unzip python3 python3-openpyxl
)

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
