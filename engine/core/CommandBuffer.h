#pragma once

// A growable byte buffer of variable-size command records, each starting
// with its target and holding its own size in the header.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/EngineObject.h"

// The record header; arguments (32-bit words) follow it. With 64-bit
// targets the header is 16 bytes: size = 16 + 4 x arguments.
struct Z3D_CommandRecord {
    static constexpr uint16_t OpSet = 1;
    static constexpr uint16_t OpGet = 2;

    EngineObject* target = nullptr;  // null: the record is skipped
    uint32_t parameter = 0;          // what to change; the target's class gives it meaning
    uint16_t operation = OpSet;
    uint16_t size = sizeof(Z3D_CommandRecord);  // header included
};
static_assert(sizeof(Z3D_CommandRecord) == 16);

class CommandBuffer {
public:
    CommandBuffer() = default;
    ~CommandBuffer();
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // Grows the storage to at least bytes; false when it cannot.
    bool Reserve(uint32_t bytes);
    // Copies the record (its size from the header) to the next 8-byte
    // boundary, padding it with zeros; the capacity doubles
    // until it fits. False, nothing appended, for a record whose size is
    // smaller than the header or not a multiple of 4, or when the storage
    // cannot grow.
    bool Append(const Z3D_CommandRecord* record) { return Append(record, record->size); }
    // The same with the size the caller read from the header before it
    // took the lock the buffer is shared under. Inline for the record that
    // fits: the renderer appends a hundred thousand of them a frame.
    // A caller's record type is no bound on the copy: its header's size is.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    bool Append(const Z3D_CommandRecord* record, uint32_t size) {
        const uint32_t stored = (size + 7u) & ~7u;
        if (size % 4 != 0 || size < sizeof(Z3D_CommandRecord) || size > InlineCopyLimit ||
            used_ + stored >= capacity_)
            return AppendChecked(record, size);
        // Word copies stay inline; the library's copy of a size it does not
        // know costs more than the rest of the append.
        uint8_t* to = data_ + used_;
        const auto* from = reinterpret_cast<const uint8_t*>(record);
        std::memcpy(to, from, sizeof(Z3D_CommandRecord));
        uint32_t at = sizeof(Z3D_CommandRecord);
        for (; at + 8 <= size; at += 8) std::memcpy(to + at, from + at, 8);
        if (at < size) std::memcpy(to + at, from + at, 4);
        // The padding word is zero already: nothing past the used size is
        // written before it is reached.
        used_ += stored;
        return true;
    }
#pragma GCC diagnostic pop
    // Each record with a target, in order, to its ExecuteCommand.
    void Execute();
    // With discard, each targeted record goes to its DiscardCommand first;
    // then empty and zero-filled.
    void Clear(bool discard);
    // Records naming the object keep their place but lose their target.
    void DetachHandler(const EngineObject* object);
    void Free();

    uint32_t Used() const { return used_; }
    uint32_t Capacity() const { return capacity_; }
    const uint8_t* Data() const { return data_; }

private:
    static constexpr uint32_t InlineCopyLimit = 64;
    bool AppendChecked(const Z3D_CommandRecord* record, uint32_t size);
    template <typename F>
    void ForEach(F&& f);

    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
};
