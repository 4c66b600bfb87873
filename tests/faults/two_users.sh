#!/bin/bash
# Fault tests, two users: another user on the machine. Where that user took
# korvane-<uid> first (a folder or a link of theirs), the intro uses a fresh
# private folder of its own: its music plays, nothing goes into the current
# folder or theirs. And where that user can rename in the temporary folder,
# swapping the private folder for a link to theirs (holding their library and
# a FIFO as the module), over and over around tick 100, never gets their
# library loaded or the intro stuck. Nor does their folder, left in place of
# ours once the files are written, give the player their module: a watch on
# their folder sees none of their files opened. The intro runs as root here;
# the other user is made for the test and removed after it.
. "$(dirname "$0")/rows.sh"

OTHER_USER=
remove_other_user() { [ -n "$OTHER_USER" ] && userdel "$OTHER_USER" 2>/dev/null; OTHER_USER=; }
as_other() { setpriv --reuid="$OTHER_USER" --regid="$OTHER_USER" --clear-groups "$@"; }
# The system's own: one in root's home would not run as the other user.
SYSTEM_PYTHON=/usr/bin/python3
# A watch on the other user's folder, logging the name of every file of
# theirs that is opened; ready once it says so.
watch_theirs() {
    inotifywait -m -e open --format '%f' "$1" >"$ROW_DIR/opened.log" 2>"$ROW_DIR/watch.err" &
    started
    WATCH_PID=$!
    poll --within 10 grep -q 'Watches established' "$ROW_DIR/watch.err" || fault "the watch on their folder did not start"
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
unwatch_theirs() { [ -z "$WATCH_PID" ] || stop_process --pid "$WATCH_PID"; WATCH_PID=; }
WATCH_PID=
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
    at_exit remove_other_user
    start_display --screen 320x240x16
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
                poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music does not play"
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
                poll --within 30 files_present || fault "the files were not written"
                as_other sh -c 'mv "$1" "$1.aside" && ln -s "$2" "$1"' - "$PRIVATE_TMP" "$theirs" ||
                    fault "the other user cannot put their folder in place"
                poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the music does not play"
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
                    poll --within 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "intro $run: the module file was not written"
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

group_two_users
finish_rows
