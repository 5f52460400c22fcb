#!/usr/bin/env bash
# Fails when a C++ file is not laid out as .clang-format says, and prints the command that fixes
# it. Run by the test script; clang-format comes with the --tests group of install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v clang-format >/dev/null || { echo "clang-format is missing: scripts/install-deps.sh --tests"; exit 1; }
mapfile -t files < <(git ls-files '*.h' '*.cpp')
# One clang-format run for all files; each complaint starts with the file's name.
mapfile -t unformatted < <(clang-format --dry-run "${files[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "These files are not formatted with the repository's .clang-format:"
  printf '  %s\n' "${unformatted[@]}"
  echo "Fix them with:"
  echo "  git ls-files '*.h' '*.cpp' | xargs clang-format -i"
  exit 1
fi
echo "Formatting: ${#files[@]} files follow .clang-format"
