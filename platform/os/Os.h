// Everything the platform needs from the operating system that is neither
// portable C++ nor SDL: one small interface, one implementation per system
// (posix/, windows/). The window system is not the operating system's: the
// few calls made on the window SDL opened, with the handles only SDL has,
// stay in the SDL driver (Xlib's XSetErrorHandler, XSync and
// XGetWindowAttributes in backend/sdl/SdlDriver.cpp, looked up through
// LoadedLibrarySymbol below; MessageBoxA in backend/sdl/WindowsBox.cpp).
// Besides those two files, and win32/Windows.h, which on Windows is the
// system's own header, nothing else of the platform or the intro includes a
// system header.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace os {

// Makes the process safe to run before anything else does: standard
// descriptors that are closed are opened on the null device, a dead pipe
// never ends the process, and hang-up and quit end it as a termination
// request does.
void PrepareProcess();

// The user's private temporary folder with its trailing delimiter, made
// where missing and held from the moment it is checked (a folder of the
// user's own, closed to others, not a link): files named in it are written,
// read, loaded and deleted in the folder held, whatever happens to its path
// later. Where another user took the name, a fresh private folder is used
// instead. A folder that cannot be made at all is still named, so that
// writing into it fails with the error its making met, naming it.
std::string PrivateTempFolder();

// Why a file could not be put in place.
enum class SaveFailure {
    None,
    Create,  // the file could not be created or put under its name
    Write,   // writing its content failed (full disk, size limit)
};
struct SaveResult {
    SaveFailure failure = SaveFailure::None;
    std::string reason;  // the system's words for it
};

// Puts `data` in place as the file `path`: written beside it under a scratch
// name, then moved over the old file in one step. A process that has the
// old file open or mapped keeps it; a link planted at the name is replaced,
// never followed. The file remembers that this process made it.
SaveResult SaveFile(const std::string& path, std::span<const uint8_t> data);

// True for an existing file; false for a folder or for nothing.
bool FileExists(const std::string& path);

// Deletes the file. A file this process saved with SaveFile and another
// process has since replaced is theirs and is left where it is.
bool DeleteOwnFile(const std::string& path);

// Run-time libraries. A bare name means the file in the current folder,
// never a search of the system's library path. A library this process saved
// with SaveFile is loaded only with the bytes it saved (the file is written
// again where it is missing or differs, and so are the other files saved
// beside it); any other library must be a regular file, never a link.
void* OpenLibrary(const std::string& path);
void* LibrarySymbol(void* library, const char* name);
bool CloseLibrary(void* library);

// A function of a system library the process has already loaded (by a
// library of its own, say); null when that library is not loaded.
void* LoadedLibrarySymbol(const char* library, const char* name);

// The system's error-mode flags for this process; returns the previous ones.
unsigned SetErrorMode(unsigned mode);

// Sleeps for about that many microseconds (SDL's own sleep counts whole
// milliseconds).
void SleepMicroseconds(unsigned microseconds);

// Runs an application's message loop: `step` again and again until it says
// the loop is done, then `finish`. A desktop simply loops (a step may wait
// for messages). A browser page must give control back to the browser
// between its animation frames: there a step that found nothing to do ends
// the frame, and RunLoop itself returns to the browser at once, never to
// its caller; `finish` runs from the last frame.
enum class LoopStep { Busy, Idle, Done };
void RunLoop(std::function<LoopStep()> step, std::function<void()> finish);

// True when the machine has a GPU that could present (a render node).
bool HasRenderNode();

}  // namespace os
