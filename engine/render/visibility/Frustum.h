#pragma once

// A camera's frustum as the cull uses it, the clip volume built from it,
// the cull distance and the stamps that mark a traversal.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Polygon.h"
#include "core/math/Vector3.h"

using Z3D_Plane = mth::Plane;

struct Z3D_Frustum {
    enum Plane : uint32_t { Left, Right, Top, Bottom, Near, Far, PlaneCount };
    Z3D_Plane planes[PlaneCount];
    // Vertical plane through the eye, facing back from the sight.
    Z3D_Plane back;
    // (left, top), (right, top), (right, bottom), (left, bottom).
    mth::Vector3 nearCorners[4];
    uint8_t orthographic = 0;
    uint8_t perspective = 0;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    mth::Matrix4 camera = mth::Matrix4::Identity();  // camera to world
};

// A convex volume: planes and the points of its near face.
struct Z3D_ClipVolume {
    static constexpr uint32_t Capacity = 11;
    uint8_t planeCount = 0;
    uint8_t testedCount = 1;
    uint8_t pointCount = 0;
    mth::Vector3* points = nullptr;
    Z3D_Plane* planes = nullptr;
};

// The frustum of the view matrix under the projection, its far distance
// capped by farLimit.
void Z3D_BuildFrustum(const mth::Matrix4& view, const mth::Matrix4& projection, float farLimit, Z3D_Frustum& out);
// Near, left, right, bottom, top and the four near corners; the override's
// planes and points instead when one is given. The volume's arrays must
// hold Z3D_ClipVolume::Capacity entries.
void Z3D_BuildClipVolume(const Z3D_Frustum& frustum, const Z3D_ClipVolume* override, Z3D_ClipVolume& out);
// min(far - near, farLimit) x 1.05.
float Z3D_CullDistance(const Z3D_Frustum& frustum, float farLimit);
// One outward plane of a view-projection matrix, normalised.
void Z3D_FrustumPlaneLeft(const mth::Matrix4& m, Z3D_Plane& out);
void Z3D_FrustumPlaneRight(const mth::Matrix4& m, Z3D_Plane& out);
void Z3D_FrustumPlaneTop(const mth::Matrix4& m, Z3D_Plane& out);
void Z3D_FrustumPlaneBottom(const mth::Matrix4& m, Z3D_Plane& out);
// Advances a frame or traversal stamp: 0 never marks a current one.
inline uint32_t Z3D_AdvanceStamp(uint32_t& stamp) {
    if (++stamp == 0) stamp = 1;
    return stamp;
}
