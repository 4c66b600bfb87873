#!/bin/bash
# Full screen on a desktop without a 320 x 240 16-bit mode, under a window
# manager: the frame fills the screen scaled by the largest whole factor,
# centred, black around it, equal to the headless frame of the same moment.
# Options besides the common ones: --screen GEOMETRY --factor FACTOR. With
# KORVANE_PRESENT=gpu in the environment the frames go through the GPU path
# (on Xvfb, its software OpenGL), which must show exactly the same picture.
. "$(dirname "$0")/../lib/intro_screen.sh"
begin_session screen factor -- "$@"

start_display --screen "$SCREEN" --wm openbox
start_korvane
wait_window
wait_first_frame
if [ "${KORVANE_PRESENT:-}" = gpu ]; then
    # Mesa's GLX library, which only an OpenGL context loads (a preloaded
    # driver alone does not bring it in).
    grep -q 'libGLX_mesa' "/proc/$KORVANE_PID/maps" || fail "the GPU path was asked for but no OpenGL driver is loaded"
    note "presenting through OpenGL"
fi
for moment in first second; do
    shot "$moment" || fail "no screenshot"
    reveal "$SHOT"
    [ "$PAGE" -le 1 ] || fail "page $PAGE shown this early ($SHOT)"
    reference "$(page1_frame "$LOW")"
    "$SCREEN_CHECK" compare "$SHOT" "$REF" >"$WORK/$moment.txt"
    status=$?
    cat "$WORK/$moment.txt"
    keep_png "$SHOT"
    [ $status -eq 0 ] || fail "the screen differs from headless frame $(page1_frame "$LOW") ($SHOT)"
    grep -q "scaled by $FACTOR " "$WORK/$moment.txt" || fail "the frame is not scaled by $FACTOR"
    note "$moment: page 1 with $LOW characters, equal to headless frame $(page1_frame "$LOW") scaled by $FACTOR"
    from=$LOW
    poll --within 60 eval 'shot probe && reveal "$SHOT" && [ "$LOW" -ge $((from + 2)) ]' ||
        fail "the text stopped growing at $from characters"
done
send_keys Escape
wait_exit 60
[ "$EXIT_STATUS" -eq 0 ] || fail "Escape ended the intro with status $EXIT_STATUS"
note "PASS"
