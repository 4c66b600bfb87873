/*
 * The player library's exported entry points: one row each, and nothing else.
 *
 * This folder is the library's published face, not its code: the rows are
 * the facts a user of the file needs (the names it looks up and their C
 * types), so the intro's binding may read them here as it would read a
 * vendor's list, and still meets the library only as a file and these names.
 *
 * From these rows come the version script and the .def file (written by
 * CMake into the build tree: modplayer/exports/exports.cmake), the binding's
 * look-ups (player/BASSMOD_Dynamic.cpp), the check that bassmod.h declares
 * each as listed (bassmod.cpp), the export tests and the fake library.
 *
 * A row is X(name, return type, (parameters), (argument names), bound):
 * the argument names let a stand-in pass the arguments on or log them; bound
 * is 1 when the intro's binding looks the name up, 0 when it does not.
 * The includer supplies BOOL, DWORD, HSYNC and SYNCPROC: the library's own
 * header and Windows' give DWORD different types of the same size.
 * Rows are in the order of the DLL's export ordinals.
 */
#ifndef BASSMOD_EXPORTS_H
#define BASSMOD_EXPORTS_H

/* The calling convention of every entry point and of a SYNCPROC: on Windows
 * the system's standard one (the called function removes its arguments), in
 * which the binding declares them; elsewhere the C one. On 32-bit Windows it
 * decorates a function's symbol (BASSMOD_Init@12): the .def file exports the
 * plain names. */
#ifdef _WIN32
#define BASSMOD_CALL __stdcall
#else
#define BASSMOD_CALL
#endif

/* clang-format off */
#define BASSMOD_EXPORTS(X)                                                                                                                                       \
    X(BASSMOD_GetVersion,             DWORD,       (void),                                                                (),                                 1) \
    X(BASSMOD_GetDeviceDescription,   const char*, (int device),                                                          (device),                           1) \
    X(BASSMOD_ErrorGetCode,           DWORD,       (void),                                                                (),                                 1) \
    X(BASSMOD_Init,                   BOOL,        (int device, DWORD freq, DWORD flags),                                 (device, freq, flags),              1) \
    X(BASSMOD_Free,                   void,        (void),                                                                (),                                 1) \
    X(BASSMOD_GetCPU,                 float,       (void),                                                                (),                                 1) \
    X(BASSMOD_GetVolume,              DWORD,       (void),                                                                (),                                 1) \
    X(BASSMOD_SetVolume,              BOOL,        (DWORD volume),                                                        (volume),                           1) \
    X(BASSMOD_MusicLoad,              BOOL,        (BOOL mem, const void* file, DWORD offset, DWORD length, DWORD flags), (mem, file, offset, length, flags), 1) \
    X(BASSMOD_MusicFree,              void,        (void),                                                                (),                                 1) \
    X(BASSMOD_MusicGetName,           const char*, (void),                                                                (),                                 0) \
    X(BASSMOD_MusicPlay,              BOOL,        (void),                                                                (),                                 1) \
    X(BASSMOD_MusicPlayEx,            BOOL,        (DWORD pos, int flags, BOOL reset),                                    (pos, flags, reset),                1) \
    X(BASSMOD_MusicSetAmplify,        BOOL,        (DWORD amp),                                                           (amp),                              1) \
    X(BASSMOD_MusicSetPanSep,         BOOL,        (DWORD pan),                                                           (pan),                              1) \
    X(BASSMOD_MusicSetPositionScaler, BOOL,        (DWORD scale),                                                         (scale),                            1) \
    X(BASSMOD_MusicIsActive,          DWORD,       (void),                                                                (),                                 1) \
    X(BASSMOD_MusicStop,              BOOL,        (void),                                                                (),                                 1) \
    X(BASSMOD_MusicPause,             BOOL,        (void),                                                                (),                                 1) \
    X(BASSMOD_MusicGetLength,         DWORD,       (BOOL playlen),                                                        (playlen),                          1) \
    X(BASSMOD_MusicSetPosition,       BOOL,        (DWORD pos),                                                           (pos),                              1) \
    X(BASSMOD_MusicGetPosition,       DWORD,       (void),                                                                (),                                 1) \
    X(BASSMOD_MusicSetSync,           HSYNC,       (DWORD type, DWORD param, SYNCPROC* proc, void* user),                 (type, param, proc, user),          1) \
    X(BASSMOD_MusicRemoveSync,        BOOL,        (HSYNC sync),                                                          (sync),                             1) \
    X(BASSMOD_SetRenderOnRequest,     BOOL,        (BOOL on),                                                             (on),                               0) \
    X(BASSMOD_Render,                 BOOL,        (void* buffer, DWORD frames),                                          (buffer, frames),                   0)
/* clang-format on */

#endif /* BASSMOD_EXPORTS_H */
