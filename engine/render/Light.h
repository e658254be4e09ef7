#pragma once

// The light object as the device layer reads it: its own items and those
// of a linked record, and the parameters of its kind.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"

class BoundingVolume;

struct Z3D_LightParams {
    float nearRadius = 0.0f, farRadius = 1.0f;
    float innerAngle = 0.0f, outerAngle = 0.5f;  // radians
    float nearExtent[3] = {0, 0, 0}, farExtent[3] = {1, 1, 1};
    float envNearExtent[3] = {0, 0, 0}, envFarExtent[3] = {1, 1, 1};
    void* envTexture = nullptr;       // the texture object, with the key it carries
    uint32_t envTextureKey = 0;       // the key of the texture object now
    uint32_t expectedEnvKey = 0;      // the key the light recorded for it
    void* envGpuTexture = nullptr;
};

// A light's items, kept twice: its own and those of the record it links to.
struct Z3D_LightParameterBlock {
    float words[16] = {};
};

struct Z3D_LightItems {
    uint32_t flags = 0;
    uint8_t values[2] = {0, 0};
    void* texture = nullptr;     // the texture object of the parameter block
    uint32_t textureKey = 0;     // the resource key recorded with it
    float scale = 1.0f;
    Z3D_LightParameterBlock* block = nullptr;
};

class Z3D_Light {
public:
    // selector non-zero: the linked record; zero: the light's own items.
    float GetScale(uint8_t selector) const { return Items(selector).scale; }
    uint8_t GetValueA(uint8_t selector) const { return Items(selector).values[0]; }
    uint8_t GetValueB(uint8_t selector) const { return Items(selector).values[1]; }
    void* GetTexture(uint8_t selector) const { return Items(selector).texture; }
    uint32_t GetTextureKey(uint8_t selector) const { return Items(selector).textureKey; }
    void SetFlags(uint32_t bits, uint8_t selector) { Items(selector).flags |= bits; }
    void ClearFlags(uint32_t bits, uint8_t selector) { Items(selector).flags &= ~bits; }
    Z3D_LightParameterBlock* GetParameterBlock(uint8_t selector) const { return Items(selector).block; }
    // The block's record from its fourth word on, and two of its floats.
    float* GetBlockRecord(uint8_t selector) const { return &GetParameterBlock(selector)->words[3]; }
    float GetBlockValue3(uint8_t selector) const { return GetParameterBlock(selector)->words[3]; }
    float GetBlockValue9(uint8_t selector) const { return GetParameterBlock(selector)->words[9]; }
    // The same items as the forward lighting names them: the block holds two
    // 3-float vectors, the first scalar is the second vector's first component.
    void* GetBlockTexture(uint8_t selector) const { return GetTexture(selector); }
    float* GetVectorA(uint8_t selector) const { return &GetParameterBlock(selector)->words[0]; }
    float* GetVectorB(uint8_t selector) const { return GetBlockRecord(selector); }
    float GetScalarA(uint8_t selector) const { return GetBlockValue3(selector); }
    float GetScalarB(uint8_t selector) const { return GetBlockValue9(selector); }

    // The box-directional light's box: its axes scaled by 1.05 x the far
    // extents, moved along the second axis by that extent.
    void GetBoxMatrix(mth::Matrix4* out) const;
    // The environment box: its axes scaled by 1.05 x the second far extents.
    void GetEnvBoxMatrix(mth::Matrix4* out) const;

    Z3D_LightItems own;
    Z3D_LightItems* linked = nullptr;  // never null while a selector may address it

    // What forward lighting reads.
    uint8_t type = 0;  // 0 omni, 4 spot, 5 box-directional, 6 environment box
    uint8_t disabled = 0;
    uint8_t lightMask = 0xFF;
    uint32_t color = 0xFFFFFFFF;  // red in the low byte
    float intensity = 1.0f;
    uint32_t flags = 0;                                // bit 6 casts shadows, bit 15 forward sun
    mth::Matrix4 transform = mth::Matrix4::Identity();  // rows: axes, then position
    BoundingVolume* volume = nullptr;
    Z3D_LightParams params;

private:
    Z3D_LightItems& Items(uint8_t selector) const {
        return selector ? *linked : const_cast<Z3D_LightItems&>(own);
    }
};

