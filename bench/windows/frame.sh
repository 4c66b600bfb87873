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

source "$root/bench/frame/rounds.sh"
rounds=3
for i in $(seq $rounds); do
    frame_turn linux "$i" "$linux/bench/frame/frame_bench"
    frame_turn windows "$i" wine "$windows/bench/frame/frame_bench.exe"
    frame_turn windows32 "$i" wine "$windows32/bench/frame/frame_bench.exe"
done
frame_reported linux windows windows32
li=$(frame_median linux 1) lf=$(frame_median linux 2) ls=$(frame_median linux 3)
wi=$(frame_median windows 1) wf=$(frame_median windows 2) ws=$(frame_median windows 3)
xi=$(frame_median windows32 1) xf=$(frame_median windows32 2) xs=$(frame_median windows32 3)
printf '| Worst-case frame, median of %d rounds | Linux | Windows 64-bit under Wine | Windows 32-bit under Wine | 64-bit / Linux | 32-bit / 64-bit |\n|---|---|---|---|---|---|\n' $rounds
printf '| Intro | %s µs | %s µs | %s µs | %s | %s |\n' "$(us "$li")" "$(us "$wi")" "$(us "$xi")" "$(ratio "$wi" "$li")" "$(ratio "$xi" "$wi")"
printf '| Memory floor | %s µs | %s µs | %s µs | %s | %s |\n' "$(us "$lf")" "$(us "$wf")" "$(us "$xf")" "$(ratio "$wf" "$lf")" "$(ratio "$xf" "$wf")"
printf '| SDL colour-keyed blit | %s µs | %s µs | %s µs | %s | %s |\n' "$(us "$ls")" "$(us "$ws")" "$(us "$xs")" "$(ratio "$ws" "$ls")" "$(ratio "$xs" "$ws")"
printf '| Intro / memory floor | %s | %s | %s | | |\n' "$(ratio "$li" "$lf")" "$(ratio "$wi" "$wf")" "$(ratio "$xi" "$xf")"
printf '| SDL blit / intro | %s | %s | %s | | |\n' "$(ratio "$ls" "$li")" "$(ratio "$ws" "$wi")" "$(ratio "$xs" "$xi")"
