#!/usr/bin/env bash
# The music end to end: the real program in Xvfb, its temporary folder in a
# scratch place, its sound going to a file through SDL's disk driver.
#  1. Escape during the lead-in: both files stay, no sound device was opened.
#  2. A full run: the files exist while it runs, the sound is the module
#     as libxmp plays it, sample for sample, and after Escape the process
#     ends with 0 and both files are gone.
. "$(dirname "$0")/../lib/toolkit.sh"
set -u
options korvane sound-check module -- "$@"
new_scratch --into scratch
start_display --screen 320x240x16
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$scratch/audio.raw" TMPDIR="$scratch"
private="$scratch/korvane-$(id -u)"

press_escape() {
    local w
    w=$(xdotool search --name '^Korvane$' | head -1)
    [ -n "$w" ] && xdotool key --window "$w" Escape
}
window_up() { xdotool search --name '^Korvane$' >/dev/null 2>&1; }

# 1. Closed during the lead-in.
"$KORVANE" 2>"$scratch/err1" &
started --stop-with KILL
pid=$!
poll --within 20 --every 0.05 test -f "$private/Module.MOD" || fail "the module file was not written"
[ -e "$scratch/audio.raw" ] && fail "a sound device was opened before the lead-in ended"
poll --within 20 --every 0.05 window_up || fail "no window"
press_escape
await_exit --pid "$pid" --within 20 || fail "Escape during the lead-in did not end the intro"
status=$EXIT_STATUS
[ "$status" -eq 0 ] || fail "exit status $status"
if [ -e "$scratch/audio.raw" ]; then
    # Closing raced the end of the lead-in on a slow machine; nothing to judge.
    echo "note: the lead-in ended before Escape arrived"
else
    [ -f "$private/BassMod.DLL" ] && [ -f "$private/Module.MOD" ] || fail "files written at start were deleted"
    cmp -s <(head -c 1084 "$private/Module.MOD") <(head -c 1084 "$MODULE") || fail "module file differs"
fi
rm -f "$scratch/audio.raw"

# 2. A full run.
"$KORVANE" 2>"$scratch/err2" &
started --stop-with KILL
pid=$!
poll --within 20 --every 0.05 test -f "$private/BassMod.DLL" || fail "the library file was not written"
# Three seconds of sound: 44100 frames of 4 bytes each.
poll --within 60 --every 0.05 bash -c "[ \$(stat -c %s '$scratch/audio.raw' 2>/dev/null || echo 0) -gt 529200 ]" ||
    fail "no sound came out"
[ -f "$private/Module.MOD" ] && [ -f "$private/BassMod.DLL" ] || fail "the files are gone while the intro runs"
press_escape
await_exit --pid "$pid" --within 20 || fail "Escape did not end the intro"
status=$EXIT_STATUS
[ "$status" -eq 0 ] || fail "exit status $status"
[ -e "$private/Module.MOD" ] && fail "Module.MOD left behind"
[ -e "$private/BassMod.DLL" ] && fail "BassMod.DLL left behind"
# From its first sound to its fade-out at Escape, the music as libxmp plays
# it, with the intro's soft panning and ramps, sample for sample.
"$SOUND_CHECK" --mix 50 --ramp "$MODULE" "$scratch/audio.raw" 2 || fail "the sound is not the module as libxmp plays it"
echo PASS
