# Wine for the Windows tests and benchmarks (sourced, bash): a private prefix
# made once in the cache folder, its debug output off, its sound going to a
# file, its temporary folder, and the intro's windows under it. The display,
# scratch folders and processes are the toolkit's.
#
# KORVANE_WINEARCH picks the prefix: win64 (the default; it runs 64-bit and
# 32-bit programs, as 64-bit Windows does) or win32 (32-bit Windows, 32-bit
# programs only). A Windows build's tests get the one of their processor.
. "$(dirname "${BASH_SOURCE[0]}")/toolkit.sh"
cache=${KORVANE_CACHE:-$HOME/.cache/korvane}
wine_prefix_arch=${KORVANE_WINEARCH:-win64}
case "$wine_prefix_arch" in
    win64 | win32) ;;
    *) echo "KORVANE_WINEARCH is win64 or win32, not $wine_prefix_arch" >&2; exit 2 ;;
esac
export WINEPREFIX=$cache/wine${wine_prefix_arch#win}
export WINEARCH=$wine_prefix_arch WINEDEBUG=-all
# No offers to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# The Wine the prefix is made for: its version and whether its 32-bit half
# is installed. A prefix made by another (before wine32 came, say) fails to
# start programs ("could not load kernel32.dll"), so it is made again.
wine_installed() {
    echo "$(wine --version 2>/dev/null) $(dpkg-query -W -f='${Package}:${Architecture}=${Version} ' \
        wine64 wine32:i386 libwine:amd64 libwine:i386 2>/dev/null)"
}

# Makes the prefix once for the Wine installed; tests running side by side
# wait for the first.
wine_prefix() {
    mkdir -p "$cache"
    local installed
    installed=$(wine_installed)
    (
        flock 9
        if [ "$(cat "$WINEPREFIX/.korvane-ready" 2>/dev/null)" != "$installed" ]; then
            rm -rf "$WINEPREFIX"
            wineboot -i >/dev/null 2>&1 && wineserver -w && echo "$installed" >"$WINEPREFIX/.korvane-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
    [ "$(cat "$WINEPREFIX/.korvane-ready" 2>/dev/null)" = "$installed" ] || return 1
    # A Wine session outlives its last program (its services stay); one that
    # a test without a display began would serve this test's windows without
    # one. The tests take turns (CTest's lock "wine"), each in a session of
    # its own: whatever is left of the previous one is ended.
    wineserver -k 2>/dev/null || true
    wineserver -w
}

# The Windows path of a file of the Unix side.
winpath() { winepath -w "$1" 2>/dev/null; }

# Runs a command under Wine with the sound system's default output being
# the file <folder>/capture.raw (16-bit samples as Wine hands them over, at
# the pace of Wine's own mixer): ALSA reads its settings from HOME, so the
# command gets a home of its own.
with_capture() {
    local folder=$1
    shift
    mkdir -p "$folder/home"
    cat >"$folder/home/.asoundrc" <<ASOUND
pcm.!default {
    type file
    slave.pcm "null"
    file "$folder/capture.raw"
    format "raw"
}
ASOUND
    HOME="$folder/home" "$@"
}

# Wine's own temporary folder, the one GetTempPathA reports in the prefix.
wine_temp() { echo "$WINEPREFIX/drive_c/users/$(id -un)/Temp"; }
# The intro's private folder in it, named by the user's SID (Wine's one user
# has this one).
wine_private_temp() { echo "$(wine_temp)/korvane-S-1-5-21-0-0-0-1000"; }

# Puts a plain file where Wine's temporary folder is, so that nothing can be
# created in it (also for root, whom permissions do not stop); restore_temp
# puts the folder back.
hide_temp() {
    local t
    t=$(wine_temp)
    [ -d "$t.aside" ] || mv "$t" "$t.aside"
    : >"$t"
}
restore_temp() {
    local t
    t=$(wine_temp)
    if [ -d "$t.aside" ]; then
        rm -f "$t"
        mv "$t.aside" "$t"
    fi
}

# The intro's windows under Wine, by title: the main window covers at least
# the picture, an error box (same title) is smaller.
visible_korvane() { xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null; }
covers_picture() {
    local w h
    read -r w h <<<"$(xdotool getwindowgeometry "$1" | sed -n 's/ *Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')"
    [ "${w:-0}" -ge 320 ] && [ "${h:-0}" -ge 240 ]
}
main_window() {
    local w
    for w in $(visible_korvane); do covers_picture "$w" && { echo "$w"; return; }; done
}
error_box() {
    local w
    for w in $(visible_korvane); do covers_picture "$w" || { echo "$w"; return; }; done
}
has_box() { [ -n "$(error_box)" ]; }
