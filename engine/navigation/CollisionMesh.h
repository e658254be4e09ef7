#pragma once

// The triangles a collision map answers for, in the map's own space: the
// vertices, per element the triangles with their material and zone ids,
// unit normals and the neighbour across each edge. The program fills it
// from the map's geometric resource when the mesh key resolves.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Transform.h"
#include "core/math/Vector3.h"

struct COB_Triangle {
    uint16_t v[3] = {};
    uint16_t material = 0;  // first attribute: the game-material id
    uint16_t zone = 0;      // second attribute
};

struct COB_Neighbour {
    int32_t triangle = -1;
    uint16_t element = 0xFFFF;
};

struct COB_Element {
    std::vector<COB_Triangle> triangles;
    std::vector<mth::Vector3> normals;         // one per triangle
    std::vector<COB_Neighbour> neighbours;     // three per triangle, edges 0-1, 1-2, 2-0
    int32_t elementWord = -1;                  // the element's material identifier
};

// Packed triangle id: element in bits 0-7, triangle in bits 8-31; -1 none.
constexpr uint32_t COB_NoTriangle = 0xFFFFFFFFu;
inline uint32_t COB_PackTriangle(uint32_t element, uint32_t triangle) { return (element & 0xFF) | (triangle << 8); }
inline uint32_t COB_TriangleElement(uint32_t id) { return id & 0xFF; }
inline uint32_t COB_TriangleIndex(uint32_t id) { return id >> 8; }

struct COB_RayResult {
    float distance = 0.0f;
    int32_t element = -1;
    int32_t triangle = -1;
    mth::Vector3 normal;  // of the hit triangle, in the space of the ray
};

struct COB_Mesh {
    std::vector<mth::Vector3> vertices;
    std::vector<COB_Element> elements;
    bool hasAdjacency = false;
    // Boxes over the triangles for the nearest-hit ray test, made when the
    // mesh is finished (ComputeNormals); left unused once the vertex or
    // triangle count no longer matches.
    struct RayTree;
    std::shared_ptr<const RayTree> rayTree;

    bool ValidTriangle(int32_t element, int32_t triangle) const;
    bool ValidId(uint32_t id) const;
    const COB_Triangle& Triangle(uint32_t id) const;
    const mth::Vector3& Normal(uint32_t id) const;
    const COB_Neighbour* Neighbours(uint32_t id) const;
    void Corners(uint32_t id, mth::Vector3 out[3]) const;
    uint32_t TriangleCount() const;

    // Neighbours across shared edges, over all elements (an edge shared by
    // more than two triangles links the first two).
    void BuildAdjacency();
    // Unit face normals (cross(b - a, c - a)); the ray tree made again.
    void ComputeNormals();
    // Box of the vertices; false without vertices.
    bool Bounds(mth::Vector3& min, mth::Vector3& max) const;

    // Nearest (or with firstHit the first) triangle that the ray origin +
    // t direction meets for t in [0, maxDistance]; one-sided unless
    // twoSided (a triangle counts only when the ray runs against its
    // normal). The cached triangle (element, triangle) is tried first.
    bool RayTest(const mth::Vector3& origin, const mth::Vector3& direction, float maxDistance, bool twoSided,
                 bool firstHit, int32_t cachedElement, int32_t cachedTriangle, COB_RayResult& out) const;
};

// The same ray test in world space through the owner's transform.
bool COB_MeshRayTestWorld(const COB_Mesh& mesh, const mth::Transform& transform, const mth::Vector3& origin,
                          const mth::Vector3& direction, float maxDistance, bool twoSided, bool firstHit,
                          int32_t cachedElement, int32_t cachedTriangle, COB_RayResult& out);
