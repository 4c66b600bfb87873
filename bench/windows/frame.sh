#!/usr/bin/env bash
# The worst-case frame composed by the Windows build under Wine beside the
# Linux build's, in the same run: the two frame benchmarks take turns, three
# rounds each, and the medians are compared. Each also reports its own
# peers (the memory floor and SDL's colour-keyed blit) as ratios.
#   bench/windows/frame.sh [LINUX_BUILD [WINDOWS_BUILD]]   (build, build-win)
# Needs both builds made with their benchmarks (./setup.sh, ./setup.sh windows).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
linux=$(cd "${1:-$root/build}" && pwd)
windows=$(cd "${2:-$root/build-win}" && pwd)
source "$root/tests/lib/wine.sh"
new_scratch --into scratch
wine_prefix
cmake --build "$linux" --target frame_bench -j2 >/dev/null
cmake --build "$windows" --target frame_bench -j2 >/dev/null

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
done
[ "$(wc -l <"$scratch/linux")" -eq $rounds ] && [ "$(wc -l <"$scratch/windows")" -eq $rounds ] || {
    echo "frame.sh: a benchmark did not report (see its output):" >&2
    cat "$scratch"/linux-* "$scratch"/windows-* >&2
    exit 1
}
median() { cut -d' ' -f"$2" "$1" | sort -g | sed -n "$(((rounds + 1) / 2))p"; }
li=$(median "$scratch/linux" 1) lf=$(median "$scratch/linux" 2) ls=$(median "$scratch/linux" 3)
wi=$(median "$scratch/windows" 1) wf=$(median "$scratch/windows" 2) ws=$(median "$scratch/windows" 3)
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
us() { awk "BEGIN{printf \"%.1f\", $1}"; }
printf '| Worst-case frame, median of %d rounds | Linux | Windows under Wine | Windows / Linux |\n|---|---|---|---|\n' $rounds
printf '| Intro | %s µs | %s µs | %s |\n' "$(us "$li")" "$(us "$wi")" "$(ratio "$wi" "$li")"
printf '| Memory floor | %s µs | %s µs | %s |\n' "$(us "$lf")" "$(us "$wf")" "$(ratio "$wf" "$lf")"
printf '| SDL colour-keyed blit | %s µs | %s µs | %s |\n' "$(us "$ls")" "$(us "$ws")" "$(ratio "$ws" "$ls")"
printf '| Intro / memory floor | %s | %s | |\n' "$(ratio "$li" "$lf")" "$(ratio "$wi" "$wf")"
printf '| SDL blit / intro | %s | %s | |\n' "$(ratio "$ls" "$li")" "$(ratio "$ws" "$wi")"
