#pragma once

#include "core/math/Vector3.h"

namespace mth {

// 4x4 float matrix for row vectors: a point p is transformed as p x M, rows
// 0..2 are the images of the X, Y and Z axes and row 3 is the translation.
struct alignas(16) Matrix4 {
    float m[4][4];

    static constexpr Matrix4 Identity() {
        return Matrix4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    }
    constexpr Vector3 Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    constexpr void SetRow(int i, const Vector3& v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
    constexpr Vector3 Translation() const { return Row(3); }
    constexpr void SetTranslation(const Vector3& v) { SetRow(3, v); }
    bool operator==(const Matrix4& o) const;
};
static_assert(sizeof(Matrix4) == 64);

void MTH_Matrix4SetIdentity(Matrix4& m);
// dst = a x b (full 4x4); dst may alias a or b.
void MTH_Matrix4Mul(Matrix4& dst, const Matrix4& a, const Matrix4& b);
// Affine product: 3x3 part and translation row; the last column of dst is not written.
void MTH_Matrix4MulAffine(Matrix4& dst, const Matrix4& a, const Matrix4& b);
// The affine product with the last column set to (0, 0, 0, 1).
void MTH_Matrix4MulAffineW(Matrix4& dst, const Matrix4& a, const Matrix4& b);
// Element by element.
void MTH_Matrix4Assign(Matrix4& dst, const Matrix4& src);
// 3x3 part of a x b into the 3x3 part of dst; nothing else of dst is written.
void MTH_Matrix4Mul3x3(Matrix4& dst, const Matrix4& a, const Matrix4& b);
// The rotation part of src: its 3x3 block, no translation, last column (0,0,0,1).
void MTH_Matrix4RotationPart(Matrix4& dst, const Matrix4& src);
// Rigid inverse: transposed 3x3 part, translation -t x R^T.
Matrix4 MTH_Matrix4InvertOrtho(const Matrix4& m);
// Inverse of an affine matrix; false (and the rigid inverse) when the 3x3 part is singular.
bool MTH_Matrix4InvertAffine(Matrix4& dst, const Matrix4& m);
// General 4x4 inverse; false (dst unchanged) when m is singular.
bool MTH_Matrix4Invert(Matrix4& dst, const Matrix4& m);
// Inverse of the 3x3 part only, into the 3x3 part of dst; false when singular.
bool MTH_Matrix4Invert3x3(Matrix4& dst, const Matrix4& m);
// dst = the transpose of m (all sixteen elements); dst may alias m.
void MTH_Matrix4Transpose(Matrix4& dst, const Matrix4& m);
// The transposed 3x3 part; row 3 and column 3 as the identity's.
Matrix4 MTH_Matrix4Transpose3x3(const Matrix4& m);
// Left-handed projections onto depth 0 to 1 (row vectors): the full
// vertical angle with the width's scale divided by the aspect, and the
// box from left to right, bottom to top, near to far.
void MTH_Matrix4PerspectiveFov(Matrix4& out, float fieldOfView, float aspect, float nearDistance, float farDistance);
void MTH_Matrix4OrthoOffCenter(Matrix4& out, float left, float right, float bottom, float top, float nearDistance,
                               float farDistance);

// Orthonormal rotations from two directions; the first named axis is kept
// exactly (after normalisation), the second only fixes the plane. The
// translation row and the last column are left alone.
void MTH_Matrix4SetAxesXZ(Matrix4& m, const Vector3& axisX, const Vector3& axisZ);
void MTH_Matrix4SetAxesYZ(Matrix4& m, const Vector3& axisY, const Vector3& axisZ);
void MTH_Matrix4FromAxesZY(Matrix4& m, const Vector3& axisZ, const Vector3& axisY);
// Rotation of angle radians around a unit axis (right-handed), no translation.
void MTH_Matrix4FromAxisAngle(Matrix4& m, const Vector3& axis, float angle);
// Spherical interpolation of the rotations of a and b; translation 0.
void MTH_Matrix4Blend(Matrix4& out, const Matrix4& a, const Matrix4& b, float t);
// Euler angles of the rotation part. Order codes: 0 XYZ, 1 XZY, 2 YXZ, 3 YZX,
// 4 ZXY, 5 ZYX, the rotations applied to a row vector in that order
// (m = R1 x R2 x R3). Unknown codes write zeros.
void MTH_Matrix4ToEulerAngles(const Matrix4& m, Vector3& out, int order);
void MTH_Matrix4FromEulerAngles(Matrix4& m, const Vector3& angles, int order);
// Re-orthonormalises the 3x3 part (Gram-Schmidt, X kept first).
void MTH_Matrix4Orthonormalize(Matrix4& m);

constexpr Vector3 MTH_MulVector3x3(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
// v becomes v x the 3x3 part of m (no translation).
constexpr void MTH_Matrix4RotateVector(Vector3& v, const Matrix4& m) { v = MTH_MulVector3x3(v, m); }
constexpr Vector3 MTH_MulPoint(const Vector3& v, const Matrix4& m) {
    return MTH_MulVector3x3(v, m) + m.Translation();
}

}  // namespace mth
