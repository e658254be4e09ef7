#pragma once
// Growable array of fixed-size elements, storage from the allocator service.
// Elements are moved bytewise: keep them trivially copyable.

#include <cstddef>
#include <cstdint>

// Storage for at least wanted records of recordSize bytes (contents kept,
// at most 2 GiB); false, leaving data and capacity as they were, when it
// cannot be had. Shared by the record containers.
bool GROW_Reserve(uint8_t*& data, uint32_t& capacity, uint32_t wanted, uint32_t recordSize);

class GrowArray {
public:
    static constexpr uint32_t kDefaultGrowthStep = 10;

    GrowArray() = default;
    GrowArray(uint32_t elementSize, uint32_t growthStep) { Init(elementSize, growthStep, false); }
    ~GrowArray() { Free(); }
    GrowArray(const GrowArray&) = delete;
    GrowArray& operator=(const GrowArray&) = delete;

    // Frees any storage; a growth step of 0 becomes 10; with preallocate the
    // first growth step is taken at once. False when that storage cannot be had.
    bool Init(uint32_t elementSize, uint32_t growthStep, bool preallocate);

    // Appends a copy (bytes of elementSize; null appends zeroes); answers its
    // index, or -1 when the storage cannot grow.
    int32_t Push(const void* element);
    // Drops the last element; false when there is none.
    bool Pop();
    // The last element takes the freed place. False for a bad index.
    bool RemoveSwap(uint32_t index);
    // Closes the gap, keeping the order. False for a bad index.
    bool RemoveAt(uint32_t index);
    // First element equal bytewise, or -1.
    int32_t Find(const void* element) const;
    // Storage for at least capacity elements. False when it cannot be had.
    bool Reserve(uint32_t capacity);
    void Clear() { count_ = 0; }
    void Free();

    void* At(uint32_t index) { return index < count_ ? data_ + size_t(index) * elementSize_ : nullptr; }
    const void* At(uint32_t index) const { return index < count_ ? data_ + size_t(index) * elementSize_ : nullptr; }
    template <typename T>
    T& Get(uint32_t index) { return *static_cast<T*>(At(index)); }
    template <typename T>
    const T& Get(uint32_t index) const { return *static_cast<const T*>(At(index)); }

    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t ElementSize() const { return elementSize_; }
    uint32_t GrowthStep() const { return growthStep_; }
    void* Data() { return data_; }
    const void* Data() const { return data_; }

private:
    uint8_t* data_ = nullptr;
    uint32_t elementSize_ = 0;
    uint32_t growthStep_ = kDefaultGrowthStep;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
