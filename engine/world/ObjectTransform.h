#pragma once

// Operations on object transforms (scaled rotation, rotation, position).

#include "core/math/Transform.h"

// dst = a x b: rotation parts multiplied, position = a.position x b.scaled
// + b.position, flags or-ed. dst may alias a or b.
void OBJ_TransformMultiply(mth::Transform& dst, const mth::Transform& a, const mth::Transform& b);
// Inverse transform (general inverse of the scaled part, transpose of the rotation).
void OBJ_TransformInvert(mth::Transform& dst, const mth::Transform& t);
// dst = global x inverse(reference): global expressed relative to reference.
void OBJ_TransformRelativeTo(mth::Transform& dst, const mth::Transform& global, const mth::Transform& reference);
// Sets the rotation (3x3 part of m) keeping the scale.
void OBJ_TransformSetRotation(mth::Transform& t, const mth::Matrix4& m);
// Sets the scale: within 1e-4 of the identity removes it, otherwise each row
// of the scaled matrix becomes (scale row) x (rotation).
void OBJ_TransformSetScaleMatrix(mth::Transform& t, const mth::Matrix4& scale3x3);
// The 3x3 scale matrix S with scaled = S x rotation (identity without scale).
void OBJ_TransformGetScaleMatrix(const mth::Transform& t, mth::Matrix4& scale3x3);
// True when an axis of the rotation is off unit length by more than 1e-5.
bool OBJ_TransformNeedsOrthonormalize(const mth::Transform& t);
// Re-orthonormalises the rotation when it needs it (an unscaled transform's
// scaled matrix follows).
void OBJ_TransformOrthonormalize(mth::Transform& t);
