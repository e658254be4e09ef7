#pragma once

// The renderer's list of the texture objects in use: one slot per texture
// (holes reused), the procedurally animated ones updated at every view, and
// the memory budget that raises the textures' mip skips before they are
// uploaded. The materials layer registers, releases and loads through it.

#include <cstdint>

#include "core/DynArray.h"

struct Z3D_Texture;

class Z3D_TextureRegistry {
public:
    // Aliases of a render target hold no GPU data of their own.
    static constexpr uint32_t RenderTargetAlias = 0x80000;
    static constexpr uint16_t NoSlot = 0xFFFF;
    static constexpr uint64_t DefaultBudget = 0x4000000;
    static constexpr uint32_t FirstSlots = 200;
    // Bytes of a texture's levels from level 0, or from its mip skip.
    using SizeOf = uint64_t (*)(const Z3D_Texture& texture, bool fromSkip);

    Z3D_TextureRegistry() = default;
    ~Z3D_TextureRegistry() = default;
    Z3D_TextureRegistry(const Z3D_TextureRegistry&) = delete;
    Z3D_TextureRegistry& operator=(const Z3D_TextureRegistry&) = delete;

    // Room for n slots without growing; never below the slots in use.
    // False when the memory cannot be had.
    bool ReserveSlots(uint32_t n);
    // The texture's slot: its own when it holds one, else the first hole or
    // a new slot at the end. NoSlot, nothing changed, when the slots cannot
    // grow or the slot indices run out; 0 for null.
    uint32_t Register(Z3D_Texture* texture);
    // After the texture's last reference: its GPU texture (unless an alias),
    // its animated entry and its slot go. The caller destroys it.
    void Unregister(Z3D_Texture* texture);
    // Raises mip skips, class by class in rising sweeps, until the textures
    // fit; resident ones are reduced only when nothing else helps, and the
    // fit gives up when that does not help either. skipMips >= 0 then sets
    // every skip (the option's value).
    void FitMemoryBudget(SizeOf size, int32_t skipMips = -1);
    void SetMemoryBudget(uint64_t bytes) { memoryBudget = bytes; }
    void SetAnimationPaused(uint32_t value) { paused = value == 1; }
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
    bool dirty = false;  // a registration or release since the last full load
    uint32_t registered = 0;
    uint64_t memoryBudget = DefaultBudget;
    int32_t skipMips = -1;  // the command line's mip-skip override, -1 without one
    uint64_t fullSize = 0, currentSize = 0;
    int64_t remaining = 0;
    // How often each step ran (read by tools and tests).
    uint32_t animationUpdates = 0, animationResets = 0, targetReleases = 0;
};

// Made by the renderer's creation, gone at its shut-down.
extern Z3D_TextureRegistry* g_Z3D_TextureRegistry;
