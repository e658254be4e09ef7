#pragma once

// Upright convex polygons that hide what stands behind them, registered in a
// visibility layer and in the cells of the sectors they stand in.

#include <cstdint>

#include "core/DynArray.h"
#include "core/math/Vector3.h"
#include "render/visibility/Frustum.h"

struct Z3D_OccluderDesc {
    const float* points = nullptr;  // 3 floats each
    uint16_t pointCount = 0;
    uint16_t sectorCount = 0;
    const uint16_t* sectors = nullptr;
};

struct Z3D_Occluder {
    // An end of the projected span: screen x, y, depth and clip-space w.
    struct End {
        float x = 0, y = 0, depth = 0, w = 0;
    };
    // The welded polygon, its box reaching 1000 below its lowest point (the
    // wall hides down to the ground) and its reach of ten horizontal half
    // diagonals.
    void Build(const Z3D_OccluderDesc& desc);

    DynArray<mth::Vector3> points;
    uint16_t pointCount = 0;
    uint32_t traversalStamp = 0;
    mth::Vector3 boxCentre, boxHalf;
    Z3D_Plane planes[4];
    uint8_t planeCount = 0;
    float key = 0.0f;
    Z3D_Occluder** owner = nullptr;  // the creator's variable, cleared on destruction
    float range = 0.0f;
    mth::Vector3 a, b;
    uint16_t leftIndex = 0, rightIndex = 0;
    End left, right;
};
