#!/bin/bash
# Fault tests, two intros: two intros of the same user share the temporary
# folder. Both run and both play; the one that closes first leaves the files
# to the other, which still needs them when it is in its lead-in; when both
# have closed after playing, nothing is left.
#
#   together: the second starts while the first is in its lead-in; the first
#             closes first, while the second plays.
#   overlap:  the second starts while the first plays; the first closes
#             while the second is still in its lead-in.
. "$(dirname "$0")/rows.sh"

group_two_intros() {
    start_display --screen 320x240x16
    local cases=(together overlap)
    EXPECTED_ROWS=${#cases[@]}
    local c first second first_audio second_audio first_err second_err inode
    for c in "${cases[@]}"; do
        new_row "$c"
        first_audio=$ROW_DIR/first.raw second_audio=$ROW_DIR/second.raw
        first_err=$ROW_DIR/first.err second_err=$ROW_DIR/second.err
        KORVANE_ERR=$first_err
        start_korvane SDL_DISKAUDIOFILE="$first_audio"
        first=$KORVANE_PID
        poll --within 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the first intro wrote no module file"
        if [ "$c" = overlap ]; then
            poll --within 60 audible "$first_audio" || fault "the first intro plays no music"
        else
            [ -e "$first_audio" ] && fault "too late: the first intro's music had started"
        fi
        inode=$(stat -c %i "$PRIVATE_TMP/Module.MOD")
        KORVANE_ERR=$second_err
        start_korvane SDL_DISKAUDIOFILE="$second_audio"
        second=$KORVANE_PID
        # The second has written its files over the first's.
        poll --within 30 eval '[ "$(stat -c %i "$PRIVATE_TMP/Module.MOD" 2>/dev/null)" != "$inode" ]' ||
            fault "the second intro did not write its module file"
        if [ "$c" = overlap ]; then
            [ -e "$second_audio" ] && fault "too late: the second intro's music had started"
        else
            poll --within 60 eval 'audible "$first_audio" && audible "$second_audio"' || fault "not both intros play music"
        fi
        # The first closes.
        escape_intro "$first"
        KORVANE_PID=$first
        KORVANE_ERR=$first_err
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "the first intro ended with status $EXIT_STATUS"
        KORVANE_PID=$second
        KORVANE_ERR=$second_err
        alive || fault "the second intro ended with the first"
        [ "$c" = overlap ] && ! files_present && fault "the first intro took the files from under the second"
        # Escape went to the first through the focus; a bare X server gives it to
        # no one when that window goes, so the second may be left inactive (no
        # ticks) until it is given the focus back, as a window manager would.
        WINDOW=$(window_of "$second")
        [ -n "$WINDOW" ] || fault "the second intro has no window"
        xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
        local bytes
        bytes=$(audio_bytes "$second_audio")
        poll --within 30 eval 'audible "$second_audio" && [ "$(audio_bytes "$second_audio")" -gt $((bytes + 88200)) ]' ||
            fault "the second intro plays no music after the first closed"
        [ -n "$(error_boxes)" ] && fault "an error box appeared"
        wait_first_frame
        escape_intro "$second"
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "the second intro ended with status $EXIT_STATUS"
        files_absent || fault "files were left after both intros had played: $(ls -A "$PRIVATE_TMP")"
        no_scratch_files || fault "half-written files were left: $(ls -A "$PRIVATE_TMP")"
        [ -z "$(own_errors "$first_err" "$second_err")" ] || fault "an intro wrote to stderr: $(own_errors "$first_err" "$second_err")"
        done_row
    done
}

group_two_intros
finish_rows
