#!/usr/bin/env bash
# The Windows intro under Wine, headless, presents exactly the frames of the
# Linux intro's headless run, frame for frame, for 4,700 frames: the lead-in,
# both pages typed out and far into the second reveal cycle.
. "$(dirname "$0")/../lib/wine.sh"
set -u
options exe linux digests frames=4700 -- "$@"
new_scratch --into scratch
fail() { echo "FAIL: $*"; exit 1; }
wine_prefix || fail "no Wine prefix"
[ -x "$DIGESTS" ] && [ -x "$LINUX" ] || fail "missing $DIGESTS or $LINUX"
frame_bytes=$((15 + 320 * 240 * 3))  # "P6\n320 240\n255\n" and the pixels

run() {  # run <name> <frame file as the program names it> <program...>
    local name=$1 as=$2
    shift 2
    mkfifo "$scratch/$name.fifo"
    "$DIGESTS" "$scratch/$name.fifo" "$frame_bytes" >"$scratch/$name.txt" &
    started
    local reader=$!
    KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$FRAMES KORVANE_HEADLESS_FRAME=$as TMPDIR="$scratch" \
        timeout 300 "$@" 2>>"$scratch/$name.err"
    local status=$?
    await_exit --pid "$reader" --within 60 && [ "$EXIT_STATUS" -eq 0 ] || fail "$name: the frames written were cut short"
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
}
run linux "$scratch/linux.fifo" "$LINUX"
run windows "$(winpath "$scratch")\\windows.fifo" wine "$EXE"

[ "$(wc -l <"$scratch/linux.txt")" -ge "$FRAMES" ] || fail "the Linux run presented $(wc -l <"$scratch/linux.txt") frames"
if ! cmp -s "$scratch/linux.txt" "$scratch/windows.txt"; then
    first=$(cmp "$scratch/linux.txt" "$scratch/windows.txt" | sed -n 's/.* line \([0-9]*\).*/\1/p')
    fail "frame ${first:-?} differs (Linux $(wc -l <"$scratch/linux.txt") frames, Windows $(wc -l <"$scratch/windows.txt"))"
fi
echo "$(wc -l <"$scratch/windows.txt") frames identical"
echo PASS
