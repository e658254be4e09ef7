#pragma once

// The live objects of one kind that the loader shares by key. A key from the
// data may name an object of another kind that is loaded already; the
// loader then hands that object out, and it must never be taken for one of
// this kind.

#include <mutex>
#include <unordered_set>

#include "bigfile/Loader.h"

template <typename T>
class LOA_LiveSet {
public:
    void Add(const T* object) {
        std::lock_guard lock(m_mutex);
        if (object) m_live.insert(object);
    }
    void Remove(const T* object) {
        std::lock_guard lock(m_mutex);
        m_live.erase(object);
    }
    bool Has(const void* object) const {
        std::lock_guard lock(m_mutex);
        return object && m_live.count(static_cast<const T*>(object)) != 0;
    }
    // The object when it is of this kind; otherwise the holder's reference
    // goes back to the loader, none is kept and *dropped is set.
    T* Checked(T* object, bool* dropped = nullptr) {
        if (!object || Has(object)) return object;
        if (loa::Interface* loader = loa::GetInterface()) loader->Release(object);
        if (dropped) *dropped = true;
        return nullptr;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_set<const T*> m_live;
};
