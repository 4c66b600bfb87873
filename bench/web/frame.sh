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

# counters <output>: the median aggregate's counters as "intro floor".
counters() {
    grep '^Frame_Ratios.*_median ' "$1" | sed 's/.*floor_us=\([0-9.]*\).* intro_us=\([0-9.]*\).*/\2 \1/'
}
rounds=3
for i in $(seq $rounds); do
    "$linux/bench/frame/frame_bench" --benchmark_filter=Frame_Ratios >"$scratch/linux-$i" 2>&1
    counters "$scratch/linux-$i" >>"$scratch/linux"
    node "$web/bench/frame/frame_bench.js" --benchmark_filter=Frame_Ratios >"$scratch/web-$i" 2>&1
    counters "$scratch/web-$i" >>"$scratch/web"
done
for run in linux web; do
    [ "$(wc -l <"$scratch/$run")" -eq $rounds ] || {
        echo "frame.sh: the $run benchmark did not report (see its output):" >&2
        cat "$scratch/$run"-* >&2
        exit 1
    }
done
median() { cut -d' ' -f"$2" "$1" | sort -g | sed -n "$(((rounds + 1) / 2))p"; }
li=$(median "$scratch/linux" 1) lf=$(median "$scratch/linux" 2)
wi=$(median "$scratch/web" 1) wf=$(median "$scratch/web" 2)
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
us() { awk "BEGIN{printf \"%.1f\", $1}"; }
printf '| Worst-case frame, median of %d rounds | Linux | WebAssembly (node %s) | WebAssembly / Linux |\n|---|---|---|---|\n' \
    $rounds "$(node --version)"
printf '| Intro | %s µs | %s µs | %s |\n' "$(us "$li")" "$(us "$wi")" "$(ratio "$wi" "$li")"
printf '| Memory floor | %s µs | %s µs | %s |\n' "$(us "$lf")" "$(us "$wf")" "$(ratio "$wf" "$lf")"
printf '| Intro / memory floor | %s | %s | |\n' "$(ratio "$li" "$lf")" "$(ratio "$wi" "$wf")"
