#!/bin/bash
# Fault tests, focus: the focus taken away by another window and given back,
# many times: while the intro is inactive its text does not advance, and after
# each return the picture comes back whole, equal to the headless frame that
# shows as much text. The ticks come at most every 16 ms and a character takes
# 4 of them, so at most one character per 64 ms of active time can appear.
. "$(dirname "$0")/rows.sh"

now_ms() { date +%s%3N; }
active_window() { xdotool getactivewindow 2>/dev/null; }
# read_whole_frame NAME: a screenshot that must show a whole frame of page 1;
# sets LOW and HIGH from its text, SHOT_START and SHOT_END around the shot.
read_whole_frame() {
    SHOT_START=$(now_ms)
    shot "$ROW-$1" || return 1
    SHOT_END=$(now_ms)
    "$SCREEN_CHECK" reveal "$SHOT" "$SHEET" "$LOGO" >"$ROW_DIR/reveal.txt" 2>&1 || return 1
    read -r PAGE LOW HIGH <"$ROW_DIR/reveal.txt"
    [ "$PAGE" = 1 ] || return 1
    reference "$(page1_frame "$LOW")"
    "$SCREEN_CHECK" compare "$SHOT" "$REF" >"$ROW_DIR/compare.txt" 2>&1
}
group_focus() {
    start_display --screen 320x240x16 --wm openbox
    EXPECTED_ROWS=2
    focus_away_and_back
    focus_taken_by_a_second_intro
}
# Two intros in one folder, the second taking the focus while the first is
# in its lead-in: the second plays and is closed, deleting the files, while
# the first stands still; back in focus, the first writes them again and
# plays its own music.
focus_taken_by_a_second_intro() {
    new_row taken_by_a_second_intro
    local first second first_audio=$ROW_DIR/first.raw second_audio=$ROW_DIR/second.raw
    KORVANE_ERR=$ROW_DIR/first.err
    start_korvane SDL_DISKAUDIOFILE="$first_audio"
    first=$KORVANE_PID
    wait_window
    local first_window=$WINDOW
    xdotool windowactivate --sync "$first_window" 2>/dev/null
    sleep 0.4
    KORVANE_ERR=$ROW_DIR/second.err
    start_korvane SDL_DISKAUDIOFILE="$second_audio"
    second=$KORVANE_PID
    poll --within 30 eval '[ -n "$(window_of "$second")" ]' || fault "the second intro has no window"
    xdotool windowactivate --sync "$(window_of "$second")" 2>/dev/null
    poll --within 60 audible "$second_audio" || fault "the second intro plays no music"
    [ -e "$first_audio" ] && fault "the first intro's music started although it lost the focus in its lead-in"
    escape_intro "$second"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "the second intro ended with status $EXIT_STATUS"
    files_absent || fault "the second intro left its files"
    KORVANE_PID=$first
    KORVANE_ERR=$ROW_DIR/first.err
    xdotool windowactivate --sync "$first_window" 2>/dev/null
    poll --within 60 eval 'audible "$first_audio" && [ "$(audio_bytes "$first_audio")" -gt 88200 ]' ||
        fault "the first intro plays no music after the second deleted the files"
    cmp -s "$PRIVATE_TMP/BassMod.DLL" "$PLAYER_IMAGE" && cmp -s "$PRIVATE_TMP/Module.MOD" "$MODULE" ||
        fault "the files the first intro plays are not its own"
    escape_intro "$first"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "the first intro ended with status $EXIT_STATUS"
    files_absent || fault "files were left after both intros had played"
    done_row
}
focus_away_and_back() {
    # Page 1 must not be typed out before the last cycle: it has 210
    # characters, 13 s of active time, and each cycle spends one or two
    # seconds active (more in a sanitized build).
    local cycles=5 away=2
    new_row away_and_back
    start_korvane
    wait_window
    local intro=$WINDOW other
    xmessage -geometry +0+160 'another window' &
    started
    local xmessage=$!
    poll --within 30 eval 'other=$(xdotool search --onlyvisible --classname "^xmessage$" 2>/dev/null | tail -n1); [ -n "$other" ]' ||
        fault "the other window did not appear"
    xdotool windowactivate --sync "$intro" 2>/dev/null
    wait_first_frame
    poll --within 30 eval 'read_whole_frame first && [ "$LOW" -ge 1 ]' || { keep_png "$SHOT"; fault "no text on the screen ($SHOT)"; }
    local i before t_start t_away t_back advance allowed first_low=$LOW
    for i in $(seq 1 $cycles); do
        # The last whole frame read is the one before the focus goes.
        before=$HIGH t_start=$SHOT_START
        xdotool windowactivate --sync "$other" 2>/dev/null
        poll --within 10 eval '[ "$(active_window)" = "$other" ]' || fault "cycle $i: the other window did not take the focus"
        t_away=$(now_ms)
        shot "$ROW-away-$i" && [ "$i" -eq 1 ] && keep_png "$SHOT"
        sleep "$away"
        t_back=$(now_ms)
        xdotool windowactivate --sync "$intro" 2>/dev/null
        poll --within 10 eval '[ "$(active_window)" = "$intro" ]' || fault "cycle $i: the intro did not get the focus back"
        poll --within 30 read_whole_frame "back-$i" ||
            { cat "$ROW_DIR/compare.txt"; keep_png "$SHOT"; fault "cycle $i: the picture did not come back whole ($SHOT)"; }
        # Only the time outside the stay away counts: the intro was inactive
        # through all of it.
        advance=$((LOW - before))
        allowed=$(((SHOT_END - t_start - (t_back - t_away)) / 64 + 2))
        [ "$advance" -le "$allowed" ] ||
            fault "cycle $i: the text went on while the intro was inactive (from $before to $LOW characters, at most $allowed)"
        note "cycle $i: from $before to $LOW characters (at most $allowed)"
        keep_png "$SHOT"
        if [ "$i" -eq 1 ]; then
            # And it goes on once active.
            before=$HIGH
            poll --within 30 eval 'read_whole_frame going-on && [ "$LOW" -gt "$before" ]' ||
                fault "the text stands still while the intro is active"
        fi
    done
    escape_intro "$KORVANE_PID"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
    stop_process --pid "$xmessage"
    done_row "$cycles times ${away} s away, from $first_low to $LOW characters"
}

group_focus
finish_rows
