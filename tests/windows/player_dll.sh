#!/usr/bin/env bash
# The player library's DLL as Windows sees it: its export table names the
# module and exactly the 26 entry points; its import table only Windows' own
# DLLs; under Wine, a copy written to a scratch folder loads with LoadLibraryA,
# binds every name, and plays the module through Windows' waveOut, whose
# output Wine hands to ALSA, here a file: that sound must be libxmp's own.
set -u
dll=$1 probe=$2 sound_check=$3 module=$4
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d /tmp/korvane-win-dll-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
source "$here/common.sh"
source "$here/pe_tables.sh"

# 1. The tables, read from the file.
[ "$(dll_name "$dll")" = BASSMOD.dll ] || fail "the export table names the module '$(dll_name "$dll")'"
expected=$(sed -n 's/^ *\(BASSMOD_[A-Za-z]*\);/\1/p' "$here/../../modplayer/bassmod.map" | sort)
[ "$(echo "$expected" | wc -l)" -eq 26 ] || fail "bassmod.map does not list 26 names"
diff <(exported_names "$dll") <(echo "$expected") >"$scratch/exports.diff" ||
    fail "exports differ from the 26 names (< exported, > expected): $(cat "$scratch/exports.diff")"
only_system_imports "$dll" || fail "imports a DLL that is not Windows' own"

# 2. Under Wine: bound by name, from a copy in a folder of its own.
wine_prefix || fail "no Wine prefix"
cp "$dll" "$scratch/BassMod.DLL"
cp "$module" "$scratch/Module.MOD"
wine "$probe" exports "$(winpath "$scratch/BassMod.DLL")" || fail "binding the DLL under Wine"

# 3. The sound: four seconds of the module, no flags, through waveOut.
with_capture "$scratch" wine "$probe" play "$(winpath "$scratch/BassMod.DLL")" "$(winpath "$scratch/Module.MOD")" 4000 0 ||
    fail "playing through the DLL"
"$sound_check" "$module" "$scratch/capture.raw" 3 || fail "the sound is not libxmp's render of the module"

# 4. No sound device (Wine finds none without the capture's settings): the
#    library reports its driver error, as on Linux.
out=$(HOME="$scratch/nohome" wine "$probe" init "$(winpath "$scratch/BassMod.DLL")" 2>/dev/null | tr -d '\r')
[ "$out" = "init 0 error 4" ] || fail "without a sound device: '$out', not 'init 0 error 4'"

# 5. Released while its music plays, without BASSMOD_Free: the process
#    still ends, at once and with its own status.
#    Under a loaded machine Wine has once been seen to sit for the whole 20 s
#    in this step (FIXME: not reproduced alone, 11 runs of 11 passed): a run
#    that times out is tried once more, so only a hang that repeats fails.
for attempt in 1 2; do
    with_capture "$scratch" timeout 20 wine "$probe" unload-playing "$(winpath "$scratch/BassMod.DLL")" \
        "$(winpath "$scratch/Module.MOD")" >"$scratch/unload.out"
    status=$?
    [ "$status" -eq 124 ] && [ "$attempt" = 1 ] && { echo "released while playing: timed out, once more"; continue; }
    break
done
out=$(tr -d '\r' <"$scratch/unload.out")
[ "$status" -eq 0 ] && [ "$out" = released ] || fail "released while playing: status $status, '$out'"
echo PASS
