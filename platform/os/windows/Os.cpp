// The operating-system layer over Win32.
#include "Os.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>

namespace os {

namespace {

// A file's identity: the volume and the file's index on it.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0, indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What this process knows of a file it put in place: its identity then, or
// that the file it found there, with the very bytes, belongs to another.
struct SavedFile {
    FileIdentity id;
    bool ours = true;
};

bool IdentityOf(const std::string& path, FileIdentity& id) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (ok) id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return ok;
}

// The files this process put in place, by name, as they were then.
std::map<std::string, SavedFile>& SavedFiles() {
    static std::map<std::string, SavedFile> saved;
    return saved;
}

void NoteFileSaved(const std::string& path) {
    FileIdentity id;
    if (IdentityOf(path, id)) SavedFiles()[path] = {id, true};
}

// The system's words for an error code, without the line break it ends with.
std::string Reason(DWORD code) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.'))
        text[--n] = 0;
    if (n == 0) return "error " + std::to_string(code);
    return text;
}

// True when the file at `path` holds exactly `data`.
bool HoldsExactly(const std::string& path, std::span<const uint8_t> data) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    bool same = GetFileSizeEx(h, &size) && static_cast<uint64_t>(size.QuadPart) == data.size();
    uint8_t buffer[65536];
    size_t done = 0;
    while (same && done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof buffer, data.size() - done));
        same = ReadFile(h, buffer, want, &n, nullptr) && n == want &&
               std::equal(buffer, buffer + n, data.begin() + done);
        done += n;
    }
    CloseHandle(h);
    return same;
}

}  // namespace

// Nothing to do: a Windows desktop program has no inherited descriptors or
// POSIX signals to guard against.
void PrepareProcess() {}

// The user's own temporary folder, as the system reports it: on Windows it
// lies in the user's profile, closed to other users.
std::string PrivateTempFolder() {
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof path, path);
    if (n == 0 || n > MAX_PATH) return "";
    return std::string(path, n);
}

SaveResult SaveFile(const std::string& path, std::span<const uint8_t> data) {
    const auto cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
    static unsigned counter = 0;
    const std::string scratch = folder + "." + name + "." + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(++counter);
    HANDLE h = CreateFileA(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {SaveFailure::Create, Reason(GetLastError())};
    size_t done = 0;
    while (done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
        if (!WriteFile(h, data.data() + done, want, &n, nullptr) || n == 0) {
            const DWORD err = GetLastError();
            CloseHandle(h);
            DeleteFileA(scratch.c_str());
            return {SaveFailure::Write, Reason(err)};
        }
        done += n;
    }
    if (!CloseHandle(h)) {
        const DWORD err = GetLastError();
        DeleteFileA(scratch.c_str());
        return {SaveFailure::Write, Reason(err)};
    }
    if (!MoveFileExA(scratch.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD err = GetLastError();
        DeleteFileA(scratch.c_str());
        // A library that another running intro has loaded cannot be replaced
        // on Windows. When it already holds exactly these bytes, it is the
        // file we meant to write: it is used as it is, and it stays the
        // other process's file, which this one never deletes.
        if ((err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) &&
            HoldsExactly(path, data)) {
            SavedFiles()[path] = {{}, false};
            return {};
        }
        return {SaveFailure::Create, Reason(err)};
    }
    NoteFileSaved(path);
    return {};
}

bool FileExists(const std::string& path) {
    const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteOwnFile(const std::string& path) {
    const auto saved = SavedFiles().find(path);
    if (saved != SavedFiles().end()) {
        FileIdentity now;
        if (!saved->second.ours || (IdentityOf(path, now) && !(now == saved->second.id)))
            return false;
        SavedFiles().erase(saved);
    }
    return DeleteFileA(path.c_str()) != 0;
}

void* OpenLibrary(const std::string& path) {
    // A bare name would search the program's folder, the system's folders
    // and PATH; the caller always means the file it names.
    const std::string file = path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path;
    return reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
}

void* LibrarySymbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name))
                   : nullptr;
}

bool CloseLibrary(void* library) { return library && FreeLibrary(static_cast<HMODULE>(library)); }

// Not needed on Windows: nothing asks for it there.
void* LoadedLibrarySymbol(const char*, const char*) { return nullptr; }

unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }

void SleepMicroseconds(unsigned microseconds) {
    // A waitable timer of high resolution where the system has one; Sleep
    // counts whole ticks of the system's clock.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
    static HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10;  // relative, in 100 ns
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, INFINITE);
            return;
        }
    }
    Sleep(0);
}

// Presenting takes the software path unless asked otherwise: at 320 x 240 it
// is exact and cheap, and Windows' GPU path needs no probe to be chosen.
bool HasRenderNode() { return false; }

void RunLoop(std::function<LoopStep()> step, std::function<void()> finish) {
    while (step() != LoopStep::Done) {
    }
    finish();
}

}  // namespace os
