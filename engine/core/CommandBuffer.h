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
    bool Append(const Z3D_CommandRecord* record) {
        // Inline for the common record that is 8-byte sized and fits: the
        // renderer appends a hundred thousand of them a frame.
        const uint32_t size = record->size;
        if (size % 8 != 0 || size < sizeof(Z3D_CommandRecord) || used_ + size >= capacity_) return AppendChecked(record);
        std::memcpy(data_ + used_, record, size);
        used_ += size;
        return true;
    }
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
    bool AppendChecked(const Z3D_CommandRecord* record);
    template <typename F>
    void ForEach(F&& f);

    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    uint8_t* data_ = nullptr;
};
