// The operating-system layer over POSIX.
#include "Os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glob.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace os {

namespace {

// A folder we may trust: a real directory, our own, closed to others.
bool PrivateFolder(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
};

// The files this process put in place, by name, as they were then.
std::map<std::string, FileIdentity>& SavedFiles() {
    static std::map<std::string, FileIdentity> saved;
    return saved;
}

void NoteFileSaved(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) SavedFiles()[path] = {st.st_dev, st.st_ino};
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

unsigned errorMode = 0;

}  // namespace

char PathDelimiter() { return '/'; }

std::string PrivateTempFolder() {
    std::string base;
    if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
    else base = "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::string folder = base + "/korvane-" + std::to_string(geteuid());
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        // A folder that cannot be made (its parent is missing or read-only)
        // is reported all the same, as the system's own call reports its
        // folder unchecked: writing into it then fails with an error that
        // names it, instead of the files going quietly into the current
        // folder. Nothing is trusted on the strength of this answer: every
        // call checks the folder again.
    } else if (!PrivateFolder(folder)) {
        return "";
    }
    return folder + "/";
}

SaveResult SaveFile(const std::string& path, std::span<const uint8_t> data) {
    const auto slash = path.find_last_of('/');
    std::string scratch = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "." +
                          path.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
    const int fd = mkstemp(scratch.data());
    if (fd < 0) return {SaveFailure::Create, std::strerror(errno)};
    // mkstemp makes the file 0600; give it the mode a newly created file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    SizeSignalHeld sizeSignalHeld;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int err = errno;
            ::close(fd);
            ::unlink(scratch.c_str());
            return {SaveFailure::Write, n < 0 ? std::strerror(err) : "no space"};
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(scratch.c_str());
        return {SaveFailure::Write, std::strerror(err)};
    }
    if (std::rename(scratch.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(scratch.c_str());
        return {SaveFailure::Create, std::strerror(err)};
    }
    NoteFileSaved(path);
    return {};
}

bool FileExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DeleteOwnFile(const std::string& path) {
    const auto saved = SavedFiles().find(path);
    if (saved != SavedFiles().end()) {
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && (st.st_dev != saved->second.device || st.st_ino != saved->second.inode))
            return false;
        SavedFiles().erase(saved);
    }
    return ::unlink(path.c_str()) == 0;
}

void* OpenLibrary(const std::string& path) {
    // A bare name would search the system's library path; the caller always
    // means the file it names.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LibrarySymbol(void* library, const char* name) { return library ? dlsym(library, name) : nullptr; }

bool CloseLibrary(void* library) { return library && dlclose(library) == 0; }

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

}  // namespace os
