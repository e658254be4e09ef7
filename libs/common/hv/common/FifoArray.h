#pragma once

#include <cstdint>
#include <utility>

#include "hv/common/Assert.h"
#include "hv/common/HybridArray.h"

namespace hv::common {

// First-in-first-out queue on a HybridArray. Taking the oldest entry moves
// nothing: a head index walks forward and the taken room is reclaimed in one
// move once it is at least half of the array, so a long backlog costs
// amortised constant time per entry.
template <typename T, uint32_t N = 0>
class FifoArray {
public:
    void Push(const T& value) { m_items.Add(value); }

    // The oldest entry; the queue must not be empty.
    T PopFront()
    {
        HV_ASSERT(m_head < m_items.Count());
        T value = std::move(m_items.At(m_head));
        m_items.At(m_head) = T(); // let go of what the moved-from entry holds
        ++m_head;
        if (m_head == m_items.Count()) {
            m_items.Clear();
            m_head = 0;
        } else if (m_head >= kCompactAfter && m_head * 2 >= m_items.Count()) {
            m_items.RemoveFirst(m_head);
            m_head = 0;
        }
        return value;
    }

    uint32_t Count() const { return m_items.Count() - m_head; }
    bool IsEmpty() const { return Count() == 0; }

    // Entries from the oldest to the newest.
    const T* begin() const { return m_items.begin() + m_head; }
    const T* end() const { return m_items.end(); }

private:
    static constexpr uint32_t kCompactAfter = 64;

    HybridArray<T, N> m_items;
    uint32_t m_head = 0;
};

} // namespace hv::common
