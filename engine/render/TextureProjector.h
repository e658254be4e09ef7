#pragma once
// Texture projectors: a texture thrown along a direction from a placement
// (an object's transform turned about its own x axis), kept by the renderer
// under the sectors the owner lies in.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Transform.h"

constexpr uint32_t Z3D_ProjectorMaxSectors = 64;

struct Z3D_TextureProjector {
    mth::Matrix4 matrix;
    mth::Vector3 direction;  // unit, or zero
    void* texture = nullptr;
    float size[2] = {0, 0};
    float value = 0;
    uint16_t sectors[Z3D_ProjectorMaxSectors] = {};
    uint32_t sectorCount = 0;
};

// Makes a projector; the integer argument is not used.
Z3D_TextureProjector* Z3D_CreateTextureProjector(const mth::Transform& owner, const mth::Vector3& direction,
                                                 void* texture, int32_t unused, float angle, const float size[2],
                                                 float value, const uint16_t* sectors, uint32_t sectorCount);
const std::vector<Z3D_TextureProjector*>& Z3D_TextureProjectors();
// Frees every projector (the kernel's teardown).
void Z3D_ReleaseTextureProjectors();
