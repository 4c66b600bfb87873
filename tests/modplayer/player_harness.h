// Helpers shared by the player's tests: the library bound through dlopen as
// the intro binds it, libxmp's own offline render as the reference, and
// small file utilities.
#pragma once

#include <dlfcn.h>
#include <unistd.h>
#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "bassmod.h"
#include "bassmod_exports.h"

namespace support {

// The library's entry points, looked up by name in a dlopen'ed file.
struct Api {
    // Set by the constructor and closed only by the destructor; copying is deleted below so that
    // no two objects close the same handle.
    void* handle = nullptr;
// Declares one function-pointer member for each entry that BASSMOD_EXPORTS hands to the callback,
// named as the export and null until the constructor resolves it.
#define BASSMOD_DECLARE(name, ret, params, args, bound) ret(BASSMOD_CALL* name) params = nullptr;
    BASSMOD_EXPORTS(BASSMOD_DECLARE)
#undef BASSMOD_DECLARE

    explicit Api(const std::string& path) {
        // RTLD_NOW makes an unresolved dependency fail here, at load time, rather than at the
        // first call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(std::string("dlopen: ") + dlerror());
// Each export is looked up under its own name, and a missing one throws, so a fully constructed
// Api has no null entry point.
#define BASSMOD_RESOLVE(name, ret, params, args, bound)            \
    name = reinterpret_cast<decltype(name)>(dlsym(handle, #name)); \
    if (!name) throw std::runtime_error("missing export " #name);
        BASSMOD_EXPORTS(BASSMOD_RESOLVE)
#undef BASSMOD_RESOLVE
    }
    ~Api() {
        if (handle) dlclose(handle);
    }
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
};

// Packs the order into the low 16 bits and the row into the high 16 bits; for example, Pos(1, 4)
// is 0x00040001.
inline DWORD Pos(int order, int row) {
    return static_cast<DWORD>(order) | (static_cast<DWORD>(row) << 16);
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads to end of file; a file that cannot be opened yields an empty vector, which is how
    // callers detect failure.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    // trunc replaces any earlier contents instead of overwriting them only in part.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
    // An odd trailing byte is dropped; bytes 0x34, 0x12 become 0x1234.
    std::vector<int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));  // little-endian host
    return s;
}

// A private scratch folder, removed with everything in it.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "bassmod-test-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the buffer in place, so afterwards tmpl names the
        // directory it created.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path, ec);
    }
};

struct ReferenceSettings {
    int rate = 44100;
    int interp = XMP_INTERP_SPLINE;
    // Passed to XMP_PLAYER_MIX as the stereo separation percentage; the tests pair soft panning
    // with 50.
    int mix = 100;
};

// libxmp driven directly: `passes` whole passes of the module (counted by
// libxmp's loop counter), interleaved stereo.
inline std::vector<int16_t> ReferenceRender(const std::vector<uint8_t>& mod, int passes,
                                            ReferenceSettings s = {},
                                            std::vector<size_t>* pass_starts = nullptr) {
    xmp_context c = xmp_create_context();
    std::vector<int16_t> out;
    if (xmp_load_module_from_memory(c, mod.data(), static_cast<long>(mod.size())) != 0) {
        xmp_free_context(c);
        throw std::runtime_error("reference: libxmp cannot load the module");
    }
    // Format 0 asks libxmp for signed 16-bit interleaved stereo, which is what the copy below
    // reads; interpolation and separation are set only after the player has started.
    xmp_start_player(c, s.rate, 0);
    xmp_set_player(c, XMP_PLAYER_INTERP, s.interp);
    xmp_set_player(c, XMP_PLAYER_MIX, s.mix);
    // Pass 0 always begins at frame 0; later entries are added inside the loop.
    if (pass_starts) pass_starts->push_back(0);
    for (;;) {
        if (xmp_play_frame(c) != 0) break;
        xmp_frame_info fi;
        xmp_get_frame_info(c, &fi);
        // The check comes before the frame is appended, so the frame that opens pass `passes` is
        // left out and the output holds exactly `passes` whole passes.
        if (fi.loop_count >= passes) break;
        // loop_count reaching the vector's size marks the first frame of a new pass; its start, in
        // frames, is the current output length.
        if (pass_starts && fi.loop_count == static_cast<int>(pass_starts->size()))
            pass_starts->push_back(out.size() / 2);
        const int16_t* b = static_cast<const int16_t*>(fi.buffer);
        // buffer_size counts bytes, so halving it gives the number of int16 values across both
        // channels.
        out.insert(out.end(), b, b + fi.buffer_size / 2);
    }
    xmp_end_player(c);
    xmp_release_module(c);
    xmp_free_context(c);
    return out;
}

}  // namespace support
