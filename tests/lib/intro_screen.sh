# The intro on a screen, for the end-to-end, fault and install tests
# (sourced, bash): the intro started in the private display, its windows and
# error boxes, screenshots, the headless frames to compare them with, keys.
. "$(dirname "${BASH_SOURCE[0]}")/toolkit.sh"
set -u

# begin_session [WANTED...] -- ARGS...: reads the options every such script
# takes (--korvane the program, --screen-check the checker, --source the
# source folder, --scratch the folder for the test's files, made afresh and
# kept), and those of WANTED (see options); points the intro's temporary
# folder, home and sound into WORK, the scratch folder.
begin_session() {
    options korvane screen-check source scratch "$@"
    new_scratch --into WORK --at "$SCRATCH"
    SHEET=$SOURCE/assets/FontSheet.bmp
    LOGO=$SOURCE/assets/kvnLogo.bmp
    mkdir -p "$WORK/tmp" "$WORK/home" "$WORK/headless-tmp"
    export TMPDIR=$WORK/tmp
    export HOME=$WORK/home
    export SDL_AUDIODRIVER=disk
    export SDL_DISKAUDIOFILE=$WORK/audio.raw
    unset KORVANE_BACKEND KORVANE_HEADLESS_FRAMES KORVANE_HEADLESS_FRAME KORVANE_HEADLESS_MS KORVANE_HEADLESS_TICKS
    # The folder the intro writes its two files to.
    PRIVATE_TMP=$TMPDIR/korvane-$(id -u)
    # Where start_korvane sends the intro's standard error.
    KORVANE_ERR=$WORK/korvane.err
    # The X server's and the window manager's logs.
    DISPLAY_LOGS=$WORK
}

KORVANE_PID=
KORVANE_ERR=

fail() {
    echo "FAIL: $*" >&2
    [ -s "$KORVANE_ERR" ] && { echo "--- the intro's stderr:" >&2; cat "$KORVANE_ERR" >&2; }
    exit 1
}

# start_korvane [NAME=VALUE...]: the intro in the background, with the
# environment changes given. A shell starts background commands with SIGINT
# ignored; a program started from a desktop has it at its default.
# KORVANE_PRELOAD, where a test sets it, names libraries to hold loaded for
# the intro's whole run (see CMakeLists.txt).
start_korvane() {
    env --default-signal=INT,TERM ${KORVANE_PRELOAD:+"LD_PRELOAD=$KORVANE_PRELOAD"} "$@" "$KORVANE" 2>"$KORVANE_ERR" &
    # SDL turns SIGTERM into a quit request, which a stuck intro never reads.
    started --stop-with KILL
    KORVANE_PID=$!
}

# alive [PID]: whether the intro (or the process PID) still runs.
alive() { running "${1:-$KORVANE_PID}"; }

# wait_exit LIMIT: waits for the intro to end and sets EXIT_STATUS.
wait_exit() {
    await_exit --pid "$KORVANE_PID" --within "$1" || fail "the intro did not end within $1 s"
    KORVANE_PID=
}

# The intro's main window: the one of its class (its error boxes carry the
# same title but are windows of their own).
main_window() { xdotool search --classname '^korvane$' 2>/dev/null | head -n1; }

# The intro's error boxes: windows with the application's title and no class
# (SDL names them in UTF-8 only, which xdotool's name search does not see, so
# the window tree is read).
error_boxes() { xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Korvane": ().*/\1/p'; }

# Answers every error box with Return; succeeds once none is left. A box may
# not take the focus at once, so call it until it succeeds.
answer_error_boxes() {
    local box
    for box in $(error_boxes); do
        xdotool windowfocus "$box" 2>/dev/null
        xdotool key --window "$box" Return 2>/dev/null
    done
    sleep 0.3
    [ -z "$(error_boxes)" ]
}

wait_window() {
    poll --within 60 eval '[ -n "$(main_window)" ]' || fail "no window of the intro appeared"
    WINDOW=$(main_window)
}

# shot NAME: a screenshot of the whole screen as NAME.ppm, and NAME.png to
# look at. Sets SHOT.
shot() {
    SHOT=$WORK/$1.ppm
    import -window root -depth 8 "ppm:$SHOT" 2>>"$WORK/import.err" || return 1
}

keep_png() { convert "$1" "${1%.ppm}.png"; }

# reference N: the N-th frame of a headless run, as ref-N.ppm. Sets REF.
reference() {
    REF=$WORK/ref-$1.ppm
    [ -s "$REF" ] && return 0
    KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=$1 KORVANE_HEADLESS_TICKS=$(($1 + 2000)) KORVANE_HEADLESS_FRAME=$REF \
        TMPDIR=$WORK/headless-tmp SDL_DISKAUDIOFILE=$WORK/headless-audio.raw \
        "$KORVANE" 2>>"$WORK/headless.err" >/dev/null || fail "the headless run to frame $1 failed"
    [ -s "$REF" ] || fail "the headless run wrote no frame $1"
}

# The part of every frame above the text: the logo, from the first frame on.
ABOVE_TEXT="--only 0 0 320 108"

# Whether the latest screenshot shows a frame, judged by the part above the
# text.
shows_frame() {
    shot probe || return 1
    "$SCREEN_CHECK" compare "$SHOT" "$REF" $ABOVE_TEXT >"$WORK/probe.txt" 2>&1
}

wait_first_frame() {
    reference 1
    poll --within 90 shows_frame || { cat "$WORK/probe.txt"; keep_png "$SHOT"; fail "no frame of the intro appeared on the screen ($SHOT)"; }
}

# reveal SHOT: sets PAGE, LOW and HIGH from what SHOT shows of the text.
reveal() {
    local out
    out=$("$SCREEN_CHECK" reveal "$1" "$SHEET" "$LOGO") || { keep_png "$1"; fail "the text on the screen is no beginning of a page ($1)"; }
    read -r PAGE LOW HIGH <<<"$out"
}

# The frame number of the headless run that shows the first LOW characters of
# page 1: the 4 × LOW-th, and one of the four frames before the first
# character for none.
page1_frame() { if [ "$1" -eq 0 ]; then echo 1; else echo $((4 * $1)); fi; }

# Focuses the intro's window and types KEYS into it.
send_keys() {
    xdotool windowfocus --sync "$WINDOW" 2>/dev/null || xdotool windowfocus "$WINDOW"
    xdotool key --clearmodifiers "$@"
}
