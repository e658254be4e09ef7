#pragma once
// The engine's byte stream and its memory-block implementation. Counts,
// sizes and positions are 32-bit like the entries they read.

#include <cstdint>

class Stream {
public:
    // Capability bits (GetCapabilities).
    static constexpr uint32_t kCapDestroyOnRelease = 0x1;  // ReleaseStream destroys it
    static constexpr uint32_t kCapRead = 0x2;
    static constexpr uint32_t kCapWrite = 0x4;
    static constexpr uint32_t kCapNotOpen = 0x8;

    // Read modes (ReadWithMode / ReadSection).
    static constexpr uint32_t kReadPlain = 1;      // read, or skip when the destination is null
    static constexpr uint32_t kReadDebugOnly = 3;  // debug-only data: skipped

    virtual ~Stream();

    virtual bool IsOpen() const = 0;
    virtual uint32_t GetCapabilities() const = 0;
    // Mode kReadDebugOnly skips count bytes (destination ignored); any other
    // mode is a plain Read.
    virtual uint32_t ReadWithMode(void* destination, uint32_t count, uint32_t mode);
    // A null destination skips count bytes; answers the bytes read or skipped.
    virtual uint32_t Read(void* destination, uint32_t count) = 0;
    virtual uint32_t WriteWithMode(const void* source, uint32_t count, uint32_t mode);
    virtual uint32_t Write(const void* source, uint32_t count) = 0;
    virtual bool SeekRelative(int32_t delta) = 0;
    virtual bool SeekAbsolute(uint32_t position) = 0;
    virtual uint32_t GetPosition() const = 0;
    virtual bool IsAtEnd() const = 0;
    virtual uint32_t GetSize() const = 0;
    // Checksums of the bytes from the position to the end (position kept).
    virtual uint32_t Crc32() = 0;
    virtual uint64_t Crc64() = 0;

    // The read of a stored section of the given kind (kReadPlain or
    // kReadDebugOnly); a null destination skips.
    uint32_t ReadSection(void* destination, uint32_t size, uint32_t kind) {
        return ReadWithMode(destination, size, kind);
    }

    // Bytes between the position and the end (0 past the end).
    uint32_t Remaining() const {
        const uint32_t size = GetSize(), pos = GetPosition();
        return pos < size ? size - pos : 0;
    }
};

// A stream over a memory block it does not own (destroying it leaves the
// block alone). Reads and writes stay inside the block.
class MemoryStream : public Stream {
public:
    MemoryStream() = default;
    MemoryStream(const void* data, uint32_t size) { Attach(data, size); }
    // Writable form.
    MemoryStream(void* data, uint32_t size, bool writable) {
        Attach(data, size);
        writable_ = writable;
    }

    void Attach(const void* data, uint32_t size) {
        data_ = static_cast<uint8_t*>(const_cast<void*>(data));
        size_ = data ? size : 0;
        position_ = 0;
        writable_ = false;
    }
    const uint8_t* Data() const { return data_; }

    bool IsOpen() const override { return data_ != nullptr; }
    uint32_t GetCapabilities() const override;
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void* source, uint32_t count) override;
    bool SeekRelative(int32_t delta) override;   // must stay within 0..size
    bool SeekAbsolute(uint32_t position) override;  // up to size
    uint32_t GetPosition() const override { return position_; }
    bool IsAtEnd() const override { return position_ >= size_; }
    uint32_t GetSize() const override { return size_; }
    uint32_t Crc32() override;
    uint64_t Crc64() override;

protected:
    uint8_t* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    bool writable_ = false;
};

// A stream that owns a growing block from the allocator service; writes
// overwrite or append and extend the size.
class GrowableMemoryStream : public MemoryStream {
public:
    explicit GrowableMemoryStream(uint32_t capacity = 4096);
    ~GrowableMemoryStream() override;
    GrowableMemoryStream(const GrowableMemoryStream&) = delete;
    GrowableMemoryStream& operator=(const GrowableMemoryStream&) = delete;

    uint32_t GetCapabilities() const override { return kCapRead | kCapWrite; }
    uint32_t Write(const void* source, uint32_t count) override;
    uint32_t Capacity() const { return capacity_; }

private:
    bool Reserve(uint64_t capacity);

    uint32_t capacity_ = 0;
};

// A read-only view of another stream (not owned) that ends at a given
// position of it: a reader handed the view cannot read what lies behind
// its part of the data. Positions are those of the inner stream.
class BoundedStream final : public Stream {
public:
    BoundedStream(Stream* inner, uint32_t end) : inner_(inner), end_(end) {}

    bool IsOpen() const override { return inner_ && inner_->IsOpen(); }
    uint32_t GetCapabilities() const override { return IsOpen() ? kCapRead : kCapNotOpen; }
    uint32_t Read(void* destination, uint32_t count) override;
    uint32_t Write(const void*, uint32_t) override { return 0; }
    bool SeekRelative(int32_t delta) override;
    bool SeekAbsolute(uint32_t position) override;
    uint32_t GetPosition() const override { return inner_ ? inner_->GetPosition() : 0; }
    bool IsAtEnd() const override { return GetPosition() >= GetSize(); }
    uint32_t GetSize() const override;
    uint32_t Crc32() override { return 0; }
    uint64_t Crc64() override { return 0; }

private:
    Stream* inner_;
    uint32_t end_;
};
