#!/usr/bin/env bash
# The player library's DLL as Windows sees it: its export table names the
# module; its import table only Windows' own DLLs; under Wine, a copy written
# to a scratch folder loads with LoadLibraryA, its export table names exactly
# the entry points of the library's list (the probe is built from it), each
# binds by name, and it plays the module through Windows' waveOut, whose
# output Wine hands to ALSA, here a file: that sound must be libxmp's own.
. "$(dirname "$0")/../lib/wine.sh"
set -u
here=$(cd "$(dirname "$0")" && pwd)
options dll probe sound-check module -- "$@"
new_scratch --into scratch
fail() { echo "FAIL: $*"; exit 1; }
source "$here/pe_tables.sh"

# 1. The tables, read from the file.
[ "$(dll_name "$DLL")" = BASSMOD.dll ] || fail "the export table names the module '$(dll_name "$DLL")'"
only_system_imports "$DLL" || fail "imports a DLL that is not Windows' own"

# 2. Under Wine: bound by name, from a copy in a folder of its own.
wine_prefix || fail "no Wine prefix"
cp "$DLL" "$scratch/BassMod.DLL"
cp "$MODULE" "$scratch/Module.MOD"
wine "$PROBE" exports "$(winpath "$scratch/BassMod.DLL")" || fail "the DLL's exports under Wine are not the listed ones"

# 3. The sound: four seconds of the module, no flags, through waveOut.
with_capture "$scratch" wine "$PROBE" play "$(winpath "$scratch/BassMod.DLL")" "$(winpath "$scratch/Module.MOD")" 4000 0 ||
    fail "playing through the DLL"
"$SOUND_CHECK" "$MODULE" "$scratch/capture.raw" 3 || fail "the sound is not libxmp's render of the module"

# 4. No sound device (Wine finds none without the capture's settings): the
#    library reports its driver error, as on Linux.
out=$(HOME="$scratch/nohome" wine "$PROBE" init "$(winpath "$scratch/BassMod.DLL")" 2>/dev/null | tr -d '\r')
[ "$out" = "init 0 error 4" ] || fail "without a sound device: '$out', not 'init 0 error 4'"

# 5. Released while its music plays, without BASSMOD_Free: the process
#    still ends, at once and with its own status.
#    Under a loaded machine Wine has once been seen to sit for the whole 20 s
#    in this step (FIXME: not reproduced alone, 11 runs of 11 passed): a run
#    that times out is tried once more, so only a hang that repeats fails.
for attempt in 1 2; do
    with_capture "$scratch" timeout 20 wine "$PROBE" unload-playing "$(winpath "$scratch/BassMod.DLL")" \
        "$(winpath "$scratch/Module.MOD")" >"$scratch/unload.out"
    status=$?
    [ "$status" -eq 124 ] && [ "$attempt" = 1 ] && { echo "released while playing: timed out, once more"; continue; }
    break
done
out=$(tr -d '\r' <"$scratch/unload.out")
[ "$status" -eq 0 ] && [ "$out" = released ] || fail "released while playing: status $status, '$out'"
echo PASS
