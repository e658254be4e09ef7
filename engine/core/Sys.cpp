/*
 * Provides files, folders, enumeration, clocks, formatting and owned strings on top of POSIX
 * calls, for callers whose paths may hold backslashes or differ in letter case from the names on
 * disk. Path functions pass their argument through SYS_ResolvePath before they touch the file
 * system. File handles are descriptors, whereas find handles are pointers to a FindState, so each
 * kind must go back to its own closing function. Failures that are recorded go into thread-local
 * state, which SYS_GetLastError and SYS_GetLastErrorText read on the same thread. Both forms of
 * owned string take their blocks from mem::GetAllocator and give them back there.
 */
#include "core/Sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Allocator.h"
#include "core/Crc.h"
#include "hv/common/String.h"
#include "hv/common/win/File.h"

namespace {

// An errno value, kept per thread so that a failure on one thread does not overwrite that of
// another.
thread_local int t_lastError = 0;
// Set when the last failure was a file of the wrong type (the error code is
// then only an approximation).
thread_local const char* t_lastErrorText = nullptr;

// Only the pointer to text is kept, so it must outlive the call. Leaving it out clears an earlier
// text, and SYS_GetLastErrorText then falls back to strerror.
void SetLastError(int code, const char* text = nullptr) {
    t_lastError = code;
    t_lastErrorText = text;
}

const char* FileTypeName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "of an unknown kind";
}

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDelta = 116444736000000000ull;

// Times before 1970 become 0. One second after the start of 1970 gives 116444736010000000; what is
// below 100 ns is dropped.
uint64_t ToFileTime(const struct timespec& ts) {
    if (ts.tv_sec < 0) return 0;
    return kEpochDelta + uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
}

// The inverse of ToFileTime; values up to kEpochDelta give the start of 1970. kEpochDelta +
// 15000000 splits into 1 second and 500000000 ns.
struct timespec FromFileTime(uint64_t time) {
    struct timespec ts {};
    if (time > kEpochDelta) {
        const uint64_t t = time - kEpochDelta;
        ts.tv_sec = time_t(t / 10000000ull);
        ts.tv_nsec = long((t % 10000000ull) * 100);
    }
    return ts;
}

std::string Slashes(const char* path) {
    std::string p = path ? path : "";
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// The entry of folder whose name equals name ignoring case; empty when none.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        // When several entries differ only in case, the first one that readdir delivers wins.
        if (::strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as existing and its
// name is taken as spelled.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files opened for reading must be regular files: a named pipe or a device
// would block the open or the reads, and nothing here can seek in them.
bool RefuseType(mode_t mode) {
    if (S_ISREG(mode)) return false;
    // Static because SetLastError keeps the pointer after this function returns, and thread_local
    // so that threads do not overwrite each other's text.
    static thread_local char text[64];
    std::snprintf(text, sizeof text, "not a regular file (%s)", FileTypeName(mode));
    SetLastError(S_ISDIR(mode) ? EISDIR : ESPIPE, text);
    return true;
}

SYS_Handle OpenResolved(const char* path, int flags, mode_t mode) {
    const std::string resolved = SYS_ResolvePath(path);
    // O_RDONLY has no bit of its own to test, so reading is recognised by the absence of the two
    // writing modes.
    const bool reading = !(flags & (O_WRONLY | O_RDWR));
    struct stat st;
    // This check comes before the open because opening a device or pipe can itself have effects. A
    // failed stat is let through, and open then supplies the error code.
    if (reading && ::stat(resolved.c_str(), &st) == 0 && RefuseType(st.st_mode)) return SYS_InvalidHandle;
    // Without blocking, in case a pipe took the file's place since the check.
    const int fd = ::open(resolved.c_str(), flags | O_CLOEXEC | (reading ? O_NONBLOCK : 0), mode);
    if (fd < 0) {
        SetLastError(errno);
        return SYS_InvalidHandle;
    }
    // The opened descriptor is examined again, since the path may name something else by now. Once
    // it is known to be a regular file, O_NONBLOCK is taken off so that later reads behave
    // normally.
    if (reading) {
        const bool statted = ::fstat(fd, &st) == 0;
        if (!statted) SetLastError(errno);
        if (!statted || RefuseType(st.st_mode)) {
            ::close(fd);
            return SYS_InvalidHandle;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    }
    return SYS_Handle(fd);
}

// Read-only depends on the owner's write bit alone. SYS_AttrNormal stands for the absence of the
// other two and is not combined with them.
uint32_t AttributesOf(const struct stat& st) {
    uint32_t a = 0;
    if (S_ISDIR(st.st_mode)) a |= SYS_AttrDirectory;
    if (!(st.st_mode & S_IWUSR)) a |= SYS_AttrReadOnly;
    return a ? a : SYS_AttrNormal;
}

}  // namespace

// ---- paths ---------------------------------------------------------------------

std::string SYS_ResolvePath(const char* path) {
    // A path that exists as spelled is returned at once, without scanning folders. Otherwise it is
    // rebuilt component by component with the spelling found on disk: "Data\MAPS\new.txt" becomes
    // "data/maps/new.txt" when only the folders "data" and "maps" exist.
    const std::string p = Slashes(path);
    if (p.empty() || Exists(p)) return p;
    std::string out;
    size_t i = 0;
    if (p[0] == '/') {
        out = "/";
        i = 1;
    }
    bool walking = true;  // false once a component does not exist
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        const std::string part = p.substr(i, j - i);
        if (!part.empty()) {
            std::string name = part;
            // After the first component without a match the rest is copied as given, so the result
            // can name a file about to be created inside an existing folder.
            if (walking && part != "." && part != "..") {
                const std::string candidate = (out.empty() ? "" : out) + part;
                if (!Exists(candidate)) {
                    const std::string match = FindNoCase(out.empty() ? "." : out, part);
                    if (match.empty())
                        walking = false;
                    else
                        name = match;
                }
            }
            out += name;
            // A slash is added only where the input had one, so a trailing slash survives and a
            // plain file name gets none.
            if (j < p.size()) out += '/';
        } else if (j < p.size() && !out.empty() && out.back() != '/') {
            out += '/';
        }
        i = j + 1;
    }
    return out;
}

void SYS_PathToBackslashes(char* path) {
    for (; path && *path; ++path)
        if (*path == '/') *path = '\\';
}

void SYS_PathToSlashes(char* path) {
    for (; path && *path; ++path)
        if (*path == '\\') *path = '/';
}

const char* SYS_GetExeFolder() {
    // Worked out once, on the first call; the returned pointer stays valid because the string is
    // static.
    static const std::string folder = [] {
        char buffer[4096];
        // readlink writes no terminator, so one byte is held back for it and set by hand.
        const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        buffer[n > 0 ? n : 0] = 0;
        const std::string path = n > 0 ? Slashes(buffer) : std::string(".");
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos) return std::string(".");
        // An executable directly under the root gives an empty folder, since SYS_MakeExePath adds
        // the slash itself.
        return slash == 0 ? std::string("") : path.substr(0, slash);
    }();
    return folder.c_str();
}

bool SYS_MakeExePath(const char* name, char* buffer, size_t capacity) {
    if (!buffer) return false;
    const char* folder = SYS_GetExeFolder();
    if (!name) name = "";
    // Callers keep what the buffer held when the path does not fit.
    if (std::strlen(folder) + 1 + std::strlen(name) + 1 > capacity) return false;
    std::snprintf(buffer, capacity, "%s%c%s", folder, '/', name);
    return true;
}

namespace {
std::mutex g_basePathMutex;
char g_basePath[1024] = {};
}  // namespace

const char* SYS_GetBasePath() { return g_basePath; }

void SYS_SetBasePath(const char* path) {
    std::lock_guard<std::mutex> lock(g_basePathMutex);
    // Text beyond 1023 characters is cut, and null stores an empty path.
    std::snprintf(g_basePath, sizeof g_basePath, "%s", path ? path : "");
}

// ---- files ----------------------------------------------------------------------

SYS_Handle SYS_OpenFileForRead(const char* path, uint32_t) { return OpenResolved(path, O_RDONLY, 0); }

// An existing file is emptied and a new one gets mode 0644 less the process umask. O_RDWR lets the
// caller read back what it wrote through the same handle; the second argument has no effect.
SYS_Handle SYS_CreateFileForWrite(const char* path, int) {
    return OpenResolved(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
}

void SYS_CloseFile(SYS_Handle handle) {
    if (handle >= 0) ::close(int(handle));
}

namespace {
// read or write until all count bytes are through, the call fails or the
// file ends; interrupted calls are repeated.
template <typename Byte, typename Io>
bool TransferAll(SYS_Handle handle, Byte* data, uint32_t count, uint32_t* countDone, Io io) {
    uint32_t done = 0;
    // A null pointer is accepted only for a transfer of zero bytes, which succeeds without any
    // call to io.
    if (handle >= 0 && (data || count == 0)) {
        while (done < count) {
            const ssize_t n = io(int(handle), data + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            // Zero ends the loop without recording an error, as it means the end of the file on a
            // read. With 100 bytes asked and 60 left, countDone becomes 60 and the answer is
            // false.
            if (n <= 0) {
                if (n < 0) SetLastError(errno);
                break;
            }
            done += uint32_t(n);
        }
    }
    if (countDone) *countDone = done;
    return handle >= 0 && done == count;
}
}  // namespace

bool SYS_ReadFile(SYS_Handle handle, void* destination, uint32_t count, uint32_t* countRead) {
    return TransferAll(handle, static_cast<uint8_t*>(destination), count, countRead, ::read);
}

// pread leaves the file position alone, so these reads can be mixed with SYS_ReadFile on one
// handle without disturbing its place.
bool SYS_ReadFileAt(SYS_Handle handle, int64_t offset, void* destination, uint32_t count, uint32_t* countRead) {
    // Written as a subtraction because offset + count could itself overflow; count has 32 bits, so
    // the right side stays positive.
    if (offset < 0 || uint64_t(offset) > uint64_t(INT64_MAX) - count) {
        if (countRead) *countRead = 0;
        return false;
    }
    uint8_t* const start = static_cast<uint8_t*>(destination);
    return TransferAll(handle, start, count, countRead, [&](int fd, uint8_t* at, size_t n) {
        // TransferAll moves the pointer on after a short read and the offset follows it: with 40
        // bytes done from offset 1000, the next call reads at 1040.
        return ::pread(fd, at, n, off_t(offset + (at - start)));
    });
}

bool SYS_WriteFile(SYS_Handle handle, const void* source, uint32_t count, uint32_t* countWritten) {
    return TransferAll(handle, static_cast<const uint8_t*>(source), count, countWritten, ::write);
}

int64_t SYS_SeekFile(SYS_Handle handle, int64_t offset, int origin) {
    if (handle < 0) return -1;
    // Any origin other than start or end counts from the current position.
    const int whence = origin == SYS_SeekFromStart ? SEEK_SET : origin == SYS_SeekFromEnd ? SEEK_END : SEEK_CUR;
    const off_t r = ::lseek(int(handle), off_t(offset), whence);
    if (r < 0) SetLastError(errno);
    return r < 0 ? -1 : int64_t(r);
}

// Asks for the size through fstat, so the file position does not move. A failure answers -1 and
// leaves the last error as it was.
int64_t SYS_GetFileSize(SYS_Handle handle) {
    struct stat st;
    if (handle < 0 || ::fstat(int(handle), &st) != 0) return -1;
    return int64_t(st.st_size);
}

int SYS_GetLastError() { return t_lastError; }

const char* SYS_GetLastErrorText() { return t_lastErrorText ? t_lastErrorText : std::strerror(t_lastError); }

// Here 0 can mean a failure or a time before 1970; the overload with a pointer tells them apart by
// its result.
uint64_t SYS_GetFileTime(const char* path) {
    uint64_t t = 0;
    SYS_GetFileTime(path, &t);
    return t;
}

bool SYS_GetFileTime(const char* path, uint64_t* time) {
    struct stat st;
    const bool ok = path && ::stat(SYS_ResolvePath(path).c_str(), &st) == 0;
    if (time) *time = ok ? ToFileTime(st.st_mtim) : 0;
    return ok;
}

bool SYS_SetFileTime(const char* path, uint64_t time) {
    if (!path) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time unchanged, so only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = FromFileTime(time);
    return ::utimensat(AT_FDCWD, SYS_ResolvePath(path).c_str(), times, 0) == 0;
}

bool SYS_GetFileAttributes(const char* path, uint32_t* attributes) {
    struct stat st;
    const bool ok = path && ::stat(SYS_ResolvePath(path).c_str(), &st) == 0;
    if (attributes) *attributes = ok ? AttributesOf(st) : 0;
    return ok;
}

bool SYS_SetFileAttributes(const char* path, uint32_t attributes) {
    struct stat st;
    if (!path) return false;
    const std::string p = SYS_ResolvePath(path);
    if (::stat(p.c_str(), &st) != 0) return false;
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes write permission from owner, group and others, but clearing it
    // returns it to the owner alone: 0664 becomes 0444 and then 0644.
    mode = (attributes & SYS_AttrReadOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return ::chmod(p.c_str(), mode) == 0;
}

bool SYS_ReadWholeFile(const char* path, std::string& contents) {
    contents.clear();
    SYS_Handle file = SYS_OpenFileForRead(path);
    if (file == SYS_InvalidHandle) return false;
    const int64_t size = SYS_GetFileSize(file);
    // The size must fit the 32-bit count of SYS_ReadFile. It is taken once, so a file that shrinks
    // before the read makes the call fail, and bytes added later are not included.
    bool ok = size >= 0 && size < int64_t(0xFFFFFFFFu);
    if (ok) {
        contents.resize(size_t(size));
        ok = size == 0 || SYS_ReadFile(file, contents.data(), uint32_t(size));
    }
    SYS_CloseFile(file);
    if (!ok) contents.clear();
    return ok;
}

// Anything but a folder counts, including pipes and devices that SYS_OpenFileForRead would refuse.
bool SYS_FileExists(const char* path) {
    struct stat st;
    return path && ::stat(SYS_ResolvePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool SYS_FolderExists(const char* path) { return path && IsDirectory(SYS_ResolvePath(path)); }

// unlink removes the name itself, so for a link the target stays.
bool SYS_DeleteFile(const char* path) { return path && ::unlink(SYS_ResolvePath(path).c_str()) == 0; }

namespace {
// The destination as given in its last component: resolving it would find
// the source itself when only the case differs.
std::string MoveTarget(const std::string& to) {
    // Only the folder part is resolved. A move from "data/map.dat" to "DATA/Map.dat" thus finds
    // the folder "data" but keeps the new spelling "Map.dat".
    const size_t slash = to.rfind('/');
    if (slash == std::string::npos) return to;
    const std::string folder = slash == 0 ? std::string("/") : SYS_ResolvePath(to.substr(0, slash).c_str());
    return (folder.back() == '/' ? folder : folder + "/") + to.substr(slash + 1);
}

// Copies src next to dst under a temporary name, then renames it over dst:
// dst stays as it was unless the whole copy made it. Mode and times go along.
bool CopyThenRename(const std::string& src, const std::string& dst) {
    // O_NONBLOCK keeps the open from waiting on a pipe; the type check that follows then rejects
    // it.
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) {
        SetLastError(errno);
        return false;
    }
    struct stat st;
    const bool statted = ::fstat(in, &st) == 0;
    if (!statted) SetLastError(errno);
    if (!statted || RefuseType(st.st_mode)) {
        ::close(in);
        return false;
    }
    // The temporary file lies in the destination's folder so that the final rename stays within
    // one file system.
    std::string temp = dst + ".moveXXXXXX";
    // mkstemp replaces the X characters in temp with the name it created, which the rename and the
    // clean-up below rely on.
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        SetLastError(errno);
        ::close(in);
        return false;
    }
    // Cleared so that a code found after a failed write comes from that write. One that stops
    // without an error code leaves 0, and EIO is reported instead.
    SetLastError(0);
    int error = 0;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        if (n <= 0) break;
        if (!SYS_WriteFile(SYS_Handle(out), buffer.data(), uint32_t(n))) {
            error = t_lastError ? t_lastError : EIO;
            break;
        }
    }
    ::close(in);
    // Times are set after the last write, which would otherwise change them again, and come from
    // the state taken before reading. fsync precedes the rename so that the new name does not
    // appear before its contents are written out.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (!error && (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0))
        error = errno;
    // close can report a write error of its own, so it counts too. It stands first in the
    // condition so that the descriptor is released even after an earlier error.
    if (::close(out) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), dst.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        SetLastError(error);
        return false;
    }
    // The move is done once the copy is in place; a source that cannot be
    // removed is left behind rather than reported as a failed move.
    ::unlink(src.c_str());
    return true;
}
}  // namespace

bool SYS_MoveFile(const char* from, const char* to) {
    if (!from || !to) return false;
    const std::string src = SYS_ResolvePath(from);
    // Both spellings are compared with their slashes made equal, so "a\B.txt" and "A/b.txt" differ
    // only in case.
    const bool caseOnly = ::strcasecmp(Slashes(from).c_str(), Slashes(to).c_str()) == 0;
    const std::string dst = caseOnly ? MoveTarget(Slashes(to)) : SYS_ResolvePath(to);
    // With equal paths there is nothing to rename, and success depends only on the file being
    // there.
    if (src == dst) return Exists(src);
    // rename replaces an existing destination and keeps the source's mode,
    // so a read-only file stays read-only without clearing it for the move.
    if (::rename(src.c_str(), dst.c_str()) == 0) return true;
    // EXDEV means that the two paths lie on different file systems, which rename cannot bridge.
    // Other errors would not be cured by copying and are reported.
    if (errno != EXDEV) {
        SetLastError(errno);
        return false;
    }
    return CopyThenRename(src, dst);
}

bool SYS_CreateFolder(const char* path) {
    if (!path) return false;
    const std::string p = SYS_ResolvePath(path);
    // A folder that already exists counts as success, but a file of that name does not. Only the
    // last component is created, so its parents must exist.
    return ::mkdir(p.c_str(), 0755) == 0 || (errno == EEXIST && IsDirectory(p));
}

// Unlike SYS_CreateFolder, this fails on an existing folder and records EEXIST.
int SYS_CreateDirectory(const char* path) {
    if (!path || !*path) return 0;
    const std::string p = SYS_ResolvePath(path);
    if (::mkdir(p.c_str(), 0755) != 0) {
        SetLastError(errno);
        return 0;
    }
    return 1;
}

// Wildcards are allowed and folders match too. For "maps/" the question becomes whether the folder
// has any entry, so an empty one answers false.
bool SYS_PathExists(const char* pathOrPattern) {
    SYS_FindData data;
    const SYS_Handle find = SYS_FindFirstFile(pathOrPattern, &data);
    if (find == SYS_InvalidHandle) return false;
    SYS_FindClose(find);
    return true;
}

bool SYS_GetDocumentsFolder(char* buffer, size_t capacity) {
    if (!buffer) return false;
    std::string folder = hv::common::File::GetDocumentsFolder().ToStdString();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The extra byte is for the terminator; on failure the buffer is left untouched.
    if (folder.empty() || folder.size() + 1 > capacity) return false;
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return true;
}

namespace {
bool RemoveTree(const std::string& path) {
    struct stat st;
    // lstat keeps a link from being followed: the link is unlinked below and the folder it points
    // to keeps its contents.
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    // Names are gathered first so that the folder is closed before the recursion. Deep trees then
    // do not hold one open descriptor per level, and nothing is removed during the listing.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.emplace_back(e->d_name);
    ::closedir(dir);
    bool ok = true;
    // The recursive call stands before "&& ok" so that the remaining entries are still removed
    // after one has failed.
    for (const std::string& n : names) ok = RemoveTree(path + "/" + n) && ok;
    return ::rmdir(path.c_str()) == 0 && ok;
}
}  // namespace

bool SYS_DeleteFolder(const char* path, bool recursive) {
    if (!path) return false;
    // Trailing slashes are taken off because lstat on "link/" would look through the link to its
    // folder. The root keeps its single slash.
    std::string p = SYS_ResolvePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (!IsDirectory(p)) return false;
    return recursive ? RemoveTree(p) : ::rmdir(p.c_str()) == 0;
}

// ---- enumeration -------------------------------------------------------------------

namespace {
// What a find handle points to; it owns the open folder stream from SYS_FindFirstFile until
// SYS_FindClose.
struct FindState {
    DIR* dir;
    std::string folder;
    std::string pattern;
};

// Takes up the listing where the previous call stopped, so entries come in the order of readdir,
// unsorted.
bool NextMatch(FindState* f, SYS_FindData* data) {
    while (dirent* e = ::readdir(f->dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (::fnmatch(f->pattern.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
        if (data) {
            *data = SYS_FindData{};
            std::snprintf(data->name, sizeof data->name, "%s", e->d_name);
            struct stat st;
            // An entry that cannot be examined, such as a link without a target, is still
            // reported, with only its name filled in.
            if (::stat((f->folder + "/" + e->d_name).c_str(), &st) == 0) {
                data->attributes = AttributesOf(st);
                data->size = uint64_t(st.st_size);
                data->writeTime = ToFileTime(st.st_mtim);
            }
        }
        return true;
    }
    return false;
}
}  // namespace

SYS_Handle SYS_FindFirstFile(const char* pattern, SYS_FindData* data) {
    if (!pattern || !*pattern) return SYS_InvalidHandle;
    const std::string p = Slashes(pattern);
    const size_t slash = p.rfind('/');
    // "Maps\*.dat" splits into folder "Maps" and pattern "*.dat"; a pattern without a slash
    // searches the current folder.
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    // fnmatch would ask for a real dot in "*.*", so it is turned into "*" to match names without
    // an extension too.
    if (name.empty() || name == "*.*") name.assign(1, '*');
    // Only "*" and "?" are wildcards: "[" names itself.
    for (size_t i = 0; (i = name.find('[', i)) != std::string::npos; i += 2) name.insert(i, 1, '\\');
    folder = SYS_ResolvePath(folder.c_str());
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        SetLastError(errno);
        return SYS_InvalidHandle;
    }
    auto* f = new FindState{dir, folder, name};
    // The first match is fetched here. When there is none, everything is released, so the caller
    // closes only a handle it actually received.
    if (!NextMatch(f, data)) {
        ::closedir(dir);
        delete f;
        SetLastError(ENOENT);
        return SYS_InvalidHandle;
    }
    return reinterpret_cast<SYS_Handle>(f);
}

// A false answer at the end of the listing does not close the handle; SYS_FindClose is still due.
bool SYS_FindNextFile(SYS_Handle find, SYS_FindData* data) {
    if (find == SYS_InvalidHandle || find == 0) return false;
    return NextMatch(reinterpret_cast<FindState*>(find), data);
}

void SYS_FindClose(SYS_Handle find) {
    if (find == SYS_InvalidHandle || find == 0) return;
    auto* f = reinterpret_cast<FindState*>(find);
    ::closedir(f->dir);
    delete f;
}

// ---- time ------------------------------------------------------------------------------

uint64_t SYS_GetCounter() {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds of the monotonic clock, which changes to the date and time do not move
    // backwards.
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

double SYS_GetTime() {
    // Time counts from the first call. The base is read before the second counter value, so the
    // unsigned difference cannot wrap.
    static const uint64_t base = SYS_GetCounter();
    return double(SYS_GetCounter() - base) / double(SYS_CounterFrequency);
}

void SYS_Sleep(uint32_t milliseconds) {
    struct timespec ts;
    ts.tv_sec = time_t(milliseconds / 1000);
    ts.tv_nsec = long(milliseconds % 1000) * 1000000L;
    // nanosleep stores the time still left in ts, so an interrupted sleep resumes with the rest
    // rather than starting over.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

namespace {
// Each getter below reads the clock anew, so parts fetched by separate calls can fall on either
// side of a change of minute or day.
struct tm LocalNow() {
    const time_t now = ::time(nullptr);
    struct tm parts {};
    ::localtime_r(&now, &parts);
    return parts;
}
}  // namespace

int SYS_GetLocalYear() { return LocalNow().tm_year + 1900; }
int SYS_GetLocalMonth() { return LocalNow().tm_mon + 1; }
int SYS_GetLocalDay() { return LocalNow().tm_mday; }
int SYS_GetLocalHour() { return LocalNow().tm_hour; }
int SYS_GetLocalMinute() { return LocalNow().tm_min; }
int SYS_GetLocalSecond() { return LocalNow().tm_sec; }

// ---- formatting and checksums ------------------------------------------------------

int SYS_FormatStringV(char* buffer, size_t size, const char* format, va_list args) {
    if (!buffer || size == 0) return -1;
    if (!format) {
        buffer[0] = 0;
        return -1;
    }
    const int n = hv::common::FormatTextV(buffer, size, format, args);
    if (n < 0) {
        buffer[0] = 0;
        return -1;
    }
    // The terminator needs a place as well: with size 8 a text of 7 characters answers 7, and one
    // of 8 answers -1.
    return size_t(n) < size ? n : -1;
}

int SYS_FormatString(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = SYS_FormatStringV(buffer, size, format, args);
    va_end(args);
    return n;
}

int SYS_FormatStringNV(char* buffer, size_t size, size_t maxCount, const char* format, va_list args) {
    // The extra place is for the terminator: size 64 and maxCount 10 give a limit of 11. Comparing
    // first keeps maxCount + 1 from overflowing, and longer text answers -1 as in
    // SYS_FormatStringV.
    const size_t limit = maxCount < size ? maxCount + 1 : size;
    return SYS_FormatStringV(buffer, limit, format, args);
}

int SYS_FormatStringN(char* buffer, size_t size, size_t maxCount, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = SYS_FormatStringNV(buffer, size, maxCount, format, args);
    va_end(args);
    return n;
}

uint32_t SYS_Crc32String(const char* data, int32_t length) {
    if (!data) return CRC_Crc32(nullptr, 0);
    // A negative length means that data runs to its terminator; otherwise zero bytes inside it are
    // counted too.
    return CRC_Crc32(data, length < 0 ? std::strlen(data) : size_t(length));
}

uint32_t SYS_ProcessorCount() {
    // hardware_concurrency may answer 0 when the number is unknown, so callers get at least 1.
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

// ---- owned strings -------------------------------------------------------------------

SYS_String::SYS_String(const char* text) { SYS_StringAssign(this, text); }
SYS_String::~SYS_String() { SYS_StringFree(this); }
SYS_String::SYS_String(const SYS_String& other) { SYS_StringAssign(this, other.c_str()); }
SYS_String& SYS_String::operator=(const SYS_String& other) {
    if (this != &other) SYS_StringAssign(this, other.c_str());
    return *this;
}
// Takes over the block and leaves the other string empty, so that only one of the two frees it.
SYS_String::SYS_String(SYS_String&& other) noexcept
    : data_(other.data_), length_(other.length_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.length_ = other.capacity_ = 0;
}
SYS_String& SYS_String::operator=(SYS_String&& other) noexcept {
    if (this != &other) {
        SYS_StringFree(this);
        data_ = other.data_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.length_ = other.capacity_ = 0;
    }
    return *this;
}

void SYS_String::Reserve(uint32_t capacity) {
    if (capacity <= capacity_ && data_) return;
    // Capacity counts the terminator and doubles from 16, so a request for 40 gives 64 and
    // repeated appends seldom reallocate.
    uint32_t grown = capacity_ ? capacity_ : 16;
    while (grown < capacity) grown *= 2;
    data_ = static_cast<char*>(mem::GetAllocator().Realloc(data_, grown));
    // A first block holds no text yet and must be terminated; a grown one keeps its old contents
    // through Realloc.
    if (capacity_ == 0) data_[0] = 0;
    capacity_ = grown;
}

void SYS_StringAssign(SYS_String* string, const char* text) {
    if (!string) return;
    const size_t n = text ? std::strlen(text) : 0;
    if (string->data_ == text && text) return;
    // text may point into the string's own storage.
    if (text && string->data_ && text >= string->data_ && text < string->data_ + string->capacity_) {
        // The tail of the string's own text fits without growing, and memmove allows for the
        // overlap. Reserve is avoided here because it could move the block away from under text.
        std::memmove(string->data_, text, n + 1);
        string->length_ = uint32_t(n);
        return;
    }
    string->Reserve(uint32_t(n + 1));
    if (n) std::memcpy(string->data_, text, n);
    string->data_[n] = 0;
    string->length_ = uint32_t(n);
}

void SYS_StringAppend(SYS_String* string, const char* text) {
    if (!string || !text) return;
    const size_t n = std::strlen(text);
    if (string->data_ && text >= string->data_ && text < string->data_ + string->capacity_) {
        // Reserve may move the block that text points into, so the text is copied out first. The
        // repeated call then takes the ordinary path below.
        const std::string copy(text, n);
        SYS_StringAppend(string, copy.c_str());
        return;
    }
    string->Reserve(uint32_t(string->length_ + n + 1));
    std::memcpy(string->data_ + string->length_, text, n + 1);
    string->length_ += uint32_t(n);
}

void SYS_StringFree(SYS_String* string) {
    if (!string) return;
    mem::GetAllocator().Free(string->data_);
    string->data_ = nullptr;
    // With the capacity back at 0, the string can be used again and Reserve starts from a new
    // block.
    string->length_ = string->capacity_ = 0;
}

// Null and the empty string compare as equal.
bool SYS_StringEquals(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : "") == 0; }

bool SYS_StringEquals(const SYS_String* string, const char* text) {
    return SYS_StringEquals(string ? string->c_str() : nullptr, text);
}

void SYS_StringAssign(char** owned, const char* text) {
    if (!owned) return;
    const size_t n = text ? std::strlen(text) : 0;
    // A new block first: the text may lie inside the old one.
    char* fresh = static_cast<char*>(mem::GetAllocator().Alloc(n + 1));
    if (n) std::memcpy(fresh, text, n);
    fresh[n] = 0;
    mem::GetAllocator().Free(*owned);
    *owned = fresh;
}

void SYS_StringAppend(char** owned, const char* text) {
    if (!owned) return;
    const size_t have = *owned ? std::strlen(*owned) : 0;
    const size_t n = text ? std::strlen(text) : 0;
    // No capacity is stored for this form, so each append allocates a block of the exact size. The
    // old one is freed only after both copies, which allows text to lie inside it.
    char* fresh = static_cast<char*>(mem::GetAllocator().Alloc(have + n + 1));
    if (have) std::memcpy(fresh, *owned, have);
    if (n) std::memcpy(fresh + have, text, n);
    fresh[have + n] = 0;
    mem::GetAllocator().Free(*owned);
    *owned = fresh;
}

void SYS_StringFree(char** owned) {
    if (!owned) return;
    mem::GetAllocator().Free(*owned);
    *owned = nullptr;
}
