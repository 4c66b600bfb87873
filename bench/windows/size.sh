#!/usr/bin/env bash
# Sizes of what the Windows builds ship, beside their budgets: korvane.exe
# and the BassMod.DLL it carries, for 64-bit and 32-bit Windows, each with
# what takes its space, summed per library (the target's own objects, with
# the embedded blocks, as "own objects") from
# the linker's map over the sections that reach the file.
#
# Usage: bench/windows/size.sh [WINDOWS_BUILD [WINDOWS32_BUILD]]   (build-win, build-win32)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
builds=("$(cd "${1:-$root/build-win}" && pwd)" "$(cd "${2:-$root/build-win32}" && pwd)")

# parts <map> <n>: the n largest contributors as "bytes name", from the map's
# memory part; sections at address 0 were discarded.
parts() {
    awk '
        function hex(s,    i, v) {
            v = 0
            for (i = 3; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
            return v
        }
        /^Linker script and memory map/ { on = 1; next }
        !on { next }
        /^\.[a-z_]+/ { out = $1 }
        out !~ /^\.(text|rdata|data|eh_frame|pdata|xdata|rsrc|CRT|tls)$/ { next }
        {
            if ($1 ~ /^0x/ && $2 ~ /^0x/) { a = $1; s = $2; f = $3 }
            else if ($2 ~ /^0x/ && $3 ~ /^0x/) { a = $2; s = $3; f = $4 }
            else next
            if (a ~ /^0x0+$/ || f == "") next
            sub(/\(.*\)$/, "", f)
            n = split(f, p, "/")
            bytes[p[n] == "objects.a" ? "own objects" : p[n]] += hex(s)
        }
        END { for (k in bytes) printf "%d\t%s\n", bytes[k], k }
    ' "$1" | sort -rn | head -n "$2"
}

printf '| File | Bytes | Budget | Share of budget | Largest parts (bytes before stripping) |\n|---|---|---|---|---|\n'
for build in "${builds[@]}"; do
    exe=$build/korvane.exe dll=$build/modplayer/BassMod.DLL
    for f in "$exe" "$dll"; do
        [ -e "$f" ] || { echo "size.sh: $f is missing; run ./setup.sh windows" >&2; exit 2; }
    done
    case $(file -b "$exe") in
        PE32+*) bits=64 ;;
        *) bits=32 ;;
    esac
    for row in "korvane.exe|$exe|4194304|$build/korvane.exe.map" "BassMod.DLL|$dll|262144|$build/modplayer/bassmod.dll.map"; do
        IFS='|' read -r name file budget map <<<"$row"
        size=$(stat -c %s "$file")
        top=$(parts "$map" 6 | awk -F'\t' '{printf "%s%s %d", (NR > 1 ? ", " : ""), $2, $1}')
        printf '| %s %s-bit | %d | %d | %.2f | %s |\n' "$name" "$bits" "$size" "$budget" \
            "$(awk -v s="$size" -v b="$budget" 'BEGIN{print s / b}')" "$top"
    done
done
