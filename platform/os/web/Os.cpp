// The operating system of a browser page: emscripten's in-memory file system,
// its dynamic linker for WebAssembly side modules, and the browser's event
// loop. Only this page's code can reach the file system, so a folder no one
// else can write to is simply a folder: there are no other users, links or
// processes to guard against.
#include "Os.h"

#include <dlfcn.h>
#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace os {

namespace {

// What this page saved, so that a library is loaded only with the bytes the
// page wrote, as on the desktop.
std::map<std::string, std::vector<uint8_t>>& SavedFiles() {
    static std::map<std::string, std::vector<uint8_t>> saved;
    return saved;
}

bool WriteWhole(const std::string& path, std::span<const uint8_t> data, SaveResult& result) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        result = {SaveFailure::Create, std::strerror(errno)};
        return false;
    }
    const bool written = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    const int error = errno;
    if (std::fclose(f) != 0 || !written) {
        result = {SaveFailure::Write, std::strerror(written ? errno : error)};
        std::remove(path.c_str());
        return false;
    }
    return true;
}

bool Holds(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> have(bytes.size() + 1);
    const size_t n = std::fread(have.data(), 1, have.size(), f);
    std::fclose(f);
    return n == bytes.size() && std::memcmp(have.data(), bytes.data(), n) == 0;
}

// Why a library could not be loaded is said once, on the console: the intro
// goes on silently without its music.
void SayOnce(const char* what) {
    static bool said = false;
    if (said || !what) return;
    said = true;
    std::fprintf(stderr, "korvane: the music library cannot be loaded: %s\n", what);
}

}  // namespace

char PathDelimiter() { return '/'; }

// No descriptors, signals or pipes to prepare in a page.
void PrepareProcess() {}

namespace {
// The private folder, and why it could not be made (0: it was).
std::string folder;
int folderError = 0;
}  // namespace

std::string PrivateTempFolder() {
    if (folder.empty()) {
        const std::string path = "/tmp/korvane-" + std::to_string(geteuid());
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) folderError = errno;
        folder = path + "/";
    }
    return folder;
}

SaveResult SaveFile(const std::string& path, std::span<const uint8_t> data) {
    SaveResult result;
    // A folder that could not be made is still named: writing into it fails
    // with the error its making met, as on the desktop.
    if (folderError && path.compare(0, folder.size(), folder) == 0)
        return {SaveFailure::Create, std::strerror(folderError)};
    if (!WriteWhole(path, data, result)) return result;
    SavedFiles()[path].assign(data.begin(), data.end());
    return result;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteOwnFile(const std::string& path) {
    SavedFiles().erase(path);
    return ::unlink(path.c_str()) == 0;
}

void* OpenLibrary(const std::string& path) {
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    if (const auto saved = SavedFiles().find(file); saved != SavedFiles().end()) {
        // The files saved beside it (the module it is about to read) are put
        // back where they are missing or differ, as on the desktop.
        const std::string folder = file.substr(0, file.find_last_of('/') + 1);
        for (const auto& [other, bytes] : SavedFiles()) {
            if (other.compare(0, folder.size(), folder) != 0 || Holds(other, bytes)) continue;
            SaveResult ignored;
            WriteWhole(other, bytes, ignored);
        }
    }
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && SavedFiles().count(file)) SayOnce(dlerror());
    return library;
}

void* LibrarySymbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

bool CloseLibrary(void* library) { return library && dlclose(library) == 0; }

// A page loads no system libraries of its own.
void* LoadedLibrarySymbol(const char*, const char*) { return nullptr; }

unsigned SetErrorMode(unsigned mode) {
    static unsigned errorMode = 0;
    const unsigned previous = errorMode;
    errorMode = mode;
    return previous;
}

// A page never sleeps: the browser's event loop is the only wait.
void SleepMicroseconds(unsigned) {}

bool HasRenderNode() { return false; }

namespace {
std::function<LoopStep()> loopStep;
std::function<void()> loopFinish;

// One animation frame: every message waiting and one idle pass. The idle
// pass ends the frame, so that the ticks follow the browser's frames.
void LoopFrame() {
    for (;;) {
        switch (loopStep()) {
            case LoopStep::Busy:
                continue;
            case LoopStep::Idle:
                return;
            case LoopStep::Done:
                emscripten_cancel_main_loop();
                loopFinish();
                return;
        }
    }
}
}  // namespace

void RunLoop(std::function<LoopStep()> step, std::function<void()> finish) {
    loopStep = std::move(step);
    loopFinish = std::move(finish);
    // On the browser's animation frames; never returns here.
    emscripten_set_main_loop(LoopFrame, 0, 1);
}

}  // namespace os
