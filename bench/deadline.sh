#!/bin/sh
# The player library's audio callback against its deadline: the shipped
# library plays the intro's module through SDL's disk audio driver (which
# asks for a buffer every buffer's length, as a sound card would) and every
# callback is timed. Prints the median, 99.9th percentile and worst callback
# beside the buffer's length, and the number of callbacks that overran it;
# exits 1 if any did.
#
# Usage: bench/deadline.sh [seconds] [build folder]   (default: 600, build-bench)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=$(cd "${2:-$here/build-bench}" && pwd)
harness=$build/bench/modplayer/callback_deadline
library=$build/modplayer/BassMod.DLL
module=$here/assets/Module.MOD
for f in "$harness" "$library" "$module"; do
    [ -e "$f" ] || { echo "deadline.sh: $f is missing; build the callback_deadline target" >&2; exit 2; }
done
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null exec "$harness" "$library" "$module" "$seconds"
