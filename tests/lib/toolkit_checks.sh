#!/bin/bash
# The toolkit's own guarantees, each shown by a small script that sources it
# and must end as the row says: folders it did not make are never removed or
# emptied, a wrong call fails before anything is done, every process a
# script started is gone when it exits (also when it fails, also one that
# ignores SIGTERM), the display answers and goes with the script, and a
# condition that never comes ends the wait at its deadline.
. "$(dirname "$0")/toolkit.sh"
set -u
TOOLKIT=$(cd "$(dirname "$0")" && pwd)/toolkit.sh
new_scratch --into HERE

# run_case NAME BODY: runs BODY as a script that has sourced the toolkit;
# sets STATUS and OUT (its standard output and error).
run_case() {
    printf '. %q\nset -u\n%s\n' "$TOOLKIT" "$2" >"$HERE/$1.sh"
    OUT=$(cd "$HERE" && bash "$HERE/$1.sh" 2>&1)
    STATUS=$?
}
expect_status() { [ "$STATUS" -eq "$1" ] || fail "[$CASE] status $STATUS, not $1: $OUT"; }
gone() { ! running "$1" && ! kill -0 "$1" 2>/dev/null; }

# 1. A folder the toolkit did not make, given as the kept scratch folder:
#    refused, and left as it was; so is a link to a folder it made.
CASE=foreign_folder
mkdir -p "$HERE/theirs" && echo keep >"$HERE/theirs/file"
run_case "$CASE" "new_scratch --into W --at $HERE/theirs; echo reached"
expect_status 2
[ "$(cat "$HERE/theirs/file" 2>/dev/null)" = keep ] || fail "[$CASE] the foreign folder was touched"
[[ $OUT != *reached* ]] || fail "[$CASE] the script went on"
CASE=link_to_made
run_case made "new_scratch --into W --at $HERE/made; echo x >\"\$W/kept\""
expect_status 0
ln -s "$HERE/made" "$HERE/link"
run_case "$CASE" "new_scratch --into W --at $HERE/link"
expect_status 2
[ -f "$HERE/made/kept" ] || fail "[$CASE] the folder behind the link was emptied"
CASE=relative_path
run_case "$CASE" "new_scratch --into W --at theirs"
expect_status 2
[ -f "$HERE/theirs/file" ] || fail "[$CASE] a relative path was acted on"

# 2. A kept folder is replaced by the next run; one under /tmp goes at exit,
#    also when the script fails.
CASE=kept_replaced
run_case "$CASE" "new_scratch --into W --at $HERE/made; ls -A \"\$W\""
expect_status 0
[ "$OUT" = .made-by-toolkit ] || fail "[$CASE] the kept folder was not fresh: $OUT"
CASE=temporary_removed
run_case "$CASE" "new_scratch --into W; echo \"\$W\"; fail on purpose"
expect_status 1
folder=$(head -n1 <<<"$OUT")
case $folder in /tmp/korvane-*) ;; *) fail "[$CASE] the folder is '$folder'" ;; esac
[ ! -e "$folder" ] || fail "[$CASE] $folder is left after the script failed"

# 3. Options: each wrong call ends the script before its first command.
for row in "unknown|--korvane a --other b" "missing|" "twice|--korvane a --korvane b" \
           "no_value|--korvane" "positional|a"; do
    IFS='|' read -r CASE args <<<"$row"
    run_case "options_$CASE" "options korvane scratch=none -- $args; echo reached"
    expect_status 2
    [[ $OUT != *reached* ]] || fail "[$CASE] the script went on: $OUT"
done
CASE=options_given
run_case "$CASE" "options korvane screen-check scratch=none -- --screen-check 'b c' --korvane a; echo \"\$KORVANE|\$SCREEN_CHECK|\$SCRATCH\""
expect_status 0
[ "$OUT" = "a|b c|none" ] || fail "[$CASE] read as '$OUT'"

# 4. Processes: ended at exit in any case, one ignoring SIGTERM too, also
#    under "set -e" and where the script has functions of the toolkit's
#    names, and a clean-up of the script's own runs after them.
CASE=processes_ended
run_case "$CASE" "sleep 300 & started; echo \$!
bash -c 'trap \"\" TERM; sleep 300' & started; echo \$!
at_exit 'running \$(sed -n 1p pids) && echo still-running'
fail on purpose"
expect_status 1
head -n2 <<<"$OUT" >"$HERE/pids"
for pid in $(cat "$HERE/pids"); do gone "$pid" || fail "[$CASE] process $pid outlived the script"; done
[[ $OUT != *still-running* ]] || fail "[$CASE] the clean-up ran before the processes had ended"
CASE=await_exit
run_case "$CASE" "(exit 3) & started; await_exit --pid \$! --within 5 && echo \"status \$EXIT_STATUS\"
sleep 300 & started; await_exit --pid \$! --within 1 || echo 'still runs'"
expect_status 0
[ "$OUT" = "status 3
still runs" ] || fail "[$CASE] '$OUT'"
CASE=in_substitution
run_case "$CASE" "measure() { sleep 300 >/dev/null 2>&1 & started; echo \$!; stop_process --pid \$!; }
pid=\$(measure); echo \$pid"
expect_status 0
pid=$(head -n1 <<<"$OUT")
gone "$pid" || { kill "$pid"; fail "[$CASE] a process stopped in a command substitution still runs"; }
CASE=own_names
run_case "$CASE" "running() { echo \"\$FUNCNAME\" >>called; }
poll() { echo \"\$FUNCNAME\" >>called; return 1; }
sleep 300 >/dev/null 2>&1 & started; echo \$!
(exit 0) & started; await_exit --pid \$! --within 5"
expect_status 0
pid=$(head -n1 <<<"$OUT")
gone "$pid" || { kill "$pid"; fail "[$CASE] a process outlived the script"; }
[ ! -e "$HERE/called" ] || fail "[$CASE] the toolkit called the script's own $(sort -u "$HERE/called" | tr '\n' ' ')"
CASE=errexit
run_case "$CASE" "set -euo pipefail
(exit 3) & started; await_exit --pid \$! --within 5; echo \"status \$EXIT_STATUS\"
sleep 300 & started; echo \$!
bash -c 'trap \"\" TERM; sleep 300' & started; echo \$!"
expect_status 0
[ "$(head -n1 <<<"$OUT")" = "status 3" ] || fail "[$CASE] '$OUT'"
for pid in $(tail -n2 <<<"$OUT"); do gone "$pid" || fail "[$CASE] process $pid outlived a script under set -e"; done

# 5. Waiting: a condition that never comes ends the wait at its deadline.
CASE=poll_deadline
run_case "$CASE" "t=\$SECONDS; poll --within 2 -- false; echo \"\$? \$((SECONDS - t))\"; : >flag; poll --within 5 -- test -e flag && echo found"
expect_status 0
read -r code took <<<"$(head -n1 <<<"$OUT")"
[ "$code" = 1 ] && [ "$took" -ge 1 ] && [ "$took" -le 4 ] || fail "[$CASE] '$OUT'"
[ "$(tail -n1 <<<"$OUT")" = found ] || fail "[$CASE] a condition that holds was not seen"

# 6. The display answers while the script runs and is gone after it, with
#    its window manager.
CASE=display
run_case "$CASE" "start_display --screen 640x480x24 --wm openbox >/dev/null
xdpyinfo | sed -n 's/^ *dimensions: *\([0-9x]*\) pixels.*/\1/p'; echo \"\$TOOLKIT_XVFB_PID \$TOOLKIT_WM_PID \$DISPLAY\""
expect_status 0
[ "$(head -n1 <<<"$OUT")" = 640x480 ] || fail "[$CASE] '$OUT'"
read -r xvfb wm display <<<"$(tail -n1 <<<"$OUT")"
gone "$xvfb" && gone "$wm" || fail "[$CASE] the X server or openbox outlived the script"
! DISPLAY=$display xdpyinfo >/dev/null 2>&1 || fail "[$CASE] $display still answers"
note "PASS"
