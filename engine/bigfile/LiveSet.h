#pragma once

// The live objects of one kind that the loader shares by key. A key from the
// data may name an object of another kind that is loaded already; the
// loader then hands that object out, and it must never be taken for one of
// this kind.

#include <cstdint>
#include <mutex>

#include "bigfile/KeyHashTable.h"
#include "bigfile/Loader.h"

template <typename T>
class LOA_LiveSet {
public:
    // An object the set has no room for is not live: the loader hands it
    // out to no holder of this kind.
    void Add(const T* object) {
        std::lock_guard lock(m_mutex);
        if (object) m_live.InsertGrowing(object, 1);
    }
    void Remove(const T* object) {
        std::lock_guard lock(m_mutex);
        if (object) m_live.Remove(object);
    }
    bool Has(const void* object) const {
        std::lock_guard lock(m_mutex);
        return object && m_live.Find(object) != nullptr;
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
    KeyHashTable<uint8_t, const void*> m_live;  // asked for every holder of a loaded key
};
