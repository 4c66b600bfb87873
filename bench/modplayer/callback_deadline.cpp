// The player library playing the intro's module through SDL for a given
// time, every audio callback timed against its deadline: the time one
// buffer lasts. The library is the stripped image the intro ships, loaded as
// the intro loads it; the timing is taken from outside, by handing SDL a
// callback that wraps the library's own.
//
// Usage: callback_deadline <library> <module> <seconds>
// Run it through bench/deadline.sh, which picks SDL's disk audio driver.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include "bassmod.h"

namespace {

using Clock = std::chrono::steady_clock;

SDL_AudioCallback g_inner = nullptr;
double g_deadline = 0;             // seconds one buffer lasts
std::vector<float> g_wall, g_cpu;  // per callback, in seconds; reserved before the device starts
std::atomic<long> g_calls{0};
double g_worstWall = 0, g_worstCpu = 0;
long g_misses = 0;

double ThreadCpu() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void TimedCallback(void* user, Uint8* stream, int len) {
    const auto t0 = Clock::now();
    const double c0 = ThreadCpu();
    g_inner(user, stream, len);
    const double cpu = ThreadCpu() - c0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    g_worstWall = std::max(g_worstWall, wall);
    g_worstCpu = std::max(g_worstCpu, cpu);
    if (wall > g_deadline) ++g_misses;
    if (g_wall.size() < g_wall.capacity()) {
        g_wall.push_back(float(wall));
        g_cpu.push_back(float(cpu));
    }
    g_calls.fetch_add(1, std::memory_order_release);
}

double Quantile(std::vector<float> v, double q) {
    if (v.empty()) return 0;
    const size_t i = std::min(v.size() - 1, size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(i), v.end());
    return v[i];
}

template <typename F>
F Entry(void* lib, const char* name) {
    F f = reinterpret_cast<F>(dlsym(lib, name));
    if (!f) {
        std::fprintf(stderr, "callback_deadline: the library has no %s\n", name);
        std::exit(2);
    }
    return f;
}

}  // namespace

// The library's reference to this name binds to the executable's copy
// (it is exported), which opens the device with the timed callback.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                                 const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowed_changes) {
    using Open = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    if (!real) return 0;
    SDL_AudioSpec want = *desired;
    g_inner = want.callback;
    g_deadline = double(want.samples) / want.freq;
    want.callback = TimedCallback;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID dev = real(device, iscapture, &want, &have, allowed_changes);
    if (dev) g_deadline = double(have.samples) / have.freq;
    if (obtained) {
        *obtained = have;
        obtained->callback = desired->callback;
    }
    return dev;
}

int main(int argc, char** argv) {
    if (argc != 4 || std::atof(argv[3]) <= 0) {
        std::fprintf(stderr, "usage: callback_deadline <library> <module> <seconds>\n");
        return 2;
    }
    const double seconds = std::atof(argv[3]);
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "callback_deadline: %s\n", dlerror());
        return 2;
    }
    auto init = Entry<BOOL (*)(int, DWORD, DWORD)>(lib, "BASSMOD_Init");
    auto load = Entry<BOOL (*)(BOOL, const void*, DWORD, DWORD, DWORD)>(lib, "BASSMOD_MusicLoad");
    auto play = Entry<BOOL (*)()>(lib, "BASSMOD_MusicPlay");
    auto active = Entry<DWORD (*)()>(lib, "BASSMOD_MusicIsActive");
    auto musicFree = Entry<void (*)()>(lib, "BASSMOD_MusicFree");
    auto libFree = Entry<void (*)()>(lib, "BASSMOD_Free");
    auto error = Entry<DWORD (*)()>(lib, "BASSMOD_ErrorGetCode");

    // Room for every callback with a wide margin: 1024 frames at 44.1 kHz is
    // 43 a second, and a smaller buffer than asked for would mean more.
    const size_t expected = size_t(seconds * 200) + 1000;
    g_wall.reserve(expected);
    g_cpu.reserve(expected);

    // The intro's own calls: default device, 44.1 kHz stereo, the module
    // from a file with loop, ramp and soft panning.
    if (!init(-1, 44100, 0)) {
        std::fprintf(stderr, "callback_deadline: BASSMOD_Init failed (error %u)\n",
                     unsigned(error()));
        return 1;
    }
    if (!load(0, argv[2], 0, 0, 0x105) || !play()) {
        std::fprintf(stderr, "callback_deadline: the module does not play (error %u)\n",
                     unsigned(error()));
        libFree();
        return 1;
    }
    const char* driver = SDL_GetCurrentAudioDriver();
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    int minute = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (active() != BASSMOD_ACTIVE_PLAYING) {
            std::fprintf(stderr, "callback_deadline: the music stopped\n");
            break;
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (int(elapsed / 60) > minute) {
            minute = int(elapsed / 60);
            std::fprintf(stderr, "%d min: %ld callbacks\n", minute, g_calls.load());
        }
    }
    const double played = std::chrono::duration<double>(Clock::now() - start).count();
    musicFree();
    libFree();  // closes the device: the audio thread has finished after this
    const long calls = g_calls.load(std::memory_order_acquire);
    if (calls == 0) {
        std::fprintf(stderr, "callback_deadline: no audio callback ran\n");
        return 1;
    }

    std::printf("played %.1f s on SDL's %s driver, %ld callbacks of %.2f ms (the deadline)\n",
                played, driver ? driver : "unknown", calls, g_deadline * 1e3);
    std::printf("%-20s %10s %10s %10s %10s\n", "callback, ms", "median", "99.9 %", "worst",
                "deadline");
    std::printf("%-20s %10.3f %10.3f %10.3f %10.2f\n", "wall time", Quantile(g_wall, 0.5) * 1e3,
                Quantile(g_wall, 0.999) * 1e3, g_worstWall * 1e3, g_deadline * 1e3);
    std::printf("%-20s %10.3f %10.3f %10.3f %10s\n", "thread CPU time", Quantile(g_cpu, 0.5) * 1e3,
                Quantile(g_cpu, 0.999) * 1e3, g_worstCpu * 1e3, "");
    std::printf("worst / deadline %.4f, misses %ld\n", g_worstWall / g_deadline, g_misses);
    return g_misses == 0 ? 0 : 1;
}
