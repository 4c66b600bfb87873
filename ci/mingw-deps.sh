#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12 (the mingw-w64 cross
# compilers, Wine, Xvfb) and cross-builds SDL2, libxmp and Google Benchmark
# (for the frame benchmark) for Windows, static, from Debian's own source
# packages of the versions Linux uses, into a cache folder outside the source
# tree. A cache made from the same versions and the same script is reused as
# it is.
#   ci/mingw-deps.sh [x86_64|i686]   64-bit Windows (the default) or 32-bit
#
# Prints the cache's prefix (the folder with include/ and lib/) on its last
# line. The machine's apt configuration is never changed: apt reads a private
# list of source archives derived from the machine's own list.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${KORVANE_CACHE:-$HOME/.cache/korvane}
arch=${1:-x86_64}
case "$arch" in
  x86_64 | i686) ;;
  *) echo "usage: $0 [x86_64|i686]" >&2; exit 2 ;;
esac
host=$arch-w64-mingw32
prefix=$cache/mingw-$arch
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DKORVANE_WINDOWS_ARCH="$arch")
jobs=${KORVANE_JOBS:-2}

debarch=${arch//_/-}
. "$root/ci/lib/debsrc.sh"
install_missing "g++-mingw-w64-$debarch-posix" "gcc-mingw-w64-$debarch-posix" "binutils-mingw-w64-$debarch" \
  wine wine64 xvfb dpkg-dev cmake make pkg-config libsdl2-dev libxmp-dev libbenchmark-dev

# The versions Linux builds against. Each library is rebuilt when its version
# or the way this script builds it changes, and only then.
sdl=$(source_of libsdl2-dev)
xmp=$(source_of libxmp-dev)
sdl_key="$sdl $(recipe sdl | cat - "$root/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)"
xmp_key="$xmp $(recipe xmp | cat - "$root/ci/mingw/xmp_formats.c" | sha256sum | cut -c1-16)"
bm=$(source_of libbenchmark-dev)
bm_key="$bm $({ recipe benchmark; declare -f build_google_benchmark; } | cat - "$root/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)"
built() { have_key sdl2 "$sdl_key" && have_key libxmp "$xmp_key" && have_key benchmark "$bm_key"; }
if built; then
  echo "$prefix"
  exit 0
fi
# One build at a time into the cache, which builds of other trees share: a
# second one waits for the first and then finds its work done.
mkdir -p "$cache"
exec 9>"$cache/mingw-deps.lock"
flock 9
if built; then
  echo "$prefix"
  exit 0
fi

private_source_apt "$cache/apt"
work=$cache/mingw-build-$arch
rm -rf "$work"
mkdir -p "$work" "$prefix"

# recipe sdl
if ! have_key sdl2 "$sdl_key"; then
  rm -f "$prefix/sdl2.key"
  (cd "$work" && apt-get "${aptopts[@]}" source "$sdl") >&2
  sdlsrc=$(find "$work" -maxdepth 1 -type d -name 'libsdl2-*' | head -1)
  cmake -S "$sdlsrc" -B "$work/sdl2-build" "${toolchain[@]}" \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF >&2
  cmake --build "$work/sdl2-build" -j"$jobs" >&2
  cmake --install "$work/sdl2-build" >&2
  echo "$sdl_key" >"$prefix/sdl2.key"
fi
# end sdl

# recipe xmp
# libxmp with every function in its own section, so that a program keeps
# only what it calls; without the packers' and converters' code, with our
# table of formats in place of its own (ci/mingw/xmp_formats.c), with the C
# runtime's own printf (mingw's own is 20 KB), and without unwind tables:
# no exception ever passes through C code.
if ! have_key libxmp "$xmp_key"; then
  rm -f "$prefix/libxmp.key"
  (cd "$work" && apt-get "${aptopts[@]}" source "$xmp") >&2
  xmpsrc=$(find "$work" -maxdepth 1 -type d -name 'libxmp-*' | head -1)
  cp "$root/ci/mingw/xmp_formats.c" "$xmpsrc/src/format.c"
  # Nor the Amiga 500 simulation, which only the A500 flag selects and the
  # player never sets: every other path plays exactly as without this.
  sed -i 's|^#define LIBXMP_PAULA_SIMULATOR$|/* no Amiga 500 simulation */|' "$xmpsrc/src/common.h"
  grep -q '^/\* no Amiga 500 simulation \*/$' "$xmpsrc/src/common.h"
  (cd "$xmpsrc" &&
    ./configure --host="$host" --prefix="$prefix" --enable-static --disable-shared \
      CC="$host-gcc-posix" CFLAGS="-Os -ffunction-sections -fdata-sections -DLIBXMP_NO_PROWIZARD -DLIBXMP_NO_DEPACKERS -D__USE_MINGW_ANSI_STDIO=0 -fno-asynchronous-unwind-tables -fno-unwind-tables" &&
    make -j"$jobs" &&
    make install) >&2
  echo "$xmp_key" >"$prefix/libxmp.key"
fi
# end xmp

# recipe benchmark
# Google Benchmark, for the frame benchmark's Windows build.
if ! have_key benchmark "$bm_key"; then
  rm -f "$prefix/benchmark.key"
  build_google_benchmark "$bm" cmake "${toolchain[@]}"
  echo "$bm_key" >"$prefix/benchmark.key"
fi
# end benchmark

rm -rf "$work"
echo "$prefix"
