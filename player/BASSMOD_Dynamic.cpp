#include "BASSMOD_Dynamic.h"

#include "SysUtils.h"
#include "bassmod_exports.h"

HMODULE BassModHandle = 0;

// The entry points the intro binds, from the rows of the library's list of
// exports that are marked bound; a row that disagrees with its declaration
// in BASSMOD_Dynamic.h does not compile.
#define BASSMOD_IF_BOUND_1(...) __VA_ARGS__
#define BASSMOD_IF_BOUND_0(...)
#define BASSMOD_DEFINE(name, ret, params, args, bound) \
    BASSMOD_IF_BOUND_##bound(ret(BASSMOD_CALL* name) params = nullptr;)
BASSMOD_EXPORTS(BASSMOD_DEFINE)
#undef BASSMOD_DEFINE

namespace {

template <class F>
void Bind(F*& entry, const char* name) {
    // Through the generic function type: the system's FARPROC has a type of
    // its own, and the entry's is the library's.
    entry = reinterpret_cast<F*>(reinterpret_cast<void (*)()>(GetProcAddress(BassModHandle, name)));
}

// Looks up every name the intro binds, also after one was missing.
void BindAll() {
#define BASSMOD_BIND(name, ret, params, args, bound) BASSMOD_IF_BOUND_##bound(Bind(name, #name);)
    BASSMOD_EXPORTS(BASSMOD_BIND)
#undef BASSMOD_BIND
}

// Whether every name the intro binds was found.
bool AllBound() {
#define BASSMOD_FOUND(name, ret, params, args, bound) BASSMOD_IF_BOUND_##bound(&&name != nullptr)
    return true BASSMOD_EXPORTS(BASSMOD_FOUND);
#undef BASSMOD_FOUND
}

}  // namespace

bool LoadBassModDll(const std::string& Path, const std::string& DllName) {
    if (BassModHandle != 0) return true;
    // An empty folder name is a folder lookup that failed: joined, it would
    // name a file at the root (or in the current folder), which this
    // program never wrote.
    if (Path.empty() || DllName.empty()) return false;
    std::string LibPath;
    if (!Path.empty() && Path.back() == PathDelim)
        LibPath = Path + DllName;
    else
        LibPath = Path + PathDelim + DllName;
    const UINT OldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    BassModHandle = LoadLibraryA(LibPath.c_str());
    SetErrorMode(OldMode);
    if (BassModHandle == 0) return false;

    BindAll();
    if (!AllBound()) {
        FreeLibrary(BassModHandle);
        BassModHandle = 0;
    }
    return BassModHandle != 0;
}

void UnloadBassModDll() {
    if (BassModHandle != 0) {
        if (BASSMOD_MusicFree) BASSMOD_MusicFree();
        FreeLibrary(BassModHandle);
    }
    BassModHandle = 0;
}
