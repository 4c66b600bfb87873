#!/usr/bin/env bash
# The worst-case frame composed by the browser build's WebAssembly (run by
# node, the engine of Chromium) beside the Linux build's, in the same run:
# the two frame benchmarks take turns, three rounds each, and the medians are
# compared. Each also reports its memory floor (a fill and a memcpy of every
# sprite row); the Linux one SDL's colour-keyed blit as well, which the
# page's SDL (its sound only) does not have.
#   bench/web/frame.sh [LINUX_BUILD [WEB_BUILD]]      (build, build-web)
# Needs both builds made (./setup.sh, ./setup.sh web); builds Google
# Benchmark for WebAssembly into the cache the first time (about a minute).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
web=$(cd "${2:-$root/build-web}" && pwd)
source "$root/tests/lib/toolkit.sh"
new_scratch --into scratch

prefix=$("$root/ci/web-deps.sh" --bench | tail -1)
export NODE_PATH=/usr/share/nodejs
# Configured again, so that the web build finds Google Benchmark.
emcmake cmake -S "$root" -B "$web" -DKORVANE_WEB_PREFIX="$prefix" >/dev/null 2>&1 ||
    emcmake cmake -S "$root" -B "$web" -DKORVANE_WEB_PREFIX="$prefix" >/dev/null
cmake --build "$linux" --target frame_bench -j2 >/dev/null
cmake --build "$web" --target frame_bench -j2 >/dev/null

source "$root/bench/frame/rounds.sh"
rounds=3
for i in $(seq $rounds); do
    frame_turn linux "$i" "$linux/bench/frame/frame_bench"
    frame_turn web "$i" node "$web/bench/frame/frame_bench.js"
done
frame_reported linux web
li=$(frame_median linux 1) lf=$(frame_median linux 2)
wi=$(frame_median web 1) wf=$(frame_median web 2)
printf '| Worst-case frame, median of %d rounds | Linux | WebAssembly (node %s) | WebAssembly / Linux |\n|---|---|---|---|\n' \
    $rounds "$(node --version)"
printf '| Intro | %s µs | %s µs | %s |\n' "$(us "$li")" "$(us "$wi")" "$(ratio "$wi" "$li")"
printf '| Memory floor | %s µs | %s µs | %s |\n' "$(us "$lf")" "$(us "$wf")" "$(ratio "$wf" "$lf")"
printf '| Intro / memory floor | %s | %s | |\n' "$(ratio "$li" "$lf")" "$(ratio "$wi" "$wf")"
