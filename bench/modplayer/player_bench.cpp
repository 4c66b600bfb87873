// Seconds of audio mixed per CPU second: the library's own mixing path
// (libxmp frames, the gain stage, loop and sync handling) against libxmp
// driven directly with the same settings, in the same run. The two take
// turns, ten seconds of the looping module each, and before timing they
// must produce the same samples: that is what shows the settings are equal.
#include <benchmark/benchmark.h>
#include <xmp.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "mod_builder.h"
#include "music.h"

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 1024;  // frames per device callback, as the library asks SDL for
constexpr int kChunksPerTurn = 10 * kRate / kChunk;
// The library fades in over this many frames when playback starts; from
// then on it is unity gain and must equal libxmp's output exactly.
constexpr size_t kRampSamples = 2 * size_t(bassmod::kRampFrames);

std::vector<uint8_t> ModuleBytes() {
#ifdef KORVANE_MODULE_PATH
    std::ifstream in(KORVANE_MODULE_PATH, std::ios::binary);
    std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
    if (!b.empty()) return b;
#endif
    return modbuild::test_module().bytes();
}

double ThreadSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// libxmp as an application would use it for the intro's load flags (loop,
// ramp, soft panning) at the library's device format: 44.1 kHz stereo
// 16-bit, spline interpolation, 50 % stereo separation, default panning
// and volume as the module writes them.
struct Direct {
    xmp_context c = xmp_create_context();
    bool ok = false;
    explicit Direct(std::vector<uint8_t>& bytes) {
        xmp_set_player(c, XMP_PLAYER_DEFPAN, 100);
        if (xmp_load_module_from_memory(c, bytes.data(), long(bytes.size())) != 0) return;
        if (xmp_start_player(c, kRate, 0) != 0) return;
        xmp_set_player(c, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
        xmp_set_player(c, XMP_PLAYER_MIX, 50);
        xmp_set_player(c, XMP_PLAYER_VOLUME, 100);
        ok = true;
    }
    ~Direct() {
        if (ok) xmp_end_player(c);
        xmp_release_module(c);
        xmp_free_context(c);
    }
    void Render(int16_t* out) { xmp_play_buffer(c, out, int(2 * kChunk * sizeof(int16_t)), 0); }
};

void BM_LibraryBesideLibxmp(benchmark::State& state) {
    auto bytes = ModuleBytes();
    DWORD err = 0;
    auto music = bassmod::Music::Load(bytes, kRate, 2, BASSMOD_MUSIC_INTRO, &err);
    Direct direct(bytes);
    if (!music || !direct.ok) {
        state.SkipWithError("module not loaded");
        return;
    }
    music->Play();
    std::vector<int16_t> ours(2 * size_t(kChunk) * kChunksPerTurn), theirs(ours.size());
    std::vector<bassmod::FiredSync> fired;
    auto library = [&] {
        for (int i = 0; i < kChunksPerTurn; ++i) {
            music->Render(ours.data() + 2 * size_t(kChunk) * i, kChunk, fired);
            fired.clear();
        }
        benchmark::DoNotOptimize(ours.data());
    };
    auto libxmp = [&] {
        for (int i = 0; i < kChunksPerTurn; ++i)
            direct.Render(theirs.data() + 2 * size_t(kChunk) * i);
        benchmark::DoNotOptimize(theirs.data());
    };
    library();
    libxmp();
    if (!std::equal(ours.begin() + kRampSamples, ours.end(), theirs.begin() + kRampSamples)) {
        state.SkipWithError("the library and libxmp mix different samples: the settings differ");
        return;
    }
    std::vector<double> a, b;
    bool first = true;
    for (auto _ : state) {
        // Turns alternate which one goes first.
        for (int i = 0; i < 2; ++i) {
            const bool mine = (i == 0) == first;
            const double t0 = ThreadSeconds();
            mine ? library() : libxmp();
            (mine ? a : b).push_back(ThreadSeconds() - t0);
        }
        first = !first;
    }
    auto median = [](std::vector<double>& v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double turnAudio = double(kChunksPerTurn) * kChunk / kRate;
    const double oursSpeed = turnAudio / median(a), theirSpeed = turnAudio / median(b);
    state.counters["library_x_realtime"] = oursSpeed;
    state.counters["libxmp_x_realtime"] = theirSpeed;
    // The goal: at least 0.95.
    state.counters["library_per_libxmp"] = oursSpeed / theirSpeed;
}

}  // namespace

BENCHMARK(BM_LibraryBesideLibxmp)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
