#!/usr/bin/env bash
# korvane-capture's speed as a multiple of real time, the whole command's
# wall-clock time for a 12-second capture (start-up included, median of
# RUNS), beside the same frames and sound written through pipes to the ffmpeg
# program (capture_pipe_peer), for each format; then the peak resident memory
# of full-length captures, to show that it stays flat over the length.
#
# Usage: bench/capture.sh [build folder]   (default: build)
#        FORMATS="archive ffv1 share" RUNS=3 FULL="archive ffv1 share"
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
capture=$build/korvane-capture
peer=$build/bench/capture/capture_pipe_peer
runs=${RUNS:-3}
formats=${FORMATS:-archive ffv1 share}
full=${FULL:-archive ffv1 share}
for f in "$capture" "$peer"; do
    [ -x "$f" ] || { echo "capture.sh: $f is missing; build korvane-capture and capture_pipe_peer" >&2; exit 2; }
done
command -v ffmpeg >/dev/null || { echo "capture.sh: the ffmpeg program is missing (the peer needs it)" >&2; exit 2; }
. "$(dirname "$0")/../tests/lib/toolkit.sh"
new_scratch --into scratch
mkdir -p "$scratch/tmp"
export TMPDIR=$scratch/tmp

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# seconds of wall time and peak KiB of one command: "seconds KiB"
measure() { /usr/bin/time -f '%e %M' -o "$scratch/time" "$@" >/dev/null 2>&1; cat "$scratch/time"; }
extension() { [ "$1" = share ] && echo mp4 || echo mkv; }

echo "| Format | korvane-capture, 12 s | x real time | ffmpeg through pipes | x real time | ratio |"
echo "|---|---|---|---|---|---|"
for format in $formats; do
    out=$scratch/out.$(extension "$format")
    : >"$scratch/ours"
    : >"$scratch/theirs"
    for _ in $(seq "$runs"); do
        measure "$capture" -q -f "--$format" --seconds 12 "$out" | awk '{print $1}' >>"$scratch/ours"
        measure "$peer" "$format" "$out" 750 | awk '{print $1}' >>"$scratch/theirs"
    done
    ours=$(median <"$scratch/ours")
    theirs=$(median <"$scratch/theirs")
    awk -v f="$format" -v a="$ours" -v b="$theirs" 'BEGIN {
        printf "| %s | %.2f s | %.1fx | %.2f s | %.1fx | %.2f |\n", f, a, 12 / a, b, 12 / b, a / b }'
done

echo
echo "| Format | full length | wall time | x real time | peak RSS | size | peak RSS at 12 s |"
echo "|---|---|---|---|---|---|---|"
for format in $full; do
    out=$scratch/full.$(extension "$format")
    read -r seconds kib <<EOT
$(measure "$capture" -q -f "--$format" "$out")
EOT
    length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
    bytes=$(stat -c %s "$out")
    read -r _ short <<EOT
$(measure "$capture" -q -f "--$format" --seconds 12 "$out")
EOT
    awk -v f="$format" -v s="$seconds" -v k="$kib" -v l="$length" -v b="$bytes" -v k12="$short" 'BEGIN {
        printf "| %s | %.1f s | %.1f s | %.1fx | %d KiB | %.1f MB | %d KiB |\n", f, l, s, l / s, k, b / 1e6, k12 }'
    rm -f "$out"
done
