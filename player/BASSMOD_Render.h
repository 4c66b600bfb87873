// The player library's render-on-request entry points, bound from the
// library the intro loaded (BassModHandle). The intro never needs them: a
// program that writes the sound into a file instead of playing it looks
// them up once the library is loaded, before the intro's own BASSMOD_Init.
#pragma once

#include "BASSMOD_Dynamic.h"

extern BOOL (*BASSMOD_SetRenderOnRequest)(BOOL on);
extern BOOL (*BASSMOD_Render)(void* buffer, DWORD frames);

// Looks both names up in the loaded library; false (and neither set) when
// no library is loaded or either name is missing.
bool BindBassModRender();
