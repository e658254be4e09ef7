#pragma once
// Planes and convex polygons of the visibility code: planes through points
// and edges, welded convex polygons and the convex hull of a point cloud.

#include <cstdint>

#include "core/math/Vector3.h"

namespace mth {

// n . p + d > 0: p is on the outer side.
struct Plane {
    float x = 0.0f, y = 0.0f, z = 0.0f, d = 0.0f;
    constexpr float Distance(const Vector3& p) const { return x * p.x + y * p.y + z * p.z + d; }
    constexpr Vector3 Normal() const { return {x, y, z}; }
};

// The plane through three points, its normal (p1 - p0) x (p2 - p0) made unit
// length; a degenerate triangle gives a zero normal.
void MTH_PlaneFromPoints(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& p2);
// The plane containing the edge p0-p1 and the direction.
void MTH_PlaneFromEdge(Plane& out, const Vector3& p0, const Vector3& p1, const Vector3& direction);
// The points without those within the tolerance of an earlier one, ordered
// around their centroid; 0 when fewer than 3 remain. out holds count points.
uint32_t MTH_BuildConvexPolygon(Vector3* out, const Vector3* points, uint32_t count, float tolerance);

// The part of a convex polygon on the negative side of every plane, clipped
// by each in turn; 0 when less than a triangle is left or more than
// capacity points would be needed.
uint32_t MTH_ClipPolygonByPlanes(const Vector3* points, uint32_t count, const Plane* planes, uint32_t planeCount,
                                 Vector3* out, uint32_t capacity);
// Distance from a point to a planar convex polygon (in the plane of its
// first three points).
float MTH_PointPolygonDistance(const Vector3& point, const Vector3* points, uint32_t count);

// The convex hull of a point cloud (welded within 1e-4): the hull points
// (room for count), each face's indices into them (room for indexCapacity)
// and its index count (room for maxFaces). Faces are wound so that
// MTH_PlaneFromPoints of their first, third and second points faces out.
// Fewer than 4 distinct or only coplanar points give no hull.
struct HullOut {
    uint32_t pointCount = 0, indexCount = 0, faceCount = 0;
};
HullOut MTH_BuildOccluderPolygons(Vector3* hullPoints, uint16_t* faceIndices, uint32_t indexCapacity,
                                  uint16_t* faceIndexCounts, uint32_t maxFaces, const Vector3* points,
                                  uint32_t count);

}  // namespace mth
