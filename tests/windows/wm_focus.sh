#!/usr/bin/env bash
# The Windows intro under Wine with a window manager (openbox) in a 640 x 480
# Xvfb, its sound going to a file, its files in its private folder in Wine's
# temporary folder:
#  1. Closing the window through the window manager (openbox's Alt+F4, a
#     WM_DELETE_WINDOW that Wine turns into WM_CLOSE) ends it with status 0,
#     the files handled as after an Escape: kept when it comes in the
#     lead-in, deleted once the music has started.
#  2. The focus taken by another window and given back, several times: while
#     the intro is inactive its text does not advance, and after each return
#     the picture is whole again, equal to the headless frame that shows as
#     much text, and the text goes on at its own pace, without a burst of
#     the ticks missed. A tick comes at most every 16 ms and a character
#     takes 4 of them: at most one character per 64 ms of active time.
. "$(dirname "$0")/../lib/wine.sh"
set -u
here=$(cd "$(dirname "$0")" && pwd)
options exe dll module screen-check linux -- "$@"
sheet=$here/../../assets/FontSheet.bmp logo=$here/../../assets/kvnLogo.bmp
new_scratch --into scratch
pid=
fail() { echo "FAIL: $*"; [ -s "$scratch/korvane.err" ] && grep -v '^ALSA' "$scratch/korvane.err" | tail -5; exit 1; }
wine_prefix || fail "no Wine prefix"
start_display --screen 640x480x24 --wm openbox
[ -d "$(wine_temp)" ] || fail "Wine's temporary folder $(wine_temp) is missing"
temp=$(wine_private_temp)
rm -f "$temp/BassMod.DLL" "$temp/Module.MOD"

start() {
    with_capture "$scratch" wine "$EXE" >/dev/null 2>"$scratch/korvane.err" &
    started --stop-with KILL
    pid=$!
}
has_window() { [ -n "$(main_window)" ]; }
active_window() { xdotool getactivewindow 2>/dev/null; }
finish() {  # finish <what>: waits for the end and checks status 0
    await_exit --pid "$pid" --within 20 || fail "$1: the intro did not end"
    pid=
    [ "$EXIT_STATUS" -eq 0 ] || fail "$1: exit status $EXIT_STATUS"
}
blocks_written() { cmp -s "$temp/BassMod.DLL" "$DLL" && cmp -s "$temp/Module.MOD" "$MODULE"; }
sound_bytes() { stat -c %s "$scratch/capture.raw" 2>/dev/null || echo 0; }
close_by_wm() {  # Alt+F4 is openbox's, for the active window
    local w
    w=$(main_window)
    xdotool windowactivate --sync "$w" 2>/dev/null
    poll --within 10 eval '[ "$(active_window)" = "$w" ]' || fail "the intro's window did not become active"
    xdotool key alt+F4
}

# 1. Closed by the window manager, in the lead-in and while the music plays.
for when in lead-in music; do
    rm -f "$scratch/capture.raw"
    start
    poll --within 60 has_window || fail "$when: no window"
    if [ "$when" = music ]; then
        poll --within 30 eval '[ "$(sound_bytes)" -gt 176400 ]' || fail "no sound came out"  # 1 s at 44.1 kHz
        blocks_written || fail "while it runs the files are not the blocks"
    fi
    close_by_wm
    finish "closed by the window manager in the $when"
    if [ "$when" = music ]; then
        [ -e "$temp/BassMod.DLL" ] || [ -e "$temp/Module.MOD" ] &&
            fail "files left behind after a close while the music played"
    elif [ "$(sound_bytes)" -gt 0 ] && [ ! -e "$temp/Module.MOD" ]; then
        echo "note: the lead-in ended before the close arrived"
    else
        blocks_written || fail "after a close in the lead-in the files are not the blocks"
    fi
    rm -f "$temp/BassMod.DLL" "$temp/Module.MOD"
    echo "closed by the window manager in the $when: status 0, files as after Escape"
done

# 2. The focus away and back.
now_ms() { date +%s%3N; }
reference() {  # reference <frame>: the Linux build's headless frame (the same as the Windows one's)
    ref=$scratch/ref-$1.ppm
    [ -s "$ref" ] && return 0
    KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$1 KORVANE_HEADLESS_FRAME="$ref" TMPDIR="$scratch" \
        "$LINUX" >/dev/null 2>&1 || fail "the headless run to frame $1 failed"
}
# read_whole_frame <name>: a screenshot that must show a whole frame of page
# 1; sets low and high from its text, shot_start and shot_end around the shot.
read_whole_frame() {
    shot=$scratch/$1.ppm
    shot_start=$(now_ms)
    import -window root -depth 8 "ppm:$shot" 2>/dev/null || return 1
    shot_end=$(now_ms)
    "$SCREEN_CHECK" reveal "$shot" "$sheet" "$logo" >"$scratch/reveal.txt" 2>&1 || return 1
    read -r page low high <"$scratch/reveal.txt"
    [ "$page" = 1 ] || return 1
    reference $((low > 0 ? 4 * low : 1))
    "$SCREEN_CHECK" compare "$shot" "$ref" >"$scratch/compare.txt" 2>&1
}
# Page 1 has 210 characters, 13 s of active time: each cycle spends one or
# two seconds active, so it is not typed out before the last.
cycles=4 away=2
start
poll --within 60 has_window || fail "no window"
intro=$(main_window)
xmessage -geometry +0+400 'another window' &
started
poll --within 30 eval 'w=$(xdotool search --onlyvisible --classname "^xmessage$" 2>/dev/null | tail -n1); [ -n "$w" ]' ||
    fail "the other window did not appear"
xdotool windowactivate --sync "$intro" 2>/dev/null
poll --within 60 eval 'read_whole_frame first && [ "$low" -ge 1 ]' || fail "no text on the screen"
first_low=$low
for i in $(seq 1 $cycles); do
    # The last whole frame read is the one before the focus goes.
    before=$high t_start=$shot_start
    xdotool windowactivate --sync "$w" 2>/dev/null
    poll --within 10 eval '[ "$(active_window)" = "$w" ]' || fail "cycle $i: the other window did not take the focus"
    t_away=$(now_ms)
    sleep "$away"
    t_back=$(now_ms)
    xdotool windowactivate --sync "$intro" 2>/dev/null
    poll --within 10 eval '[ "$(active_window)" = "$intro" ]' || fail "cycle $i: the intro did not get the focus back"
    poll --within 30 read_whole_frame "back-$i" ||
        fail "cycle $i: the picture did not come back whole: $(cat "$scratch/compare.txt")"
    # Only the time outside the stay away counts: the intro was inactive
    # through all of it.
    advance=$((low - before))
    allowed=$(((shot_end - t_start - (t_back - t_away)) / 64 + 2))
    [ "$advance" -le "$allowed" ] ||
        fail "cycle $i: the text went on while the intro was inactive (from $before to $low characters, at most $allowed)"
    echo "cycle $i: from $before to $low characters in $((shot_end - t_start)) ms, $((t_back - t_away)) ms away (at most $allowed)"
    if [ "$i" -eq 1 ]; then
        # And it goes on once active.
        before=$high
        poll --within 30 eval 'read_whole_frame going-on && [ "$low" -gt "$before" ]' ||
            fail "the text stands still while the intro is active"
    fi
done
xdotool windowactivate --sync "$intro" 2>/dev/null
xdotool key Escape
finish "Escape after the focus came back"
echo "focus away $cycles times for $away s: from $first_low to $low characters"
echo PASS
