#!/usr/bin/env bash
# Proves that the release files are reproducible: builds the committed sources twice, in two
# clones at paths of different lengths and at different times, as a user would (the README's
# package command; scripts/build-windows.sh), and compares the files byte for byte.
#
#   scripts/check-reproducible.sh [deb] [zip]     (default: both)
#
# Prints each file's SHA-256 from both builds. When they differ, diffoscope (Debian's
# diffoscope-minimal; installed when missing) says where, and the run fails. Both builds of the
# zip use the one Windows dependency cache (scripts/windows-deps.sh), as every build does.
# Takes about two package builds and two Windows program builds; the folders are removed after.
# shellcheck disable=SC2317 # build_deb and build_zip are called by name, as "build_$1"
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(deb zip)
jobs=$(nproc)
[ "$jobs" -le 2 ] || jobs=2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first=$work/a/tunekite
second=$work/a-much-longer-folder-name/elsewhere/tunekite

clone() {
  git clone --quiet --no-hardlinks "$root" "$1"
  # The working copy's time and permissions are the clone's own; the build must not care.
  chmod -R g-w,o-w "$1"
}

build_deb() (
  cd "$1"
  cmake --preset default >/dev/null
  cmake --build --preset default -j"$jobs" --target package >/dev/null
  ls "$1"/build/tunekite_*.deb
)

build_zip() (
  cd "$1"
  scripts/build-windows.sh >/dev/null
  ls "$1"/build-win-release/tunekite-*-windows-x64.zip
)

compare() { # kind
  local a b
  a=$("build_$1" "$first")
  # Another minute on the clock, another umask: neither may show in the file.
  sleep 61
  b=$(umask 0077 && "build_$1" "$second")
  echo "$1 (first build):  $(sha256sum "$a" | cut -d' ' -f1)  $(basename "$a")"
  echo "$1 (second build): $(sha256sum "$b" | cut -d' ' -f1)  $(basename "$b")"
  if cmp -s "$a" "$b"; then
    echo "$1: identical"
    return 0
  fi
  echo "$1: the two builds differ" >&2
  command -v diffoscope >/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get -y -qq install --no-install-recommends diffoscope-minimal >/dev/null
  diffoscope --text - "$a" "$b" | head -n 200 >&2 || true
  return 1
}

clone "$first"
clone "$second"
if [[ " ${kinds[*]} " == *" zip "* ]]; then
  scripts/install-deps.sh --windows
  export TUNEKITE_DEPS_INSTALLED=1 # once for both builds (see install-deps.sh)
fi
status=0
for kind in "${kinds[@]}"; do
  case $kind in
    deb | zip) compare "$kind" || status=1 ;;
    *) echo "usage: $0 [deb] [zip]" >&2; exit 2 ;;
  esac
done
exit $status
