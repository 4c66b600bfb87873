// A stand-in player library for the binding tests, made from the library's
// list of exports: every entry point appends its name (without "BASSMOD_")
// and its arguments to the file named by FAKE_BASSMOD_LOG, so the order
// survives unloading, and answers as a library that works.
// Built in several variants by compile definitions.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "bassmod_exports.h"

#ifndef FAKE_VERSION
#define FAKE_VERSION 0x00070000u
#endif

// A variant without an entry point defines it under another name, so that
// no export of its own name exists.
#ifdef FAKE_NO_GETNAME
#define BASSMOD_MusicGetName Withheld_BASSMOD_MusicGetName
#endif
#ifdef FAKE_NO_REMOVESYNC
#define BASSMOD_MusicRemoveSync Withheld_BASSMOD_MusicRemoveSync
#endif

// The library's types, as its header gives them.
using BOOL = int32_t;
using DWORD = uint32_t;
using HSYNC = uint32_t;
using SYNCPROC = void BASSMOD_CALL(HSYNC handle, DWORD data, void* user);

namespace {

void Log(const std::string& line) {
    const char* path = std::getenv("FAKE_BASSMOD_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

bool Exists(const char* env) {
    const char* path = std::getenv(env);
    struct stat st;
    return path && stat(path, &st) == 0;
}

// An argument as the log shows it; a module's file is passed by its path.
template <typename T>
std::string Text(T value) {
    if constexpr (std::is_same_v<T, const void*>)
        return value ? static_cast<const char*>(value) : "null";
    else if constexpr (std::is_pointer_v<T>)
        return value ? "pointer" : "null";
    else
        return std::to_string(value);
}

// What the call answers: success, a playing music, full volume, the
// version of the variant, and the failures a variant asks for.
template <typename R>
R Answer(std::string_view name) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_pointer_v<R>) {
        return "fake";
    } else {
        if (name == "BASSMOD_GetVersion") return FAKE_VERSION;
        if (name == "BASSMOD_ErrorGetCode") return 0;
        if (name == "BASSMOD_GetVolume") return 100;
#ifdef FAKE_INIT_FAILS
        if (name == "BASSMOD_Init") return 0;
#endif
#ifdef FAKE_LOAD_FAILS
        if (name == "BASSMOD_MusicLoad") return 0;
#endif
        return 1;
    }
}

template <typename R, typename... A>
R Called(std::string_view name, A... args) {
    std::string line(name.substr(std::string_view("BASSMOD_").size()));
    ((line += " " + Text(args)), ...);
    Log(line);
    return Answer<R>(name);
}

}  // namespace

__attribute__((destructor)) static void Unloaded() {
    // The written files must still be there when the library is released.
    Log(std::string("unload module=") + (Exists("FAKE_MODULE_PATH") ? "present" : "gone") +
        " dll=" + (Exists("FAKE_DLL_PATH") ? "present" : "gone"));
}

#define FAKE_ARGS(...) __VA_OPT__(, ) __VA_ARGS__
#define FAKE_ENTRY(name, ret, params, args, bound)                                   \
    extern "C" __attribute__((visibility("default"))) ret BASSMOD_CALL name params { \
        return Called<ret>(#name FAKE_ARGS args);                                    \
    }
BASSMOD_EXPORTS(FAKE_ENTRY)
