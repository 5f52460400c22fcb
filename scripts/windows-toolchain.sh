# shellcheck shell=bash
# Sourced by the scripts that cross-build for Windows: $toolchain, the CMake toolchain file, and
# $host, the host triple it names (for configure's --host and the tools' prefix: $host-strip).
toolchain=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/mingw-w64.cmake
host=$(sed -n 's/^set(MINGW_HOST \([^ )]*\))$/\1/p' "$toolchain")
[ -n "$host" ] || { echo "$toolchain sets no MINGW_HOST" >&2; exit 1; }
