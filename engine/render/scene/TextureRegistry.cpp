/*
 * Keeps textures in numbered slots, drops or forgets their GPU data, and lowers their detail to
 * fit a memory budget. A texture remembers its slot in slotIndex, and the registry trusts that
 * number only while the slot points back at the same texture. Freed slots stay as null gaps for
 * Register to reuse, so every walk over the slots skips nulls. Textures flagged RenderTargetAlias
 * only borrow their GPU texture: their pointer is cleared, never released.
 */
#include "render/scene/TextureRegistry.h"

#include <algorithm>

#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"

Z3D_TextureRegistry* g_Z3D_TextureRegistry = nullptr;

bool Z3D_TextureRegistry::ReserveSlots(uint32_t n) {
    return n <= slots.Capacity() || slots.SetCapacity(n);
}

void Z3D_TextureRegistry::UpdateAnimated() {
    if (paused) return;
    ++animationUpdates;
}

void Z3D_TextureRegistry::ResetAnimated() { ++animationResets; }

void Z3D_TextureRegistry::ForgetRenderTargets() {
    ++targetReleases;
    for (Z3D_Texture* t : slots)
        if (t && (t->flags & RenderTargetAlias)) t->gpuTexture = nullptr;
}

void Z3D_TextureRegistry::ReleaseGpuData() {
    for (Z3D_Texture* t : slots) {
        if (!t) continue;
        if (!(t->flags & RenderTargetAlias))
            if (Z3D_GpuTexture* gpu = Z3D_GpuOf(t)) gpu->DropReference();
        t->gpuTexture = nullptr;
    }
}

// A texture already in its slot keeps it, so registering twice counts once. Otherwise the lowest
// gap is taken before the array grows. NoSlot means no room, and the texture is then left
// unchanged.
uint32_t Z3D_TextureRegistry::Register(Z3D_Texture* t) {
    if (!t) return 0;
    if (t->slotIndex < slots.Count() && slots[t->slotIndex] == t) return t->slotIndex;
    uint32_t slot = slots.Count();
    for (uint32_t i = 0; i < slots.Count(); ++i)
        if (!slots[i]) {
            slot = i;
            break;
        }
    if (slot == slots.Count()) {
        if (slot >= NoSlot) return NoSlot;
        const uint32_t capacity = slots.Capacity();
        // Grows by half, 100 to 150, and by at least one, since half of a capacity of 1 rounds to
        // 0.
        if (slot == capacity && !slots.SetCapacity(capacity ? capacity + std::max(1u, capacity / 2) : FirstSlots))
            return NoSlot;
        if (!slots.Push(t)) return NoSlot;
    } else {
        slots[slot] = t;
    }
    t->slotIndex = uint16_t(slot);
    if (t->flags & Z3D_Texture::Procedural) animated.Push(t);  // left out when the list cannot grow
    ++registered;
    dirty = true;
    return slot;
}

void Z3D_TextureRegistry::Unregister(Z3D_Texture* t) {
    if (!t) return;
    if (!(t->flags & RenderTargetAlias)) t->ReleaseGpuTexture();
    for (uint32_t i = 0; i < animated.Count(); ++i)
        if (animated[i] == t) {
            animated.RemoveSwap(i);
            break;
        }
    if (t->slotIndex < slots.Count() && slots[t->slotIndex] == t) {
        // Emptied rather than removed, so the other textures' slot numbers stay valid.
        slots[t->slotIndex] = nullptr;
        --registered;
        dirty = true;
    }
    t->slotIndex = NoSlot;
}

// Raises firstMip texture by texture until the budget is met or nothing more can shrink; it may
// end still over budget.
void Z3D_TextureRegistry::FitMemoryBudget(SizeOf size, int32_t skipMips) {
    fullSize = currentSize = 0;
    for (Z3D_Texture* t : slots)
        if (t) {
            fullSize += size(*t, false);
            currentSize += size(*t, true);
        }
    auto left = [&] { return int64_t(memoryBudget) - int64_t(currentSize); };
    remaining = left();
    bool reduceResident = false;
    int64_t lastCheck = -1;
    while (remaining < 0) {
        // Class c is visited in 5 - c sweeps of a round, so class 0 can lose five mips while class
        // 4 loses one.
        for (uint32_t sweep = 0; sweep < 5 && remaining < 0; ++sweep)
            for (uint32_t c = 0; c <= sweep && remaining < 0; ++c)
                for (Z3D_Texture* t : slots) {
                    if (!t || t->procedural || t->proceduralType || t->budgetClass != c) continue;
                    if (t->gpuTexture) {
                        // Textures with a GPU copy are spared until a whole round over the others
                        // has changed nothing.
                        if (!reduceResident) continue;
                        t->ReleaseGpuTexture();
                    }
                    currentSize -= size(*t, true);
                    const uint32_t last = std::max(t->GetMipCount(), 1u) - 1;
                    // Stops at the last mip, where the size no longer changes; that is how a round
                    // comes to leave remaining as it was.
                    t->firstMip = uint16_t(std::min<uint32_t>(t->firstMip + 1u, last));
                    currentSize += size(*t, true);
                    remaining = left();
                    if (remaining > 0) break;
                }
        if (remaining >= 0) break;
        if (remaining == lastCheck) {
            if (reduceResident) break;
            reduceResident = true;
        }
        lastCheck = remaining;
    }
    // Replaces whatever the loop chose, for procedural textures too, capped at each one's last
    // mip: 2 becomes 0 for a single-mip texture. The size totals are not recomputed.
    if (skipMips >= 0)
        for (Z3D_Texture* t : slots)
            if (t) t->firstMip = uint16_t(std::min<uint32_t>(uint32_t(skipMips), std::max(t->GetMipCount(), 1u) - 1));
}
