#include "SysUtils.h"

#include <cstdio>
#include <map>
#include <vector>

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        result.resize(static_cast<size_t>(length));
        std::vsnprintf(result.data(), result.size() + 1, format, args);
    }
    va_end(args);
    return result;
}

#include <sys/stat.h>
#include <unistd.h>

bool FileExists(const std::string& fileName) {
    struct stat st;
    return !fileName.empty() && stat(fileName.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

namespace {
struct FileIdentity {
    dev_t device;
    ino_t inode;
};
std::map<std::string, FileIdentity>& SavedFiles() {
    static std::map<std::string, FileIdentity> saved;
    return saved;
}
}  // namespace

void NoteFileSaved(const std::string& fileName) {
    struct stat st;
    if (stat(fileName.c_str(), &st) == 0) SavedFiles()[fileName] = {st.st_dev, st.st_ino};
}

bool DeleteFile(const std::string& fileName) {
    const auto saved = SavedFiles().find(fileName);
    if (saved != SavedFiles().end()) {
        struct stat st;
        if (lstat(fileName.c_str(), &st) == 0 &&
            (st.st_dev != saved->second.device || st.st_ino != saved->second.inode))
            return false;
        SavedFiles().erase(saved);
    }
    return ::unlink(fileName.c_str()) == 0;
}
