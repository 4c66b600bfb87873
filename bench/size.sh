#!/usr/bin/env bash
# Sizes of what ships, stripped, beside their budgets: the player library
# (the image the intro carries) and the intro with its embedded blocks, with
# the intro's bytes split into code, the embedded blocks and the rest.
#
# Usage: bench/size.sh [build folder]   (default: build-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build-bench}" && pwd)
library=$build/modplayer/BassMod.DLL
intro=$build/korvane
for f in "$library" "$intro" "$build/assets/TFRMMAIN.bin"; do
    [ -e "$f" ] || { echo "size.sh: $f is missing; build the korvane target" >&2; exit 2; }
done
. "$here/tests/lib/toolkit.sh"
new_scratch --into scratch
strip --strip-all -o "$scratch/library" "$library"
strip --strip-all -o "$scratch/intro" "$intro"

bytes() { wc -c <"$1" | tr -d ' '; }
section() { size -A "$scratch/intro" | awk -v s="$1" '$1 == s {print $2}'; }
blocks=$(( $(bytes "$build/assets/TFRMMAIN.bin") + $(bytes "$here/assets/MainIcon.bmp") +
           $(bytes "$here/assets/Module.MOD") + $(bytes "$library") ))

printf "%-44s %10s %10s %6s\n" "stripped size, bytes" "size" "budget" "ratio"
awk -v l="$(bytes "$scratch/library")" -v i="$(bytes "$scratch/intro")" 'BEGIN {
    printf "%-44s %10d %10d %6.2f\n", "player library (BassMod.DLL)", l, 65536, l / 65536
    printf "%-44s %10d %10d %6.2f\n", "intro with its embedded blocks (korvane)", i, 1048576, i / 1048576
}'
printf "%-44s %10d\n" "  code (.text)" "$(section .text)"
printf "%-44s %10d\n" "  read-only data (.rodata)" "$(section .rodata)"
printf "%-44s %10d\n" "    of which the embedded blocks" "$blocks"
printf "%-44s %10d\n" "      form stream (logo, font sheet)" "$(bytes "$build/assets/TFRMMAIN.bin")"
printf "%-44s %10d\n" "      module" "$(bytes "$here/assets/Module.MOD")"
printf "%-44s %10d\n" "      player library" "$(bytes "$library")"
printf "%-44s %10d\n" "      icon" "$(bytes "$here/assets/MainIcon.bmp")"
