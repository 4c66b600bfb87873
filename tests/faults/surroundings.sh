#!/bin/bash
# Fault tests, careless surroundings: standard error closed or a dead pipe, a
# umask that leaves no rights, a temporary folder that cannot hold an
# executable, a sound server that accepts and never answers, the window
# destroyed by another client. The intro neither hangs nor dies of it.
#
# A read-only temporary folder makes the intro write its error box's message
# to standard error, which is what the first two rows need.
. "$(dirname "$0")/rows.sh"

run_with_stderr() {  # run_with_stderr closed|dead_pipe
    if [ "$1" = closed ]; then
        (exec env --default-signal=INT,TERM "$KORVANE" 2>&-) &
        started --stop-with KILL
        KORVANE_PID=$!
    else
        mkfifo "$ROW_DIR/pipe"
        # The reader goes away at once: every write is to a dead pipe.
        (exec 0<"$ROW_DIR/pipe") &
        started
        local reader=$!
        env --default-signal=INT,TERM "$KORVANE" 2>"$ROW_DIR/pipe" &
        started --stop-with KILL
        KORVANE_PID=$!
        await_exit --pid "$reader" --within 30 || fault "the intro did not open its standard error"
    fi
}
# A sound server at PULSE_SERVER that accepts connections and never answers.
silent_server() {  # silent_server SOCKET
    python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.bind(sys.argv[1]); s.listen(16)
held = []
while True:
    c, _ = s.accept(); held.append(c)
' "$1" &
    started
    SERVER_PID=$!
    poll --within 10 test -S "$1" || fault "the silent sound server did not start"
}
group_surroundings() {
    start_display --screen 320x240x16
    local cases=(stderr_closed stderr_dead_pipe umask_0777 noexec_folder silent_sound_server window_closed)
    EXPECTED_ROWS=${#cases[@]}
    local c run
    for c in "${cases[@]}"; do
        new_row "$c"
        case $c in
            stderr_closed | stderr_dead_pipe)
                chmod a-w "$TMPDIR"
                [ "$(id -u)" -eq 0 ] && { mount_tmpfs "$TMPDIR" 1M; read_only "$TMPDIR"; }
                run_with_stderr "${c#stderr_}"
                poll --within 30 eval '[ -n "$(error_boxes)" ]' || fault "no error box appeared"
                alive || fault "the intro died writing to standard error"
                poll --within 30 answer_error_boxes || fault "the error box did not close on Return"
                wait_window
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                if [ -n "$MOUNTED" ]; then umount "$MOUNTED" && MOUNTED=; fi
                done_row ;;
            umask_0777)
                # Twice: the first run's folder must not spoil the second.
                for run in 1 2; do
                    export SDL_DISKAUDIOFILE=$ROW_DIR/audio$run.raw
                    (umask 0777 && exec env --default-signal=INT,TERM "$KORVANE") 2>"$KORVANE_ERR" &
                    started --stop-with KILL
                    KORVANE_PID=$!
                    poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "run $run: the music does not play"
                    [ "$(stat -c %a "$PRIVATE_TMP")" = 700 ] || fault "run $run: the folder has mode $(stat -c %a "$PRIVATE_TMP")"
                    escape_intro "$KORVANE_PID"
                    wait_exit 20
                    [ "$EXIT_STATUS" -eq 0 ] || fault "run $run: exit status $EXIT_STATUS after Escape"
                    files_absent || fault "run $run: the files were left behind"
                done
                done_row ;;
            noexec_folder)
                if [ "$(id -u)" -ne 0 ]; then skip_row "mounting a noexec filesystem needs root"; continue; fi
                mount -t tmpfs -o size=4M,mode=0755,noexec tmpfs "$TMPDIR" || fault "cannot mount a noexec tmpfs"
                MOUNTED=$TMPDIR
                start_korvane
                poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music does not play from a noexec folder"
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                files_absent || fault "the files were left behind"
                umount "$MOUNTED" && MOUNTED=
                done_row ;;
            silent_sound_server)
                silent_server "$ROW_DIR/pulse.sock"
                start_korvane SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$ROW_DIR/pulse.sock"
                poll --within 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
                wait_first_frame
                # Tick 100 comes about 1.7 s after the first frame; the
                # output's opening is given up 2 s after it.
                sleep 5
                local t0=$SECONDS
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                [ $((SECONDS - t0)) -le 3 ] || fault "Escape took $((SECONDS - t0)) s: the intro waited on the sound server"
                stop_process --pid "$SERVER_PID"
                done_row "ended $((SECONDS - t0)) s after Escape" ;;
            window_closed)
                # Several times: how the destruction meets SDL's own requests
                # varies from run to run.
                for run in 1 2 3 4; do
                    export SDL_DISKAUDIOFILE=$ROW_DIR/audio$run.raw
                    start_korvane
                    poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "run $run: the music does not play"
                    wait_window
                    xdotool windowclose "$WINDOW" 2>/dev/null
                    wait_exit 20
                    [ "$EXIT_STATUS" -eq 0 ] || fault "run $run: exit status $EXIT_STATUS after the window was destroyed"
                    files_absent || fault "run $run: the files were left behind"
                done
                done_row ;;
        esac
    done
}

group_surroundings
finish_rows
