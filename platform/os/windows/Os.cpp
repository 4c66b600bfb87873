// The operating-system layer over Win32.
// For rand_s, the system's random source: before any header includes stdlib.h.
#define _CRT_RAND_S
#include "Os.h"

#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace os {

namespace {

// A file's identity: the volume and the file's index on it.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0, indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(HANDLE h, FileIdentity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return false;
    id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

bool IdentityOf(const std::string& path, FileIdentity& id) {
    HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = IdentityOf(h, id);
    CloseHandle(h);
    return ok;
}

// What this process knows of a file it put in place: its identity then, or
// that the file it found there, with the very bytes, belongs to another; and
// the handle it holds on it, read-only and sharing only reading, so that no
// other program can write, rename or delete it (a loader's or a reader's
// open still succeeds).
struct SavedFile {
    FileIdentity id;
    bool ours = true;
    HANDLE held = INVALID_HANDLE_VALUE;
};

// The files this process put in place, by name, as they were then.
std::map<std::string, SavedFile>& SavedFiles() {
    static std::map<std::string, SavedFile> saved;
    return saved;
}

void Release(SavedFile& file) {
    if (file.held != INVALID_HANDLE_VALUE) CloseHandle(file.held);
    file.held = INVALID_HANDLE_VALUE;
}

// The system's words for an error code, without the line break it ends with.
std::string Reason(DWORD code) {
    char text[256] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == '.'))
        text[--n] = 0;
    if (n == 0) return "error " + std::to_string(code);
    return text;
}

// Opens the file read-only, sharing only reading: fails while any other
// handle may write or delete it, and keeps it so while held.
HANDLE OpenHeld(const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True when the file open as `h` holds exactly `data`, read from its start.
bool HoldsExactly(HANDLE h, std::span<const uint8_t> data) {
    LARGE_INTEGER size{}, start{};
    bool same = GetFileSizeEx(h, &size) && static_cast<uint64_t>(size.QuadPart) == data.size() &&
                SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
    uint8_t buffer[65536];
    size_t done = 0;
    while (same && done < data.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(sizeof buffer, data.size() - done));
        same = ReadFile(h, buffer, want, &n, nullptr) && n == want &&
               std::equal(buffer, buffer + n, data.begin() + done);
        done += n;
    }
    return same;
}

// ------------------------------------------------------- the private folder

// The folder files are saved in: made or checked when the process starts,
// held open (without sharing deletion, so that it can be neither renamed nor
// deleted) while the process runs, and reported by the system's own
// GetTempPathA, since TMP and TEMP name it.
struct PrivateFolder {
    std::string path;  // with its trailing delimiter; the one meant where none could be made
    HANDLE held = INVALID_HANDLE_VALUE;
    DWORD error = 0;     // what making it met, where it could not be made
    bool fresh = false;  // one of this run's own, removed at exit when empty
};
PrivateFolder& Private() {
    static PrivateFolder folder;
    return folder;
}

// The user this process runs as, and that SID in its string form.
struct User {
    std::vector<uint8_t> token;  // a TOKEN_USER
    std::string sid;
    PSID Sid() const { return reinterpret_cast<const TOKEN_USER*>(token.data())->User.Sid; }
};
bool CurrentUser(User& user) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user.token.resize(size);
    const bool ok = size && GetTokenInformation(token, TokenUser, user.token.data(), size, &size);
    CloseHandle(token);
    char* text = nullptr;
    if (!ok || !ConvertSidToStringSidA(user.Sid(), &text)) return false;
    user.sid = text;
    LocalFree(text);
    return true;
}

// Every right that would let someone change the folder or what is in it.
constexpr DWORD kChangingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                  FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC |
                                  WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// True for a folder (not a link or junction) owned by the user, whose access
// list lets no one else change it or what is made in it (inherited entries
// included: files made there would take them).
bool UsersOwnFolder(HANDLE h, const User& user) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info) ||
        !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool closed = owner && dacl && EqualSid(owner, user.Sid());
    for (DWORD i = 0; closed && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) {
            closed = false;
        } else if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            const auto* allowed = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(ace);
            const PSID who = const_cast<DWORD*>(&allowed->SidStart);
            // The system and the administrators may do anything anyway
            // (take the folder over, to begin with): their entries, which
            // every folder has, give them nothing more.
            closed = EqualSid(who, user.Sid()) || IsWellKnownSid(who, WinLocalSystemSid) ||
                     IsWellKnownSid(who, WinBuiltinAdministratorsSid) ||
                     !(allowed->Mask & kChangingRights);
        } else {
            // Denials take nothing away from the user; any other kind of
            // grant is not understood here, and so not trusted.
            closed = ace->AceType == ACCESS_DENIED_ACE_TYPE;
        }
    }
    LocalFree(sd);
    return closed;
}

HANDLE OpenFolder(const std::string& path) {
    return CreateFileA(path.c_str(), READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Makes the folder, granting only the user (and what is made in it
// likewise), or takes the existing one where `reuse` and it is the user's
// own and closed to others. Returns the handle held, or sets `error`.
HANDLE MakeOrTake(const std::string& path, const User& user, bool reuse, DWORD& error) {
    const std::string sddl = "O:" + user.sid + "D:P(A;OICI;FA;;;" + user.sid + ")";
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        error = GetLastError();
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const bool made = CreateDirectoryA(path.c_str(), &sa) != 0;
    error = made ? 0 : GetLastError();
    LocalFree(sd);
    if (!made && !(reuse && error == ERROR_ALREADY_EXISTS)) return INVALID_HANDLE_VALUE;
    HANDLE h = OpenFolder(path);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else if (!UsersOwnFolder(h, user)) {
        CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
        error = ERROR_ACCESS_DENIED;
    }
    return h;
}

// The longest name saved in the folder, a scratch name, fits a path of
// MAX_PATH with room to spare.
constexpr size_t kNameRoom = 48;

// The folder the user's temporary files go to, with its trailing delimiter:
// the one TMP names where that can hold the private folder, else the user's
// own default (the one the user's settings give, as when TMP names none).
std::string TemporaryBase(size_t room) {
    auto usable = [room](std::string path) {
        if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
        return path.size() > 1 && path.size() + room < MAX_PATH ? path : std::string();
    };
    char path[MAX_PATH + 1];
    const DWORD n = GetTempPathA(sizeof path, path);
    if (n > 0 && n <= MAX_PATH) {
        const std::string base = usable(std::string(path, n));
        if (!base.empty()) return base;
    }
    // A value of the expanding kind comes expanded.
    for (const char* name : {"TMP", "TEMP"}) {
        char value[MAX_PATH + 1];
        DWORD size = sizeof value;
        if (RegGetValueA(HKEY_CURRENT_USER, "Environment", name, RRF_RT_REG_SZ, nullptr, value,
                         &size) == ERROR_SUCCESS) {
            const std::string base = usable(value);
            if (!base.empty()) return base;
        }
    }
    return "";
}

// 64 bits from the system's random source, as 16 hexadecimal digits.
std::string RandomName() {
    unsigned parts[2] = {};
    for (unsigned& p : parts)
        if (rand_s(&p) != 0) p = GetTickCount() ^ (GetCurrentProcessId() << 16);
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", parts[0], parts[1]);
    return text;
}

// A scratch name of SaveFile's own: ".<name>.<pid>-<n>". Sets the writer's
// process id.
bool ScratchName(const std::string& name, DWORD& pid) {
    const auto dot = name.rfind('.');
    const auto dash = name.rfind('-');
    if (name.size() < 2 || name[0] != '.' || dot == std::string::npos || dot == 0 ||
        dash == std::string::npos || dash < dot + 2 || dash + 1 == name.size())
        return false;
    for (size_t i = dot + 1; i < name.size(); ++i)
        if (i != dash && (name[i] < '0' || name[i] > '9')) return false;
    pid = static_cast<DWORD>(std::strtoul(name.c_str() + dot + 1, nullptr, 10));
    return true;
}

// True while the process that wrote a file made at `made` may still run: a
// process of that id exists and began before the file was made (one that
// began later has the id of a dead one).
bool WriterMayRun(DWORD pid, const FILETIME& made) {
    // Asked before this process saves anything: a file of its own id was
    // left by a dead process whose id it now has.
    if (pid == GetCurrentProcessId()) return false;
    HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!p) return GetLastError() == ERROR_ACCESS_DENIED;  // someone's: it runs
    FILETIME began, ended, kernel, user;
    DWORD code = 0;
    bool runs = GetExitCodeProcess(p, &code) && code == STILL_ACTIVE;
    if (runs && GetProcessTimes(p, &began, &ended, &kernel, &user))
        runs = CompareFileTime(&began, &made) <= 0;
    CloseHandle(p);
    return runs;
}

// Removes the scratch files of SaveFile's naming that runs killed while
// writing left in `folder`, where their writer is gone: regular files only,
// and in a folder others may write to only those owned by the user.
void RemoveLeftScratch(const std::string& folder, const User* owner) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + ".*-*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        DWORD pid = 0;
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
            !ScratchName(found.cFileName, pid) || WriterMayRun(pid, found.ftCreationTime))
            continue;
        const std::string path = folder + found.cFileName;
        if (owner) {
            HANDLE h = CreateFileA(path.c_str(), READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;
            PSID who = nullptr;
            PSECURITY_DESCRIPTOR sd = nullptr;
            const bool mine = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &who,
                                              nullptr, nullptr, nullptr, &sd) == ERROR_SUCCESS &&
                              who && EqualSid(who, owner->Sid());
            LocalFree(sd);
            CloseHandle(h);
            if (!mine) continue;
        }
        DeleteFileA(path.c_str());
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void RemoveFreshFolder() {
    PrivateFolder& folder = Private();
    if (folder.held != INVALID_HANDLE_VALUE) CloseHandle(folder.held);
    folder.held = INVALID_HANDLE_VALUE;
    if (folder.fresh) RemoveDirectoryA(folder.path.c_str());
}

// True when `folder` is the private folder and it is held.
bool IsPrivateFolder(const std::string& folder) {
    const PrivateFolder& p = Private();
    return p.held != INVALID_HANDLE_VALUE && folder.size() == p.path.size() &&
           CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, folder.c_str(), -1, p.path.c_str(),
                          -1) == CSTR_EQUAL;
}

}  // namespace

// Makes or checks the private folder and has TMP and TEMP name it, so that
// the system's GetTempPathA reports it; where none can be made, they name
// the one meant, and writing there fails with the error its making met.
void PrepareProcess() {
    PrivateFolder& folder = Private();
    User user;
    const bool known = CurrentUser(user);
    if (!known) user.sid = "user";
    const std::string own = "korvane-" + user.sid;
    const std::string base = TemporaryBase(own.size() + 18 + kNameRoom);
    if (base.empty()) {
        // Nothing that could hold it: a name that cannot be made, never an
        // empty one (which would mean the current folder).
        folder.path = "\\\\?\\korvane-no-temporary-folder\\";
        folder.error = ERROR_FILENAME_EXCED_RANGE;
    } else if (known) {
        folder.path = base + own + "\\";
        folder.held = MakeOrTake(base + own, user, true, folder.error);
        // Taken by someone else: a fresh folder of an unguessable name.
        for (int tries = 0; folder.held == INVALID_HANDLE_VALUE && tries < 8; ++tries) {
            const std::string fresh = base + own + "-" + RandomName();
            DWORD error = 0;
            folder.held = MakeOrTake(fresh, user, false, error);
            if (folder.held != INVALID_HANDLE_VALUE) {
                folder.path = fresh + "\\";
                folder.fresh = true;
                folder.error = 0;
            } else if (error != ERROR_ALREADY_EXISTS) {
                break;  // the first error met stays the one reported
            }
        }
        if (folder.held != INVALID_HANDLE_VALUE) {
            RemoveLeftScratch(folder.path, nullptr);
            std::atexit(RemoveFreshFolder);
        }
        // Earlier runs wrote straight into the temporary folder.
        RemoveLeftScratch(base, &user);
    } else {
        folder.path = base + own + "\\";
        folder.error = GetLastError();
    }
    SetEnvironmentVariableA("TMP", folder.path.c_str());
    SetEnvironmentVariableA("TEMP", folder.path.c_str());
}

std::string PrivateTempFolder() { return Private().path; }

SaveResult SaveFile(const std::string& path, std::span<const uint8_t> data) {
    const auto cut = path.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = path.substr(cut == std::string::npos ? 0 : cut + 1);
    // Files are saved in the private folder only, never elsewhere (nor in
    // the current folder, where a path made from an empty folder name
    // points).
    if (!IsPrivateFolder(folder)) {
        const DWORD error = Private().error ? Private().error : ERROR_ACCESS_DENIED;
        return {SaveFailure::Create, Reason(error)};
    }
    const auto before = SavedFiles().find(path);
    if (before != SavedFiles().end()) {
        Release(before->second);
        SavedFiles().erase(before);
    }
    static unsigned counter = 0;
    // Written again where another program changed it before it was held (a few
    // times at most).
    SaveResult failed = {SaveFailure::Write, "another program changed the file as it was written"};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string scratch = folder + "." + name + "." +
                                    std::to_string(GetCurrentProcessId()) + "-" +
                                    std::to_string(++counter);
        HANDLE h = CreateFileA(scratch.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
            failed = {SaveFailure::Create, Reason(ERROR_FILE_EXISTS)};
            continue;
        }
        if (h == INVALID_HANDLE_VALUE) return {SaveFailure::Create, Reason(GetLastError())};
        size_t done = 0;
        while (done < data.size()) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
            if (!WriteFile(h, data.data() + done, want, &n, nullptr) || n == 0) {
                const DWORD err = GetLastError();
                CloseHandle(h);
                DeleteFileA(scratch.c_str());
                return {SaveFailure::Write, Reason(err)};
            }
            done += n;
        }
        FileIdentity written;
        const bool known = IdentityOf(h, written);
        if (!CloseHandle(h) || !known) {
            const DWORD err = GetLastError();
            DeleteFileA(scratch.c_str());
            return {SaveFailure::Write, Reason(err)};
        }
        if (!MoveFileExA(scratch.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            const DWORD err = GetLastError();
            DeleteFileA(scratch.c_str());
            // A library that another running intro has loaded cannot be
            // replaced on Windows. When it already holds exactly these
            // bytes, it is the file we meant to write: it is held and used
            // as it is, and it stays the other process's file, which this
            // one never deletes.
            if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION) {
                HANDLE other = OpenHeld(path);
                if (other != INVALID_HANDLE_VALUE && HoldsExactly(other, data)) {
                    SavedFiles()[path] = {{}, false, other};
                    return {};
                }
                if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
                // Another program has a file of other bytes open there for
                // the moment: tried again.
                failed = {SaveFailure::Create, Reason(err)};
                Sleep(20);
                continue;
            }
            return {SaveFailure::Create, Reason(err)};
        }
        HANDLE held = OpenHeld(path);
        FileIdentity now;
        if (held != INVALID_HANDLE_VALUE && IdentityOf(held, now) && now == written &&
            HoldsExactly(held, data)) {
            SavedFiles()[path] = {written, true, held};
            return {};
        }
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
    return failed;
}

bool FileExists(const std::string& path) {
    const DWORD a = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteOwnFile(const std::string& path) {
    const auto saved = SavedFiles().find(path);
    if (saved != SavedFiles().end()) {
        // Let go first: the handle held shares no deletion.
        Release(saved->second);
        FileIdentity now;
        if (!saved->second.ours || (IdentityOf(path, now) && !(now == saved->second.id)))
            return false;
        SavedFiles().erase(saved);
    }
    // Another program reading the file for the moment (without sharing its
    // deletion) is waited for a little.
    for (int tries = 0; tries < 10; ++tries) {
        if (DeleteFileA(path.c_str())) return true;
        if (GetLastError() != ERROR_SHARING_VIOLATION) return false;
        Sleep(10);
    }
    return false;
}

void* OpenLibrary(const std::string& path) {
    // A bare name would search the program's folder, the system's folders
    // and PATH; the caller always means the file it names.
    const std::string file = path.find_first_of("\\/") == std::string::npos ? ".\\" + path : path;
    return reinterpret_cast<void*>(LoadLibraryA(file.c_str()));
}

void* LibrarySymbol(void* library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name))
                   : nullptr;
}

bool CloseLibrary(void* library) { return library && FreeLibrary(static_cast<HMODULE>(library)); }

// Not needed on Windows: nothing asks for it there.
void* LoadedLibrarySymbol(const char*, const char*) { return nullptr; }

unsigned SetErrorMode(unsigned mode) { return ::SetErrorMode(mode); }

void SleepMicroseconds(unsigned microseconds) {
    // A waitable timer of high resolution where the system has one; Sleep
    // counts whole ticks of the system's clock.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif
    static HANDLE timer = CreateWaitableTimerExW(
        nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (timer) {
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(microseconds) * 10;  // relative, in 100 ns
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer, INFINITE);
            return;
        }
    }
    Sleep(0);
}

// Presenting takes the software path unless asked otherwise: at 320 x 240 it
// is exact and cheap, and Windows' GPU path needs no probe to be chosen.
bool HasRenderNode() { return false; }

void RunLoop(std::function<LoopStep()> step, std::function<void()> finish) {
    while (step() != LoopStep::Done) {
    }
    finish();
}

}  // namespace os
