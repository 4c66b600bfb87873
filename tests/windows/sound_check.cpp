// Judges the sound a Windows test captured from the player library, given no
// flags (one pass, no ramps): the library must hand the device libxmp's own
// samples untouched. Renders the module with libxmp here, finds where the
// captured sound starts in it, and checks that every captured sample from
// there on equals the render until the capture falls silent for good (the
// music was freed), and that at least <min seconds> of it matched.
//
// usage: sound_check <module> <captured s16 stereo 44100 Hz raw> <min seconds>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "player_harness.h"

namespace {

size_t FirstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: sound_check <module> <captured.raw> <min seconds>\n");
        return 2;
    }
    const auto module = support::ReadAll(argv[1]);
    const auto cap = support::AsSamples(support::ReadAll(argv[2]));
    const auto ref = support::ReferenceRender(module, 1);
    const size_t capStart = FirstSound(cap), refStart = FirstSound(ref);
    if (capStart * 2 >= cap.size()) {
        std::fprintf(stderr, "sound_check: the capture is silent (%zu frames)\n", cap.size() / 2);
        return 1;
    }
    // The capture's first sound is the render's first sound: compare frame
    // by frame from there.
    size_t matched = 0;
    while (2 * (capStart + matched) + 1 < cap.size() && 2 * (refStart + matched) + 1 < ref.size() &&
           cap[2 * (capStart + matched)] == ref[2 * (refStart + matched)] &&
           cap[2 * (capStart + matched) + 1] == ref[2 * (refStart + matched) + 1])
        ++matched;
    const size_t end = 2 * (capStart + matched);
    const bool silentAfter = std::all_of(cap.begin() + static_cast<long>(std::min(end, cap.size())),
                                         cap.end(), [](int16_t v) { return v == 0; });
    const double seconds = static_cast<double>(matched) / 44100.0;
    std::printf(
        "%.3f s equal to libxmp's render, from frame %zu of the capture and %zu of the render\n",
        seconds, capStart, refStart);
    if (!silentAfter) {
        std::fprintf(
            stderr, "sound_check: capture frame %zu is (%d, %d), the render's is (%d, %d)\n",
            capStart + matched, cap[end], cap[end + 1],
            2 * (refStart + matched) + 1 < ref.size() ? ref[2 * (refStart + matched)] : 0,
            2 * (refStart + matched) + 1 < ref.size() ? ref[2 * (refStart + matched) + 1] : 0);
        return 1;
    }
    return seconds >= std::atof(argv[3]) ? 0 : 1;
}
