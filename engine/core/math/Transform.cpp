/*
 * Applies, compares and inverts transforms; points and vectors go through the scaled matrix alone,
 * while the rotation supplies the unscaled form and the cheap inverse.
 */
#include "core/math/Transform.h"

#include <cmath>

namespace mth {

void MTH_TransformSetIdentity(Transform& t) {
    t.scaled = Matrix4::Identity();
    t.rotation = Matrix4::Identity();
    t.position = {0, 0, 0};
    t.flags = 0;
}

void MTH_TransformGetMatrix(Matrix4& m, const Transform& t) {
    MTH_Matrix4RotationPart(m, t.scaled);
    m.SetTranslation(t.position);
}

void MTH_TransformClearScale(Transform& t) {
    t.scaled = t.rotation;
    t.flags &= ~Transform::SCALED;
}

Vector3 MTH_TransformPoint(const Transform& t, const Vector3& p) {
    return MTH_MulVector3x3(p, t.scaled) + t.position;
}

bool MTH_TransformEquals(const Transform& a, const Transform& b, float tolerance) {
    // The negated comparisons make a NaN element count as different.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(a.scaled.m[i][j] - b.scaled.m[i][j]) <= tolerance) ||
                !(std::fabs(a.rotation.m[i][j] - b.rotation.m[i][j]) <= tolerance))
                return false;
    return true;
}

Vector3 MTH_TransformVector(const Transform& t, const Vector3& v) { return MTH_MulVector3x3(v, t.scaled); }

void MTH_TransformInvert(Transform& dst, const Transform& t) {
    // Built aside, so dst may be t itself.
    Transform r;
    r.rotation = MTH_Matrix4Transpose3x3(t.rotation);
    r.scaled = Matrix4::Identity();
    if (!t.HasScale() || !MTH_Matrix4Invert3x3(r.scaled, t.scaled)) r.scaled = r.rotation;
    // From p = q S + t follows q = p S' - t S', with S' the inverse of S, hence the negated
    // product.
    r.position = -MTH_MulVector3x3(t.position, r.scaled);
    r.flags = t.flags;
    dst = r;
}

}  // namespace mth
