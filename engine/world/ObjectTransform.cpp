#include "world/ObjectTransform.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using mth::Matrix4;
using mth::Transform;

namespace {
Matrix4 Transpose3x3(const Matrix4& m) { return mth::MTH_Matrix4Transpose3x3(m); }

// 3x3 product; row 3 and column 3 as the identity's.
Matrix4 Mul3x3Rigid(const Matrix4& a, const Matrix4& b) {
    Matrix4 r = Matrix4::Identity();
    mth::MTH_Matrix4Mul3x3(r, a, b);
    return r;
}
}  // namespace

namespace {
// Four floats in one register. The product reads and writes its rows whole:
// written in parts, a block read back whole just after (the next level of a
// hierarchy reads its father's) waits for the parts to reach the cache.
typedef float Lane4 __attribute__((vector_size(16)));
typedef int32_t Mask4 __attribute__((vector_size(16)));

Lane4 LoadRow(const float* p) {
    Lane4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreRow(float* p, Lane4 v) { std::memcpy(p, &v, sizeof v); }

// Rows 0-2 of the 3x3 product, column 3 zero; the sums run in the order of
// mth::MTH_Matrix4Mul3x3, so the results are the same to the bit.
struct Rows3 {
    Lane4 r[3];
};

Rows3 Mul3x3Rows(const Matrix4& a, const Matrix4& b) {
    const Mask4 xyz = {-1, -1, -1, 0};
    const Lane4 b0 = LoadRow(b.m[0]), b1 = LoadRow(b.m[1]), b2 = LoadRow(b.m[2]);
    Rows3 out;
    for (int i = 0; i < 3; ++i) {
        const Lane4 r = a.m[i][0] * b0 + a.m[i][1] * b1 + a.m[i][2] * b2;
        out.r[i] = reinterpret_cast<Lane4>(reinterpret_cast<Mask4>(r) & xyz);
    }
    return out;
}

void StoreRigid(Matrix4& dst, const Rows3& rows) {
    for (int i = 0; i < 3; ++i) StoreRow(dst.m[i], rows.r[i]);
    StoreRow(dst.m[3], Lane4{0, 0, 0, 1});
}
}  // namespace

void OBJ_TransformMultiply(Transform& dst, const Transform& a, const Transform& b) {
    // Everything is read before the first store: dst may be a or b.
    const Rows3 rotation = Mul3x3Rows(a.rotation, b.rotation);
    // Without scale both parts are the same matrix.
    const Rows3 scaled = a.HasScale() || b.HasScale() ? Mul3x3Rows(a.scaled, b.scaled) : rotation;
    const Lane4 s0 = LoadRow(b.scaled.m[0]), s1 = LoadRow(b.scaled.m[1]), s2 = LoadRow(b.scaled.m[2]);
    const Lane4 bp = {b.position.x, b.position.y, b.position.z, 0};
    // The order of mth::MTH_MulVector3x3, then the father's position.
    Lane4 position = a.position.x * s0 + a.position.y * s1 + a.position.z * s2 + bp;
    const uint32_t flags = a.flags | b.flags;
    float flagsLane;
    std::memcpy(&flagsLane, &flags, sizeof flagsLane);
    position[3] = flagsLane;
    StoreRigid(dst.scaled, scaled);
    StoreRigid(dst.rotation, rotation);
    static_assert(offsetof(Transform, flags) == offsetof(Transform, position) + 12);
    StoreRow(&dst.position.x, position);
}

void OBJ_TransformInvert(Transform& dst, const Transform& t) { mth::MTH_TransformInvert(dst, t); }

void OBJ_TransformRelativeTo(Transform& dst, const Transform& global, const Transform& reference) {
    Transform inv;
    OBJ_TransformInvert(inv, reference);
    OBJ_TransformMultiply(dst, global, inv);
}

void OBJ_TransformGetScaleMatrix(const Transform& t, Matrix4& s) {
    // scaled = S x R  =>  S = scaled x R^T
    s = t.HasScale() ? Mul3x3Rigid(t.scaled, Transpose3x3(t.rotation)) : Matrix4::Identity();
}

void OBJ_TransformSetRotation(Transform& t, const Matrix4& m) {
    Matrix4 s;
    OBJ_TransformGetScaleMatrix(t, s);
    mth::MTH_Matrix4RotationPart(t.rotation, m);
    t.scaled = t.HasScale() ? Mul3x3Rigid(s, t.rotation) : t.rotation;
}

void OBJ_TransformSetScaleMatrix(Transform& t, const Matrix4& s) {
    bool identity = true;
    for (int i = 0; i < 3 && identity; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(s.m[i][j] - (i == j ? 1.0f : 0.0f)) > 1e-4f) {
                identity = false;
                break;
            }
    if (identity) {
        mth::MTH_TransformClearScale(t);
        return;
    }
    t.scaled = Mul3x3Rigid(s, t.rotation);
    t.flags |= Transform::SCALED;
}

bool OBJ_TransformNeedsOrthonormalize(const Transform& t) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(mth::MTH_Norm(t.rotation.Row(i)) - 1.0f) > 1e-5f) return true;
    return false;
}

void OBJ_TransformOrthonormalize(Transform& t) {
    if (!OBJ_TransformNeedsOrthonormalize(t)) return;
    mth::MTH_Matrix4Orthonormalize(t.rotation);
    if (!t.HasScale()) t.scaled = t.rotation;
}
