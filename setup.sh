#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and then runs the
# intro (./setup.sh run) or every test (./setup.sh test).
set -euo pipefail
cd "$(dirname "$0")"
what="${1:-run}"
case "$what" in
  run | test | windows | web) ;;
  *) echo "usage: $0 [run|test|windows|web]" >&2; exit 2 ;;
esac

# Running needs only the compiler and the two libraries; the tests need their frameworks,
# an X server and its tools, the desktop's checkers for the installed files, and FFmpeg's
# libraries and programs for korvane-capture and its tests.
packages=(build-essential cmake pkg-config libsdl2-dev libxmp-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev
             xvfb xdotool imagemagick sox openbox inotify-tools x11-utils clang libclang-rt-dev llvm libgl1-mesa-dri gdb
             desktop-file-utils appstream
             libavformat-dev libavcodec-dev libswscale-dev libswresample-dev ffmpeg
             # The 32-bit Windows build's tests run in 32-bit Wine.
             wine32:i386)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  # wine32 comes from the i386 architecture, which apt learns of here.
  if printf '%s\n' "${missing[@]}" | grep -q ':i386$' && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

case "$what" in
  run)
    # Only the intro, its player library and the tools that build them: the first start
    # comes sooner.
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF -DKORVANE_CAPTURE=OFF
    cmake --build build -j"$(nproc)" --target korvane
    exec ./build/korvane ;;
  test)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=ON
    cmake --build build -j"$(nproc)"
    (cd build && ctest --output-on-failure -j"$(nproc)")
    # The Windows builds and their tests under Wine, in build-win/ (64-bit)
    # and build-win32/ (32-bit), with the tools and the judges of the build above.
    KORVANE_HOST_BUILD="$PWD/build" ci/windows.sh test
    # The browser page and its tests in headless Chromium, in build-web/.
    KORVANE_HOST_BUILD="$PWD/build" exec ci/web.sh test ;;
  windows)
    # The same tree for 64-bit and 32-bit Windows, into build-win/ and
    # build-win32/, and their release archives into release/ (ci/windows.sh).
    exec ci/windows.sh build ;;
  web)
    # The intro as one self-contained page, build-web/korvane.html (ci/web.sh).
    exec ci/web.sh build ;;
esac
