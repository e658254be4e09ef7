#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "hv/common/Assert.h"
#include "hv/common/IArray.h"

namespace hv::common {

namespace detail {
// Element types whose new elements are left as the storage held them and that
// move as raw bytes.
template <typename T>
inline constexpr bool kIsPlainNumber =
    std::is_same_v<T, char> || std::is_same_v<T, unsigned char> || std::is_same_v<T, char16_t> ||
    std::is_same_v<T, unsigned short> || std::is_same_v<T, int> ||
    std::is_same_v<T, unsigned int>;
} // namespace detail

// How elements are made, copied, moved and destroyed in raw storage.
template <typename T>
struct StandardDataHelper {
    static void Construct(T* p, uint32_t n)
    {
        if constexpr (!detail::kIsPlainNumber<T>) {
            for (uint32_t i = 0; i < n; ++i)
                ::new (static_cast<void*>(p + i)) T();
        }
    }

    static void Destruct(T* p, uint32_t n)
    {
        if constexpr (!detail::kIsPlainNumber<T> && !std::is_trivially_destructible_v<T>) {
            for (uint32_t i = 0; i < n; ++i)
                p[i].~T();
        }
    }

    static void Copy(T* dst, const T* src, uint32_t n)
    {
        if constexpr (detail::kIsPlainNumber<T>) {
            // An array of no inline room has no storage before its first block.
            if (n != 0 && src != nullptr)
                std::memcpy(dst, src, sizeof(T) * n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                dst[i] = src[i];
        }
    }

    // Shifts n elements from `source` down to `destination` (destination < source).
    static void Move(T* base, uint32_t destination, uint32_t source, uint32_t n)
    {
        if constexpr (detail::kIsPlainNumber<T>) {
            if (n != 0)
                std::memmove(base + destination, base + source, sizeof(T) * n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                base[destination + i] = std::move(base[source + i]);
        }
    }

    // Moves n live elements into freshly constructed ones (used when growing).
    static void Relocate(T* dst, T* src, uint32_t n)
    {
        if constexpr (detail::kIsPlainNumber<T>) {
            // An array of no inline room has no storage before its first block.
            if (n != 0 && src != nullptr)
                std::memcpy(dst, src, sizeof(T) * n);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                dst[i] = std::move(src[i]);
        }
    }
};

namespace detail {
template <typename T, uint32_t N>
struct InlineRoom {
    T* Get() { return reinterpret_cast<T*>(bytes); }
    const T* Get() const { return reinterpret_cast<const T*>(bytes); }
    alignas(T) unsigned char bytes[sizeof(T) * N];
};
template <typename T>
struct InlineRoom<T, 0> {
    T* Get() { return nullptr; }
    const T* Get() const { return nullptr; }
};
} // namespace detail

// Array with inline room for N elements, then one heap block that grows by
// doubling. A bad index stops the process.
template <typename T, uint32_t N = 0, typename Helper = StandardDataHelper<T>>
class HybridArray : public IArray<T> {
    static_assert(alignof(T) <= alignof(std::max_align_t),
                  "the heap block comes from malloc, which does not align it for this element type");

public:
    HybridArray() = default;

    HybridArray(const HybridArray& other) : IArray<T>() { this->Assign(other); }

    HybridArray(HybridArray&& other) noexcept : IArray<T>() { TakeFrom(other); }

    HybridArray& operator=(const HybridArray& other)
    {
        this->Assign(other);
        return *this;
    }

    HybridArray& operator=(HybridArray&& other) noexcept
    {
        if (&other != this) {
            Clear();
            // Taking the other's block frees ours; inline elements move into
            // whatever storage we have.
            if (other.m_heap != nullptr) {
                std::free(m_heap);
                m_heap = nullptr;
                m_capacity = N;
            }
            TakeFrom(other);
        }
        return *this;
    }

    ~HybridArray() override
    {
        Clear();
        std::free(m_heap);
    }

    void AddN(const T* items, uint32_t count) override
    {
        if (count == 0)
            return;
        HV_ASSERT(count <= UINT32_MAX - m_count);
        // The source may lie inside this array; find it again after growing.
        const T* begin = Storage();
        const bool inside = begin != nullptr && items >= begin && items < begin + m_count;
        const uint32_t offset = inside ? static_cast<uint32_t>(items - begin) : 0;
        Reserve(m_count + count);
        HV_ASSERT(m_capacity >= m_count + count);
        if (inside)
            items = Storage() + offset;
        const uint32_t c = m_count;
        SetCount(c + count);
        Helper::Copy(Storage() + c, items, count);
    }

    uint32_t Add(const T& item) override
    {
        HV_ASSERT(m_count < UINT32_MAX);
        if (m_capacity < m_count + 1) {
            // `item` may be one of our elements; copy it before the storage moves.
            T copy(item);
            Grow(m_count + 1);
            return Append(copy);
        }
        return Append(item);
    }

    void RemoveAt(uint32_t index) override
    {
        HV_ASSERT(index < m_count);
        Helper::Move(Storage(), index, index + 1, m_count - index - 1);
        SetCount(m_count - 1);
    }

    void RemoveAtFast(uint32_t index) override
    {
        HV_ASSERT(index < m_count);
        T* data = Storage();
        if (index != m_count - 1)
            data[index] = std::move(data[m_count - 1]);
        SetCount(m_count - 1);
    }

    void RemoveFirst(uint32_t count) override
    {
        if (count < m_count) {
            Helper::Move(Storage(), 0, count, m_count - count);
            SetCount(m_count - count);
        } else {
            Clear();
        }
    }

    T Pop() override
    {
        HV_ASSERT(m_count > 0);
        T result(std::move(Storage()[m_count - 1]));
        SetCount(m_count - 1);
        return result;
    }

    void Clear() override { SetCount(0); }

    void Truncate(uint32_t count) override
    {
        if (m_count >= count)
            SetCount(count);
    }

    void Reserve(uint32_t capacity) override
    {
        if (m_capacity < capacity)
            Grow(capacity);
    }

    uint32_t Count() const override { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsOnHeap() const { return m_heap != nullptr; }

    const T* Data() const override { return Storage(); }
    T* Data() override { return Storage(); }

    const T& At(uint32_t index) const override
    {
        HV_ASSERT(index < m_count);
        return Storage()[index];
    }

    T& At(uint32_t index) override
    {
        HV_ASSERT(index < m_count);
        return Storage()[index];
    }

protected:
    // Grows or shrinks the number of live elements within the capacity.
    void SetCount(uint32_t n)
    {
        HV_ASSERT(n <= m_capacity);
        if (n > m_count)
            Helper::Construct(Storage() + m_count, n - m_count);
        else if (n < m_count)
            Helper::Destruct(Storage() + n, m_count - n);
        m_count = n;
    }

private:
    T* Storage() { return m_heap != nullptr ? m_heap : m_inline.Get(); }
    const T* Storage() const { return m_heap != nullptr ? m_heap : m_inline.Get(); }

    uint32_t Append(const T& item)
    {
        HV_ASSERT(m_capacity >= m_count + 1);
        const uint32_t c = m_count;
        SetCount(c + 1);
        Storage()[c] = item;
        return c;
    }

    void Grow(uint32_t needed)
    {
        if (m_capacity >= needed)
            return;
        uint64_t c = m_capacity == 0 ? 1 : m_capacity;
        while (c < needed)
            c *= 2;
        HV_ASSERT(c <= UINT32_MAX && c <= SIZE_MAX / sizeof(T));
        if constexpr (detail::kIsPlainNumber<T>) {
            if (m_heap != nullptr) {
                // Raw bytes: the allocator may extend or remap a large block
                // in place instead of copying it and faulting in a new one.
                T* block = static_cast<T*>(std::realloc(m_heap, static_cast<size_t>(c) * sizeof(T)));
                HV_ASSERT(block != nullptr);
                m_heap = block;
                m_capacity = static_cast<uint32_t>(c);
                return;
            }
        }
        T* block = static_cast<T*>(std::malloc(static_cast<size_t>(c) * sizeof(T)));
        HV_ASSERT(block != nullptr);
        T* old = Storage();
        Helper::Construct(block, m_count);
        Helper::Relocate(block, old, m_count);
        Helper::Destruct(old, m_count);
        std::free(m_heap);
        m_heap = block;
        m_capacity = static_cast<uint32_t>(c);
    }

    void TakeFrom(HybridArray& other)
    {
        if (other.m_heap != nullptr) {
            m_heap = other.m_heap;
            m_count = other.m_count;
            m_capacity = other.m_capacity;
            other.m_heap = nullptr;
            other.m_count = 0;
            other.m_capacity = N;
        } else {
            Reserve(other.m_count);
            SetCount(other.m_count);
            Helper::Relocate(Storage(), other.Storage(), other.m_count);
            other.Clear();
        }
    }

    uint32_t m_count = 0;
    uint32_t m_capacity = N;
    T* m_heap = nullptr;
    // Without inline room this takes no bytes (the arrays of a String and of
    // table slots are many).
    [[no_unique_address]] detail::InlineRoom<T, N> m_inline;
};

} // namespace hv::common
