#!/usr/bin/env bash
# A release archive as its user meets it: unpacked into a fresh folder, it
# holds one folder with the program, its README (Windows' line ends, the
# minimum Windows named), the licence and the notices, the program built
# for the processor the archive's name says. Started from there under Wine
# in a 640 x 480 Xvfb: the logo at a whole scale, centred, black around it;
# the module heard; Escape ends it with status 0; afterwards nothing is
# left behind, neither beside the program nor in Wine's temporary folder.
. "$(dirname "$0")/../lib/wine.sh"
set -u
here=$(cd "$(dirname "$0")" && pwd)
options zip module screen-check audio-match linux -- "$@"
new_scratch --into scratch
pid=
fail() { echo "FAIL: $*"; [ -s "$scratch/korvane.err" ] && grep -v '^ALSA' "$scratch/korvane.err" | tail -5; exit 1; }
source "$here/pe_tables.sh"

[ -e "$ZIP" ] || { echo "SKIP: no $ZIP (ci/windows.sh makes both archives)"; exit 77; }

# 1. The archive's contents.
name=$(basename "$ZIP" .zip)
case $name in
    korvane-*-win32) format=pei-i386 ;;
    korvane-*-win64) format=pei-x86-64 ;;
    *) fail "$name.zip is not named korvane-<version>-win32 or -win64" ;;
esac
mkdir "$scratch/unpacked"
(cd "$scratch/unpacked" && cmake -E tar xf "$ZIP") || fail "$ZIP does not unpack"
folder=$scratch/unpacked/$name
listing=$(cd "$scratch/unpacked" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
want="./$name ./$name/LICENSE.txt ./$name/README.txt ./$name/THIRD-PARTY-NOTICES.txt ./$name/korvane.exe "
[ "$listing" = "$want" ] || fail "the archive holds: $listing"
"$objdump" -f "$folder/korvane.exe" | grep -q "file format $format\$" ||
    fail "korvane.exe is not $format: $("$objdump" -f "$folder/korvane.exe" | grep 'file format')"
only_system_imports "$folder/korvane.exe" || fail "korvane.exe imports a DLL that is not Windows' own"
for text in README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt; do
    # Every line ends in CR LF: no LF without its CR.
    [ "$(tr -cd '\n' <"$folder/$text" | wc -c)" -gt 0 ] &&
        [ "$(grep -c $'\r$' "$folder/$text")" -eq "$(tr -cd '\n' <"$folder/$text" | wc -c)" ] ||
        fail "$text has lines without Windows' line end"
done
grep -q 'Windows 7 or later' "$folder/README.txt" || fail "README.txt names no minimum Windows"
grep -q 'Escape' "$folder/README.txt" || fail "README.txt does not say how to stop it"
cmp -s <(tr -d '\r' <"$folder/LICENSE.txt") "$here/../../LICENSE" || fail "LICENSE.txt is not the tree's LICENSE"
cmp -s <(tr -d '\r' <"$folder/THIRD-PARTY-NOTICES.txt") "$here/../../THIRD-PARTY-NOTICES" ||
    fail "THIRD-PARTY-NOTICES.txt is not the tree's notices"

# 2. Started from its folder, with Wine telling the program it runs on
#    Windows 7, the oldest the README names.
wine_prefix || fail "no Wine prefix"
as_windows() { wine reg add 'HKCU\Software\Wine\AppDefaults\korvane.exe' /v Version /d "$1" /f >/dev/null 2>&1; }
as_any_windows() { wine reg delete 'HKCU\Software\Wine\AppDefaults\korvane.exe' /f >/dev/null 2>&1; }
start_display --screen 640x480x24
# (In the session of this display: Wine serves windows from the session's start.)
as_windows win7 || fail "cannot make Wine Windows 7 for korvane.exe"
at_exit as_any_windows
temp=$(wine_temp)
rm -f "$temp/BassMod.DLL" "$temp/Module.MOD"
before_temp=$(ls -A "$temp")
before_folder=$(cd "$scratch/unpacked" && find . | LC_ALL=C sort)
(cd "$folder" && with_capture "$scratch" wine korvane.exe >/dev/null 2>"$scratch/korvane.err") &
started --stop-with KILL
pid=$!
poll --within 60 eval '[ -n "$(main_window)" ]' || fail "no window"
sound_bytes() { stat -c %s "$scratch/capture.raw" 2>/dev/null || echo 0; }
poll --within 30 eval '[ "$(sound_bytes)" -gt 705600 ]' || fail "no sound came out" # 4 s at 44.1 kHz

# The logo as the first headless frame has it, where the largest whole
# factor puts the picture (the comparison checks the black border too).
import -window root -depth 8 "ppm:$scratch/shot.ppm" || fail "no screenshot"
KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=1 KORVANE_HEADLESS_FRAME="$scratch/ref.ppm" TMPDIR="$scratch" \
    "$LINUX" >/dev/null 2>&1 || fail "the headless run to frame 1 failed"
"$SCREEN_CHECK" compare "$scratch/shot.ppm" "$scratch/ref.ppm" --only 12 5 308 114 >"$scratch/compare.txt" ||
    fail "the logo is not shown at a whole scale: $(cat "$scratch/compare.txt")"
head -n1 "$scratch/compare.txt"

w=$(main_window)
xdotool windowfocus --sync "$w" 2>/dev/null
xdotool key Escape
await_exit --pid "$pid" --within 20 || fail "Escape did not end it"
pid=
[ "$EXIT_STATUS" -eq 0 ] || fail "Escape ended it with status $EXIT_STATUS"
"$AUDIO_MATCH" "$MODULE" "$scratch/capture.raw" 0.9 || fail "the sound is not the module"

# 3. Nothing left behind.
wineserver -w
[ "$(ls -A "$temp")" = "$before_temp" ] || fail "left in Wine's temporary folder: $(ls -A "$temp" | tr '\n' ' ')"
[ "$(cd "$scratch/unpacked" && find . | LC_ALL=C sort)" = "$before_folder" ] ||
    fail "left beside the program: $(cd "$scratch/unpacked" && find . | LC_ALL=C sort | tr '\n' ' ')"
echo PASS
