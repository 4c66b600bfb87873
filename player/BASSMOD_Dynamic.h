// Run-time binding of the module player library: the library is loaded
// from a file and its entry points are looked up by name. The names and
// types are those of the library's list of exports (bassmod_exports.h),
// from whose rows marked bound the binding's look-ups are made. The library
// uses the system's standard calling convention (WINAPI), which a row that
// disagrees in BASSMOD_Dynamic.cpp does not compile against.
#pragma once

#include <cstdint>
#include <string>

#include "Windows.h"

using HSYNC = uint32_t;
using SYNCPROC = void WINAPI(HSYNC handle, DWORD data, void* user);

extern HMODULE BassModHandle;

extern DWORD(WINAPI* BASSMOD_GetVersion)();
extern const char*(WINAPI* BASSMOD_GetDeviceDescription)(int device);
extern DWORD(WINAPI* BASSMOD_ErrorGetCode)();
extern BOOL(WINAPI* BASSMOD_Init)(int device, DWORD freq, DWORD flags);
extern void(WINAPI* BASSMOD_Free)();
extern float(WINAPI* BASSMOD_GetCPU)();
extern DWORD(WINAPI* BASSMOD_GetVolume)();
extern BOOL(WINAPI* BASSMOD_SetVolume)(DWORD volume);
extern BOOL(WINAPI* BASSMOD_MusicLoad)(BOOL mem, const void* file, DWORD offset, DWORD length,
                                       DWORD flags);
extern void(WINAPI* BASSMOD_MusicFree)();
extern BOOL(WINAPI* BASSMOD_MusicPlay)();
extern BOOL(WINAPI* BASSMOD_MusicPlayEx)(DWORD pos, int flags, BOOL reset);
extern BOOL(WINAPI* BASSMOD_MusicSetAmplify)(DWORD amp);
extern BOOL(WINAPI* BASSMOD_MusicSetPanSep)(DWORD pan);
extern BOOL(WINAPI* BASSMOD_MusicSetPositionScaler)(DWORD scale);
extern DWORD(WINAPI* BASSMOD_MusicIsActive)();
extern BOOL(WINAPI* BASSMOD_MusicStop)();
extern BOOL(WINAPI* BASSMOD_MusicPause)();
extern DWORD(WINAPI* BASSMOD_MusicGetLength)(BOOL playlen);
extern BOOL(WINAPI* BASSMOD_MusicSetPosition)(DWORD pos);
extern DWORD(WINAPI* BASSMOD_MusicGetPosition)();
extern HSYNC(WINAPI* BASSMOD_MusicSetSync)(DWORD type, DWORD param, SYNCPROC* proc, void* user);
extern BOOL(WINAPI* BASSMOD_MusicRemoveSync)(HSYNC sync);

bool LoadBassModDll(const std::string& Path, const std::string& DllName);
void UnloadBassModDll();
