# The frame benchmarks of two or more builds in one run, taking turns
# (bench/windows/frame.sh, bench/web/frame.sh): each build's frame_bench runs
# once a round, and the medians of the rounds are compared. Sourced; the
# caller sets $scratch (a folder of its own) and $rounds.

# frame_turn NAME ROUND COMMAND...: one run of a build's frame benchmark. Its
# median counters, "intro floor sdl" in µs (sdl empty where the build has no
# SDL blitter), go on a line of $scratch/NAME; its output stays in
# $scratch/NAME-ROUND.
frame_turn() {
    local name=$1 round=$2 line
    shift 2
    "$@" --benchmark_filter=Frame_Ratios >"$scratch/$name-$round" 2>&1
    line=$(tr -d '\r' <"$scratch/$name-$round" | grep '^Frame_Ratios.*_median ') || return 0
    echo "$(frame_counter intro_us "$line") $(frame_counter floor_us "$line") $(frame_counter sdl_us "$line")" \
        >>"$scratch/$name"
}

# frame_counter NAME LINE: the value of the counter NAME on a line of
# Google Benchmark's output, or nothing.
frame_counter() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p" <<<"$2"; }

# frame_reported NAME...: fails, showing the outputs, unless every build
# reported in every round.
frame_reported() {
    local name
    for name in "$@"; do
        [ "$(wc -l <"$scratch/$name" 2>/dev/null || echo 0)" -eq "$rounds" ] || {
            echo "$(basename "$0"): the $name benchmark did not report (see its output):" >&2
            cat "$scratch/$name"-* >&2
            exit 1
        }
    done
}

# frame_median NAME FIELD: the median over the rounds of field FIELD
# (1 intro, 2 floor, 3 sdl).
frame_median() { cut -d' ' -f"$2" "$scratch/$1" | sort -g | sed -n "$(((rounds + 1) / 2))p"; }
ratio() { awk "BEGIN{printf \"%.2f\", $1 / $2}"; }
us() { awk "BEGIN{printf \"%.1f\", $1}"; }
