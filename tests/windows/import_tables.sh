#!/usr/bin/env bash
# Every file given imports nothing but Windows' own DLLs: no mingw runtime, no
# SDL2 or libxmp DLL beside it.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/pe_tables.sh"
status=0
for f in "$@"; do
    [ -n "$(imported_dlls "$f")" ] || { echo "FAIL: $f has no import table"; status=1; continue; }
    only_system_imports "$f" || { echo "FAIL: $f imports a DLL that is not Windows' own"; status=1; }
    echo "$(basename "$f"): $(imported_dlls "$f" | tr '\n' ' ')"
done
[ "$status" -eq 0 ] && echo PASS
exit "$status"
