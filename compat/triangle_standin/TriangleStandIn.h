#pragma once
// The triangulator's call with the switches "pzQAn": a planar straight-line
// graph (p) of points and segments numbered from zero (z), quiet (Q), point
// attributes carried to the output points (A), with the neighbour list (n).
// A stand-in built on CGAL's constrained Delaunay triangulation.

#include <cstdint>
#include <vector>

struct TRI_StandInInput {
    std::vector<double> points;           // x, y per point
    std::vector<double> pointAttributes;  // one per point
    std::vector<int32_t> segments;        // pairs of point indices
    std::vector<double> holes;            // x, y per hole
};

struct TRI_StandInOutput {
    int32_t pointCount = 0;               // input points plus any the triangulator added
    std::vector<double> pointAttributes;  // of the input points
    std::vector<int32_t> triangles;       // three corners each, counter-clockwise
    std::vector<int32_t> neighbours;      // three each: neighbour k opposite corner k, -1 on the outline
};

// False for switches other than "pzQAn". Crossing segments would need new
// points: the answer then counts one more point and holds no triangles.
// Triangles reachable from outside or from a hole's point without
// crossing a segment are removed. Segment indices outside the points are
// passed over.
bool TRI_TriangulateStandIn(const char* switches, const TRI_StandInInput& in, TRI_StandInOutput& out);
