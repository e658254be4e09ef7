/*
 * Matrix operations for row vectors: a point is multiplied from the left, the axes are rows 0 to 2
 * and the translation is row 3, so in a product a * b the turn of a comes first. Products,
 * inverses and transposes compute into locals before storing, which lets the destination be one of
 * the inputs. The 3x3 routines write just the rotation and scale part, and the affine ones build
 * on them and add the translation. Euler conversion goes both ways by the same order codes, with
 * code 4 handled by its own formulas.
 */
#include "core/math/Matrix4.h"

#include <cmath>
#include <cstring>

#include "core/math/Quaternion.h"

namespace mth {

namespace {
// Writes only the 3x3 part: the translation row and last column stay.
void Store3x3(Matrix4& dst, const float r[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) dst.m[i][j] = r[i][j];
}
}  // namespace

// Compares bits, not numbers: 0.0 and -0.0 count as different, and a NaN equals one with the same
// bits.
bool Matrix4::operator==(const Matrix4& o) const { return std::memcmp(m, o.m, sizeof(m)) == 0; }

void MTH_Matrix4SetIdentity(Matrix4& m) { m = Matrix4::Identity(); }

void MTH_Matrix4Mul(Matrix4& dst, const Matrix4& a, const Matrix4& b) {
    // The local result is needed because MTH_Matrix4FromEulerAngles passes the same matrix as dst
    // and a.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                        a.m[i][3] * b.m[3][j];
    dst = r;
}

void MTH_Matrix4Transpose(Matrix4& dst, const Matrix4& m) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m.m[j][i];
    dst = r;
}

Matrix4 MTH_Matrix4Transpose3x3(const Matrix4& m) {
    Matrix4 r = Matrix4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    return r;
}

void MTH_Matrix4PerspectiveFov(Matrix4& out, float fieldOfView, float aspect, float n, float f) {
    const float y = 1.0f / std::tan(fieldOfView * 0.5f);
    const float x = y / aspect;
    // Maps depth n to 0 and f to 1 after the divide by w, which is the input z. With n = 1 and f =
    // 2, q is 2, and z = 2 gives (2 * 2 - 2) / 2 = 1.
    const float q = f / (f - n);
    out = Matrix4{{{x, 0, 0, 0}, {0, y, 0, 0}, {0, 0, q, 1}, {0, 0, -n * q, 0}}};
}

void MTH_Matrix4OrthoOffCenter(Matrix4& out, float l, float r, float b, float t, float n, float f) {
    // Maps l..r and b..t to -1..1 and n..f to 0..1. With l = 0 and r = 800, x = 200 gives 200 * 2
    // / 800 - 1 = -0.5.
    out = Matrix4{{{2.0f / (r - l), 0, 0, 0},
                   {0, 2.0f / (t - b), 0, 0},
                   {0, 0, 1.0f / (f - n), 0},
                   {(l + r) / (l - r), (t + b) / (b - t), n / (n - f), 1}}};
}

void MTH_Matrix4Mul3x3(Matrix4& dst, const Matrix4& a, const Matrix4& b) {
    float r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    Store3x3(dst, r);
}

void MTH_Matrix4MulAffine(Matrix4& dst, const Matrix4& a, const Matrix4& b) {
    // Taken before the 3x3 product is stored, because dst may be b and its old rotation is still
    // needed here. The last column of dst is left alone; MTH_Matrix4MulAffineW sets it as well.
    const Vector3 t = MTH_MulPoint(a.Translation(), b);
    MTH_Matrix4Mul3x3(dst, a, b);
    dst.SetTranslation(t);
}

void MTH_Matrix4MulAffineW(Matrix4& dst, const Matrix4& a, const Matrix4& b) {
    MTH_Matrix4MulAffine(dst, a, b);
    for (int i = 0; i < 3; ++i) dst.m[i][3] = 0.0f;
    dst.m[3][3] = 1.0f;
}

void MTH_Matrix4Assign(Matrix4& dst, const Matrix4& src) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) dst.m[i][j] = src.m[i][j];
}

void MTH_Matrix4RotationPart(Matrix4& dst, const Matrix4& src) {
    Matrix4 r = Matrix4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = src.m[i][j];
    dst = r;
}

// The transpose is the inverse only when the three axes are unit length and perpendicular; a
// matrix with scale needs MTH_Matrix4InvertAffine.
Matrix4 MTH_Matrix4InvertOrtho(const Matrix4& m) {
    Matrix4 r = Matrix4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    // r already holds the inverse rotation, so the old translation is carried through it and
    // negated: p = (p' - t) * r.
    r.SetTranslation(-MTH_MulVector3x3(m.Translation(), r));
    return r;
}

bool MTH_Matrix4Invert(Matrix4& dst, const Matrix4& m) {
    // Cofactors by 2x2 sub-determinants of the upper and lower row pairs.
    const float (*a)[4] = m.m;
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1], s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3], s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3], s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3], c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2], c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2], c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    // Each s pairs two columns of rows 0 and 1, and is multiplied by the c of the other two
    // columns from rows 2 and 3. The same twelve values are used again for the entries below.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // On failure dst keeps its old contents.
    if (det == 0.0f || !std::isfinite(det)) return false;
    const float k = 1.0f / det;
    Matrix4 r;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * k;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * k;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * k;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * k;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * k;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * k;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * k;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * k;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * k;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * k;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * k;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * k;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * k;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * k;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * k;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * k;
    dst = r;
    return true;
}

bool MTH_Matrix4Invert3x3(Matrix4& dst, const Matrix4& m) {
    const float (*a)[4] = m.m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Written as a negated comparison so that a NaN determinant is refused too. The determinant
    // grows with the cube of a uniform scale: 0.001 gives 1e-9 and passes, 1e-11 gives 1e-33 and
    // does not.
    if (!(std::fabs(det) > 1e-30f)) return false;
    const float inv = 1.0f / det;
    float r[3][3];
    r[0][0] = c00 * inv;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r[1][0] = c01 * inv;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r[2][0] = c02 * inv;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    Store3x3(dst, r);
    return true;
}

bool MTH_Matrix4InvertAffine(Matrix4& dst, const Matrix4& m) {
    Matrix4 r = Matrix4::Identity();
    if (!MTH_Matrix4Invert3x3(r, m)) {
        dst = MTH_Matrix4InvertOrtho(m);
        return false;
    }
    r.SetTranslation(-MTH_MulVector3x3(m.Translation(), r));
    dst = r;
    return true;
}

namespace {

// Fallback direction perpendicular to v, for degenerate axis pairs.
Vector3 AnyPerpendicular(const Vector3& v) {
    // Picks an axis that is not nearly parallel to the unit vector v, so the cross product cannot
    // vanish. For v = (1, 0, 0) it takes Y, and the result is (0, 0, 1).
    const Vector3 other = std::fabs(v.x) < 0.9f ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    return MTH_Normalized(MTH_Cross(v, other));
}

void SetAxes(Matrix4& m, const Vector3& x, const Vector3& y, const Vector3& z) {
    m.SetRow(0, x);
    m.SetRow(1, y);
    m.SetRow(2, z);
}

}  // namespace

// The direction of axisX is kept exactly; axisZ only fixes the plane, and the stored Z is rebuilt
// as x cross y to be perpendicular.
void MTH_Matrix4SetAxesXZ(Matrix4& m, const Vector3& axisX, const Vector3& axisZ) {
    const Vector3 x = MTH_Normalized(axisX);
    Vector3 y = MTH_Normalized(MTH_Cross(axisZ, x));
    // A zero length here means that the two axes were parallel or one was zero, so there is no
    // plane to take y from.
    if (MTH_SqrNorm(y) == 0.0f) y = AnyPerpendicular(x);
    SetAxes(m, x, y, MTH_Cross(x, y));
}

// Here Y is the axis kept exactly, and axisZ only steers the turn about it.
void MTH_Matrix4SetAxesYZ(Matrix4& m, const Vector3& axisY, const Vector3& axisZ) {
    const Vector3 y = MTH_Normalized(axisY);
    Vector3 x = MTH_Normalized(MTH_Cross(y, axisZ));
    if (MTH_SqrNorm(x) == 0.0f) x = AnyPerpendicular(y);
    SetAxes(m, x, y, MTH_Cross(x, y));
}

// Z is kept and axisY is the hint, as when aiming along a direction with a rough up vector; the
// stored Y is rebuilt from z and x.
void MTH_Matrix4FromAxesZY(Matrix4& m, const Vector3& axisZ, const Vector3& axisY) {
    const Vector3 z = MTH_Normalized(axisZ);
    Vector3 x = MTH_Normalized(MTH_Cross(axisY, z));
    if (MTH_SqrNorm(x) == 0.0f) x = AnyPerpendicular(z);
    SetAxes(m, x, MTH_Cross(z, x), z);
}

void MTH_Matrix4FromAxisAngle(Matrix4& m, const Vector3& axis, float angle) {
    const Vector3 a = MTH_Normalized(axis);
    const float c = std::cos(angle), s = std::sin(angle);
    m = Matrix4::Identity();
    const Vector3 basis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        // Image of basis vector i: e cos + (a x e) sin + a (a.e)(1 - cos).
        const Vector3& e = basis[i];
        // For a quarter turn about Z, the X basis vector gives Z cross X = (0, 1, 0) as row 0.
        m.SetRow(i, e * c + MTH_Cross(a, e) * s + a * (a[i] * (1.0f - c)));
    }
}

void MTH_Matrix4Blend(Matrix4& out, const Matrix4& a, const Matrix4& b, float t) {
    // Only the rotations are blended; the translation of both inputs is dropped, so a caller that
    // needs a position must set it afterwards.
    const Quaternion q = MTH_QuatSlerp(MTH_QuatFromMatrix(a), MTH_QuatFromMatrix(b), t);
    MTH_QuatToMatrix(out, q);
    out.SetTranslation({0, 0, 0});
}

namespace {

// Axis sequence of each order code.
constexpr int kOrderAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};

Matrix4 AxisRotation(int axis, float angle) {
    Vector3 a{};
    a[axis] = 1.0f;
    Matrix4 r;
    MTH_Matrix4FromAxisAngle(r, a, angle);
    return r;
}

}  // namespace

void MTH_Matrix4FromEulerAngles(Matrix4& m, const Vector3& angles, int order) {
    // Code 4 returns from this branch, so its row in kOrderAxes is not used by this function or by
    // MTH_Matrix4ToEulerAngles.
    if (order == 4) {
        // Turns about Z by c, about Y by -b, about X by a; an angle within
        // 1e-7 of 0 counts as 0 so that a quarter turn stays exact.
        auto zeroed = [](float angle) { return std::fabs(angle) <= 1e-7f ? 0.0f : angle; };
        const float a = zeroed(angles.x), b = zeroed(angles.y), c = zeroed(angles.z);
        const float sa = std::sin(a), ka = std::cos(a), sb = std::sin(b), kb = std::cos(b);
        const float sc = std::sin(c), kc = std::cos(c);
        m = Matrix4::Identity();
        m.SetRow(0, {kb * kc, sc * ka - kc * sb * sa, kc * sb * ka + sc * sa});
        m.SetRow(1, {-sc * kb, sc * sb * sa + kc * ka, kc * sa - sc * sb * ka});
        m.SetRow(2, {-sb, -kb * sa, kb * ka});
        return;
    }
    if (order < 0 || order > 5) {
        m = Matrix4::Identity();
        return;
    }
    const int* ax = kOrderAxes[order];
    // Angles are picked by axis, not by place in the sequence: order 3 turns about Y first and
    // uses angles.y for it. The first turn is the leftmost factor because vectors are rows.
    Matrix4 r = AxisRotation(ax[0], angles[ax[0]]);
    MTH_Matrix4Mul(r, r, AxisRotation(ax[1], angles[ax[1]]));
    MTH_Matrix4Mul(r, r, AxisRotation(ax[2], angles[ax[2]]));
    m = r;
}

void MTH_Matrix4ToEulerAngles(const Matrix4& m, Vector3& out, int order) {
    out = {0, 0, 0};
    if (order == 4) {
        float sb = -m.m[2][0];
        // Rounding can push the element slightly past 1, where asin would return NaN.
        sb = sb > 1.0f ? 1.0f : (sb < -1.0f ? -1.0f : sb);
        const float b = std::asin(sb);
        // Gimbal lock: the turn about Z is taken as 0.
        if (std::fabs(sb) > 0.999f) out = {std::atan2(m.m[1][2], m.m[1][1]), b, 0.0f};
        else out = {std::atan2(-m.m[2][1], m.m[2][2]), b, std::atan2(-m.m[1][0], m.m[0][0])};
        return;
    }
    // An unknown order gives zero angles, matching the identity that MTH_Matrix4FromEulerAngles
    // makes for it.
    if (order < 0 || order > 5) return;
    // Generic Tait-Bryan extraction. m = R(i) x R(j) x R(k) for row vectors
    // is the column-vector matrix C = Ck Cj Ci; element (r, c) of C is m[c][r].
    const int i = kOrderAxes[order][0], j = kOrderAxes[order][1], k = kOrderAxes[order][2];
    auto C = [&](int r, int c) { return m.m[c][r]; };
    // +1 for the cyclic orders (XYZ, YZX, ZXY), -1 for the others.
    const float s = ((j - i + 3) % 3 == 1) ? 1.0f : -1.0f;
    float sj = -s * C(k, i);
    sj = sj > 1.0f ? 1.0f : (sj < -1.0f ? -1.0f : sj);
    const float aj = std::asin(sj);
    float ai, ak;
    if (std::fabs(sj) < 0.99999f) {
        // Both arguments carry the cosine of the middle angle, which is positive here and so
        // cancels in atan2.
        ai = std::atan2(s * C(k, j), C(k, k));
        ak = std::atan2(s * C(j, i), C(i, i));
    } else {
        // With the middle turn at a quarter, the first and third turn about the same line and only
        // their combination can be known. The third takes all of it, so the angles rebuild the
        // rotation but may differ from those it was made from.
        ai = 0.0f;
        ak = std::atan2(-s * C(i, j), C(j, j));
    }
    // Stored by axis, the layout MTH_Matrix4FromEulerAngles reads.
    out[i] = ai;
    out[j] = aj;
    out[k] = ak;
}

void MTH_Matrix4Orthonormalize(Matrix4& m) {
    const Vector3 x = MTH_Normalized(m.Row(0));
    Vector3 y = m.Row(1);
    // Removes the part of row 1 that lies along x. With x = (1, 0, 0) and row 1 = (1, 2, 0), the
    // dot is 1, leaving (0, 2, 0), which normalizes to (0, 1, 0).
    y = MTH_Normalized(y - x * MTH_Dot(x, y));
    if (MTH_SqrNorm(y) == 0.0f) y = AnyPerpendicular(x);
    Vector3 z = MTH_Cross(x, y);
    // The cross product always gives a right-handed set, so z is flipped to the side of the old
    // row 2 to keep a mirrored matrix mirrored.
    if (MTH_Dot(z, m.Row(2)) < 0.0f) z = -z;
    SetAxes(m, x, y, z);
}

}  // namespace mth
