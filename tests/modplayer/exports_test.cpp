// The library's face as the built files show it: the dynamic symbol table
// read straight from the ELF file, and the names looked up after loading a
// copy from a scratch folder, as the intro loads the file it wrote.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "bassmod_exports.h"
#include "player_harness.h"

namespace {

// Each BASSMOD_EXPORTS entry expands to its name as a string literal plus a comma, so the set
// holds one string per listed entry point, and a name listed twice collapses into one.
#define BASSMOD_NAME(name, ret, params, args, bound) #name,
const std::set<std::string> kExpected = {BASSMOD_EXPORTS(BASSMOD_NAME)};
#undef BASSMOD_NAME

struct ExportedSymbol {
    std::string name;
    // The ELF symbol type taken from st_info, which the test requires to be STT_FUNC.
    unsigned type;
};

template <typename T>
T ReadAt(const std::vector<uint8_t>& f, size_t off) {
    // Every read goes through this bounds check, so a truncated file or a bad offset throws
    // instead of reading past the vector.
    if (off + sizeof(T) > f.size()) throw std::runtime_error("ELF read beyond the file");
    T v;
    std::memcpy(&v, f.data() + off, sizeof(T));
    return v;
}

// Symbols the file defines in its dynamic symbol table (what dlsym can see).
std::vector<ExportedSymbol> DefinedDynamicSymbols(const std::vector<uint8_t>& f) {
    const auto eh = ReadAt<Elf64_Ehdr>(f, 0);
    // Only 64-bit ELF is accepted, because the Elf64 structures below would misread a 32-bit file.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error("not a 64-bit ELF file");
    std::vector<ExportedSymbol> out;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        // Section headers are stepped by the file's own e_shentsize rather than by
        // sizeof(Elf64_Shdr).
        const auto sh = ReadAt<Elf64_Shdr>(f, eh.e_shoff + i * size_t{eh.e_shentsize});
        if (sh.sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol section, sh_link gives the index of its string table section.
        const auto strtab = ReadAt<Elf64_Shdr>(f, eh.e_shoff + sh.sh_link * size_t{eh.e_shentsize});
        for (size_t off = sh.sh_offset; off + sizeof(Elf64_Sym) <= sh.sh_offset + sh.sh_size;
             off += sizeof(Elf64_Sym)) {
            const auto sym = ReadAt<Elf64_Sym>(f, off);
            const unsigned bind = ELF64_ST_BIND(sym.st_info);
            // Undefined entries are imports and local ones are invisible to dlsym, so only defined
            // global or weak symbols count.
            if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
            const char* name =
                reinterpret_cast<const char*>(f.data() + strtab.sh_offset + sym.st_name);
            // strnlen is bounded by the bytes left in the file, so an unterminated name stops at
            // the vector's end.
            out.push_back(
                {std::string(name, strnlen(name, f.size() - (strtab.sh_offset + sym.st_name))),
                 ELF64_ST_TYPE(sym.st_info)});
        }
    }
    return out;
}

}  // namespace

class ExportTable : public ::testing::TestWithParam<const char*> {};

TEST_P(ExportTable, IsExactlyTheListedEntryPoints) {
    const auto file = support::ReadAll(GetParam());
    ASSERT_FALSE(file.empty()) << GetParam();
    const auto symbols = DefinedDynamicSymbols(file);
    std::set<std::string> names;
    for (const auto& s : symbols) {
        names.insert(s.name);
        EXPECT_EQ(s.type, static_cast<unsigned>(STT_FUNC)) << s.name << " is not a function";
    }
    EXPECT_EQ(names, kExpected);
    // The name set has already matched, so a larger symbol count means some name appears more than
    // once.
    EXPECT_EQ(symbols.size(), kExpected.size()) << "a name is exported twice";
}

INSTANTIATE_TEST_SUITE_P(BuiltFiles, ExportTable,
                         ::testing::Values(BASSMOD_LIBRARY_PATH, BASSMOD_IMAGE_PATH));

TEST(ExportTable, ImageWrittenToAFolderLoadsAndReportsItsVersion) {
    support::ScratchDir dir;
    const auto path = dir.path / "BassMod.DLL";
    support::WriteAll(path, support::ReadAll(BASSMOD_IMAGE_PATH));
    support::Api api(path.string());  // throws if a listed name is missing
    EXPECT_EQ(api.BASSMOD_GetVersion(), 0x00070000u) << "before initialisation";
    // Equal addresses show that the handle's lookup reaches the same definition as the global
    // scope.
    EXPECT_EQ(dlsym(api.handle, "xmp_create_context") == dlsym(RTLD_DEFAULT, "xmp_create_context"),
              true)
        << "libxmp is linked dynamically, not copied in";
}
