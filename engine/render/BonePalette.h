#pragma once

// A skinning palette: one matrix per bone slot and the map from the 256
// slot numbers of a skin to matrix positions (0xFF: no matrix).

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/math/Matrix4.h"

class Z3D_BonePalette {
public:
    Z3D_BonePalette() { ResetIndexMap(); }
    void ResetIndexMap() { std::memset(indexMap, 0xFF, sizeof indexMap); }
    void Reserve(uint32_t count) { matrices.assign(count, mth::Matrix4::Identity()); }
    void Free() { std::vector<mth::Matrix4>().swap(matrices); }

    uint8_t indexMap[256];
    uint16_t wordA = 0;
    uint16_t wordB = 0;
    std::vector<mth::Matrix4> matrices;
    mth::Matrix4 reference = mth::Matrix4::Identity();  // the frame the matrices are in
    mth::Matrix4 inverseReference = mth::Matrix4::Identity();
};
