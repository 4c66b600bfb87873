// The SDL driver's error box on Windows: the system's own message box (stop
// icon, one OK button), owned by the intro's window where there is one.
// Kept in a file of its own so that <windows.h> and its macros stay out of
// the driver.
#if defined(_WIN32)

#include <SDL.h>
#include <SDL_syswm.h>
#include <windows.h>

namespace backend {

void ShowWindowsErrorBox(SDL_Window* owner, const char* caption, const char* text) {
    HWND hwnd = nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (owner && SDL_GetWindowWMInfo(owner, &info) && info.subsystem == SDL_SYSWM_WINDOWS)
        hwnd = info.info.win.window;
    MessageBoxA(hwnd, text, caption, MB_OK | MB_ICONSTOP);
}

}  // namespace backend

#endif
