#!/usr/bin/env bash
# Builds the Debian package from a build folder (default: the test build) and checks it as a
# distribution would: lintian (failing on any error), the menu entry and the AppStream metadata.
# Then installs it with apt, starts the installed program offscreen in a temporary home, checks
# that it came up and chose the Music folder as its save folder (it cannot write beside
# /usr/bin), and that its manual page opens.
#
# The machine is left as it was: the packages the run installed (the program and any dependency
# apt pulled in) are purged again, and nothing else. When a tunekite package is installed
# already, it is left alone: apt only simulates the installation (so the dependencies are
# proved to resolve) and the program runs from the package unpacked into a throwaway root.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-tests}
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
apt=(env DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -y -qq --no-install-recommends)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$PWD/$build"/tunekite_*.deb | head -n 1)

work=$(mktemp -d)
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 ~ /^.i/ {print $2}' | sort; }
installed_packages >"$work/before"
cleanup() {
  installed_packages >"$work/after"
  mapfile -t added < <(comm -13 "$work/before" "$work/after")
  if [ ${#added[@]} -gt 0 ]; then "${apt[@]}" purge "${added[@]}" >/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "Checking $deb"
dpkg-deb -x "$deb" "$work/root"
# Errors fail the run; the warnings and notes left are listed (and explained) in the README.
lint=0
lintian --fail-on error --display-level '>=info' "$deb" >"$work/lintian.txt" 2>&1 || lint=$?
grep -v '^running with root' "$work/lintian.txt" || true
[ "$lint" -eq 0 ] || { echo "lintian found errors in the package"; exit 1; }
desktop-file-validate "$work/root/usr/share/applications/tunekite.desktop"
# The launcher matches the window, passes addresses on and claims no kind of link; the icon comes
# in every size the .ico holds and 128; the manual page is dated.
entry="$work/root/usr/share/applications/tunekite.desktop"
grep -qx 'Exec=tunekite %U' "$entry" || { echo "the desktop entry does not pass addresses"; exit 1; }
grep -qx 'StartupWMClass=TUNEKITE MP3 DOWNLOADER v[0-9.]*' "$entry" ||
  { echo "the desktop entry names no window class"; exit 1; }
! grep -q '^MimeType=' "$entry" || { echo "the desktop entry claims a MIME type"; exit 1; }
for size in 16 32 48 64 128 256; do
  icon="$work/root/usr/share/icons/hicolor/${size}x${size}/apps/tunekite.png"
  file "$icon" | grep -q "PNG image data, $size x $size," || { echo "no ${size}x${size} icon"; exit 1; }
done
zcat "$work/root/usr/share/man/man1/tunekite.1.gz" | head -n 1 |
  grep -Eq '^\.TH TUNEKITE 1 "[0-9]{4}-[0-9]{2}-[0-9]{2}" ' || { echo "the manual page has no date"; exit 1; }
# Offline: the screenshots' addresses are not fetched.
appstreamcli validate-tree --no-net "$work/root" >"$work/appstream.txt" 2>&1 || {
  cat "$work/appstream.txt"
  exit 1
}

if dpkg-query -W -f='${db:Status-Abbrev}' tunekite 2>/dev/null | grep -q '^.i'; then
  echo "A tunekite package is installed here already: it stays; the package is tried unpacked"
  "${apt[@]}" install --simulate "$deb" >/dev/null
  program="$work/root/usr/bin/tunekite"
  manual=(man -l "$work/root/usr/share/man/man1/tunekite.1.gz")
else
  echo "Installing $deb"
  "${apt[@]}" install "$deb" >/dev/null
  program=tunekite
  manual=(man tunekite)
fi

home="$work/home"
mkdir "$home"
rc=0
HOME="$home" QT_QPA_PLATFORM=offscreen timeout 5 "$program" >"$work/out.txt" 2>&1 || rc=$?

fail() { echo "installed program: $*"; cat "$work/out.txt"; exit 1; }
[ "$rc" -eq 124 ] || fail "ended with status $rc instead of running until stopped"
config="$home/.tunekite_mp3_downloader/download_config.txt"
[ -f "$config" ] || fail "wrote no settings file"
[ "$(head -n 1 "$config")" = "$home/Music" ] || fail "save folder is '$(head -n 1 "$config")', not $home/Music"
MANPAGER=cat MANWIDTH=80 "${manual[@]}" 2>/dev/null | grep -q -- '--download' ||
  fail "its manual page does not open"
echo "installed program: started, chose the Music folder to save into, and has its manual page"
