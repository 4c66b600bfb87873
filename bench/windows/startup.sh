#!/usr/bin/env bash
# Start-up and memory of korvane.exe under Wine beside a minimal SDL2 .exe
# that opens the same full-screen window (minimal_window.cpp): the time from
# starting the program until its window shows, and the peak resident memory
# of the program's process then. Median of 5 runs each, as ratios. Wine's
# own start is in both. Needs ./setup.sh windows first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-win
source "$root/tests/lib/wine.sh"
new_scratch --into scratch
wine_prefix
cmake --build "$build" --target korvane minimal_window -j2 >/dev/null
start_display --screen 320x240x16 >/dev/null

measure() {  # measure <exe>: prints "<ms> <KiB>"
    local t0 t1 hwm
    t0=$(date +%s%N)
    wine "$1" >/dev/null 2>&1 &
    started --stop-with KILL
    pid=$!
    until [ -n "$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null)" ]; do sleep 0.005; done
    t1=$(date +%s%N)
    hwm=$(sed -n 's/^VmHWM:[ \t]*\([0-9]*\) kB/\1/p' "/proc/$pid/status")
    stop_process --pid "$pid"
    wineserver -w
    echo "$(( (t1 - t0) / 1000000 )) $hwm"
}
median() { sort -n | sed -n "$(( ($1 + 1) / 2 ))p"; }
runs=5
for i in $(seq $runs); do
    measure "$build/korvane.exe" >>"$scratch/intro"
    measure "$build/bench/windows/minimal_window.exe" >>"$scratch/peer"
done
im=$(cut -d' ' -f1 "$scratch/intro" | median $runs); ik=$(cut -d' ' -f2 "$scratch/intro" | median $runs)
pm=$(cut -d' ' -f1 "$scratch/peer" | median $runs); pk=$(cut -d' ' -f2 "$scratch/peer" | median $runs)
printf '| Figure under Wine | korvane.exe | minimal SDL2 .exe | Ratio |\n|---|---|---|---|\n'
printf '| Start to window shown (median of %d) | %d ms | %d ms | %s |\n' "$runs" "$im" "$pm" "$(awk "BEGIN{printf \"%.2f\", $im / $pm}")"
printf '| Peak memory then | %d KiB | %d KiB | %s |\n' "$ik" "$pk" "$(awk "BEGIN{printf \"%.2f\", $ik / $pk}")"
