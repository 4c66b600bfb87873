#!/usr/bin/env bash
# The Windows build and its tests under Wine.
#   ci/windows.sh build   SDL2 and libxmp for mingw (cached, ci/mingw-deps.sh), the
#                         build-time tools for this machine in build-winhost/, and
#                         the Windows build in build-win/
#   ci/windows.sh test    the same, then the Windows tests under Wine in Xvfb
# ./setup.sh windows runs the first; ./setup.sh test runs the second after the
# Linux tests.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
jobs=$(nproc)

prefix=$(ci/mingw-deps.sh | tail -1)

# The build-time tools (form compiler, embedder) run here, on the build
# machine: built for it, not run under Wine. So do the tests' judges, which
# need the test frameworks, and the Linux intro whose frames the Windows one
# must match. KORVANE_HOST_BUILD names a Linux build to take them from (the
# test command passes its own); otherwise build-winhost/ is made.
host=${KORVANE_HOST_BUILD:-$PWD/build-winhost}
if [ "$what" = test ]; then
  [ -n "${KORVANE_HOST_BUILD:-}" ] || cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=ON >/dev/null
  cmake --build "$host" -j"$jobs" --target formc embed sound_check frame_digests korvane e2e_screen_check audio_match
else
  [ -n "${KORVANE_HOST_BUILD:-}" ] || cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
  cmake --build "$host" -j"$jobs" --target formc embed
fi

cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_MINGW_PREFIX="$prefix" -DKORVANE_HOST_BUILD="$host" >/dev/null
cmake --build build-win -j"$jobs"

case "$what" in
  build) ;;
  test) cd build-win && ctest --output-on-failure -j"$jobs" ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
