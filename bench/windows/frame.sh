#!/usr/bin/env bash
# The worst-case frame composed by the 64-bit and the 32-bit Windows builds
# under Wine beside the Linux build's, in the same run: the three frame
# benchmarks take turns, three rounds each, and the medians are compared.
# Both Windows builds run in the one 64-bit prefix, as on 64-bit Windows.
# Each also reports its own peers (the memory floor and SDL's colour-keyed
# blit) as ratios.
#   bench/windows/frame.sh [LINUX_BUILD [WINDOWS_BUILD [WINDOWS32_BUILD]]]
#                          (build, build-win, build-win32)
# Needs the builds made with their benchmarks (./setup.sh, ./setup.sh windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
windows=$(cd "${2:-$root/build-win}" && pwd)
windows32=$(cd "${3:-$root/build-win32}" && pwd)
KORVANE_WINEARCH=win64
source "$root/tests/lib/wine.sh"
new_scratch --into scratch
wine_prefix
cmake --build "$linux" --target frame_bench -j2 >/dev/null
cmake --build "$windows" --target frame_bench -j2 >/dev/null
cmake --build "$windows32" --target frame_bench -j2 >/dev/null

# counters <output>: the median aggregate's counters as "intro floor sdl".
counters() {
    tr -d '\r' <"$1" | grep '^Frame_Ratios.*_median ' | sed 's/.*floor_us=\([0-9.]*\).* intro_us=\([0-9.]*\).* sdl_us=\([0-9.]*\).*/\2 \1 \3/'
}
rounds=3
for i in $(seq $rounds); do
    "$linux/bench/frame/frame_bench" --benchmark_filter=Frame_Ratios >"$scratch/linux-$i" 2>&1
    counters "$scratch/linux-$i" >>"$scratch/linux"
    wine "$windows/bench/frame/frame_bench.exe" --benchmark_filter=Frame_Ratios >"$scratch/windows-$i" 2>&1
    counters "$scratch/windows-$i" >>"$scratch/windows"
    wine "$windows32/bench/frame/frame_bench.exe" --benchmark_filter=Frame_Ratios >"$scratch/windows32-$i" 2>&1
    counters "$scratch/windows32-$i" >>"$scratch/windows32"
done
for run in linux windows windows32; do
    [ "$(wc -l <"$scratch/$run")" -eq $rounds ] || {
        echo "frame.sh: the $run benchmark did not report (see its output):" >&2
        cat "$scratch/$run"-* >&2
        exit 1
    }
done
median() { cut -d' ' -f"$2" "$1" | sort -g | sed -n "$(((rounds + 1) / 2))p"; }
li=$(median "$scratch/linux" 1) lf=$(median "$scratch/linux" 2) ls=$(median "$scratch/linux" 3)
wi=$(median "$scratch/windows" 1) wf=$(median "$scratch/windows" 2) ws=$(median "$scratch/windows" 3)
xi=$(median "$scratch/windows32" 1) xf=$(median "$scratch/windows32" 2) xs=$(median "$scratch/windows32" 3)
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
us() { awk "BEGIN{printf \"%.1f\", $1}"; }
printf '| Worst-case frame, median of %d rounds | Linux | Windows 64-bit under Wine | Windows 32-bit under Wine | 64-bit / Linux | 32-bit / 64-bit |\n|---|---|---|---|---|---|\n' $rounds
printf '| Intro | %s µs | %s µs | %s µs | %s | %s |\n' "$(us "$li")" "$(us "$wi")" "$(us "$xi")" "$(ratio "$wi" "$li")" "$(ratio "$xi" "$wi")"
printf '| Memory floor | %s µs | %s µs | %s µs | %s | %s |\n' "$(us "$lf")" "$(us "$wf")" "$(us "$xf")" "$(ratio "$wf" "$lf")" "$(ratio "$xf" "$wf")"
printf '| SDL colour-keyed blit | %s µs | %s µs | %s µs | %s | %s |\n' "$(us "$ls")" "$(us "$ws")" "$(us "$xs")" "$(ratio "$ws" "$ls")" "$(ratio "$xs" "$ws")"
printf '| Intro / memory floor | %s | %s | %s | | |\n' "$(ratio "$li" "$lf")" "$(ratio "$wi" "$wf")" "$(ratio "$xi" "$xf")"
printf '| SDL blit / intro | %s | %s | %s | | |\n' "$(ratio "$ls" "$li")" "$(ratio "$ws" "$wi")" "$(ratio "$xs" "$xi")"
