/*
 * Supplies small vector arithmetic, with lengths and distances built on the dot product; the
 * squared forms avoid the square root.
 */
#pragma once

#include <cmath>

#include "platform/Vector3.h"

namespace mth {

constexpr float MTH_Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3 MTH_Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr float MTH_SqrNorm(const Vector3& v) { return MTH_Dot(v, v); }
inline float MTH_Norm(const Vector3& v) { return std::sqrt(MTH_SqrNorm(v)); }
inline float MTH_Distance(const Vector3& a, const Vector3& b) { return MTH_Norm(a - b); }
constexpr float MTH_SqrDistance(const Vector3& a, const Vector3& b) { return MTH_SqrNorm(a - b); }
// Where either component is NaN the comparison fails and b's is taken.
constexpr Vector3 MTH_Min(const Vector3& a, const Vector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
constexpr Vector3 MTH_Max(const Vector3& a, const Vector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// Unit vector of v; a null vector stays null instead of turning into NaNs.
inline Vector3 MTH_Normalized(const Vector3& v) {
    const float n = MTH_Norm(v);
    // A NaN length also fails the test and gives the zero vector, as does a length whose square
    // underflows, such as 1e-30.
    return n > 0.0f ? v * (1.0f / n) : Vector3{};
}

}  // namespace mth
