#pragma once

// Two optional structures over a geometry's triangles: the search tree, an
// adaptive 2-, 4- or 8-way subdivision of its box with byte-quantised node
// boxes whose leaves list the triangles that overlap them, and the
// adjacency table with the neighbour across each edge and a user record
// per triangle.

#include <cstdint>
#include <memory>
#include <vector>

struct Z3D_Vec3f;
struct Z3D_GeometryElement;

class Z3D_TriangleTree {
public:
    static constexpr uint32_t MinPoints = 30;
    static constexpr uint32_t LeafTriangles = 30;  // a leaf with more is split
    static constexpr uint32_t NodeGrowth = 24;

    struct Entry {
        uint16_t element = 0;
        std::vector<uint16_t> triangles;
    };
    struct Node {
        uint8_t quantMin[3] = {}, quantMax[3] = {};
        uint16_t word = 0;  // kind in the low 2 bits; entry count or first child above
        std::vector<Entry> entries;
        uint32_t Kind() const { return word & 3; }
    };

    // From the points and the elements' triangles; no nodes when the mesh
    // is too small, or when an element's triangles or the element count do
    // not fit the leaf entries' 16-bit and 14-bit fields.
    void Build(uint32_t pointCount, const Z3D_Vec3f* points, const std::vector<Z3D_GeometryElement>& elements);
    void Free();
    uint32_t NodeCount() const { return uint32_t(nodes.size()); }
    // 0 (a leaf), 2, 4 or 8, and the first child's index (0 for a leaf).
    uint32_t GetChildren(uint32_t node, uint32_t* first) const;
    // A coordinate of axis a as a byte: minima rounded down, maxima up; an
    // axis of no extent spans the whole byte range.
    uint8_t Quantise(float c, int axis, bool maximum) const;
    // The axes a node's box is split along (bits: 1 Z, 2 Y, 4 X; 0 when it
    // is too small), its box and the whole tree's first.
    static uint32_t SplitAxes(const float size[3], const float extent[3]);

    float min[3] = {}, max[3] = {};
    std::vector<Node> nodes;
    uint16_t capacity = 0;
    uint8_t owner = 0;  // 1 when built at run time

private:
    // corners: those of the node's triangles, entry by entry, three a
    // triangle; a split hands each child its own.
    void Refine(uint32_t node, std::vector<Z3D_Vec3f> corners);
    bool Split(uint32_t node, const std::vector<Z3D_Vec3f>& corners, std::vector<Z3D_Vec3f> (&childCorners)[8]);
};

struct Z3D_TriangleUserData {
    uint32_t value1 = 0, value2 = 0;
    void* data = nullptr;
    uint32_t value3 = 0, value4 = 0;
    float value5 = 0;
};

struct Z3D_TriangleLinks {
    int32_t neighbour[3];            // across edge k (corner k to k + 1); -1 none
    uint16_t neighbourElement[3];    // 0xFFFF none
    int32_t cleared;
    std::unique_ptr<Z3D_TriangleUserData> user;
};

struct Z3D_TriangleAdjacency {
    std::vector<std::vector<Z3D_TriangleLinks>> elements;
};
