#pragma once

#include "core/math/Matrix4.h"

namespace mth {

// Unit quaternion (x, y, z vector part, w scalar part).
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};
static_assert(sizeof(Quaternion) == 16);

// Rotation matrix (row-vector convention) of a unit quaternion; the
// translation row and last column of m are set to those of the identity.
void MTH_QuatToMatrix(Matrix4& m, const Quaternion& q);
// Unit quaternion of the rotation part of m (assumed orthonormal).
Quaternion MTH_QuatFromMatrix(const Matrix4& m);
float MTH_QuatDot(const Quaternion& a, const Quaternion& b);
Quaternion MTH_QuatNormalize(const Quaternion& q);
// Shortest-path spherical interpolation, t in [0, 1].
Quaternion MTH_QuatSlerp(const Quaternion& a, const Quaternion& b, float t);

}  // namespace mth
