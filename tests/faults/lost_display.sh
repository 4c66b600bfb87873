#!/bin/bash
# Fault tests, a lost display while the music plays: the intro's connection
# cut from outside (xkill), or the X server ended. The intro closes as
# Escape closes it (the music freed, both files deleted), says that the
# display was lost, and ends with a status that says it failed.
. "$(dirname "$0")/rows.sh"

group_lost_display() {
    local cases=(xkill server_ended)
    EXPECTED_ROWS=${#cases[@]}
    local c
    for c in "${cases[@]}"; do
        new_row "$c"
        start_display --screen 320x240x16
        start_korvane
        music_plays || fault "the music did not start"
        files_present || fault "the files are gone while the music plays"
        case $c in
            xkill) xkill -id "$(window_of "$KORVANE_PID")" >/dev/null || fault "xkill failed" ;;
            server_ended) stop_display ;;
        esac
        wait_exit 20
        [ "$EXIT_STATUS" -ne 0 ] || fault "the intro ended with status 0 without its display"
        files_absent || fault "the files were left behind: $(ls -A "$PRIVATE_TMP")"
        no_scratch_files || fault "half-written files were left: $(ls -A "$PRIVATE_TMP")"
        grep -qxF "korvane: the display was lost; closing" "$KORVANE_ERR" || fault "the intro did not say that the display was lost"
        done_row "status $EXIT_STATUS"
    done
}

group_lost_display
finish_rows
