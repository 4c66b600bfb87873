// The library's face: the global player state, the audio device and the
// entry points. Lock order, everywhere: device_mutex -> sync_mutex -> lock.
// The audio thread takes only sync_mutex and lock, and never holds lock
// while a sync procedure runs, so a procedure may call back into the
// library; BASSMOD_Init and BASSMOD_Free refuse to run on the audio thread
// because closing a device waits for that very thread.
#include "bassmod.h"

#include <sys/stat.h>
#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "bassmod_exports.h"
#include "music.h"
#include "output.h"

#define BASSMOD_EXPORT extern "C" __attribute__((visibility("default")))

// Every entry point is declared in bassmod.h as its row in the list of
// exports has it; the binding and the fakes are made from the rows.
#define BASSMOD_DECLARED_AS_LISTED(name, ret, params, args, bound)         \
    static_assert(std::is_same_v<decltype(name), ret BASSMOD_CALL params>, \
                  #name " in bassmod.h differs from its row in bassmod_exports.h");
BASSMOD_EXPORTS(BASSMOD_DECLARED_AS_LISTED)
#undef BASSMOD_DECLARED_AS_LISTED

namespace {

using bassmod::FiredSync;
using bassmod::Music;
namespace output = bassmod::output;

constexpr DWORD kLoadFlags =
    BASSMOD_MUSIC_LOOP | BASSMOD_MUSIC_NONINTER | BASSMOD_MUSIC_RAMP | BASSMOD_MUSIC_SOFTPAN;
constexpr DWORD kFailed = 0xFFFFFFFFu;
// Frames per audio callback: 23 ms at 44.1 kHz.
constexpr int kDeviceFrames = 1024;
// The longest BASSMOD_Init waits for the output to open.
constexpr std::chrono::milliseconds kOpenDeadline{2000};
// Modules are small; anything larger than this is not one we can play.
constexpr long kMaxFileBytes = 64L << 20;
// The longest a free waits for the audio thread to render its fade-out: a
// few callbacks. A device that takes no sound for that long plays nothing
// that could click.
constexpr auto kFadeOutWait = std::chrono::milliseconds(100);

struct State {
    std::mutex device_mutex;          // Init, Free and the device list
    std::recursive_mutex sync_mutex;  // held while sync procedures run
    std::mutex lock;                  // everything below, shared with the audio thread

    bool initialized = false;
    // Init opens no device: the caller pulls the sound with BASSMOD_Render.
    bool render_on_request = false;
    output::DeviceId device = 0;
    int rate = 0;
    int channels = 2;
    int volume = 100;
    int amplify = 50;
    int scaler = 1;
    HSYNC next_sync = 1;
    std::unique_ptr<Music> music;
    float cpu = 0.0f;

    std::vector<FiredSync> fired;        // audio thread only
    std::set<std::string> device_names;  // stable storage for descriptions
};

State g;
std::atomic<DWORD> g_error{BASSMOD_OK};
thread_local bool t_on_audio_thread = false;

template <typename T>
T Fail(DWORD code, T value) {
    g_error.store(code);
    return value;
}

template <typename T>
T Ok(T value) {
    g_error.store(BASSMOD_OK);
    return value;
}

// Mixes into `stream` as the device's callback and BASSMOD_Render do; runs
// the syncs that came due once the state lock is released.
void AudioCallback(void*, uint8_t* stream, int len) {
    t_on_audio_thread = true;
    const auto start = std::chrono::steady_clock::now();
    std::lock_guard<std::recursive_mutex> syncs(g.sync_mutex);
    {
        std::lock_guard<std::mutex> lk(g.lock);
        const int frames = len / static_cast<int>(sizeof(int16_t)) / g.channels;
        if (g.music) {
            g.music->Render(reinterpret_cast<int16_t*>(stream), frames, g.fired);
        } else {
            std::memset(stream, 0, static_cast<size_t>(len));
        }
        const double spent =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double span = static_cast<double>(frames) / g.rate;
        g.cpu = 0.9f * g.cpu + 0.1f * static_cast<float>(100.0 * spent / span);
    }
    // The procedures run outside the state lock but inside sync_mutex, so
    // that removing a sync waits for a call of it that is under way.
    for (const FiredSync& f : g.fired) f.proc(f.handle, f.data, f.user);
    g.fired.clear();
    t_on_audio_thread = false;
}

// Opens a module file for reading. On POSIX systems without waiting: a FIFO
// at the name would block an ordinary open until some writer came.
std::FILE* OpenModuleFile(const char* path) {
#ifdef _WIN32
    return std::fopen(path, "rb");
#else
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::FILE* f = fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
#endif
}

bool ReadFile(const char* path, DWORD offset, DWORD length, std::vector<uint8_t>& out,
              DWORD* error) {
    std::FILE* f = OpenModuleFile(path);
    if (!f) {
        *error = BASSMOD_ERROR_FILEOPEN;
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(f, std::fclose);
    // A folder opens for reading on POSIX systems but holds no module.
    struct stat st {};
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = BASSMOD_ERROR_FILEOPEN;
        return false;
    }
    if (std::fseek(f, 0, SEEK_END) != 0) {
        *error = BASSMOD_ERROR_FILEOPEN;
        return false;
    }
    const long size = std::ftell(f);
    if (size < 0) {
        *error = BASSMOD_ERROR_FILEOPEN;
        return false;
    }
    if (offset > static_cast<unsigned long>(size)) {
        *error = BASSMOD_ERROR_ILLPARAM;
        return false;
    }
    const unsigned long avail = static_cast<unsigned long>(size) - offset;
    const unsigned long want = length ? length : avail;
    if (want > avail) {
        *error = BASSMOD_ERROR_ILLPARAM;
        return false;
    }
    if (want > static_cast<unsigned long>(kMaxFileBytes)) {
        *error = BASSMOD_ERROR_FILEFORM;
        return false;
    }
    try {
        out.resize(want);
    } catch (const std::bad_alloc&) {
        *error = BASSMOD_ERROR_MEM;
        return false;
    }
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 ||
        std::fread(out.data(), 1, want, f) != want) {
        *error = BASSMOD_ERROR_FILEOPEN;
        return false;
    }
    return true;
}

// With the ramping flag, freeing the music or the player fades the sound out
// as a stop does (kRampFrames, about 6 ms), so that the output ends on
// silence instead of mid-waveform. Starts the fade; the caller holds g.lock.
// False when there is nothing to fade, or when the caller is the audio
// thread, which cannot wait for its own next callback.
bool StartFadeOut() {
    if (t_on_audio_thread || !g.initialized || !g.music) return false;
    // Rendering on request: no one renders the fade but the caller.
    if (g.render_on_request) return false;
    if (!(g.music->Flags() & BASSMOD_MUSIC_RAMP) || !g.music->Sounding()) return false;
    g.music->Stop();
    return true;
}

// Waits, without the locks, until the audio thread has rendered the fade:
// at most one device period (the next callback renders all of it).
void WaitForFadeOut() {
#ifdef __EMSCRIPTEN__
    // In a browser page the output's callback runs on this very thread,
    // between the page's frames: it cannot render the fade while we wait.
    return;
#endif
    const auto limit = std::chrono::steady_clock::now() + kFadeOutWait;
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(g.lock);
            if (!g.music || !g.music->Sounding()) return;
        }
        if (std::chrono::steady_clock::now() > limit) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Closes the device if the library is unloaded while still initialised:
// otherwise the audio thread would call into unmapped code.
struct UnloadGuard {
    ~UnloadGuard() {
        output::DeviceId dev = 0;
        {
            std::lock_guard<std::mutex> lk(g.lock);
            if (!g.initialized) return;
            if (g.render_on_request) {
                g.music.reset();
                g.initialized = false;
                return;
            }
            dev = g.device;
        }
        output::Close(dev);
        output::Release();
        std::lock_guard<std::mutex> lk(g.lock);
        g.music.reset();
        g.initialized = false;
    }
} g_unload_guard;

}  // namespace

BASSMOD_EXPORT DWORD BASSMOD_CALL BASSMOD_GetVersion(void) { return BASSMOD_VERSION; }

BASSMOD_EXPORT DWORD BASSMOD_CALL BASSMOD_ErrorGetCode(void) { return g_error.load(); }

BASSMOD_EXPORT const char* BASSMOD_CALL BASSMOD_GetDeviceDescription(int device) {
    static const char* const kDefault = "Default output device";
    if (device == -1) return Ok(kDefault);
    if (device < -1) return Fail<const char*>(BASSMOD_ERROR_DEVICE, nullptr);
    if (t_on_audio_thread) return Fail<const char*>(BASSMOD_ERROR_BUSY, nullptr);
    std::lock_guard<std::mutex> dm(g.device_mutex);
    // Enumerating needs the output system; its uses are counted.
    if (!output::Acquire()) return Fail<const char*>(BASSMOD_ERROR_DRIVER, nullptr);
    const char* result = nullptr;
    if (device < output::DeviceCount()) {
        if (const char* name = output::DeviceName(device))
            result = g.device_names.insert(name).first->c_str();
    }
    output::Release();
    return result ? Ok(result) : Fail<const char*>(BASSMOD_ERROR_DEVICE, nullptr);
}

// Takes the output system and opens the device; 0 and the error when
// either fails.
output::DeviceId OpenDevice(int device, int rate, int channels, DWORD* error) {
    if (!output::Acquire()) {
        *error = BASSMOD_ERROR_DRIVER;
        return 0;
    }
    const char* name = nullptr;
    if (device >= 0) {
        if (device >= output::DeviceCount() || !(name = output::DeviceName(device))) {
            output::Release();
            *error = BASSMOD_ERROR_DEVICE;
            return 0;
        }
    }
    const output::DeviceId dev = output::Open(name, rate, channels, kDeviceFrames, AudioCallback);
    if (dev == 0) {
        output::Release();
        *error = BASSMOD_ERROR_DRIVER;
    }
    return dev;
}

// Opening the output can wait on a sound server that accepts and never
// answers; the caller (a program's user-interface thread) never waits longer
// than kOpenDeadline. The opening goes on in its own thread; if it finishes
// after the caller gave up, it closes what it opened. Its code stays loaded
// until then, even if the caller unloads the library. An opening that ends in
// time is joined: its thread is gone before Init returns, so a caller may free
// the player and unload the library at once.
struct Opening {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    output::DeviceId device = 0;
    DWORD error = BASSMOD_OK;
};

output::DeviceId OpenDeviceInTime(int device, int rate, int channels, DWORD* error) {
#ifdef __EMSCRIPTEN__
    // A browser page has no threads, and its output (WebAudio) opens at once.
    return OpenDevice(device, rate, channels, error);
#endif
    auto opening = std::make_shared<Opening>();
    std::thread opener;
    try {
        opener = std::thread([opening, device, rate, channels] {
            DWORD err = BASSMOD_OK;
            const output::DeviceId dev = OpenDevice(device, rate, channels, &err);
            output::ThreadDone();
            std::lock_guard<std::mutex> lk(opening->lock);
            if (opening->abandoned) {
                if (dev) {
                    output::Close(dev);
                    output::Release();
                }
                return;
            }
            opening->done = true;
            opening->device = dev;
            opening->error = err;
            opening->finished.notify_one();
        });
    } catch (const std::exception&) {
        // No thread to open it: std::system_error, or on Windows the
        // library's own exception for it (runtime_win.cpp).
        *error = BASSMOD_ERROR_MEM;
        return 0;
    }
    std::unique_lock<std::mutex> lk(opening->lock);
    if (!opening->finished.wait_for(lk, kOpenDeadline, [&] { return opening->done; })) {
        opening->abandoned = true;
        output::StayLoaded();
        lk.unlock();
        opener.detach();
        *error = BASSMOD_ERROR_DRIVER;
        return 0;
    }
    lk.unlock();
    opener.join();
    *error = opening->error;
    return opening->device;
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_Init(int device, DWORD freq, DWORD flags) {
    if (t_on_audio_thread) return Fail(BASSMOD_ERROR_BUSY, 0);
    std::lock_guard<std::mutex> dm(g.device_mutex);
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (g.initialized) return Fail(BASSMOD_ERROR_ALREADY, 0);
    }
    if (flags & ~BASSMOD_DEVICE_MONO) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    if (freq < 4000 || freq > 49170) return Fail(BASSMOD_ERROR_FORMAT, 0);
    if (device < -1) return Fail(BASSMOD_ERROR_DEVICE, 0);
    const int channels = (flags & BASSMOD_DEVICE_MONO) ? 1 : 2;
    // Room for the syncs due in one callback, made before the audio thread
    // exists: the callback must not allocate when the first one fires.
    g.fired.reserve(16);
    bool on_request = false;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        on_request = g.render_on_request;
        if (on_request) {
            g.initialized = true;
            g.device = 0;
            g.rate = static_cast<int>(freq);
            g.channels = channels;
            g.volume = 100;
            g.cpu = 0.0f;
        }
    }
    if (on_request) return Ok(1);
    DWORD error = BASSMOD_OK;
    const output::DeviceId dev = OpenDeviceInTime(device, static_cast<int>(freq), channels, &error);
    if (dev == 0) return Fail(error, 0);
    {
        std::lock_guard<std::mutex> lk(g.lock);
        g.initialized = true;
        g.device = dev;
        g.rate = static_cast<int>(freq);
        g.channels = channels;
        g.volume = 100;
        g.cpu = 0.0f;
    }
    output::Start(dev);
    return Ok(1);
}

BASSMOD_EXPORT void BASSMOD_CALL BASSMOD_Free(void) {
    if (t_on_audio_thread) {
        g_error.store(BASSMOD_ERROR_BUSY);
        return;
    }
    std::lock_guard<std::mutex> dm(g.device_mutex);
    bool fading = false;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        fading = StartFadeOut();
    }
    if (fading) WaitForFadeOut();
    output::DeviceId dev = 0;
    bool on_request = false;
    std::unique_ptr<Music> old;
    {
        std::lock_guard<std::recursive_mutex> syncs(g.sync_mutex);
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.initialized) {
            g_error.store(BASSMOD_ERROR_INIT);
            return;
        }
        old = std::move(g.music);
        dev = g.device;
        on_request = g.render_on_request;
        g.device = 0;
        g.initialized = false;
    }
    if (on_request) {
        g_error.store(BASSMOD_OK);
        return;
    }
    // Outside the locks: closing waits for the audio thread to finish.
    output::Close(dev);
    output::Release();
    g_error.store(BASSMOD_OK);
}

BASSMOD_EXPORT float BASSMOD_CALL BASSMOD_GetCPU(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.initialized) return Fail(BASSMOD_ERROR_INIT, 0.0f);
    return Ok(g.cpu);
}

BASSMOD_EXPORT DWORD BASSMOD_CALL BASSMOD_GetVolume(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.initialized) return Fail(BASSMOD_ERROR_INIT, kFailed);
    return Ok(static_cast<DWORD>(g.volume));
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_SetVolume(DWORD volume) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.initialized) return Fail(BASSMOD_ERROR_INIT, 0);
    if (volume > 100) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    g.volume = static_cast<int>(volume);
    if (g.music) g.music->SetOutputGain(g.volume, g.amplify);
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicLoad(BOOL mem, const void* file, DWORD offset,
                                                   DWORD length, DWORD flags) {
    int rate = 0, channels = 0;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.initialized) return Fail(BASSMOD_ERROR_INIT, 0);
        rate = g.rate;
        channels = g.channels;
    }
    if (!file || (flags & ~kLoadFlags)) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    DWORD error = BASSMOD_OK;
    std::vector<uint8_t> owned;
    std::span<const uint8_t> bytes;
    if (mem) {
        if (length == 0) return Fail(BASSMOD_ERROR_ILLPARAM, 0);  // nothing to load
        bytes = std::span<const uint8_t>(static_cast<const uint8_t*>(file) + offset, length);
    } else {
        if (!ReadFile(static_cast<const char*>(file), offset, length, owned, &error))
            return Fail(error, 0);
        bytes = owned;
    }
    // Parsing happens outside the lock so the audio thread is never held up.
    std::unique_ptr<Music> music = Music::Load(bytes, rate, channels, flags, &error);
    if (!music) return Fail(error, 0);
    std::unique_ptr<Music> old;
    {
        std::lock_guard<std::recursive_mutex> syncs(g.sync_mutex);
        std::lock_guard<std::mutex> lk(g.lock);
        // Free and Init may have run meanwhile, at another rate.
        if (!g.initialized || g.rate != rate || g.channels != channels)
            return Fail(BASSMOD_ERROR_INIT, 0);
        g.amplify = 50;
        g.scaler = 1;
        music->SetOutputGain(g.volume, g.amplify);
        old = std::move(g.music);
        g.music = std::move(music);
    }
    return Ok(1);
}

BASSMOD_EXPORT void BASSMOD_CALL BASSMOD_MusicFree(void) {
    bool fading = false;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.music) {
            g_error.store(BASSMOD_ERROR_HANDLE);
            return;
        }
        fading = StartFadeOut();
    }
    if (fading) WaitForFadeOut();
    std::unique_ptr<Music> old;
    {
        std::lock_guard<std::recursive_mutex> syncs(g.sync_mutex);
        std::lock_guard<std::mutex> lk(g.lock);
        old = std::move(g.music);
    }
    g_error.store(BASSMOD_OK);
}

BASSMOD_EXPORT const char* BASSMOD_CALL BASSMOD_MusicGetName(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail<const char*>(BASSMOD_ERROR_HANDLE, nullptr);
    return Ok(g.music->Name().c_str());
}

BASSMOD_EXPORT DWORD BASSMOD_CALL BASSMOD_MusicGetLength(BOOL playlen) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, kFailed);
    return Ok(playlen ? g.music->DurationMs() : static_cast<DWORD>(g.music->Orders()));
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicPlay(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    g.music->Play();
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicPlayEx(DWORD pos, int flags, BOOL reset) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    if (flags != -1 && (static_cast<DWORD>(flags) & ~kLoadFlags))
        return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    if (flags != -1) g.music->SetFlags(static_cast<DWORD>(flags));
    if (reset) g.music->ResetPlayback();
    if (pos != kFailed &&
        !g.music->SetPosition(static_cast<int>(pos & 0xFFFF), static_cast<int>(pos >> 16)))
        return Fail(BASSMOD_ERROR_POSITION, 0);
    g.music->Play();
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicSetAmplify(DWORD amp) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    if (amp > 100) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    g.amplify = static_cast<int>(amp);
    g.music->SetOutputGain(g.volume, g.amplify);
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicSetPanSep(DWORD pan) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    if (pan > 100) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    g.music->SetPanSep(static_cast<int>(pan));
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicSetPositionScaler(DWORD scale) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    if (scale < 1 || scale > 256) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    g.scaler = static_cast<int>(scale);
    return Ok(1);
}

BASSMOD_EXPORT DWORD BASSMOD_CALL BASSMOD_MusicIsActive(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail<DWORD>(BASSMOD_ERROR_HANDLE, BASSMOD_ACTIVE_STOPPED);
    return Ok(g.music->Active());
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicStop(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    g.music->Stop();
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicPause(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    if (g.music->Active() != BASSMOD_ACTIVE_PLAYING) return Fail(BASSMOD_ERROR_NOPLAY, 0);
    g.music->Pause();
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicSetPosition(DWORD pos) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, 0);
    if (!g.music->SetPosition(static_cast<int>(pos & 0xFFFF), static_cast<int>(pos >> 16)))
        return Fail(BASSMOD_ERROR_POSITION, 0);
    return Ok(1);
}

BASSMOD_EXPORT DWORD BASSMOD_CALL BASSMOD_MusicGetPosition(void) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail(BASSMOD_ERROR_HANDLE, kFailed);
    return Ok(g.music->Position(g.scaler));
}

BASSMOD_EXPORT HSYNC BASSMOD_CALL BASSMOD_MusicSetSync(DWORD type, DWORD param, SYNCPROC* proc,
                                                       void* user) {
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music) return Fail<HSYNC>(BASSMOD_ERROR_HANDLE, 0);
    const DWORD kind = type & ~BASSMOD_SYNC_ONETIME;
    if (!proc || (kind != BASSMOD_SYNC_POS && kind != BASSMOD_SYNC_END))
        return Fail<HSYNC>(BASSMOD_ERROR_ILLPARAM, 0);
    HSYNC h = g.next_sync++;
    if (g.next_sync == 0) g.next_sync = 1;
    return Ok(g.music->AddSync(type, param, proc, user, h));
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_MusicRemoveSync(HSYNC sync) {
    std::lock_guard<std::recursive_mutex> syncs(g.sync_mutex);
    std::lock_guard<std::mutex> lk(g.lock);
    if (!g.music || !g.music->RemoveSync(sync)) return Fail(BASSMOD_ERROR_HANDLE, 0);
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_SetRenderOnRequest(BOOL on) {
    std::lock_guard<std::mutex> dm(g.device_mutex);
    std::lock_guard<std::mutex> lk(g.lock);
    if (g.initialized) return Fail(BASSMOD_ERROR_ALREADY, 0);
    g.render_on_request = on != 0;
    return Ok(1);
}

BASSMOD_EXPORT BOOL BASSMOD_CALL BASSMOD_Render(void* buffer, DWORD frames) {
    if (t_on_audio_thread) return Fail(BASSMOD_ERROR_BUSY, 0);
    int channels = 0;
    {
        std::lock_guard<std::mutex> lk(g.lock);
        if (!g.initialized || !g.render_on_request) return Fail(BASSMOD_ERROR_INIT, 0);
        channels = g.channels;
    }
    if (!buffer || frames > 0x10000000u) return Fail(BASSMOD_ERROR_ILLPARAM, 0);
    // As the device's thread would: syncs fired here may call back in, but
    // not Init, Free or Render.
    AudioCallback(nullptr, static_cast<uint8_t*>(buffer),
                  static_cast<int>(frames) * channels * static_cast<int>(sizeof(int16_t)));
    return Ok(1);
}
