// Everything the platform needs from the operating system that is neither
// portable C++ nor SDL: one small interface, one implementation per system
// (posix/, windows/). The window system is not the operating system's: the
// few calls made on the window SDL opened, with the handles only SDL has,
// stay in the SDL driver (Xlib's XSetErrorHandler, XSetIOErrorHandler,
// XSetIOErrorExitHandler, XSync and XGetWindowAttributes in
// backend/sdl/SdlDriver.cpp, looked up through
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
// descriptors that are closed are opened on the null device, neither a dead
// pipe nor the file-size limit ends the process (the write fails and is
// reported), and hang-up and quit end it as a termination request does.
// On Windows it makes or checks the private temporary folder below and
// points TMP and TEMP at it, so that the system's own GetTempPathA reports it.
void PrepareProcess();

// The user's private temporary folder with its trailing delimiter, made
// where missing and held from the moment it is checked (a folder of the
// user's own, closed to others, not a link): files named in it are written,
// read, loaded and deleted in the folder held, whatever happens to its path
// later. Where another user took the name, a fresh private folder is used
// instead. A folder that cannot be made or opened at all (the process is out
// of descriptors, say) is still named, so that writing into it fails with
// the error met, naming it: the name is never empty. The folder goes in the
// temporary path the system is given (TMPDIR), or in the system's default
// one where none is given or the one given is unusable (not absolute, or too
// long to leave room for the names below it).
// On Windows: "korvane-<the user's SID>" under TMP (or under the user's
// default temporary folder where TMP is too long to hold it), granting only
// the user.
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
// On Windows the file must lie in the private temporary folder; once written
// it is reopened read-only, sharing only reading, its bytes are checked
// through that handle (written again a few times at most where another
// program changed them), and the handle is held until DeleteOwnFile or the
// process's end: no other program can replace, overwrite or delete it before
// or while it is loaded.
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
// beside it); any other library must be a regular file, never a link. A
// library is loaded only through a name that leads to the very file
// checked: through /proc where that is the system's process file system,
// else by its name in the private folder where no one else can change it;
// otherwise it is not loaded, and why is said once.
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
