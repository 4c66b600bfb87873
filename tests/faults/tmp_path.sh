#!/bin/bash
# Fault tests, a temporary path the intro cannot use: far too long (over a
# kilobyte, or longer than the system takes in a path at all) or not
# absolute. The intro takes the system's default folder instead, as where
# none is given: its music plays from a private folder there, Escape removes
# both files, and the user's own files of the same names in the current
# folder are never touched. The system's folder is the row's own: the intro
# runs in a mount namespace where a scratch folder stands in for /tmp.
. "$(dirname "$0")/rows.sh"

# A path of N bytes, in the row's folder.
long_path() { printf '%s/%s' "$ROW_DIR" "$(head -c "$1" /dev/zero | tr '\0' d | fold -w 200 | paste -sd/)" | head -c "$1"; }

group_tmp_path() {
    start_display --screen 320x240x16
    local cases=(bytes_1100 bytes_4200 relative)
    EXPECTED_ROWS=${#cases[@]}
    local c own expected
    for c in "${cases[@]}"; do
        new_row "$c"
        if [ "$(id -u)" -ne 0 ]; then skip_row "a mount namespace needs root"; continue; fi
        case $c in
            bytes_*) TMPDIR=$(long_path "${c#bytes_}") ;;
            relative) TMPDIR=tmp && mkdir -p tmp ;;
        esac
        export SYSTEM_TMP=$ROW_DIR/system-tmp
        mkdir -p "$SYSTEM_TMP"
        PRIVATE_TMP=$SYSTEM_TMP/korvane-$(id -u)
        # The user's own files, of the names the intro writes.
        own=$ROW_DIR/own
        mkdir -p "$own" && echo "the user's own library" >"$own/BassMod.DLL" && echo "the user's module" >"$own/Module.MOD"
        cp -p "$own/BassMod.DLL" "$own/Module.MOD" .
        # The row's folder (the sound's file, the current folder) stays where it
        # is when it lies under /tmp too (a build under /tmp).
        export ROW_DIR
        start_in_namespace 'mkdir /mnt/row && mount --bind "$ROW_DIR" /mnt/row &&
            mount --bind "$SYSTEM_TMP" /tmp && mkdir -p "$ROW_DIR" && mount --bind /mnt/row "$ROW_DIR"'
        music_plays || fault "the music did not start"
        files_present || fault "the files are not in the private folder of the system's temporary folder"
        escape_intro "$KORVANE_PID"
        wait_exit 20
        [ "$EXIT_STATUS" -eq 0 ] || fault "exit status $EXIT_STATUS after Escape"
        files_absent || fault "the files were left behind: $(ls -A "$PRIVATE_TMP")"
        cmp -s "$own/BassMod.DLL" BassMod.DLL && cmp -s "$own/Module.MOD" Module.MOD ||
            fault "the user's files in the current folder were changed"
        expected="BassMod.DLL Module.MOD "
        [ "$c" = relative ] && expected+="tmp "
        [ "$(ls -A | tr '\n' ' ')" = "$expected" ] || fault "files were written into the current folder: $(ls -A)"
        [ "$c" != relative ] || [ -z "$(ls -A tmp)" ] || fault "files were written under the relative path: $(ls -A tmp)"
        own_errors "$KORVANE_ERR" >/dev/null && fault "the intro said something: $(own_errors "$KORVANE_ERR")"
        done_row "${#TMPDIR} bytes of TMPDIR, the music played from $PRIVATE_TMP"
    done
}

group_tmp_path
finish_rows
