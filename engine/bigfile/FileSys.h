#pragma once
// The interface of every mountable file system: a folder tree of loose
// files (stdFileSys), one big-file container (ContainerFileSys) and the
// multi-file system that joins several of them. Files carry a resource key;
// callers find files by key or walk directories and names.
//
// Names and paths go into caller buffers of kNameBuffer characters. Every
// operation given an id that names nothing answers its failure value. The
// modifying operations default to refusing; the read-only leaves keep
// those defaults.

#include <cstdint>
#include <string>
#include <vector>

namespace big {

using FileId = uint32_t;
using DirId = int32_t;
constexpr FileId kNoFile = 0xFFFFFFFFu;
constexpr DirId kNoDir = -1;
constexpr uint32_t kNameBuffer = 260;

class FileSys {
public:
    virtual ~FileSys();

    virtual const char* GetClassName() const = 0;
    virtual bool IsValid() const = 0;
    virtual void Refresh() {}
    virtual bool IsWritable() const { return false; }
    virtual int ModifyFile(FileId) { return 0; }

    virtual uint32_t GetFileKey(FileId file) const = 0;
    virtual FileId FindFileByKey(uint32_t key) const = 0;
    virtual FileId CreateFile(DirId, const char*) { return InvalidFile(); }
    virtual FileId CreateFileWithKey(DirId, uint32_t, const char*) { return InvalidFile(); }
    virtual bool IsValidFile(FileId file) const = 0;
    virtual bool KeyExists(uint32_t key) const { return IsValidFile(FindFileByKey(key)); }
    virtual uint32_t ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) = 0;
    virtual uint32_t WriteFile(FileId, uint32_t, const void*, uint32_t) { return 0; }
    virtual uint32_t GetFileSize(FileId file) = 0;
    virtual bool SetFileSize(FileId, uint32_t) { return false; }
    virtual bool GetFileName(FileId file, char* name) const = 0;
    virtual bool HasExtension(FileId file, const char* extension) const;
    virtual bool DeleteFile(FileId) { return false; }
    virtual bool DeleteDir(DirId) { return false; }
    virtual FileId RenameFile(FileId, const char*, uint32_t) { return InvalidFile(); }
    virtual bool RenameDir(DirId, const char*) { return false; }
    virtual bool MoveFile(FileId, DirId, bool) { return false; }
    virtual uint32_t CopyFile(FileId, DirId) { return 0; }
    virtual bool GetExtension(FileId file, char* buffer) const;
    virtual uint64_t GetFileTime(FileId) { return 0; }
    virtual bool SetFileTime(FileId, uint64_t) { return false; }
    virtual bool GetFileAttributes(FileId, int32_t*) { return false; }
    virtual bool SetFileAttributes(FileId, int32_t) { return false; }
    virtual bool GetDirAttributes(DirId, int32_t*) { return false; }
    virtual void SetDirAttributes(DirId, int32_t) {}
    virtual DirId GetFileDir(FileId file) const = 0;
    virtual FileId GetNextFile(FileId file) const = 0;

    virtual bool IsValidDir(DirId dir) const = 0;
    virtual DirId FindDir(const char* path) const = 0;
    virtual DirId CreateDir(DirId, const char*) { return InvalidDir(); }
    virtual DirId GetRootDir() const = 0;
    virtual bool GetDirName(DirId dir, char* name) const = 0;
    virtual bool GetDirPath(DirId, char*) const { return false; }
    // By default the length of the directory's file and sub-directory chains.
    virtual int32_t CountFiles(DirId dir) const;
    virtual int32_t CountSubDirs(DirId dir) const;
    virtual DirId GetParentDir(DirId dir) const = 0;
    virtual DirId GetFirstSubDir(DirId dir) const = 0;
    virtual DirId FindSubDir(DirId dir, const char* name) const = 0;
    virtual DirId GetNextDir(DirId dir) const = 0;
    virtual FileId GetFirstFile(DirId dir) const = 0;
    virtual FileId FindFile(DirId, const char*) const { return InvalidFile(); }

    virtual uint32_t GetLastKeyOfType(uint32_t) const { return 0; }
    virtual uint32_t GetConfigKey() const { return 0; }
    virtual void SetConfigKey(uint32_t) {}
    virtual bool CheckIntegrity() const { return true; }
    virtual const char* GetTextProperty1() const { return ""; }
    virtual void SetTextProperty1(const char*) {}
    virtual const char* GetTextProperty2() const { return ""; }
    virtual void SetTextProperty2(const char*) {}
    virtual int32_t GetNumberProperty() const { return 0; }
    virtual void SetNumberProperty(int32_t) {}
    virtual bool TextProperty2Agrees() const { return true; }

    // The value that names no file (-1 in the leaves, the null key in the
    // multi-file system) and no directory.
    virtual FileId InvalidFile() const { return kNoFile; }
    virtual DirId InvalidDir() const { return kNoDir; }
};

// The text after the last "." of the name (empty without one) equals the
// extension, one leading "." of it skipped, case ignored.
bool FS_NameHasExtension(const char* name, const char* extension);
// The name from its last "." on, or empty text.
void FS_NameExtension(const char* name, char* buffer);
// Copies at most kNameBuffer - 1 characters; false when the text was longer.
bool FS_CopyName(char* buffer, const char* text);
// The non-empty parts of a path between any of the separators (no quoting).
std::vector<std::string> FS_SplitPath(const std::string& path, const char* separators);
// "*" any run, "?" one character; both texts already in lower case.
bool FS_WildcardMatch(const char* pattern, const char* text);

}  // namespace big
