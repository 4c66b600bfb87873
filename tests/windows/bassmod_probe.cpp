// Drives the player library's DLL as the intro does, for the Windows tests
// under Wine: loaded with LoadLibraryA, bound with GetProcAddress by name.
//
//   bassmod_probe exports <dll>                  the export table names exactly the listed
//                                                entry points, each resolves and removes its
//                                                own arguments (32-bit); the version
//   bassmod_probe play <dll> <module> <ms> <flags>   plays the module file for <ms>, then frees
//   bassmod_probe init <dll>                     prints what BASSMOD_Init(-1, 44100, 0) returns
//                                                and the error code, then frees
//   bassmod_probe unload-playing <dll> <module>  releases the DLL while its music plays,
//                                                without BASSMOD_Free, then ends the process
//   bassmod_probe latency <dll> <module> <capture> <runs>
//       time from BASSMOD_MusicPlay until the first sound reaches <capture>, the file the
//       sound system writes what it is given to; prints each run and the median
//
// Exit status: 0 when all went as asked, 1 otherwise (the reason on stderr).
// It declares the few types it needs itself: the library's header names
// types as Windows' header does, differently. The calling convention is the
// list's (BASSMOD_CALL), the one the intro's binding declares.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bassmod_exports.h"

namespace {

// The names the library exports, from its list (only the names: the types
// are the library's, and this program speaks Windows' own).
#define BASSMOD_NAME(name, ret, params, args, bound) #name,
const std::set<std::string> kNames = {BASSMOD_EXPORTS(BASSMOD_NAME)};
#undef BASSMOD_NAME

// The library's types for the list's rows, as its header gives them.
using HSYNC = uint32_t;
using SYNCPROC = void BASSMOD_CALL(HSYNC handle, DWORD data, void* user);

// The bytes of arguments a call of an entry point of this type pushes.
template <typename R, typename... A>
constexpr unsigned ArgumentBytes(R(BASSMOD_CALL*)(A...)) {
    return (0u + ... + ((sizeof(A) + 3u) & ~3u));
}

struct Entry {
    const char* name;
    unsigned argument_bytes;
};
#define BASSMOD_ENTRY(name, ret, params, args, bound) \
    {#name, ArgumentBytes(static_cast<ret(BASSMOD_CALL*) params>(nullptr))},
constexpr Entry kEntries[] = {BASSMOD_EXPORTS(BASSMOD_ENTRY)};
#undef BASSMOD_ENTRY

#if defined(__i386__)
// Calls `fn` with `bytes` of zero arguments (every entry point fails at
// once on them, the library not being initialised, also BASSMOD_Init with
// its rate of 0) and returns how many of those bytes were still on the stack
// after it returned: 0 when the function removed its own arguments, as the
// system's standard convention has it and the binding expects; all of them
// when it left that to its caller (the C convention). Through static
// variables, so that no operand is addressed relative to the moving stack.
unsigned BytesLeftOnStack(FARPROC fn, unsigned bytes) {
    static FARPROC s_fn;
    static unsigned s_words, s_before, s_after;
    s_fn = fn;
    s_words = bytes / 4;
    asm volatile(
        "movl %%esp, %0\n\t"
        "movl %2, %%ecx\n\t"
        "jecxz 2f\n"
        "1:\n\t"
        "pushl $0\n\t"
        "loop 1b\n"
        "2:\n\t"
        "call *%3\n\t"
        "movl %%esp, %1\n\t"
        "movl %0, %%esp"
        : "=m"(s_before), "=m"(s_after)
        : "m"(s_words), "m"(s_fn)
        : "eax", "ecx", "edx", "memory", "cc");
    return s_before - s_after;
}
#endif

struct Player {
    HMODULE dll = nullptr;
    uint32_t(BASSMOD_CALL* GetVersion)() = nullptr;
    uint32_t(BASSMOD_CALL* ErrorGetCode)() = nullptr;
    int32_t(BASSMOD_CALL* Init)(int, uint32_t, uint32_t) = nullptr;
    void(BASSMOD_CALL* Free)() = nullptr;
    int32_t(BASSMOD_CALL* MusicLoad)(int32_t, const void*, uint32_t, uint32_t, uint32_t) = nullptr;
    void(BASSMOD_CALL* MusicFree)() = nullptr;
    int32_t(BASSMOD_CALL* MusicPlay)() = nullptr;

    template <typename F>
    bool Bind(F& f, const char* name) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
        return f != nullptr;
    }
    bool Load(const char* path) {
        dll = LoadLibraryA(path);
        if (!dll) {
            std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", path, GetLastError());
            return false;
        }
        return Bind(GetVersion, "BASSMOD_GetVersion") &&
               Bind(ErrorGetCode, "BASSMOD_ErrorGetCode") && Bind(Init, "BASSMOD_Init") &&
               Bind(Free, "BASSMOD_Free") && Bind(MusicLoad, "BASSMOD_MusicLoad") &&
               Bind(MusicFree, "BASSMOD_MusicFree") && Bind(MusicPlay, "BASSMOD_MusicPlay");
    }
    ~Player() {
        if (dll) FreeLibrary(dll);
    }
    bool Start(const char* module, uint32_t flags) {
        if (!Init(-1, 44100, 0)) {
            std::fprintf(stderr, "BASSMOD_Init failed: error %u\n", ErrorGetCode());
            return false;
        }
        if (!MusicLoad(0, module, 0, 0, flags)) {
            std::fprintf(stderr, "BASSMOD_MusicLoad(%s) failed: error %u\n", module,
                         ErrorGetCode());
            Free();
            return false;
        }
        return true;
    }
};

// The names in the export table of a loaded DLL, as the loader reads them.
std::set<std::string> ExportedNames(HMODULE dll) {
    const auto* base = reinterpret_cast<const uint8_t*>(dll);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    if (dir.Size == 0) return names;
    const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    const auto* name_rvas = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
    for (DWORD i = 0; i < table->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + name_rvas[i]));
    if (table->NumberOfFunctions != table->NumberOfNames) {
        char unnamed[64];
        std::snprintf(unnamed, sizeof unnamed, "(%lu exported by ordinal only)",
                      static_cast<unsigned long>(table->NumberOfFunctions - table->NumberOfNames));
        names.insert(unnamed);
    }
    return names;
}

// The export table names exactly the listed entry points, each of which
// GetProcAddress finds, and the library reports its version.
int Exports(const char* path) {
    HMODULE dll = LoadLibraryA(path);
    if (!dll) {
        std::fprintf(stderr, "LoadLibraryA(%s) failed: error %lu\n", path, GetLastError());
        return 1;
    }
    int wrong = 0;
    const std::set<std::string> exported = ExportedNames(dll);
    for (const std::string& name : exported) {
        if (!kNames.count(name)) {
            std::fprintf(stderr, "unlisted export %s\n", name.c_str());
            wrong = 1;
        }
    }
    for (const std::string& name : kNames) {
        if (!exported.count(name) || !GetProcAddress(dll, name.c_str())) {
            std::fprintf(stderr, "missing export %s\n", name.c_str());
            wrong = 1;
        }
    }
#if defined(__i386__)
    for (const Entry& entry : kEntries) {
        const FARPROC fn = GetProcAddress(dll, entry.name);
        if (!fn) continue;
        const unsigned left = BytesLeftOnStack(fn, entry.argument_bytes);
        if (left != 0) {
            std::fprintf(stderr, "%s left %u of its %u bytes of arguments to its caller\n",
                         entry.name, left, entry.argument_bytes);
            wrong = 1;
        }
    }
#endif
    auto version = reinterpret_cast<uint32_t(BASSMOD_CALL*)()>(
        reinterpret_cast<void*>(GetProcAddress(dll, "BASSMOD_GetVersion")));
    if (version && version() != 0x00070000u) {
        std::fprintf(stderr, "version %08x, not 00070000\n", version());
        wrong = 1;
    }
    FreeLibrary(dll);
    return wrong;
}

int Play(const char* path, const char* module, DWORD ms, uint32_t flags) {
    Player p;
    if (!p.Load(path) || !p.Start(module, flags)) return 1;
    if (!p.MusicPlay()) {
        std::fprintf(stderr, "BASSMOD_MusicPlay failed: error %u\n", p.ErrorGetCode());
        return 1;
    }
    Sleep(ms);
    p.MusicFree();
    p.Free();
    return p.ErrorGetCode() == 0 ? 0 : 1;
}

int InitOnly(const char* path) {
    Player p;
    if (!p.Load(path)) return 1;
    const int32_t ok = p.Init(-1, 44100, 0);
    std::printf("init %d error %u\n", ok, p.ErrorGetCode());
    if (ok) p.Free();
    return 0;
}

// The library keeps itself loaded while its output runs, so that its
// output thread never runs in unmapped code; the process must still end.
int UnloadPlaying(const char* path, const char* module) {
    Player p;
    if (!p.Load(path) || !p.Start(module, 0) || !p.MusicPlay()) return 1;
    Sleep(200);
    FreeLibrary(p.dll);
    p.dll = nullptr;
    Sleep(200);
    std::printf("released\n");
    return 0;
}

// Whether the file holds a non-zero sample at or after `from`.
bool SoundAfter(const char* capture, long from) {
    std::FILE* f = std::fopen(capture, "rb");
    if (!f) return false;
    std::fseek(f, from & ~1L, SEEK_SET);
    int16_t buf[4096];
    size_t n;
    bool found = false;
    while (!found && (n = std::fread(buf, 2, 4096, f)) > 0)
        found = std::any_of(buf, buf + n, [](int16_t v) { return v != 0; });
    std::fclose(f);
    return found;
}

long FileSize(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return 0;
    return static_cast<long>(a.nFileSizeLow);
}

int Latency(const char* path, const char* module, const char* capture, int runs) {
    Player p;
    if (!p.Load(path)) return 1;
    LARGE_INTEGER freq;
    QueryPerformanceFrequency(&freq);
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        // MusicPlay, not Init: the device is already running when the
        // music starts, as in the intro.
        if (!p.Start(module, 0)) return 1;
        Sleep(300);
        const long before = FileSize(capture);
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        p.MusicPlay();
        bool heard = false;
        for (int k = 0; k < 2000 && !(heard = SoundAfter(capture, before)); ++k) Sleep(1);
        QueryPerformanceCounter(&t1);
        p.MusicFree();
        p.Free();
        if (!heard) {
            std::fprintf(stderr, "no sound reached %s\n", capture);
            return 1;
        }
        ms.push_back(1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                     static_cast<double>(freq.QuadPart));
        std::printf("run %d: %.1f ms\n", i + 1, ms.back());
        Sleep(200);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("median %.1f ms\n", ms[ms.size() / 2]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "exports")) return Exports(argv[2]);
    if (argc == 6 && !std::strcmp(argv[1], "play"))
        return Play(argv[2], argv[3], static_cast<DWORD>(std::atol(argv[4])),
                    static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 0)));
    if (argc == 3 && !std::strcmp(argv[1], "init")) return InitOnly(argv[2]);
    if (argc == 4 && !std::strcmp(argv[1], "unload-playing"))
        return UnloadPlaying(argv[2], argv[3]);
    if (argc == 6 && !std::strcmp(argv[1], "latency"))
        return Latency(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    std::fprintf(stderr, "usage: bassmod_probe exports|play|init|unload-playing|latency ...\n");
    return 2;
}
