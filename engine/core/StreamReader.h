#pragma once
// A Stream with the byte order of its data. Every resource reader reads
// through one; when the swap flag is set the data is big-endian and each 16-
// and 32-bit field is byte-swapped by the typed reads.

#include <cstdint>

#include "core/Stream.h"

// Told of every successful read (not of skips).
class StreamReaderListener {
public:
    virtual ~StreamReaderListener();
    virtual void OnRead(const void* data, uint32_t count) = 0;
};

class StreamReader {
public:
    StreamReader() = default;
    explicit StreamReader(Stream* stream, bool swap = false, StreamReaderListener* listener = nullptr)
        : stream_(stream), swap_(swap), listener_(listener) {}

    void Init(Stream* stream, bool swap, StreamReaderListener* listener = nullptr) {
        stream_ = stream;
        swap_ = swap;
        listener_ = listener;
    }

    Stream* GetStream() const { return stream_; }
    bool Swap() const { return swap_; }
    void SetSwap(bool swap) { swap_ = swap; }
    StreamReaderListener* GetListener() const { return listener_; }
    void SetListener(StreamReaderListener* listener) { listener_ = listener; }

    // Answers the bytes read; a null destination skips count bytes.
    uint32_t Read(void* destination, uint32_t count);
    // The stream's read of a section kind (Stream::kReadPlain / kReadDebugOnly).
    uint32_t ReadSection(void* destination, uint32_t count, uint32_t kind);
    bool Skip(uint32_t count) { return Read(nullptr, count) == count; }
    // All count bytes or false.
    bool ReadExact(void* destination, uint32_t count) { return Read(destination, count) == count; }

    // Typed reads, swapped when the data is big-endian; false on a short read
    // (the value is then 0).
    bool ReadU8(uint8_t& value);
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadS32(int32_t& value);
    bool ReadF32(float& value);
    // count 32-bit words in place; a null destination consumes them.
    bool ReadU32Array(uint32_t* values, uint32_t count);

    // Fields that are little-endian whatever the swap flag says.
    bool ReadU32LE(uint32_t& value);

    uint32_t GetPosition() const { return stream_ ? stream_->GetPosition() : 0; }
    uint32_t GetSize() const { return stream_ ? stream_->GetSize() : 0; }
    uint32_t Remaining() const { return stream_ ? stream_->Remaining() : 0; }
    bool SeekAbsolute(uint32_t position) { return stream_ && stream_->SeekAbsolute(position); }

private:
    Stream* stream_ = nullptr;
    bool swap_ = false;
    StreamReaderListener* listener_ = nullptr;
};
