#pragma once
// The entry streams of the multi-big-file service, both reading through its
// guarded file front: a region stream straight through a front handle, and
// an entry stream that keeps what it has read in memory (whole, when the
// loader preloaded the entry), filling in 64 KiB steps on demand.

#include <cstdint>
#include <memory>

#include "bigfile/FileSysFront.h"
#include "core/Stream.h"

namespace big {

class FileSysRegionStream final : public Stream {
public:
    FileSysRegionStream(uint32_t key, FileSysFront* front);
    ~FileSysRegionStream() override;
    FileSysRegionStream(const FileSysRegionStream&) = delete;
    FileSysRegionStream& operator=(const FileSysRegionStream&) = delete;

    bool IsOpen() const override { return size_ != 0xFFFFFFFFu; }
    uint32_t GetCapabilities() const override { return IsOpen() ? kCapDestroyOnRelease | kCapRead : 0u; }
    // Without a destination the front's position moves on and 0 is answered.
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    uint32_t WriteWithMode(const void*, uint32_t, uint32_t) override { return 0; }
    bool SeekRelative(int32_t delta) override;
    bool SeekAbsolute(uint32_t position) override;
    uint32_t GetPosition() const override;
    bool IsAtEnd() const override;
    uint32_t GetSize() const override { return IsOpen() ? size_ : 0; }
    uint32_t Crc32() override { return 0; }
    uint64_t Crc64() override { return 0; }

private:
    FileSysFront* front_;
    uint32_t handle_ = 0;
    uint32_t size_ = 0xFFFFFFFFu;
};

class FileSysEntryStream final : public Stream {
public:
    static constexpr uint32_t kFillStep = 65536;
    static constexpr uint32_t kStateReadable = 3;
    static constexpr uint32_t kStateMissing = 8;

    FileSysEntryStream(uint32_t key, FileSysFront* front);
    ~FileSysEntryStream() override;
    FileSysEntryStream(const FileSysEntryStream&) = delete;
    FileSysEntryStream& operator=(const FileSysEntryStream&) = delete;

    bool IsOpen() const override { return state_ != 0; }
    uint32_t GetCapabilities() const override { return state_; }
    // Mode kReadDebugOnly skips; other modes are a plain Read.
    uint32_t ReadWithMode(void* destination, uint32_t count, uint32_t mode) override;
    // Answers the bytes really read (or skipped): never past the entry's
    // end, never bytes the front did not deliver.
    uint32_t Read(void* destination, uint32_t count) override;
    // A write moves the position and keeps the bytes in a write buffer of
    // its own, apart from the entry's bytes; nothing reads them back.
    uint32_t WriteWithMode(const void* source, uint32_t count, uint32_t mode) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool SeekRelative(int32_t delta) override;
    bool SeekAbsolute(uint32_t position) override;
    uint32_t GetPosition() const override { return position_; }
    bool IsAtEnd() const override { return state_ == kStateMissing || position_ >= entrySize_; }
    uint32_t GetSize() const override { return state_ == kStateMissing ? 0 : entrySize_; }
    uint32_t Crc32() override { return 0; }
    uint64_t Crc64() override { return 0; }

    // For tests: the bytes in memory.
    uint32_t BufferedBytes() const { return have_; }
    bool FromPreload() const { return preloaded_; }
    uint32_t WrittenBytes() const { return writes_ ? writes_->GetSize() : 0; }

private:
    void Fill(uint32_t needed);

    FileSysFront* front_;
    uint32_t handle_ = 0;
    uint32_t key_;
    uint8_t* data_ = nullptr;
    uint32_t have_ = 0;  // bytes of data_ that hold the entry's bytes
    uint32_t position_ = 0;
    uint32_t entrySize_ = 0;
    uint32_t state_ = kStateMissing;
    bool preloaded_ = false;
    std::unique_ptr<GrowableMemoryStream> writes_;  // made at the first write
};

}  // namespace big
