#!/usr/bin/env bash
# The browser build and its tests in headless Chromium.
#   ci/web.sh build   SDL2 and libxmp for WebAssembly (cached, ci/web-deps.sh),
#                     the npm tools (web/package-lock.json), the build-time tools
#                     for this machine, and the page build-web/korvane.html
#   ci/web.sh test    the same, then the browser tests (tests/web/)
# ./setup.sh web runs the first; ./setup.sh test runs the second after the
# Linux and Windows tests.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
case "$what" in
  build | test) ;;
  *) echo "usage: $0 [build|test]" >&2; exit 2 ;;
esac
jobs=$(nproc)

prefix=$(ci/web-deps.sh | tail -1)
# Debian's emcc finds acorn there.
export NODE_PATH=/usr/share/nodejs

# The npm packages the build and the tests use, exactly as the lock file
# says; installed again only when the lock file changed.
if ! cmp -s web/package-lock.json web/node_modules/.korvane-lock 2>/dev/null; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error) >&2
  cp web/package-lock.json web/node_modules/.korvane-lock
fi

# The build-time tools (form compiler, embedder) run on this machine, and
# the tests compare the page with the Linux intro: both come from a build for
# this machine, KORVANE_HOST_BUILD or build/.
host=${KORVANE_HOST_BUILD:-$PWD/build}
[ -f "$host/CMakeCache.txt" ] || cmake -S . -B "$host" -DCMAKE_BUILD_TYPE=Release -DKORVANE_TESTS=OFF >/dev/null
if [ "$what" = test ]; then
  # sound_check, the judge of the sound, exists where the host build has tests.
  targets=(formc embed korvane)
  grep -q '^KORVANE_TESTS:BOOL=ON' "$host/CMakeCache.txt" && targets+=(sound_check)
  cmake --build "$host" -j"$jobs" --target "${targets[@]}"
else
  cmake --build "$host" -j"$jobs" --target formc embed
fi

emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_WEB_PREFIX="$prefix" -DKORVANE_HOST_BUILD="$host" >/dev/null
cmake --build build-web -j"$jobs"

if [ "$what" = test ]; then
  cd build-web && ctest --output-on-failure
fi
