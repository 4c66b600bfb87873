#!/bin/bash
# Fault tests, signals: SIGINT, SIGTERM, SIGHUP (the terminal closed) and
# SIGQUIT end the intro like a close of its window: during the lead-in the
# music never started and both files stay; while it plays, the music is
# stopped and both files are deleted.
. "$(dirname "$0")/rows.sh"

group_signals() {
    start_display --screen 320x240x16
    local cases=(TERM:lead_in INT:lead_in HUP:lead_in TERM:music INT:music HUP:music QUIT:music)
    EXPECTED_ROWS=${#cases[@]}
    local c sig phase
    for c in "${cases[@]}"; do
        sig=${c%%:*}
        phase=${c#*:}
        new_row "${sig}_${phase}"
        start_korvane
        if [ "$phase" = lead_in ]; then
            # The module is written while the form is created, at least the
            # 100 ticks of the lead-in before the music can start.
            poll --within 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
        else
            poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music did not start"
            files_present || fault "the files are gone while the music plays"
        fi
        kill -s "$sig" "$KORVANE_PID"
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "SIG$sig ended the intro with status $EXIT_STATUS, not as a close does"
        if [ "$phase" = lead_in ]; then
            [ -e "$SDL_DISKAUDIOFILE" ] && fault "the signal came too late: the music had started"
            files_present || fault "a close during the lead-in removed the files written at start"
        else
            files_absent || fault "the files were left behind after the music had played"
        fi
        no_scratch_files || fault "half-written files were left: $(ls -A "$PRIVATE_TMP")"
        done_row "status $EXIT_STATUS"
    done
}

group_signals
finish_rows
