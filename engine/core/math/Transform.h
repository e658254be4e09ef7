#pragma once

#include <cstdint>

#include "core/math/Matrix4.h"

namespace mth {

// Placement of an object: rotation with and without scale, position, flags.
// 144 bytes, the size of the blocks the object model allocates.
struct alignas(16) Transform {
    Matrix4 scaled;    // scale x rotation (translation row unused, kept 0)
    Matrix4 rotation;  // unscaled rotation
    Vector3 position;
    uint32_t flags;    // TRANSFORM_SCALED

    static constexpr uint32_t SCALED = 0x1;
    bool HasScale() const { return (flags & SCALED) != 0; }
};
static_assert(sizeof(Transform) == 144);

void MTH_TransformSetIdentity(Transform& t);
// 4x4 matrix of a transform: scaled rotation and position.
void MTH_TransformGetMatrix(Matrix4& m, const Transform& t);
// Removes the scale: the scaled matrix becomes the unscaled rotation.
void MTH_TransformClearScale(Transform& t);
// Point and direction through the scaled rotation (and position for points).
Vector3 MTH_TransformPoint(const Transform& t, const Vector3& p);
Vector3 MTH_TransformVector(const Transform& t, const Vector3& v);
// Inverse transform: general inverse of the scaled part (the rotation's
// transpose when unscaled or singular), transpose of the rotation.
void MTH_TransformInvert(Transform& dst, const Transform& t);
// Whether the scaled and the rotation matrices agree element by element
// within the tolerance; the positions are not compared.
bool MTH_TransformEquals(const Transform& a, const Transform& b, float tolerance);

}  // namespace mth
