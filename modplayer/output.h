// The sound output the player plays through: one device at a time, 16-bit
// signed samples, filled by a callback on the output's own thread. SDL2's
// audio on Linux (output_sdl.cpp), Windows' own waveOut on Windows
// (output_waveout.cpp), so that the Windows library carries no SDL.
#pragma once

#include <cstdint>

namespace bassmod::output {

using DeviceId = uint32_t;  // 0: none
// Fills `len` bytes of interleaved samples; runs on the output's thread.
using Callback = void (*)(void* user, uint8_t* stream, int len);

// Takes and gives back a use of the output system; every other call but
// Close is made between the two. Uses are counted.
bool Acquire();
void Release();

int DeviceCount();
// Name of device `index`, valid until the next call; null when there is none.
const char* DeviceName(int index);

// Opens device `name` (null: the system's default) for `channels` channels at
// `rate` Hz, about `frames` frames per callback, silent until Start. 0 when
// the device cannot be opened.
DeviceId Open(const char* name, int rate, int channels, int frames, Callback callback);
void Start(DeviceId device);
// Stops and closes; when it returns, the callback is not running and will
// not run again.
void Close(DeviceId device);
// Lets go of what the output system keeps for the calling thread; called by
// a thread of ours that made calls above, before it ends.
void ThreadDone();
// Keeps the library this code is in loaded until the process ends, whoever
// unloads it: a thread of ours goes on running in it (an output still
// opening after its caller gave up on it).
void StayLoaded();

}  // namespace bassmod::output
