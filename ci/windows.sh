#!/usr/bin/env bash
# The Windows builds and their tests under Wine.
#   ci/windows.sh build   SDL2 and libxmp for mingw (cached, ci/mingw-deps.sh), the
#                         build-time tools for this machine in build-winhost/, the
#                         64-bit Windows build in build-win/ and the 32-bit one in
#                         build-win32/, and their release archives in release/
#   ci/windows.sh test    the same, then the Windows tests of each build under
#                         Wine in Xvfb: the 64-bit build's in a 64-bit prefix,
#                         the 32-bit build's in a 32-bit one
# ./setup.sh windows runs the first; ./setup.sh test runs the second after the
# Linux tests.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
jobs=$(nproc)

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

# The same sources and toolchain file for each processor; each build makes
# its release archive in the one folder of release outputs.
builds=("x86_64 build-win" "i686 build-win32")
for row in "${builds[@]}"; do
  read -r arch dir <<<"$row"
  prefix=$(ci/mingw-deps.sh "$arch" | tail -1)
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DKORVANE_WINDOWS_ARCH="$arch" \
    -DCMAKE_BUILD_TYPE=Release -DKORVANE_MINGW_PREFIX="$prefix" -DKORVANE_HOST_BUILD="$host" \
    -DKORVANE_RELEASE_DIR="$PWD/release" >/dev/null
  cmake --build "$dir" -j"$jobs"
done

case "$what" in
  build) ;;
  test)
    # Each build's tests know their Wine prefix (tests/windows/CMakeLists.txt).
    status=0
    for row in "${builds[@]}"; do
      read -r arch dir <<<"$row"
      echo "=== Windows tests, $arch ($dir)"
      (cd "$dir" && ctest --output-on-failure -j"$jobs") || status=1
    done
    exit "$status" ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
