#!/usr/bin/env bash
# Two intros at once under Wine (headless, both with a sound device, so that
# both start their music). Windows refuses to replace a DLL that a running
# process has loaded: the second intro finds "BassMod.DLL" holding exactly
# its bytes and uses it as it is, without an error. It never deletes that
# file, which stays the first intro's; the first deletes it when it ends.
. "$(dirname "$0")/../lib/wine.sh"
set -u
options exe dll module -- "$@"
new_scratch --into scratch
fail() { echo "FAIL: $*"; for f in "$scratch"/*.err; do grep -v '^ALSA' "$f" | tail -3; done; exit 1; }
wine_prefix || fail "no Wine prefix"
temp=$(wine_private_temp)
rm -f "$temp/BassMod.DLL" "$temp/Module.MOD"

headless() {  # headless <frames> <name>: an intro, its music going to a file
    KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$1 with_capture "$scratch/$2" wine "$EXE" \
        >/dev/null 2>"$scratch/$2.err"
}
mkdir -p "$scratch/first" "$scratch/second"

# The first runs long; the second starts once the first's music plays.
headless 400000 first &
started --stop-with KILL
first=$!
poll --within 60 eval '[ "$(stat -c %s "$scratch/first/capture.raw" 2>/dev/null || echo 0)" -gt 0 ]' ||
    fail "the first intro's music did not start"
inode=$(stat -c %i "$temp/BassMod.DLL")
headless 600 second
status=$?
[ "$status" -eq 0 ] || fail "the second intro ended with status $status"
[ -s "$scratch/second/capture.raw" ] || fail "the second intro's music did not start"
grep -q '^Korvane: ' "$scratch/second.err" && fail "the second intro reported an error"
cmp -s "$temp/BassMod.DLL" "$DLL" || fail "the second intro's end took the first's library away"
[ "$(stat -c %i "$temp/BassMod.DLL")" = "$inode" ] ||
    fail "the second intro replaced a library the first had loaded (Windows does not allow it)"
kill -0 "$first" 2>/dev/null || fail "the first intro ended too soon"

await_exit --pid "$first" --within 240 || fail "the first intro did not end"
[ "$EXIT_STATUS" -eq 0 ] || fail "the first intro ended with status $EXIT_STATUS"
grep -q '^Korvane: ' "$scratch/first.err" && fail "the first intro reported an error"
[ -e "$temp/BassMod.DLL" ] && fail "the first intro left its library behind"
[ -e "$temp/Module.MOD" ] && fail "Module.MOD left behind"
echo PASS
