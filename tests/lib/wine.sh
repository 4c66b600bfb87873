# Shared by the Windows tests (sourced): Wine with a private prefix made once
# in the cache folder and its debug output off, and an Xvfb of the test's own.
# The caller sets `scratch` to a folder of its own before sourcing this.
cache=${KORVANE_CACHE:-$HOME/.cache/korvane}
export WINEPREFIX=$cache/wine64
export WINEARCH=win64 WINEDEBUG=-all
# No offers to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own home for the intro's Temp folder; ALSA reads its settings there.
: "${scratch:?set scratch before sourcing common.sh}"

# Makes the prefix once; tests running side by side wait for the first.
wine_prefix() {
    mkdir -p "$cache"
    (
        flock 9
        if [ ! -f "$WINEPREFIX/.korvane-ready" ]; then
            rm -rf "$WINEPREFIX"
            wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.korvane-ready"
        fi
    ) 9>"$cache/wine64.lock"
    [ -f "$WINEPREFIX/.korvane-ready" ] || return 1
    # A Wine session outlives its last program (its services stay); one that
    # a test without a display began would serve this test's windows without
    # one. The tests take turns (CTest's lock "wine"), each in a session of
    # its own: whatever is left of the previous one is ended.
    wineserver -k 2>/dev/null || true
    wineserver -w
}

# Starts an Xvfb on a free display (screen geometry as the argument) and
# points DISPLAY at it; it is stopped by stop_xvfb.
start_xvfb() {
    exec 8>"$scratch/display"
    Xvfb -displayfd 8 -screen 0 "${1:-320x240x16}" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 8>&-
    for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
    [ -s "$scratch/display" ] || return 1
    export DISPLAY=":$(cat "$scratch/display")"
}
stop_xvfb() { [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null; xvfb_pid=; }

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
