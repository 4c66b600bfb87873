#!/bin/bash
# Fault tests, a /proc that is not the kernel's: in a mount namespace where
# /proc is a file system anyone can write (a careless chroot or container),
# another user has put links to a library of theirs at every descriptor
# under /proc/self and under the entry it leads to; or /proc is empty. Their
# library never runs. Where the private folder is closed to others the music
# plays from it, and Escape removes both files; where the folder's path
# could be changed by others, the intro goes on without music and says why
# in words, once.
. "$(dirname "$0")/rows.sh"

# Run in the namespace: a world-writable /proc, with the other user's links
# where FALSE_PROC_LINKS says so.
PROC_SETUP='mount -t tmpfs -o mode=0777 tmpfs /proc &&
    if [ -n "$FALSE_PROC_LINKS" ]; then
        ln -s 4242 /proc/self && mkdir -p /proc/4242/fd &&
        for i in $(seq 0 255); do ln -s "$FAKE_LIBRARY" /proc/4242/fd/$i; done
    fi'

group_false_proc() {
    start_display --screen 320x240x16
    # name | links planted | the private folder's path open to others
    local cases=("links|1|" "empty||" "links_open_path|1|1")
    EXPECTED_ROWS=${#cases[@]}
    local c name links open said
    for c in "${cases[@]}"; do
        IFS='|' read -r name links open <<<"$c"
        new_row "$name"
        if [ "$(id -u)" -ne 0 ]; then skip_row "a mount namespace needs root"; continue; fi
        # The sanitizers read their options and the process's threads from the
        # kernel's /proc, which this row takes away.
        if ldd "$KORVANE" | grep -q libasan; then
            skip_row "a sanitized build needs the kernel's /proc"
            continue
        fi
        export FAKE_BASSMOD_LOG=$ROW_DIR/foreign.log FAKE_LIBRARY FALSE_PROC_LINKS=$links
        if [ -n "$open" ]; then
            # Anyone may rename in the folder above the private one.
            mkdir -m 0777 "$ROW_DIR/open" && chmod 0777 "$ROW_DIR/open"
            export TMPDIR=$ROW_DIR/open PRIVATE_TMP=$ROW_DIR/open/korvane-$(id -u)
        fi
        start_in_namespace "$PROC_SETUP"
        poll --within 30 eval '[ -n "$(window_titled "$KORVANE_PID")" ]' || fault "no window of the intro appeared"
        WINDOW=$(window_titled "$KORVANE_PID")
        if [ -z "$open" ]; then
            music_plays || fault "the music did not start"
        else
            said="korvane: the music library cannot be loaded: /proc is missing or is not the system's process file system, and the library's folder is open to others"
            poll --within 30 grep -qxF "$said" "$KORVANE_ERR" || fault "the intro did not say why the music is lost"
            sleep 1
            [ "$(grep -c '^korvane: ' "$KORVANE_ERR")" -eq 1 ] || fault "more than one message: $(own_errors "$KORVANE_ERR")"
            audible && fault "music was heard"
            alive || fault "the intro ended without its music"
        fi
        [ -e "$FAKE_BASSMOD_LOG" ] && fault "the other user's library ran: $(head -n3 "$FAKE_BASSMOD_LOG")"
        send_keys Escape
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
        if [ -z "$open" ]; then
            files_absent || fault "the files were left behind: $(ls -A "$PRIVATE_TMP")"
            [ -z "$(own_errors "$KORVANE_ERR")" ] || fault "the intro said something: $(own_errors "$KORVANE_ERR")"
        fi
        cwd_empty || fault "files were written into the current folder: $(ls -A "$ROW_DIR/cwd")"
        done_row "$(grep -m1 '^korvane: ' "$KORVANE_ERR" || echo "the music played")"
    done
}

group_false_proc
finish_rows
