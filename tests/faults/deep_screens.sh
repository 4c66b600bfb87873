#!/bin/bash
# Fault tests, deep screens: screens whose pixels the window's framebuffer
# cannot take: 30 bits, where a renderer shows the picture instead (here
# without a window manager, so in the window as it was made), and 8 bits (a
# palette), where nothing can: the intro says why the display could not be set
# up ("DirectDraw cannot be initialized.") on standard error, its error box
# being impossible there, and waits, still. A close ends either with 0. Never
# a black screen without a word, and never a hang.
. "$(dirname "$0")/rows.sh"

group_deep_screens() {
    local depths=(8 30) depth
    EXPECTED_ROWS=${#depths[@]}
    for depth in "${depths[@]}"; do
        start_display --screen "640x480x$depth"
        new_row "depth_$depth"
        start_korvane
        if [ "$depth" = 30 ]; then
            # A colour reaches this screen through the renderer's conversions
            # and the screenshot's, each rounding its own way.
            window_shows_picture --near
            [ -z "$(error_boxes)" ] || fault "an error box appeared"
            escape_intro "$KORVANE_PID"
        else
            poll --within 30 grep -q "DirectDraw cannot be initialized\\." "$KORVANE_ERR" ||
                fault "the reason was not said on standard error"
            # A palette screen gives the window no input focus here: the close
            # comes as a desktop's logout does.
            wait_window
            kill -TERM "$KORVANE_PID"
        fi
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after the close"
        if [ "$depth" = 30 ]; then done_row "shown at $GEOMETRY, then closed"; else done_row "said why, then closed"; fi
    done
}

group_deep_screens
finish_rows
