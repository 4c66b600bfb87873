#!/usr/bin/env bash
# Whole-process figures of the intro in Xvfb (320x240x16) beside a minimal
# SDL2 program that opens the same full-screen window and presents one frame:
# start-up to the first present and peak resident memory at that moment,
# then the intro's CPU use over 10 s of its 60 Hz frame loop, and the mean
# time between its frames against the 16 ms of its frame timer.
#
# Usage: bench/process.sh [build folder]   (default: build-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-bench}" && pwd)
intro=$build/korvane
peer=$build/bench/minimal_sdl
probe=$build/bench/libfirst_present.so
runs=${RUNS:-5}
for f in "$intro" "$peer" "$probe"; do
    [ -e "$f" ] || { echo "process.sh: $f is missing; build the korvane, minimal_sdl and first_present targets" >&2; exit 2; }
done

. "$here/tests/lib/toolkit.sh"
new_scratch --into scratch
start_display --screen 320x240x16 --logs "$scratch" >/dev/null
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
mkdir -p "$scratch/tmp"
export TMPDIR=$scratch/tmp

now_ns() { date +%s%N; }

# One start-up: prints "milliseconds KiB" of the first present.
first_present() {
    out=$scratch/present.$$
    rm -f "$out"
    start=$(now_ns)
    FIRST_PRESENT_FILE=$out LD_PRELOAD=$probe "$@" >/dev/null 2>&1 &
    started
    pid=$!
    poll --within 5 --every 0.05 -- test -s "$out" || true
    stop_process --pid "$pid"
    read -r at hwm <"$out"
    echo "$(( (at - start) / 1000000 )) $hwm"
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

: >"$scratch/intro.txt"
: >"$scratch/peer.txt"
for _ in $(seq "$runs"); do
    first_present "$peer" >>"$scratch/peer.txt"
    first_present "$intro" >>"$scratch/intro.txt"
done
intro_ms=$(cut -d' ' -f1 "$scratch/intro.txt" | median)
peer_ms=$(cut -d' ' -f1 "$scratch/peer.txt" | median)
intro_kb=$(cut -d' ' -f2 "$scratch/intro.txt" | median)
peer_kb=$(cut -d' ' -f2 "$scratch/peer.txt" | median)

# Ten seconds of the running intro after the start-up and the lead-in: its
# CPU use from its own utime + stime, and the mean time between its frames
# from the probe's count of presents and the time of the last one. Prints
# "cpu% period-ms".
hz=$(getconf CLK_TCK)
running() {
    times=$scratch/times
    rm -f "$times"
    env PRESENT_TIMES_FILE="$times" LD_PRELOAD="$probe" "$@" "$intro" >/dev/null 2>&1 &
    started
    intro_pid=$!
    sleep 3
    c0=$(awk '{print $14 + $15}' "/proc/$intro_pid/stat"); t0=$(now_ns); read -r n0 p0 <"$times"
    sleep 10
    c1=$(awk '{print $14 + $15}' "/proc/$intro_pid/stat"); t1=$(now_ns); read -r n1 p1 <"$times"
    stop_process --pid "$intro_pid"
    awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" -v frames="$((n1 - n0))" -v span="$((p1 - p0))" \
        'BEGIN { printf "%.2f %.3f\n", 100 * (c / hz) / (ns / 1e9), span / frames / 1e6 }'
}
# On the window's framebuffer each frame waits for the next refresh of the
# 60 Hz screen; through a renderer on this software rasteriser nothing waits,
# and the frame timer alone sets the pace.
set -- $(running)
cpu=$1 vsync_period=$2
set -- $(running KORVANE_PRESENT=gpu)
period=$2

awk -v im="$intro_ms" -v pm="$peer_ms" -v ik="$intro_kb" -v pk="$peer_kb" -v n="$runs" \
    -v cpu="$cpu" -v vp="$vsync_period" -v period="$period" 'BEGIN {
    printf "%-36s %12s %12s %8s\n", "figure (median of " n " runs)", "korvane", "minimal SDL", "ratio"
    printf "%-36s %12d %12d %8.2f\n", "start-up to first present, ms", im, pm, im / pm
    printf "%-36s %12d %12d %8.2f\n", "peak RSS at first present, KiB", ik, pk, ik / pk
    printf "%-36s %12.2f %12s %8s\n", "CPU over 10 s at 60 Hz, % of a core", cpu, "-", "-"
    printf "%-36s %12.3f %12.3f %8.4f\n", "frame period, 60 Hz screen, ms", vp, 1000 / 60, vp * 60 / 1000
    printf "%-36s %12.3f %12.3f %8.4f\n", "frame period, unbounded, ms", period, 16, period / 16
}'
