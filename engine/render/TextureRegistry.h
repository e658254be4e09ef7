#pragma once

// The renderer's list of the texture objects in use: one slot per texture
// (holes reused), the procedurally animated ones updated at every view.
// Registration and the memory budget come with the textures' loading; the
// renderer core drives the slots' frame and display steps.

#include <cstdint>

#include "core/DynArray.h"

struct Z3D_Texture;

class Z3D_TextureRegistry {
public:
    // Aliases of a render target hold no GPU data of their own.
    static constexpr uint32_t RenderTargetAlias = 0x80000;

    Z3D_TextureRegistry() = default;
    ~Z3D_TextureRegistry() = default;
    Z3D_TextureRegistry(const Z3D_TextureRegistry&) = delete;
    Z3D_TextureRegistry& operator=(const Z3D_TextureRegistry&) = delete;

    // Room for n slots without growing; never below the slots in use.
    // False when the memory cannot be had.
    bool ReserveSlots(uint32_t n);
    // At the start of each view: the animated textures' update, unless paused.
    void UpdateAnimated();
    // When the frame state is reset: the animated textures start again.
    void ResetAnimated();
    // After the display let its targets go: the aliases forget them.
    void ForgetRenderTargets();
    // At shut-down: every texture's own GPU data goes, the aliases forget theirs.
    void ReleaseGpuData();

    DynArray<Z3D_Texture*> slots;
    DynArray<Z3D_Texture*> animated;
    bool paused = false;
    // How often each step ran (read by tools and tests).
    uint32_t animationUpdates = 0, animationResets = 0, targetReleases = 0;
};

// Made by the renderer's creation, gone at its shut-down.
extern Z3D_TextureRegistry* g_Z3D_TextureRegistry;
