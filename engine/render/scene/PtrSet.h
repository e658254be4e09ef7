#pragma once

// Unordered sets of object pointers that the renderer and its neighbours
// share, and the renderer's set of objects its frame advances in time.

#include <cstdint>

#include "core/DynArray.h"

class PtrSet {
public:
    PtrSet() = default;
    virtual ~PtrSet() = default;  // the pointed objects are not touched
    PtrSet(const PtrSet&) = delete;
    PtrSet& operator=(const PtrSet&) = delete;

    // False when the pointer is there already or the array cannot grow.
    bool Add(const void* p);
    // The last entry moves into the hole; false when absent.
    bool Remove(const void* p);
    bool Contains(const void* p) const { return Find(p) >= 0; }
    uint32_t Count() const { return m_items.Count(); }
    const void* At(uint32_t i) const { return i < m_items.Count() ? m_items.Data()[i] : nullptr; }

private:
    int32_t Find(const void* p) const;
    DynArray<const void*> m_items;
};

// An object whose controller the renderer's frame advances.
class Z3D_TimedObject {
public:
    virtual ~Z3D_TimedObject() = default;
    virtual void UpdateTime(float seconds) = 0;
};

// Only timed objects get in, so that the frame's update may call each.
class Z3D_TimedObjectSet : public PtrSet {
public:
    bool Add(Z3D_TimedObject* object) { return object != nullptr && PtrSet::Add(object); }
    bool Remove(Z3D_TimedObject* object) { return PtrSet::Remove(object); }
    Z3D_TimedObject* Object(uint32_t i) const { return static_cast<Z3D_TimedObject*>(const_cast<void*>(At(i))); }

private:
    using PtrSet::Add;
    using PtrSet::Remove;
};

// The engine's microsecond clock as the world side installs it (none:
// nothing to advance).
using Z3D_MicroClockAdvance = void (*)(double seconds);
void Z3D_SetMicroClock(Z3D_MicroClockAdvance advance);

// Every object of the set is given the frame time, then the engine's
// microsecond clock advances by it. An object may leave the set from its
// own update.
void Z3D_UpdateTimedObjects(Z3D_TimedObjectSet& set, float seconds);

// The renderer's timed objects: made and freed with its frame resources.
extern Z3D_TimedObjectSet* g_Z3D_PtrSet;
