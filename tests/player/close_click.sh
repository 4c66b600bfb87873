#!/usr/bin/env bash
# The intro closed with Escape while its music plays, at three moments: the
# sound captured through SDL's disk driver must end in a fade, not a click
# (the last millisecond at most a third of the 29 ms before it, its last
# frame under 1 % of full scale, no step over 5 % there, the drop to silence
# included).
. "$(dirname "$0")/../lib/toolkit.sh"
set -u
options korvane judge -- "$@"
new_scratch --into scratch
start_display --screen 320x240x16
export SDL_AUDIODRIVER=disk TMPDIR="$scratch"

# Seconds of music before Escape: the hook over the groove, and the theme.
for seconds in 5.3 8.1 17.6; do
    audio="$scratch/audio-$seconds.raw"
    SDL_DISKAUDIOFILE="$audio" "$KORVANE" 2>"$scratch/err" &
    started --stop-with KILL
    pid=$!
    bytes=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 44100 * 4 }')
    poll --within 60 --every 0.05 bash -c "[ \$(stat -c %s '$audio' 2>/dev/null || echo 0) -gt $bytes ]" ||
        fail "no sound came out"
    w=$(xdotool search --name '^Korvane$' | head -1)
    [ -n "$w" ] || fail "no window"
    xdotool key --window "$w" Escape
    await_exit --pid "$pid" --within 20 || fail "Escape did not end the intro"
    [ "$EXIT_STATUS" -eq 0 ] || fail "exit status $EXIT_STATUS"
    echo -n "closed after ${seconds} s: "
    "$JUDGE" "$audio" || fail "the close after ${seconds} s clicks"
done
echo PASS
