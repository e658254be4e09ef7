#include "world/ObjectTransform.h"

#include <cmath>

using mth::Matrix4;
using mth::Transform;

namespace {
Matrix4 Transpose3x3(const Matrix4& m) {
    Matrix4 r = Matrix4::Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    return r;
}

// 3x3 product; row 3 and column 3 as the identity's.
Matrix4 Mul3x3Rigid(const Matrix4& a, const Matrix4& b) {
    Matrix4 r = Matrix4::Identity();
    mth::MTH_Matrix4Mul3x3(r, a, b);
    return r;
}
}  // namespace

void OBJ_TransformMultiply(Transform& dst, const Transform& a, const Transform& b) {
    Transform r;
    r.rotation = Mul3x3Rigid(a.rotation, b.rotation);
    if (a.HasScale() || b.HasScale())
        r.scaled = Mul3x3Rigid(a.scaled, b.scaled);
    else
        r.scaled = r.rotation;  // without scale both parts are the same matrix
    r.position = mth::MTH_MulVector3x3(a.position, b.scaled) + b.position;
    r.flags = a.flags | b.flags;
    dst = r;
}

void OBJ_TransformInvert(Transform& dst, const Transform& t) {
    Transform r;
    r.rotation = Transpose3x3(t.rotation);
    r.scaled = Matrix4::Identity();
    if (!t.HasScale() || !mth::MTH_Matrix4Invert3x3(r.scaled, t.scaled)) r.scaled = r.rotation;
    r.position = -mth::MTH_MulVector3x3(t.position, r.scaled);
    r.flags = t.flags;
    dst = r;
}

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
