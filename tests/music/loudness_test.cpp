// The loudness meter the music's checks rely on, against the reference
// signals every meter after ITU-R BS.1770 must read correctly: steady 1 kHz
// sines in both channels, and a loud stretch between quiet ones that the
// relative gate must leave out.
#include "loudness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr int kRate = 44100;

// A 1 kHz sine at `dbfs` in both channels, appended to `out`.
void AppendSine(std::vector<int16_t>& out, double dbfs, double seconds, double hz = 1000.0) {
    const double amplitude = 32768.0 * std::pow(10.0, dbfs / 20.0);
    const size_t frames = static_cast<size_t>(seconds * kRate);
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate)));
        out.push_back(v);
        out.push_back(v);
    }
}

struct Case {
    const char* name;
    std::vector<std::pair<double, double>> parts;  // level in dBFS, seconds
    double lufs;
};

TEST(Loudness, ReadsTheReferenceSignals) {
    const Case cases[] = {
        {"sine at -23 dBFS", {{-23, 20}}, -23.0},
        {"sine at -33 dBFS", {{-33, 20}}, -33.0},
        // The quiet ends lie more than 10 LU below: the relative gate drops them.
        {"-36, -23, -36 dBFS", {{-36, 10}, {-23, 60}, {-36, 10}}, -23.0},
        // Silence lies below the absolute gate.
        {"silence, -23 dBFS, silence", {{-200, 10}, {-23, 20}, {-200, 10}}, -23.0},
        // Both halves pass the gates: their powers average.
        {"-26 then -20 dBFS",
         {{-26, 20}, {-20, 20}},
         10 * std::log10((std::pow(10, -2.6) + std::pow(10, -2.0)) / 2)},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> s;
        for (auto [level, seconds] : c.parts) AppendSine(s, level, seconds);
        EXPECT_NEAR(modcompose::IntegratedLoudness(modcompose::BlockPowers(s, kRate)), c.lufs, 0.1)
            << c.name;
    }
}

// K-weighting: the same level reads louder at 4 kHz (the shelf) and much
// quieter at 30 Hz (the high-pass) than at 1 kHz.
TEST(Loudness, WeightsHighsUpAndLowsDown) {
    auto read = [](double hz) {
        std::vector<int16_t> s;
        AppendSine(s, -20, 10, hz);
        return modcompose::IntegratedLoudness(modcompose::BlockPowers(s, kRate));
    };
    const double at1k = read(1000);
    EXPECT_NEAR(read(4000) - at1k, 3.3, 0.5);
    EXPECT_LT(read(30) - at1k, -1.0);
}

TEST(Loudness, PeakInDecibels) {
    std::vector<int16_t> s = {0, 100, -16384, 200};
    EXPECT_NEAR(modcompose::PeakDbfs(s), -6.02, 0.01);
    EXPECT_LT(modcompose::PeakDbfs(std::vector<int16_t>(8, 0)), -100);
}

}  // namespace
