#!/bin/bash
# korvane-capture as its users meet it: --help and --version, bad input of
# every kind (one clear line, a non-zero status, nothing left behind in the
# output's folder or in TMPDIR), no overwrite without --force, the temporary
# name while writing, a full disk, and Ctrl-C (SIGINT, SIGTERM) ending with a
# file that decodes without an error.
#
#   cli.sh --capture PATH --scratch PATH --version VERSION
set -u
. "$(dirname "$0")/../lib/toolkit.sh"
options capture scratch version -- "$@"
new_scratch --into WORK --at "$SCRATCH"
# Each case's output folder and TMPDIR, inside the scratch folder.
CASE=$WORK/case
MOUNTED=
unmount() { [ -z "$MOUNTED" ] || { cd / && umount "$MOUNTED" 2>/dev/null; }; }
at_exit unmount

FAILED=0
fail() {
    echo "FAIL: $*" >&2
    FAILED=1
}

# A fresh output folder and TMPDIR for each case.
fresh() {
    cd "$WORK" || exit 1
    rm -rf "$CASE"
    mkdir -p "$CASE/out" "$CASE/tmp"
    cd "$CASE/out" || exit 1
    export TMPDIR=$CASE/tmp
}

# Nothing in TMPDIR but, at most, the user's own private folder, empty.
tmp_is_clean() {
    local left
    left=$(find "$TMPDIR" -mindepth 1 ! -type d)
    [ -z "$left" ] || fail "[$1] left in TMPDIR: $left"
}

# The output folder holds exactly these names (none: nothing).
folder_holds() {
    local case=$1
    shift
    local want have
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
    have=$(ls -A | LC_ALL=C sort)
    [ "$have" = "$want" ] || fail "[$case] the output folder holds '$(echo $have)', not '$(echo $want)'"
}

decodes_cleanly() {
    local errors
    errors=$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1) || fail "[$2] ffmpeg cannot read $1"
    [ -z "$errors" ] || fail "[$2] decoding $1: $errors"
}

# ------------------------------------------------------------ help, version
fresh
out=$("$CAPTURE" --help 2>"$WORK/err") || fail "[help] exit status $?"
[[ "$out" == "Usage: korvane-capture [OPTIONS] OUTPUT"* ]] || fail "[help] says: $(echo "$out" | head -1)"
for option in --archive --ffv1 --share --scale --seconds --ticks --loops --force --quiet --version; do
    grep -q -- "$option" <<<"$out" || fail "[help] does not explain $option"
done
[ -s "$WORK/err" ] && fail "[help] writes to standard error: $(cat "$WORK/err")"
out=$("$CAPTURE" --version) || fail "[version] exit status $?"
[ "$out" = "korvane-capture (Korvane) $VERSION" ] || fail "[version] says '$out'"
folder_holds help

# ---------------------------------------------------------------- bad input
# arguments | status | what the line says
BAD_INPUT=(
    "--bogus intro.mkv|2|unknown option '--bogus'"
    "--ticks abc intro.mkv|2|--ticks takes a whole number"
    "--ticks 0 intro.mkv|2|--ticks takes a whole number"
    "--ticks 1.5 intro.mkv|2|--ticks takes a whole number"
    "--ticks 99999999999999999999 intro.mkv|2|--ticks takes a whole number"
    "--seconds -1 intro.mkv|2|--seconds takes a number"
    "--seconds nan intro.mkv|2|--seconds takes a number"
    "--seconds 2x intro.mkv|2|--seconds takes a number"
    "--loops 0 intro.mkv|2|--loops takes a whole number"
    "--share --scale 9 intro.mp4|2|--scale takes a whole number from 1 to 8"
    "--share --scale 0 intro.mp4|2|--scale takes a whole number from 1 to 8"
    "--scale 2 intro.mkv|2|--scale is for --share only"
    "--ticks 5 --seconds 2 intro.mkv|2|choose one length"
    "--ffv1 --share intro.mp4|2|choose one format"
    "--ticks|2|--ticks needs a value"
    "--force=yes intro.mkv|2|--force takes no value"
    "|2|no output file named"
    "a.mkv b.mkv|2|one output file only"
    "intro.mp4|2|--archive makes Matroska"
    "--ffv1 intro.MP4|2|--ffv1 makes Matroska"
    "--share intro.mkv|2|--share makes MP4"
    "--ticks 5 missing/folder/intro.mkv|1|cannot write into missing/folder: No such file or directory"
)
for row in "${BAD_INPUT[@]}"; do
    IFS='|' read -r args status says <<<"$row"
    fresh
    # shellcheck disable=SC2086
    "$CAPTURE" $args >"$WORK/stdout" 2>"$WORK/err"
    got=$?
    [ "$got" -eq "$status" ] || fail "[$args] exit status $got, not $status"
    first=$(head -1 "$WORK/err")
    [[ "$first" == "korvane-capture: "*"$says"* ]] || fail "[$args] says '$first', not '$says'"
    [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "[$args] more than one line: $(cat "$WORK/err")"
    if [ "$status" -eq 2 ]; then
        [[ "$first" == *"(korvane-capture --help lists the options)" ]] ||
            fail "[$args] a usage error does not point to --help: $first"
    fi
    [ -s "$WORK/stdout" ] && fail "[$args] writes to standard output"
    folder_holds "$args"
    tmp_is_clean "$args"
done

# ------------------------------------------- an intro that cannot start
# Its private folder cannot be made: the intro's own message, in one line.
fresh
TMPDIR=$CASE/tmp/missing "$CAPTURE" -q --ticks 200 intro.mkv 2>"$WORK/err"
[ $? -eq 1 ] || fail "[no private folder] exit status is not 1"
grep -q '^korvane-capture: intro.mkv: the intro stopped: Cannot create file ".*/BassMod.DLL"' "$WORK/err" &&
    [ "$(wc -l <"$WORK/err")" -eq 1 ] || fail "[no private folder] says: $(cat "$WORK/err")"
folder_holds "no private folder"

# ---------------------------------------------------- existing files, force
fresh
echo "someone's file" >intro.mkv
"$CAPTURE" -q --ticks 5 intro.mkv 2>"$WORK/err"
[ $? -eq 1 ] || fail "[exists] an existing file is not refused"
grep -q "^korvane-capture: intro.mkv exists; --force replaces it$" "$WORK/err" || fail "[exists] says: $(cat "$WORK/err")"
[ "$(cat intro.mkv)" = "someone's file" ] || fail "[exists] the file was changed"
folder_holds exists intro.mkv
"$CAPTURE" -q --force --ticks 5 intro.mkv || fail "[force] exit status $?"
[ "$(head -c 4 intro.mkv | od -An -tx1 | tr -d ' ')" = 1a45dfa3 ] || fail "[force] intro.mkv is not a Matroska file now"
folder_holds force intro.mkv
tmp_is_clean force
mkdir folder.mkv
"$CAPTURE" -q --force --ticks 5 folder.mkv 2>"$WORK/err"
[ $? -eq 1 ] && grep -q "folder.mkv is a folder" "$WORK/err" || fail "[folder] a folder is not refused: $(cat "$WORK/err")"
folder_holds folder folder.mkv intro.mkv

# ------------------------------------------- progress and summary, quietly
fresh
"$CAPTURE" --ticks 30 intro.mkv 2>"$WORK/err" || fail "[summary] exit status $?"
grep -q "^korvane-capture: wrote intro.mkv: 30 ticks, 0.48 s of video" "$WORK/err" || fail "[summary] says: $(cat "$WORK/err")"
grep -q $'\r' "$WORK/err" && fail "[summary] redraws a line on a standard error that is no terminal"
"$CAPTURE" --quiet --force --ticks 30 intro.mkv 2>"$WORK/err" || fail "[quiet] exit status $?"
[ -s "$WORK/err" ] && fail "[quiet] still says: $(cat "$WORK/err")"
# A capture that ends before the music starts leaves nothing in TMPDIR either.
tmp_is_clean quiet
# Seconds are cut at whole ticks: exactly where they meet one, else at the next.
for row in "12|750 ticks, 12.00 s" "0.5|32 ticks, 0.51 s" "0.016|1 tick, 0.02 s"; do
    IFS='|' read -r seconds says <<<"$row"
    "$CAPTURE" --force --seconds "$seconds" intro.mkv 2>"$WORK/err" || fail "[--seconds $seconds] exit status $?"
    grep -q "wrote intro.mkv: $says of video" "$WORK/err" || fail "[--seconds $seconds] says: $(tail -1 "$WORK/err")"
done

# ------------------------------------------------------- the same bytes
# An archive can be checked by making it again: the same capture, the same
# file, in every format; it names itself.
fresh
for format in archive ffv1 share; do
    extension=mkv
    [ "$format" = share ] && extension=mp4
    "$CAPTURE" -q "--$format" --ticks 200 "$format-1.$extension" && "$CAPTURE" -q "--$format" --ticks 200 "$format-2.$extension" ||
        fail "[same bytes] $format: exit status $?"
    cmp -s "$format-1.$extension" "$format-2.$extension" || fail "[same bytes] two $format captures differ"
    title=$(ffprobe -v error -show_entries format_tags=title -of csv=p=0 "$format-1.$extension")
    [ "$title" = Korvane ] || fail "[same bytes] the $format file's title is '$title'"
done

# The share format's size is the scale's, odd scales included.
for row in "1|320,240" "3|960,720" "8|2560,1920"; do
    IFS='|' read -r scale size <<<"$row"
    "$CAPTURE" -q --share --scale "$scale" --ticks 120 "scale-$scale.mp4" || fail "[--scale $scale] exit status $?"
    got=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "scale-$scale.mp4")
    [ "$got" = "$size" ] || fail "[--scale $scale] the picture is $got, not $size"
    decodes_cleanly "scale-$scale.mp4" "--scale $scale"
done

# ---------------------------------------------------------------- full disk
if [ "$(id -u)" -eq 0 ]; then
    fresh
    mount -t tmpfs -o size=256k,mode=0755 tmpfs "$CASE/out" && MOUNTED=$CASE/out
    if [ -n "$MOUNTED" ]; then
        # Into the small filesystem itself: the folder under it is another.
        cd "$MOUNTED" || exit 1
        "$CAPTURE" -q --ffv1 --ticks 300 "$CASE/out/intro.mkv" 2>"$WORK/err"
        [ $? -eq 1 ] || fail "[full disk] exit status is not 1"
        grep -q "No space left on device" "$WORK/err" && [ "$(wc -l <"$WORK/err")" -eq 1 ] ||
            fail "[full disk] says: $(cat "$WORK/err")"
        folder_holds "full disk"
        tmp_is_clean "full disk"
        cd / && umount "$MOUNTED" && MOUNTED=
    else
        fail "[full disk] cannot mount a small filesystem"
    fi
else
    echo "SKIP: [full disk] mounting a small filesystem needs root"
fi

# ------------------------------------------ Ctrl-C: a complete file, early
for signal in INT TERM; do
    fresh
    # Far longer than the test waits.
    "$CAPTURE" --ticks 200000 intro.mkv 2>"$WORK/err" &
    PID=$!
    started
    part=
    for _ in $(seq 200); do
        part=$(ls -A | grep '^\.intro\.mkv\..*\.part$')
        [ -n "$part" ] && [ "$(stat -c %s "$part")" -gt 100000 ] && break
        sleep 0.05
    done
    [ -n "$part" ] || fail "[$signal] no temporary file beside the output while writing"
    [ -e intro.mkv ] && fail "[$signal] the final name exists before the file is complete"
    kill -"$signal" "$PID"
    await_exit --pid "$PID" --within 60 || fail "[$signal] still running 60 s after the signal"
    status=$EXIT_STATUS
    want=$((128 + $(kill -l "$signal")))
    [ "$status" -eq "$want" ] || fail "[$signal] exit status $status, not $want"
    grep -q "^korvane-capture: interrupted: intro.mkv holds the first [0-9]* ticks" "$WORK/err" ||
        fail "[$signal] says: $(tail -1 "$WORK/err")"
    folder_holds "$signal" intro.mkv
    decodes_cleanly intro.mkv "$signal"
    tmp_is_clean "$signal"
done

exit $FAILED
