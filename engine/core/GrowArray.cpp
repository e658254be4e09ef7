/*
 * Stores elements as raw bytes in one block, which Push enlarges by growthStep_ elements once
 * count_ reaches capacity_. Growth goes through GROW_Reserve and may move the block, so pointers
 * from At or Data hold only until then. Removals lower count_ but keep the storage for later
 * pushes.
 */
#include "core/GrowArray.h"

#include <cstring>

#include "core/Allocator.h"

bool GrowArray::Init(uint32_t elementSize, uint32_t growthStep, bool preallocate) {
    // Capacity counts elements, so a block sized for the old elementSize_ has to go before the
    // size changes.
    Free();
    elementSize_ = elementSize ? elementSize : 1;
    growthStep_ = growthStep ? growthStep : kDefaultGrowthStep;
    return !preallocate || Reserve(growthStep_);
}

bool GROW_Reserve(uint8_t*& data, uint32_t& capacity, uint32_t wanted, uint32_t recordSize) {
    if (wanted <= capacity) return true;
    // Multiplied in 64 bits so that the limit check sees the true size: 0x10000 records of 0x10000
    // bytes would wrap to 0 in 32 bits.
    const uint64_t bytes = uint64_t(wanted) * recordSize;
    if (bytes > 0x7FFFFFFFull) return false;
    void* block = mem::GetAllocator().TryRealloc(data, size_t(bytes));
    if (!block) return false;
    data = static_cast<uint8_t*>(block);
    capacity = wanted;
    return true;
}

bool GrowArray::Reserve(uint32_t capacity) { return GROW_Reserve(data_, capacity_, capacity, elementSize_); }

int32_t GrowArray::Push(const void* element) {
    if (count_ == capacity_) {
        const uint64_t grown = uint64_t(capacity_) + growthStep_;
        if (grown > 0x7FFFFFFFull) return -1;
        // The element may live inside the storage that is about to move.
        uint8_t* old = data_;
        // Only the offset survives a move: pushing element 3 of 8-byte elements keeps 24, added to
        // the new data_ afterwards.
        const bool inside = element && old && element >= old && element < old + size_t(count_) * elementSize_;
        const size_t offset = inside ? size_t(static_cast<const uint8_t*>(element) - old) : 0;
        if (!Reserve(uint32_t(grown))) return -1;
        if (inside) element = data_ + offset;
    }
    uint8_t* slot = data_ + size_t(count_) * elementSize_;
    if (element)
        std::memmove(slot, element, elementSize_);
    else
        std::memset(slot, 0, elementSize_);
    return int32_t(count_++);
}

bool GrowArray::Pop() {
    if (count_ == 0) return false;
    --count_;
    return true;
}

bool GrowArray::RemoveSwap(uint32_t index) {
    if (index >= count_) return false;
    // Removing the last element needs no copy, and memcpy must not be given overlapping ranges.
    if (index != count_ - 1)
        std::memcpy(data_ + size_t(index) * elementSize_, data_ + size_t(count_ - 1) * elementSize_, elementSize_);
    --count_;
    return true;
}

bool GrowArray::RemoveAt(uint32_t index) {
    if (index >= count_) return false;
    std::memmove(data_ + size_t(index) * elementSize_, data_ + size_t(index + 1) * elementSize_,
                 size_t(count_ - index - 1) * elementSize_);
    --count_;
    return true;
}

int32_t GrowArray::Find(const void* element) const {
    if (!element) return -1;
    for (uint32_t i = 0; i < count_; ++i)
        if (std::memcmp(data_ + size_t(i) * elementSize_, element, elementSize_) == 0) return int32_t(i);
    return -1;
}

void GrowArray::Free() {
    mem::GetAllocator().Free(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
}
