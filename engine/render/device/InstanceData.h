#pragma once

// Per-instance data of instanced draws in a pair of float4 textures: the
// draws of a frame write one while the GPU may still read the other, and
// the pair swaps at every frame end. An instance takes three texels (the
// rows of its 4x3 matrix), a row of the texture a fixed number of instances.

#include <cstdint>

#include "render/device/GpuResource.h"

struct Z3D_Texture;

// Instances per texture row and rows (set before the pair is made).
extern uint32_t g_Z3D_InstanceDataColumns;
extern uint32_t g_Z3D_InstanceDataRows;

class Z3D_InstanceDataTextures {
public:
    static constexpr uint32_t TexelsPerInstance = 3;
    // A32B32G32R32F: the matrices reach the vertex shader unrounded.
    static constexpr uint32_t FormatCode = 6;

    Z3D_InstanceDataTextures();
    ~Z3D_InstanceDataTextures() { DestroyTextures(); }
    Z3D_InstanceDataTextures(const Z3D_InstanceDataTextures&) = delete;
    Z3D_InstanceDataTextures& operator=(const Z3D_InstanceDataTextures&) = delete;

    // Both textures on the global device; false (none kept) when one cannot be made.
    bool CreateTextures();
    void DestroyTextures();
    // At every frame end: the other texture becomes the current one.
    void NextFrame();
    // The current texture's texels for writing (rows of `pitch` bytes), or
    // null when it cannot be locked or is locked already. What it held is
    // discarded.
    float* Map(uint32_t* pitch);
    // The instances written since Map reach the texture.
    void Unmap(uint32_t instances);
    Z3D_Texture* Current() const { return textures[slot]; }

    uint32_t width, height;  // texels
    uint32_t frameCount = 0;
    uint32_t slot = 0;
    uint32_t written = 0;  // instances in the current texture this frame
    Z3D_Texture* textures[2] = {};

private:
    Z3D_LockRecord m_lock;
    Z3D_GpuTexture* m_locked = nullptr;
};

// Made by the renderer's creation, gone at its shut-down.
extern Z3D_InstanceDataTextures* g_Z3D_InstanceData;
