#pragma once
// Continuous and static tests of the physics: a sphere swept against a
// triangle (first contact time, a result code and the contact point), the
// segment, line and capsule steps it is made of, an oriented box swept
// against a triangle by separating axes over time with its contact points
// clipped, and the small overlap tests of the event zones. Single
// precision, no allocation, eps 1e-7.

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

// ---- the oriented box ----

struct MTH_OrientedBox {
    mth::Vector3 centre;
    mth::Vector3 axis[3];  // unit vectors
    float extent[3] = {0, 0, 0};
};
// Corner k: plus the half extent along axis i when bit i of k is set.
mth::Vector3 MTH_BoxCorner(const MTH_OrientedBox& box, uint32_t k);

// An interval of a shape on an axis and the features at its ends. Triangle
// kinds: 2 a face, 3 two vertices at the minimum, 4 two at the maximum, 5
// three distinct values (indices 0..2: the vertices by value). Box kinds: 6
// a face at each end (corners 0-3 at the minimum, 4-7 at the maximum), 7
// an edge at each end (0-1, 6-7), 8 a corner at each end (0, 7).
struct MTH_AxisProjection {
    int32_t kind = 0;
    uint32_t index[8] = {};
    float minimum = 0.0f, maximum = 0.0f;
};
MTH_AxisProjection MTH_TriangleProjectOnAxis(const mth::Vector3 (&v)[3], const mth::Vector3& axis);
MTH_AxisProjection MTH_BoxProjectOnAxis(const MTH_OrientedBox& box, const mth::Vector3& axis);

// Keeps the part of the polygon (or, with 2 points, the segment) where
// n.X - k + eps |k| >= 0; count 0 when nothing is left. Holds 8 points.
constexpr uint32_t MTH_ClipPoints = 8;
void MTH_ClipPolygonByPlane(const mth::Vector3& n, float k, uint32_t& count, mth::Vector3 (&points)[MTH_ClipPoints]);
// The parts of a segment or triangle over a box face (corners in cyclic
// order), of a segment over a triangle, of a segment within the slab of
// another; and the contact of two segments.
uint32_t MTH_ClipSegmentByBoxFace(const mth::Vector3& a, const mth::Vector3& b, const mth::Vector3 (&face)[4],
                                  mth::Vector3 (&out)[MTH_ClipPoints]);
uint32_t MTH_ClipTriangleByBoxFace(const mth::Vector3 (&v)[3], const mth::Vector3 (&face)[4],
                                   mth::Vector3 (&out)[MTH_ClipPoints]);
uint32_t MTH_ClipPolygonByTriangle(const mth::Vector3& a, const mth::Vector3& b, const mth::Vector3 (&v)[3],
                                   mth::Vector3 (&out)[MTH_ClipPoints]);
uint32_t MTH_ClipSegmentBySlab(const MTH_Segment& a, const MTH_Segment& b, mth::Vector3 (&out)[MTH_ClipPoints]);
uint32_t MTH_SegmentSegmentContact(const MTH_Segment& a, const MTH_Segment& b, mth::Vector3 (&out)[MTH_ClipPoints]);

// The box moves by boxMotion and the triangle by triangleMotion. Contact:
// true with the first contact time (0..timeLimit) and 0 to 7 contact points;
// shapes that overlap at the start give no contact.
bool MTH_SweepBoxTriangle(const MTH_Triangle& triangle, const mth::Vector3& triangleMotion, const MTH_OrientedBox& box,
                          const mth::Vector3& boxMotion, float& time, float timeLimit, uint32_t& count,
                          mth::Vector3 (&points)[MTH_ClipPoints]);
