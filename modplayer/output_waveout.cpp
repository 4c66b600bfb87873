// The output through Windows' own waveOut: a few buffers queued on the
// device, refilled on a thread of ours whenever the device hands one back.
// Its latency is what is queued: kBuffers buffers of `frames` frames.
// <windows.h> first: mmsystem.h uses its types.
// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <atomic>
#include <cstring>
#include <vector>

#include "output.h"

namespace bassmod::output {

namespace {

// Three buffers: one playing, one queued behind it, one being filled, so a
// late refill of up to a buffer's length is not heard.
constexpr int kBuffers = 3;

struct Device {
    HWAVEOUT wave = nullptr;
    HANDLE wake = nullptr;  // set by the device when a buffer is done, and by Start and Close
    HANDLE thread = nullptr;
    HMODULE self = nullptr;  // our own module, held while the thread runs
    Callback callback = nullptr;
    int rate = 0, block = 0;  // frames a second, bytes a frame
    std::atomic<bool> started{false};
    std::atomic<bool> stopping{false};
    std::vector<uint8_t> memory;
    WAVEHDR headers[kBuffers]{};
};

// The player opens one device at a time; its id is 1.
Device* g_device = nullptr;
WAVEOUTCAPSA g_caps;

// Fills and queues every buffer the device does not hold. Filling in any
// order keeps the sound continuous: each buffer is queued behind the others.
DWORD WINAPI Pump(void* arg) {
    auto* d = static_cast<Device*>(arg);
    for (;;) {
        WaitForSingleObject(d->wake, INFINITE);
        if (d->stopping.load()) break;
        if (!d->started.load()) continue;
        for (WAVEHDR& h : d->headers) {
            if (h.dwFlags & WHDR_INQUEUE) continue;
            d->callback(nullptr, reinterpret_cast<uint8_t*>(h.lpData),
                        static_cast<int>(h.dwBufferLength));
            waveOutWrite(d->wave, &h, sizeof h);
        }
    }
    // The thread's last instructions must not run in a module that its
    // owner has meanwhile unloaded; this call does not return here.
    FreeLibraryAndExitThread(d->self, 0);
    return 0;
}

void Destroy(Device* d) {
    if (d->wave) {
        waveOutReset(d->wave);
        for (WAVEHDR& h : d->headers)
            if (h.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(d->wave, &h, sizeof h);
        waveOutClose(d->wave);
    }
    if (d->wake) CloseHandle(d->wake);
    delete d;
}

UINT DeviceNumber(const char* name) {
    if (!name) return WAVE_MAPPER;
    const UINT count = waveOutGetNumDevs();
    for (UINT i = 0; i < count; ++i) {
        WAVEOUTCAPSA caps{};
        if (waveOutGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            std::strcmp(caps.szPname, name) == 0)
            return i;
    }
    return static_cast<UINT>(-2);  // no such device: waveOutOpen refuses it
}

}  // namespace

bool Acquire() { return true; }

void Release() {}

int DeviceCount() { return static_cast<int>(waveOutGetNumDevs()); }

const char* DeviceName(int index) {
    if (index < 0 ||
        waveOutGetDevCapsA(static_cast<UINT>(index), &g_caps, sizeof g_caps) != MMSYSERR_NOERROR)
        return nullptr;
    return g_caps.szPname;
}

DeviceId Open(const char* name, int rate, int channels, int frames, Callback callback) {
    if (g_device || frames <= 0) return 0;
    auto* d = new (std::nothrow) Device;
    if (!d) return 0;
    d->callback = callback;
    d->rate = rate;
    d->block = channels * 2;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    const size_t bytes = static_cast<size_t>(frames) * format.nBlockAlign;
    d->wake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    try {
        d->memory.assign(bytes * kBuffers, 0);
    } catch (...) {
        Destroy(d);
        return 0;
    }
    if (!d->wake ||
        waveOutOpen(&d->wave, DeviceNumber(name), &format, reinterpret_cast<DWORD_PTR>(d->wake), 0,
                    CALLBACK_EVENT) != MMSYSERR_NOERROR) {
        d->wave = nullptr;
        Destroy(d);
        return 0;
    }
    for (int i = 0; i < kBuffers; ++i) {
        WAVEHDR& h = d->headers[i];
        h.lpData = reinterpret_cast<LPSTR>(d->memory.data() + i * bytes);
        h.dwBufferLength = static_cast<DWORD>(bytes);
        if (waveOutPrepareHeader(d->wave, &h, sizeof h) != MMSYSERR_NOERROR) {
            Destroy(d);
            return 0;
        }
    }
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&Pump),
                            &d->self)) {
        Destroy(d);
        return 0;
    }
    d->thread = CreateThread(nullptr, 0, Pump, d, 0, nullptr);
    if (!d->thread) {
        FreeLibrary(d->self);
        Destroy(d);
        return 0;
    }
    g_device = d;
    return 1;
}

void Start(DeviceId device) {
    if (device != 1 || !g_device) return;
    g_device->started.store(true);
    SetEvent(g_device->wake);
}

void Close(DeviceId device) {
    if (device != 1 || !g_device) return;
    Device* d = g_device;
    g_device = nullptr;
    d->stopping.store(true);
    SetEvent(d->wake);
    WaitForSingleObject(d->thread, INFINITE);
    CloseHandle(d->thread);
    // Let what is queued play out, as a device that is closed on other
    // systems does: a fade-out rendered just before would otherwise be cut.
    const ULONGLONG limit = GetTickCount64() + 20 +
                            1000ull * kBuffers * d->headers[0].dwBufferLength /
                                (static_cast<ULONGLONG>(d->rate) * d->block);
    for (;;) {
        bool queued = false;
        for (const WAVEHDR& h : d->headers) queued = queued || (h.dwFlags & WHDR_INQUEUE);
        if (!queued || GetTickCount64() > limit) break;
        Sleep(1);
    }
    Destroy(d);
}

// waveOut keeps nothing for the calling thread.
void ThreadDone() {}

void StayLoaded() {
    HMODULE self;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCSTR>(&StayLoaded), &self);
}

}  // namespace bassmod::output
