#pragma once
// Continuous and static tests of the physics: a sphere swept against a
// triangle (first contact time, a result code and the contact point), the
// segment, line and capsule steps it is made of, and the small overlap
// tests of the event zones. Single precision, no allocation, eps 1e-7.

#include <cstdint>

#include "core/math/Vector3.h"

constexpr float MTH_SweepEpsilon = 1e-7f;
constexpr float MTH_NoTimeLimit = 3.402822e38f;

// Result codes of the sphere sweep.
enum MTH_SweepCode : int32_t {
    MTH_SweepContact = 1,
    MTH_SweepFaceOverlap = 666,  // overlaps the inside of the triangle at the start
    MTH_SweepEdgeOverlap = 667,  // overlaps an edge or vertex at the start, or a downward edge contact
};

struct MTH_Sphere {
    mth::Vector3 centre;
    float radius = 0.0f;
};
struct MTH_Triangle {
    mth::Vector3 v0, e1, e2;  // first vertex, V1 - V0, V2 - V0
};
struct MTH_Segment {
    mth::Vector3 start, direction;  // points start + t direction, t in 0..1
};
struct MTH_Capsule {
    mth::Vector3 start, axis;
    float radius = 0.0f;
};

MTH_Triangle MTH_TriangleFromPoints(const mth::Vector3& p0, const mth::Vector3& p1, const mth::Vector3& p2);

// The sphere moves by sphereMotion and the triangle by triangleMotion;
// times in units of the relative motion. Contact: true with time, code and
// one point.
bool MTH_SweepSphereTriangle(const MTH_Triangle& triangle, const mth::Vector3& triangleMotion, const MTH_Sphere& sphere,
                             const mth::Vector3& sphereMotion, float& time, float timeLimit, int32_t& code,
                             mth::Vector3& point);

bool MTH_SegmentSphereContact(const MTH_Segment& segment, const MTH_Sphere& sphere, mth::Vector3& point);
// 0, 1 or 2 parameters along origin + t direction, in the order found.
int32_t MTH_LineCapsule(float params[2], const MTH_Capsule& capsule, const mth::Vector3& origin,
                        const mth::Vector3& direction);
// The line parameters kept in 0..1, with their points.
int32_t MTH_SegmentCapsule(const MTH_Segment& segment, const MTH_Capsule& capsule, mth::Vector3 points[2],
                           float params[2]);
mth::Vector3 MTH_ClosestPointOnSegment(const MTH_Segment& segment, const mth::Vector3& point);
void MTH_ComplementBasis(mth::Vector3& u, mth::Vector3& v, const mth::Vector3& w, bool unit);

// Bounds inclusive on every axis of the box grown by the radius.
bool MTH_SphereInInflatedBox(const mth::Vector3& centre, float radius, const mth::Vector3& boxMin,
                             const mth::Vector3& boxMax);
// Centres strictly closer than the sum of the radii.
bool MTH_SpheresOverlap(const mth::Vector3& c1, float r1, const mth::Vector3& c2, float r2);
