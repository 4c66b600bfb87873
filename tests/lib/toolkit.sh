# The toolkit of the shell-driven tests and benchmarks (sourced, bash):
# named options, scratch folders that it makes and removes, the processes a
# script starts (every one ended and reaped when the script exits), waiting
# for a condition with a deadline, and a private X display.
#
# The toolkit owns the script's EXIT trap: a script adds its own clean-up
# with at_exit, never with trap. Its functions take named arguments, so that
# a call with its words in another order fails instead of acting on the
# wrong path.

TOOLKIT_MARK=.made-by-toolkit
TOOLKIT_SCRATCHES=()
TOOLKIT_PIDS=()
TOOLKIT_SIGNALS=()
TOOLKIT_HOOKS=()
TOOLKIT_OWN=
TOOLKIT_XVFB_PID=
TOOLKIT_WM_PID=
TOOLKIT_DISPLAYS=0

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
note() { echo "$*"; }

# toolkit_misuse FUNCTION WHAT: a call of the toolkit that cannot be right.
toolkit_misuse() {
    echo "FAIL: $1: $2" >&2
    exit 2
}

# options WANTED... -- ARGS...: sets a variable from each "--name VALUE" of
# ARGS. A WANTED word is NAME for an option that must be given, NAME=DEFAULT for one
# that may be left out; the variable is NAME in capitals with "-" as "_"
# (--screen-check sets SCREEN_CHECK). An option no WANTED word names, one given twice,
# a missing value or a missing option ends the script before it does anything.
options() {
    local -A var_of=() given=()
    local required=() wanted name usage=
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        wanted=$1
        name=${wanted%%=*}
        var_of[$name]=$(tr 'a-z-' 'A-Z_' <<<"$name")
        if [ "$wanted" = "$name" ]; then
            required+=("$name")
            usage+=" --$name VALUE"
        else
            printf -v "${var_of[$name]}" '%s' "${wanted#*=}"
            usage+=" [--$name VALUE]"
        fi
        shift
    done
    [ $# -gt 0 ] || toolkit_misuse options "no -- before the arguments"
    shift
    usage="usage: $(basename "$0")$usage"
    while [ $# -gt 0 ]; do
        name=${1#--}
        if [ "$name" = "$1" ] || [ -z "${var_of[$name]:-}" ]; then
            echo "$usage" >&2
            toolkit_misuse "$(basename "$0")" "unknown argument '$1'"
        fi
        [ -z "${given[$name]:-}" ] || toolkit_misuse "$(basename "$0")" "--$name given twice"
        [ $# -ge 2 ] || toolkit_misuse "$(basename "$0")" "--$name without a value"
        printf -v "${var_of[$name]}" '%s' "$2"
        given[$name]=1
        shift 2
    done
    for name in "${required[@]}"; do
        if [ -z "${given[$name]:-}" ]; then
            echo "$usage" >&2
            toolkit_misuse "$(basename "$0")" "--$name is missing"
        fi
    done
}

# new_scratch --into VAR [--at PATH]: a fresh, empty folder for the script's
# files, its path in VAR. Without --at it is made under /tmp and removed when
# the script exits. With --at it is PATH, kept after the run for a look at
# what the test saw and replaced at the start of the next. The toolkit marks
# every folder it makes and removes nothing without its mark: a PATH that
# exists unmarked ends the script with PATH untouched.
toolkit_new_scratch() {
    local into= at= dir
    while [ $# -gt 0 ]; do
        case $1 in
            --into) into=${2:-}; shift 2 || toolkit_misuse new_scratch "--into without a value" ;;
            --at) at=${2:-}; shift 2 || toolkit_misuse new_scratch "--at without a value" ;;
            *) toolkit_misuse new_scratch "unknown argument '$1'" ;;
        esac
    done
    [ -n "$into" ] || toolkit_misuse new_scratch "no --into"
    if [ -z "$at" ]; then
        dir=$(mktemp -d "/tmp/korvane-$(basename "$0" .sh)-XXXXXX") || fail "cannot make a scratch folder"
        : >"$dir/$TOOLKIT_MARK"
        TOOLKIT_SCRATCHES+=("$dir")
    else
        case $at in
            /*) ;;
            *) toolkit_misuse new_scratch "--at needs an absolute path, not '$at'" ;;
        esac
        if [ -e "$at" ] || [ -L "$at" ]; then
            toolkit_made "$at" || toolkit_misuse new_scratch "$at exists and was not made by the toolkit: left alone"
            toolkit_remove "$at"
            [ ! -e "$at" ] || fail "cannot remove the previous run's $at"
        fi
        mkdir -p "$at" && : >"$at/$TOOLKIT_MARK" || fail "cannot make the scratch folder $at"
        dir=$(cd "$at" && pwd)
    fi
    printf -v "$into" '%s' "$dir"
}

# Whether DIR is a folder (not a link) that carries the toolkit's mark.
toolkit_made() { [ -d "$1" ] && [ ! -L "$1" ] && [ -f "$1/$TOOLKIT_MARK" ]; }

# Removes a folder the toolkit made, staying on its filesystem (a test may
# have mounted something inside and failed before unmounting it).
toolkit_remove() {
    toolkit_made "$1" || return 0
    chmod -R u+w "$1" 2>/dev/null
    rm -rf --one-file-system -- "$1" 2>/dev/null
}

# started [--stop-with SIGNAL]: takes the process last started in the
# background ($!) as one of the script's. When the script exits it gets
# SIGNAL (TERM unless given), KILL if it has not ended 10 s later, and is
# reaped; the processes end in the reverse order of their start.
toolkit_started() {
    local signal=TERM
    while [ $# -gt 0 ]; do
        case $1 in
            --stop-with) signal=${2:-}; shift 2 || toolkit_misuse started "--stop-with without a value" ;;
            *) toolkit_misuse started "unknown argument '$1'" ;;
        esac
    done
    [ -n "${!:-}" ] || toolkit_misuse started "no process was started in the background"
    TOOLKIT_PIDS+=("$!")
    TOOLKIT_SIGNALS+=("$signal")
}

# running PID: whether the process runs (a zombie does not). Read from /proc:
# a bare system may have no ps.
toolkit_running() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    case ${stat##*) } in Z*) return 1 ;; esac
}

# Whether PID is a child of this shell (the script, or the subshell of a
# command substitution that started it): a process that was reaped already
# may have left its number to another.
toolkit_child() {
    local stat rest
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -r _ rest _ <<<"${stat##*) }"
    [ "$rest" = "$BASHPID" ]
}

# Drops PID from the processes to end at exit.
toolkit_forget() {
    local i
    for i in "${!TOOLKIT_PIDS[@]}"; do
        [ "${TOOLKIT_PIDS[i]}" = "$1" ] && unset 'TOOLKIT_PIDS[i]' 'TOOLKIT_SIGNALS[i]'
    done
    return 0
}

# await_exit --pid PID --within SECONDS: waits until the process has ended
# and reaps it; EXIT_STATUS is then its exit status. Returns 1, the process
# still running, if it has not ended within SECONDS.
await_exit() {
    local pid= within=
    while [ $# -gt 0 ]; do
        case $1 in
            --pid) pid=${2:-}; shift 2 || toolkit_misuse await_exit "--pid without a value" ;;
            --within) within=${2:-}; shift 2 || toolkit_misuse await_exit "--within without a value" ;;
            *) toolkit_misuse await_exit "unknown argument '$1'" ;;
        esac
    done
    [ -n "$pid" ] && [ -n "$within" ] || toolkit_misuse await_exit "needs --pid and --within"
    toolkit_poll --within "$within" -- eval '! toolkit_running "$pid"' || return 1
    EXIT_STATUS=0
    wait "$pid" || EXIT_STATUS=$?
    toolkit_forget "$pid"
}

# stop_process --pid PID: ends a process of the script now, as at exit, and
# reaps it.
toolkit_stop_process() {
    [ "${1:-}" = --pid ] && [ -n "${2:-}" ] || toolkit_misuse stop_process "needs --pid PID"
    local i
    for i in "${!TOOLKIT_PIDS[@]}"; do
        [ "${TOOLKIT_PIDS[i]}" = "$2" ] && toolkit_stop "$i"
    done
    return 0
}

# toolkit_stop INDEX: ends and reaps the INDEX-th process of the list.
toolkit_stop() {
    local pid=${TOOLKIT_PIDS[$1]} signal=${TOOLKIT_SIGNALS[$1]}
    unset 'TOOLKIT_PIDS[$1]' 'TOOLKIT_SIGNALS[$1]'
    toolkit_child "$pid" || return 0
    kill -s "$signal" "$pid" 2>/dev/null || true
    toolkit_poll --within 10 -- eval '! toolkit_running "$pid"' || kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 0
}

# at_exit COMMAND: a clean-up of the script's own, run (by eval) when it
# exits, after its processes have ended and before its scratch folders go;
# the last added runs first.
at_exit() { TOOLKIT_HOOKS+=("$1"); }

toolkit_exit() {
    local status=$? i
    # A script's "set -e" must not cut its clean-up short.
    set +e
    local pids=("${!TOOLKIT_PIDS[@]}")
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do toolkit_stop "${pids[i]}"; done
    for ((i = ${#TOOLKIT_HOOKS[@]} - 1; i >= 0; i--)); do eval "${TOOLKIT_HOOKS[i]}"; done
    cd / || true
    for i in "${TOOLKIT_SCRATCHES[@]}"; do toolkit_remove "$i"; done
    exit "$status"
}
trap toolkit_exit EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# poll --within SECONDS [--every SECONDS] [--] COMMAND...: runs COMMAND
# until it succeeds, every 0.1 s unless said otherwise; returns 1 once
# SECONDS have passed without success.
toolkit_poll() {
    local within= every=0.1
    while [ $# -gt 0 ]; do
        case $1 in
            --within) within=${2:-}; shift 2 || toolkit_misuse poll "--within without a value" ;;
            --every) every=${2:-}; shift 2 || toolkit_misuse poll "--every without a value" ;;
            --) shift; break ;;
            *) break ;;
        esac
    done
    [ -n "$within" ] && [ $# -gt 0 ] || toolkit_misuse poll "needs --within SECONDS and a command"
    local deadline=$((SECONDS + within))
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep "$every"
    done
}

# start_display [--screen WIDTHxHEIGHTxDEPTH] [--wm openbox] [--logs DIR]: a
# private X server, Xvfb on a display that it finds free itself
# (-displayfd), its root window black (320x240x16 unless said otherwise), and
# DISPLAY pointing at it. With --wm openbox a window manager runs in it and
# has taken the screen when this returns. The server's and the window
# manager's output go to DIR (DISPLAY_LOGS where the script sets it, a
# folder of the toolkit's own otherwise). A display started before is ended
# first.
start_display() {
    local screen=320x240x16 wm= logs=
    while [ $# -gt 0 ]; do
        case $1 in
            --screen) screen=${2:-}; shift 2 || toolkit_misuse start_display "--screen without a value" ;;
            --wm) wm=${2:-}; shift 2 || toolkit_misuse start_display "--wm without a value" ;;
            --logs) logs=${2:-}; shift 2 || toolkit_misuse start_display "--logs without a value" ;;
            *) toolkit_misuse start_display "unknown argument '$1'" ;;
        esac
    done
    case $wm in
        '' | openbox) ;;
        *) toolkit_misuse start_display "no window manager '$wm' known" ;;
    esac
    toolkit_stop_display
    [ -n "$TOOLKIT_OWN" ] || toolkit_new_scratch --into TOOLKIT_OWN
    [ -n "$logs" ] || logs=${DISPLAY_LOGS:-$TOOLKIT_OWN}
    TOOLKIT_DISPLAYS=$((TOOLKIT_DISPLAYS + 1))
    local number=$TOOLKIT_OWN/display-$TOOLKIT_DISPLAYS
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -br -noreset 3>"$number" 2>"$logs/xvfb.err" &
    toolkit_started
    TOOLKIT_XVFB_PID=$!
    toolkit_poll --within 30 -- test -s "$number" || fail "Xvfb did not start: $(tail -n3 "$logs/xvfb.err")"
    export DISPLAY=:$(head -n1 "$number")
    toolkit_poll --within 30 -- eval 'xdpyinfo >/dev/null 2>&1' || fail "Xvfb on $DISPLAY does not answer"
    if [ "$wm" = openbox ]; then
        openbox --sm-disable >"$logs/openbox.log" 2>&1 &
        toolkit_started
        TOOLKIT_WM_PID=$!
        toolkit_poll --within 30 -- toolkit_wm_ready || fail "openbox did not take the screen"
    fi
    note "X server $DISPLAY, $screen${wm:+ with $wm}"
}

# Whether a window manager has taken the screen.
toolkit_wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# stop_display: ends the display start_display started, if any, and its
# window manager.
toolkit_stop_display() {
    [ -n "$TOOLKIT_WM_PID" ] && toolkit_stop_process --pid "$TOOLKIT_WM_PID"
    [ -n "$TOOLKIT_XVFB_PID" ] && toolkit_stop_process --pid "$TOOLKIT_XVFB_PID"
    TOOLKIT_WM_PID= TOOLKIT_XVFB_PID=
    return 0
}

# The names scripts call. The toolkit itself calls only its toolkit_ names,
# so that a script's own function of the same name (bench/process.sh has a
# "running") cannot change what the toolkit does.
new_scratch() { toolkit_new_scratch "$@"; }
started() { toolkit_started "$@"; }
running() { toolkit_running "$@"; }
stop_process() { toolkit_stop_process "$@"; }
poll() { toolkit_poll "$@"; }
stop_display() { toolkit_stop_display "$@"; }
wm_ready() { toolkit_wm_ready; }
