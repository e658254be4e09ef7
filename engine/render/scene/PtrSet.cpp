#include "render/scene/PtrSet.h"

namespace {
Z3D_MicroClockAdvance g_microClock = nullptr;
}

Z3D_TimedObjectSet* g_Z3D_PtrSet = nullptr;

int32_t PtrSet::Find(const void* p) const {
    for (uint32_t i = 0; i < m_items.Count(); ++i)
        if (m_items.Data()[i] == p) return static_cast<int32_t>(i);
    return -1;
}

bool PtrSet::Add(const void* p) { return Find(p) < 0 && m_items.Push(p); }

bool PtrSet::Remove(const void* p) {
    const int32_t i = Find(p);
    if (i < 0) return false;
    m_items.RemoveSwap(static_cast<uint32_t>(i));
    return true;
}

void Z3D_SetMicroClock(Z3D_MicroClockAdvance advance) { g_microClock = advance; }

void Z3D_UpdateTimedObjects(Z3D_TimedObjectSet& set, float seconds) {
    // Walked from the end: an object that removes itself moves only an
    // entry already given its time into its place.
    for (uint32_t i = set.Count(); i-- > 0;)
        if (Z3D_TimedObject* o = set.Object(i)) o->UpdateTime(seconds);
    if (g_microClock) g_microClock(static_cast<double>(seconds));
}
