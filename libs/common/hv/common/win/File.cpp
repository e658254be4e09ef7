/*
 * Does the launcher's file work through POSIX calls and std::filesystem: opening, copying, moving,
 * listing and deleting, and finding the per-user folders. Caller paths pass through NativePath
 * before they reach the system. Durable replacement runs in a fixed order: WriteTemporary fills a
 * file beside the target, CommitReplacing syncs it, renames it over the target and syncs the
 * folder; WriteReplacing and CopyReplacing build on these two. CommitBatch does the same for many
 * files, syncing all of them before the first rename. Both commit paths read one shared atomic
 * hook pointer; the process's working directory decides what relative paths mean.
 */
#include "hv/common/win/File.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "hv/common/Assert.h"
#include "hv/common/Logger.h"
#include "hv/common/SideBySide.h"

namespace hv::common {

namespace fs = std::filesystem;

namespace {

// Maps OpenFlags bits to the standard stream modes one by one, so combinations carry over: kRead |
// kBinary (9) becomes in | binary. The three stream openers share it.
std::ios::openmode StreamMode(uint32_t flags)
{
    HV_ASSERT((flags & File::kUtf8Text) == 0);
    // 63 is the sum of the OpenFlags bits 1 to 32; a new flag needs a wider mask here and its own
    // line below.
    HV_ASSERT((flags & ~uint32_t{63}) == 0);
    std::ios::openmode mode {};
    if (flags & File::kRead)
        mode |= std::ios::in;
    if (flags & File::kWrite)
        mode |= std::ios::out;
    if (flags & File::kAppend)
        mode |= std::ios::app;
    if (flags & File::kBinary)
        mode |= std::ios::binary;
    if (flags & File::kTruncate)
        mode |= std::ios::trunc;
    return mode;
}

// The folder holding the path, without its last "/".
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".", so the result is never empty and
    // can be opened as a folder.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder's entries (a rename into it) durable.
void SyncFolder(const std::string& folder)
{
    // Best effort: a folder that cannot be opened is skipped and nothing is reported, because the
    // rename has already taken effect by the time this runs.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void SyncFolderOf(const std::string& path)
{
    SyncFolder(FolderOf(path));
}

// $HOME wins when it is absolute; a relative or unset value falls back to the user database. An
// empty result means no home folder is known, and callers test for that before appending to it.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return home;
    const passwd* user = ::getpwuid(::getuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
        return user->pw_dir;
    return std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else the
// fallback below the home folder; empty when neither exists.
std::string XdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/')
        return value;
    const std::string home = HomeFolder();
    if (home.empty())
        return std::string();
    return home + "/" + fallback;
}

// Whether the path names a symbolic link itself.
bool IsLink(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Copies a file onto a target that is never followed when it is a link: a
// link found there is replaced by the copy.
bool CopyFileNoFollow(const std::string& from, const std::string& to)
{
    // O_NOFOLLOW makes the open fail when the source itself is a link. The type check below uses
    // fstat on this descriptor, so it describes the very file that is read, even if the path is
    // changed meanwhile.
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    struct stat info;
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
    int out = ::open(to.c_str(), flags, info.st_mode & 0777);
    // ELOOP is what open reports when O_NOFOLLOW meets a link. Only then is the target unlinked
    // and created anew; any other failure leaves the existing target alone.
    if (out < 0 && errno == ELOOP && ::unlink(to.c_str()) == 0)
        out = ::open(to.c_str(), flags, info.st_mode & 0777);
    bool ok = out >= 0;
    if (ok) {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                // Zero bytes read is the end of the file and counts as success; a negative count
                // is a read error.
                ok = got == 0;
                break;
            }
            // write may take fewer bytes than offered, so the rest is offered again: with got =
            // 100 and a first write of 60, the second starts at buffer + 60 with 40 bytes. A
            // failed write clears ok, which ends this loop and then the outer one.
            for (ssize_t done = 0; ok && done < got;) {
                const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                ok = put > 0;
                done += put > 0 ? put : 0;
            }
            if (!ok)
                break;
        }
        // The mode given to open is narrowed by the umask and ignored for a file that already
        // existed, so the source's bits are set explicitly. This comes after the writing, since a
        // write may clear set-id bits.
        ok = ::fchmod(out, info.st_mode & 07777) == 0 && ok;
        // The call stands before "&& ok" so that the descriptor is closed even after an earlier
        // error; a failing close also makes the copy fail, as it can report a late write error.
        ok = ::close(out) == 0 && ok;
    }
    ::close(in);
    return ok;
}

// Joins base and sub-folder with exactly one "/" added where it is lacking: "/home/u/.cache" and
// "app" give "/home/u/.cache/app/". With create both levels are made, and an empty result tells
// the caller that the folder is not available. Without create nothing on disk is checked.
String WithSub(const std::string& base, const String& subFolder, bool create)
{
    if (base.empty())
        return String();
    std::error_code error;
    if (create) {
        fs::create_directories(base, error);
        // The test is whether the folder is there now, not the error of the creation: a folder
        // that existed already, or that another process made at the same moment, is just as good.
        if (!fs::is_directory(base, error))
            return String();
    }
    String result(base);
    if (!result.EndsWith(String("/")))
        result += '/';
    if (subFolder.Length() != 0) {
        result += subFolder;
        if (!result.EndsWith(String("/")))
            result += '/';
    }
    if (result.Length() == 0)
        return String();  // a base that is not UTF-8
    if (create) {
        File::CreateDirectory(result);
        if (!fs::is_directory(File::NativePath(result), error))
            return String();
    }
    return result;
}

} // namespace

// Works byte by byte, which is sound for UTF-8 because the byte of "\" does not occur inside a
// longer character. As a consequence, a file whose name really contains "\" cannot be reached
// through this class.
std::string File::NativePath(const String& path)
{
    std::string native(path.Utf8View());
    for (char& c : native) {
        if (c == '\\')
            c = '/';
    }
    return native;
}

std::FILE* File::Open(const String& path, uint32_t flags)
{
    HV_ASSERT((flags & kTruncate) == 0);
    HV_ASSERT((flags & ~uint32_t{31}) == 0);
    // Mode text in the order read, write, append, binary; "e" keeps the
    // descriptor out of started processes.
    char mode[8];
    // At most four flag letters, "e" and the terminator are stored, which fits the eight bytes.
    // kRead | kBinary gives "rbe"; a plain kWrite gives "we", which empties an existing file.
    size_t n = 0;
    if (flags & kRead)
        mode[n++] = 'r';
    if (flags & kWrite)
        mode[n++] = 'w';
    if (flags & kAppend)
        mode[n++] = 'a';
    if (flags & kBinary)
        mode[n++] = 'b';
    mode[n++] = 'e';
    mode[n] = 0;
    // Text here is UTF-8 already: kUtf8Text needs nothing more.
    return std::fopen(NativePath(path).c_str(), mode);
}

void File::OpenForReading(const String& path, std::ifstream& stream, uint32_t flags)
{
    stream.open(NativePath(path), StreamMode(flags | kRead));
}

void File::OpenForWriting(const String& path, std::ofstream& stream, uint32_t flags)
{
    // Output mode alone empties an existing file, even without kTruncate; pass kAppend to keep the
    // content and write at its end.
    stream.open(NativePath(path), StreamMode(flags | kWrite));
}

// Adds no flag of its own. With kRead | kWrite the file must exist and keeps its content; adding
// kTruncate creates it or empties it.
void File::OpenStream(const String& path, std::fstream& stream, uint32_t flags)
{
    stream.open(NativePath(path), StreamMode(flags));
}

bool File::Exists(const String& path)
{
    // lstat looks at the name itself, so a dangling link exists, and so does a folder.
    struct stat info;
    return ::lstat(NativePath(path).c_str(), &info) == 0;
}

bool File::Delete(const String& path)
{
    // Permission bits of the file itself do not stop unlink.
    return ::unlink(NativePath(path).c_str()) == 0;
}

bool File::Copy(const String& source, const String& target, bool overwrite)
{
    std::error_code error;
    // Without overwrite an existing target makes copy_file report an error, so the result is false
    // and the target keeps its content.
    const auto options = overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none;
    return fs::copy_file(NativePath(source), NativePath(target), options, error) && !error;
}

namespace {
// Atomic because commits may run on other threads than the one that sets it. Each use loads it
// once into a local, so the null test and the call see the same pointer.
std::atomic<void (*)(const String&)> s_commitHook{nullptr};

// Repeats write until all bytes are taken, since one call may accept only part: of 10 bytes with 4
// taken, the next call gets data + 4 and size 6. A size of 0 succeeds without a call. On false,
// errno holds the reason.
bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied; otherwise WriteTemporary
            // would hand its caller a stale or zero reason.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

void File::SetCommitHookForTesting(void (*hook)(const String& target))
{
    s_commitHook.store(hook);
}

bool File::CommitReplacing(const String& temporary, const String& target)
{
    const std::string from = NativePath(temporary);
    const std::string to = NativePath(target);
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The sync has to come before the rename. In the other order a crash could leave the target's
    // name on a file whose data never reached the disk, with the old content already gone. A
    // read-only descriptor is enough for fsync.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced)
        return false;
    if (void (*hook)(const String&) = s_commitHook.load())
        hook(target);
    // rename replaces an existing target in one step but works only inside one file system, so the
    // temporary file must lie on the same one as the target.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return false;
    SyncFolderOf(to);
    return true;
}

// Only records the pair; no file is touched before Commit. Targets are not checked for repeats:
// with the same target added twice, both renames run in order and the later temporary wins.
// Contains lets a caller test first.
void CommitBatch::Add(const String& temporary, const String& target)
{
    m_entries.Add(Entry{temporary, target});
}

bool CommitBatch::Contains(const String& target) const
{
    // Compares targets as they were given to Add, not in NativePath form, so callers should spell
    // the same path the same way.
    for (const Entry& entry : m_entries) {
        if (entry.target == target)
            return true;
    }
    return false;
}

namespace {

// Syncs of a batch on this many threads at most: waits that overlap are
// served by one journal commit, where one after the other each may wait
// for its own.
constexpr size_t kSyncThreads = 8;
constexpr size_t kDescriptorsPerSyncThread = 8;

// Every descriptor synced; false when one failed.
bool SyncAll(const std::vector<int>& descriptors)
{
    // The lambda may run on several threads at once; they only ever set the flag to true, so the
    // order in which they finish does not matter.
    std::atomic<bool> failed{false};
    ForEachSideBySide(descriptors.size(), kSyncThreads, kDescriptorsPerSyncThread, [&](size_t i) {
        if (::fsync(descriptors[i]) != 0)
            failed = true;
    });
    return !failed;
}

} // namespace

// True means that the syncs succeeded, not that every rename did: placed holds one value per
// entry, in the order added. Since the entries are cleared on every path, a caller that wants to
// match placed to paths, or to remove leftover temporaries, must read them through At beforehand.
// An empty batch returns true with placed empty.
bool CommitBatch::Commit(HybridArray<bool>& placed)
{
    placed.Clear();
    // Every file's writing is started before the first is waited for: the
    // disk takes them as one stream, and the journal commit that the first
    // sync makes carries the others' blocks too, so their syncs find little
    // left to do.
    std::vector<int> descriptors;
    bool opened = true;
    for (const Entry& entry : m_entries) {
        const int fd = ::open(File::NativePath(entry.temporary).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // One temporary that cannot be opened fails the whole batch before any rename. One
            // descriptor per entry stays open until all are synced, so the process's descriptor
            // limit also bounds the size of a batch.
            opened = false;
            break;
        }
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        descriptors.push_back(fd);
    }
    const bool synced = opened && SyncAll(descriptors);
    for (const int fd : descriptors)
        ::close(fd);
    if (!synced) {
        m_entries.Clear();
        return false;
    }
    std::vector<std::string> folders;
    for (const Entry& entry : m_entries) {
        const std::string to = File::NativePath(entry.target);
        // Runs before each entry's own rename, so at the second call the first target may already
        // be replaced.
        if (void (*hook)(const String&) = s_commitHook.load())
            hook(entry.target);
        const bool renamed = ::rename(File::NativePath(entry.temporary).c_str(), to.c_str()) == 0;
        placed.Add(renamed);
        // A failed rename does not stop the batch: the following entries are still tried, and this
        // one's folder is not noted for syncing on its account.
        if (!renamed)
            continue;
        const std::string folder = FolderOf(to);
        bool known = false;
        // Targets "/a/x", "/a/y" and "/b/z" leave "/a" and "/b" here: two folder syncs for three
        // renames.
        for (const std::string& seen : folders)
            known = known || seen == folder;
        if (!known)
            folders.push_back(folder);
    }
    for (const std::string& folder : folders)
        SyncFolder(folder);
    m_entries.Clear();
    return true;
}

bool File::WriteTemporary(const String& temporary, const void* data, size_t size, int mode)
{
    const std::string native = NativePath(temporary);
    // An existing file of that name is emptied and keeps its permissions; mode, narrowed by the
    // umask, applies only when the file is created.
    const int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, static_cast<const char*>(data), size);
    // Saved at once, because the close that follows may change errno.
    const int error = written ? 0 : errno;
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    // With a successful write this point is reached only when close failed, so errno is then
    // close's own. The reason is put back after the unlink, which could overwrite it.
    const int reason = error != 0 ? error : errno;
    ::unlink(native.c_str());
    errno = reason;
    return false;
}

bool File::WriteReplacing(const String& path, const String& temporary, const void* data, size_t size, int mode)
{
    if (!WriteTemporary(temporary, data, size, mode))
        return false;
    if (CommitReplacing(temporary, path))
        return true;
    // Kept across the removal of the temporary file, so that the caller sees why the commit failed
    // and not how the cleanup went.
    const int reason = errno;
    ::unlink(NativePath(temporary).c_str());
    errno = reason;
    return false;
}

bool File::CopyReplacing(const String& source, const String& target, const String& temporary)
{
    std::ifstream in(NativePath(source), std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    // The whole source is held in memory by now. No mode is passed, so a newly written file gets
    // the default 0644 under the umask, not the source's permissions.
    return WriteReplacing(target, temporary, bytes.data(), bytes.size());
}

bool File::Move(const String& source, const String& target, bool replace)
{
    const std::string from = NativePath(source);
    const std::string to = NativePath(target);
    int result;
    if (replace) {
        // One rename replaces the target atomically: a failed move leaves
        // the old target in place instead of deleting it first.
        result = ::rename(from.c_str(), to.c_str());
        struct stat info;
        // ENOENT from rename can also mean that the target's folder is missing. Only when lstat
        // confirms that the source itself is gone is the target removed; otherwise it stays
        // untouched.
        if (result != 0 && errno == ENOENT && ::lstat(from.c_str(), &info) != 0 && errno == ENOENT) {
            // Nothing to move: the target still goes, as callers rely on
            // (moving a missing file onto a stale one leaves no file).
            Delete(target);
            return false;
        }
    } else {
        // The check for an existing target and the rename are one step in the kernel, so a file
        // that appears in between is not overwritten as it could be after a separate Exists call.
        result = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without no-replace renames: a hard link fails on
            // an existing target just the same.
            result = ::link(from.c_str(), to.c_str());
            // When the old name cannot be removed, the new one is taken back, so that a failed
            // move does not leave the file under two names. Folders cannot be hard-linked, so on
            // such file systems moving one fails here.
            if (result == 0 && ::unlink(from.c_str()) != 0) {
                ::unlink(to.c_str());
                result = -1;
            }
        }
    }
    if (result != 0)
        return false;
    SyncFolderOf(to);
    return true;
}

// Creates missing parents first by calling itself on the part before the last "/": "/a/b/c" goes
// to "/a/b", then "/a", then makes each level on the way back. With parentsOnly the last part is
// taken as a file name and not created. True also when the folder already exists.
bool File::CreateDirectory(const String& path, bool parentsOnly)
{
    String copy(path);
    copy.ReplaceAll(String("\\"), String("/"));
    const int32_t last = copy.FindLast('/');
    const int32_t first = copy.Find('/');
    // Ends the recursion: "/a" has its only "/" at 0, so the root is never asked for.
    if (last > 1 && last != first) {
        if (!CreateDirectory(copy.Substring(0, static_cast<uint32_t>(last)), false))
            return false;
    }
    if (parentsOnly)
        return true;
    const std::string native = NativePath(path);
    if (native.empty())
        return false;
    if (::mkdir(native.c_str(), 0777) == 0)
        return true;
    struct stat info;
    // An existing name counts as success only if it is a folder or a link to one; a plain file of
    // that name gives false. errno is tested first because stat may change it.
    return errno == EEXIST && ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Appends to entries without clearing them, in whatever order the system returns the names. An
// empty folder string means the working directory.
bool File::ListDirectory(const String& folder, IArray<DirEntry>& entries, uint32_t kinds)
{
    const std::string native = folder.Length() == 0 ? std::string(".") : NativePath(folder);
    DIR* dir = ::opendir(native.c_str());
    if (dir == nullptr)
        return false;
    const std::string prefix = native.back() == '/' ? native : native + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        const std::string full = prefix + entry->d_name;
        struct stat info;
        if (::lstat(full.c_str(), &info) != 0)
            continue;  // gone meanwhile
        DirEntry item;
        item.isLink = S_ISLNK(info.st_mode);
        if (item.isLink) {
            // A link shows what it points to; a dangling one shows as a file.
            struct stat target;
            if (::stat(full.c_str(), &target) == 0)
                info = target;
        }
        item.isDirectory = S_ISDIR(info.st_mode);
        // Decided after a link has been resolved, so a link to a folder is listed under kFolders
        // and a dangling one under kFiles.
        if (!(kinds & (item.isDirectory ? kFolders : kFiles)))
            continue;
        item.name = String(entry->d_name);
        if (item.name.Length() == 0 && entry->d_name[0] != 0)
            continue;  // a name that is not UTF-8 cannot be handed on
        const uint64_t size = item.isDirectory ? 0 : static_cast<uint64_t>(info.st_size);
        // Sizes that do not fit are capped, not wrapped: a file of 5 GiB shows 0xFFFFFFFF instead
        // of 1 GiB.
        item.size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
        entries.Add(item);
    }
    ::closedir(dir);
    return true;
}

// Copies recursively and stops at the first item that fails; what was copied until then stays in
// the target. Names are appended directly to source and target, which is why both must end with
// "/".
bool File::CopyDirectory(const String& source, const String& target)
{
    // A target inside the source would copy itself without end.
    std::error_code error;
    // Resolves links and ".." in the part of the path that exists, so a target that reaches the
    // source by another spelling is recognised; the target need not exist yet.
    const fs::path from = fs::weakly_canonical(NativePath(source), error);
    const fs::path to = fs::weakly_canonical(NativePath(target), error);
    if (!error) {
        // The added "/" makes the prefix test respect whole names: "/data/app2/" does not begin
        // with "/data/app/", though "/data/app2" does begin with "/data/app". Source and target
        // being the same folder is refused too.
        const std::string a = from.string() + "/";
        const std::string b = to.string() + "/";
        if (b.compare(0, a.size(), a) == 0) {
            HV_LOG_ERROR << "CopyDirectory failed: target " << target << " lies inside " << source;
            return false;
        }
    }

    HybridArray<DirEntry> entries;
    if (!ListDirectory(source, entries, kFiles | kFolders)) {
        HV_LOG_ERROR << "CopyDirectory failed: could not list contents of dir " << source;
        return false;
    }
    CreateDirectory(target);
    for (const DirEntry& entry : entries) {
        const String sourceItem = source + entry.name;
        const String targetItem = target + entry.name;
        if (entry.isLink) {
            // Copied as the link itself, never as what it points to, so
            // nothing outside the folder is read or written.
            fs::remove(NativePath(targetItem), error);
            // copy_symlink fails on an existing name, hence the removal before it. It also sets
            // error anew, so the test below judges the copy and not the removal.
            fs::copy_symlink(NativePath(sourceItem), NativePath(targetItem), error);
            if (error) {
                HV_LOG_ERROR << "Failed to copy file '" << sourceItem << "' to '" << targetItem << "'";
                return false;
            }
        } else if (entry.isDirectory) {
            // A link already in the target is replaced, never written through.
            const std::string native = NativePath(targetItem);
            if (IsLink(native))
                ::unlink(native.c_str());
            CreateDirectory(targetItem);
            // Checked again because CreateDirectory accepts a link to a folder as an existing
            // folder. If the link could not be removed, or came back, the copy stops here instead
            // of writing through it.
            if (IsLink(native) || !CopyDirectory(sourceItem + "/", targetItem + "/"))
                return false;
        } else if (!CopyFileNoFollow(NativePath(sourceItem), NativePath(targetItem))) {
            HV_LOG_ERROR << "Failed to copy file '" << sourceItem << "' to '" << targetItem << "'";
            return false;
        }
    }
    return true;
}

// Removes the content depth first, then the folder. Failures of single items are not collected:
// whatever stays behind makes the final rmdir fail, since it only removes an empty folder, and
// that gives false.
bool File::DeleteDirectory(const String& folder)
{
    String path(folder);
    if (!path.EndsWith(String("/")) && !path.EndsWith(String("\\")))
        path += '/';
    // A link given as the folder goes itself; what it points to stays.
    std::string bare = NativePath(path);
    // With a trailing "/" lstat would resolve the link and describe the folder behind it. The size
    // test keeps "/" itself from becoming empty.
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    struct stat info;
    if (::lstat(bare.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        return ::unlink(bare.c_str()) == 0;
    HybridArray<DirEntry> entries;
    if (!ListDirectory(path, entries, kFiles | kFolders))
        return false;
    for (const DirEntry& entry : entries) {
        // A link is removed itself; what it points to is left alone.
        if (entry.isDirectory && !entry.isLink)
            DeleteDirectory(path + entry.name);
        else
            Delete(path + entry.name);
    }
    if (::rmdir(NativePath(path).c_str()) != 0) {
        // Copied before logging, which may change errno.
        const int number = errno;
        HV_LOG_DEBUG << "Failed to delete directory '" << path << "' errno=" << number;
        return false;
    }
    return true;
}

String File::GetWorkingDirectory()
{
    std::error_code error;
    const fs::path current = fs::current_path(error);
    if (error)
        return String();
    String result(current.string());
    result.ReplaceAll(String("\\"), String("/"));
    if (!result.EndsWith(String("/")))
        result += '/';
    return result;
}

// Applies to the whole process: relative paths used by every other thread change their meaning at
// once.
int File::SetWorkingDirectory(const String& folder)
{
    return ::chdir(NativePath(folder).c_str()) == 0 ? 0 : -1;
}

bool File::SetExecutableFlag(const String& path)
{
    // Downloaded programs arrive without execute permission here; grant it
    // to whoever may read the file.
    const std::string native = NativePath(path);
    struct stat info;
    if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // Keeps the set-id and sticky bits while execute bits are added beside the read bits: 0644
    // becomes 0755 and 0640 becomes 0750.
    mode_t mode = info.st_mode & 07777;
    if (mode & S_IRUSR)
        mode |= S_IXUSR;
    if (mode & S_IRGRP)
        mode |= S_IXGRP;
    if (mode & S_IROTH)
        mode |= S_IXOTH;
    return ::chmod(native.c_str(), mode) == 0;
}

bool File::SetSetUidFlag(const String& /*path*/)
{
    // Never granted: a set-user-id program would run with our rights.
    return true;
}

String File::GetApplicationDataFolder(uint32_t kind, const String& subFolder, bool create)
{
    HV_ASSERT(kind <= 2);
    return WithSub(XdgFolder("XDG_DATA_HOME", ".local/share"), subFolder, create);
}

String File::GetConfigFolder(const String& subFolder, bool create)
{
    return WithSub(XdgFolder("XDG_CONFIG_HOME", ".config"), subFolder, create);
}

String File::GetCacheFolder(const String& subFolder, bool create)
{
    return WithSub(XdgFolder("XDG_CACHE_HOME", ".cache"), subFolder, create);
}

// Takes the folder from user-dirs.dirs if that yields an absolute path, else "Documents" below the
// home folder. The folder is neither created nor checked for existence; the result is empty when
// there is no entry to use and no home folder.
String File::GetDocumentsFolder()
{
    const std::string home = HomeFolder();
    // xdg-user-dirs keeps XDG_DOCUMENTS_DIR="$HOME/..." in user-dirs.dirs.
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config");
    if (!config.empty()) {
        if (std::FILE* dirs = std::fopen((config + "/user-dirs.dirs").c_str(), "re")) {
            char line[1024];
            std::string found;
            while (std::fgets(line, sizeof(line), dirs) != nullptr) {
                std::string text(line);
                const std::string key = "XDG_DOCUMENTS_DIR=\"";
                const size_t at = text.find(key);
                // The key may have only blanks or tabs before it, so lines commented out with "#"
                // do not count.
                if (at == std::string::npos || text.find_first_not_of(" \t") != at)
                    continue;
                const size_t start = at + key.size();
                const size_t end = text.find('"', start);
                if (end == std::string::npos)
                    continue;
                // A later matching line overwrites an earlier one, as it would when a shell reads
                // the file.
                found = text.substr(start, end - start);
            }
            std::fclose(dirs);
            // "$HOME" is five characters: with home "/home/u", "$HOME/Docs" becomes "/home/u" +
            // "/Docs". Without a home folder the text stays as it is, fails the test for a leading
            // "/" and is not used.
            if (found.compare(0, 5, "$HOME") == 0 && !home.empty())
                found = home + found.substr(5);
            if (!found.empty() && found[0] == '/')
                return WithSub(found, String(), false);
        }
    }
    if (home.empty())
        return String();
    return WithSub(home + "/Documents", String(), false);
}

} // namespace hv::common
