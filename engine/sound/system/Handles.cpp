/*
 * Gives sound instances small numeric handles that go stale once the instance is released.
 * Creation and release both probe linearly from a slot derived from the instance's address,
 * wrapping at the table's end, while resolving goes straight to the slot named in the handle. All
 * functions share one function-local static table, and nothing here locks it.
 */
#include "sound/system/Handles.h"

#include <cstdint>

#include "sound/system/SoundInstance.h"

namespace {

struct Entry {
    uint32_t serial;
    SND_Instance* instance;
};

SND_Instance* Reserved() { return reinterpret_cast<SND_Instance*>(~uintptr_t(0)); }

struct Table {
    Entry entries[snd::kHandleEntries];
    Table() { Reset(); }
    void Reset() {
        // A non-null marker keeps entry 0 permanently occupied, so the probe in
        // SND_CreateInstanceHandle passes over it and index 0 can mean "no handle".
        entries[0] = {0, Reserved()};
        for (uint32_t i = 1; i < snd::kHandleEntries; ++i) entries[i] = {0, nullptr};
    }
};

Table& T() {
    static Table t;
    return t;
}

uint32_t StartIndex(const SND_Instance* instance) {
    return uint32_t(reinterpret_cast<uintptr_t>(instance) % snd::kHandleEntries);
}

}  // namespace

void SND_ResetHandleTable() { T().Reset(); }

uint32_t SND_CreateInstanceHandle(SND_Instance* instance) {
    if (!instance) return 0;
    Table& t = T();
    uint32_t index = StartIndex(instance);
    for (uint32_t n = 0; n < snd::kHandleEntries; ++n, index = (index + 1) % snd::kHandleEntries) {
        Entry& e = t.entries[index];
        if (e.instance) continue;
        e.instance = instance;
        // The serial survives release and moves on here, so old handles stop matching: the first
        // use of entry 5 gives 0x1005, the next 0x2005.
        e.serial = (e.serial + 1) % 0xFFFFF;
        instance->flags |= snd::kInstanceFlagHandle;
        return (e.serial << 12) | index;
    }
    return 0;
}

SND_Instance* SND_ResolveInstanceHandle(uint32_t handle) {
    const uint32_t index = handle & 0x1FF;
    if (index == 0 || handle == 0xFFFFFFFFu) return nullptr;
    const Entry& e = T().entries[index];
    return (e.serial << 12) == (handle & ~0xFFFu) ? e.instance : nullptr;
}

int32_t SND_IsValidInstanceHandle(uint32_t handle) { return SND_ResolveInstanceHandle(handle) ? 1 : 0; }

void SND_ReleaseInstanceHandle(SND_Instance* instance) {
    if (!instance) return;
    Table& t = T();
    uint32_t index = StartIndex(instance);
    for (uint32_t n = 0; n < snd::kHandleEntries; ++n, index = (index + 1) % snd::kHandleEntries) {
        if (t.entries[index].instance != instance) continue;
        t.entries[index].instance = nullptr;
        instance->flags &= ~snd::kInstanceFlagHandle;
        return;
    }
}
