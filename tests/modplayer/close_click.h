// How the sound ends when a player closes: the last millisecond before the
// output falls silent, against the 29 ms before it. A hard cut leaves that
// millisecond as loud as the music and drops from there to zero in one
// sample; a fade of a few milliseconds leaves it quiet and lands softly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace closeclick {

inline constexpr int kRate = 44100;
inline constexpr size_t kFinalFrames = kRate / 1000;        // 1 ms
inline constexpr size_t kBeforeFrames = 29 * kRate / 1000;  // the 29 ms before it

struct Ending {
    bool found = false;     // there was sound, and enough of it to judge
    size_t last_sound = 0;  // the last frame with a sample other than zero
    double final_peak = 0;  // fractions of full scale, over both channels
    double before_peak = 0;
    double last_frame = 0;
    double largest_step = 0;  // inside the final millisecond, the drop to silence included

    // The criteria of a close without a click.
    bool Clean() const {
        return found && final_peak <= before_peak / 3 && last_frame < 0.01 && largest_step <= 0.05;
    }
};

// `s` is interleaved 16-bit stereo. Everything after the last sound must be
// silence (or nothing), as it is when the output stopped.
inline Ending Measure(const std::vector<int16_t>& s) {
    Ending e;
    const size_t frames = s.size() / 2;
    size_t last = frames;
    for (size_t f = frames; f-- > 0;)
        if (s[2 * f] != 0 || s[2 * f + 1] != 0) {
            last = f;
            break;
        }
    if (last == frames || last + 1 < kFinalFrames + kBeforeFrames) return e;
    e.found = true;
    e.last_sound = last;
    auto sample = [&](size_t f, int c) {
        return f < frames ? std::abs(static_cast<int>(s[2 * f + c])) / 32768.0 : 0.0;
    };
    const size_t final_from = last + 1 - kFinalFrames;
    for (size_t f = final_from - kBeforeFrames; f < final_from; ++f)
        for (int c = 0; c < 2; ++c) e.before_peak = std::max(e.before_peak, sample(f, c));
    for (size_t f = final_from; f <= last; ++f)
        for (int c = 0; c < 2; ++c) {
            e.final_peak = std::max(e.final_peak, sample(f, c));
            // Frame f against the next, so the last step is the drop to silence.
            const int next = f + 1 < frames ? s[2 * (f + 1) + c] : 0;
            e.largest_step =
                std::max(e.largest_step, std::abs(next - static_cast<int>(s[2 * f + c])) / 32768.0);
        }
    e.last_frame = std::max(sample(last, 0), sample(last, 1));
    return e;
}

}  // namespace closeclick
