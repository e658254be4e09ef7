#pragma once

#include <cmath>

namespace mth {

// Three floats, laid out as stored data expects (12 bytes, no padding).
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr bool operator==(const Vector3& o) const = default;
};
static_assert(sizeof(Vector3) == 12);

constexpr float MTH_Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3 MTH_Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr float MTH_SqrNorm(const Vector3& v) { return MTH_Dot(v, v); }
inline float MTH_Norm(const Vector3& v) { return std::sqrt(MTH_SqrNorm(v)); }
inline float MTH_Distance(const Vector3& a, const Vector3& b) { return MTH_Norm(a - b); }
constexpr float MTH_SqrDistance(const Vector3& a, const Vector3& b) { return MTH_SqrNorm(a - b); }
constexpr Vector3 MTH_Min(const Vector3& a, const Vector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
constexpr Vector3 MTH_Max(const Vector3& a, const Vector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// Unit vector of v; a null vector stays null instead of turning into NaNs.
inline Vector3 MTH_Normalized(const Vector3& v) {
    const float n = MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{};
}

}  // namespace mth
