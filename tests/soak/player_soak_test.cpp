// The player library as the intro carries it, mixing 30 minutes of the
// intro's module with the intro's flags through its own output: SDL's disk
// audio driver, writing into a named pipe that this test reads as fast as
// the library mixes, so that nothing is kept on disk. On the fly, every
// sample is compared with libxmp's own continuous rendering of the song,
// every join of one pass to the next is checked for a gap or a click, and
// the process must not grow: once warmed up, the audio thread allocates
// nothing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "memory.h"
#include "player_harness.h"

// ------------------------------------------------------------ allocations
// Every allocation in the process passes through here, C's and C++'s alike:
// libxmp and SDL allocate with malloc. Those of the test's own thread are
// left out; what is left is the audio thread's. AddressSanitizer brings its
// own malloc, so there only the byte count judges.
namespace {
thread_local bool tIsTestThread = false;
}

#ifndef SOAK_ASAN
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<uint64_t> gOtherThreadAllocations{0};
void Count() {
    if (!tIsTestThread) gOtherThreadAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

uint64_t OtherThreadAllocations() {
#ifndef SOAK_ASAN
    return gOtherThreadAllocations.load(std::memory_order_relaxed);
#else
    return 0;
#endif
}

constexpr int kRate = 44100;
constexpr long kSoakFrames = 1800L * kRate;  // 30 minutes
// The library fades in over its first 256 frames after a play; from then on
// it passes libxmp's samples through untouched.
constexpr long kFade = 256;
// A join is judged on the half second of music either side of it; the join
// itself is the few frames either side of the first frame of the new pass.
constexpr long kWindow = kRate / 2;
constexpr long kJoin = 8;
constexpr long kWarmUp = 60L * kRate;
constexpr long kSampleEvery = 10L * kRate;
// The device writes a buffer every few milliseconds; this long without one
// is a device that stopped.
constexpr int kQuietMs = 20000;

struct Frame {
    int16_t l = 0, r = 0;
    bool operator==(const Frame&) const = default;
    bool Silent() const { return l == 0 && r == 0; }
};

int Jump(const Frame& a, const Frame& b) {
    return std::max(std::abs(a.l - b.l), std::abs(a.r - b.r));
}

// libxmp playing the module as the library plays it for the intro's flags
// (cubic spline, half stereo separation, the module's own panning), one
// frame at a time and for ever, saying where each new pass begins.
class Reference {
  public:
    explicit Reference(const char* path) : ctx_(xmp_create_context()) {
        xmp_set_player(ctx_, XMP_PLAYER_DEFPAN, 100);
        if (xmp_load_module(ctx_, path) != 0) {
            xmp_free_context(ctx_);
            throw std::runtime_error(std::string("libxmp cannot load ") + path);
        }
        xmp_start_player(ctx_, kRate, 0);
        xmp_set_player(ctx_, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
        xmp_set_player(ctx_, XMP_PLAYER_MIX, 50);
        xmp_set_player(ctx_, XMP_PLAYER_VOLUME, 100);
    }
    ~Reference() {
        xmp_end_player(ctx_);
        xmp_release_module(ctx_);
        xmp_free_context(ctx_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    // The next frame; `passBegins` is set on the first frame of a pass after
    // the first one.
    Frame Next(bool& passBegins) {
        passBegins = false;
        while (left_ == 0) {
            if (xmp_play_frame(ctx_) != 0) throw std::runtime_error("libxmp ended the song");
            xmp_frame_info fi;
            xmp_get_frame_info(ctx_, &fi);
            at_ = static_cast<const int16_t*>(fi.buffer);
            left_ = static_cast<size_t>(fi.buffer_size) / 4;
            if (fi.loop_count > loops_) {
                loops_ = fi.loop_count;
                passBegins = true;
            }
        }
        const Frame f{at_[0], at_[1]};
        at_ += 2;
        --left_;
        return f;
    }

  private:
    xmp_context ctx_;
    const int16_t* at_ = nullptr;
    size_t left_ = 0;
    int loops_ = 0;
};

// What the song itself has inside its first pass, away from its start and
// its end: the largest step from one frame to the next, and the longest run
// of digital silence.
struct Song {
    long passFrames = 0;
    int maxJump = 0;
    long longestSilence = 0;
};

Song MeasureSong(const char* path) {
    Reference ref(path);
    std::vector<Frame> pass;
    for (bool begins = false;;) {
        const Frame f = ref.Next(begins);
        if (begins) break;
        pass.push_back(f);
    }
    Song s;
    s.passFrames = static_cast<long>(pass.size());
    long run = 0;
    for (long i = kWindow; i < s.passFrames - kWindow; ++i) {
        s.maxJump = std::max(s.maxJump, Jump(pass[size_t(i - 1)], pass[size_t(i)]));
        run = pass[size_t(i)].Silent() ? run + 1 : 0;
        s.longestSilence = std::max(s.longestSilence, run);
    }
    return s;
}

// One join of a pass to the next, as heard: the largest step at the join
// itself and in the half seconds around it, and the longest silence there.
struct Join {
    long at = 0;  // the first frame of the new pass, counted from the start of the music
    int joinJump = 0, aroundJump = 0;
    long longestSilence = 0;
};

// The device's stream, checked as it arrives.
class Checker {
  public:
    // The joins are reserved up front: the test's own bookkeeping must not
    // show in the byte count.
    Checker(const char* module, const Song& song)
        : module_(module), song_(song), ring_(size_t(kWindow)) {
        joins_.reserve(size_t(kSoakFrames / song.passFrames + 2));
    }

    // Takes the next frame of the stream; false once 30 minutes of music
    // have been checked.
    bool Take(const Frame& f) {
        if (!live_) {
            head_.push_back(f);
            if (!FindTheMusic()) return true;
            live_ = std::make_unique<Reference>(module_);
            for (size_t i = size_t(start_); i < head_.size(); ++i) Check(head_[i]);
            head_.clear();
            head_.shrink_to_fit();
            return k_ < kSoakFrames;
        }
        Check(f);
        return k_ < kSoakFrames;
    }

    long start_ = -1;  // the stream frame at which the music begins
    long k_ = 0;       // frames of music checked
    long mismatches_ = 0, firstMismatch_ = -1;
    Frame firstGot_, firstWanted_;
    std::vector<Join> joins_;
    soak::Growth inUse_, resident_;
    uint64_t allocationsAtWarmUp_ = 0;

  private:
    // The music begins where the stream, after the fade-in, becomes
    // libxmp's song sample for sample; before it the device plays silence.
    bool FindTheMusic() {
        constexpr long kMatch = 4096;
        if (firstSound_ < 0) {
            if (head_.back().Silent()) return false;
            firstSound_ = static_cast<long>(head_.size()) - 1;
        }
        if (static_cast<long>(head_.size()) < firstSound_ + kFade + kMatch) return false;
        if (refHead_.empty()) {
            Reference ref(module_);
            bool begins = false;
            for (long i = 0; i < kFade + kMatch; ++i) refHead_.push_back(ref.Next(begins));
        }
        for (long s = firstSound_; s >= std::max(0L, firstSound_ - kMatch); --s)
            if (std::equal(refHead_.begin() + kFade, refHead_.end(), head_.begin() + s + kFade)) {
                start_ = s;
                return true;
            }
        throw std::runtime_error("the device's sound is not the module as libxmp plays it");
    }

    void Check(const Frame& f) {
        bool passBegins = false;
        const Frame want = live_->Next(passBegins);
        if (k_ >= kFade && !(f == want) && mismatches_++ == 0) {
            firstMismatch_ = k_;
            firstGot_ = f;
            firstWanted_ = want;
        }
        const int jump = k_ > 0 ? Jump(previous_, f) : 0;
        previous_ = f;
        silentRun_ = f.Silent() ? silentRun_ + 1 : 0;

        if (passBegins) OpenJoin();
        if (open_) {
            const long from = k_ - open_->at;
            int& largest = from <= kJoin ? open_->joinJump : open_->aroundJump;
            largest = std::max(largest, jump);
            open_->longestSilence = std::max(open_->longestSilence, silentRun_);
            if (from + 1 == kWindow) {
                joins_.push_back(*open_);
                open_.reset();
            }
        }
        ring_[size_t(k_ % kWindow)] = {jump, silentRun_};

        if (k_ == kWarmUp) allocationsAtWarmUp_ = OtherThreadAllocations();
        if (k_ >= kWarmUp && k_ % kSampleEvery == 0) {
            inUse_.Sample(soak::InUseBytes());
            resident_.Sample(soak::ResidentBytes());
        }
        ++k_;
    }

    // The half second before the join is still in the ring.
    void OpenJoin() {
        open_ = std::make_unique<Join>();
        open_->at = k_;
        for (long i = std::max(0L, k_ - kWindow); i < k_; ++i) {
            const Step& s = ring_[size_t(i % kWindow)];
            int& largest = k_ - i <= kJoin ? open_->joinJump : open_->aroundJump;
            largest = std::max(largest, s.jump);
            open_->longestSilence = std::max(open_->longestSilence, s.silentRun);
        }
    }

    struct Step {
        int jump = 0;
        long silentRun = 0;
    };

    const char* module_;
    Song song_;
    std::vector<Frame> head_, refHead_;
    long firstSound_ = -1;
    std::unique_ptr<Reference> live_;
    Frame previous_;
    long silentRun_ = 0;
    std::vector<Step> ring_;
    std::unique_ptr<Join> open_;
};

// The pass ends the library reports through its end sync, on its audio thread.
struct Ends {
    std::atomic<int> looped{0}, stopped{0};
    static void Record(HSYNC, DWORD data, void* user) {
        auto* e = static_cast<Ends*>(user);
        (data == 1 ? e->looped : e->stopped).fetch_add(1);
    }
};

// Ends the library's output however the test ends: the device's thread may
// be blocked writing into a full pipe, and closing the device waits for that
// thread, so the pipe is drained while the library is freed.
struct Output {
    int fd = -1;
    support::Api* api = nullptr;
    ~Output() {
        if (fd < 0) return;
        std::thread drain([fd = fd] {
            char sink[65536];
            while (read(fd, sink, sizeof sink) > 0) {
            }
        });
        if (api) {
            api->BASSMOD_MusicFree();
            api->BASSMOD_Free();
        }
        // Once the device is closed its file is too, and the read ends.
        drain.join();
        close(fd);
    }
};

TEST(PlayerSoak, ThirtyMinutesOfTheModuleJoinEveryPassWithoutAGapOrAClick) {
    const Song song = MeasureSong(KORVANE_MODULE_PATH);
    ASSERT_GT(song.passFrames, 2 * kWindow);
    const long passes = kSoakFrames / song.passFrames;
    ASSERT_GE(passes, 2) << "30 minutes hold several passes of the module";

    support::ScratchDir dir;
    const std::filesystem::path pipe = dir.path / "output.raw";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", pipe.c_str(), 1);
    // No pause between buffers: the pipe alone paces the device.
    setenv("SDL_DISKAUDIODELAY", "0", 1);

    support::Api api(BASSMOD_IMAGE_PATH);
    Output output;
    // The read end first, without waiting for a writer, so that the
    // device's opening of the pipe does not block; then reads wait.
    output.fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(output.fd, 0);
    ASSERT_EQ(fcntl(output.fd, F_SETFL, fcntl(output.fd, F_GETFL) & ~O_NONBLOCK), 0);
    output.api = &api;

    ASSERT_EQ(api.BASSMOD_GetVersion(), BASSMOD_VERSION);
    ASSERT_TRUE(api.BASSMOD_Init(-1, kRate, 0)) << "error " << api.BASSMOD_ErrorGetCode();
    ASSERT_TRUE(api.BASSMOD_MusicLoad(0, KORVANE_MODULE_PATH, 0, 0, BASSMOD_MUSIC_INTRO))
        << "error " << api.BASSMOD_ErrorGetCode();
    Ends ends;
    ASSERT_NE(api.BASSMOD_MusicSetSync(BASSMOD_SYNC_END, 0, Ends::Record, &ends), 0u);
    // From here on only the audio thread's allocations are counted. Closing
    // the device at the end runs on this thread too.
    tIsTestThread = true;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(api.BASSMOD_MusicPlay());

    Checker checker(KORVANE_MODULE_PATH, song);
    // Read in odd sizes: a frame may arrive in pieces.
    std::vector<unsigned char> bytes(65533);
    size_t held = 0;
    for (bool more = true; more;) {
        pollfd p{output.fd, POLLIN, 0};
        const int ready = poll(&p, 1, kQuietMs);
        ASSERT_GT(ready, 0) << "the device went quiet after " << checker.k_ << " frames of music";
        const ssize_t n = read(output.fd, bytes.data() + held, bytes.size() - held);
        ASSERT_GT(n, 0) << "the device closed its output after " << checker.k_
                        << " frames of music";
        held += size_t(n);
        size_t used = 0;
        for (; more && used + 4 <= held; used += 4) {
            Frame f;
            std::memcpy(&f, bytes.data() + used, 4);
            more = checker.Take(f);
        }
        std::memmove(bytes.data(), bytes.data() + used, held - used);
        held -= used;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const uint64_t audioAllocations = OtherThreadAllocations() - checker.allocationsAtWarmUp_;
    const int looped = ends.looped.load(), stopped = ends.stopped.load();

    EXPECT_EQ(checker.mismatches_, 0)
        << "frames that differ from libxmp's continuous song; the first at "
        << checker.firstMismatch_ << ": (" << checker.firstGot_.l << ", " << checker.firstGot_.r
        << ") for (" << checker.firstWanted_.l << ", " << checker.firstWanted_.r << ")";
    // Every pass is as long as the first: nothing skipped, nothing repeated.
    ASSERT_EQ(long(checker.joins_.size()), passes) << "joins heard in 30 minutes";
    for (size_t i = 0; i < checker.joins_.size(); ++i) {
        const Join& j = checker.joins_[i];
        SCOPED_TRACE("join " + std::to_string(i + 1) + " at frame " + std::to_string(j.at));
        EXPECT_EQ(j.at, long(i + 1) * song.passFrames);
        // A gap: a silence the song never has.
        EXPECT_LE(j.longestSilence, song.longestSilence) << "frames of silence at the join";
        // A click: a step at the join beyond what the music around it has,
        // or beyond anything in the song.
        EXPECT_LE(j.joinJump, j.aroundJump)
            << "step at the join against the half seconds around it";
        EXPECT_LE(std::max(j.joinJump, j.aroundJump), song.maxJump) << "largest step near the join";
    }
    // The library counts the same passes; it may be one ahead of what was read.
    EXPECT_GE(looped, passes);
    EXPECT_LE(looped, passes + 1);
    EXPECT_EQ(stopped, 0) << "the music looped on at every end";

    // A leak of even one block a pass would show here.
    EXPECT_LE(checker.inUse_.Grown(), 4u * 1024)
        << "allocated bytes from " << checker.inUse_.base << " up to " << checker.inUse_.peak;
    if (!soak::kSanitized) {
        EXPECT_LE(checker.resident_.Grown(), 1u << 20)
            << "resident set from " << checker.resident_.base << " up to "
            << checker.resident_.peak;
        EXPECT_EQ(audioAllocations, 0u) << "allocations on the audio thread after the first minute";
    }
    std::printf(
        "soak: %ld frames of music (%ld passes of %ld) checked in %.1f s, %.0f times real time; "
        "%llu allocations on the audio thread after the first minute; "
        "allocated bytes %llu -> %llu (peak %llu), resident %llu -> %llu (peak %llu)\n",
        checker.k_, passes, song.passFrames, seconds, kSoakFrames / double(kRate) / seconds,
        (unsigned long long)audioAllocations, (unsigned long long)checker.inUse_.base,
        (unsigned long long)checker.inUse_.last, (unsigned long long)checker.inUse_.peak,
        (unsigned long long)checker.resident_.base, (unsigned long long)checker.resident_.last,
        (unsigned long long)checker.resident_.peak);
    for (const Join& j : checker.joins_)
        std::printf("soak: join at %ld: step %d at the join, %d around it, %ld frames of silence\n",
                    j.at, j.joinJump, j.aroundJump, j.longestSilence);
    std::printf("soak: the song: largest step %d, longest silence %ld frames\n", song.maxJump,
                song.longestSilence);
}

}  // namespace
