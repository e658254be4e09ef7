#pragma once

#include <atomic>
#include <cstdint>

#include "hv/clientbox/Buffer.h"
#include "hv/common/Mutex.h"
#include "hv/common/String.h"

namespace hv::clientbox {

// Abstract byte stream; a kind overrides what it supports.
class IStream {
public:
    virtual ~IStream() = default;
    virtual uint32_t GetSize();
    virtual uint32_t Read(void* destination, uint32_t length);
    virtual uint32_t Skip(uint32_t length);
    virtual uint32_t Peek(void* destination, uint32_t length);
    virtual uint32_t Write(const void* source, uint32_t length);
};

// Thread-safe byte queue over a buffer chain. Writes are readable at once
// unless a held block is open: then they collect until the block is patched
// or released (the service-message writer patches its length header so).
//
// GetSize, GetReadPointer and the mark operations take no lock: a stream
// shared between threads is used with them under its owner's lock. The
// readable count is kept as bytes come and go, so that a reader waiting for
// a long message does not walk its whole chain at every arrival.
class MemoryStream : public IStream {
public:
    // Type code plus payload of one service message.
    static constexpr uint32_t kMaxMessageLength = 32765;

    MemoryStream();
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    void Reset();
    uint32_t GetSize() override;
    bool IsEmpty() { return GetSize() == 0; }
    uint32_t Read(void* destination, uint32_t length) override;
    uint32_t Skip(uint32_t length) override;
    uint32_t Peek(void* destination, uint32_t length) override;
    uint32_t Write(const void* source, uint32_t length) override;
    virtual uint32_t GetReadPointer(const uint8_t** pointer);
    // Consumes count bytes of what GetReadPointer gave, under the owner's
    // lock as it is: a parser taking a long message buffer by buffer pays
    // for no lock and no chain walk each time.
    void ConsumeReadPointer(uint32_t count);

    // The whole readable chain (null when nothing is readable); the stream
    // is left empty.
    BufferPtr TakeAll();
    // Links a chain in read mode behind the readable bytes.
    void Append(const BufferPtr& chain);

    void Mark();
    void ResetToMark();
    void ClearMark();

    void BeginHeldBlock();
    void PatchHeldBlock(const void* source, uint32_t length);
    void ReleaseHeldBlock();
    // Drops the held block's bytes unread.
    void DiscardHeldBlock();

    // Service messages. A field that would take a message past
    // kMaxMessageLength is refused and so is its whole message: every
    // later field of it is refused too, and finishing it drops it.
    void BeginMessage(uint16_t type);
    bool WriteBool(bool value);
    bool WriteUInt8(uint8_t value);
    bool WriteInt8(int8_t value) { return WriteUInt8(static_cast<uint8_t>(value)); }
    bool WriteUInt16(uint16_t value);
    bool WriteInt16(int16_t value) { return WriteUInt16(static_cast<uint16_t>(value)); }
    bool WriteUInt32(uint32_t value);
    bool WriteInt32(int32_t value) { return WriteUInt32(static_cast<uint32_t>(value)); }
    bool WriteUInt64(uint64_t value);
    bool WriteInt64(int64_t value) { return WriteUInt64(static_cast<uint64_t>(value)); }
    bool WriteString(const hv::common::String& text);
    bool WriteWideString(const hv::common::String& text);
    // False when the open message was refused (and dropped).
    bool FinishMessage();
    // Finishes the open message and takes every finished one.
    BufferPtr GetBuffer();

    uint32_t GetMessageCount() const { return m_messageCount; }
    uint32_t GetMessageLength() const { return m_messageLength; }

private:
    uint32_t ReadLocked(void* destination, uint32_t length, bool peek);
    bool LimitedWrite(const void* first, uint32_t firstLength, const void* second = nullptr,
                      uint32_t secondLength = 0);

    hv::common::Mutex m_lock;
    BufferPtr m_readHead;
    BufferPtr m_mark;
    BufferPtr m_readTail;
    BufferPtr m_heldHead;
    BufferPtr m_heldTail;
    // Readable bytes; written under the lock, read without it.
    std::atomic<uint32_t> m_size{0};
    // Bytes consumed since Mark, given back by ResetToMark.
    uint32_t m_readSinceMark = 0;
    uint32_t m_messageCount = 0;
    uint32_t m_messageLength = 0;
    uint16_t m_messageType = 0;
    bool m_messageRefused = false;
};

} // namespace hv::clientbox
