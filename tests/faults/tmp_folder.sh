#!/bin/bash
# Fault tests, the temporary folder: one that cannot take the files: the
# error box with the message, then a still black window that Escape closes.
# What was written before the failure stays, no half-written file is left,
# nothing goes into the current folder, and no sound device is opened.
#
# The small filesystems and file-size limits are sized from the real library
# and module: "library" rows leave no room for the library, "module" rows
# room for the library but not for the module after it.
. "$(dirname "$0")/rows.sh"

lib_bytes=0 mod_bytes=0 page=4096
group_tmp_folder() {
    start_display --screen 320x240x16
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
            started --stop-with KILL
            KORVANE_PID=$!
        else
            start_korvane
        fi
        poll --within 30 eval '[ -n "$(error_boxes)" ]' || fault "no error box appeared"
        grep -qF "Korvane: $message" "$KORVANE_ERR" || fault "the error does not say: $message"
        shot "$name-box" && keep_png "$SHOT"
        poll --within 30 answer_error_boxes || fault "the error box did not close on Return"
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

group_tmp_folder
finish_rows
