// Judges sound captured from the player library: it must hand the device
// libxmp's own samples untouched. Renders the module with libxmp here (with
// the stereo mix the music was loaded with, and the library's fade-in from
// silence where the music ramps), finds where the captured sound starts in
// it, and checks that every captured sample from there on equals the render
// until the capture ends, or falls silent for good (the music was freed;
// where it ramps, after the library's fade-out of the render), and that at
// least <min seconds> of it matched.
//
//   sound_check [--mix PERCENT] [--ramp] <module> <captured.raw> <min seconds>
//
// The capture is 16-bit stereo at 44,100 Hz. --mix 50 --ramp is how the
// intro plays its music (soft panning, ramped); without options, a library
// given no flags (full separation, no ramps).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "music.h"
#include "player_harness.h"

namespace {

constexpr size_t kRamp = bassmod::kRampFrames;
constexpr int32_t kStep = bassmod::kUnityGain / bassmod::kRampFrames;

size_t FirstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) / 2;
}

// A sample at a gain, scaled and cut to 16 bits as the mixer does.
int16_t Gained(int16_t v, int32_t gain) {
    return int16_t(std::clamp<int64_t>((int64_t{v} * gain) >> 16, INT16_MIN, INT16_MAX));
}

// The library's fade-in on start: the gain climbs one step a frame from
// silence to unity.
void FadeIn(std::vector<int16_t>& s) {
    for (size_t f = 0; f < kRamp && 2 * f + 1 < s.size(); ++f)
        for (size_t c = 0; c < 2; ++c) s[2 * f + c] = Gained(s[2 * f + c], kStep * int32_t(f + 1));
}

// Whether the capture from frame `at` on is the render from frame `refAt` on,
// faded out from unity one step a frame, as far as the capture goes.
bool FadesOutAt(const std::vector<int16_t>& cap, size_t at, const std::vector<int16_t>& ref,
                size_t refAt) {
    for (size_t j = 0; j < kRamp && 2 * (at + j) + 1 < cap.size(); ++j)
        for (size_t c = 0; c < 2; ++c) {
            const int16_t r = 2 * (refAt + j) + c < ref.size() ? ref[2 * (refAt + j) + c] : 0;
            if (cap[2 * (at + j) + c] != Gained(r, bassmod::kUnityGain - kStep * int32_t(j + 1)))
                return false;
        }
    return true;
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
        std::fprintf(stderr,
                     "usage: sound_check [--mix PERCENT] [--ramp] <module> <captured.raw> <min "
                     "seconds>\n");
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
    // A ramped music ends in its fade-out, which may have begun a few frames
    // before the first difference (a silent sample is silent at any gain).
    size_t end = capStart + matched;
    if (ramp && 2 * end + 1 < cap.size()) {
        for (size_t back = 0; back <= std::min(matched, kRamp); ++back)
            if (FadesOutAt(cap, end - back, ref, refStart + matched - back)) {
                matched -= back;
                end = capStart + matched + kRamp;
                break;
            }
    }
    const size_t tail = std::min(2 * end, cap.size());
    const bool silentAfter = std::all_of(cap.begin() + static_cast<long>(tail), cap.end(),
                                         [](int16_t v) { return v == 0; });
    const double seconds = static_cast<double>(matched) / 44100.0;
    std::printf(
        "%.3f s equal to libxmp's render, from frame %zu of the capture and %zu of the render%s\n",
        seconds, capStart, refStart, end > capStart + matched ? ", then the fade-out" : "");
    if (!silentAfter) {
        const size_t at = capStart + matched, refAt = refStart + matched;
        std::fprintf(stderr,
                     "sound_check: capture frame %zu is (%d, %d), the render's is (%d, %d)\n", at,
                     cap[2 * at], cap[2 * at + 1], 2 * refAt + 1 < ref.size() ? ref[2 * refAt] : 0,
                     2 * refAt + 1 < ref.size() ? ref[2 * refAt + 1] : 0);
        return 1;
    }
    return seconds >= std::atof(argv[arg + 2]) ? 0 : 1;
}
