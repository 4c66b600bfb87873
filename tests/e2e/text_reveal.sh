#!/bin/bash
# Reads the text back from the screen, cell by cell, many times during a run
# that lasts until page 2 is being typed: every reading must be a beginning of
# the current page, the pages must come in order, and each page must only
# grow. The complete page 1 and a part of page 2 must equal the headless
# frames that show as much.
. "$(dirname "$0")/../lib/intro_screen.sh"
begin_session -- "$@"

start_display --screen 320x240x16
start_korvane
wait_window
wait_first_frame

phase=1 last=0 readings=0 counts=" " saw_full=0 deadline=$((SECONDS + 300))
while [ $SECONDS -lt $deadline ]; do
    shot sample || fail "no screenshot"
    reveal "$SHOT"
    readings=$((readings + 1))
    # Both pages begin with the same row, so page 2's first row reads as
    # page 1 too.
    if [ "$PAGE" -eq 1 ] && [ $saw_full -eq 1 ] && [ "$LOW" -le 30 ]; then PAGE=2; fi
    case "$PAGE" in
        0) ;;  # nothing shown: the start, or just after a page turn
        1)
            [ $phase -eq 1 ] || fail "page 1 came back before page 2 was complete ($SHOT)"
            [ "$LOW" -ge $last ] || fail "page 1 shrank from $last to $LOW characters"
            last=$LOW
            counts="$counts$LOW "
            if [ "$LOW" -eq 210 ] && [ $saw_full -eq 0 ]; then
                saw_full=1
                cp "$SHOT" "$WORK/page1-full.ppm" && keep_png "$WORK/page1-full.ppm"
            fi
            ;;
        2)
            if [ $phase -eq 1 ]; then phase=2 last=0; fi
            [ "$LOW" -ge $last ] || fail "page 2 shrank from $last to $LOW characters"
            last=$LOW
            if [ "$LOW" -ge 40 ]; then
                cp "$SHOT" "$WORK/page2.ppm" && keep_png "$WORK/page2.ppm"
                break
            fi
            ;;
    esac
done
note "$readings readings; page 1 counts seen:$counts"
[ $phase -eq 2 ] || fail "page 2 never appeared within the time limit"
[ $saw_full -eq 1 ] || fail "the complete page 1 was never seen"
distinct=$(echo $counts | tr ' ' '\n' | sort -un | wc -l)
[ "$distinct" -ge 10 ] || fail "page 1 was seen at only $distinct different lengths"

# The held page 1 is frame 843's picture; page 2 with LOW characters is the
# picture of frame 1144 + 4 x LOW.
reference 843
"$SCREEN_CHECK" compare "$WORK/page1-full.ppm" "$REF" || fail "the complete page 1 differs from headless frame 843"
reveal "$WORK/page2.ppm"
reference $((1144 + 4 * LOW))
"$SCREEN_CHECK" compare "$WORK/page2.ppm" "$REF" || fail "page 2 differs from headless frame $((1144 + 4 * LOW))"
send_keys Escape
wait_exit 60
[ "$EXIT_STATUS" -eq 0 ] || fail "Escape ended the intro with status $EXIT_STATUS"
note "PASS"
