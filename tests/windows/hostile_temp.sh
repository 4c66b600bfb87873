#!/usr/bin/env bash
# The intro's temporary files under attack, under Wine. It writes them in a
# private folder of the user's under TMP, holds each one read-only (sharing
# only reading) from the moment it has checked its bytes until it deletes
# it, and loads the library only so.
#   1. Another program of the user's tries, for the whole lead-in and after,
#      to put a library of its own (its DllMain leaves a mark) where the
#      intro's goes: its library never runs, and the music is the module.
#   2. Scratch files that runs killed while writing left are removed by the
#      next run once their writer is gone; a live writer's, and files of
#      other names, stay.
#   3. A TMP over 260 characters: the intro uses the user's default
#      temporary folder instead and its music plays; nothing is written in,
#      or loaded from, the current folder.
#   4. A private folder that others may write in is not used.
. "$(dirname "$0")/../lib/wine.sh"
set -u
options exe attacker mark-dll stand-by module audio-match -- "$@"
new_scratch --into scratch
fail() { echo "FAIL: $*"; for f in "$scratch"/*.err; do grep -v '^ALSA' "$f" | tail -3; done; exit 1; }
wine_prefix || fail "no Wine prefix"
temp=$(wine_temp)
# Wine's one user has this SID, which names the private folder.
private=$temp/korvane-S-1-5-21-0-0-0-1000
export KORVANE_MARK="$(winpath "$scratch")\\mark"

# Removes what the attacker planted, its library wherever it put it.
remove_planted() {
    local f
    for f in "$temp"/BassMod.DLL "$temp"/korvane-*/BassMod.DLL; do
        cmp -s "$f" "$MARK_DLL" && rm -f "$f"
    done
    rm -f "$temp/attacker.dll"
    rm -rf "$temp"/korvane-*.aside
}
at_exit remove_planted

# A headless run's frames come as fast as the machine draws them: 120,000
# last long enough, on a fast 64-bit build too, for the seconds of music the
# sound's judge needs.
# An intro run with its music going to <folder>/capture.raw; any further
# words run before it, under cmd (to set its environment).
intro() {  # intro <frames> <name> [cmd words...]
    local frames=$1 name=$2
    shift 2
    mkdir -p "$scratch/$name"
    if [ $# -gt 0 ]; then
        KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$frames with_capture "$scratch/$name" \
            wine cmd /c "$*&& $(winpath "$EXE")" >/dev/null 2>"$scratch/$name.err"
    else
        KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$frames with_capture "$scratch/$name" \
            wine "$EXE" >/dev/null 2>"$scratch/$name.err"
    fi
}
played_module() { [ -s "$scratch/$1/capture.raw" ] && "$AUDIO_MATCH" "$MODULE" "$scratch/$1/capture.raw" 0.9 >/dev/null; }

# 1. The attacker runs from before the intro starts until after it ends.
wine "$ATTACKER" "$(winpath "$MARK_DLL")" "$(winpath "$scratch")\\stop" >"$scratch/attacker.out" 2>"$scratch/attacker.err" &
started
attacker=$!
poll --within 60 test -e "$temp/attacker.dll" || fail "the attacker did not start"
intro 120000 attacked
status=$?
touch "$scratch/stop"
await_exit --pid "$attacker" --within 60 || fail "the attacker did not stop"
tr -d '\r' <"$scratch/attacker.out"
[ -e "$scratch/mark" ] && fail "the attacker's library ran in the intro"
[ "$status" -eq 0 ] || fail "the attacked intro ended with status $status"
grep -q '^Korvane: ' "$scratch/attacked.err" && fail "the attacked intro reported an error"
[ "$(tr -d '\r' <"$scratch/attacker.out" | sed -n 's/^seen //p')" -gt 0 ] ||
    fail "the attacker never found the intro's library: the attack proves nothing"
played_module attacked || fail "the attacked intro's music is not the module"
remove_planted

# 2. Leftovers as a run killed while writing leaves them: of a writer gone
#    (a process that has ended), of one still running, and files that are
#    not ours.
[ -d "$private" ] || fail "no private folder $private after a run"
touch "$scratch/gone"
# (Into files: Wine's own processes, which outlive the program, would hold
# a pipe open.)
wine "$STAND_BY" "$(winpath "$scratch")\\gone" >"$scratch/gone.pid"
gone=$(tr -d '\r' <"$scratch/gone.pid")
wine "$STAND_BY" "$(winpath "$scratch")\\live" >"$scratch/live.pid" &
started
poll --within 30 test -s "$scratch/live.pid" || fail "no running writer"
live=$(tr -d '\r' <"$scratch/live.pid")
sleep 1  # the files are made after the live writer began
cases=(
    # path | removed?
    "$private/.BassMod.DLL.$gone-1|yes"
    "$private/.Module.MOD.$gone-12|yes"
    "$temp/.BassMod.DLL.$gone-3|yes"
    "$private/.BassMod.DLL.$live-1|no"
    "$private/.BassMod.DLL.backup|no"
    "$private/.notes.$gone|no"
    "$temp/BassMod.DLL.$gone-1|no"
)
for row in "${cases[@]}"; do echo left >"${row%|*}"; done
mkdir "$private/.Module.MOD.$gone-4"
intro 600 sweeper

for row in "${cases[@]}"; do
    f=${row%|*}
    case "${row#*|}" in
        yes) [ -e "$f" ] && fail "$f stayed though its writer is gone" ;;
        no) [ -e "$f" ] || fail "$f was removed" ;;
    esac
    rm -f "$f"
done
[ -d "$private/.Module.MOD.$gone-4" ] || fail "a folder of a scratch file's name was removed"
rmdir "$private/.Module.MOD.$gone-4"
[ -s "$scratch/sweeper/capture.raw" ] || fail "no music after the leftovers were removed"
touch "$scratch/live"

# 3. TMP and TEMP over 260 characters, the current folder holding files of
#    the user's with the names of the intro's (the library one of the
#    attacker's, which would leave its mark if loaded).
long="C:\\$(printf 'k%.0s' {1..150})\\$(printf 'v%.0s' {1..150})"
mkdir -p "$scratch/cwd"
cp "$MARK_DLL" "$scratch/cwd/BassMod.DLL"
printf 'the user'"'"'s own file\n' >"$scratch/cwd/Module.MOD"
cp "$scratch/cwd/Module.MOD" "$scratch/own.MOD"
(cd "$scratch/cwd" && intro 120000 long "set TMP=$long&& set TEMP=$long")
status=$?
[ "$status" -eq 0 ] || fail "with a long TMP the intro ended with status $status"
grep -q '^Korvane: ' "$scratch/long.err" && fail "with a long TMP the intro reported an error"
[ -e "$scratch/mark" ] && fail "with a long TMP a library of the current folder was loaded"
cmp -s "$scratch/cwd/BassMod.DLL" "$MARK_DLL" && cmp -s "$scratch/cwd/Module.MOD" "$scratch/own.MOD" ||
    fail "with a long TMP the user's files in the current folder were overwritten"
[ "$(ls -A "$scratch/cwd" | wc -l)" -eq 2 ] || fail "with a long TMP files were left in the current folder: $(ls -A "$scratch/cwd")"
[ -e "$WINEPREFIX/drive_c/BassMod.DLL" ] && fail "with a long TMP a library was written at the drive's root"
played_module long || fail "with a long TMP the music is not the module"
[ -z "$(ls -A "$private")" ] || fail "files left in the private folder: $(ls -A "$private")"

# 4. The private folder open to others (Wine reads mode 0777 as everyone
#    may write in it): not used; a fresh one of an unguessable name is, and
#    it goes when the intro ends.
chmod 0777 "$private"
at_exit "chmod 0700 '$private'"
KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=120000 with_capture "$scratch/open" wine "$EXE" \
    >/dev/null 2>"$scratch/open.err" &
started
fresh_folder() { compgen -G "$private-*" >/dev/null; }
poll --within 60 fresh_folder || fail "no fresh folder beside one open to others"
await_exit --pid $! --within 120 || fail "the intro beside an open folder did not end"
[ "$EXIT_STATUS" -eq 0 ] || fail "beside an open folder the intro ended with status $EXIT_STATUS"
grep -q '^Korvane: ' "$scratch/open.err" && fail "beside an open folder the intro reported an error"
[ -z "$(ls -A "$private")" ] || fail "files written in a folder open to others: $(ls -A "$private")"
fresh_folder && fail "the fresh folder was left: $(compgen -G "$private-*")"
played_module open || fail "beside an open folder the music is not the module"
echo PASS
