#pragma once

// The meshes of the water beyond the grid, in grid units (the grid square
// spans -255 to 255): square rings that double their spacing outwards, or a
// dome of a large sphere touching the plane. Triangles are counter-clockwise
// seen from above (x right, y up). Vertices are (x, y, z, 1).

#include <cstdint>
#include <vector>

struct WorldViewerPlaneMesh {
    std::vector<float> vertices;  // four floats a vertex
    std::vector<uint16_t> indices;
    uint32_t VertexCount() const { return uint32_t(vertices.size() / 4); }
};

// One ring of the ring mesh: its half width and vertex spacing.
struct WorldViewerPlaneRing {
    uint32_t half, step;
};
// The 48 rings: groups of 24, 3, 3 and nine of 2; the square grows by the
// step after each ring, the step doubling after a group's last ring.
std::vector<WorldViewerPlaneRing> WorldViewerPlaneRings();

WorldViewerPlaneMesh WorldViewerBuildRingMesh();
// 64 rings of 48 vertices; vertices over the grid square move to its edge.
WorldViewerPlaneMesh WorldViewerBuildDomeMesh();
