#pragma once

// A navigation map's tree of axis-aligned boxes over its mesh. Its leaves
// list the (layer, node) pairs whose visibility regions reach into them.
// Nodes and boxes refer to each other by index.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

class StreamReader;
struct COB_Mesh;

struct COB_Box {
    mth::Vector3 min, max;
    struct Item {
        uint16_t layer, node;
    };
    std::vector<Item> items;
};

struct COB_BoxTree {
    static constexpr int32_t None = -1;
    struct Node {
        int32_t nextSibling = None;
        int32_t firstChild = None;
        int32_t box = None;
    };
    std::vector<COB_Box> boxes;
    std::vector<Node> nodes;  // nodes[0] is the root
    // First box in depth-first order (children before siblings) whose x and
    // y ranges hold the point and which has items; null when none.
    const COB_Box* FindLeaf(const mth::Vector3& p) const;
    COB_Box* FindLeaf(const mth::Vector3& p);
};

// The stored form: box count, boxes (items, maximum, minimum), then the
// tree depth first. Null in `out` for a count of 0. False when a count,
// box index or the nesting does not fit the stream; nothing is kept then.
bool COB_BoxTreeRead(StreamReader& reader, uint16_t dataVersion, COB_BoxTree*& out);
// Built over the mesh: boxes split while they hold more than 10
// triangles and an axis is long enough; leaves start without items.
COB_BoxTree* COB_BoxTreeBuild(const COB_Mesh& mesh);

// Files the pair in every leaf that one of the fans (centre, point j,
// point j + 1) overlaps in x and y, once when it is the leaf's last item;
// the boxes filed in are left in `touched`.
void COB_BoxTreeInsert(COB_BoxTree& tree, COB_Box::Item pair, const mth::Vector3& centre,
                       const std::vector<mth::Vector3> fans[2], std::vector<int32_t>& touched);
// Takes the pair out of the given boxes (its last occurrence in each).
void COB_BoxTreeRemove(COB_BoxTree& tree, COB_Box::Item pair, const std::vector<int32_t>& boxes);
// Whether a triangle and a box overlap in x and y (touching counts).
bool COB_TriangleBoxOverlap2D(const mth::Vector3& a, const mth::Vector3& b, const mth::Vector3& c,
                              const mth::Vector3& min, const mth::Vector3& max);
