/*
 * Stores command records one after another in a growing block and walks them in order to run,
 * discard or detach them. AppendChecked takes what the inline Append hands on: bad sizes, large
 * records and a block without room. ForEach steps by the size in each header, so that size must
 * match the one appended. Reserve and Clear keep the bytes past used_ zero, which the inline path
 * needs for its padding.
 */
#include "core/CommandBuffer.h"

#include <cstring>

#include "core/Allocator.h"

namespace {
// Records are stored on 8-byte boundaries: the next header's target is an
// 8-byte field, and a record of 36 bytes would leave it misaligned.
uint32_t Stored(uint32_t size) { return (size + 7u) & ~7u; }
}  // namespace

CommandBuffer::~CommandBuffer() { Free(); }

void CommandBuffer::Free() {
    if (data_) mem::GetAllocator().Free(data_);
    data_ = nullptr;
    used_ = capacity_ = 0;
}

bool CommandBuffer::Reserve(uint32_t bytes) {
    if (bytes <= capacity_) return true;
    void* block = mem::GetAllocator().TryRealloc(data_, bytes);
    if (!block) return false;
    data_ = static_cast<uint8_t*>(block);
    std::memset(data_ + capacity_, 0, bytes - capacity_);
    capacity_ = bytes;
    return true;
}

bool CommandBuffer::AppendChecked(const Z3D_CommandRecord* record, uint32_t size) {
    if (size < sizeof(Z3D_CommandRecord) || size % 4 != 0) return false;
    const uint32_t stored = Stored(size);
    if (used_ + stored >= capacity_) {
        // The block must end up larger than its content, not equal: a 16-byte record in an empty
        // buffer takes 16 to 32. The 64-bit count cannot wrap before the limit is tested.
        uint64_t grown = capacity_ ? capacity_ : 16;
        while (grown <= uint64_t(used_) + stored) grown *= 2;
        if (grown > 0x7FFFFFFF || !Reserve(uint32_t(grown))) return false;
    }
    std::memcpy(data_ + used_, record, size);
    std::memset(data_ + used_ + size, 0, stored - size);
    used_ += stored;
    return true;
}

template <typename F>
void CommandBuffer::ForEach(F&& f) {
    for (uint32_t at = 0; at < used_;) {
        auto* r = reinterpret_cast<Z3D_CommandRecord*>(data_ + at);
        at += Stored(r->size);
        f(r);
    }
}

void CommandBuffer::Execute() {
    ForEach([](Z3D_CommandRecord* r) {
        if (r->target) r->target->ExecuteCommand(r);
    });
}

void CommandBuffer::Clear(bool discard) {
    if (discard)
        ForEach([](Z3D_CommandRecord* r) {
            if (r->target) r->target->DiscardCommand(r);
        });
    // Nothing past the used size was ever written: it is still zero.
    if (data_) std::memset(data_, 0, used_);
    used_ = 0;
}

// Must run before the object is destroyed, or Execute and a discarding Clear would call through a
// dangling target.
void CommandBuffer::DetachHandler(const EngineObject* object) {
    ForEach([object](Z3D_CommandRecord* r) {
        if (r->target == object) r->target = nullptr;
    });
}
