#pragma once
// One big-file container as a read-only file system. File ids are indices
// of the container's file table; directory ids use their low 24 bits, and
// kContainerNoDir names no directory.

#include <memory>
#include <string>

#include "bigfile/Container.h"
#include "bigfile/FileSys.h"

namespace big {

constexpr DirId kContainerNoDir = 0x00FFFFFF;

class ContainerFileSys final : public FileSys {
public:
    // Refused (no reader, IsValid false) when the container cannot be
    // opened or its version is below 4.
    explicit ContainerFileSys(const char* path);
    ~ContainerFileSys() override;

    const char* GetClassName() const override { return path_.c_str(); }
    bool IsValid() const override { return reader_ != nullptr; }
    bool KeyExists(uint32_t) const override { return false; }
    uint32_t GetFileKey(FileId file) const override;
    FileId FindFileByKey(uint32_t key) const override;
    bool IsValidFile(FileId file) const override { return reader_ && file != kNoFile; }
    uint32_t ReadFile(FileId file, uint32_t offset, void* buffer, uint32_t count) override;
    uint32_t GetFileSize(FileId file) override;
    bool GetFileName(FileId file, char* name) const override;
    bool HasExtension(FileId file, const char* extension) const override;
    bool GetExtension(FileId file, char* buffer) const override;
    DirId GetFileDir(FileId) const override { return kNoDir; }
    FileId GetNextFile(FileId file) const override;
    bool IsValidDir(DirId dir) const override { return dir != kContainerNoDir; }
    DirId FindDir(const char* path) const override;
    DirId GetRootDir() const override { return reader_ ? 0 : kContainerNoDir; }
    bool GetDirName(DirId dir, char* name) const override;
    int32_t CountFiles(DirId) const override { return 0; }
    int32_t CountSubDirs(DirId dir) const override;
    DirId GetParentDir(DirId dir) const override;
    DirId GetFirstSubDir(DirId dir) const override;
    DirId FindSubDir(DirId dir, const char* name) const override;
    DirId GetNextDir(DirId dir) const override;
    FileId GetFirstFile(DirId dir) const override;
    uint32_t GetConfigKey() const override { return reader_ ? reader_->ConfigKey() : 0; }
    DirId InvalidDir() const override { return kContainerNoDir; }

    const ContainerReader* Reader() const { return reader_.get(); }

private:
    // The reader's index of a directory id, or kNoDirectory.
    uint32_t Dir(DirId dir) const;

    std::unique_ptr<ContainerReader> reader_;
    std::string path_;
};

}  // namespace big
