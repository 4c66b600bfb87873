#!/bin/bash
# Fault tests, no display: no error box can be shown without a display: a
# message on standard error and a non-zero exit, quickly, and nothing written.
. "$(dirname "$0")/rows.sh"

group_no_display() {
    local cases=("unset|" "no_server|:65000" "not_a_display|no-such-host-here:7")
    EXPECTED_ROWS=${#cases[@]}
    local c name value
    for c in "${cases[@]}"; do
        IFS='|' read -r name value <<<"$c"
        new_row "$name"
        if [ "$name" = unset ]; then start_korvane -u DISPLAY; else start_korvane DISPLAY="$value"; fi
        wait_exit 30
        [ "$EXIT_STATUS" -ne 0 ] || fault "exit status 0 without a display"
        [ "$EXIT_STATUS" -lt 128 ] || fault "ended by signal $((EXIT_STATUS - 128)) instead of exiting"
        grep -q '^korvane: cannot open the display' "$KORVANE_ERR" ||
            fault "standard error does not say that the display cannot be opened"
        [ -z "$(find "$TMPDIR" -type f)" ] && cwd_empty || fault "files were written although the intro cannot run"
        done_row "status $EXIT_STATUS: $(grep -m1 "^korvane: " "$KORVANE_ERR")"
    done
}

group_no_display
finish_rows
