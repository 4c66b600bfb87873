/*
 * Looks up the library's two render-on-request entry points by name in the library already loaded,
 * outside the binding's list of exports. BindBassModRender clears both pointers first and sets
 * them only together, so after a failed call both stay null.
 */
#include "BASSMOD_Render.h"

BOOL (*BASSMOD_SetRenderOnRequest)(BOOL) = nullptr;
BOOL (*BASSMOD_Render)(void*, DWORD) = nullptr;

namespace {
template <class F>
F* Look(const char* name) {
    // Through the generic function type, as the binding's own look-ups do.
    return reinterpret_cast<F*>(reinterpret_cast<void (*)()>(GetProcAddress(BassModHandle, name)));
}
}  // namespace

bool BindBassModRender() {
    BASSMOD_SetRenderOnRequest = nullptr;
    BASSMOD_Render = nullptr;
    if (BassModHandle == 0) return false;
    auto setMode = Look<BOOL(BOOL)>("BASSMOD_SetRenderOnRequest");
    auto render = Look<BOOL(void*, DWORD)>("BASSMOD_Render");
    if (!setMode || !render) return false;
    BASSMOD_SetRenderOnRequest = setMode;
    BASSMOD_Render = render;
    return true;
}
