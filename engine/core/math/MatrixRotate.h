#pragma once
// In-place turns of a rotation matrix (row vectors) and the split of a 4x4
// matrix into a transform.

#include "core/math/Matrix4.h"
#include "core/math/Transform.h"

namespace mth {

// About the matrix's own axis: the two other basis rows turn (for Z:
// row0' = row0 cos + row1 sin, row1' = row1 cos - row0 sin).
void MTH_Matrix4RotateX(Matrix4& m, float angle);
void MTH_Matrix4RotateY(Matrix4& m, float angle);
void MTH_Matrix4RotateZ(Matrix4& m, float angle);
// About the world axis: every row turns (for Z: x' = x cos - y sin,
// y' = y cos + x sin).
void MTH_Matrix4RotateWorldX(Matrix4& m, float angle);
void MTH_Matrix4RotateWorldY(Matrix4& m, float angle);
void MTH_Matrix4RotateWorldZ(Matrix4& m, float angle);

// Rotation and scale split from the 3x3 part (row lengths are the scale,
// the sign of a mirrored basis goes to the X scale), the translation row as
// the position; the scale flag only when a scale differs from 1 by more
// than 1e-4.
void MTH_TransformSetFromMatrix(Transform& t, const Matrix4& m);

}  // namespace mth
