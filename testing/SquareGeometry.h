#pragma once
// A square of two triangles, (0, 0) to (2, 2) at z 0, with one normal and
// four texture coordinates: the least geometry that draws.

#include <array>
#include <cstdint>

#include "render/visuals/Geometry.h"

namespace qeltest {

inline Z3D_geometric* SquareGeometry() {
    auto* g = new Z3D_geometric;
    g->points = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    g->normals = {{0, 0, 1}};
    g->uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    Z3D_GeometryElement e;
    e.material = Z3D_GeometryElement::NoMaterial;
    for (const auto& corners : {std::array<uint16_t, 3>{0, 1, 2}, std::array<uint16_t, 3>{0, 2, 3}}) {
        Z3D_Triangle t;
        for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.vertices[k] = corners[size_t(k)];
        e.triangles.push_back(t);
    }
    g->elements = {e};
    return g;
}

}  // namespace qeltest
