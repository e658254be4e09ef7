#pragma once

#include <cstddef>
#include <cstdint>

#include "hv/common/SharedPtr.h"

namespace hv::clientbox {

// A 4096-byte block with a write side and a read side; blocks link into
// chains through shared pointers and move between owners without copying.
// A chain belongs to whoever holds its head: a Buffer has no lock.
class Buffer : public hv::common::Pooled<Buffer> {
public:
    static constexpr uint32_t kCapacity = 4096;
    enum Mode : uint32_t { kWriteMode = 0, kReadMode = 1 };

    Buffer();
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    static hv::common::SharedPtr<Buffer> Create() { return hv::common::SharedPtr<Buffer>(new Buffer()); }
    // For a read into the free room right away: the 0xAA pattern is put by
    // FinishRead where the read left room, so a full read writes the block
    // once (a pooled block is cold by the time it comes back).
    static hv::common::SharedPtr<Buffer> CreateForRead()
    {
        return hv::common::SharedPtr<Buffer>(new Buffer(kForRead));
    }

    Mode GetMode() const { return m_mode; }
    uint32_t GetSize() const { return m_size; }

    // Read mode: bytes left to read; write mode: the free room.
    uint32_t Remaining() const;

    // Write mode. A null source only advances the size (the bytes were
    // placed through GetFreeRoom).
    uint32_t Write(const void* source, uint32_t length);
    uint32_t GetFreeRoom(uint8_t** room);
    // Write mode: count bytes were placed through GetFreeRoom; the room
    // after them holds 0xAA, as a new buffer's does.
    void FinishRead(uint32_t count);
    void Unwrite(uint32_t count);
    void BeginPatch();
    uint32_t Patch(const void* source, uint32_t length);

    // Read mode. A null destination skips.
    uint32_t Read(void* destination, uint32_t length, bool peek = false);
    uint32_t GetUnread(const uint8_t** unread) const;
    void Mark();
    void ResetToMark();

    // Switches this buffer and every buffer after it.
    void SetReadMode();

    const hv::common::SharedPtr<Buffer>& GetNext() const { return m_next; }
    void SetNext(const hv::common::SharedPtr<Buffer>& next);

    // The last buffer of the chain that starts here.
    Buffer* GetLast();

private:
    enum ForRead { kForRead };
    explicit Buffer(ForRead) {}

    Mode m_mode = kWriteMode;
    uint8_t m_data[kCapacity];
    uint32_t m_size = 0;
    uint32_t m_readPos = 0;
    uint32_t m_mark = 0;
    uint32_t m_patchPos = 0;
    hv::common::SharedPtr<Buffer> m_next;
};

using BufferPtr = hv::common::SharedPtr<Buffer>;

// Grows a chain in read mode at its end, remembering the tail.
class ChainBuilder {
public:
    ChainBuilder() = default;
    // Goes on after an existing chain (null: starts empty).
    explicit ChainBuilder(const BufferPtr& head);

    // A buffer whose first `count` bytes were placed through GetFreeRoom.
    void AppendFilled(const BufferPtr& buffer, uint32_t count);
    // Copies the bytes into as many buffers as they need.
    void AppendBytes(const void* data, size_t size);
    // Links a chain in read mode.
    void AppendChain(const BufferPtr& chain);

    bool IsEmpty() const { return !m_head; }
    // The chain; the builder is empty afterwards.
    BufferPtr Take();

private:
    BufferPtr m_head;
    Buffer* m_tail = nullptr;
};

} // namespace hv::clientbox
