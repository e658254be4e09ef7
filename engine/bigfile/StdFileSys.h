#pragma once
// A folder tree of loose files as a file system. Each file carries its
// resource key in its on-disk name ("name^0000002A.ext"); files without a
// valid key marker are not part of it. The tree is scanned once, at
// construction; a folder that does not exist gives an empty tree and is
// never created by the scan.

#include <memory>
#include <string>
#include <vector>

#include "bigfile/FileSys.h"
#include "bigfile/KeyHashTable.h"
#include "core/Sys.h"

namespace big {

class StdFileSys final : public FileSys {
public:
    explicit StdFileSys(const char* folder);
    ~StdFileSys() override;
    StdFileSys(const StdFileSys&) = delete;
    StdFileSys& operator=(const StdFileSys&) = delete;

    const char* GetClassName() const override { return "stdFileSys"; }
    bool IsValid() const override { return IsValidDir(0); }
    uint32_t GetFileKey(FileId file) const override;
    FileId FindFileByKey(uint32_t key) const override;
    FileId CreateFileWithKey(DirId dir, uint32_t key, const char* name) override;
    bool IsValidFile(FileId file) const override;
    uint32_t ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) override;
    uint32_t WriteFile(FileId file, uint32_t offset, const void* buffer, uint32_t count) override;
    uint32_t GetFileSize(FileId file) override;
    bool GetFileName(FileId file, char* name) const override;
    bool DeleteFile(FileId file) override;
    bool DeleteDir(DirId dir) override;
    FileId RenameFile(FileId file, const char* name, uint32_t key) override;
    bool RenameDir(DirId dir, const char* name) override;
    bool MoveFile(FileId file, DirId dir, bool replace) override;
    uint64_t GetFileTime(FileId file) override;
    bool SetFileTime(FileId file, uint64_t time) override;
    bool GetFileAttributes(FileId file, int32_t* attributes) override;
    bool GetDirAttributes(DirId dir, int32_t* attributes) override;
    DirId GetFileDir(FileId file) const override;
    FileId GetNextFile(FileId file) const override;
    bool IsValidDir(DirId dir) const override;
    DirId FindDir(const char* path) const override;
    DirId CreateDir(DirId parent, const char* name) override;
    DirId GetRootDir() const override { return 0; }
    bool GetDirName(DirId dir, char* name) const override;
    bool GetDirPath(DirId dir, char* path) const override;
    DirId GetParentDir(DirId dir) const override;
    DirId GetFirstSubDir(DirId dir) const override;
    DirId FindSubDir(DirId dir, const char* name) const override;
    DirId GetNextDir(DirId dir) const override;
    FileId GetFirstFile(DirId dir) const override;
    FileId FindFile(DirId dir, const char* name) const override;

    // False when a file of the tree was rejected (a key met twice).
    bool ScanResult() const { return scanOk_; }

private:
    struct File {
        std::string name;  // without the key marker
        uint32_t key;
        DirId dir;
        int32_t next;
        SYS_Handle handle;
        bool readOnly;
    };
    struct Dir {
        std::string name;
        DirId parent, firstSub, nextSibling;
        int32_t firstFile;
    };

    File* FileAt(FileId file) const { return IsValidFile(file) ? files_[file].get() : nullptr; }
    Dir* DirAt(DirId dir) const { return IsValidDir(dir) ? dirs_[size_t(dir)].get() : nullptr; }
    bool Scan(std::unique_ptr<Dir> dir, DirId parent, std::string path);
    int32_t AddFile(std::unique_ptr<File> file, DirId dir);
    DirId AddDir(std::unique_ptr<Dir> dir, DirId parent);
    void UnlinkFile(FileId file);
    void LinkFile(FileId file, DirId dir);
    void UnlinkDir(DirId dir);
    bool DirPath(DirId dir, std::string& path) const;
    bool FilePath(FileId file, std::string& path) const;
    // The file's record with its handle closed, and its on-disk path; null
    // for an invalid file.
    File* Closed(FileId file, std::string& path);
    bool KeyedPath(DirId dir, const char* name, uint32_t key, std::string& path) const;
    void CloseHandle(File& file);

    std::vector<std::unique_ptr<File>> files_;
    std::vector<std::unique_ptr<Dir>> dirs_;
    KeyHashTable<uint32_t> keys_;
    bool scanOk_ = true;
};

}  // namespace big
