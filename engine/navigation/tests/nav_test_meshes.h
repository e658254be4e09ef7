#pragma once
// Collision meshes for the navigation tests: a flat ground of unit cells
// with a rectangle of cells left out (a wall's footprint).

#include <cstdint>
#include <memory>
#include <vector>

#include "navigation/CollisionMap.h"
#include "navigation/CollisionMesh.h"

namespace navtest {

struct Hole {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // cells [x0, x1) x [y0, y1) are left out
};

// Cells of `cell` metres from (-half, -half) to (half, half), counter-
// clockwise from above, at height z; the holes' cells are missing.
inline COB_Mesh GroundWithHoles(int half, const std::vector<Hole>& holes, float cell = 1.0f, float z = 0.0f,
                                uint16_t material = 0) {
    COB_Mesh m;
    const int n = 2 * half;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) m.vertices.push_back({float(i - half) * cell, float(j - half) * cell, z});
    COB_Element e;
    auto at = [n](int i, int j) { return uint16_t(j * (n + 1) + i); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int ci = i - half, cj = j - half;
            bool cut = false;
            for (const Hole& hole : holes) cut = cut || (ci >= hole.x0 && ci < hole.x1 && cj >= hole.y0 && cj < hole.y1);
            if (cut) continue;
            COB_Triangle a, b;
            a.v[0] = at(i, j), a.v[1] = at(i + 1, j), a.v[2] = at(i + 1, j + 1);
            b.v[0] = at(i, j), b.v[1] = at(i + 1, j + 1), b.v[2] = at(i, j + 1);
            a.material = b.material = material;
            e.triangles.push_back(a);
            e.triangles.push_back(b);
        }
    e.elementWord = 3;
    m.elements.push_back(e);
    m.BuildAdjacency();
    m.ComputeNormals();
    return m;
}

inline COB_Mesh Ground(int half, const Hole& hole, float cell = 1.0f, float z = 0.0f, uint16_t material = 0) {
    return GroundWithHoles(half, {hole}, cell, z, material);
}

// A navigation map over the mesh, with no owner (identity transform).
inline std::unique_ptr<COB> NavigationMap(const COB_Mesh& mesh) {
    auto map = std::make_unique<COB>();
    map->mode = COB_NavigationMap;
    map->mesh = std::make_unique<COB_Mesh>(mesh);
    return map;
}

}  // namespace navtest
