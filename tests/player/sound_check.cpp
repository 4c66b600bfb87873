// Judges sound captured from the player library: it must hand the device
// libxmp's own samples untouched. Renders the module with libxmp here (with
// the stereo mix the music was loaded with, and the library's fade-in from
// silence where the music ramps), finds where the captured sound starts in
// it, and checks that every captured sample from there on equals the render
// until the capture falls silent for good (the music was freed) or ends, and
// that at least <min seconds> of it matched.
//
// usage: sound_check [--mix PERCENT] [--ramp] <module> <captured s16 stereo 44100 Hz raw> <min
// seconds>
//   --mix 50 --ramp is how the intro plays its music (soft panning, ramped);
//   without options, a library given no flags (full separation, no ramps).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music.h"
#include "player_harness.h"

namespace {

size_t FirstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) / 2;
}

// The library's fade-in on start: the gain climbs one step a frame from
// silence to unity, each sample scaled and cut to 16 bits as the mixer does.
void FadeIn(std::vector<int16_t>& s) {
    const int32_t step = bassmod::kUnityGain / bassmod::kRampFrames;
    for (size_t f = 0; f < size_t(bassmod::kRampFrames) && 2 * f + 1 < s.size(); ++f)
        for (size_t c = 0; c < 2; ++c) {
            const int64_t v = (int64_t{s[2 * f + c]} * (step * int32_t(f + 1))) >> 16;
            s[2 * f + c] = int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
        }
}

}  // namespace

int main(int argc, char** argv) {
    support::ReferenceSettings settings;
    bool ramp = false;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--ramp") == 0) {
            ramp = true;
        } else if (std::strcmp(argv[arg], "--mix") == 0 && arg + 1 < argc) {
            settings.mix = std::atoi(argv[++arg]);
        } else {
            std::fprintf(stderr, "sound_check: unknown option %s\n", argv[arg]);
            return 2;
        }
    }
    if (argc - arg != 3) {
        std::fprintf(
            stderr,
            "usage: sound_check [--mix PERCENT] [--ramp] <module> <captured.raw> <min seconds>\n");
        return 2;
    }
    const auto module = support::ReadAll(argv[arg]);
    const auto cap = support::AsSamples(support::ReadAll(argv[arg + 1]));
    auto ref = support::ReferenceRender(module, 1, settings);
    if (ramp) FadeIn(ref);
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
    return seconds >= std::atof(argv[arg + 2]) ? 0 : 1;
}
