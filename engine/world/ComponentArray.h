/*
 * Holds component pointers in a growable array with a small built-in buffer, and offers a frozen
 * copy of it for loops. The array starts on the buffer, moves to the heap when it outgrows it and
 * returns only through shrink_to_fit or by being moved from or assigned to by move. Neither class
 * owns the components: only the pointer storage is freed. The snapshot copies the pointers once,
 * so later changes to the array do not reach a running loop.
 */
#pragma once

// An object's component pointers: the interface of std::vector<MDF*> that
// the engine uses, with room for the first few inside the owning record, so
// that a pass over objects finds them on a line it reads anyway. Allocation
// failures throw std::bad_alloc as the vector does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

// Only pointers are stored, so the incomplete type is enough here.
class MDF;

// m_data points either at m_inline, with capacity InlineCount, or at a heap block this array alone
// owns. Growth moves the pointers, so iterators do not survive it.
class OBJ_ComponentArray {
public:
    static constexpr uint32_t InlineCount = 2;
    using value_type = MDF*;
    using iterator = MDF**;
    using const_iterator = MDF* const*;
    using size_type = size_t;

    OBJ_ComponentArray() = default;
    OBJ_ComponentArray(const OBJ_ComponentArray& other) { CopyFrom(other.data(), other.size()); }
    OBJ_ComponentArray& operator=(const OBJ_ComponentArray& other) {
        // Without this test, clear would set the size to 0 before it is read, and self-assignment
        // would empty the array.
        if (this != &other) {
            clear();
            CopyFrom(other.data(), other.size());
        }
        return *this;
    }
    OBJ_ComponentArray(OBJ_ComponentArray&& other) noexcept { TakeFrom(other); }
    OBJ_ComponentArray& operator=(OBJ_ComponentArray&& other) noexcept {
        if (this != &other) {
            // TakeFrom overwrites the storage fields without freeing, so the old block goes first
            // and the array returns to its inline state.
            FreeHeap();
            m_data = m_inline;
            m_size = 0;
            m_capacity = InlineCount;
            TakeFrom(other);
        }
        return *this;
    }
    ~OBJ_ComponentArray() { FreeHeap(); }

    // A copy for walks that must survive changes of the array.
    operator std::vector<MDF*>() const { return std::vector<MDF*>(begin(), end()); }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    MDF** data() { return m_data; }
    MDF* const* data() const { return m_data; }
    iterator begin() { return m_data; }
    iterator end() { return m_data + m_size; }
    const_iterator begin() const { return m_data; }
    const_iterator end() const { return m_data + m_size; }
    MDF*& operator[](size_t i) { return m_data[i]; }
    MDF* operator[](size_t i) const { return m_data[i]; }
    MDF*& front() { return m_data[0]; }
    MDF*& back() { return m_data[m_size - 1]; }

    void reserve(size_t n) {
        if (n > m_capacity) Grow(n);
    }
    void push_back(MDF* c) {
        if (m_size == m_capacity) Grow(size_t(m_capacity) * 2);
        m_data[m_size++] = c;
    }
    iterator insert(const_iterator at, MDF* c) {
        // The index is taken before Grow, because at points into the block that Grow frees.
        const size_t i = static_cast<size_t>(at - m_data);
        if (m_size == m_capacity) Grow(size_t(m_capacity) * 2);
        std::memmove(m_data + i + 1, m_data + i, (m_size - i) * sizeof(MDF*));
        m_data[i] = c;
        ++m_size;
        return m_data + i;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    // Closes the gap by moving the tail down: erasing positions 1 and 2 of five moves two pointers
    // and leaves three. Capacity is unchanged.
    iterator erase(const_iterator first, const_iterator last) {
        const size_t i = static_cast<size_t>(first - m_data), j = static_cast<size_t>(last - m_data);
        std::memmove(m_data + i, m_data + j, (m_size - j) * sizeof(MDF*));
        m_size -= static_cast<uint32_t>(j - i);
        return m_data + i;
    }
    void assign(size_t n, MDF* c) {
        clear();
        reserve(n);
        for (size_t i = 0; i < n; ++i) m_data[i] = c;
        m_size = static_cast<uint32_t>(n);
    }
    void clear() { m_size = 0; }
    // Gives heap storage back when the pointers fit inside.
    void shrink_to_fit() {
        // A heap block holding more than InlineCount pointers is left at its full size; it is not
        // trimmed.
        if (m_data == m_inline || m_size > InlineCount) return;
        MDF** heap = m_data;
        std::memcpy(m_inline, heap, m_size * sizeof(MDF*));
        m_data = m_inline;
        m_capacity = InlineCount;
        ::operator delete(heap);
    }

private:
    void Grow(size_t n) {
        // Capacity is kept in 32 bits, so a larger request fails instead of being cut short.
        if (n > UINT32_MAX) throw std::bad_alloc();
        // The new block is obtained before the old one is freed, so a throw leaves the array as it
        // was.
        auto* grown = static_cast<MDF**>(::operator new(n * sizeof(MDF*)));
        if (m_size) std::memcpy(grown, m_data, m_size * sizeof(MDF*));
        FreeHeap();
        m_data = grown;
        m_capacity = static_cast<uint32_t>(n);
    }
    void FreeHeap() {
        if (m_data != m_inline) ::operator delete(m_data);
    }
    void CopyFrom(MDF* const* items, size_t n) {
        reserve(n);
        if (n) std::memcpy(m_data, items, n * sizeof(MDF*));
        m_size = static_cast<uint32_t>(n);
    }
    // Expects this array to be empty and inline. Inline pointers have to be copied, since they
    // live inside the other object; a heap block just changes hands. The source ends empty and
    // inline, so its destructor does not free the block.
    void TakeFrom(OBJ_ComponentArray& other) noexcept {
        if (other.m_data == other.m_inline) {
            std::memcpy(m_inline, other.m_inline, sizeof m_inline);
            m_size = other.m_size;
        } else {
            m_data = other.m_data;
            m_size = other.m_size;
            m_capacity = other.m_capacity;
        }
        other.m_data = other.m_inline;
        other.m_size = 0;
        other.m_capacity = InlineCount;
    }

    MDF** m_data = m_inline;
    uint32_t m_size = 0;
    uint32_t m_capacity = InlineCount;
    MDF* m_inline[InlineCount] = {};
};

// The pointers of an array when a walk begins, for walks whose steps may
// change the array; the usual few stay on the stack (a walk runs for every
// object in every pass).
class OBJ_ComponentSnapshot {
public:
    explicit OBJ_ComponentSnapshot(const OBJ_ComponentArray& a) : m_size(a.size()) {
        // Up to eight pointers fit on the stack; a ninth moves the whole copy to the heap.
        if (m_size > InlineCount) m_data = static_cast<MDF**>(::operator new(m_size * sizeof(MDF*)));
        if (m_size) std::memcpy(m_data, a.data(), m_size * sizeof(MDF*));
    }
    ~OBJ_ComponentSnapshot() {
        if (m_data != m_inline) ::operator delete(m_data);
    }
    // A member-wise copy would point into the other snapshot's buffer or free its heap block
    // twice.
    OBJ_ComponentSnapshot(const OBJ_ComponentSnapshot&) = delete;
    OBJ_ComponentSnapshot& operator=(const OBJ_ComponentSnapshot&) = delete;

    static constexpr size_t InlineCount = 8;
    MDF* const* begin() const { return m_data; }
    MDF* const* end() const { return m_data + m_size; }

private:
    size_t m_size;
    MDF** m_data = m_inline;
    MDF* m_inline[InlineCount];
};
