#!/usr/bin/env bash
# The player DLL's two ways out for its sound, side by side under Wine:
# Windows' own waveOut (what ships) and SDL2 linked in (built only for this,
# target bassmod_sdl). For each: the stripped size, and the output latency,
# the time from BASSMOD_MusicPlay until the first sound reaches the sound
# system (Wine's ALSA output, here a file), median of 7 runs, as a ratio.
# Needs ./setup.sh windows first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build-win
source "$root/tests/lib/wine.sh"
new_scratch --into scratch
wine_prefix

cmake --build "$build" --target bassmod_probe bassmod_image bassmod_sdl -j2 >/dev/null
x86_64-w64-mingw32-strip --strip-all -o "$scratch/waveout.dll" "$build/modplayer/BassMod.DLL"
x86_64-w64-mingw32-strip --strip-all -o "$scratch/sdl.dll" "$build/modplayer/bassmod_sdl.dll"
cp "$root/assets/Module.MOD" "$scratch/Module.MOD"
probe=$build/tests/windows/bassmod_probe.exe

median() {
    rm -f "$scratch/capture.raw"
    with_capture "$scratch" wine "$probe" latency "$(winpath "$scratch/$1")" "$(winpath "$scratch/Module.MOD")" \
        "$(winpath "$scratch/capture.raw")" 7 | tr -d '\r' | sed -n 's/^median \([0-9.]*\) ms$/\1/p'
}
wave_ms=$(median waveout.dll)
sdl_ms=$(median sdl.dll)
wave_b=$(stat -c %s "$scratch/waveout.dll")
sdl_b=$(stat -c %s "$scratch/sdl.dll")
printf '| Figure | waveOut | SDL2 linked in | Ratio |\n|---|---|---|---|\n'
printf '| Stripped BassMod.DLL | %d bytes | %d bytes | %.3f |\n' "$wave_b" "$sdl_b" "$(awk "BEGIN{print $wave_b / $sdl_b}")"
printf '| Play to first sound under Wine (median of 7) | %s ms | %s ms | %.2f |\n' "$wave_ms" "$sdl_ms" \
    "$(awk "BEGIN{print $wave_ms / $sdl_ms}")"
