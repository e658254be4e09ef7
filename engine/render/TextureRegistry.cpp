/*
 * Steps over the slot list, empty slots included, and treats render-target aliases, which merely
 * borrow a GPU texture, apart from textures that hold a reference.
 */
#include "render/TextureRegistry.h"

#include "render/GpuResource.h"
#include "render/RenderTargetPool.h"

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
        // An alias must not drop a reference here, since it never held one.
        if (!(t->flags & RenderTargetAlias))
            if (Z3D_GpuTexture* gpu = Z3D_GpuOf(t)) gpu->DropReference();
        // Cleared for both kinds, so no slot keeps a stale pointer.
        t->gpuTexture = nullptr;
    }
}
