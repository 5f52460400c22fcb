#!/usr/bin/env bash
# Makes the Windows installer from the program's portable folder with NSIS (Debian's nsis):
#
#   scripts/make-installer.sh DIST VERSION OUTFILE
#
# The installer installs exactly the files of DIST, and its uninstaller removes exactly those
# (then each folder that is left empty), so the lists are written here from DIST itself.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 DIST VERSION OUTFILE" >&2; exit 2; }
dist=$(cd "$1" && pwd)
version=$2
out=$(realpath -m "$3")
script=$(cd "$(dirname "$0")/.." && pwd)/packaging/windows/tunekite.nsi
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT

win() { printf '%s' "$1" | tr / '\\'; }
# "$INSTDIR" or "$INSTDIR\sub\folder" for a folder of DIST ("." for its top).
target() { if [ "$1" = . ]; then echo '$INSTDIR'; else echo "\$INSTDIR\\$(win "$1")"; fi; }
(
  cd "$dist"
  find . -type f | sed 's#^\./##' | sort | while read -r file; do
    echo "SetOutPath \"$(target "$(dirname "$file")")\""
    echo "File \"$dist/$file\""
  done
  echo 'SetOutPath "$INSTDIR"'
) >"$lists/install.nsh"
(
  cd "$dist"
  find . -type f | sed 's#^\./##' | sort | while read -r file; do
    echo "Delete \"\$INSTDIR\\$(win "$file")\""
  done
  # Deepest first; RMDir without /r leaves a folder that still holds anything.
  find . -mindepth 1 -type d | sed 's#^\./##' | sort -r | while read -r dir; do
    echo "RMDir \"\$INSTDIR\\$(win "$dir")\""
  done
) >"$lists/remove.nsh"

size_kb=$(du -sk "$dist" | cut -f1)
mkdir -p "$(dirname "$out")"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DDIST="$dist" -DOUTFILE="$out" \
  -DSIZE_KB="$size_kb" -DFILES_TO_INSTALL="$lists/install.nsh" \
  -DFILES_TO_REMOVE="$lists/remove.nsh" "$script" >&2
echo "$out"
