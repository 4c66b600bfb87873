#!/bin/bash
# Fault tests, sabotage: what the music needs, spoiled after start-up and
# before tick 100: the intro loads and plays only what it wrote itself, so it
# writes again whatever is missing or differs, and its own music plays; a FIFO
# or a file cut short neither blocks it nor brings it down. While it plays
# both files hold the blocks; after Escape both are gone. Without a sound
# device it runs on in silence and the files stay.
. "$(dirname "$0")/rows.sh"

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
    start_display --screen 320x240x16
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
        poll --within 30 test -f "$PRIVATE_TMP/Module.MOD" || fault "the module file was not written"
        [ -n "$file" ] && spoil "$PRIVATE_TMP/$file" "$how"
        [ -e "$SDL_DISKAUDIOFILE" ] && fault "too late: the music had started before the files were spoiled"
        wait_first_frame
        if [ "$name" = no_sound_device ]; then
            sleep 3
            audible && fault "sound came out"
        else
            poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]' || fault "the intro's own music does not play"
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

group_sabotage
finish_rows
