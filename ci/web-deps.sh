#!/usr/bin/env bash
# Installs what the browser build needs on Debian 12 (emscripten, Chromium
# and Firefox for its tests) and builds SDL2 and libxmp for WebAssembly with
# Debian's emscripten, from Debian's own source packages of the versions
# Linux uses, into a cache folder outside the source tree (KORVANE_CACHE, by default
# ~/.cache/korvane). A cache made from the same versions and the same
# script is reused as it is.
#
#   ci/web-deps.sh [--bench]   --bench: Google Benchmark too, for the frame
#                              benchmark (bench/web/frame.sh); the page and its
#                              tests do not need it
#
# Prints the cache's prefix (the folder with include/ and lib/) on its last
# line. Nothing is downloaded but Debian's source packages: emscripten's own
# SDL2 port (2.0.20) would be fetched from elsewhere, so it is never used.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVANE_CACHE:-$HOME/.cache/korvane}
prefix=$cache/web-wasm32
jobs=${KORVANE_JOBS:-2}
bench=false
case "${1:-}" in
  --bench) bench=true ;;
  "") ;;
  *) echo "usage: $0 [--bench]" >&2; exit 2 ;;
esac
. "$root/ci/lib/debsrc.sh"

install_missing emscripten chromium firefox-esr dpkg-dev cmake make pkg-config libsdl2-dev libxmp-dev
$bench && install_missing libbenchmark-dev
# Node and npm for the page's tools: a Node that came with its own npm
# conflicts with Debian's npm package, so each is installed only where missing.
command -v node >/dev/null || install_missing nodejs
command -v npm >/dev/null || install_missing npm
# Debian's emcc finds acorn there.
export NODE_PATH=/usr/share/nodejs

sdl=$(source_of libsdl2-dev)
xmp=$(source_of libxmp-dev)
emver=$(dpkg-query -W -f='${Version}' emscripten)
sdl_key="$sdl $emver $(recipe sdl | sha256sum | cut -c1-16)"
xmp_key="$xmp $emver $(recipe xmp | cat - "$root/ci/mingw/xmp_formats.c" | sha256sum | cut -c1-16)"
bm_key=
if $bench; then
  bm=$(source_of libbenchmark-dev)
  bm_key="$bm $emver $({ recipe benchmark; declare -f build_google_benchmark; } | sha256sum | cut -c1-16)"
fi
built() {
  have_key sdl2 "$sdl_key" && have_key libxmp "$xmp_key" && { ! $bench || have_key benchmark "$bm_key"; }
}
if built; then
  echo "$prefix"
  exit 0
fi
# One build at a time into the cache, which builds of other trees share: a
# second one waits for the first and then finds its work done.
mkdir -p "$cache"
exec 9>"$cache/web-deps.lock"
flock 9
if built; then
  echo "$prefix"
  exit 0
fi

private_source_apt "$cache/web-apt"
work=$cache/web-build
rm -rf "$work"
mkdir -p "$work" "$prefix"

# recipe sdl
# SDL2 static, position-independent (it goes into a main module that loads
# a side module), smallest code, and without what a program that draws its
# picture itself and plays sound does not use: the intro's browser driver
# draws on the canvas itself, so SDL is its sound only (no video or
# renderer, whose software blitters would be most of the page). Its audio
# needs the events subsystem.
if ! have_key sdl2 "$sdl_key"; then
  rm -f "$prefix/sdl2.key"
  sdlsrc=$(unpack_source "$work" "$sdl")
  emcmake cmake -S "$sdlsrc" -B "$work/sdl2-build" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_FLAGS_MINSIZEREL="-Oz -DNDEBUG" -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DCMAKE_C_FLAGS="-fPIC" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_STATIC_PIC=ON \
    -DSDL_VIDEO=OFF -DSDL_RENDER=OFF -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF \
    -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF -DSDL_HIDAPI=OFF \
    -DSDL_LOCALE=OFF -DSDL_MISC=OFF -DSDL_FILESYSTEM=OFF -DSDL_THREADS=OFF -DSDL_LOADSO=OFF \
    -DSDL_DUMMYAUDIO=OFF -DSDL_DISKAUDIO=OFF -DSDL_DUMMYVIDEO=OFF -DSDL_OFFSCREEN=OFF >&2
  cmake --build "$work/sdl2-build" -j"$jobs" >&2
  cmake --install "$work/sdl2-build" >&2
  echo "$sdl_key" >"$prefix/sdl2.key"
fi
# end sdl

# recipe xmp
# libxmp as for Windows (ci/mingw-deps.sh): the packers' and converters'
# code left out, our table of formats (ci/mingw/xmp_formats.c: MOD, XM, IT,
# S3M) in place of its own, no Amiga 500 simulation; smallest code,
# position-independent for the player's side module, and its functions
# hidden so that only what the player calls stays in that module.
if ! have_key libxmp "$xmp_key"; then
  rm -f "$prefix/libxmp.key"
  xmpsrc=$(unpack_source "$work" "$xmp")
  cp "$root/ci/mingw/xmp_formats.c" "$xmpsrc/src/format.c"
  sed -i 's|^#define LIBXMP_PAULA_SIMULATOR$|/* no Amiga 500 simulation */|' "$xmpsrc/src/common.h"
  grep -q '^/\* no Amiga 500 simulation \*/$' "$xmpsrc/src/common.h"
  (cd "$xmpsrc" &&
    emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" --enable-static --disable-shared \
      CFLAGS="-Oz -fPIC -fvisibility=hidden -DXMP_SYM_VISIBILITY -DLIBXMP_NO_PROWIZARD -DLIBXMP_NO_DEPACKERS" &&
    emmake make -j"$jobs" &&
    emmake make install) >&2
  echo "$xmp_key" >"$prefix/libxmp.key"
fi
# end xmp

# recipe benchmark
# Google Benchmark, for the frame benchmark run by node.
if $bench && ! have_key benchmark "$bm_key"; then
  rm -f "$prefix/benchmark.key"
  build_google_benchmark "$bm" emcmake cmake
  echo "$bm_key" >"$prefix/benchmark.key"
fi
# end benchmark

rm -rf "$work"
echo "$prefix"
