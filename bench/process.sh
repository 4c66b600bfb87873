#!/usr/bin/env bash
# Whole-process figures of the intro in Xvfb (320x240x16) beside a minimal
# SDL2 program that opens the same full-screen window and presents one frame:
# start-up to the first present and peak resident memory at that moment,
# then, on both ways of presenting, the intro's CPU use over 10 s of its
# frame loop and the mean time between its frames against the 16 ms of its
# frame timer.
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
# Both ways a frame reaches the screen, each paced by the frame timer alone:
# the window's framebuffer (the exact 320x240x16 mode here) and a renderer
# (OpenGL on this software rasteriser). Taken in turns, the median of
# PERIOD_RUNS runs each, so that both meet the same load.
period_runs=${PERIOD_RUNS:-3}
: >"$scratch/framebuffer.txt"
: >"$scratch/renderer.txt"
for _ in $(seq "$period_runs"); do
    running >>"$scratch/framebuffer.txt"
    running KORVANE_PRESENT=gpu >>"$scratch/renderer.txt"
done
fb_cpu=$(cut -d' ' -f1 "$scratch/framebuffer.txt" | median)
fb_period=$(cut -d' ' -f2 "$scratch/framebuffer.txt" | median)
gl_cpu=$(cut -d' ' -f1 "$scratch/renderer.txt" | median)
gl_period=$(cut -d' ' -f2 "$scratch/renderer.txt" | median)

awk -v im="$intro_ms" -v pm="$peer_ms" -v ik="$intro_kb" -v pk="$peer_kb" -v n="$runs" \
    -v pn="$period_runs" -v fc="$fb_cpu" -v fp="$fb_period" -v gc="$gl_cpu" -v gp="$gl_period" 'BEGIN {
    printf "%-44s %12s %12s %8s\n", "figure (median of " n " runs)", "korvane", "minimal SDL", "ratio"
    printf "%-44s %12d %12d %8.2f\n", "start-up to first present, ms", im, pm, im / pm
    printf "%-44s %12d %12d %8.2f\n", "peak RSS at first present, KiB", ik, pk, ik / pk
    printf "%-44s %12s %12s %8s\n", "figure (median of " pn " runs of 10 s)", "korvane", "frame timer", "ratio"
    printf "%-44s %12.3f %12.3f %8.4f\n", "frame period, window framebuffer, ms", fp, 16, fp / 16
    printf "%-44s %12.3f %12.3f %8.4f\n", "frame period, renderer, ms", gp, 16, gp / 16
    printf "%-44s %12.2f %12s %8s\n", "CPU, window framebuffer, % of a core", fc, "-", "-"
    printf "%-44s %12.2f %12s %8s\n", "CPU, renderer, % of a core", gc, "-", "-"
}'
