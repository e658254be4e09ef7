#pragma once

// Navigation points in integer centimetres and the exact two-dimensional
// tests on them: crossing, crossing point, corner side.

#include <cstdint>

#include "core/math/Vector3.h"

struct NavPoint {
    int32_t x = 0;  // centimetres
    int32_t y = 0;
    float z = 0.0f;  // centimetres
};

inline bool operator==(const NavPoint& a, const NavPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// Metres to centimetres, x and y truncated toward zero.
NavPoint NAV_FromMetres(const mth::Vector3& p);
mth::Vector3 NAV_ToMetres(const NavPoint& p);

constexpr uint32_t NAV_RejectAtS = 0x40;  // a crossing exactly at S does not count

// 1 when the closed segments P-Q and R-S cross at a single point.
int32_t NAV_SegmentsCross(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s,
                          uint32_t options);
// 1 and the crossing point (rounded half away from zero) when they cross;
// the output is untouched otherwise.
int32_t NAV_SegmentIntersection(const NavPoint& p, const NavPoint& q, const NavPoint& r, const NavPoint& s,
                                NavPoint* out);
// Side class 0, 1 or 2 of X at the corner K of an outline whose previous
// point is `previous` and next point `next` (K itself is the corner point).
int32_t NAV_CornerSideAt(const NavPoint& previous, const NavPoint& corner, const NavPoint& next, const NavPoint& x);
// Three-dimensional distance in centimetres.
double NAV_PointDistance(const NavPoint& p, const NavPoint& q);
// 64-bit cross product of (b - a) and (c - a), x and y only.
int64_t NAV_Cross(const NavPoint& a, const NavPoint& b, const NavPoint& c);
