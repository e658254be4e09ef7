#pragma once

#include <cstdint>

#include "hv/common/HybridArray.h"

namespace hv::common {

// Small set on an array: no two elements compare equal; searched linearly,
// meant for a handful of elements.
template <typename T, uint32_t N = 0, typename Helper = StandardDataHelper<T>>
class HybridSet {
public:
    static constexpr uint32_t kNotFound = IArray<T>::kNotFound;

    uint32_t IndexOf(const T& value) const { return m_items.IndexOf(value); }
    bool Contains(const T& value) const { return IndexOf(value) != kNotFound; }

    // Index of the new element, or kNotFound when it was already present.
    uint32_t Insert(const T& value)
    {
        if (IndexOf(value) != kNotFound)
            return kNotFound;
        return m_items.Add(value);
    }

    uint32_t Add(const T& value) { return Insert(value); }

    void InsertN(const T* values, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            Insert(values[i]);
    }

    // The last element takes the removed one's place.
    void Remove(const T& value)
    {
        const uint32_t index = IndexOf(value);
        if (index != kNotFound)
            m_items.RemoveAtFast(index);
    }

    uint32_t Count() const { return m_items.Count(); }
    const T& At(uint32_t index) const { return m_items.At(index); }
    void Clear() { m_items.Clear(); }

    HybridArray<T, N, Helper>& Array() { return m_items; }
    const HybridArray<T, N, Helper>& Array() const { return m_items; }

    const T* begin() const { return m_items.begin(); }
    const T* end() const { return m_items.end(); }

private:
    HybridArray<T, N, Helper> m_items;
};

} // namespace hv::common
