#!/bin/bash
# Fault tests, the process's limits. A file-size limit of nothing, with
# standard error going to a file: neither the files nor the message fit, and
# the intro is not killed for it (SIGXFSZ) but shows its error and closes on
# Escape. Too few descriptors to open the private folder: that is said, and
# no fresh folder is made in its place, run after run.
. "$(dirname "$0")/rows.sh"

# start_limited LIMIT-OPTION VALUE: the intro under that limit of ulimit's,
# its own and not this script's, with no descriptor but the standard ones.
start_limited() {
    (
        for fd in $(ls "/proc/$BASHPID/fd"); do [ "$fd" -gt 2 ] && eval "exec $fd>&-" 2>/dev/null; done
        ulimit "$1" "$2" && exec env --default-signal=INT,TERM "$KORVANE"
    ) 2>"$KORVANE_ERR" &
    # A termination request closes it as a close does (KILL 10 s later).
    started --stop-with TERM
    KORVANE_PID=$!
}

group_limits() {
    start_display --screen 320x240x16
    local cases=(file_size_limit descriptors)
    EXPECTED_ROWS=${#cases[@]}
    local c run fresh
    for c in "${cases[@]}"; do
        new_row "$c"
        case $c in
            file_size_limit)
                start_limited -f 0
                poll --within 30 eval '[ -n "$(error_boxes)" ]' || fault "no error box appeared"
                alive || fault "the intro was killed by the limit (status $(wait "$KORVANE_PID"; echo $?))"
                [ -s "$KORVANE_ERR" ] && fault "a message was written beyond the limit"
                poll --within 30 answer_error_boxes || fault "the error box did not close on Return"
                wait_window
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                no_scratch_files || fault "half-written files were left: $(ls -A "$PRIVATE_TMP")"
                done_row "the error shown, status 0 after Escape" ;;
            descriptors)
                # The sanitizers check memory through descriptors of their own (a
                # pipe), which this limit takes away: they report objects they
                # cannot read as broken.
                if ldd "$KORVANE" | grep -q libasan; then
                    skip_row "a sanitized build needs descriptors of its own to check memory"
                    continue
                fi
                # Three runs, each out of descriptors when it opens the folder.
                for run in 1 2 3; do
                    start_limited -n 5
                    poll --within 30 grep -qF "Korvane: Cannot create file \"$PRIVATE_TMP/BassMod.DLL\". Too many open files." "$KORVANE_ERR" ||
                        fault "run $run did not say that it ran out of descriptors"
                    alive || fault "run $run ended"
                    stop_process --pid "$KORVANE_PID"
                    fresh=$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name "korvane-$(id -u)-*")
                    [ -z "$fresh" ] || fault "run $run left a fresh folder: $fresh"
                    [ ! -e "$PRIVATE_TMP" ] || [ -z "$(ls -A "$PRIVATE_TMP")" ] || fault "run $run left files: $(ls -A "$PRIVATE_TMP")"
                done
                cwd_empty || fault "files were written into the current folder: $(ls -A "$ROW_DIR/cwd")"
                done_row "$(grep -m1 '^Korvane: ' "$KORVANE_ERR")" ;;
        esac
    done
}

group_limits
finish_rows
