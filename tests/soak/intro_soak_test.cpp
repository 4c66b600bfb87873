// The intro for 30 minutes of its own time, 112,500 ticks of 16 ms, from the
// program entry on the headless backend and as fast as the machine allows.
// Every presented frame is checked against the typewriter's timeline and
// the picture it must show; the reveal must stay on its cycle of 2,284
// calls to the end; and once warmed up a tick must allocate nothing and the
// process must not grow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "MainUnit.h"
#include "count_allocations.h"
#include "intro_harness.h"
#include "memory.h"

// ------------------------------------------------------------ allocations
// Counted per thread: the player's audio thread runs beside the intro and
// its allocations are not the frame loop's.

namespace {
thread_local uint64_t tAllocations = 0;
}  // namespace

void CountAllocation() noexcept { ++tAllocations; }

namespace {

constexpr int32_t kTicks = 112500;  // 30 minutes at 16 ms
constexpr int kLeadIn = 100;
constexpr int kCycle = 2284;
// Two whole cycles settle everything that is made once: the music started,
// the image list's surfaces, the allocator's own pools.
constexpr int kWarmUpCalls = 4 + 2 * kCycle;
constexpr int kSampleEvery = 256;

struct Reveal {
    int32_t delay, end, pause, start, page;
    bool operator==(const Reveal&) const = default;
};

std::string Describe(const Reveal& r) {
    return "delay " + std::to_string(r.delay) + ", end " + std::to_string(r.end) + ", pause " +
           std::to_string(r.pause) + ", start " + std::to_string(r.start) + ", page " +
           std::to_string(r.page);
}

Reveal Current() { return {RevealDelay, RevealEnd, RevealPause, RevealStart, RevealPage}; }

// The typewriter's state after its call number `call`, read off its
// timeline: three calls count towards the first step, and from call 4 on
// everything repeats every 2,284 calls (typing 840, holding 300, typing 844,
// holding 300).
Reveal Timeline(int call) {
    if (call < 4) return {call, 0, 0, 0, 1};
    const int p = (call - 4) % kCycle;
    if (p < 840) return {p % 4, 1 + p / 4, 0, 0, 1};
    if (p < 1140) return {0, 210, p - 839, 0, 1};
    if (p < 1984) return {(p - 1140) % 4, 210 + (p - 1140) / 4, 0, 210, 2};
    return {0, 420, p - 1983, 210, 2};
}

// A 64-bit digest of a frame, in four independent lanes so that it keeps up
// with the intro; two frames that differ anywhere differ here. The
// sanitizer has nothing to find in it and would make it the slowest part.
#if defined(__SANITIZE_ADDRESS__) || defined(SOAK_ASAN)
__attribute__((no_sanitize("address", "undefined")))
#endif
uint64_t
Digest(const std::vector<uint16_t>& pixels) {
    uint64_t lane[4] = {0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u,
                        0x082EFA98EC4E6C89u};
    const auto* bytes = reinterpret_cast<const unsigned char*>(pixels.data());
    const size_t n = pixels.size() * sizeof(uint16_t);
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k) {
            uint64_t w;
            std::memcpy(&w, bytes + i + 8 * k, 8);
            lane[k] = (lane[k] ^ w) * 0x9E3779B97F4A7C15u;
            lane[k] ^= lane[k] >> 29;
        }
    uint64_t h = n;
    for (; i < n; ++i) h = (h ^ bytes[i]) * 0x100000001B3u;
    for (uint64_t v : lane) h = (h ^ v) * 0x9E3779B97F4A7C15u ^ (h >> 31);
    return h;
}

// Counts the faults of one kind and describes the first one; only that
// description allocates, so that counting never disturbs what is counted.
struct Faults {
    int count = 0;
    int firstCall = 0;
    std::string first;
    template <typename Describe>
    void Add(int call, Describe describe) {
        if (count++ == 0) {
            firstCall = call;
            first = describe();
        }
    }
};

using IntroSoak = test::IntroRun;

TEST_F(IntroSoak, ThirtyMinutesStayOnTheRevealCycleWithoutGrowing) {
    // The digest of every picture the reveal can show: the entries
    // [start, end) of either page, then the logo.
    std::map<std::pair<int, int>, uint64_t> expected;
    for (int start : {0, 210})
        for (int end = start; end <= start + 210; ++end)
            expected[{start, end}] = Digest(test::ExpectedFrame(start, end));

    // What each call of the last cycle showed, to compare the next one with.
    std::vector<Reveal> ringState(kCycle);
    std::vector<uint64_t> ringDigest(kCycle);

    Faults counter, timeline, picture, drift, tickAllocations;
    soak::Growth inUse, resident;
    uint64_t allocationsAtLastFrame = 0, allocationsBetweenFrames = 0;
    int presentsSeen = 0;
    std::vector<uint16_t> firstWrongPicture;
    int firstWrongCall = 0;

    h->onPresent = [&](backend::Headless& b) {
        const int call = FrameCounter - kLeadIn;
        ++presentsSeen;
        if (call != b.presents)
            counter.Add(call, [&] {
                return "FrameCounter " + std::to_string(FrameCounter) + " at present " +
                       std::to_string(b.presents);
            });

        const Reveal now = Current();
        const Reveal want = Timeline(call);
        if (!(now == want))
            timeline.Add(call,
                         [&] { return Describe(now) + "; the timeline has " + Describe(want); });

        const uint64_t digest = Digest(b.screen);
        const auto it = expected.find({want.start, want.end});
        if (it == expected.end() || it->second != digest) {
            picture.Add(call, [&] {
                return "not the entries [" + std::to_string(want.start) + ", " +
                       std::to_string(want.end) + ") and the logo";
            });
            if (firstWrongPicture.empty()) {
                firstWrongPicture = b.screen;
                firstWrongCall = call;
            }
        }

        // The cycle itself, independent of the timeline above.
        const size_t slot = size_t(call % kCycle);
        if (call >= 4 + kCycle && (!(ringState[slot] == now) || ringDigest[slot] != digest))
            drift.Add(call, [&] {
                return "call " + std::to_string(call) + " differs from call " +
                       std::to_string(call - kCycle) + ": " + Describe(now) + " against " +
                       Describe(ringState[slot]) +
                       (ringDigest[slot] == digest ? ", the same picture" : ", another picture");
            });
        ringState[slot] = now;
        ringDigest[slot] = digest;

        if (call > kWarmUpCalls) allocationsBetweenFrames += tAllocations - allocationsAtLastFrame;
        allocationsAtLastFrame = tAllocations;
        if (call >= kWarmUpCalls && call % kSampleEvery == 0) {
            inUse.Sample(soak::InUseBytes());
            resident.Sample(soak::ResidentBytes());
        }
    };
    // The fixture keeps a record of every tick; keep only the latest.
    onTick = [&](const test::TickRecord&) { ticks.clear(); };

    // Each tick, from the timer's call to its return, is watched for
    // allocations: composing a frame allocates nothing.
    auto script = [&, ticking = TicksThenEscape(kTicks),
                   watched = false](test::RecordingHeadless& b) mutable {
        if (!watched && frmMain && frmMain->dxTimer && frmMain->dxTimer->OnTimer) {
            watched = true;
            frmMain->dxTimer->OnTimer = [&, timer = frmMain->dxTimer->OnTimer](TObject* sender,
                                                                               int lag) {
                const uint64_t before = tAllocations;
                timer(sender, lag);
                const uint64_t made = tAllocations - before;
                if (FrameCounter - kLeadIn > kWarmUpCalls && made != 0)
                    tickAllocations.Add(FrameCounter - kLeadIn, [&] {
                        return std::to_string(made) + " allocations in the tick";
                    });
            };
        }
        ticking(b);
    };

    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(Run(script, kTicks + 1000), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    EXPECT_EQ(FrameCounter, kTicks);
    EXPECT_EQ(presentsSeen, kTicks - kLeadIn) << "one frame for every tick after the lead-in";
    EXPECT_TRUE(h->boxes.empty()) << h->boxes.front().text;
    EXPECT_EQ(counter.count, 0) << "first at call " << counter.firstCall << ": " << counter.first;
    EXPECT_EQ(timeline.count, 0) << "calls off the reveal's timeline; first at call "
                                 << timeline.firstCall << ": " << timeline.first;
    EXPECT_EQ(drift.count, 0) << "the reveal left its cycle of " << kCycle
                              << " calls; first: " << drift.first;
    EXPECT_EQ(picture.count, 0)
        << "frames that do not show what the reveal has reached; first at call "
        << picture.firstCall << ": " << picture.first;
    if (!firstWrongPicture.empty()) {
        const Reveal want = Timeline(firstWrongCall);
        EXPECT_TRUE(test::SameImage(firstWrongPicture, test::ExpectedFrame(want.start, want.end),
                                    320, 240, "soak call " + std::to_string(firstWrongCall)));
    }
    EXPECT_EQ(tickAllocations.count, 0)
        << "ticks after the warm-up that allocated; first at call " << tickAllocations.firstCall
        << ": " << tickAllocations.first;
    // A leak of even a few bytes a frame would add up to megabytes here.
    EXPECT_LE(inUse.Grown(), 64u * 1024)
        << "allocated bytes from " << inUse.base << " up to " << inUse.peak;
    if (!soak::kSanitized) {
        EXPECT_LE(resident.Grown(), 1u << 20)
            << "resident set from " << resident.base << " up to " << resident.peak;
    }
    // The message loop's own passes between the ticks allocate nothing either.
    EXPECT_EQ(allocationsBetweenFrames, 0u) << "allocations in the message loop after the warm-up";
    const double frames = kTicks - kLeadIn - kWarmUpCalls;
    RecordProperty("seconds", std::to_string(seconds));
    std::printf(
        "soak: %d ticks in %.1f s (%.0f a second); after the warm-up: %.2f allocations a frame in "
        "the "
        "message loop, allocated bytes %llu -> %llu (peak %llu), resident %llu -> %llu (peak "
        "%llu)\n",
        kTicks, seconds, kTicks / seconds, double(allocationsBetweenFrames) / frames,
        (unsigned long long)inUse.base, (unsigned long long)inUse.last,
        (unsigned long long)inUse.peak, (unsigned long long)resident.base,
        (unsigned long long)resident.last, (unsigned long long)resident.peak);
}

}  // namespace
