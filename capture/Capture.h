// Runs the intro's own code from its program entry on the headless driver,
// with the capture's clock: each tick takes exactly 16 ms of video time,
// and after each tick its picture and the sound of its 16 ms are handed on.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace capture {

// The rate the intro asks the player library for, and its channels.
inline constexpr int kSampleRate = 44100;
inline constexpr int kChannels = 2;
inline constexpr int kTickMs = 16;
inline constexpr int kWidth = 320, kHeight = 240;

// Sound frames from the start to the end of tick `ticks`: a tick is 705.6
// frames, so they are counted from the start, never per tick.
constexpr int64_t FramesBefore(int64_t ticks) { return ticks * kSampleRate * kTickMs / 1000; }

struct RunRequest {
    int64_t ticks = 0;  // 0: the lead-in and `loops` passes of the music
    int loops = 1;
    // Set (by a signal) to end the capture after the tick under way.
    const volatile std::sig_atomic_t* stop = nullptr;
    // Receives every tick; may throw to end the run.
    std::function<void(std::span<const uint16_t> picture, std::span<const int16_t> samples)> onTick;
    // Ticks done, and the whole length once known (0 before).
    std::function<void(int64_t done, int64_t total)> onProgress;
};

struct RunResult {
    int64_t ticks = 0;
    bool interrupted = false;
    // Why the run could not be made as asked; empty when it was.
    std::string error;
};

RunResult RunIntro(const RunRequest& request);

}  // namespace capture
