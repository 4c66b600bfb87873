#!/usr/bin/env bash
# The Windows intro under Wine in a 640 x 480 Xvfb, its sound going to
# a file through Wine's ALSA output, its files in its private folder in Wine's
# own temporary folder (the one GetTempPathA reports it):
#  1. Escape in the lead-in: status 0, both files kept, equal to the blocks.
#  2. A whole run: both files there while it runs, equal to the blocks; the
#     window shows the headless frame of the same moment; the sound is the
#     module; Escape ends it with status 0 and both files are gone.
#  3. The temporary folder cannot be written: the error box with the
#     file-creation message, then the window, which Escape closes with 0.
#
# Wine offers every screen size at 16 bits too, emulated: on a 320 x 240
# screen the intro takes that mode, and Wine puts its pixels through 5-5-5,
# losing green's lowest bit. On 640 x 480 at 24 bits there is no 320 x 240
# mode; the intro takes the desktop's own mode at factor 2, whose pixels
# reach the screen exactly.
. "$(dirname "$0")/../lib/wine.sh"
set -u
here=$(cd "$(dirname "$0")" && pwd)
options exe dll module screen-check audio-match linux -- "$@"
new_scratch --into scratch
pid=
at_exit restore_temp
fail() { echo "FAIL: $*"; [ -s "$scratch/korvane.err" ] && grep -v '^ALSA' "$scratch/korvane.err" | tail -5; exit 1; }
wine_prefix || fail "no Wine prefix"
start_display --screen 640x480x24
[ -d "$(wine_temp)" ] || fail "Wine's temporary folder $(wine_temp) is missing"
temp=$(wine_private_temp)
rm -f "$temp/BassMod.DLL" "$temp/Module.MOD"

start() {
    with_capture "$scratch" wine "$EXE" >/dev/null 2>"$scratch/korvane.err" &
    started --stop-with KILL
    pid=$!
}
has_window() { [ -n "$(main_window)" ]; }
press() {  # press <key>: to the error box where one is up, else to the main window
    local w
    w=$(error_box)
    [ -n "$w" ] || w=$(main_window)
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key "$1"
}
finish() {  # finish <what>: waits for the end and checks status 0
    await_exit --pid "$pid" --within 20 || fail "$1: the intro did not end"
    pid=
    [ "$EXIT_STATUS" -eq 0 ] || fail "$1: exit status $EXIT_STATUS"
}
blocks_written() {
    cmp -s "$temp/BassMod.DLL" "$DLL" && cmp -s "$temp/Module.MOD" "$MODULE"
}
sound_bytes() { stat -c %s "$scratch/capture.raw" 2>/dev/null || echo 0; }

# 1. Escape in the lead-in.
rm -f "$scratch/capture.raw"
start
poll --within 60 has_window || fail "no window"
press Escape
finish "Escape in the lead-in"
if [ "$(sound_bytes)" -gt 0 ] && [ ! -e "$temp/Module.MOD" ]; then
    echo "note: the lead-in ended before Escape arrived"
else
    blocks_written || fail "after Escape in the lead-in the files are not the blocks"
fi
rm -f "$temp/BassMod.DLL" "$temp/Module.MOD"

# 2. A whole run.
rm -f "$scratch/capture.raw"
start
poll --within 60 has_window || fail "no window"
poll --within 30 eval '[ "$(sound_bytes)" -gt 705600 ]' || fail "no sound came out"  # 4 s at 44.1 kHz
blocks_written || fail "while it runs the files are not the blocks"
import -window root -depth 8 "ppm:$scratch/shot.ppm" || fail "no screenshot"
shown=$("$SCREEN_CHECK" reveal "$scratch/shot.ppm" "$here/../../assets/FontSheet.bmp" "$here/../../assets/kvnLogo.bmp") ||
    fail "the screen shows no beginning of a page: $shown"
read -r page low high <<<"$shown"
frame=$(( page == 1 && low > 0 ? 4 * low : 1 ))
[ "$page" -le 1 ] || fail "page $page this early"
# The reference from the Linux build's headless run (the same frames as the
# Windows one's, windows_headless_frames shows), which leaves Wine's
# temporary folder to the intro under test.
KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$frame KORVANE_HEADLESS_FRAME="$scratch/ref.ppm" TMPDIR="$scratch" \
    "$LINUX" >/dev/null 2>&1 || fail "the headless run to frame $frame failed"
"$SCREEN_CHECK" compare "$scratch/shot.ppm" "$scratch/ref.ppm" >"$scratch/compare.txt" ||
    fail "the window differs from headless frame $frame: $(cat "$scratch/compare.txt")"
echo "the window shows headless frame $frame ($low characters of page 1)"
press Escape
finish "Escape while the music plays"
[ -e "$temp/BassMod.DLL" ] || [ -e "$temp/Module.MOD" ] && fail "files left behind after the music had started"
"$AUDIO_MATCH" "$MODULE" "$scratch/capture.raw" 0.9 || fail "the sound is not the module"

# 3. A temporary folder that cannot be written: a file stands in its place.
hide_temp
start
poll --within 60 has_box || fail "no error box"
grep -q "^Korvane: Cannot create file \"C:\\\\users\\\\$(id -un)\\\\Temp\\\\$(basename "$temp")\\\\BassMod.DLL\"" "$scratch/korvane.err" ||
    fail "the box does not carry the file-creation message: $(grep -v ^ALSA "$scratch/korvane.err" | head -3)"
press Return
poll --within 20 eval '! has_box' || fail "the error box did not close"
poll --within 30 has_window || fail "no window after the error box"
press Escape
finish "Escape after the error box"
echo PASS
