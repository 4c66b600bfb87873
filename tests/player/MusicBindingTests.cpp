// The temporary files, the binding of the player library and the music's
// start and stop, against fake libraries that log every call they receive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BASSMOD_Dynamic.h"
#include "Quelmarn_Functions.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class MusicTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Writing a file dispatches pending messages: no real window system here.
        setenv("KORVANE_BACKEND", "headless", 1);
        char pattern[] = "/tmp/korvane-music-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch_ = pattern;
        setenv("TMPDIR", scratch_.c_str(), 1);
        log_ = scratch_ + "/calls.log";
        setenv("FAKE_BASSMOD_LOG", log_.c_str(), 1);
        temp_ = GetTempDir();
        ASSERT_FALSE(temp_.empty());
        dll_ = temp_ + "BassMod.DLL";
        module_ = temp_ + "Module.MOD";
        setenv("FAKE_DLL_PATH", dll_.c_str(), 1);
        setenv("FAKE_MODULE_PATH", module_.c_str(), 1);
        MusicPlaying = false;
        TempModulePath.clear();
        TempDllPath.clear();
    }
    void TearDown() override {
        UnloadBassModDll();
        MusicPlaying = false;
        unsetenv("FAKE_BASSMOD_LOG");
        fs::remove_all(scratch_);
    }
    void InstallFake(const char* library) {
        fs::copy_file(library, dll_, fs::copy_options::overwrite_existing);
        std::ofstream(module_) << "not really a module";
    }
    std::vector<std::string> Calls() {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    void ClearCalls() { fs::remove(log_); }
    std::string LoadLine() const { return "MusicLoad 0 " + module_ + " 0 0 261"; }

    std::string scratch_, log_, temp_, dll_, module_;
};

// ---------------------------------------------------------------- binding

TEST_F(MusicTest, FolderWithAndWithoutDelimiterNameTheSameLibrary) {
    InstallFake(FAKE_LIB_complete);
    for (const std::string folder : {temp_, temp_.substr(0, temp_.size() - 1)}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(LoadBassModDll(folder, "BassMod.DLL"));
        EXPECT_NE(BassModHandle, nullptr);
        EXPECT_EQ(BASSMOD_GetVersion(), 0x00070000u);
        UnloadBassModDll();
    }
}

TEST_F(MusicTest, AnEmptyFolderNameIsAFailedLookupNeverJoined) {
    InstallFake(FAKE_LIB_complete);
    // Joined, "" + "/" + "tmp/.../BassMod.DLL" would be the fake's absolute
    // path, and "" + "BassMod.DLL" a file at the root.
    EXPECT_FALSE(LoadBassModDll("", dll_.substr(1)));
    EXPECT_FALSE(LoadBassModDll("", "BassMod.DLL"));
    EXPECT_EQ(BassModHandle, nullptr);
    EXPECT_TRUE(LoadBassModDll(temp_, DllFileName)) << "the fake itself loads";
}

TEST_F(MusicTest, SecondLoadLooksAtNothing) {
    InstallFake(FAKE_LIB_complete);
    ASSERT_TRUE(LoadBassModDll(temp_, "BassMod.DLL"));
    const HMODULE first = BassModHandle;
    EXPECT_TRUE(LoadBassModDll("/no/such/folder", "nothing.so"));
    EXPECT_EQ(BassModHandle, first);
}

TEST_F(MusicTest, IncompleteLibraryIsReleasedAndOptionalNameIsNotRequired) {
    struct Case {
        const char* library;
        bool binds;
    } cases[] = {
        {FAKE_LIB_no_removesync, false},
        {FAKE_LIB_no_getname, true},
        {FAKE_LIB_complete, true},
    };
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        ClearCalls();
        InstallFake(c.library);
        EXPECT_EQ(LoadBassModDll(temp_, "BassMod.DLL"), c.binds);
        EXPECT_EQ(BassModHandle != 0, c.binds);
        if (!c.binds) {
            // Released at once: its unload hook already ran, and nothing was called.
            ASSERT_EQ(Calls().size(), 1u);
            EXPECT_EQ(Calls()[0].rfind("unload", 0), 0u);
        }
        UnloadBassModDll();
        ++ran;
    }
    EXPECT_EQ(ran, 3);
}

TEST_F(MusicTest, UnloadFreesTheMusicOnceThenReleases) {
    UnloadBassModDll();
    EXPECT_EQ(BassModHandle, nullptr);
    EXPECT_TRUE(Calls().empty());
    InstallFake(FAKE_LIB_complete);
    ASSERT_TRUE(LoadBassModDll(temp_, "BassMod.DLL"));
    UnloadBassModDll();
    EXPECT_EQ(BassModHandle, nullptr);
    const std::vector<std::string> expected{"MusicFree", "unload module=present dll=present"};
    EXPECT_EQ(Calls(), expected);
}

// ------------------------------------------------------ start and stop

TEST_F(MusicTest, StartMusicCallsWhatEachLibraryDeserves) {
    struct Case {
        const char* name;
        const char* library;  // null: no library file at all
        bool plays;
        std::vector<std::string> calls;  // "LOAD" stands for the module load
    } cases[] = {
        {"complete",
         FAKE_LIB_complete,
         true,
         {"GetVersion", "Init -1 44100 0", "LOAD", "MusicPlay"}},
        {"other version",
         FAKE_LIB_other_version,
         true,
         {"GetVersion", "Free", "LOAD", "MusicPlay"}},
        {"failing init",
         FAKE_LIB_init_fails,
         true,
         {"GetVersion", "Init -1 44100 0", "Free", "LOAD", "MusicPlay"}},
        {"refused module", FAKE_LIB_load_fails, false, {"GetVersion", "Init -1 44100 0", "LOAD"}},
        {"incomplete", FAKE_LIB_no_removesync, false, {"unload module=present dll=present"}},
        {"missing", nullptr, false, {}},
    };
    int ran = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        fs::remove(dll_);
        if (c.library) InstallFake(c.library);
        MusicPlaying = false;
        TempModulePath.clear();
        TempDllPath.clear();
        EXPECT_EQ(StartMusic(temp_, DllFileName, temp_ + ModuleFileName), c.plays);
        std::vector<std::string> expected = c.calls;
        for (auto& line : expected)
            if (line == "LOAD") line = LoadLine();
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(MusicPlaying, c.plays);
        EXPECT_EQ(TempModulePath, c.plays ? module_ : "");
        EXPECT_EQ(TempDllPath, c.plays ? dll_ : "");
        // A refused module keeps the library loaded; a failed binding does not.
        EXPECT_EQ(BassModHandle != 0, c.library && std::string(c.name) != "incomplete");
        UnloadBassModDll();
        ++ran;
    }
    EXPECT_EQ(ran, 6);
}

TEST_F(MusicTest, StopMusicFreesReleasesThenDeletesBothFiles) {
    InstallFake(FAKE_LIB_complete);
    ASSERT_TRUE(StartMusic(temp_, DllFileName, temp_ + ModuleFileName));
    ClearCalls();
    StopMusic();
    // The files are still there while the library is released, gone after.
    const std::vector<std::string> expected{"MusicFree", "Free", "MusicFree",
                                            "unload module=present dll=present"};
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(BassModHandle, nullptr);
    EXPECT_FALSE(fs::exists(module_));
    EXPECT_FALSE(fs::exists(dll_));
}

TEST_F(MusicTest, StopMusicWithoutStartedMusicLeavesEverything) {
    InstallFake(FAKE_LIB_load_fails);
    EXPECT_FALSE(StartMusic(temp_, DllFileName, temp_ + ModuleFileName));
    ClearCalls();
    StopMusic();
    EXPECT_TRUE(Calls().empty());
    EXPECT_NE(BassModHandle, nullptr);
    EXPECT_TRUE(fs::exists(module_));
    EXPECT_TRUE(fs::exists(dll_));
}

TEST_F(MusicTest, DeleteTempFilesSkipsWhatIsNotThere) {
    TempModulePath.clear();
    TempDllPath.clear();
    DeleteTempFiles();  // nothing named: nothing happens
    std::ofstream(dll_) << "x";
    TempModulePath = module_;  // already gone
    TempDllPath = dll_;
    fs::create_directory(temp_ + "folder");
    DeleteTempFiles();
    EXPECT_FALSE(fs::exists(dll_));
    TempDllPath = temp_ + "folder";  // a folder is no file
    DeleteTempFiles();
    EXPECT_TRUE(fs::is_directory(temp_ + "folder"));
}

// ------------------------------------------------------- written files

TEST_F(MusicTest, WrittenFilesAreTheBlocksAndReplaceEarlierOnes) {
    EXPECT_EQ(ModuleData.size(), 45796u);
    EXPECT_EQ(std::vector<uint8_t>(ModuleData.begin(), ModuleData.end()), ReadBytes(MODULE_FILE));
    EXPECT_EQ(std::vector<uint8_t>(BassModDllData.begin(), BassModDllData.end()),
              ReadBytes(PLAYER_IMAGE));
    // A longer file left by an earlier run, and a link planted at the name.
    std::ofstream(module_) << std::string(100000, 'x');
    const std::string victim = scratch_ + "/victim";
    std::ofstream(victim) << "keep me";
    fs::create_symlink(victim, dll_);
    WriteEmbeddedFile(temp_ + DllFileName, BassModDllData);
    WriteEmbeddedFile(temp_ + ModuleFileName, ModuleData);
    EXPECT_EQ(ReadBytes(module_), std::vector<uint8_t>(ModuleData.begin(), ModuleData.end()));
    EXPECT_EQ(ReadBytes(dll_), std::vector<uint8_t>(BassModDllData.begin(), BassModDllData.end()));
    EXPECT_FALSE(fs::is_symlink(dll_));
    EXPECT_EQ(ReadBytes(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
    // No scratch file is left beside them.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(temp_))
        entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0);
    WriteEmbeddedFile(temp_ + "empty", {});
    EXPECT_EQ(fs::file_size(temp_ + "empty"), 0u);
}

TEST_F(MusicTest, FolderThatCannotBeWrittenRaisesTheCreationErrorNamingThePath) {
    std::ofstream(scratch_ + "/plainfile") << "x";
    for (const std::string path :
         {scratch_ + "/missing/BassMod.DLL", scratch_ + "/plainfile/BassMod.DLL"}) {
        SCOPED_TRACE(path);
        try {
            WriteEmbeddedFile(path, BassModDllData);
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_NE(e.Message.find("Cannot create file \"" + path + "\""), std::string::npos)
                << e.Message;
        }
    }
}

// A name that is not a folder of ours closed to others is never used; a fresh
// private folder beside it serves instead, so that nothing is ever written
// into the current folder because of what someone else put there.
TEST_F(MusicTest, PrivateFolderIsOursClosedAndHeldOrAFreshOneBesideIt) {
    const std::string own = "korvane-" + std::to_string(geteuid());
    struct Case {
        const char* name;
        void (*prepare)(const std::string& folder, const std::string& elsewhere);
        bool accepted;
    } cases[] = {
        {"missing is made", [](const std::string&, const std::string&) {}, true},
        {"ours with a mode our umask spoiled is mended",
         [](const std::string& f, const std::string&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0);
         },
         true},
        {"open to others",
         [](const std::string& f, const std::string&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0777);
         },
         false},
        {"a link",
         [](const std::string& f, const std::string& e) {
             fs::create_directory(e);
             chmod(e.c_str(), 0700);
             fs::create_directory_symlink(e, f);
         },
         false},
        {"someone else's",
         [](const std::string& f, const std::string&) {
             fs::create_directory(f);
             chmod(f.c_str(), 0700);
             if (chown(f.c_str(), geteuid() + 4242, getegid()) != 0) fs::remove(f);
         },
         false},
        {"a file", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; },
         false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = scratch_ + "/case" + std::to_string(index++);
        fs::create_directory(base);
        setenv("TMPDIR", base.c_str(), 1);
        c.prepare(base + "/" + own, base + "/elsewhere");
        if (std::string(c.name) == "someone else's" && !fs::exists(base + "/" + own)) {
            ADD_FAILURE() << "cannot give a folder away here";
            continue;
        }
        const std::string dir = GetTempDir();
        if (c.accepted) {
            EXPECT_EQ(dir, base + "/" + own + "/");
        } else {
            EXPECT_EQ(dir.rfind(base + "/" + own + "-", 0), 0u) << dir;
        }
        struct stat st;
        ASSERT_EQ(lstat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // Asked again, the same folder.
        EXPECT_EQ(GetTempDir(), dir);
    }
    setenv("TMPDIR", scratch_.c_str(), 1);
}

// A temporary path that cannot be used counts as none: the folder goes under
// the system's own, and its name is never empty. The longest path taken is
// 512 bytes (it need not exist: a folder that cannot be made is still named).
TEST_F(MusicTest, AnUnusableTemporaryPathGivesWayToTheSystemsOwn) {
    const std::string own = "korvane-" + std::to_string(geteuid());
    const auto ofLength = [&](size_t n) {
        std::string path = scratch_ + "/";
        while (path.size() < n) path += (path.size() % 200 == 0) ? '/' : 'd';
        return path.substr(0, n - 1) + "d";
    };
    const struct {
        const char* name;
        std::string tmpdir;
        bool taken;
    } cases[] = {
        {"512 bytes", ofLength(512), true},
        {"513 bytes", ofLength(513), false},
        {"4200 bytes", ofLength(4200), false},
        {"relative", "tmp", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        const std::string dir = GetTempDir();
        const std::string base = c.taken ? c.tmpdir : "/tmp";
        EXPECT_EQ(dir.rfind(base + "/" + own, 0), 0u) << dir;
        EXPECT_EQ(dir.back(), '/');
    }
    setenv("TMPDIR", scratch_.c_str(), 1);
}

// Where someone else could put another folder at the private folder's path
// (a folder on the way open to others, or a link on the way), the folder is
// named through the descriptor held, so that a file opened by that name (the
// module, which the player opens itself) is ours whatever is at the path.
TEST_F(MusicTest, APathOthersCouldChangeStillLeadsToTheFolderHeld) {
    const std::string own = "korvane-" + std::to_string(geteuid());
    struct Case {
        const char* name;
        const char* base;  // under the scratch folder
        void (*prepare)(const std::string& scratch);
        bool throughDescriptor;
    } cases[] = {
        {"closed to others", "closed",
         [](const std::string& s) { fs::create_directory(s + "/closed"); }, false},
        {"sticky, open to all", "sticky",
         [](const std::string& s) {
             fs::create_directory(s + "/sticky");
             chmod((s + "/sticky").c_str(), 01777);
         },
         false},
        {"open to others", "open",
         [](const std::string& s) {
             fs::create_directory(s + "/open");
             chmod((s + "/open").c_str(), 0777);
         },
         true},
        {"open to others further up", "up/inner",
         [](const std::string& s) {
             fs::create_directories(s + "/up/inner");
             chmod((s + "/up").c_str(), 0777);
             chmod((s + "/up/inner").c_str(), 0755);
         },
         true},
        {"reached through a link", "link",
         [](const std::string& s) {
             fs::create_directory(s + "/real");
             fs::create_directory_symlink(s + "/real", s + "/link");
         },
         true},
    };
    const std::vector<uint8_t> module(ModuleData.begin(), ModuleData.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare(scratch_);
        const std::string base = scratch_ + "/" + c.base;
        setenv("TMPDIR", base.c_str(), 1);
        const std::string dir = GetTempDir();
        if (!c.throughDescriptor) {
            EXPECT_EQ(dir, base + "/" + own + "/");
            continue;
        }
        // Named through this process's own entry, so that another process
        // (a debugger, a shell) reaches the same folder by that name.
        ASSERT_EQ(dir.rfind("/proc/" + std::to_string(getpid()) + "/fd/", 0), 0u) << dir;
        EXPECT_EQ(GetTempDir(), dir);
        struct stat held;
        ASSERT_EQ(stat(dir.c_str(), &held), 0);
        EXPECT_EQ(std::system(("test \"$(stat -L -c %d:%i '" + dir + "')\" = " +
                               std::to_string(held.st_dev) + ":" + std::to_string(held.st_ino))
                                  .c_str()),
                  0)
            << "another process does not reach the folder held by its name " << dir;
        WriteEmbeddedFile(dir + ModuleFileName, ModuleData);
        const std::string folder = base + "/" + own;
        EXPECT_EQ(ReadBytes(folder + "/" + ModuleFileName), module);
        // Someone puts their folder where ours was.
        fs::rename(folder, folder + ".aside");
        fs::create_directory(base + "/theirs");
        std::ofstream(base + "/theirs/" + ModuleFileName) << "not ours";
        fs::create_directory_symlink(base + "/theirs", folder);
        EXPECT_EQ(ReadBytes(dir + ModuleFileName), module);
        EXPECT_TRUE(RemoveFile(dir + ModuleFileName));
        EXPECT_FALSE(fs::exists(folder + ".aside/" + ModuleFileName));
        EXPECT_TRUE(fs::exists(base + "/theirs/" + ModuleFileName));
    }
    setenv("TMPDIR", scratch_.c_str(), 1);
}

// Whatever was done to the written files before the music starts, the
// library loaded is the one the intro wrote, and both files hold the blocks
// again before the player reads the module: nothing of anyone else's runs,
// and nothing blocks or faults on a FIFO or a file cut short.
TEST_F(MusicTest, OnlyTheBytesWrittenAreLoadedAndBothFilesAreRestored) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
    } cases[] = {
        {"left alone", [](const std::string&) {}},
        {"removed", [](const std::string& p) { fs::remove(p); }},
        {"a foreign library",
         [](const std::string& p) {
             fs::copy_file(FAKE_LIB_complete, p, fs::copy_options::overwrite_existing);
         }},
        {"a link to a foreign library",
         [](const std::string& p) {
             fs::remove(p);
             fs::create_symlink(FAKE_LIB_complete, p);
         }},
        {"cut to 1 KB", [](const std::string& p) { fs::resize_file(p, 1024); }},
        {"zeroed in part",
         [](const std::string& p) {
             std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);
             f << std::string(8192, '\0');
         }},
        {"a FIFO",
         [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
         }},
    };
    const std::vector<uint8_t> library(BassModDllData.begin(), BassModDllData.end());
    const std::vector<uint8_t> module(ModuleData.begin(), ModuleData.end());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        WriteEmbeddedFile(dll_, BassModDllData);
        WriteEmbeddedFile(module_, ModuleData);
        c.spoil(dll_);
        c.spoil(module_);
        ASSERT_TRUE(LoadBassModDll(temp_, DllFileName));
        // The fake logs every call; the player written by the intro does not.
        EXPECT_EQ(BASSMOD_GetVersion(), 0x00070000u);
        EXPECT_TRUE(Calls().empty()) << Calls()[0];
        UnloadBassModDll();
        EXPECT_FALSE(fs::is_symlink(dll_));
        EXPECT_EQ(ReadBytes(dll_), library);
        EXPECT_EQ(ReadBytes(module_), module);
    }
}

// A library the intro did not write (a file put there by hand) is loaded
// only when it is a regular file, never through a link or from a FIFO.
TEST_F(MusicTest, ALibraryNotWrittenHereMustBeARegularFileNotALink) {
    fs::create_symlink(FAKE_LIB_complete, dll_);
    EXPECT_FALSE(LoadBassModDll(temp_, DllFileName));
    fs::remove(dll_);
    ASSERT_EQ(mkfifo(dll_.c_str(), 0600), 0);
    EXPECT_FALSE(LoadBassModDll(temp_, DllFileName));  // and does not wait for a writer
    fs::remove(dll_);
    fs::copy_file(FAKE_LIB_complete, dll_);
    EXPECT_TRUE(LoadBassModDll(temp_, DllFileName));
}

// Once checked, the folder is held: putting a link to another folder in its
// place changes neither where the files go nor what is loaded.
TEST_F(MusicTest, FolderSwappedForALinkAfterTheCheckChangesNothing) {
    const std::string base = scratch_ + "/swap";
    fs::create_directory(base);
    setenv("TMPDIR", base.c_str(), 1);
    const std::string dir = GetTempDir();
    const std::string folder = dir.substr(0, dir.size() - 1);
    WriteEmbeddedFile(dir + DllFileName, BassModDllData);
    fs::rename(folder, base + "/moved");
    fs::create_directory(base + "/theirs");
    std::ofstream(base + "/theirs/" + DllFileName) << "not ours";
    fs::create_directory_symlink(base + "/theirs", folder);
    WriteEmbeddedFile(dir + ModuleFileName, ModuleData);
    EXPECT_TRUE(fs::exists(base + "/moved/" + ModuleFileName));
    EXPECT_FALSE(fs::exists(base + "/theirs/" + ModuleFileName));
    EXPECT_TRUE(FileExists(dir + ModuleFileName));
    EXPECT_TRUE(RemoveFile(dir + ModuleFileName));
    EXPECT_FALSE(fs::exists(base + "/moved/" + ModuleFileName));
    setenv("TMPDIR", scratch_.c_str(), 1);
}

}  // namespace
