#pragma once

// The matrix palette that skinned visuals read: one matrix per bone, the
// owner's world matrix and the channel-to-palette bone table.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"

struct SKL_PoseJob;

class Z3D_BonePalette {
public:
    std::vector<mth::Matrix4> matrices;
    mth::Matrix4 world = mth::Matrix4::Identity();
    uint32_t modeWords[2] = {0, 0};
    uint8_t boneTable[256];
    const void* job = nullptr;  // the palette computation in flight, or none

    Z3D_BonePalette() {
        for (uint8_t& b : boneTable) b = 255;
    }
};
