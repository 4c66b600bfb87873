/*
 * Measures loudness with K-weighting and gating, plus sample peak. BlockPowers filters each
 * channel of interleaved stereo through the shelf and then the highpass, and sums the squared
 * outputs per frame. It averages those into 100 ms steps and joins every four neighbouring steps
 * into a 400 ms block, so a new block starts every 100 ms. IntegratedLoudness gates a range of
 * those block powers, first at -70 and then at 10 below their mean. PeakDbfs works on the raw
 * samples, and -200 stands for silence in all of them.
 */
#include "loudness.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace modcompose {
namespace {

// A biquad with a0 folded into the coefficients. Its state starts at zero, so each new Filter
// starts from silence.
struct Filter {
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double Process(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// The two K-weighting stages, derived for any rate from their analogue
// prototypes (they match the published 48 kHz coefficients there).
Filter Shelf(int rate) {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // The frequency is prewarped for the bilinear transform; at 48000 Hz, tan(pi * 1682 / 48000)
    // is about 0.110.
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Filter Highpass(int rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(std::numbers::pi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// The -0.691 offset is applied to the log of the power; a power of zero or below gives the -200
// floor.
double Lufs(double power) { return power > 0 ? -0.691 + 10.0 * std::log10(power) : -200.0; }

}  // namespace

std::vector<double> BlockPowers(const std::vector<int16_t>& stereo, int rate) {
    // An odd trailing sample is ignored.
    const size_t frames = stereo.size() / 2;
    // Each step is a tenth of a second of frames; 44100 Hz gives 4410. A partial step at the end
    // is dropped.
    const size_t step = static_cast<size_t>(rate) / 10;
    std::vector<double> squares(frames, 0.0);  // K-weighted, summed over the channels
    for (int c = 0; c < 2; ++c) {
        Filter s = Shelf(rate), h = Highpass(rate);
        for (size_t f = 0; f < frames; ++f) {
            const double y = h.Process(s.Process(stereo[2 * f + c] / 32768.0));
            squares[f] += y * y;
        }
    }
    std::vector<double> steps;  // mean square of each 100 ms
    for (size_t f = 0; f + step <= frames; f += step) {
        double sum = 0;
        for (size_t i = f; i < f + step; ++i) sum += squares[i];
        steps.push_back(sum / static_cast<double>(step));
    }
    std::vector<double> blocks;
    // Fewer than four steps (under 400 ms) give no blocks at all.
    for (size_t i = 0; i + 4 <= steps.size(); ++i)
        blocks.push_back((steps[i] + steps[i + 1] + steps[i + 2] + steps[i + 3]) / 4.0);
    return blocks;
}

double IntegratedLoudness(const std::vector<double>& powers, size_t first, size_t last) {
    // The range is half-open; a first at or beyond last finds no blocks and returns -200.
    last = std::min(last, powers.size());
    double sum = 0;
    size_t n = 0;
    for (size_t i = first; i < last; ++i)
        if (Lufs(powers[i]) > -70.0) {
            sum += powers[i];
            ++n;
        }
    if (n == 0) return -200.0;
    // The relative gate is 10 below the loudness of the mean power of the blocks that passed -70;
    // a mean at -20 gives a gate at -30.
    const double gate = Lufs(sum / static_cast<double>(n)) - 10.0;
    sum = 0;
    n = 0;
    for (size_t i = first; i < last; ++i)
        if (Lufs(powers[i]) > -70.0 && Lufs(powers[i]) > gate) {
            sum += powers[i];
            ++n;
        }
    return n ? Lufs(sum / static_cast<double>(n)) : -200.0;
}

double IntegratedLoudness(const std::vector<double>& powers) {
    return IntegratedLoudness(powers, 0, powers.size());
}

double PeakDbfs(const std::vector<int16_t>& samples, size_t first, size_t last) {
    last = std::min(last, samples.size());
    int peak = 0;
    for (size_t i = first; i < last; ++i)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // The abs is taken in int, so -32768 gives 32768, which is 0 dB; a peak of 16384 gives about
    // -6.02.
    return peak > 0 ? 20.0 * std::log10(peak / 32768.0) : -200.0;
}

}  // namespace modcompose
