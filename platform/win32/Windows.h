// The few system calls the intro makes. On Windows they are the system's
// own; elsewhere they are imitations over the OS layer, with the same names,
// types and widths, so that the intro's code reads the same on both.
#pragma once

#if defined(_WIN32)

// Without the rarely used parts, and without the min and max macros that
// would break std::min and std::max in every unit that includes this. On
// Windows this folder is on the quoted-include path only, so that this is
// the system's header even where file names ignore case.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#else

#include <cstdint>

using DWORD = uint32_t;  // 32 bits wide, as on Windows
using UINT = unsigned int;
using BOOL = int;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;  // null means no module
using FARPROC = void (*)();

// The system's standard calling convention, in which libraries' entry points
// are declared: there is one only, the C one.
#ifndef WINAPI
#define WINAPI
#endif

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// The user's private temporary folder with its trailing delimiter: a folder
// "korvane-<uid>" inside $TMPDIR (or /tmp), made 0700 where missing. Where
// that name is a link, not a folder, someone else's or open to others, a
// fresh private folder with an unguessable name beside it is used instead:
// the intro writes a library there and later loads it. A folder that cannot
// be made is named all the same, and writing into it fails. Returns the
// length written (without the terminating zero), the size needed when the
// buffer is too small, or 0 when no folder can be named.
DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer);

// The error mode has no effect here (no system dialogs exist); it is kept so
// that callers can save and restore it.
UINT SetErrorMode(UINT uMode);

HMODULE LoadLibraryA(const char* lpLibFileName);
FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName);
BOOL FreeLibrary(HMODULE hLibModule);

#endif
