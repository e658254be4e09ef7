#pragma once
// A collision map's mesh made from a planar outline: points, segments
// between them and points inside holes.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

class COB;

// Replaces the map's collision mesh by one element triangulated from the
// outline (x and y of world-space points; z reaches the vertices only),
// its vertices in map space and in input order, then finishes it (the
// mesh's own adjacency, normals) and drops the map's navigation data.
// When the triangulation would add points (crossing segments) the mesh
// keeps its vertices and no triangles. More than 65,535 points cannot be
// indexed by 16 bits: refused (logged), the mesh left as it was; false then.
bool COB_TriangulateOutline(COB& map, const std::vector<mth::Vector3>& points, const std::vector<int32_t>& segments,
                            const std::vector<mth::Vector3>& holes);

// Merges into the map's mesh (made empty when it has none) the meshes of
// every other map in chunk mode (3) of its chunk group on the active
// objects of its world (with onlyMarked, only objects whose control word has
// 0x10000000),
// each moved into the map's space; then drops the map's navigation data.
// Nothing without a chunk group. A chunk that would take the mesh past
// 65,536 vertices or 256 elements is left out, logged. The chunks merged.
int32_t COB_NavmeshMergeChunk(COB& map, bool onlyMarked);
