#!/usr/bin/env bash
# The recipe for the Windows program's dependencies: Qt (Core, Gui, Widgets), libcurl with
# Schannel, libzip, LAME and an ffmpeg.exe that holds only what the program uses, cross-built
# with mingw-w64 from Debian's own source packages. Prints the folder that holds them all.
#
#   scripts/windows-deps.sh [PART...]     PART: one of $parts below (default: all)
#
# Each part is built once into a cache outside the clone, in a folder keyed by its own recipe
# (its function below), the parts it uses, the toolchain file and the versions of the compiler
# and of the host Qt whose tools (moc, rcc, uic) the cross build borrows: a changed recipe
# rebuilds that part and what uses it, an unchanged one is reused. A part that was interrupted
# goes on where it stopped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/windows-toolchain.sh
source "$here/windows-toolchain.sh"
# In the order they are built: a part after those it uses.
parts=(lame ffmpeg curl libzip qtbase)
declare -A uses=([ffmpeg]=lame)
jobs=$(nproc)
cache=${TUNEKITE_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tunekite-windows}
mkdir -p "$cache/src"
log() { echo "windows-deps: $*" >&2; }

# The demuxers the program lets FFmpeg use, and the encoder, muxer, input device and filter it
# asks for, are named once, in download/ffmpeg_tools.h, and ffmpeg.exe gets exactly those: one
# missing would fail every download of its format (or every download) on Windows.
header=$(dirname "$here")/download/ffmpeg_tools.h
header_string() { # NAME -> the comma-separated names of the string constant NAME
  local found
  found=$(tr -s ' \n' ' ' <"$header" | grep -o "\b$1 \?= \?\"[^\"]*\"" | sed 's/.*"\(.*\)"/\1/') || true
  if ! [[ $found =~ ^[a-z0-9_]+(,[a-z0-9_]+)*$ ]]; then
    log "$header does not give $1 once, as FFmpeg names (found: '$found')"
    exit 1
  fi
  echo "$found"
}
audio_formats=$(header_string AUDIO_FORMAT_WHITELIST)
cover_jpeg=$(header_string COVER_FORMAT_JPEG)
cover_png=$(header_string COVER_FORMAT_PNG)
mp3_encoder=$(header_string MP3_ENCODER)
mp3_muxer=$(header_string MP3_MUXER)
silence_device=$(header_string SILENCE_DEVICE)
silence_source=$(header_string SILENCE_SOURCE)
# configure knows a picture's pipe demuxer ("jpeg_pipe" when running) as image_jpeg_pipe.
demuxers=$(tr , '\n' <<<"$audio_formats,$cover_jpeg,$cover_png" | sed 's/^.*_pipe$/image_&/' | paste -sd,)

# Sources: Debian's, through apt (install-deps.sh --windows adds the deb-src entry). The
# upstream tarball is used as it is; Debian's patches are for Debian's own build.
fetch() { # source-package -> the unpacked folder on stdout
  local dir=$cache/src/$1
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && apt-get source --download-only "$1" >/dev/null 2>&1) ||
      { log "apt-get source $1 failed (no deb-src entry? run scripts/install-deps.sh --windows)"; exit 1; }
    local tarball
    for tarball in "$dir"/*.orig.tar.*; do [[ $tarball == *.asc ]] || break; done
    tar -C "$dir" -xf "$tarball"
    rm -f "$dir"/*.tar.* "$dir"/*.dsc
    touch "$dir/.unpacked"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# Runs in the part's folder: $out is where it installs, $build its build folder, $1... the
# prefixes of the parts it uses.
run_logged() { "$@" >>"$build.log" 2>&1 || { tail -40 "$build.log" >&2; exit 1; }; }
cmake_part() { # source-dir cmake-args...
  local src=$1
  shift
  run_logged cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_BUILD_TYPE=Release "$@"
  run_logged cmake --build "$build" --parallel "$jobs"
  run_logged cmake --install "$build"
}

build_lame() {
  local src
  src=$(fetch lame)
  rm -rf "$build" && cp -a "$src" "$build" && cd "$build"
  run_logged ./configure --host="$host" CC="$host-gcc-posix" --prefix="$out" --disable-shared \
    --enable-static --disable-frontend --disable-decoder --disable-gtktest --disable-analyzer-hooks
  run_logged make -j"$jobs"
  run_logged make install
}

build_ffmpeg() { # uses lame
  local src lame=$1
  src=$(fetch ffmpeg)
  mkdir -p "$build" && cd "$build"
  # Only what the program asks of it: the demuxers it allows (its audio formats and the cover's
  # JPEG and PNG pipes) and their decoders, LAME (configure's switch for the library is the
  # encoder's name), the MP3 muxer (ID3v2 is part of it), the file and pipe protocols, and the
  # silence source through its input device for the cover's check. One
  # static executable: nothing to ship beside it. It reads files from strangers, so it is built
  # with the stack protector, whose support (libssp) -static links into it.
  run_logged "$src/configure" --prefix="$out" --enable-cross-compile --target-os=mingw32 \
    --arch=x86_64 --cross-prefix="$host-" --cc="$host-gcc-posix" --cxx="$host-g++-posix" \
    --pkg-config=false --extra-cflags="-I$lame/include -fstack-protector-strong" \
    --extra-ldflags="-L$lame/lib -static -fstack-protector-strong" \
    --disable-everything --disable-autodetect --disable-doc --disable-debug --disable-network \
    --disable-ffplay --disable-ffprobe --disable-shared --enable-static --disable-postproc \
    --disable-swscale --enable-w32threads --enable-zlib --enable-swresample \
    --enable-"$mp3_encoder" --enable-encoder="$mp3_encoder" --enable-muxer="$mp3_muxer" \
    --enable-demuxer="$demuxers" \
    --enable-decoder=mp3,mp3float,aac,aac_latm,alac,vorbis,opus,flac,pcm_s16le,pcm_s16be,pcm_s24le,pcm_s32le,pcm_f32le,pcm_f64le,pcm_u8,pcm_alaw,pcm_mulaw,mjpeg,png \
    --enable-parser=mpegaudio,aac,aac_latm,flac,vorbis,opus,mjpeg,png \
    --enable-protocol=file,pipe --enable-indev="$silence_device" \
    --enable-filter="$silence_source",aresample,aformat,anull,atrim,null,format,trim
  # configure only warns about a name it does not know.
  local demuxer
  for demuxer in ${demuxers//,/ }; do
    grep -qx "#define CONFIG_${demuxer^^}_DEMUXER 1" config_components.h ||
      { log "FFmpeg $(basename "$src") has no demuxer $demuxer (see $header)"; exit 1; }
  done
  run_logged make -j"$jobs"
  run_logged make install
}

build_curl() {
  # HTTP and HTTPS only, TLS through Windows' own Schannel (no CA bundle to ship).
  cmake_part "$(fetch curl)" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DHTTP_ONLY=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
    -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBPSL=OFF -DENABLE_UNIX_SOCKETS=OFF
}

build_libzip() {
  cmake_part "$(fetch libzip)" -DBUILD_SHARED_LIBS=ON -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF
}

build_qtbase() {
  # The longest part. The host tools come from Debian's own Qt (the toolchain file). Debian's
  # +dfsg source has no wintab.h (non-free), hence no tablet events; Qt 6.4's Windows plugin
  # needs OpenGL on. Text is drawn with DirectWrite, so no FreeType.
  cmake_part "$(fetch qt6-base)" -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_opengl=ON -DFEATURE_vulkan=OFF -DFEATURE_freetype=OFF -DFEATURE_fontconfig=OFF \
    -DFEATURE_gif=OFF -DFEATURE_openssl=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_system_zlib=ON
}

base=$({
  cat "$toolchain"
  "$host-g++-posix" --version | head -1
  dpkg-query -W -f='${Version}\n' qt6-base-dev-tools
})
declare -A key
for part in "${parts[@]}"; do
  key[$part]=$({
    echo "$base"
    declare -f "build_$part" run_logged cmake_part
    # Read from the header, so not in the recipe's text.
    [ "$part" != ffmpeg ] || echo "$demuxers $mp3_encoder $mp3_muxer $silence_device $silence_source"
    for dep in ${uses[$part]:-}; do echo "${key[$dep]}"; done
  } | sha256sum | cut -c1-12)
done

build_part() {
  local part=$1 dir=$cache/$1-${key[$1]}
  [ -f "$dir/done" ] && return 0
  log "$part"
  local args=()
  for dep in ${uses[$part]:-}; do
    build_part "$dep"
    args+=("$cache/$dep-${key[$dep]}/prefix")
  done
  local started=$SECONDS
  mkdir -p "$dir"
  (out=$dir/prefix build=$dir/build && "build_$part" "${args[@]}")
  touch "$dir/done"
  log "$part built in $((SECONDS - started)) s"
}

if [ $# -gt 0 ]; then
  for part in "$@"; do build_part "$part"; done
  exit 0
fi
for part in "${parts[@]}"; do build_part "$part"; done

# All of them in one prefix (hard links), for the program's build to find.
all=$cache/prefix-$(for p in "${parts[@]}"; do echo "${key[$p]}"; done | sha256sum | cut -c1-12)
if [ ! -f "$all/done" ]; then
  rm -rf "$all" && mkdir -p "$all"
  for p in "${parts[@]}"; do cp -al "$cache/$p-${key[$p]}/prefix/." "$all/"; done
  touch "$all/done"
fi
# Finished folders of older recipes are of no further use.
for dir in "$cache"/*-*/; do
  dir=${dir%/}
  case " $(for p in "${!key[@]}"; do echo -n "$p-${key[$p]} "; done)$(basename "$all") " in
    *" $(basename "$dir") "*) ;;
    *) [ -f "$dir/done" ] && rm -rf "$dir" ;;
  esac
done
echo "$all"
