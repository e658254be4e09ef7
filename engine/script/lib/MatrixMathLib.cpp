// Matrix functions and triangle tests of the script mathematics: row
// vectors, rows 0 to 2 the axes (horizon, sight, banking), row 3 the
// position.

#include <cmath>

#include "core/math/Quaternion.h"
#include "core/math/VectorOps.h"
#include "script/lib/MathLibs.h"

using namespace mth;

namespace {

// Forces column 3 to (0, 0, 0, 1) and leaves the axes and the position alone, so callers can fill
// rows 0 to 3 first and finish here.
void AffineColumn(Matrix4& m) {
    m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
    m.m[3][3] = 1.0f;
}

}  // namespace

// Transposes the axes instead of inverting them, which is right only when they are unit length and
// perpendicular; a scaled matrix needs MTH_M44Invert. The result is built in r, so out may be m
// itself.
void MTH_M44InvertOrtho(const Matrix4* m, Matrix4* out) {
    Matrix4 r = Matrix4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m->m[j][i];
    // A row vector maps as p * R + t, so the way back is (p - t) * R', whose constant part is -t *
    // R'. The transposed axes must therefore be in r before this line.
    r.SetTranslation(-MTH_MulVector3x3(m->Translation(), r));
    *out = r;
}

void MTH_M44Mul(const Matrix4* a, const Matrix4* b, Matrix4* out) {
    Matrix4 r = *a;
    MTH_Matrix4MulAffine(r, *a, *b);
    AffineColumn(r);
    *out = r;
}

void MTH_M44RotationGet(const Matrix4* m, Matrix4* out) {
    *out = *m;
    // Cleared after the copy, so when out is m itself the matrix loses its position.
    out->SetRow(3, {});
}

// Replaces the three axes of m and keeps its position in row 3.
void MTH_M44RotationSet(Matrix4* m, const Matrix4* r) {
    for (int i = 0; i < 3; ++i) m->SetRow(i, r->Row(i));
    AffineColumn(*m);
}

void MTH_M44FromRotation(const Vector3* axis, float angle, Matrix4* out) {
    // The quaternion (axis sin(angle / 2), cos(angle / 2)) as given: the
    // axis is not normalised here.
    const float s = std::sin(angle * 0.5f);
    // The angle is in radians. With axis (0, 0, 1) and angle pi, s is 1 and q is (0, 0, 1, 0),
    // half a turn about z.
    Quaternion q;
    q.x = axis->x * s;
    q.y = axis->y * s;
    q.z = axis->z * s;
    q.w = std::cos(angle * 0.5f);
    MTH_QuatToMatrix(*out, q);
}

void MTH_M44FromEulerAngles(const Vector3* angles, Matrix4* out) { MTH_Matrix4FromEulerAngles(*out, *angles, 4); }

// Keeps the direction of sight exactly as row 1, while up only steers the roll. With sight (0, 1,
// 0) and up (0, 0, 1) the rows come out as (1, 0, 0), (0, 1, 0), (0, 0, 1), with the position at
// 0.
void MTH_M44TargetGeneral(const Vector3* sight, const Vector3* up, Matrix4* out) {
    Matrix4 m = Matrix4::Identity();
    const Vector3 y = MTH_Normalized(*sight);
    Vector3 z = MTH_Normalized(*up);
    Vector3 x = MTH_Cross(y, z);
    if (MTH_Vec3NearZero(x, 1e-7f)) {
        // Parallel: nudge up before the product; a sight along y needs the
        // nudge along x instead.
        z.y += 1.0f;
        x = MTH_Cross(y, z);
        if (MTH_Vec3NearZero(x, 1e-7f)) {
            // Sight and up both (0, 1, 0) end here: z becomes (0, 2, 0), still parallel, then (1,
            // 2, 0), and the product is (0, 0, -1).
            z.x += 1.0f;
            x = MTH_Cross(y, z);
        }
    }
    x = MTH_Normalized(x);
    m.SetRow(0, x);
    m.SetRow(1, y);
    // Computed again from x and y, because the given up need not be perpendicular to sight.
    m.SetRow(2, MTH_Cross(x, y));
    *out = m;
}

// General inverse of the axes by cofactors over the determinant, so scale and shear are allowed.
// Column 3 of m is not read.
void MTH_M44Invert(const Matrix4* m, Matrix4* out) {
    Matrix4 r = Matrix4::Identity();
    const auto& a = m->m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // With a determinant of 0 the axes of r stay the identity, and the result only moves by the
    // negated position.
    if (det != 0.0f) {
        const float k = 1.0f / det;
        r.m[0][0] = c00 * k;
        r.m[1][0] = c01 * k;
        r.m[2][0] = c02 * k;
        r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * k;
        r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * k;
        r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * k;
        r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * k;
        r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * k;
        r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * k;
    }
    // Uses the inverted axes. With a scale of 2 and position (4, 0, 0), r holds 0.5 on the
    // diagonal and position (-2, 0, 0), so 6 maps back to 1.
    r.SetTranslation(-MTH_MulVector3x3(m->Translation(), r));
    *out = r;
}

int32_t MTH_INT_TriangleAABBox(const Vector3* a, const Vector3* b, const Vector3* c, const Vector3* boxMin,
                               const Vector3* boxMax) {
    return MTH_TriangleIntersectsBox(*a, *b, *c, *boxMin, *boxMax) ? 1 : 0;
}

int32_t MTH_INT_PointInTriangle(const Vector3* p, const Vector3* a, const Vector3* b, const Vector3* c,
                                const Vector3* normal) {
    return MTH_IsPointInTriangle(*p, *a, *b, *c, *normal) ? 1 : 0;
}
