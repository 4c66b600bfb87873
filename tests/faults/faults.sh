#!/bin/bash
# Fault tests of the real program: hostile surroundings, one group of cases
# per call. Each group runs its cases from a table and fails unless every row
# ran (or was skipped for a stated reason).
#
#   faults.sh KORVANE SCREEN_CHECK SOURCE_DIR WORK_DIR GROUP PLAYER_IMAGE
#
#   GROUP: no_display | signals | tmp_folder | sabotage | two_intros | focus
#   PLAYER_IMAGE: the player library as the intro carries it, to size the
#   small filesystems and file-size limits from.
#
# The program runs in a private Xvfb, its temporary folder and its current
# folder in a scratch place of each case, its sound going to a file through
# SDL's disk driver.
. "$(dirname "$0")/../e2e/common.sh"
GROUP=$5
PLAYER_IMAGE=$6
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
# SIGINT and SIGTERM end the intro like a close of its window: during the
# lead-in the music never started and both files stay; while it plays, the
# music is stopped and both files are deleted.
group_signals() {
    start_x 320x240x16
    local cases=(TERM:lead_in INT:lead_in TERM:music INT:music)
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
    # name | expected message on stderr | how | size
    local cases=(
        "missing|Cannot create file \"@TMP@/korvane-$(id -u)/BassMod.DLL\". No such file or directory|missing|"
        "read_only_folder|Cannot create file \"@PRIVATE@/BassMod.DLL\"|read_only_folder|"
        "read_only_parent|Cannot create file \"@PRIVATE@/BassMod.DLL\". No such file or directory|read_only_parent|"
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
# What the music needs, spoiled after start-up and before tick 100, or no
# sound device at all: the intro runs on in silence, with no error box, and
# Escape ends it normally. The music never started, so the files stay as they
# are.
group_sabotage() {
    start_x 320x240x16
    local cases=(library_garbage library_removed module_refused no_sound_device)
    EXPECTED_ROWS=${#cases[@]}
    local c
    for c in "${cases[@]}"; do
        new_row "$c"
        [ "$c" = no_sound_device ] && export SDL_AUDIODRIVER=no-such-driver
        start_korvane
        poll 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
        case $c in
            library_garbage) head -c "$(stat -c %s "$PRIVATE_TMP/BassMod.DLL")" /dev/urandom >"$PRIVATE_TMP/BassMod.DLL" ;;
            library_removed) rm -f "$PRIVATE_TMP/BassMod.DLL" ;;
            module_refused) yes 'not a module' | head -c 45796 >"$PRIVATE_TMP/Module.MOD" ;;
        esac
        [ -e "$SDL_DISKAUDIOFILE" ] && fault "too late: the music had started before the files were spoiled"
        wait_first_frame
        sleep 1
        alive || fault "the intro ended"
        [ -n "$(error_boxes)" ] && fault "an error box appeared"
        audible && fault "sound came out"
        escape_intro "$KORVANE_PID"
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
        case $c in
            library_removed) [ -f "$PRIVATE_TMP/Module.MOD" ] || fault "the module file was removed" ;;
            *) files_present || fault "the files were removed although the music never started" ;;
        esac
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
    # Page 1 must not be typed out before the last cycle: it has 210
    # characters, 13 s of active time, and each cycle spends one or two
    # seconds active (more in a sanitized build).
    local cycles=5 away=2
    EXPECTED_ROWS=1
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
    no_display | signals | tmp_folder | sabotage | two_intros | focus) "group_$GROUP" ;;
    *) echo "usage: $0 KORVANE SCREEN_CHECK SOURCE_DIR WORK_DIR GROUP PLAYER_IMAGE" >&2; exit 2 ;;
esac
[ $((ROWS + SKIPPED)) -eq "$EXPECTED_ROWS" ] || fail "$ROWS of $EXPECTED_ROWS cases ran"
note "PASS ($ROWS cases run, $SKIPPED skipped) in $SECONDS s"
