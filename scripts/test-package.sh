#!/usr/bin/env bash
# Builds the Debian package from a build folder (default: the test build), installs it with apt,
# starts the installed program offscreen in a temporary home, checks that it came up and chose
# the Music folder as its save folder (it cannot write beside /usr/bin), then removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$PWD/$build"/tunekite_*.deb | head -n 1)
echo "Installing $deb"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

home=$(mktemp -d)
trap 'rm -rf "$home"; DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get remove -y -qq tunekite >/dev/null' EXIT
rc=0
HOME="$home" QT_QPA_PLATFORM=offscreen timeout 5 tunekite >"$home/out.txt" 2>&1 || rc=$?

fail() { echo "installed program: $*"; cat "$home/out.txt"; exit 1; }
[ "$rc" -eq 124 ] || fail "ended with status $rc instead of running until stopped"
config="$home/.tunekite_mp3_downloader/download_config.txt"
[ -f "$config" ] || fail "wrote no settings file"
[ "$(head -n 1 "$config")" = "$home/Music" ] || fail "save folder is '$(head -n 1 "$config")', not $home/Music"
echo "installed program: started, and chose the Music folder to save into"
