/*
 * Mirrors a folder tree in two tables, files_ and dirs_, whose indices are the ids handed out;
 * keys_ maps a resource key to its file index. Directories chain their files and sub-directories
 * through indices, and on-disk paths are not stored but rebuilt from the names on demand. Changes
 * go to the disk first and to the tables only when that succeeds. A new file keeps its write
 * handle open until it is written or until another operation needs its path.
 */
#include "bigfile/StdFileSys.h"

#include <cstdio>
#include <cstring>

#include "core/StringTools.h"

namespace big {

namespace {
// Leaves one character of a name buffer for the terminating null.
constexpr size_t kMaxPath = kNameBuffer - 1;
}

// A null, empty or overlong folder leaves dirs_ empty, so IsValid is false although ScanResult
// stays true.
StdFileSys::StdFileSys(const char* folder) {
    keys_.Reset(7);
    const std::string root = folder ? folder : "";
    if (root.empty() || root.size() > kMaxPath) return;
    // The root's name is the whole folder path, while other directories hold a single component;
    // DirPath relies on this.
    auto record = std::make_unique<Dir>(Dir{root, kNoDir, kNoDir, kNoDir, -1});
    if (SYS_FolderExists(root.c_str()))
        scanOk_ = Scan(std::move(record), kNoDir, root);
    else
        AddDir(std::move(record), kNoDir);  // an empty tree; the folder is left as it is
}

StdFileSys::~StdFileSys() {
    // Slots of deleted files are null. Handles still open here belong to files that were created
    // but never written.
    for (auto& f : files_)
        if (f) CloseHandle(*f);
}

void StdFileSys::CloseHandle(File& file) {
    if (file.handle != SYS_InvalidHandle) SYS_CloseFile(file.handle);
    // Resetting the handle makes a second call harmless.
    file.handle = SYS_InvalidHandle;
    file.readOnly = false;
}

// Adds the directory, then its contents, recursing into folders as they are met. The path is taken
// by value, so the slash added here does not show in the caller's copy. A rejected file makes the
// result false but does not stop the scan.
bool StdFileSys::Scan(std::unique_ptr<Dir> record, DirId parent, std::string path) {
    const DirId self = AddDir(std::move(record), parent);
    if (self == kNoDir) return false;
    if (path.empty() || path.back() != '/') path += '/';
    SYS_FindData data;
    const SYS_Handle find = SYS_FindFirstFile((path + "*").c_str(), &data);
    // A folder that cannot be listed counts as empty, not as a failure.
    if (find == SYS_InvalidHandle) return true;
    bool ok = true;
    do {
        if (data.attributes & SYS_AttrDirectory) {
            // Deeper folders than a path can name are left out.
            if (path.size() + std::strlen(data.name) > kMaxPath) continue;
            // The &= always evaluates the call, so a folder is scanned even after an earlier
            // rejection.
            ok &= Scan(std::make_unique<Dir>(Dir{data.name, kNoDir, kNoDir, kNoDir, -1}), self, path + data.name);
            continue;
        }
        char name[kNameBuffer];
        // The split works on a copy, which leaves the full on-disk name for the message below. For
        // name^0000002A.ext the key is 0x2A, and the stored name lacks the marker.
        FS_CopyName(name, data.name);
        uint32_t key = 0;
        if (StringTools::SplitKeyedName(&key, name) == 0) continue;
        if (AddFile(std::make_unique<File>(File{name, key, kNoDir, -1, SYS_InvalidHandle, false}), self) < 0) {
            std::fprintf(stderr, "[FileSys] %s%s: key %08X is already in the tree; left out\n", path.c_str(), data.name,
                         key);
            ok = false;
        }
    } while (SYS_FindNextFile(find, &data));
    SYS_FindClose(find);
    return ok;
}

// Returns the new index, or -1 for a missing directory, a zero key or a key already present. These
// checks come before any change, so a refusal leaves the tables as they were.
int32_t StdFileSys::AddFile(std::unique_ptr<File> file, DirId dir) {
    if (!DirAt(dir) || file->key == 0 || keys_.Find(file->key)) return -1;
    const FileId index = FileId(files_.size());
    files_.push_back(std::move(file));
    LinkFile(index, dir);
    keys_.InsertGrowing(files_[index]->key, index);
    return int32_t(index);
}

// Appends at the tail, so enumeration follows the order of adding. The walk costs time in
// proportion to the files already in the directory.
void StdFileSys::LinkFile(FileId file, DirId dir) {
    File& f = *files_[file];
    Dir& d = *dirs_[size_t(dir)];
    f.dir = dir;
    f.next = -1;
    if (d.firstFile < 0) {
        d.firstFile = int32_t(file);
        return;
    }
    int32_t at = d.firstFile;
    while (files_[size_t(at)]->next >= 0) at = files_[size_t(at)]->next;
    files_[size_t(at)]->next = int32_t(file);
}

// Takes the file out of its directory's chain but keeps its record. With the chain 4, 7, 9,
// removing 7 makes 4 point to 9; removing 4 makes 7 the first file.
void StdFileSys::UnlinkFile(FileId file) {
    File& f = *files_[file];
    Dir& d = *dirs_[size_t(f.dir)];
    if (d.firstFile == int32_t(file)) {
        d.firstFile = f.next;
    } else {
        for (int32_t at = d.firstFile; at >= 0; at = files_[size_t(at)]->next)
            if (files_[size_t(at)]->next == int32_t(file)) {
                files_[size_t(at)]->next = f.next;
                break;
            }
    }
    f.next = -1;
}

DirId StdFileSys::AddDir(std::unique_ptr<Dir> dir, DirId parent) {
    if (parent == kNoDir) {
        // Only the very first directory may lack a parent, so the root always has index 0, as
        // GetRootDir and IsValid assume. Deleted slots still count, so no second root can be added
        // later.
        if (!dirs_.empty()) return kNoDir;
    } else if (!DirAt(parent)) {
        return kNoDir;
    }
    const DirId index = DirId(dirs_.size());
    dir->parent = parent;
    dirs_.push_back(std::move(dir));
    if (parent != kNoDir) {
        Dir& p = *dirs_[size_t(parent)];
        if (p.firstSub == kNoDir) {
            p.firstSub = index;
        } else {
            DirId at = p.firstSub;
            while (dirs_[size_t(at)]->nextSibling != kNoDir) at = dirs_[size_t(at)]->nextSibling;
            dirs_[size_t(at)]->nextSibling = index;
        }
    }
    return index;
}

// The slot is emptied, not erased, so the ids of other directories do not shift.
void StdFileSys::UnlinkDir(DirId dir) {
    Dir& d = *dirs_[size_t(dir)];
    if (Dir* p = DirAt(d.parent)) {
        if (p->firstSub == dir) {
            p->firstSub = d.nextSibling;
        } else {
            for (DirId at = p->firstSub; at != kNoDir; at = dirs_[size_t(at)]->nextSibling)
                if (dirs_[size_t(at)]->nextSibling == dir) {
                    dirs_[size_t(at)]->nextSibling = d.nextSibling;
                    break;
                }
        }
    }
    dirs_[size_t(dir)].reset();
}

// Climbs to the root and appends names on the way back: root data with a and then b below it gives
// data/a/b. The length is checked at every level. On failure the string may hold a partial path.
bool StdFileSys::DirPath(DirId dir, std::string& path) const {
    const Dir* d = DirAt(dir);
    if (!d) return false;
    if (d->parent == kNoDir) {
        path = d->name;
    } else {
        if (!DirPath(d->parent, path)) return false;
        if (path.empty() || path.back() != '/') path += '/';
        path += d->name;
    }
    return path.size() <= kMaxPath;
}

// Builds the path a file of this name and key has in the directory, whether or not it exists;
// creating, renaming and moving use it for their targets.
bool StdFileSys::KeyedPath(DirId dir, const char* name, uint32_t key, std::string& path) const {
    char keyed[kNameBuffer];
    if (!DirPath(dir, path) || !StringTools::ComposeKeyedName(keyed, sizeof keyed, name, key)) return false;
    if (path.empty() || path.back() != '/') path += '/';
    path += keyed;
    return path.size() <= kMaxPath;
}

bool StdFileSys::FilePath(FileId file, std::string& path) const {
    const File* f = FileAt(file);
    return f && KeyedPath(f->dir, f->name.c_str(), f->key, path);
}

// Also null when the path would be too long, and then the handle stays open. Because nothing
// reopens a write handle, a call such as GetFileSize on a new file ends its chance to be written:
// WriteFile then returns 0.
StdFileSys::File* StdFileSys::Closed(FileId file, std::string& path) {
    File* f = FileAt(file);
    if (!f || !FilePath(file, path)) return nullptr;
    CloseHandle(*f);
    return f;
}

uint32_t StdFileSys::GetFileKey(FileId file) const {
    const File* f = FileAt(file);
    return f ? f->key : 0;
}

FileId StdFileSys::FindFileByKey(uint32_t key) const {
    // Key 0 means no key and is never looked up.
    const auto* slot = key ? keys_.Find(key) : nullptr;
    return slot ? slot->value : kNoFile;
}

// Ids are indices and emptied slots are not reused, so the id of a deleted file stays invalid and
// never names another file.
bool StdFileSys::IsValidFile(FileId file) const { return file < files_.size() && files_[file]; }
bool StdFileSys::IsValidDir(DirId dir) const { return dir >= 0 && size_t(dir) < dirs_.size() && dirs_[size_t(dir)]; }

// Refuses a bad name, a zero or used key, a name already in the directory and an overlong path
// before the disk is touched. The handle stays in the record for one WriteFile.
FileId StdFileSys::CreateFileWithKey(DirId dir, uint32_t key, const char* name) {
    std::string path;
    if (!DirAt(dir) || key == 0 || StringTools::ValidateName(name) != StringTools::NameValid || keys_.Find(key) ||
        IsValidFile(FindFile(dir, name)) || !KeyedPath(dir, name, key, path))
        return kNoFile;
    const SYS_Handle handle = SYS_CreateFileForWrite(path.c_str());
    if (handle == SYS_InvalidHandle) return kNoFile;
    const int32_t index = AddFile(std::make_unique<File>(File{name, key, kNoDir, -1, handle, false}), dir);
    if (index < 0) SYS_CloseFile(handle);
    return index < 0 ? kNoFile : FileId(index);
}

// Opens the file anew for each call. The result is the number of bytes read, which is 0 on
// failure.
uint32_t StdFileSys::ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) {
    std::string path;
    if (!buffer || !Closed(file, path)) return 0;
    const SYS_Handle h = SYS_OpenFileForRead(path.c_str());
    if (h == SYS_InvalidHandle) return 0;
    uint32_t read = 0;
    if (SYS_SeekFile(h, offset, SYS_SeekFromStart) == int64_t(offset)) SYS_ReadFile(h, buffer, count, &read);
    SYS_CloseFile(h);
    return read;
}

// Works once for a created file, since the handle is closed afterwards even if the seek or write
// failed. Writing 100 bytes and then 50 more stores the first 100, and the second call returns 0.
uint32_t StdFileSys::WriteFile(FileId file, uint32_t offset, const void* buffer, uint32_t count) {
    File* f = FileAt(file);
    if (!f || !buffer || f->handle == SYS_InvalidHandle) return 0;
    if (f->readOnly) {
        CloseHandle(*f);
        return 0;
    }
    uint32_t written = 0;
    if (SYS_SeekFile(f->handle, offset, SYS_SeekFromStart) == int64_t(offset))
        SYS_WriteFile(f->handle, buffer, count, &written);
    CloseHandle(*f);
    return written;
}

uint32_t StdFileSys::GetFileSize(FileId file) {
    std::string path;
    if (!Closed(file, path)) return 0;
    const SYS_Handle h = SYS_OpenFileForRead(path.c_str());
    if (h == SYS_InvalidHandle) return 0;
    const int64_t size = SYS_GetFileSize(h);
    SYS_CloseFile(h);
    // A negative size is treated as an error, so 0 means either an empty file or a failure.
    return size > 0 ? uint32_t(size) : 0;
}

bool StdFileSys::GetFileName(FileId file, char* name) const {
    const File* f = FileAt(file);
    return f && FS_CopyName(name, f->name.c_str());
}

bool StdFileSys::DeleteFile(FileId file) {
    std::string path;
    File* f = Closed(file, path);
    if (!f) return false;
    if (!SYS_DeleteFile(path.c_str())) return false;
    UnlinkFile(file);
    // The record supplies the key, so it must outlive this line; the reset below frees it.
    keys_.Remove(f->key);
    files_[file].reset();
    return true;
}

bool StdFileSys::DeleteDir(DirId dir) {
    std::string path;
    if (!DirAt(dir) || !DirPath(dir, path) || !SYS_DeleteFolder(path.c_str(), false)) return false;
    UnlinkDir(dir);
    return true;
}

// A key of 0 keeps the present key. The id does not change: success returns the id passed in.
FileId StdFileSys::RenameFile(FileId file, const char* name, uint32_t key) {
    File* f = FileAt(file);
    if (!f || StringTools::ValidateName(name) != StringTools::NameValid) return kNoFile;
    const uint32_t newKey = key ? key : f->key;
    // The key index follows the key: a key another file has would leave two
    // files under one key.
    if (newKey != f->key && keys_.Find(newKey)) return kNoFile;
    std::string from, to;
    if (!FilePath(file, from) || !KeyedPath(f->dir, name, newKey, to)) return kNoFile;
    CloseHandle(*f);
    // With the same name and key the paths are equal and no disk move is made.
    if (from != to) {
        uint32_t attributes = 0;
        // The read-only bit is taken off before the move and not put back afterwards.
        if (SYS_GetFileAttributes(from.c_str(), &attributes) && (attributes & SYS_AttrReadOnly))
            SYS_SetFileAttributes(from.c_str(), attributes & ~SYS_AttrReadOnly);
        if (!SYS_MoveFile(from.c_str(), to.c_str())) return kNoFile;
    }
    // The index changes only after the move, so a failed move leaves the file findable under its
    // old key.
    if (newKey != f->key) {
        keys_.Remove(f->key);
        keys_.InsertGrowing(newKey, file);
    }
    f->key = newKey;
    f->name = name;
    return file;
}

// Only this directory's name changes; paths below it follow because they are built from the chain
// of names. The root is refused since its name is a whole path.
bool StdFileSys::RenameDir(DirId dir, const char* name) {
    Dir* d = DirAt(dir);
    std::string from, to;
    if (!d || d->parent == kNoDir || StringTools::ValidateName(name) != StringTools::NameValid ||
        !DirPath(dir, from) || !DirPath(d->parent, to))
        return false;
    // The path cannot be empty here: both ways of making a root refuse an empty name.
    if (to.back() != '/') to += '/';
    to += name;
    if (to.size() > kMaxPath || std::rename(from.c_str(), to.c_str()) != 0) return false;
    d->name = name;
    return true;
}

bool StdFileSys::MoveFile(FileId file, DirId dir, bool replace) {
    File* f = FileAt(file);
    std::string from, to;
    if (!f || !DirAt(dir) || !FilePath(file, from) || !KeyedPath(dir, f->name.c_str(), f->key, to)) return false;
    // Tests the disk, not the tables, so a file there that is not part of the tree also blocks the
    // move.
    if (!replace && SYS_FileExists(to.c_str())) return false;
    CloseHandle(*f);
    if (from != to && !SYS_MoveFile(from.c_str(), to.c_str())) return false;
    // Must come before LinkFile, which overwrites the directory that UnlinkFile reads. A move
    // within one directory with replace set skips the disk and puts the file last in the chain.
    UnlinkFile(file);
    LinkFile(file, dir);
    return true;
}

uint64_t StdFileSys::GetFileTime(FileId file) {
    std::string path;
    if (!Closed(file, path)) return 0;
    return SYS_GetFileTime(path.c_str());
}

bool StdFileSys::SetFileTime(FileId file, uint64_t time) {
    std::string path;
    return Closed(file, path) && SYS_SetFileTime(path.c_str(), time);
}

bool StdFileSys::GetFileAttributes(FileId file, int32_t* attributes) {
    std::string path;
    uint32_t value = 0;
    if (!attributes || !Closed(file, path) || !SYS_GetFileAttributes(path.c_str(), &value)) return false;
    *attributes = int32_t(value);
    return true;
}

bool StdFileSys::GetDirAttributes(DirId dir, int32_t* attributes) {
    std::string path;
    uint32_t value = 0;
    if (!attributes || !DirPath(dir, path) || !SYS_GetFileAttributes(path.c_str(), &value)) return false;
    *attributes = int32_t(value);
    return true;
}

DirId StdFileSys::GetFileDir(FileId file) const {
    const File* f = FileAt(file);
    return f ? f->dir : kNoDir;
}

FileId StdFileSys::GetNextFile(FileId file) const {
    const File* f = FileAt(file);
    return f && f->next >= 0 ? FileId(f->next) : kNoFile;
}

// The path must start with the root's name exactly as it was given, case included. With root data,
// the path data/a/b is searched as a, then b inside it.
DirId StdFileSys::FindDir(const char* path) const {
    const Dir* root = DirAt(0);
    if (!root || !path || std::strncmp(path, root->name.c_str(), root->name.size()) != 0) return kNoDir;
    DirId at = 0;
    for (const std::string& component : FS_SplitPath(path + root->name.size(), "/")) {
        at = FindSubDir(at, component.c_str());
        if (at == kNoDir) return kNoDir;
    }
    return at;
}

DirId StdFileSys::CreateDir(DirId parent, const char* name) {
    std::string path;
    // Without a parent this makes the root, allowed only while no directory was ever added, and
    // the name is then a full path.
    if (parent == kNoDir) {
        if (!dirs_.empty() || !name || !*name) return kNoDir;
        path = name;
    } else {
        if (!DirAt(parent) || StringTools::ValidateName(name) != StringTools::NameValid || !DirPath(parent, path))
            return kNoDir;
        if (path.back() != '/') path += '/';
        path += name;
    }
    if (path.size() > kMaxPath || !SYS_CreateDirectory(path.c_str())) return kNoDir;
    return AddDir(std::make_unique<Dir>(Dir{parent == kNoDir ? path : std::string(name), kNoDir, kNoDir, kNoDir, -1}),
                  parent);
}

bool StdFileSys::GetDirName(DirId dir, char* name) const {
    const Dir* d = DirAt(dir);
    return d && FS_CopyName(name, d->name.c_str());
}

bool StdFileSys::GetDirPath(DirId dir, char* out) const {
    std::string path;
    if (!DirPath(dir, path)) return false;
    // The root is returned with a trailing slash and other directories without one: data/ but
    // data/a.
    if (dir == 0) {
        if (path.empty() || path.back() != '/') path += '/';
    } else if (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return FS_CopyName(out, path.c_str());
}

DirId StdFileSys::GetParentDir(DirId dir) const {
    const Dir* d = DirAt(dir);
    return d ? d->parent : kNoDir;
}

DirId StdFileSys::GetFirstSubDir(DirId dir) const {
    const Dir* d = DirAt(dir);
    return d ? d->firstSub : kNoDir;
}

DirId StdFileSys::GetNextDir(DirId dir) const {
    const Dir* d = DirAt(dir);
    return d ? d->nextSibling : kNoDir;
}

FileId StdFileSys::GetFirstFile(DirId dir) const {
    const Dir* d = DirAt(dir);
    return d && d->firstFile >= 0 ? FileId(d->firstFile) : kNoFile;
}

// Compares exactly, case included. The loop ends when the sibling chain yields kNoDir.
DirId StdFileSys::FindSubDir(DirId dir, const char* name) const {
    if (!name) return kNoDir;
    for (DirId d = GetFirstSubDir(dir); IsValidDir(d); d = GetNextDir(d))
        if (dirs_[size_t(d)]->name == name) return d;
    return kNoDir;
}

// Names are compared without their key marker. The scan rejects repeated keys but not repeated
// names, so a^00000001.x and a^00000002.x can share a directory; the one added first is found.
FileId StdFileSys::FindFile(DirId dir, const char* name) const {
    if (!name) return kNoFile;
    for (FileId f = GetFirstFile(dir); IsValidFile(f); f = GetNextFile(f))
        if (files_[f]->name == name) return f;
    return kNoFile;
}

}  // namespace big
