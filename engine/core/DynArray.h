#pragma once
// Engine dynamic array: first capacity 8, then growth by a quarter (at least
// one element). Storage from the allocator service; elements are trivially
// copyable and moved bytewise.

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/Allocator.h"

template <typename T>
class DynArray {
    static_assert(std::is_trivially_copyable_v<T>, "DynArray moves elements bytewise");

public:
    static constexpr uint32_t kFirstCapacity = 8;

    DynArray() = default;
    ~DynArray() { Free(); }
    DynArray(const DynArray&) = delete;
    DynArray& operator=(const DynArray&) = delete;
    DynArray(DynArray&& other) noexcept { Take(other); }
    DynArray& operator=(DynArray&& other) noexcept {
        if (this != &other) {
            Free();
            Take(other);
        }
        return *this;
    }

    static uint32_t NextCapacity(uint32_t capacity) {
        if (capacity == 0) return kFirstCapacity;
        const uint32_t step = capacity / 4;
        return capacity + (step ? step : 1);
    }

    // Grows the storage once (by the rule above); false when it cannot.
    bool Grow() { return SetCapacity(NextCapacity(capacity_)); }
    // Capacity exactly n (the count is cut to it); false when it cannot be had.
    bool SetCapacity(uint32_t n) {
        if (n == capacity_) return true;
        if (n == 0) {
            Free();
            return true;
        }
        void* block = mem::GetAllocator().TryAllocAligned(size_t(n) * sizeof(T), alignof(T) > 16 ? alignof(T) : 16);
        if (!block) return false;
        if (count_ > n) count_ = n;
        if (data_) {
            std::memcpy(block, data_, size_t(count_) * sizeof(T));
            mem::GetAllocator().FreeAligned(data_);
        }
        data_ = static_cast<T*>(block);
        capacity_ = n;
        return true;
    }

    bool Push(const T& value) {
        if (count_ == capacity_) {
            const T copy = value;  // value may live inside the storage
            if (!Grow()) return false;
            data_[count_++] = copy;
            return true;
        }
        data_[count_++] = value;
        return true;
    }
    // Count n, growing as needed; new elements zeroed.
    bool Resize(uint32_t n) {
        while (capacity_ < n)
            if (!SetCapacity(NextCapacity(capacity_) > n ? NextCapacity(capacity_) : n)) return false;
        if (n > count_) std::memset(static_cast<void*>(data_ + count_), 0, size_t(n - count_) * sizeof(T));
        count_ = n;
        return true;
    }
    // Count and elements of other (storage grown as needed); false when the
    // storage cannot be had (this array is then unchanged).
    bool CopyFrom(const DynArray& other) {
        if (this == &other) return true;
        if (other.count_ > capacity_ && !SetCapacity(other.count_)) return false;
        if (other.count_) std::memcpy(static_cast<void*>(data_), other.data_, size_t(other.count_) * sizeof(T));
        count_ = other.count_;
        return true;
    }
    void RemoveSwap(uint32_t index) {
        if (index >= count_) return;
        data_[index] = data_[count_ - 1];
        --count_;
    }
    void RemoveAt(uint32_t index) {
        if (index >= count_) return;
        std::memmove(static_cast<void*>(data_ + index), data_ + index + 1, size_t(count_ - index - 1) * sizeof(T));
        --count_;
    }
    int32_t Find(const T& value) const {
        for (uint32_t i = 0; i < count_; ++i)
            if (std::memcmp(&data_[i], &value, sizeof(T)) == 0) return int32_t(i);
        return -1;
    }
    void Clear() { count_ = 0; }
    void Free() {
        if (data_) mem::GetAllocator().FreeAligned(data_);
        data_ = nullptr;
        count_ = capacity_ = 0;
    }

    T& operator[](uint32_t index) { return data_[index]; }
    const T& operator[](uint32_t index) const { return data_[index]; }
    T* Data() { return data_; }
    const T* Data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }
    uint32_t Count() const { return count_; }
    uint32_t Capacity() const { return capacity_; }
    bool Empty() const { return count_ == 0; }

private:
    void Take(DynArray& other) {
        data_ = other.data_;
        count_ = other.count_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.count_ = other.capacity_ = 0;
    }

    T* data_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};
