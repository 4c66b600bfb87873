#!/usr/bin/env bash
# The intro's binding and music start on Windows, against small fake DLLs
# built for Windows that log every call: a complete one is initialised and
# plays; one of another version is freed instead and plays all the same;
# one without an export is refused and released at once (its file can then
# be deleted, which Windows refuses for a loaded DLL); the one name the
# intro never binds may be missing. As on Linux.
. "$(dirname "$0")/../lib/wine.sh"
set -u
options probe fakes -- "$@"
new_scratch --into scratch
wine_prefix || { echo "FAIL: no Wine prefix"; exit 1; }
folder="$(winpath "$scratch")\\"
module="${folder}Module.MOD"
load="MusicLoad 0 $module 0 0 261"
status=0
# fake | what StartMusic reports | the calls the fake logs, in order
while IFS='|' read -r fake result calls; do
    cp "$FAKES/fakebassmod_$fake.dll" "$scratch/BassMod.DLL"
    : >"$scratch/Module.MOD"
    rm -f "$scratch/calls.log"
    got=$(FAKE_BASSMOD_LOG="${folder}calls.log" FAKE_MODULE_PATH="$module" FAKE_DLL_PATH="${folder}BassMod.DLL" \
          wine "$PROBE" "$folder" BassMod.DLL "$module" 2>/dev/null | tr -d '\r' | tr '\n' ' ')
    logged=$(tr -d '\r' <"$scratch/calls.log" 2>/dev/null | grep -v '^MusicFree$\|^unload module=present dll=present$' |
             tr '\n' ';')
    [ "$fake" = no_removesync ] && logged=$(tr -d '\r' <"$scratch/calls.log" | tr '\n' ';')
    expected=${calls//LOAD/$load}
    if [ "$got" = "$result deleted " ] && [ "$logged" = "$expected" ]; then
        echo "$fake: $result, then released"
    else
        echo "FAIL: $fake: '$got', not '$result deleted'; calls '$logged', not '$expected'"
        status=1
    fi
done <<'ROWS'
complete|plays|GetVersion;Init -1 44100 0;LOAD;MusicPlay;
no_getname|plays|GetVersion;Init -1 44100 0;LOAD;MusicPlay;
other_version|plays|GetVersion;Free;LOAD;MusicPlay;
no_removesync|silent|unload module=present dll=present;
ROWS
[ "$status" -eq 0 ] && echo PASS
exit "$status"
