// The operating-system layer over POSIX.
#include "Os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace os {

namespace {

// The private folder, held by a descriptor from the moment it was checked:
// every file in it is written, replaced, read, loaded and deleted relative to
// that descriptor, so that renaming the folder or anything above it, or
// putting a link in its place, changes nothing for this process.
struct HeldFolder {
    std::string name;  // as reported, with its trailing delimiter
    int fd = -1;       // -1: it could not be made; `error` says why
    int error = 0;
    std::string path;  // the folder asked for (a fresh one stands in for a name taken)
};

std::vector<HeldFolder>& HeldFolders() {
    static std::vector<HeldFolder> held;
    return held;
}

// The name of the file open at `fd`, through this process's entry in /proc.
// It leads to that very file whatever is at the file's own path, and it
// leads there from other processes too (a debugger opens the names of the
// libraries loaded here in its own process, where /proc/self would name one
// of its own descriptors). The entry is the one /proc/self leads to, so it is
// this process's even where /proc numbers processes otherwise than getpid().
std::string DescriptorPath(int fd) {
    char pid[32];
    const ssize_t n = readlink("/proc/self", pid, sizeof pid - 1);
    const std::string entry = n > 0 ? std::string(pid, static_cast<size_t>(n)) : "self";
    return "/proc/" + entry + "/fd/" + std::to_string(fd);
}

bool OnProcFileSystem(const char* path) {
    struct statfs fs;
    return statfs(path, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// DescriptorPath(fd) where it can be trusted to lead to the very file open at
// `fd`; empty otherwise. A /proc that is not the kernel's (a file system
// someone else could write, mounted there in a careless chroot or container)
// would lead wherever its owner likes: /proc and the folder of the entry
// must be the process file system, and the name must open the file held.
std::string CheckedDescriptorPath(int fd) {
    if (!OnProcFileSystem("/proc")) return {};
    const std::string path = DescriptorPath(fd);
    const std::string folder = path.substr(0, path.find_last_of('/'));
    struct stat viaName, held;
    if (!OnProcFileSystem(folder.c_str()) || stat(path.c_str(), &viaName) != 0 ||
        fstat(fd, &held) != 0 || viaName.st_dev != held.st_dev || viaName.st_ino != held.st_ino)
        return {};
    return path;
}

// A folder that can be checked is opened without following a link and
// without needing any permission on it (O_PATH), so that a folder of ours
// whose mode our own umask spoiled can still be mended.
int OpenFolderUnfollowed(const std::string& path) {
    return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the folder open at `fd` may be trusted: a real folder, our own,
// that no one else can write into. Mends a mode that lacks our own rights or
// lets others read (our umask at its making); false for anything else.
bool TrustFolder(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if (st.st_mode & 022) return false;  // others could have planted files in it
    if ((st.st_mode & 0777) != 0700) {
        // O_PATH descriptors take no fchmod; the proc link names the very
        // folder held, not whatever is at its path now.
        const std::string named = CheckedDescriptorPath(fd);
        if (named.empty() || chmod(named.c_str(), 0700) != 0) return false;
    }
    return true;
}

// A fresh folder of our own beside a name someone else took; its name is
// random, so it cannot be taken first. Removed at exit when it is empty.
std::string freshFolder;
void RemoveFreshFolder() {
    if (!freshFolder.empty()) ::rmdir(freshFolder.c_str());
}

// Out of descriptors (this process's or the system's): the folder may be
// free, it just cannot be opened now.
bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

HeldFolder MakeFreshFolder(const std::string& taken) {
    std::string name = taken + "-XXXXXX";
    if (!mkdtemp(name.data())) return {taken + "/", -1, errno, taken};
    const int fd = OpenFolderUnfollowed(name);
    if (fd < 0 || !TrustFolder(fd)) {
        const int err = fd < 0 ? errno : EPERM;
        if (fd >= 0) ::close(fd);
        ::rmdir(name.c_str());  // ours, empty, and of no use
        return {name + "/", -1, err, taken};
    }
    if (freshFolder.empty()) std::atexit(RemoveFreshFolder);
    freshFolder = name;
    return {name + "/", fd, 0, taken};
}

bool UsOrRoot(uid_t uid) { return uid == 0 || uid == geteuid(); }

// Whether anyone but us and root could rename or replace an entry on the way
// to `folder` (the folder itself included), and so put another folder at its
// path after we checked it. A link on the way counts: where it leads was not
// checked.
bool PathCanBeSwapped(const std::string& folder) {
    if (folder.empty() || folder[0] != '/') return true;
    struct stat dir;
    if (lstat("/", &dir) != 0) return true;
    std::string at;
    size_t pos = 1;
    while (pos <= folder.size()) {
        size_t end = folder.find('/', pos);
        if (end == std::string::npos) end = folder.size();
        const std::string part = folder.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == "..") return true;
        at += "/" + part;
        struct stat entry;
        if (lstat(at.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) return true;
        // A folder that others may write into keeps its entries only where
        // it is sticky and the entry is ours or root's.
        const bool othersWrite = (dir.st_mode & 022) != 0;
        if (!UsOrRoot(dir.st_uid) ||
            (othersWrite && (!(dir.st_mode & S_ISVTX) || !UsOrRoot(entry.st_uid))))
            return true;
        dir = entry;
    }
    return false;
}

// The name to report for a held folder. Where someone else could put another
// folder at its path, the path would no longer lead to the folder held for
// whoever opens files by name (the player opening the module): the folder is
// then named through its descriptor, which always leads to it.
std::string ReportedName(const HeldFolder& held) {
    if (held.fd < 0 || !PathCanBeSwapped(held.name.substr(0, held.name.size() - 1)))
        return held.name;
    const std::string named = CheckedDescriptorPath(held.fd);
    return named.empty() ? held.name : named + "/";
}

// The folder descriptor and file name for a path: relative to a held folder
// when the path names a file directly in one.
struct Place {
    const HeldFolder* folder = nullptr;  // null: the path as it stands
    int dirfd = AT_FDCWD;
    std::string leaf;
};
Place Locate(const std::string& path) {
    for (const HeldFolder& f : HeldFolders()) {
        if (path.size() > f.name.size() && path.compare(0, f.name.size(), f.name) == 0 &&
            path.find('/', f.name.size()) == std::string::npos)
            return {&f, f.fd, path.substr(f.name.size())};
    }
    return {nullptr, AT_FDCWD, path};
}

struct SavedFile {
    dev_t device;
    ino_t inode;
    std::vector<uint8_t> bytes;  // what was put there
};

// The files this process put in place, by name, as they were then.
std::map<std::string, SavedFile>& SavedFiles() {
    static std::map<std::string, SavedFile> saved;
    return saved;
}

// A file-size limit would otherwise end the process with SIGXFSZ in the
// middle of a write; held back, the write fails with EFBIG and is reported
// like a full disk. The signal it left pending is taken before the mask is
// restored.
class SizeSignalHeld {
  public:
    SizeSignalHeld() {
        sigemptyset(&held_);
        sigaddset(&held_, SIGXFSZ);
        pthread_sigmask(SIG_BLOCK, &held_, &previous_);
    }
    ~SizeSignalHeld() {
        const timespec now{0, 0};
        while (sigtimedwait(&held_, nullptr, &now) == SIGXFSZ) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }

  private:
    sigset_t held_, previous_;
};

bool WriteAll(int fd, std::span<const uint8_t> data, int* error) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Opens a file for checking: never through a link at its name, and never
// waiting (a FIFO put there would otherwise block the open until a writer
// comes). -1 unless it is a regular file of ours.
int OpenOwnRegularFile(int dirfd, const std::string& leaf, struct stat* st) {
    const int fd = ::openat(dirfd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the file open at `fd` holds exactly `bytes`. Read, never mapped:
// a file cut short meanwhile gives a short read, not SIGBUS.
bool HoldsExactly(int fd, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> found(bytes.size() + 1);
    size_t done = 0;
    while (done < found.size()) {
        const ssize_t n =
            ::pread(fd, found.data() + done, found.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done == bytes.size() && std::memcmp(found.data(), bytes.data(), bytes.size()) == 0;
}

// Makes sure the file this process saved at `path` is still there with the
// bytes it saved, writing it again when it is missing or differs (another
// run sharing the folder deleted it, or someone spoiled it).
void RestoreSavedFile(const std::string& path, const SavedFile& saved) {
    const Place place = Locate(path);
    if (place.folder && place.dirfd < 0) return;
    struct stat st;
    const int fd = OpenOwnRegularFile(place.dirfd, place.leaf, &st);
    const bool intact = fd >= 0 && HoldsExactly(fd, saved.bytes);
    if (fd >= 0) ::close(fd);
    if (!intact) {
        const std::vector<uint8_t> bytes = saved.bytes;  // SaveFile replaces the record
        SaveFile(path, bytes);
    }
}

// An anonymous file holding `bytes`, sealed so that nothing can change it;
// -1 where the system has none. It lives in memory, so a temporary folder
// mounted noexec does not keep the library from loading.
int SealedMemoryFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const int fd = memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    int error = 0;
    if (!WriteAll(fd, bytes, &error) ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Why a library could not be loaded is said once: the intro itself goes on
// silently without its music.
void SayOnce(const char* what) {
    static bool said = false;
    if (said || !what) return;
    said = true;
    std::fprintf(stderr, "korvane: the music library cannot be loaded: %s\n", what);
}

// Loads the library open at `fd` (`leaf` in the private folder `held`, or
// in none where that is null; `ours`: a library this process saved) through
// a name that leads to that very file: its /proc entry; or, where /proc
// cannot be trusted, its own name in the private folder, where no one but us
// and root can put another file under it. Without either it is not loaded,
// and why is said.
void* LoadHeld(int fd, const HeldFolder* held, const std::string& leaf, bool ours) {
    std::string name = CheckedDescriptorPath(fd);
    if (name.empty() && held && held->fd >= 0) {
        const std::string folder = held->name.substr(0, held->name.size() - 1);
        struct stat viaName, viaFd;
        if (!PathCanBeSwapped(folder) && stat((held->name + leaf).c_str(), &viaName) == 0 &&
            fstat(fd, &viaFd) == 0 && viaName.st_dev == viaFd.st_dev &&
            viaName.st_ino == viaFd.st_ino)
            name = held->name + leaf;
    }
    if (name.empty()) {
        SayOnce(
            "/proc is missing or is not the system's process file system, and the library's "
            "folder is open to others");
        return nullptr;
    }
    void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && ours) SayOnce(dlerror());
    return library;
}

// SIGHUP and SIGQUIT end the program as SIGTERM does: the display's own
// handling of SIGTERM takes the normal close path.
void AsTerminate(int) { kill(getpid(), SIGTERM); }

unsigned errorMode = 0;

// The longest temporary path taken from TMPDIR: the private folder's name
// and a file's name after it still fit in the 1 KiB that callers keep for
// a temporary path.
constexpr size_t kLongestTempPath = 512;

// The folder the private folder goes in: TMPDIR where it names one usable,
// the system's own otherwise. A path that is not absolute would put the
// files wherever the current folder happens to be, and one too long would
// leave no name for them at all.
std::string TempBase() {
    std::string base;
    if (const char* tmp = std::getenv("TMPDIR")) base = tmp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || base[0] != '/' || base.size() > kLongestTempPath) return "/tmp";
    return base;
}

}  // namespace

void PrepareProcess() {
    // A closed standard descriptor would be taken by the next file opened
    // (the display connection, say), and whatever is written to standard
    // error would go into it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            ::close(null);
        }
    }
    // A write to a dead pipe (standard error into a closed reader) fails
    // with EPIPE instead of ending the program.
    signal(SIGPIPE, SIG_IGN);
    // Likewise a write beyond the file-size limit (standard error into a
    // file, under "ulimit -f") fails with EFBIG and is reported.
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction terminate {};
    terminate.sa_handler = AsTerminate;
    sigemptyset(&terminate.sa_mask);
    terminate.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &terminate, nullptr);
    sigaction(SIGQUIT, &terminate, nullptr);
}

std::string PrivateTempFolder() {
    const std::string folder = TempBase() + "/korvane-" + std::to_string(geteuid());
    // Once held, the folder is the one held, whatever its path shows now.
    for (const HeldFolder& f : HeldFolders()) {
        struct stat st;
        // (A folder removed meanwhile is made again.)
        if (f.fd >= 0 && f.path == folder && fstat(f.fd, &st) == 0 && st.st_nlink > 0)
            return f.name;
    }
    HeldFolder held;
    const int made = mkdir(folder.c_str(), 0700) == 0 ? 0 : errno;
    const int fd = made == 0 || made == EEXIST ? OpenFolderUnfollowed(folder) : -1;
    if (fd < 0 && OutOfDescriptors(errno)) {
        // Nothing says the folder is someone else's: it is not replaced by
        // a fresh one, and writing into it fails saying why.
        const int error = errno;
        if (made == 0) ::rmdir(folder.c_str());
        held = {folder + "/", -1, error, folder};
    } else if (made != 0 && made != EEXIST) {
        // A folder that cannot be made (its parent is missing or read-only,
        // no room) is reported all the same: writing into it then fails
        // with the error mkdir met, naming it, instead of the files going
        // quietly into the current folder.
        held = {folder + "/", -1, made, folder};
    } else {
        if (fd >= 0 && TrustFolder(fd)) {
            held = {folder + "/", fd, 0, folder};
        } else {
            // Someone else's, a link, a file, or open to others: a fresh
            // folder of our own instead.
            if (fd >= 0) ::close(fd);
            held = MakeFreshFolder(folder);
        }
    }
    held.name = ReportedName(held);
    auto& all = HeldFolders();
    for (HeldFolder& f : all) {
        if (f.path == held.path) {
            if (f.fd >= 0) ::close(f.fd);
            f = held;
            return f.name;
        }
    }
    all.push_back(held);
    return held.name;
}

SaveResult SaveFile(const std::string& path, std::span<const uint8_t> data) {
    const Place place = Locate(path);
    if (place.folder && place.dirfd < 0)
        return {SaveFailure::Create, std::strerror(place.folder->error)};
    const auto slash = place.leaf.find_last_of('/');
    const std::string dir =
        slash == std::string::npos ? std::string() : place.leaf.substr(0, slash + 1);
    const std::string name = place.leaf.substr(slash == std::string::npos ? 0 : slash + 1);
    // Written beside the file under a scratch name no one can guess, then
    // put in place in one step.
    std::random_device random;
    std::string scratch;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        scratch = dir + "." + name + "." + suffix;
        fd = ::openat(place.dirfd, scratch.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return {SaveFailure::Create, std::strerror(errno)};
    // The mode a newly created file gets, but never without our own rights
    // to it: the file is read again before it is used.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, (0666 & ~mask) | 0600);
    SizeSignalHeld sizeSignalHeld;
    int error = 0;
    struct stat st {};
    if (!WriteAll(fd, data, &error) || fstat(fd, &st) != 0) {
        if (!error) error = errno;
        ::close(fd);
        ::unlinkat(place.dirfd, scratch.c_str(), 0);
        return {SaveFailure::Write, std::strerror(error)};
    }
    if (::close(fd) != 0) {
        error = errno;
        ::unlinkat(place.dirfd, scratch.c_str(), 0);
        return {SaveFailure::Write, std::strerror(error)};
    }
    if (::renameat(place.dirfd, scratch.c_str(), place.dirfd, place.leaf.c_str()) != 0) {
        error = errno;
        ::unlinkat(place.dirfd, scratch.c_str(), 0);
        return {SaveFailure::Create, std::strerror(error)};
    }
    SavedFiles()[path] = {st.st_dev, st.st_ino, std::vector<uint8_t>(data.begin(), data.end())};
    return {};
}

bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    const Place place = Locate(path);
    if (place.folder && place.dirfd < 0) return false;
    struct stat st;
    return fstatat(place.dirfd, place.leaf.c_str(), &st, 0) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteOwnFile(const std::string& path) {
    const Place place = Locate(path);
    if (place.folder && place.dirfd < 0) return false;
    const auto saved = SavedFiles().find(path);
    if (saved != SavedFiles().end()) {
        struct stat st;
        if (fstatat(place.dirfd, place.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (st.st_dev != saved->second.device || st.st_ino != saved->second.inode))
            return false;
        SavedFiles().erase(saved);
    }
    return ::unlinkat(place.dirfd, place.leaf.c_str(), 0) == 0;
}

void* OpenLibrary(const std::string& path) {
    // A bare name would search the system's library path; the caller always
    // means the file it names.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    const Place place = Locate(file);
    const std::vector<uint8_t>* bytes = nullptr;  // what this process saved there
    if (SavedFiles().count(file)) {
        // Only what this process wrote is loaded: the files it saved beside
        // the library (the module the library is about to read) are checked
        // too, and whatever is missing or differs is written again.
        for (const auto& [other, record] : SavedFiles())
            if (Locate(other).folder == place.folder) RestoreSavedFile(other, record);
        const auto again = SavedFiles().find(file);
        if (again == SavedFiles().end()) return nullptr;
        bytes = &again->second.bytes;
        // Loaded from a sealed copy of exactly those bytes, so that nothing
        // done to the file from now on reaches the loaded code.
        const int memory = SealedMemoryFile(place.leaf, *bytes);
        if (memory >= 0) {
            const std::string name = CheckedDescriptorPath(memory);
            void* library = name.empty() ? nullptr : dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!name.empty() && !library) SayOnce(dlerror());
            ::close(memory);
            if (!name.empty()) return library;
        }
    }
    // Otherwise the file itself, through the descriptor it was checked on.
    if (place.folder && place.dirfd < 0) return nullptr;
    struct stat st;
    const int fd =
        ::openat(place.dirfd, place.leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != geteuid() && st.st_uid != 0) ||
        (bytes && !HoldsExactly(fd, *bytes))) {
        ::close(fd);
        return nullptr;
    }
    void* library = LoadHeld(fd, place.folder, place.leaf, bytes != nullptr);
    ::close(fd);
    return library;
}

void* LibrarySymbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

bool CloseLibrary(void* library) { return library && dlclose(library) == 0; }

void* LoadedLibrarySymbol(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return nullptr;
    void* symbol = dlsym(handle, name);
    dlclose(handle);  // only the count RTLD_NOLOAD took: the library stays
    return symbol;
}

unsigned SetErrorMode(unsigned mode) {
    // No system dialogs exist here to suppress; the flags are only kept, so
    // that callers can save and restore them.
    const unsigned previous = errorMode;
    errorMode = mode;
    return previous;
}

void SleepMicroseconds(unsigned microseconds) {
    const timespec wait{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    nanosleep(&wait, nullptr);
}

bool HasRenderNode() {
    glob_t found{};
    const bool any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

void RunLoop(std::function<LoopStep()> step, std::function<void()> finish) {
    while (step() != LoopStep::Done) {
    }
    finish();
}

}  // namespace os
