#pragma once
// The one door to the multi-big-file service's file system: every call
// runs under the service's mutex, and the front adds open files with a read
// position (handle numbers, never reused) and share modes deciding whether
// several opens of one key may coexist.

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "bigfile/FileSys.h"

namespace big {

// Open access flags.
constexpr uint32_t kAccessRead = 0x1;
constexpr uint32_t kAccessWrite = 0x2;
constexpr uint32_t kAccessWriteAlt = 0x4;
constexpr uint32_t kAccessExtra = 0x10000;  // only recorded
// Share flags.
constexpr uint32_t kShareRead = 0x1;
constexpr uint32_t kShareWrite = 0x2;

class FileSysFront {
public:
    explicit FileSysFront(std::recursive_mutex* mutex);
    FileSysFront(const FileSysFront&) = delete;
    FileSysFront& operator=(const FileSysFront&) = delete;

    // Drops every open handle; the previous file system is not destroyed.
    void SetFileSystem(FileSys* fs);
    FileSys* GetFileSystem() const;

    bool KeyExists(uint32_t key) const;
    uint32_t GetFileSize(uint32_t key) const;
    bool GetFileName(uint32_t key, char* name) const;
    uint32_t GetConfigKey() const;
    bool Open(uint32_t key, uint32_t* handle, uint32_t access, uint32_t share);
    uint32_t Read(uint32_t handle, void* buffer, uint32_t count);
    bool Seek(uint32_t handle, int32_t offset, int origin);
    int32_t Tell(uint32_t handle) const;
    void Close(uint32_t handle);

    size_t OpenCount() const;

private:
    struct OpenFile {
        FileSys* fs;
        FileId file;
        int32_t position;
        uint8_t flags;
    };
    struct ShareEntry {
        uint32_t handle, access, share;
    };
    struct ShareRecord {
        std::vector<ShareEntry> entries;
        uint32_t access = 0;
        uint32_t share = 0;
        void Recompute();
    };
    static uint32_t AccessBits(uint32_t access);  // read 1, write 2

    std::recursive_mutex* mutex_;
    uint32_t nextHandle_ = 1;
    std::unordered_map<uint32_t, OpenFile> open_;
    std::unordered_map<uint32_t, ShareRecord> shares_;
    FileSys* fs_ = nullptr;
};

}  // namespace big
