#!/bin/bash
# Fault tests of the real program: hostile surroundings, one group of cases
# per call. Each group runs its cases from a table and fails unless every row
# ran (or was skipped for a stated reason).
#
#   faults.sh KORVANE SCREEN_CHECK SOURCE_DIR WORK_DIR GROUP PLAYER_IMAGE FAKE_LIBRARY
#
#   GROUP: no_display | signals | tmp_folder | sabotage | two_intros |
#          surroundings | bare_screen | deep_screens | two_users | focus
#   PLAYER_IMAGE: the player library as the intro carries it, to size the
#   small filesystems and file-size limits from, and to compare with.
#   FAKE_LIBRARY: a player library of someone else's that logs every call to
#   FAKE_BASSMOD_LOG, planted where the intro must not load it.
#
# The program runs in a private Xvfb, its temporary folder and its current
# folder in a scratch place of each case, its sound going to a file through
# SDL's disk driver.
. "$(dirname "$0")/../e2e/common.sh"
GROUP=$5
PLAYER_IMAGE=$6
FAKE_LIBRARY=${7:-}
MODULE=$SOURCE_DIR/assets/Module.MOD
ROW=
ROWS=0
SKIPPED=0
EXPECTED_ROWS=0
OTHER_PID=
MOUNTED=

faults_cleanup() {
    # Only what this script started, by its id.
    [ -n "$OTHER_PID" ] && kill -KILL "$OTHER_PID" 2>/dev/null
    cleanup
    cd /
    [ -n "$MOUNTED" ] && umount "$MOUNTED" 2>/dev/null
}
trap faults_cleanup EXIT

fault() { fail "[$ROW] $*"; }

# new_row NAME: a fresh temporary folder, current folder and sound file for
# one case.
new_row() {
    ROW=$1
    ROW_DIR=$WORK/$ROW
    mkdir -p "$ROW_DIR/tmp" "$ROW_DIR/cwd"
    export TMPDIR=$ROW_DIR/tmp SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$ROW_DIR/audio.raw
    PRIVATE_TMP=$TMPDIR/korvane-$(id -u)
    KORVANE_ERR=$ROW_DIR/korvane.err
    cd "$ROW_DIR/cwd" || fault "no current folder"
}

done_row() {
    ROWS=$((ROWS + 1))
    note "ok [$ROW]${1:+: $1}"
}

skip_row() {
    SKIPPED=$((SKIPPED + 1))
    note "skip [$ROW]: $1"
}

audio_bytes() { stat -c %s "${1:-$SDL_DISKAUDIOFILE}" 2>/dev/null || echo 0; }
# Whether a sound file holds anything but silence.
audible() { [ -n "$(tr -d '\0' 2>/dev/null <"${1:-$SDL_DISKAUDIOFILE}" | head -c1)" ]; }
# What the intro wrote to standard error, less SDL's notice that it writes
# its sound to a file.
own_errors() { grep -hv '^CRITICAL: \( Writing to file \|You are using the SDL disk i/o audio driver\)' "$@"; }

files_present() { [ -f "$PRIVATE_TMP/BassMod.DLL" ] && [ -f "$PRIVATE_TMP/Module.MOD" ]; }
files_absent() { [ ! -e "$PRIVATE_TMP/BassMod.DLL" ] && [ ! -e "$PRIVATE_TMP/Module.MOD" ]; }
# Files that SaveToFile writes before it puts them in place.
no_scratch_files() { ! ls -A "$PRIVATE_TMP" 2>/dev/null | grep -q '^\.'; }
cwd_empty() { [ -z "$(ls -A "$ROW_DIR/cwd")" ]; }

# The window of the intro with process id PID.
window_of() { xdotool search --all --pid "$1" --classname '^korvane$' 2>/dev/null | head -n1; }

# escape_intro PID: Escape to that intro's window.
escape_intro() {
    local w
    w=$(window_of "$1")
    [ -n "$w" ] || fault "the intro $1 has no window"
    WINDOW=$w
    send_keys Escape
}

# The screen stays black for longer than the lead-in takes.
stays_black() {
    local i
    for i in $(seq 1 12); do
        shot "$ROW-still" || fault "no screenshot"
        "$SCREEN_CHECK" black "$SHOT" >"$ROW_DIR/black.txt" ||
            { cat "$ROW_DIR/black.txt"; keep_png "$SHOT"; fault "something was drawn ($SHOT)"; }
        sleep 0.2
    done
}

# --------------------------------------------------------------- no display
# No error box can be shown without a display: a message on standard error
# and a non-zero exit, quickly, and nothing written.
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

# ------------------------------------------------------------------ signals
# SIGINT, SIGTERM, SIGHUP (the terminal closed) and SIGQUIT end the intro
# like a close of its window: during the lead-in the music never started and
# both files stay; while it plays, the music is stopped and both files are
# deleted.
group_signals() {
    start_x 320x240x16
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
            poll 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
        else
            poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music did not start"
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

# ----------------------------------------------------- the temporary folder
# A temporary folder that cannot take the files: the error box with the
# message, then a still black window that Escape closes. What was written
# before the failure stays, no half-written file is left, nothing goes into
# the current folder, and no sound device is opened.
#
# The small filesystems and file-size limits are sized from the real library
# and module: "library" rows leave no room for the library, "module" rows
# room for the library but not for the module after it.
lib_bytes=0 mod_bytes=0 page=4096
mount_tmpfs() {  # mount_tmpfs DIR BYTES
    mount -t tmpfs -o "size=$2,mode=0755" tmpfs "$1" || fault "cannot mount a tmpfs of $2 bytes"
    MOUNTED=$1
}
# read_only DIR: makes DIR read-only, also for root.
read_only() {
    if [ "$(id -u)" -eq 0 ]; then mount -o remount,ro "$1" || fault "cannot remount $1 read-only"
    else chmod a-w "$1"; fi
}
group_tmp_folder() {
    start_x 320x240x16
    lib_bytes=$(stat -c %s "$PLAYER_IMAGE") && mod_bytes=$(stat -c %s "$MODULE") ||
        fail "cannot measure the library and the module"
    page=$(getconf PAGESIZE)
    local lib_pages=$(((lib_bytes + page - 1) / page)) mod_pages=$(((mod_bytes + page - 1) / page))
    local lib_kib=$(((lib_bytes + 1023) / 1024))
    note "library $lib_bytes bytes, module $mod_bytes bytes, pages of $page bytes"
    [ "$lib_pages" -ge 2 ] || fail "the library is smaller than a page: no filesystem too small for it can be made"
    # The folder cannot be made in a read-only parent: the message says why
    # mkdir failed.
    local ro_error="Read-only file system"
    [ "$(id -u)" -eq 0 ] || ro_error="Permission denied"
    # name | expected message on stderr | how | size
    local cases=(
        "missing|Cannot create file \"@TMP@/korvane-$(id -u)/BassMod.DLL\". No such file or directory|missing|"
        "read_only_folder|Cannot create file \"@PRIVATE@/BassMod.DLL\"|read_only_folder|"
        "read_only_parent|Cannot create file \"@PRIVATE@/BassMod.DLL\". $ro_error|read_only_parent|"
        "no_inodes|Cannot create file \"@PRIVATE@/BassMod.DLL\". No space left on device|inodes|"
        "no_room_for_library|Stream write error (No space left on device)|tmpfs|$(((lib_pages - 1) * page))"
        "no_room_for_module|Stream write error (No space left on device)|tmpfs|$(((lib_pages + mod_pages - 1) * page))"
        "size_limit_library|Stream write error (File too large)|ulimit|$(((lib_bytes - 1) / 1024))"
        "size_limit_module|Stream write error (File too large)|ulimit|$lib_kib")
    EXPECTED_ROWS=${#cases[@]}
    local c name message how size limit
    for c in "${cases[@]}"; do
        IFS='|' read -r name message how size <<<"$c"
        new_row "$name"
        limit=
        case $how in
            missing) export TMPDIR=$ROW_DIR/no-such-folder PRIVATE_TMP=$ROW_DIR/no-such-folder/korvane-$(id -u) ;;
            read_only_folder | read_only_parent)
                [ "$(id -u)" -eq 0 ] && mount_tmpfs "$TMPDIR" 1M
                [ "$how" = read_only_folder ] && { mkdir -m 0700 "$PRIVATE_TMP" || fault "no private folder"; }
                [ "$how" = read_only_folder ] && [ "$(id -u)" -ne 0 ] && chmod 0500 "$PRIVATE_TMP"
                read_only "$TMPDIR" ;;
            tmpfs)
                if [ "$(id -u)" -ne 0 ]; then skip_row "mounting a small filesystem needs root"; continue; fi
                mount_tmpfs "$TMPDIR" "$size" ;;
            inodes)
                # Room, but no inode left for the private folder.
                if [ "$(id -u)" -ne 0 ]; then skip_row "mounting a small filesystem needs root"; continue; fi
                mount -t tmpfs -o "size=1M,nr_inodes=1,mode=0755" tmpfs "$TMPDIR" || fault "cannot mount a tmpfs without inodes"
                MOUNTED=$TMPDIR ;;
            ulimit)
                # One limit for both files: it can stop the module alone only
                # when the library is the smaller (not so in a sanitized build).
                if [ "$name" = size_limit_module ] && [ $((lib_kib * 1024)) -ge "$mod_bytes" ]; then
                    skip_row "the library ($lib_bytes bytes) is not smaller than the module ($mod_bytes bytes)"
                    continue
                fi
                limit=$size ;;
        esac
        message=${message//@TMP@/$TMPDIR}
        message=${message//@PRIVATE@/$PRIVATE_TMP}
        if [ -n "$limit" ]; then
            # The limit is the intro's alone, not this script's.
            (ulimit -f "$limit" && exec env --default-signal=INT,TERM "$KORVANE") 2>"$KORVANE_ERR" &
            KORVANE_PID=$!
        else
            start_korvane
        fi
        poll 30 eval '[ -n "$(error_boxes)" ]' || fault "no error box appeared"
        grep -qF "Korvane: $message" "$KORVANE_ERR" || fault "the error does not say: $message"
        shot "$name-box" && keep_png "$SHOT"
        poll 30 answer_error_boxes || fault "the error box did not close on Return"
        wait_window
        stays_black
        alive || fault "the intro ended after the error"
        [ -e "$SDL_DISKAUDIOFILE" ] && fault "a sound device was opened"
        case $name in
            *_module) [ "$(stat -c %s "$PRIVATE_TMP/BassMod.DLL" 2>/dev/null)" = "$lib_bytes" ] ||
                          fault "the library written before the failure is not there whole" ;;
            *) [ -e "$PRIVATE_TMP/BassMod.DLL" ] && fault "a library file exists although it could not be written" ;;
        esac
        [ -e "$PRIVATE_TMP/Module.MOD" ] && fault "a module file exists although it could not be written"
        no_scratch_files || fault "half-written files were left: $(ls -A "$PRIVATE_TMP")"
        cwd_empty || fault "files were written into the current folder: $(ls -A "$ROW_DIR/cwd")"
        escape_intro "$KORVANE_PID"
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
        if [ -n "$MOUNTED" ]; then umount "$MOUNTED" && MOUNTED=; fi
        done_row "$(grep -m1 '^Korvane: ' "$KORVANE_ERR")"
    done
}

# ---------------------------------------------------------------- sabotage
# What the music needs, spoiled after start-up and before tick 100: the intro
# loads and plays only what it wrote itself, so it writes again whatever is
# missing or differs, and its own music plays; a FIFO or a file cut short
# neither blocks it nor brings it down. While it plays both files hold the
# blocks; after Escape both are gone. Without a sound device it runs on in
# silence and the files stay.
#
# spoil FILE HOW
spoil() {
    case $2 in
        garbage) head -c "$(stat -c %s "$1")" /dev/urandom >"$1" ;;
        removed) rm -f "$1" ;;
        not_a_module) yes 'not a module' | head -c 45796 >"$1" ;;
        cut_1k) truncate -s 1024 "$1" ;;
        zeroed) dd if=/dev/zero of="$1" bs=4096 seek=1 count=2 conv=notrunc status=none ;;
        fifo) rm -f "$1" && mkfifo "$1" ;;
    esac
}
group_sabotage() {
    start_x 320x240x16
    # name | file | how
    local cases=(
        "library_garbage|BassMod.DLL|garbage" "library_removed|BassMod.DLL|removed"
        "library_cut_1k|BassMod.DLL|cut_1k" "library_zeroed|BassMod.DLL|zeroed" "library_fifo|BassMod.DLL|fifo"
        "module_refused|Module.MOD|not_a_module" "module_removed|Module.MOD|removed"
        "module_cut_1k|Module.MOD|cut_1k" "module_fifo|Module.MOD|fifo"
        "no_sound_device||")
    EXPECTED_ROWS=${#cases[@]}
    local c name file how
    for c in "${cases[@]}"; do
        IFS='|' read -r name file how <<<"$c"
        new_row "$name"
        [ "$name" = no_sound_device ] && export SDL_AUDIODRIVER=no-such-driver
        start_korvane
        poll 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
        [ -n "$file" ] && spoil "$PRIVATE_TMP/$file" "$how"
        [ -e "$SDL_DISKAUDIOFILE" ] && fault "too late: the music had started before the files were spoiled"
        wait_first_frame
        if [ "$name" = no_sound_device ]; then
            sleep 3
            audible && fault "sound came out"
        else
            poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the intro's own music does not play"
            cmp -s "$PRIVATE_TMP/BassMod.DLL" "$PLAYER_IMAGE" || fault "the library file is not the intro's"
            cmp -s "$PRIVATE_TMP/Module.MOD" "$MODULE" || fault "the module file is not the intro's"
        fi
        alive || fault "the intro ended"
        [ -n "$(error_boxes)" ] && fault "an error box appeared"
        escape_intro "$KORVANE_PID"
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
        if [ "$name" = no_sound_device ]; then
            files_present || fault "the files were removed although the music never started"
        else
            files_absent || fault "the files were left behind after the music had played"
        fi
        no_scratch_files || fault "half-written files were left: $(ls -A "$PRIVATE_TMP")"
        done_row
    done
}

# -------------------------------------------------------------- two intros
# Two intros of the same user share the temporary folder. Both run and both
# play; the one that closes first leaves the files to the other, which still
# needs them when it is in its lead-in; when both have closed after playing,
# nothing is left.
#
#   together: the second starts while the first is in its lead-in; the first
#             closes first, while the second plays.
#   overlap:  the second starts while the first plays; the first closes
#             while the second is still in its lead-in.
group_two_intros() {
    start_x 320x240x16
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
        poll 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the first intro wrote no module file"
        if [ "$c" = overlap ]; then
            poll 60 audible "$first_audio" || fault "the first intro plays no music"
        else
            [ -e "$first_audio" ] && fault "too late: the first intro's music had started"
        fi
        inode=$(stat -c %i "$PRIVATE_TMP/Module.MOD")
        KORVANE_ERR=$second_err
        start_korvane SDL_DISKAUDIOFILE="$second_audio"
        second=$KORVANE_PID OTHER_PID=$first
        # The second has written its files over the first's.
        poll 30 eval '[ "$(stat -c %i "$PRIVATE_TMP/Module.MOD" 2>/dev/null)" != "$inode" ]' ||
            fault "the second intro did not write its module file"
        if [ "$c" = overlap ]; then
            [ -e "$second_audio" ] && fault "too late: the second intro's music had started"
        else
            poll 60 eval 'audible "$first_audio" && audible "$second_audio"' || fault "not both intros play music"
        fi
        # The first closes.
        escape_intro "$first"
        KORVANE_PID=$first OTHER_PID=$second
        KORVANE_ERR=$first_err
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "the first intro ended with status $EXIT_STATUS"
        KORVANE_PID=$second OTHER_PID=
        KORVANE_ERR=$second_err
        alive || fault "the second intro ended with the first"
        [ "$c" = overlap ] && ! files_present && fault "the first intro took the files from under the second"
        local bytes
        bytes=$(audio_bytes "$second_audio")
        poll 30 eval 'audible "$second_audio" && [ "$(audio_bytes "$second_audio")" -gt $((bytes + 88200)) ]' ||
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

# ------------------------------------------------------------- surroundings
# Careless surroundings: standard error closed or a dead pipe, a umask that
# leaves no rights, a temporary folder that cannot hold an executable, a
# sound server that accepts and never answers, the window destroyed by
# another client. The intro neither hangs nor dies of it.
#
# A read-only temporary folder makes the intro write its error box's message
# to standard error, which is what the first two rows need.
run_with_stderr() {  # run_with_stderr closed|dead_pipe
    if [ "$1" = closed ]; then
        (exec env --default-signal=INT,TERM "$KORVANE" 2>&-) &
        KORVANE_PID=$!
    else
        mkfifo "$ROW_DIR/pipe"
        # The reader goes away at once: every write is to a dead pipe.
        (exec 0<"$ROW_DIR/pipe") &
        local reader=$!
        env --default-signal=INT,TERM "$KORVANE" 2>"$ROW_DIR/pipe" &
        KORVANE_PID=$!
        wait "$reader"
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
    OTHER_PID=$!
    poll 10 test -S "$1" || fault "the silent sound server did not start"
}
group_surroundings() {
    start_x 320x240x16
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
                poll 30 eval '[ -n "$(error_boxes)" ]' || fault "no error box appeared"
                alive || fault "the intro died writing to standard error"
                poll 30 answer_error_boxes || fault "the error box did not close on Return"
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
                    KORVANE_PID=$!
                    poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "run $run: the music does not play"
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
                poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music does not play from a noexec folder"
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                files_absent || fault "the files were left behind"
                umount "$MOUNTED" && MOUNTED=
                done_row ;;
            silent_sound_server)
                silent_server "$ROW_DIR/pulse.sock"
                start_korvane SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$ROW_DIR/pulse.sock"
                poll 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
                wait_first_frame
                # Tick 100 comes about 1.7 s after the first frame; the
                # output's opening is given up 2 s after it.
                sleep 5
                local t0=$SECONDS
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                [ $((SECONDS - t0)) -le 3 ] || fault "Escape took $((SECONDS - t0)) s: the intro waited on the sound server"
                kill "$OTHER_PID" 2>/dev/null; wait "$OTHER_PID" 2>/dev/null; OTHER_PID=
                done_row "ended $((SECONDS - t0)) s after Escape" ;;
            window_closed)
                # Several times: how the destruction meets SDL's own requests
                # varies from run to run.
                for run in 1 2 3 4; do
                    export SDL_DISKAUDIOFILE=$ROW_DIR/audio$run.raw
                    start_korvane
                    poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "run $run: the music does not play"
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

# ------------------------------------------------------------- bare screen
# A screen larger than 320 x 240 without a window manager honours no
# full-screen request: the window keeps the size it was made with, and the
# picture must be fitted to that real size, whole, not the top-left corner
# of a picture scaled for the screen.

# The window of the intro shows the whole picture fitted to it, above the
# text; sets GEOMETRY to "x y width height". Options go to the comparison.
window_shows_picture() {
    wait_window
    reference 1
    local x y w h options="$*"
    poll 60 eval 'GEOMETRY=$(xwininfo -id "$WINDOW" 2>/dev/null | sed -n "s/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p; s/^ *Width: *//p; s/^ *Height: *//p" | tr "\n" " ")
                  read -r x y w h <<<"$GEOMETRY"
                  shot "$ROW-screen" && convert "$SHOT" -crop "${w}x${h}+${x}+${y}" +repage "$ROW_DIR/window.ppm" &&
                  "$SCREEN_CHECK" compare "$ROW_DIR/window.ppm" "$REF" $ABOVE_TEXT $options >"$ROW_DIR/compare.txt" 2>&1' ||
        { cat "$ROW_DIR/compare.txt"; convert "$ROW_DIR/window.ppm" "$ROW_DIR/window.png"; fault "the window ($GEOMETRY) does not show the whole picture fitted to it"; }
}
group_bare_screen() {
    start_x 640x480x24
    EXPECTED_ROWS=1
    new_row window_keeps_its_size
    start_korvane
    window_shows_picture
    escape_intro "$KORVANE_PID"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
    done_row "window at $GEOMETRY"
}

# ------------------------------------------------------------ deep screens
# Screens whose pixels the window's framebuffer cannot take: 30 bits, where
# a renderer shows the picture instead (here without a window manager, so
# in the window as it was made), and 8 bits (a palette), where nothing can:
# the intro says why the display could not be set up ("DirectDraw cannot be
# initialized.") on standard error, its error box being impossible there, and
# waits, still. A close ends either with 0. Never a black screen without a
# word, and never a hang.
group_deep_screens() {
    local depths=(8 30) depth
    EXPECTED_ROWS=${#depths[@]}
    for depth in "${depths[@]}"; do
        [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=
        start_x "640x480x$depth"
        new_row "depth_$depth"
        start_korvane
        if [ "$depth" = 30 ]; then
            # A colour reaches this screen through the renderer's conversions
            # and the screenshot's, each rounding its own way.
            window_shows_picture --near
            [ -z "$(error_boxes)" ] || fault "an error box appeared"
            escape_intro "$KORVANE_PID"
        else
            poll 30 grep -q "DirectDraw cannot be initialized\\." "$KORVANE_ERR" ||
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

# ---------------------------------------------------------------- two users
# Another user on the machine. Where that user took korvane-<uid> first (a
# folder or a link of theirs), the intro uses a fresh private folder of its
# own: its music plays, nothing goes into the current folder or theirs. And
# where that user can rename in the temporary folder, swapping the private
# folder for a link to theirs (holding their library and a FIFO as the
# module), over and over around tick 100, never gets their library loaded
# or the intro stuck. Nor does their folder, left in place of ours once the
# files are written, give the player their module: a watch on their folder
# sees none of their files opened. The intro runs as root here; the other
# user is made for the test and removed after it.
OTHER_USER=
remove_other_user() { [ -n "$OTHER_USER" ] && userdel "$OTHER_USER" 2>/dev/null; OTHER_USER=; }
as_other() { setpriv --reuid="$OTHER_USER" --regid="$OTHER_USER" --clear-groups "$@"; }
# The system's own: one in root's home would not run as the other user.
SYSTEM_PYTHON=/usr/bin/python3
# A watch on the other user's folder, logging the name of every file of
# theirs that is opened; ready once it says so.
WATCH_PID=
watch_theirs() {
    inotifywait -m -e open --format '%f' "$1" >"$ROW_DIR/opened.log" 2>"$ROW_DIR/watch.err" &
    WATCH_PID=$!
    poll 10 grep -q 'Watches established' "$ROW_DIR/watch.err" || fault "the watch on their folder did not start"
}
# A temporary folder the other user made first, so that they may rename in
# it: the row's TMPDIR from now on.
tmp_of_other() {
    local shared=$ROW_DIR/shared
    mkdir -m 0755 "$shared" && chown "$OTHER_USER:" "$shared" || fault "cannot give the folder to the other user"
    export TMPDIR=$shared PRIVATE_TMP=$shared/korvane-$(id -u)
}
# Whether the other user's folder holds just what they put there.
theirs_intact() { [ "$(ls -A "$1" | sort | tr '\n' ' ')" = "BassMod.DLL Module.MOD " ]; }
theirs_opened() { grep -v "^$" "$ROW_DIR/opened.log" | sort -u | tr '\n' ' '; }
unwatch_theirs() { [ -n "$WATCH_PID" ] && kill "$WATCH_PID" 2>/dev/null; WATCH_PID=; }
group_two_users() {
    local cases=(folder_taken link_taken held_swap swap_soak)
    EXPECTED_ROWS=${#cases[@]}
    if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null; then
        local c
        for c in "${cases[@]}"; do ROW=$c; skip_row "making another user needs root and useradd"; done
        return
    fi
    OTHER_USER=kvother$$
    useradd --no-create-home --shell /usr/sbin/nologin "$OTHER_USER" || fail "cannot make a user"
    trap 'unwatch_theirs; remove_other_user; faults_cleanup' EXIT
    start_x 320x240x16
    chmod 0755 "$WORK"
    local c theirs swaps total=0 run
    for c in "${cases[@]}"; do
        new_row "$c"
        chmod 0755 "$ROW_DIR"
        theirs=$ROW_DIR/theirs
        mkdir -p "$theirs" && cp "$FAKE_LIBRARY" "$theirs/BassMod.DLL" && mkfifo "$theirs/Module.MOD" &&
            chown -R "$OTHER_USER:" "$theirs" && chmod 0777 "$theirs" || fault "cannot make the other user's folder"
        export FAKE_BASSMOD_LOG=$ROW_DIR/foreign.log
        case $c in
            folder_taken | link_taken)
                chmod 1777 "$TMPDIR"
                if [ "$c" = folder_taken ]; then as_other mkdir -m 0777 "$PRIVATE_TMP"
                else as_other ln -s "$theirs" "$PRIVATE_TMP"; fi || fault "the other user cannot take the name"
                start_korvane
                poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music does not play"
                theirs_intact "$theirs" ||
                    fault "files were written into the other user's folder: $(ls -A "$theirs")"
                if [ "$c" = folder_taken ]; then
                    [ -z "$(ls -A "$PRIVATE_TMP")" ] || fault "files were written into the other user's folder"
                fi
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                cwd_empty || fault "files were written into the current folder: $(ls -A "$ROW_DIR/cwd")"
                [ -e "$FAKE_BASSMOD_LOG" ] && fault "the other user's library was loaded"
                [ -z "$(find "$TMPDIR" -mindepth 1 -maxdepth 1 -name 'korvane-*-*')" ] || fault "the fresh folder was left behind"
                done_row ;;
            held_swap)
                # Once the files are written, the other user puts their
                # folder, holding a module that plays, in place of ours.
                tmp_of_other
                rm -f "$theirs/Module.MOD" && cp "$MODULE" "$theirs/Module.MOD" && chown "$OTHER_USER:" "$theirs/Module.MOD" ||
                    fault "cannot give the other user a module"
                watch_theirs "$theirs"
                start_korvane
                poll 30 files_present || fault "the files were not written"
                as_other sh -c 'mv "$1" "$1.aside" && ln -s "$2" "$1"' - "$PRIVATE_TMP" "$theirs" ||
                    fault "the other user cannot put their folder in place"
                poll 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music does not play"
                escape_intro "$KORVANE_PID"
                wait_exit 20
                [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
                unwatch_theirs
                [ -z "$(theirs_opened)" ] || fault "files of the other user were opened: $(theirs_opened)"
                [ -e "$FAKE_BASSMOD_LOG" ] && fault "the other user's library was loaded"
                [ -z "$(ls -A "$PRIVATE_TMP.aside")" ] || fault "our files were left: $(ls -A "$PRIVATE_TMP.aside")"
                theirs_intact "$theirs" ||
                    fault "files were written into or deleted from the other user's folder: $(ls -A "$theirs")"
                cwd_empty || fault "files were written into the current folder: $(ls -A "$ROW_DIR/cwd")"
                done_row ;;
            swap_soak)
                tmp_of_other
                watch_theirs "$theirs"
                run=0
                while [ "$total" -lt 1000 ] || [ "$run" -lt 3 ]; do
                    run=$((run + 1))
                    [ "$run" -le 20 ] || fault "1000 swaps not reached in 20 intros"
                    export SDL_DISKAUDIOFILE=$ROW_DIR/audio$run.raw
                    start_korvane
                    poll 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "intro $run: the module file was not written"
                    wait_first_frame
                    # Swap in a tight loop for 3 s from about a second
                    # before tick 100, now and then leaving the link in
                    # place for longer, so that each step of the music's
                    # start meets both.
                    sleep 0.6
                    swaps=$(as_other "$SYSTEM_PYTHON" -c '
import os, random, sys, time
folder, theirs = sys.argv[1], sys.argv[2]
aside = folder + ".aside"
n = 0
end = time.monotonic() + 3
while time.monotonic() < end:
    os.rename(folder, aside); os.symlink(theirs, folder)
    if random.random() < 0.01: time.sleep(0.005)
    os.unlink(folder); os.rename(aside, folder)
    n += 1
print(n)
' "$PRIVATE_TMP" "$theirs") || fault "intro $run: the swapping failed"
                    total=$((total + swaps))
                    alive || fault "intro $run ended while the folder was swapped"
                    [ -e "$FAKE_BASSMOD_LOG" ] && fault "intro $run loaded the other user's library: $(head -n3 "$FAKE_BASSMOD_LOG")"
                    kill -TERM "$KORVANE_PID"
                    wait_exit 20
                    [ "$EXIT_STATUS" -eq 0 ] || fault "intro $run: exit status $EXIT_STATUS after SIGTERM"
                    theirs_intact "$theirs" ||
                        fault "intro $run wrote into the other user's folder: $(ls -A "$theirs")"
                    [ -z "$(theirs_opened)" ] || fault "intro $run opened files of the other user: $(theirs_opened)"
                done
                unwatch_theirs
                done_row "$total swaps over $run intros" ;;
        esac
    done
}

# ------------------------------------------------------------------- focus
# The focus taken away by another window and given back, many times: while
# the intro is inactive its text does not advance, and after each return the
# picture comes back whole, equal to the headless frame that shows as much
# text. The ticks come at most every 16 ms and a character takes 4 of them,
# so at most one character per 64 ms of active time can appear.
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
    start_x 320x240x16 wm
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
    second=$KORVANE_PID OTHER_PID=$first
    poll 30 eval '[ -n "$(window_of "$second")" ]' || fault "the second intro has no window"
    xdotool windowactivate --sync "$(window_of "$second")" 2>/dev/null
    poll 60 audible "$second_audio" || fault "the second intro plays no music"
    [ -e "$first_audio" ] && fault "the first intro's music started although it lost the focus in its lead-in"
    escape_intro "$second"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "the second intro ended with status $EXIT_STATUS"
    files_absent || fault "the second intro left its files"
    KORVANE_PID=$first OTHER_PID=
    KORVANE_ERR=$ROW_DIR/first.err
    xdotool windowactivate --sync "$first_window" 2>/dev/null
    poll 60 eval 'audible "$first_audio" && [ "$(audio_bytes "$first_audio")" -gt 88200 ]' ||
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
    OTHER_PID=$!
    poll 30 eval 'other=$(xdotool search --onlyvisible --classname "^xmessage$" 2>/dev/null | tail -n1); [ -n "$other" ]' ||
        fault "the other window did not appear"
    xdotool windowactivate --sync "$intro" 2>/dev/null
    wait_first_frame
    poll 30 eval 'read_whole_frame first && [ "$LOW" -ge 1 ]' || { keep_png "$SHOT"; fault "no text on the screen ($SHOT)"; }
    local i before t_start t_away t_back advance allowed first_low=$LOW
    for i in $(seq 1 $cycles); do
        # The last whole frame read is the one before the focus goes.
        before=$HIGH t_start=$SHOT_START
        xdotool windowactivate --sync "$other" 2>/dev/null
        poll 10 eval '[ "$(active_window)" = "$other" ]' || fault "cycle $i: the other window did not take the focus"
        t_away=$(now_ms)
        shot "$ROW-away-$i" && [ "$i" -eq 1 ] && keep_png "$SHOT"
        sleep "$away"
        t_back=$(now_ms)
        xdotool windowactivate --sync "$intro" 2>/dev/null
        poll 10 eval '[ "$(active_window)" = "$intro" ]' || fault "cycle $i: the intro did not get the focus back"
        poll 30 read_whole_frame "back-$i" ||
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
            poll 30 eval 'read_whole_frame going-on && [ "$LOW" -gt "$before" ]' ||
                fault "the text stands still while the intro is active"
        fi
    done
    escape_intro "$KORVANE_PID"
    wait_exit 20
    [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
    kill "$OTHER_PID" 2>/dev/null
    wait "$OTHER_PID" 2>/dev/null
    OTHER_PID=
    done_row "$cycles times ${away} s away, from $first_low to $LOW characters"
}

case $GROUP in
    no_display | signals | tmp_folder | sabotage | two_intros | surroundings | bare_screen | deep_screens | two_users | focus) "group_$GROUP" ;;
    *) echo "usage: $0 KORVANE SCREEN_CHECK SOURCE_DIR WORK_DIR GROUP PLAYER_IMAGE FAKE_LIBRARY" >&2; exit 2 ;;
esac
[ $((ROWS + SKIPPED)) -eq "$EXPECTED_ROWS" ] || fail "$ROWS of $EXPECTED_ROWS cases ran"
note "PASS ($ROWS cases run, $SKIPPED skipped) in $SECONDS s"
