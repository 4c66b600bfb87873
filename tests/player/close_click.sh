#!/usr/bin/env bash
# The intro closed with Escape while its music plays, at three moments: the
# sound captured through SDL's disk driver must end in a fade, not a click
# (the last millisecond at most a third of the 29 ms before it, its last
# frame under 1 % of full scale, no step over 5 % there, the drop to silence
# included).
set -u
korvane=$1 judge=$2
scratch=$(mktemp -d /tmp/korvane-close-click-XXXXXX)
fail() { echo "FAIL: $*"; kill "$xvfb" 2>/dev/null; exit 1; }
trap 'kill $xvfb 2>/dev/null; rm -rf "$scratch"' EXIT

exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 320x240x16 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")"
export SDL_AUDIODRIVER=disk TMPDIR="$scratch"

wait_for() {  # wait_for <seconds> <command...>
    local limit=$(( $1 * 20 )); shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.05; done
    return 1
}

# Seconds of music before Escape: the hook over the groove, and the theme.
for seconds in 5.3 8.1 17.6; do
    audio="$scratch/audio-$seconds.raw"
    SDL_DISKAUDIOFILE="$audio" "$korvane" 2>"$scratch/err" &
    pid=$!
    bytes=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 44100 * 4 }')
    wait_for 60 bash -c "[ \$(stat -c %s '$audio' 2>/dev/null || echo 0) -gt $bytes ]" ||
        fail "no sound came out"
    w=$(xdotool search --name '^Korvane$' | head -1)
    [ -n "$w" ] || fail "no window"
    xdotool key --window "$w" Escape
    wait_for 20 bash -c "! kill -0 $pid 2>/dev/null" || fail "Escape did not end the intro"
    wait "$pid" || fail "exit status $?"
    echo -n "closed after ${seconds} s: "
    "$judge" "$audio" || fail "the close after ${seconds} s clicks"
done
echo PASS
