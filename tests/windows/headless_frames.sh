#!/usr/bin/env bash
# The Windows intro under Wine, headless, presents exactly the frames of the
# Linux intro's headless run, frame for frame, for 4,700 frames: the lead-in,
# both pages typed out and far into the second reveal cycle.
set -u
exe=$1 linux=$2 digests=$3 frames=${4:-4700}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/korvane-win-frames-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
source "$here/common.sh"
wine_prefix || fail "no Wine prefix"
[ -x "$digests" ] && [ -x "$linux" ] || fail "missing $digests or $linux"
frame_bytes=$((15 + 320 * 240 * 3))  # "P6\n320 240\n255\n" and the pixels

run() {  # run <name> <frame file as the program names it> <program...>
    local name=$1 as=$2
    shift 2
    mkfifo "$scratch/$name.fifo"
    "$digests" "$scratch/$name.fifo" "$frame_bytes" >"$scratch/$name.txt" &
    local reader=$!
    KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$frames KORVANE_HEADLESS_FRAME=$as TMPDIR="$scratch" \
        timeout 300 "$@" 2>>"$scratch/$name.err"
    local status=$?
    wait "$reader" || fail "$name: the frames written were cut short"
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
}
run linux "$scratch/linux.fifo" "$linux"
run windows "$(winpath "$scratch")\\windows.fifo" wine "$exe"

[ "$(wc -l <"$scratch/linux.txt")" -ge "$frames" ] || fail "the Linux run presented $(wc -l <"$scratch/linux.txt") frames"
if ! cmp -s "$scratch/linux.txt" "$scratch/windows.txt"; then
    first=$(cmp "$scratch/linux.txt" "$scratch/windows.txt" | sed -n 's/.* line \([0-9]*\).*/\1/p')
    fail "frame ${first:-?} differs (Linux $(wc -l <"$scratch/linux.txt") frames, Windows $(wc -l <"$scratch/windows.txt"))"
fi
echo "$(wc -l <"$scratch/windows.txt") frames identical"
echo PASS
