#pragma once

// The texture store of skinning matrices: two float4 textures used in turn
// from frame to frame, one row per skinned visual and frame, each row its
// bone palette as 3 x 4 matrices (three texels a bone) that the vertex
// shader fetches.

#include <cstdint>

#include "render/device/GpuResource.h"

struct Z3D_MeshPacket;
struct Z3D_SamplerState;

// Bones a row holds and rows a texture holds, for the whole process (the
// ring's construction sets them for the project).
extern uint32_t g_Z3D_SkinBones, g_Z3D_SkinRows;

struct Z3D_SkinMatrixRow {
    static constexpr uint8_t Kind = 102;
    uint8_t tag = 0;
    uint8_t kind = Kind;
    uint16_t size = 0;  // bones x 48, a multiple of 16
    float uStep = 0.0f;
    float v = 0.0f;  // the row's centre
    Z3D_GpuTexture* texture = nullptr;
    Z3D_SamplerState* sampler = nullptr;
    uint32_t frame = 0;

    // The packet's vertex texture and sampler become the row's, and its
    // first constant (u step, v, 0, 0); no constant without room for one.
    void Bind(Z3D_MeshPacket& packet) const;
};

class Z3D_SkinMatrixRing {
public:
    static constexpr uint32_t BytesPerBone = 48;
    // Format code 6: four 32-bit floats a texel.
    static constexpr uint32_t FormatCode = 6;

    // Project 1 holds 35 bones in 150 rows, the others 128 in 256.
    explicit Z3D_SkinMatrixRing(int32_t projectId);
    ~Z3D_SkinMatrixRing() { Release(); }
    Z3D_SkinMatrixRing(const Z3D_SkinMatrixRing&) = delete;
    Z3D_SkinMatrixRing& operator=(const Z3D_SkinMatrixRing&) = delete;

    // Both textures and, once, the point sampler; false when a texture
    // cannot be made.
    bool CreateTextures();
    void Lock();
    void Unlock();
    // The current row's record and data (48 bytes a bone); the row is taken
    // by advancing `row` or CommitRow. False, nothing given, once the rows
    // of this frame's texture are used up (row R - 1 is never handed out),
    // without a lock, or for more bones than a row holds.
    bool ReserveRow(Z3D_SkinMatrixRow& out, uint8_t*& data, uint32_t bones);
    bool LockAndReserveRow(Z3D_SkinMatrixRow& out, uint8_t*& data, uint32_t bones);
    void CommitRow();
    // The other texture from row 0.
    void NextFrame();
    static uint32_t GetShaderVariant(uint32_t formatBits) { return (formatBits & 0x40000000u) ? 6 : 2; }
    void Release();
    Z3D_GpuTexture* Texture(uint32_t i) const { return i < 2 ? textures_[i] : nullptr; }

    uint32_t row = 0;
    uint32_t frame = 0;
    uint32_t current = 0;
    uint8_t tag = 0;
    uint32_t locked = 0;
    float uStep = 0.0f, vStep = 0.0f, half = 0.5f;
    Z3D_LockRecord lock;
    Z3D_SamplerState* sampler = nullptr;

private:
    void LockCurrent();
    Z3D_GpuTexture* textures_[2] = {};
};

// Made with the renderer's device resources, switched at every frame end
// and gone with the device resources.
extern Z3D_SkinMatrixRing* g_Z3D_SkinMatrixRing;
