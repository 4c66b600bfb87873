// A library that leaves a mark when any process loads it: the file that
// KORVANE_MARK names (created, left empty). The hostile-folder test plants it
// where the intro's player library goes; the mark must never appear.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH];
        const DWORD n = GetEnvironmentVariableA("KORVANE_MARK", path, sizeof path);
        if (n > 0 && n < sizeof path) {
            HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
    }
    return TRUE;
}
