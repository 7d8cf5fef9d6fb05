#!/usr/bin/env bash
# Prints the pkg-config folder of an FFmpeg new enough for zelm (as root), or nothing when the
# system's own FFmpeg is. Otherwise builds Debian 13's ffmpeg source package once into
#   $ZELM_DEPS (default /opt/zelm-deps)/ffmpeg-<Debian version>-<hash of the configure line>
# and reuses it while neither changes. Build log on stderr.
set -euo pipefail

# Keep in step with the versions CMakeLists.txt asks for.
required=(libavcodec:61.19.100 libavformat:61.7.100 libavutil:59.39.100 libswscale:8.3.100)

new_enough() {
  local module
  for module in "${required[@]}"; do
    pkg-config --atleast-version="${module#*:}" "${module%%:*}" 2>/dev/null || return 1
  done
}
if new_enough; then
  exit 0
fi

# Every decoder, demuxer and parser stays; nothing that writes, filters, grabs or connects.
# --disable-autodetect also drops threads, which the decoders need. The libraries carry their
# own rpath, so they find each other without LD_LIBRARY_PATH.
configure_flags=(--enable-shared --disable-static --enable-rpath
                 --disable-programs --disable-doc
                 --disable-encoders --disable-muxers --disable-filters --disable-devices
                 --disable-avdevice --disable-avfilter --disable-network
                 --disable-autodetect --enable-pthreads --enable-zlib --enable-libdav1d)

# Source only: a deb-src entry, so no binary package ever comes from Debian 13.
. "$(dirname "$0")/trixie-sources.sh"
ensure_trixie_sources
newest_source() {
  apt-cache showsrc ffmpeg 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
version=$(newest_source)
case "$version" in
  *:7.*|7.*|*:[89].*|[89].*) ;;
  *) apt-get update -qq >&2; version=$(newest_source) ;;
esac
case "$version" in
  *:7.*|7.*|*:[89].*|[89].*) ;;
  *) echo "build-ffmpeg: no ffmpeg 7 source package for trixie (found '${version:-none}')" >&2; exit 1 ;;
esac

deps=${ZELM_DEPS:-/opt/zelm-deps}
hash=$(printf '%s\n' "${configure_flags[@]}" | sha256sum | cut -c1-8)
prefix=$deps/ffmpeg-${version#*:}-$hash
# Written last, so an interrupted build is built again.
marker=$prefix/.zelm-built

if [ ! -f "$marker" ]; then
  echo "Building FFmpeg ${version#*:} into $prefix" >&2
  work=$deps/src/ffmpeg-${version#*:}-$hash
  rm -rf "$prefix" "$work"
  mkdir -p "$work"
  (
    cd "$work"
    # apt checks the downloaded files against the signed source index.
    apt-get source --download-only "ffmpeg=$version" >&2
    dpkg-source -x ffmpeg_*.dsc src >&2
    cd src
    ./configure --prefix="$prefix" "${configure_flags[@]}" >&2
    make -j"$(nproc)" >&2
    make install >&2
  )
  rm -rf "$work"
  touch "$marker"
fi
echo "$prefix/lib/pkgconfig"
