#!/bin/bash
# Fault tests, bare screen: a screen larger than 320 x 240 without a window
# manager honours no full-screen request: the window keeps the size it was
# made with, and the picture must be fitted to that real size, whole, not the
# top-left corner of a picture scaled for the screen.
. "$(dirname "$0")/rows.sh"

group_bare_screen() {
    start_display --screen 640x480x24
    EXPECTED_ROWS=1
    new_row window_keeps_its_size
    start_korvane
    window_shows_picture
    escape_intro "$KORVANE_PID"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
    done_row "window at $GEOMETRY"
}

group_bare_screen
finish_rows
