// The output through SDL2's audio.
#include <SDL.h>
#include <dlfcn.h>

#include "output.h"

namespace bassmod::output {

bool Acquire() { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

// When nothing else in the process uses SDL, SDL's own globals are released
// too, so that unloading the library (which may unload SDL with it) leaves
// nothing behind.
void Release() {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

int DeviceCount() { return SDL_GetNumAudioDevices(0); }

const char* DeviceName(int index) { return SDL_GetAudioDeviceName(index, 0); }

DeviceId Open(const char* name, int rate, int channels, int frames, Callback callback) {
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = static_cast<Uint16>(frames);
    want.callback = callback;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    return SDL_OpenAudioDevice(name, 0, &want, &have, 0);
}

void Start(DeviceId device) { SDL_PauseAudioDevice(device, 0); }

void Close(DeviceId device) { SDL_CloseAudioDevice(device); }

// SDL keeps per-thread data (its error text) for every thread that calls it
// and frees it only for threads it started itself.
void ThreadDone() { SDL_TLSCleanup(); }

void StayLoaded() {
    // A new reference that marks the library as never to be unmapped.
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&StayLoaded), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace bassmod::output
