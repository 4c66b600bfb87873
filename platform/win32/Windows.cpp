// The imitations of the intro's system calls, over the OS layer. On Windows
// the system's own calls serve and nothing here is built.
#include "Windows.h"

#include <cstring>
#include <string>

#include "Os.h"

DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer) {
    const std::string path = os::PrivateTempFolder();
    if (path.empty()) return 0;
    if (path.size() + 1 > nBufferLength || !lpBuffer) return static_cast<DWORD>(path.size() + 1);
    std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
    return static_cast<DWORD>(path.size());
}

UINT SetErrorMode(UINT uMode) { return os::SetErrorMode(uMode); }

HMODULE LoadLibraryA(const char* lpLibFileName) {
    if (!lpLibFileName) return nullptr;
    return static_cast<HMODULE>(os::OpenLibrary(lpLibFileName));
}

FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName) {
    if (!hModule || !lpProcName) return nullptr;
    return reinterpret_cast<FARPROC>(os::LibrarySymbol(hModule, lpProcName));
}

BOOL FreeLibrary(HMODULE hLibModule) {
    if (!hLibModule) return 0;
    return os::CloseLibrary(hLibModule) ? 1 : 0;
}
