# Shared by the fault tests (sourced, bash): the real program in hostile
# surroundings, one group of cases a script. Each group runs its cases from a
# table and fails unless every row ran (or was skipped for a stated reason).
#
#   GROUP.sh --korvane KORVANE --screen-check SCREEN_CHECK --source SOURCE_DIR
#            --scratch WORK_DIR --player-image PLAYER_IMAGE [--fake-library FAKE]
#
#   PLAYER_IMAGE: the player library as the intro carries it, to size the
#   small filesystems and file-size limits from, and to compare with.
#   FAKE: a player library of someone else's that logs every call to
#   FAKE_BASSMOD_LOG, planted where the intro must not load it.
#
# The program runs in a private Xvfb, its temporary folder and its current
# folder in a scratch place of each case, its sound going to a file through
# SDL's disk driver.
. "$(dirname "${BASH_SOURCE[0]}")/../lib/intro_screen.sh"
begin_session player-image fake-library= -- "$@"
MODULE=$SOURCE/assets/Module.MOD
ROW=
ROWS=0
SKIPPED=0
EXPECTED_ROWS=0
MOUNTED=
# Once the intros have ended: a filesystem a row mounted and did not unmount.
at_exit 'cd / && [ -n "$MOUNTED" ] && umount "$MOUNTED" 2>/dev/null'

# A row's fault, with the end of what the row's intro wrote on stderr (a
# sanitizer's report, where there is one).
fault() {
    if [ -s "${KORVANE_ERR:-}" ]; then
        echo "the intro's standard error ends:"
        tail -n 20 "$KORVANE_ERR"
    fi
    fail "[$ROW] $*"
}

# new_row NAME: a fresh temporary folder, current folder and sound file for
# one case.
new_row() {
    ROW=$1
    ROW_DIR=$WORK/$ROW
    mkdir -p "$ROW_DIR/tmp" "$ROW_DIR/cwd"
    export TMPDIR=$ROW_DIR/tmp SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$ROW_DIR/audio.raw
    PRIVATE_TMP=$TMPDIR/korvane-$(id -u)
    KORVANE_ERR=$ROW_DIR/korvane.err
    cd "$ROW_DIR/cwd" || fault "no current folder"
}

done_row() {
    ROWS=$((ROWS + 1))
    note "ok [$ROW]${1:+: $1}"
}

skip_row() {
    SKIPPED=$((SKIPPED + 1))
    note "skip [$ROW]: $1"
}

audio_bytes() { stat -c %s "${1:-$SDL_DISKAUDIOFILE}" 2>/dev/null || echo 0; }
# Whether a sound file holds anything but silence.
audible() { [ -n "$(tr -d '\0' 2>/dev/null <"${1:-$SDL_DISKAUDIOFILE}" | head -c1)" ]; }
# What the intro wrote to standard error, less SDL's notice that it writes
# its sound to a file.
own_errors() { grep -hv '^CRITICAL: \( Writing to file \|You are using the SDL disk i/o audio driver\)' "$@"; }

files_present() { [ -f "$PRIVATE_TMP/BassMod.DLL" ] && [ -f "$PRIVATE_TMP/Module.MOD" ]; }
files_absent() { [ ! -e "$PRIVATE_TMP/BassMod.DLL" ] && [ ! -e "$PRIVATE_TMP/Module.MOD" ]; }
# Files that SaveToFile writes before it puts them in place.
no_scratch_files() { ! ls -A "$PRIVATE_TMP" 2>/dev/null | grep -q '^\.'; }
cwd_empty() { [ -z "$(ls -A "$ROW_DIR/cwd")" ]; }

# The window of the intro with process id PID.
window_of() { xdotool search --all --pid "$1" --classname '^korvane$' 2>/dev/null | head -n1; }

# escape_intro PID: Escape to that intro's window.
escape_intro() {
    local w
    w=$(window_of "$1")
    [ -n "$w" ] || fault "the intro $1 has no window"
    WINDOW=$w
    send_keys Escape
}

# start_in_namespace SETUP: the intro in a mount namespace of its own, after
# the shell commands SETUP ran there (they see the row's variables that are
# exported). Needs root; the caller skips its row otherwise.
# The program is started through a binding of its folder on a tmpfs at /mnt,
# private to the namespace, so that SETUP may cover the folder it lies in
# (a build under /tmp, say); so is the sanitizers' suppressions file of a
# sanitized build, copied there, without which they fail the run.
start_in_namespace() {
    local supp=
    case ${LSAN_OPTIONS:-} in
        *suppressions=*) supp=${LSAN_OPTIONS#*suppressions=} && supp=${supp%%:*} ;;
    esac
    KORVANE_SUPP=$supp env --default-signal=INT,TERM unshare -m sh -c "mount --make-rprivate / &&
        mount -t tmpfs korvane-program /mnt && mkdir /mnt/program &&
        mount --bind \"\$(dirname \"\$0\")\" /mnt/program &&
        if [ -n \"\$KORVANE_SUPP\" ]; then cp \"\$KORVANE_SUPP\" /mnt/lsan.supp &&
            LSAN_OPTIONS=\$(printf %s \"\$LSAN_OPTIONS\" | sed 's|suppressions=[^:]*|suppressions=/mnt/lsan.supp|') &&
            export LSAN_OPTIONS; fi && $1 &&
        exec \"/mnt/program/\$(basename \"\$0\")\"" "$KORVANE" 2>"$KORVANE_ERR" &
    started --stop-with KILL
    KORVANE_PID=$!
}

# The intro's window found by its title: where /proc is not the kernel's,
# SDL cannot name its class after the program.
window_titled() { xdotool search --all --pid "$1" --name '^Korvane$' 2>/dev/null | head -n1; }

# The music plays: more than half a second of sound that is not silence.
music_plays() { poll --within 60 eval 'audible && [ "$(audio_bytes)" -gt 88200 ]'; }

# The screen stays black for longer than the lead-in takes.
stays_black() {
    local i
    for i in $(seq 1 12); do
        shot "$ROW-still" || fault "no screenshot"
        "$SCREEN_CHECK" black "$SHOT" >"$ROW_DIR/black.txt" ||
            { cat "$ROW_DIR/black.txt"; keep_png "$SHOT"; fault "something was drawn ($SHOT)"; }
        sleep 0.2
    done
}

# A small filesystem at DIR, or DIR made read-only, for the rows that need
# a temporary folder that cannot take the files.
mount_tmpfs() {  # mount_tmpfs DIR BYTES
    mount -t tmpfs -o "size=$2,mode=0755" tmpfs "$1" || fault "cannot mount a tmpfs of $2 bytes"
    MOUNTED=$1
}
# read_only DIR: makes DIR read-only, also for root.
read_only() {
    if [ "$(id -u)" -eq 0 ]; then mount -o remount,ro "$1" || fault "cannot remount $1 read-only"
    else chmod a-w "$1"; fi
}

# The window of the intro shows the whole picture fitted to it, above the
# text; sets GEOMETRY to "x y width height". Options go to the comparison.
window_shows_picture() {
    wait_window
    reference 1
    local x y w h options="$*"
    poll --within 60 eval 'GEOMETRY=$(xwininfo -id "$WINDOW" 2>/dev/null | sed -n "s/^ *Absolute upper-left X: *//p; s/^ *Absolute upper-left Y: *//p; s/^ *Width: *//p; s/^ *Height: *//p" | tr "\n" " ")
                  read -r x y w h <<<"$GEOMETRY"
                  shot "$ROW-screen" && convert "$SHOT" -crop "${w}x${h}+${x}+${y}" +repage "$ROW_DIR/window.ppm" &&
                  "$SCREEN_CHECK" compare "$ROW_DIR/window.ppm" "$REF" $ABOVE_TEXT $options >"$ROW_DIR/compare.txt" 2>&1' ||
        { cat "$ROW_DIR/compare.txt"; convert "$ROW_DIR/window.ppm" "$ROW_DIR/window.png"; fault "the window ($GEOMETRY) does not show the whole picture fitted to it"; }
}

# finish_rows: the group's verdict, once its cases have run.
finish_rows() {
    [ $((ROWS + SKIPPED)) -eq "$EXPECTED_ROWS" ] || fail "$ROWS of $EXPECTED_ROWS cases ran"
    note "PASS ($ROWS cases run, $SKIPPED skipped) in $SECONDS s"
}
