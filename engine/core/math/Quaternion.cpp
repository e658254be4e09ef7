/*
 * Converts between quaternions and row-vector rotation matrices, and normalises and interpolates
 * quaternions. Conversion from a matrix and interpolation both end in normalisation, which removes
 * rounding drift.
 */
#include "core/math/Quaternion.h"

#include <cmath>

namespace mth {

// Expects a unit quaternion, as nothing is normalised here. With z = w = 0.7071, a quarter turn
// about Z, row 0 becomes (0, 1, 0).
void MTH_QuatToMatrix(Matrix4& m, const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    m = Matrix4::Identity();
    // Rows are the images of the axes (the transpose of the column-vector form).
    m.m[0][0] = 1 - 2 * (y * y + z * z);
    m.m[0][1] = 2 * (x * y + w * z);
    m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z);
    m.m[1][1] = 1 - 2 * (x * x + z * z);
    m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y);
    m.m[2][1] = 2 * (y * z - w * x);
    m.m[2][2] = 1 - 2 * (x * x + y * y);
}

// Expects a pure rotation in the 3x3 part. Each branch takes a root for a component that is not
// near zero and divides by s, four times that component. A half turn about Z has trace -1 and
// reaches the last branch with s = 4, giving z = 1 and w = 0.
Quaternion MTH_QuatFromMatrix(const Matrix4& m) {
    // Column-vector element (r, c) is m[c][r].
    auto R = [&](int r, int c) { return m.m[c][r]; };
    Quaternion q;
    const float trace = R(0, 0) + R(1, 1) + R(2, 2);
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (R(2, 1) - R(1, 2)) / s;
        q.y = (R(0, 2) - R(2, 0)) / s;
        q.z = (R(1, 0) - R(0, 1)) / s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        const float s = std::sqrt(1.0f + R(0, 0) - R(1, 1) - R(2, 2)) * 2.0f;
        q.w = (R(2, 1) - R(1, 2)) / s;
        q.x = 0.25f * s;
        q.y = (R(0, 1) + R(1, 0)) / s;
        q.z = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        const float s = std::sqrt(1.0f + R(1, 1) - R(0, 0) - R(2, 2)) * 2.0f;
        q.w = (R(0, 2) - R(2, 0)) / s;
        q.x = (R(0, 1) + R(1, 0)) / s;
        q.y = 0.25f * s;
        q.z = (R(1, 2) + R(2, 1)) / s;
    } else {
        const float s = std::sqrt(1.0f + R(2, 2) - R(0, 0) - R(1, 1)) * 2.0f;
        q.w = (R(1, 0) - R(0, 1)) / s;
        q.x = (R(0, 2) + R(2, 0)) / s;
        q.y = (R(1, 2) + R(2, 1)) / s;
        q.z = 0.25f * s;
    }
    return MTH_QuatNormalize(q);
}

float MTH_QuatDot(const Quaternion& a, const Quaternion& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

Quaternion MTH_QuatNormalize(const Quaternion& q) {
    const float n = std::sqrt(MTH_QuatDot(q, q));
    // Written as a negation so that NaN is caught as well as 0.
    if (!(n > 0.0f)) return {};
    const float inv = 1.0f / n;
    return {q.x * inv, q.y * inv, q.z * inv, q.w * inv};
}

Quaternion MTH_QuatSlerp(const Quaternion& a, const Quaternion& bIn, float t) {
    Quaternion b = bIn;
    float c = MTH_QuatDot(a, b);
    if (c < 0.0f) {
        // q and -q are the same rotation; flipping one takes the shorter way round.
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    float wa, wb;
    // Near-equal inputs would divide by a sine close to 0, and rounding could push c above 1,
    // outside acos; linear weights avoid both.
    if (c > 0.9995f) {
        wa = 1.0f - t;
        wb = t;
    } else {
        const float angle = std::acos(c);
        const float s = std::sin(angle);
        wa = std::sin((1.0f - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    return MTH_QuatNormalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}

}  // namespace mth
