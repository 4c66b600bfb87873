#!/bin/bash
# The intro can be debugged: gdb runs it headless to its end, and at the load
# of the player library it finds the library by the name the intro loaded it
# under, opens it in its own process, and reads there exactly the bytes the
# intro carries. A name that means something else in another process (one of
# gdb's own descriptors) hangs gdb or makes it read the wrong file.
#
#   debugger.sh --korvane PATH --player-image PATH --scratch PATH
#
# Exits 77 (skipped) where gdb is not installed or may not trace.
set -u
. "$(dirname "$0")/../lib/toolkit.sh"
options korvane player-image scratch -- "$@"
new_scratch --into WORK --at "$SCRATCH"
GDB_PID=

fail() {
    echo "FAIL: [$ROW] $*" >&2
    [ -s "$WORK/$ROW/gdb.out" ] && { echo "--- gdb's output:" >&2; cat "$WORK/$ROW/gdb.out" >&2; }
    exit 1
}

# The intro under gdb is gdb's child, not the script's: ended before gdb, by
# gdb's id, where gdb hangs.
end_inferior() { [ -z "$GDB_PID" ] || pgrep -P "$GDB_PID" | xargs -r kill -KILL 2>/dev/null; }

command -v gdb >/dev/null || { echo "skip: gdb is not installed"; exit 77; }
# A container may forbid tracing altogether.
gdb -batch -nx -iex 'set debuginfod enabled off' -ex run /bin/true 2>&1 | grep -q 'exited normally' ||
    { echo "skip: gdb cannot run a program here (tracing not permitted)"; exit 77; }

# At the load, the player library is the one loaded object named through the
# inferior's own /proc entry; gdb reads that file itself.
cat >"$WORK/commands.gdb" <<EOF
set pagination off
set confirm off
set debuginfod enabled off
catch load ^/proc/
run
info sharedlibrary
python
import re
pid = gdb.selected_inferior().pid
names = [o.filename for o in gdb.objfiles() if re.fullmatch(r"/proc/%d/fd/\d+" % pid, o.filename or "")]
for name in names:
    with open(name, "rb") as loaded, open("$PLAYER_IMAGE", "rb") as image:
        print("loaded %s: %s" % (name, "the player image" if loaded.read() == image.read() else "other bytes"))
end
delete
continue
EOF

# Each row: name, and how its temporary folder is prepared. A folder on the
# way that others may write into makes the intro name its private folder
# through its descriptor too.
rows=("private|" "open_to_others|chmod 0777")
for row in "${rows[@]}"; do
    IFS='|' read -r ROW prepare <<<"$row"
    dir=$WORK/$ROW
    mkdir -p "$dir/tmp/up" "$dir/cwd"
    [ -n "$prepare" ] && $prepare "$dir/tmp/up"
    (
        cd "$dir/cwd" || exit 1
        # LeakSanitizer cannot work under a tracer: in a sanitized build it is
        # left out of this run (the other tests run the intro under it).
        exec env -u DISPLAY -u WAYLAND_DISPLAY TMPDIR="$dir/tmp/up" SDL_AUDIODRIVER=dummy \
            ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0" \
            KORVANE_BACKEND=headless KORVANE_HEADLESS_FRAMES=400 KORVANE_HEADLESS_TICKS=2000 \
            gdb -batch -nx -x "$WORK/commands.gdb" "$KORVANE" </dev/null >"$dir/gdb.out" 2>&1
    ) &
    GDB_PID=$!
    started --stop-with KILL
    await_exit --pid "$GDB_PID" --within 30 || {
        end_inferior
        fail "gdb did not finish within 30 s (it hangs at the load of the player library)"
    }
    status=$EXIT_STATUS
    GDB_PID=
    [ "$status" -eq 0 ] || fail "gdb exited with status $status"
    grep -q '^  Inferior loaded /proc/[0-9]*/fd/[0-9]*$' "$dir/gdb.out" ||
        fail "gdb did not stop at a library loaded through a /proc entry"
    grep -q '^0x[0-9a-f]* *0x[0-9a-f]* *Yes.* /proc/[0-9]*/fd/[0-9]*$' "$dir/gdb.out" ||
        fail "gdb does not list the library with its symbols read"
    loaded=$(grep '^loaded ' "$dir/gdb.out")
    [ -n "$loaded" ] || fail "gdb found no library named through the intro's own /proc entry"
    [ "$(echo "$loaded" | wc -l)" -eq 1 ] || fail "more than one such library: $loaded"
    case $loaded in
    *": the player image") ;;
    *) fail "gdb read another file than the player library by its name: $loaded" ;;
    esac
    grep -q '^\[Inferior 1 (process [0-9]*) exited normally\]' "$dir/gdb.out" ||
        fail "the intro did not run to its end under gdb"
    echo "ok [$ROW]: $loaded"
done
