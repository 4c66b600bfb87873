// The library as the intro meets it: loaded with dlopen, bound by name, and
// heard through SDL's disk audio driver, whose file is compared with what
// libxmp renders offline for the same module.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "close_click.h"
#include "mod_builder.h"
#include "player_harness.h"

using namespace std::chrono_literals;
using support::Api;
using support::Pos;

namespace {

// Fixture for every Player test. Each test gets its own scratch directory, the test module written
// there, and a fresh Api built from BASSMOD_LIBRARY_PATH. SetUp sets the SDL environment before
// the Api exists and before any Init, so the player can only open the disk driver writing to
// `disk`. TearDown frees the player before dropping the Api. That runs even after a failed ASSERT,
// so the device is closed before the library goes.
class Player : public ::testing::Test {
  protected:
    support::ScratchDir dir;
    // Raw output of SDL's disk driver. AsSamples reads it back as interleaved 16-bit stereo, two
    // samples per frame, which is what FirstSound and Align assume.
    std::filesystem::path disk = dir.path / "output.raw";
    std::filesystem::path module_path = dir.path / "Module.MOD";
    // Kept in memory as well as on disk, for the reference renders, the in-memory loads and the
    // corrupted variants made from it.
    std::vector<uint8_t> module = modbuild::test_module().bytes();
    std::unique_ptr<Api> api;

    void SetUp() override {
        // Tests that need another driver or file (NoOutputDeviceIsReported, the close cases)
        // overwrite these variables before their own Init.
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
        // 2 ms per 1024-frame buffer: about eleven times real time.
        setenv("SDL_DISKAUDIODELAY", "2", 1);
        support::WriteAll(module_path, module);
        api = std::make_unique<Api>(BASSMOD_LIBRARY_PATH);
    }
    void TearDown() override {
        // Runs even when a test has already freed the player; CallsInAnyOrderFailCleanly shows a
        // second Free only sets BASSMOD_ERROR_INIT.
        api->BASSMOD_Free();
        api.reset();
    }

    // Opens the default device (-1) at 44100 Hz, then loads the module from its path with `flags`.
    // A failed ASSERT here returns from this helper only, so the calling test goes on to its own
    // checks.
    void InitAndLoad(DWORD flags) {
        ASSERT_TRUE(api->BASSMOD_Init(-1, 44100, 0)) << api->BASSMOD_ErrorGetCode();
        ASSERT_TRUE(api->BASSMOD_MusicLoad(0, module_path.c_str(), 0, 0, flags))
            << api->BASSMOD_ErrorGetCode();
    }

    // Polls `done` every millisecond and returns true as soon as it holds, or false once `limit`
    // has passed. `done` is tried before the clock is read, so a condition that already holds
    // returns true at once.
    static bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // What the device played, once it is closed.
    std::vector<int16_t> DiskOutput() {
        // Free closes the device, so the file is complete before it is read. Afterwards the player
        // is no longer initialised, and TearDown's Free only reports BASSMOD_ERROR_INIT.
        api->BASSMOD_Free();
        return support::AsSamples(support::ReadAll(disk));
    }
};

// Frame index of the first non-zero sample: the sample index halved. A first sound in sample 7
// (frame 3, right channel) gives 3. All-silent input gives s.size() / 2, the frame count, which
// PlaysAsTheIntroStartsAndStopsIt reads as "nothing heard".
size_t FirstSound(const std::vector<int16_t>& s) {
    auto it = std::find_if(s.begin(), s.end(), [](int16_t v) { return v != 0; });
    return static_cast<size_t>(it - s.begin()) / 2;
}

// The frame offset of `ref` inside `out` near `guess`, by exact match of a
// stretch that starts `skip` frames in.
long Align(const std::vector<int16_t>& out, const std::vector<int16_t>& ref, size_t guess,
           size_t skip) {
    // Length of the stretch compared: 20000 frames (40000 samples), about 0.45 s at 44100 Hz.
    const size_t n = 20000;
    // Offsets are tried from guess - 400 up to guess + 400, so the lowest matching offset wins.
    // With guess 1000 and skip 256, the first try (o = 600) compares ref frames 256 to 20255 with
    // out frames 856 to 20855.
    for (long d = -400; d <= 400; ++d) {
        long o = static_cast<long>(guess) + d;
        // Skips negative offsets and any offset whose stretch would run past the end of `out`. If
        // every offset is skipped or mismatches, the result is -1.
        if (o < 0 || static_cast<size_t>(o) * 2 + 2 * (skip + n) > out.size()) continue;
        if (std::equal(ref.begin() + static_cast<long>(2 * skip),
                       ref.begin() + static_cast<long>(2 * (skip + n)),
                       out.begin() + 2 * (o + static_cast<long>(skip))))
            return o;
    }
    return -1;
}

// Collects (sync handle, data) pairs from sync procedures, which run on the audio thread. The
// mutex guards `calls` against the test thread, and Calls hands back a copy taken under the lock.
// That way a check never walks a vector the audio thread is appending to.
struct SyncLog {
    std::mutex m;
    std::vector<std::pair<HSYNC, DWORD>> calls;
    std::atomic<int> ends{0};
    // Has the shape of the library's sync procedure. `user` must be the SyncLog given to
    // MusicSetSync, and that log must outlive every sync registered with it.
    static void Record(HSYNC h, DWORD data, void* user) {
        auto* self = static_cast<SyncLog*>(user);
        std::lock_guard<std::mutex> lk(self->m);
        self->calls.emplace_back(h, data);
    }
    std::vector<std::pair<HSYNC, DWORD>> Calls() {
        std::lock_guard<std::mutex> lk(m);
        return calls;
    }
};

}  // namespace

// The intro's sequence: version, Init, load with flags 0x105, name, play, then MusicFree and Free.
// The state goes from stopped to playing, and the position advances with no further calls from
// this thread.
TEST_F(Player, PlaysAsTheIntroStartsAndStopsIt) {
    EXPECT_EQ(api->BASSMOD_GetVersion(), 0x00070000u);
    ASSERT_TRUE(api->BASSMOD_Init(-1, 44100, 0));
    ASSERT_TRUE(api->BASSMOD_MusicLoad(0, module_path.c_str(), 0, 0, 0x105));
    EXPECT_STREQ(api->BASSMOD_MusicGetName(), "korvane test");
    EXPECT_EQ(api->BASSMOD_MusicIsActive(), static_cast<DWORD>(BASSMOD_ACTIVE_STOPPED));
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    EXPECT_EQ(api->BASSMOD_MusicIsActive(), static_cast<DWORD>(BASSMOD_ACTIVE_PLAYING));
    // It plays on the audio thread: the position moves on by itself.
    EXPECT_TRUE(WaitFor([&] { return (api->BASSMOD_MusicGetPosition() & 0xFFFF) == 1; }));
    // Read while playing; only the open range 0 to 100 is required.
    const float cpu = api->BASSMOD_GetCPU();
    EXPECT_GT(cpu, 0.0f);
    EXPECT_LT(cpu, 100.0f);
    api->BASSMOD_MusicFree();
    api->BASSMOD_Free();
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_OK));
    api->BASSMOD_MusicFree();  // the intro frees the music once more after Free
    // After Free the music is gone with the player, so this extra MusicFree sets
    // BASSMOD_ERROR_HANDLE, not BASSMOD_ERROR_INIT.
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_HANDLE));
    // Read directly, not through DiskOutput, because the player is already freed.
    const auto out = support::AsSamples(support::ReadAll(disk));
    // Below the frame count means at least one sample is non-zero (see FirstSound).
    EXPECT_LT(FirstSound(out), out.size() / 2) << "something was heard";
}

// With flags 0 the music plays one pass and stops by itself. The 50 ms wait is about 25 buffers,
// or 25600 frames, at the disk driver's 2 ms per buffer. During it the device writes on, and all
// of that must be zero.
TEST_F(Player, DeviceOutputEqualsLibxmpOfflineRender) {
    InitAndLoad(0);  // one pass, no ramping: the device must carry libxmp's samples untouched
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    ASSERT_TRUE(WaitFor([&] { return api->BASSMOD_MusicIsActive() == BASSMOD_ACTIVE_STOPPED; }));
    std::this_thread::sleep_for(50ms);
    const auto out = DiskOutput();
    const auto ref = support::ReferenceRender(module, 1);
    // The guess is the gap between the first sounds of the two renders. A skip of 0 means the
    // match must hold from the reference's first frame.
    const long at = Align(out, ref, FirstSound(out) - FirstSound(ref), 0);
    ASSERT_GE(at, 0) << "the device output does not contain libxmp's render";
    // `at` counts frames and ref.size() counts samples, hence the factor 2 on `at` only.
    ASSERT_GE(out.size(), 2 * static_cast<size_t>(at) + ref.size());
    const auto start = out.begin() + 2 * at;
    const auto mismatch = std::mismatch(ref.begin(), ref.end(), start);
    EXPECT_EQ(mismatch.first, ref.end())
        << "first differing sample " << (mismatch.first - ref.begin());
    // Everything after the reference's last sample must be silence: one pass, nothing more.
    EXPECT_TRUE(std::all_of(start + static_cast<long>(ref.size()), out.end(), [](int16_t v) {
        return v == 0;
    })) << "silence after the one pass";
}

// With the intro's flags the music loops. Waiting for two END syncs means it has finished two
// passes and is still playing. The reference is two passes at 44100 Hz with spline interpolation
// and separation 50.
TEST_F(Player, IntroFlagsLoopSeamlesslyOnTheDevice) {
    InitAndLoad(0x105);
    SyncLog log;
    ASSERT_NE(api->BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, SyncLog::Record, &log), 0u);
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    ASSERT_TRUE(WaitFor([&] { return log.Calls().size() >= 2; }));
    EXPECT_EQ(api->BASSMOD_MusicIsActive(), static_cast<DWORD>(BASSMOD_ACTIVE_PLAYING));
    const auto out = DiskOutput();
    // Soft panning is half separation; the fade-in covers the first frames.
    const auto ref = support::ReferenceRender(module, 2, {44100, XMP_INTERP_SPLINE, 50});
    // The first 256 frames are left out of both the alignment and the comparison (see the fade-in
    // comment above). The mismatch index reported still counts from ref.begin(), so it includes
    // the 512 skipped samples.
    const size_t fade = 256;
    const long at = Align(out, ref, FirstSound(out) - FirstSound(ref), fade);
    ASSERT_GE(at, 0);
    ASSERT_GE(out.size(), 2 * static_cast<size_t>(at) + ref.size());
    const auto mismatch = std::mismatch(ref.begin() + 2 * fade, ref.end(),
                                        out.begin() + 2 * (at + static_cast<long>(fade)));
    EXPECT_EQ(mismatch.first, ref.end())
        << "two passes, back to back, as libxmp plays them; first difference at "
        << (mismatch.first - ref.begin());
    // Every END sync of a looping music carries data 1. SyncsAtPositionsAndAtTheEnd shows 0 when
    // the music stops instead.
    for (const auto& [h, data] : log.Calls()) EXPECT_EQ(data, 1u) << "the music loops on";
}

// Freeing while a note sounds, as the intro closes: with the ramping flag the
// device's output fades to silence within a few milliseconds; without it the
// sound stops dead, which the same measure must tell apart.
TEST_F(Player, FreeingWhilePlayingFadesOutWithTheRampingFlag) {
    // One way of closing. `clean` is what closeclick's Ending::Clean must report for the recorded
    // output.
    struct Case {
        const char* name;
        DWORD flags;
        bool free_music;   // BASSMOD_MusicFree first
        bool free_player;  // BASSMOD_Free right after
        bool clean;
    } cases[] = {
        {"the intro's close: MusicFree, then Free", 0x105, true, true, true},
        {"Free alone", 0x105, false, true, true},
        {"MusicFree alone, the device still open", 0x105, true, false, true},
        {"no ramping flag: a hard cut", BASSMOD_MUSIC_LOOP | BASSMOD_MUSIC_SOFTPAN, true, true,
         false},
    };
    // Gives each case its own output file, so each recording is measured alone. The file variable
    // is set again before every Init, which opens the device.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir.path / ("close" + std::to_string(n++) + ".raw");
        setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        // About twice real time: the voices sound for a quarter of a second
        // of waiting after the row is reached, ample for a busy machine.
        setenv("SDL_DISKAUDIODELAY", "10", 1);
        InitAndLoad(c.flags);
        // Row 5 of the second pattern: lead, bass and arpeggio all sound.
        std::atomic<bool> reached{false};
        auto on_row = [](HSYNC, DWORD, void* user) {
            static_cast<std::atomic<bool>*>(user)->store(true);
        };
        // Pos(1, 5): order 1, row 5. The sync only sets a flag, so the close happens on the test
        // thread.
        ASSERT_NE(api->BASSMOD_MusicSetSync(BASSMOD_SYNC_POS, Pos(1, 5), on_row, &reached), 0u);
        ASSERT_TRUE(api->BASSMOD_MusicPlay());
        ASSERT_TRUE(WaitFor([&] { return reached.load(); }));
        // Order of the closing calls, as the case picks it. When the player stays open, it is
        // freed 20 ms later so the file is complete before reading.
        if (c.free_music) api->BASSMOD_MusicFree();
        if (c.free_player) api->BASSMOD_Free();
        if (!c.free_player) {
            std::this_thread::sleep_for(20ms);  // the device plays on, silent
            api->BASSMOD_Free();
        }
        // Read only after Free, so it holds everything the device played.
        const auto out = support::AsSamples(support::ReadAll(file));
        const closeclick::Ending e = closeclick::Measure(out);
        ASSERT_TRUE(e.found) << "no sound";
        // The music still played 10 ms before the end: closed while playing,
        // and the fade is no longer than that.
        double playing = 0;
        // Window from 30 ms to 10 ms before the last sound, at 44 frames per ms. With last_sound
        // 100000 that is frames 98680 to 99559. Both channels' peaks are normalised to 32768, and
        // the louder must exceed 0.1.
        for (size_t f = e.last_sound - 30 * 44; f < e.last_sound - 10 * 44; ++f)
            playing = std::max(
                {playing, std::abs(out[2 * f]) / 32768.0, std::abs(out[2 * f + 1]) / 32768.0});
        EXPECT_GT(playing, 0.1);
        // The ramping cases must end cleanly. The LOOP|SOFTPAN case must not, which shows the
        // measure can tell a hard cut from a fade.
        EXPECT_EQ(e.Clean(), c.clean)
            << "final ms peak " << e.final_peak << " of " << e.before_peak << ", last frame "
            << e.last_frame << ", largest step " << e.largest_step;
    }
}

// Lengths, positions, the scaler, pause, stop and PlayEx, all on one looping music in sequence.
// Each block relies on the state the previous one left.
TEST_F(Player, PositionPauseStopAndLength) {
    InitAndLoad(BASSMOD_MUSIC_LOOP);
    EXPECT_EQ(api->BASSMOD_MusicGetLength(0), 2u);
    EXPECT_EQ(api->BASSMOD_MusicGetLength(1), 1920u);
    EXPECT_EQ(api->BASSMOD_MusicGetPosition(), Pos(0, 0));
    ASSERT_TRUE(api->BASSMOD_MusicSetPosition(Pos(1, 4)));
    EXPECT_EQ(api->BASSMOD_MusicGetPosition(), Pos(1, 4));
    // With scaler 4, row 4 reads back as row 16: GetPosition reports the row multiplied by the
    // scaler.
    ASSERT_TRUE(api->BASSMOD_MusicSetPositionScaler(4));
    EXPECT_EQ(api->BASSMOD_MusicGetPosition(), Pos(1, 16));
    struct Bad {
        DWORD pos;
    } bad[] = {{Pos(2, 0)}, {Pos(0, 64)}, {Pos(0xFFFF, 0)}};
    for (const auto& b : bad) {
        EXPECT_FALSE(api->BASSMOD_MusicSetPosition(b.pos));
        EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_POSITION));
    }
    EXPECT_EQ(api->BASSMOD_MusicGetPosition(), Pos(1, 16)) << "a refused jump changes nothing";
    // A scaler of 0 is refused. Pausing a stopped music fails with BASSMOD_ERROR_NOPLAY.
    EXPECT_FALSE(api->BASSMOD_MusicSetPositionScaler(0));
    EXPECT_FALSE(api->BASSMOD_MusicPause()) << "nothing to pause";
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_NOPLAY));

    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    ASSERT_TRUE(WaitFor([&] { return api->BASSMOD_MusicGetPosition() != Pos(1, 16); }));
    ASSERT_TRUE(api->BASSMOD_MusicPause());
    EXPECT_EQ(api->BASSMOD_MusicIsActive(), static_cast<DWORD>(BASSMOD_ACTIVE_PAUSED));
    std::this_thread::sleep_for(20ms);
    // Taken 20 ms after the pause and compared 150 ms later: a paused music must not advance.
    const DWORD paused_at = api->BASSMOD_MusicGetPosition();
    std::this_thread::sleep_for(150ms);  // about 1.6 s of audio at the disk driver's pace
    EXPECT_EQ(api->BASSMOD_MusicGetPosition(), paused_at) << "a paused music stands still";
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    EXPECT_EQ(api->BASSMOD_MusicIsActive(), static_cast<DWORD>(BASSMOD_ACTIVE_PLAYING));
    // Play after a pause resumes playing, and the position advances again.
    ASSERT_TRUE(WaitFor([&] { return api->BASSMOD_MusicGetPosition() != paused_at; }));

    ASSERT_TRUE(api->BASSMOD_MusicStop());
    EXPECT_EQ(api->BASSMOD_MusicIsActive(), static_cast<DWORD>(BASSMOD_ACTIVE_STOPPED));
    // The same check for a stopped music: the position read 20 ms after Stop holds 100 ms later.
    std::this_thread::sleep_for(20ms);
    const DWORD stopped_at = api->BASSMOD_MusicGetPosition();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(api->BASSMOD_MusicGetPosition(), stopped_at);

    // Playing from a position, with a reset: the row is reached and reported.
    SyncLog log;
    // A one-time sync at Pos(0, 8), then PlayEx from that same position with the reset argument 1.
    // The first call must carry the handle and the position.
    const HSYNC h = api->BASSMOD_MusicSetSync(BASSMOD_SYNC_POS | BASSMOD_SYNC_ONETIME, Pos(0, 8),
                                              SyncLog::Record, &log);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(api->BASSMOD_MusicPlayEx(Pos(0, 8), -1, 1));
    ASSERT_TRUE(WaitFor([&] { return !log.Calls().empty(); }));
    EXPECT_EQ(log.Calls().front(), std::make_pair(h, Pos(0, 8)));
    // The library drops a one-time sync after its call, so removing it fails.
    EXPECT_FALSE(api->BASSMOD_MusicRemoveSync(h)) << "a one-time sync is gone after its call";
    // Order 5 is refused with BASSMOD_ERROR_POSITION. The flag 0x40 is refused even with position
    // 0xFFFFFFFF.
    EXPECT_FALSE(api->BASSMOD_MusicPlayEx(Pos(5, 0), -1, 0));
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_POSITION));
    EXPECT_FALSE(api->BASSMOD_MusicPlayEx(0xFFFFFFFFu, 0x40, 0)) << "unknown flag";
}

// Set from inside a sync procedure, which runs on the audio thread.
struct CallbackProbe {
    // These fields are written on the audio thread and read by the test thread, hence atomics.
    std::atomic<int> ends{0};
    std::atomic<DWORD> free_error{0};
    std::atomic<DWORD> position{0xFFFFFFFF};
    const Api* api = nullptr;
    static void OnEnd(HSYNC, DWORD, void* user) {
        auto* p = static_cast<CallbackProbe*>(user);
        // Inside a sync Free must fail with BASSMOD_ERROR_BUSY and leave the player initialised;
        // the test checks both afterwards.
        p->api->BASSMOD_Free();  // refused here: closing the device waits for this thread
        p->free_error = p->api->BASSMOD_ErrorGetCode();
        p->position = p->api->BASSMOD_MusicGetPosition();
        ++p->ends;
    }
};

// Four syncs. Pos(1, 0) fires at order 1, row 0. Pos(0xFFFF, 8) fires at row 8 of any order. The
// one-time Pos(0, 0xFFFF) fires once, at Pos(0, 0). The end sync probes the library from inside
// its callback. Two END calls mean two passes have been logged.
TEST_F(Player, SyncsAtPositionsAndAtTheEnd) {
    InitAndLoad(BASSMOD_MUSIC_LOOP);
    SyncLog log;
    CallbackProbe probe;
    probe.api = api.get();
    const HSYNC pattern =
        api->BASSMOD_MusicSetSync(BASSMOD_SYNC_POS, Pos(1, 0), SyncLog::Record, &log);
    const HSYNC every8 =
        api->BASSMOD_MusicSetSync(BASSMOD_SYNC_POS, Pos(0xFFFF, 8), SyncLog::Record, &log);
    const HSYNC once = api->BASSMOD_MusicSetSync(BASSMOD_SYNC_POS | BASSMOD_SYNC_ONETIME,
                                                 Pos(0, 0xFFFF), SyncLog::Record, &log);
    const HSYNC end = api->BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, CallbackProbe::OnEnd, &probe);
    for (HSYNC h : {pattern, every8, once, end}) ASSERT_NE(h, 0u);
    // Sync type 99 fails with BASSMOD_ERROR_ILLPARAM, and a null procedure is refused as well.
    EXPECT_EQ(api->BASSMOD_MusicSetSync(99, 0, SyncLog::Record, &log), 0u);
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_ILLPARAM));
    EXPECT_EQ(api->BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, nullptr, nullptr), 0u);
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    ASSERT_TRUE(WaitFor([&] { return probe.ends >= 2; }));
    ASSERT_TRUE(api->BASSMOD_MusicStop());
    // Removing the end sync after Stop succeeds, so MusicStop kept the music and its syncs.
    ASSERT_TRUE(api->BASSMOD_MusicRemoveSync(end));
    EXPECT_EQ(probe.free_error.load(), static_cast<DWORD>(BASSMOD_ERROR_BUSY));
    EXPECT_EQ(probe.position.load(), Pos(0, 0)) << "the end is reported as the next pass begins";
    // The Free refused inside the callback left the player initialised, so GetVolume still answers
    // 100.
    EXPECT_EQ(api->BASSMOD_GetVolume(), 100u) << "still initialised";

    // Two passes: the first rows of both, in order.
    const auto calls = log.Calls();
    ASSERT_GE(calls.size(), 5u);
    // The first five calls in firing order. Row 8 of order 0 fires again at the start of the
    // second pass, and the one-time sync appears only once in the whole log.
    const std::vector<std::pair<HSYNC, DWORD>> first = {{once, Pos(0, 0)},
                                                        {every8, Pos(0, 8)},
                                                        {pattern, Pos(1, 0)},
                                                        {every8, Pos(1, 8)},
                                                        {every8, Pos(0, 8)}};
    EXPECT_EQ(std::vector(calls.begin(), calls.begin() + 5), first);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [&](auto& c) { return c.first == once; }),
              1);

    // Without the loop flag the end comes once, says so, and stops.
    SyncLog log2;
    // Loading from memory (first argument 1) replaces the music, and the old music's sync handles
    // go with it.
    ASSERT_TRUE(api->BASSMOD_MusicLoad(1, module.data(), 0, static_cast<DWORD>(module.size()), 0));
    EXPECT_FALSE(api->BASSMOD_MusicRemoveSync(pattern)) << "syncs go with their music";
    ASSERT_NE(api->BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, SyncLog::Record, &log2), 0u);
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    ASSERT_TRUE(WaitFor([&] { return api->BASSMOD_MusicIsActive() == BASSMOD_ACTIVE_STOPPED; }));
    // Without BASSMOD_MUSIC_LOOP, END is reported once, with data 0, and the music stops.
    ASSERT_EQ(log2.Calls().size(), 1u);
    EXPECT_EQ(log2.Calls()[0].second, 0u);
}

// A valid module is loaded first. Every later failed load must return false, set the case's error
// code and leave that music loaded, with its name unchanged.
TEST_F(Player, RejectsWhatItCannotLoadAndKeepsTheLoadedMusic) {
    ASSERT_TRUE(api->BASSMOD_Init(-1, 44100, 0));
    ASSERT_TRUE(api->BASSMOD_MusicLoad(0, module_path.c_str(), 0, 0, 0));

    const auto empty_file = dir.path / "empty.mod";
    support::WriteAll(empty_file, {});
    const auto truncated_file = dir.path / "truncated.mod";
    support::WriteAll(truncated_file, std::vector<uint8_t>(module.begin(), module.begin() + 1200));
    std::vector<uint8_t> random(8192);
    // A fixed-seed linear congruential generator keeps the top byte of each 32-bit state, so the
    // "random" block is the same on every run.
    uint32_t x = 99;
    for (auto& b : random) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    auto mutated = module;
    const std::string no_signature = "M!K?";  // no known signature
    for (size_t i = 0; i < no_signature.size(); ++i)
        mutated[1080 + i] = static_cast<uint8_t>(no_signature[i]);
    mutated[950] = 0;  // and no song positions
    const std::string missing = (dir.path / "no such file.mod").string();

    // `mem` picks a path (0) or a memory block (1) for `file`. A zero length with a path loads the
    // file's remainder, as the successful path loads show.
    struct Case {
        const char* name;
        BOOL mem;
        const void* file;
        DWORD offset, length, flags;
        DWORD error;
    } cases[] = {
        {"missing file", 0, missing.c_str(), 0, 0, 0, BASSMOD_ERROR_FILEOPEN},
        {"a folder", 0, dir.path.c_str(), 0, 0, 0, BASSMOD_ERROR_FILEOPEN},
        {"empty file", 0, empty_file.c_str(), 0, 0, 0, BASSMOD_ERROR_FILEFORM},
        {"truncated file", 0, truncated_file.c_str(), 0, 0, 0, BASSMOD_ERROR_FILEFORM},
        {"offset past the end", 0, module_path.c_str(), 100000, 0, 0, BASSMOD_ERROR_ILLPARAM},
        {"length past the end", 0, module_path.c_str(), 10, static_cast<DWORD>(module.size()), 0,
         BASSMOD_ERROR_ILLPARAM},
        {"truncated block", 1, module.data(), 0, 1500, 0, BASSMOD_ERROR_FILEFORM},
        {"random bytes", 1, random.data(), 0, static_cast<DWORD>(random.size()), 0,
         BASSMOD_ERROR_FILEFORM},
        {"mutated module", 1, mutated.data(), 0, static_cast<DWORD>(mutated.size()), 0,
         BASSMOD_ERROR_FILEFORM},
        {"zero-length block", 1, module.data(), 0, 0, 0, BASSMOD_ERROR_ILLPARAM},
        {"null pointer", 1, nullptr, 0, 100, 0, BASSMOD_ERROR_ILLPARAM},
        {"unknown flag", 0, module_path.c_str(), 0, 0, 0x1000, BASSMOD_ERROR_ILLPARAM},
    };
    int ran = 0;
    for (const auto& c : cases) {
        EXPECT_FALSE(api->BASSMOD_MusicLoad(c.mem, c.file, c.offset, c.length, c.flags)) << c.name;
        EXPECT_EQ(api->BASSMOD_ErrorGetCode(), c.error) << c.name;
        EXPECT_STREQ(api->BASSMOD_MusicGetName(), "korvane test")
            << c.name << ": the loaded music stays";
        ++ran;
    }
    EXPECT_EQ(ran, static_cast<int>(std::size(cases)));

    // A module inside a larger file or block, by offset and length.
    std::vector<uint8_t> wrapped(333 + module.size() + 77, 0x55);
    std::fill_n(wrapped.begin(), 333, uint8_t{0xAA});
    std::copy(module.begin(), module.end(), wrapped.begin() + 333);
    const auto wrapped_file = dir.path / "wrapped.bin";
    support::WriteAll(wrapped_file, wrapped);
    EXPECT_TRUE(
        api->BASSMOD_MusicLoad(0, wrapped_file.c_str(), 333, static_cast<DWORD>(module.size()), 0));
    EXPECT_TRUE(
        api->BASSMOD_MusicLoad(1, wrapped.data(), 333, static_cast<DWORD>(module.size()), 0));
    EXPECT_TRUE(api->BASSMOD_MusicPlay());
}

// The steps run in order on one player, each depending on the state the previous ones left. A
// failing getter returns 0xFFFFFFFF, or a null name. After Free the music handle is gone
// (BASSMOD_ERROR_HANDLE), while a second Free reports BASSMOD_ERROR_INIT. After a new Init the
// volume is back to 100.
TEST_F(Player, CallsInAnyOrderFailCleanly) {
    SyncLog log;
    struct Step {
        const char* what;
        std::function<int64_t()> call;
        int64_t result;
        DWORD error;
    };
    // Every step captures `a` and `log` by reference, so the fixture's Api and this SyncLog must
    // outlive the loop below.
    auto& a = *api;
    const std::string path = module_path.string();
    const std::vector<Step> steps = {
        {"Free before Init",
         [&] {
             a.BASSMOD_Free();
             return 0;
         },
         0, BASSMOD_ERROR_INIT},
        {"GetVolume before Init", [&] { return a.BASSMOD_GetVolume(); }, 0xFFFFFFFF,
         BASSMOD_ERROR_INIT},
        {"SetVolume before Init", [&] { return a.BASSMOD_SetVolume(10); }, 0, BASSMOD_ERROR_INIT},
        {"GetCPU before Init", [&] { return static_cast<int64_t>(a.BASSMOD_GetCPU()); }, 0,
         BASSMOD_ERROR_INIT},
        {"MusicLoad before Init", [&] { return a.BASSMOD_MusicLoad(0, path.c_str(), 0, 0, 0x105); },
         0, BASSMOD_ERROR_INIT},
        {"MusicPlay before Init", [&] { return a.BASSMOD_MusicPlay(); }, 0, BASSMOD_ERROR_HANDLE},
        {"Init, bad rate", [&] { return a.BASSMOD_Init(-1, 1000, 0); }, 0, BASSMOD_ERROR_FORMAT},
        {"Init, bad device", [&] { return a.BASSMOD_Init(-2, 44100, 0); }, 0, BASSMOD_ERROR_DEVICE},
        {"Init, missing device", [&] { return a.BASSMOD_Init(57, 44100, 0); }, 0,
         BASSMOD_ERROR_DEVICE},
        {"Init, bad flags", [&] { return a.BASSMOD_Init(-1, 44100, 0x80); }, 0,
         BASSMOD_ERROR_ILLPARAM},
        {"Init", [&] { return a.BASSMOD_Init(-1, 44100, 0); }, 1, BASSMOD_OK},
        {"second Init", [&] { return a.BASSMOD_Init(-1, 22050, 0); }, 0, BASSMOD_ERROR_ALREADY},
        {"MusicPlay before a load", [&] { return a.BASSMOD_MusicPlay(); }, 0, BASSMOD_ERROR_HANDLE},
        {"MusicPlayEx before a load", [&] { return a.BASSMOD_MusicPlayEx(0, -1, 1); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"MusicStop before a load", [&] { return a.BASSMOD_MusicStop(); }, 0, BASSMOD_ERROR_HANDLE},
        {"MusicPause before a load", [&] { return a.BASSMOD_MusicPause(); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"MusicIsActive before a load", [&] { return a.BASSMOD_MusicIsActive(); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"GetPosition before a load", [&] { return a.BASSMOD_MusicGetPosition(); }, 0xFFFFFFFF,
         BASSMOD_ERROR_HANDLE},
        {"SetPosition before a load", [&] { return a.BASSMOD_MusicSetPosition(0); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"GetLength before a load", [&] { return a.BASSMOD_MusicGetLength(1); }, 0xFFFFFFFF,
         BASSMOD_ERROR_HANDLE},
        {"GetName before a load", [&] { return a.BASSMOD_MusicGetName() != nullptr; }, 0,
         BASSMOD_ERROR_HANDLE},
        {"SetAmplify before a load", [&] { return a.BASSMOD_MusicSetAmplify(50); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"SetPanSep before a load", [&] { return a.BASSMOD_MusicSetPanSep(50); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"SetPositionScaler before a load", [&] { return a.BASSMOD_MusicSetPositionScaler(2); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"SetSync before a load",
         [&] { return a.BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, SyncLog::Record, &log); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"RemoveSync before a load", [&] { return a.BASSMOD_MusicRemoveSync(1); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"MusicFree before a load",
         [&] {
             a.BASSMOD_MusicFree();
             return 0;
         },
         0, BASSMOD_ERROR_HANDLE},
        {"SetVolume out of range", [&] { return a.BASSMOD_SetVolume(101); }, 0,
         BASSMOD_ERROR_ILLPARAM},
        {"SetVolume", [&] { return a.BASSMOD_SetVolume(40); }, 1, BASSMOD_OK},
        {"GetVolume", [&] { return a.BASSMOD_GetVolume(); }, 40, BASSMOD_OK},
        {"MusicLoad", [&] { return a.BASSMOD_MusicLoad(0, path.c_str(), 0, 0, 0x105); }, 1,
         BASSMOD_OK},
        {"SetAmplify out of range", [&] { return a.BASSMOD_MusicSetAmplify(101); }, 0,
         BASSMOD_ERROR_ILLPARAM},
        {"SetPanSep out of range", [&] { return a.BASSMOD_MusicSetPanSep(101); }, 0,
         BASSMOD_ERROR_ILLPARAM},
        {"SetPanSep", [&] { return a.BASSMOD_MusicSetPanSep(30); }, 1, BASSMOD_OK},
        {"RemoveSync of no sync", [&] { return a.BASSMOD_MusicRemoveSync(12345); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"MusicStop while stopped", [&] { return a.BASSMOD_MusicStop(); }, 1, BASSMOD_OK},
        {"MusicPlay", [&] { return a.BASSMOD_MusicPlay(); }, 1, BASSMOD_OK},
        {"MusicPlay while playing", [&] { return a.BASSMOD_MusicPlay(); }, 1, BASSMOD_OK},
        {"Free while playing",
         [&] {
             a.BASSMOD_Free();
             return 0;
         },
         0, BASSMOD_OK},
        {"MusicIsActive after Free", [&] { return a.BASSMOD_MusicIsActive(); }, 0,
         BASSMOD_ERROR_HANDLE},
        {"MusicPlay after Free", [&] { return a.BASSMOD_MusicPlay(); }, 0, BASSMOD_ERROR_HANDLE},
        {"second Free",
         [&] {
             a.BASSMOD_Free();
             return 0;
         },
         0, BASSMOD_ERROR_INIT},
        {"Init again", [&] { return a.BASSMOD_Init(-1, 22050, BASSMOD_DEVICE_MONO); }, 1,
         BASSMOD_OK},
        {"volume is back to full", [&] { return a.BASSMOD_GetVolume(); }, 100, BASSMOD_OK},
        {"MusicLoad again", [&] { return a.BASSMOD_MusicLoad(0, path.c_str(), 0, 0, 0); }, 1,
         BASSMOD_OK},
        {"MusicPlay again", [&] { return a.BASSMOD_MusicPlay(); }, 1, BASSMOD_OK},
        {"MusicFree while playing",
         [&] {
             a.BASSMOD_MusicFree();
             return 0;
         },
         0, BASSMOD_OK},
        {"GetVersion at any time", [&] { return a.BASSMOD_GetVersion(); }, 0x00070000, BASSMOD_OK},
    };
    // Each step's result is compared as an int64_t, then the error code. Only the step named
    // "GetVersion at any time" has its error code left unchecked, matched by its exact text.
    for (const auto& s : steps) {
        EXPECT_EQ(s.call(), s.result) << s.what;
        if (std::string(s.what) != "GetVersion at any time")
            EXPECT_EQ(a.BASSMOD_ErrorGetCode(), s.error) << s.what;
    }
}

// Device -1 has a description, device 99 has none and sets BASSMOD_ERROR_DEVICE. Device 0 opens at
// 48000 Hz, and its description reads the same before and after Init.
TEST_F(Player, NamesAndOpensDevices) {
    ASSERT_NE(api->BASSMOD_GetDeviceDescription(-1), nullptr);
    const char* first = api->BASSMOD_GetDeviceDescription(0);
    ASSERT_NE(first, nullptr) << "the disk driver offers one output";
    EXPECT_EQ(api->BASSMOD_GetDeviceDescription(99), nullptr);
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_DEVICE));
    EXPECT_TRUE(api->BASSMOD_Init(0, 48000, 0)) << api->BASSMOD_ErrorGetCode();
    EXPECT_STREQ(api->BASSMOD_GetDeviceDescription(0), first);
}

TEST_F(Player, NoOutputDeviceIsReported) {
    // SDL_AUDIODRIVER is changed between Inits, and the last Init here succeeds with "disk". So it
    // is read again on each Init, not once per process.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(api->BASSMOD_Init(-1, 44100, 0));
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_DRIVER));
    // The intro then frees the player and still tries to load.
    api->BASSMOD_Free();
    // A load after a failed Init and a Free fails with BASSMOD_ERROR_INIT.
    EXPECT_FALSE(api->BASSMOD_MusicLoad(0, module_path.c_str(), 0, 0, 0x105));
    EXPECT_EQ(api->BASSMOD_ErrorGetCode(), static_cast<DWORD>(BASSMOD_ERROR_INIT));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    EXPECT_TRUE(api->BASSMOD_Init(-1, 44100, 0)) << "a later Init can still succeed";
}

// An opening that ends in time is over when Init returns: its thread is
// gone, not still returning through the library, which a caller that frees
// the player and unloads the library at once would pull from under it.
TEST_F(Player, AnOpeningInTimeLeavesNoThreadBehind) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // Counts the process's threads as the entries of /proc/self/task (Linux only).
    const auto threads = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                             std::filesystem::directory_iterator());
    };
    const auto before = threads();
    // Fifty failing Inits in a row; after each one the thread count must equal the count before
    // the first.
    for (int i = 0; i < 50; ++i) {
        ASSERT_FALSE(api->BASSMOD_Init(-1, 44100, 0));
        ASSERT_EQ(threads(), before) << "after Init number " << i + 1;
    }
    // And an output that works still opens after them all.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    EXPECT_TRUE(api->BASSMOD_Init(-1, 44100, 0)) << api->BASSMOD_ErrorGetCode();
}

// Volume 50 must halve the peak of the one-pass output against the reference render, within 1.
TEST_F(Player, VolumeAndAmplifyReachTheDevice) {
    InitAndLoad(0);
    ASSERT_TRUE(api->BASSMOD_SetVolume(50));
    ASSERT_TRUE(api->BASSMOD_MusicPlay());
    ASSERT_TRUE(WaitFor([&] { return api->BASSMOD_MusicIsActive() == BASSMOD_ACTIVE_STOPPED; }));
    const auto out = DiskOutput();
    const auto ref = support::ReferenceRender(module, 1);
    int peak_out = 0, peak_ref = 0;
    for (int16_t v : out) peak_out = std::max(peak_out, std::abs(v));
    for (int16_t v : ref) peak_ref = std::max(peak_ref, std::abs(v));
    EXPECT_NEAR(peak_out, peak_ref / 2, 1);
}

// A sound server that accepts connections and answers none until it is shut:
// then every connection it holds is closed at once.
class SilentServer {
  public:
    // Listens on a Unix stream socket at `socketPath`. A thread polls it with a 20 ms timeout, so
    // `shut_` is seen within about 20 ms. Each accepted descriptor is held under `lock_` and never
    // read or written.
    explicit SilentServer(const std::filesystem::path& socketPath) {
        listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 16) != 0)
            throw std::runtime_error("cannot listen at " + socketPath.string());
        accepting_ = std::thread([this] {
            while (!shut_) {
                pollfd p{listener_, POLLIN, 0};
                if (poll(&p, 1, 20) == 1) {
                    const int c = accept(listener_, nullptr, nullptr);
                    std::lock_guard<std::mutex> lk(lock_);
                    if (c >= 0) held_.push_back(c);
                }
            }
        });
    }
    ~SilentServer() { Shut(); }
    // Runs only once: the exchange makes a second call, including the destructor's, return at
    // once. The accepting thread is joined before any descriptor is closed, so no accept adds to
    // `held_` while it is walked.
    void Shut() {
        if (shut_.exchange(true)) return;
        accepting_.join();
        for (int c : held_) close(c);
        close(listener_);
    }
    // Count taken under the lock, since the accepting thread may still be adding.
    size_t Connections() {
        std::lock_guard<std::mutex> lk(lock_);
        return held_.size();
    }

  private:
    int listener_ = -1;
    std::atomic<bool> shut_{false};
    std::thread accepting_;
    std::mutex lock_;
    std::vector<int> held_;
};

// Init gives up on an output that does not open within its deadline, and the
// opening goes on in a thread of the library's own. A caller that then frees
// the player and unloads the library must not pull the code from under that
// thread: when the server finally answers (here: hangs up), the process lives.
TEST(PlayerUnload, AnOpeningGivenUpOutlivesTheLibrary) {
    support::ScratchDir dir;
    const auto socketPath = dir.path / "pulse.sock";
    // The block runs in a child process, and only exit code 0 passes. Code 2 means Init succeeded,
    // 3 that it took over 5 s, and 4 that the server saw no connection. After Free and unloading,
    // the server hangs up, and the child must survive 1.5 s more. _Exit ends it without running
    // destructors.
    EXPECT_EXIT(
        {
            SilentServer server(socketPath);
            setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
            setenv("PULSE_SERVER", ("unix:" + socketPath.string()).c_str(), 1);
            auto api = std::make_unique<Api>(BASSMOD_LIBRARY_PATH);
            const auto start = std::chrono::steady_clock::now();
            if (api->BASSMOD_Init(-1, 44100, 0)) std::_Exit(2);
            if (std::chrono::steady_clock::now() - start > 5s) std::_Exit(3);
            if (server.Connections() == 0) std::_Exit(4);  // the opening never reached it
            api->BASSMOD_Free();
            api.reset();
            server.Shut();
            std::this_thread::sleep_for(1500ms);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
