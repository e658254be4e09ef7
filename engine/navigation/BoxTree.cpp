/*
 * Reads, builds, searches and edits a tree of boxes that divides a collision mesh in x and y.
 * Nodes lie in one flat list, linked by child and sibling indices with the root at 0, and each
 * names a box in a second list. A built tree starts with empty item lists; inserting a pair fills
 * the leaves its fans overlap and reports which boxes changed, and that report is what removal
 * expects. Point searches accept only boxes that hold items.
 */
#include "navigation/BoxTree.h"

#include <algorithm>
#include <functional>
#include <memory>

#include "core/StreamReader.h"
#include "navigation/CollisionMesh.h"

using mth::Vector3;

namespace {

// Edges count as inside and z is ignored, so a point on the line between two boxes is held by
// both.
bool Holds(const COB_Box& b, const Vector3& p) {
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y;
}

enum class Next { Skip, Descend, Stop };

// Depth first, a node's children before its siblings, without recursion (a
// stored tree may be deep); visit(node) says where to go on.
template <typename Tree, typename Visit>
void DepthFirst(Tree& tree, Visit visit) {
    if (tree.nodes.empty()) return;
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        const COB_BoxTree::Node& node = tree.nodes[size_t(stack.back())];
        stack.pop_back();
        // The sibling goes on the stack before the child, so the child is popped first, and before
        // the visit, so Skip drops only the node's own subtree. With children 1 and 2 under 0, and
        // 3 under 1, the order is 0, 1, 3, 2. The visit must not add nodes, since node refers into
        // the list.
        if (node.nextSibling != COB_BoxTree::None) stack.push_back(node.nextSibling);
        const Next next = visit(node);
        if (next == Next::Stop) return;
        if (next == Next::Descend && node.firstChild != COB_BoxTree::None) stack.push_back(node.firstChild);
    }
}

template <typename Tree>
auto* Find(Tree& tree, const Vector3& p) {
    decltype(&tree.boxes[0]) found = nullptr;
    DepthFirst(tree, [&](const COB_BoxTree::Node& node) {
        auto& box = tree.boxes[size_t(node.box)];
        // A box that is empty or misses the point still lets the search go down, so the answer
        // does not rely on children lying inside their parent. The first match in depth-first
        // order wins.
        if (box.items.empty() || !Holds(box, p)) return Next::Descend;
        found = &box;
        return Next::Stop;
    });
    return found;
}

constexpr int kMaxDepth = 4096;

}  // namespace

const COB_Box* COB_BoxTree::FindLeaf(const Vector3& p) const { return Find(*this, p); }
COB_Box* COB_BoxTree::FindLeaf(const Vector3& p) { return Find(*this, p); }

// A count of zero is a success with a null tree. Otherwise out is set only after everything has
// been read, and the caller then owns the tree.
bool COB_BoxTreeRead(StreamReader& reader, uint16_t dataVersion, COB_BoxTree*& out) {
    out = nullptr;
    uint32_t count = 0;
    if (!reader.ReadU32(count)) return false;
    if (count == 0) return true;
    // A box takes at least 26 bytes: no count may claim more than the stream.
    if (uint64_t(count) * 26 > reader.Remaining()) return false;
    auto tree = std::make_unique<COB_BoxTree>();
    tree->boxes.resize(count);
    const uint32_t itemBytes = dataVersion < 20 ? 8 : 4;
    for (COB_Box& b : tree->boxes) {
        uint16_t items = 0;
        if (!reader.ReadU16(items)) return false;
        if (!reader.ReadF32(b.max.x) || !reader.ReadF32(b.max.y) || !reader.ReadF32(b.max.z)) return false;
        if (!reader.ReadF32(b.min.x) || !reader.ReadF32(b.min.y) || !reader.ReadF32(b.min.z)) return false;
        if (uint64_t(items) * itemBytes > reader.Remaining()) return false;
        b.items.resize(items);
        for (COB_Box::Item& it : b.items) {
            if (!reader.ReadU16(it.layer) || !reader.ReadU16(it.node)) return false;
            if (dataVersion < 20 && !reader.Skip(4)) return false;
        }
    }
    // node: box index, code; 1 = child subtree then another code; 2 =
    // sibling subtree then one ignored word.
    std::function<int32_t(int)> readNode = [&](int depth) -> int32_t {
        // Siblings recurse as well as children, so this also limits the length of a sibling chain.
        if (depth > kMaxDepth) return COB_BoxTree::None;
        int32_t box = 0, code = 0;
        if (!reader.ReadS32(box) || box < 0 || uint32_t(box) >= count) return COB_BoxTree::None;
        const auto self = int32_t(tree->nodes.size());
        tree->nodes.push_back({COB_BoxTree::None, COB_BoxTree::None, box});
        if (!reader.ReadS32(code)) return COB_BoxTree::None;
        // The words 0, 1, 1, 0, 0 read as box 0 with a child, box 1 ending at its own code 0, then
        // the root's second code 0. Links are written by index because the recursion may move the
        // node list.
        if (code == 1) {
            const int32_t child = readNode(depth + 1);
            if (child == COB_BoxTree::None) return COB_BoxTree::None;
            tree->nodes[size_t(self)].firstChild = child;
            if (!reader.ReadS32(code)) return COB_BoxTree::None;
        }
        if (code == 2) {
            const int32_t sibling = readNode(depth + 1);
            if (sibling == COB_BoxTree::None) return COB_BoxTree::None;
            tree->nodes[size_t(self)].nextSibling = sibling;
            int32_t ignored = 0;
            if (!reader.ReadS32(ignored)) return COB_BoxTree::None;
        }
        return self;
    };
    // The root is pushed first and so has index 0; any other result means a failed read somewhere
    // below.
    if (readNode(0) != 0) return false;
    out = tree.release();
    return true;
}

namespace {

struct BuildBox {
    Vector3 min, max;
    std::vector<uint32_t> triangles;  // packed ids
};

void TriangleBounds(const COB_Mesh& mesh, uint32_t id, Vector3& mn, Vector3& mx) {
    Vector3 c[3];
    mesh.Corners(id, c);
    mn = mx = c[0];
    for (int k = 1; k < 3; ++k) {
        mn = {std::min(mn.x, c[k].x), std::min(mn.y, c[k].y), std::min(mn.z, c[k].z)};
        mx = {std::max(mx.x, c[k].x), std::max(mx.y, c[k].y), std::max(mx.z, c[k].z)};
    }
}

}  // namespace

COB_BoxTree* COB_BoxTreeBuild(const COB_Mesh& mesh) {
    auto tree = new COB_BoxTree;
    BuildBox root;
    if (!mesh.Bounds(root.min, root.max)) {
        // An inverted box, with min above max on each axis, so that it holds no point.
        root.min = {3.402822e38f, 3.402822e38f, 3.402822e38f};
        root.max = {-3.402822e38f, -3.402822e38f, -3.402822e38f};
    } else {
        root.min.z -= 1.0f;
        root.max.z += 1.0f;
    }
    for (uint32_t e = 0; e < mesh.elements.size(); ++e)
        for (uint32_t t = 0; t < mesh.elements[e].triangles.size(); ++t) root.triangles.push_back(COB_PackTriangle(e, t));
    constexpr float kLeast = 4.0f;
    std::function<int32_t(BuildBox&, int)> build = [&](BuildBox& b, int depth) -> int32_t {
        const auto self = int32_t(tree->nodes.size());
        tree->nodes.push_back({COB_BoxTree::None, COB_BoxTree::None, int32_t(tree->boxes.size())});
        tree->boxes.push_back({b.min, b.max, {}});
        const float ex = b.max.x - b.min.x, ey = b.max.y - b.min.y;
        const bool xLong = ex > 1.5f * ey, yLong = ey > 1.5f * ex;
        bool sx = false, sy = false;
        // A box 12 by 6 is split in x only, as 12 exceeds 1.5 * 6, giving two of 6 by 6. Those are
        // split both ways into 3 by 3, which is below the least side and stays whole.
        if (xLong || yLong) {
            sx = xLong && ex > kLeast;
            sy = yLong && ey > kLeast;
        } else {
            sx = ex > kLeast;
            sy = ey > kLeast;
        }
        // The depth limit is needed because a triangle goes to every part it touches, so splitting
        // need not lower the count.
        if (b.triangles.size() <= 10 || (!sx && !sy) || depth > 64) return self;
        int32_t previous = COB_BoxTree::None;
        for (int ix = 0; ix < (sx ? 2 : 1); ++ix)
            for (int iy = 0; iy < (sy ? 2 : 1); ++iy) {
                BuildBox c;
                c.min = b.min;
                c.max = b.max;
                if (sx) (ix ? c.min.x : c.max.x) = (b.min.x + b.max.x) * 0.5f;
                if (sy) (iy ? c.min.y : c.max.y) = (b.min.y + b.max.y) * 0.5f;
                for (uint32_t id : b.triangles) {
                    Vector3 mn, mx;
                    TriangleBounds(mesh, id, mn, mx);
                    if (mx.x >= c.min.x && mn.x <= c.max.x && mx.y >= c.min.y && mn.y <= c.max.y)
                        c.triangles.push_back(id);
                }
                // An empty part gets no node, so the children may leave gaps in their parent.
                if (c.triangles.empty()) continue;
                const int32_t child = build(c, depth + 1);
                if (previous == COB_BoxTree::None) tree->nodes[size_t(self)].firstChild = child;
                else tree->nodes[size_t(previous)].nextSibling = child;
                previous = child;
            }
        return self;
    };
    build(root, 0);
    return tree;
}

// Touching counts as overlap, and z plays no part. For the triangle (0,0), (4,0), (0,4) and the
// box (3,3) to (5,5), both axis tests pass, but along the slanted edge's normal (4,4) the triangle
// spans 0 to 16 and the box starts at 24, so the answer is false.
bool COB_TriangleBoxOverlap2D(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& min,
                              const Vector3& max) {
    // Separating axes: the box's two and the triangle's three edge normals.
    if (std::max({a.x, b.x, c.x}) < min.x || std::min({a.x, b.x, c.x}) > max.x) return false;
    if (std::max({a.y, b.y, c.y}) < min.y || std::min({a.y, b.y, c.y}) > max.y) return false;
    const Vector3* t[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        const Vector3& p = *t[k];
        const Vector3& q = *t[(k + 1) % 3];
        const double nx = double(q.y) - p.y, ny = double(p.x) - q.x;
        const double tri[2] = {nx * p.x + ny * p.y, nx * t[(k + 2) % 3]->x + ny * t[(k + 2) % 3]->y};
        const double lo = std::min(tri[0], tri[1]), hi = std::max(tri[0], tri[1]);
        const double bx[4] = {nx * min.x + ny * min.y, nx * max.x + ny * min.y, nx * min.x + ny * max.y,
                              nx * max.x + ny * max.y};
        if (*std::max_element(bx, bx + 4) < lo || *std::min_element(bx, bx + 4) > hi) return false;
    }
    return true;
}

namespace {

// The fan is open: four points make three triangles around the centre, with none from last to
// first. The bounds must share a real area, so a fan that only touches the box's side is turned
// away before the triangle tests.
bool FanOverlaps(const COB_Box& box, const Vector3& centre, const std::vector<Vector3>& fan) {
    if (fan.size() < 2) return false;
    float mnx = centre.x, mxx = centre.x, mny = centre.y, mxy = centre.y;
    for (const Vector3& p : fan) {
        mnx = std::min(mnx, p.x), mxx = std::max(mxx, p.x);
        mny = std::min(mny, p.y), mxy = std::max(mxy, p.y);
    }
    const float ox = std::min(mxx, box.max.x) - std::max(mnx, box.min.x);
    const float oy = std::min(mxy, box.max.y) - std::max(mny, box.min.y);
    if (!(ox > 0.0f && oy > 0.0f)) return false;
    for (size_t j = 0; j + 1 < fan.size(); ++j)
        if (COB_TriangleBoxOverlap2D(centre, fan[j], fan[j + 1], box.min, box.max)) return true;
    return false;
}

}  // namespace

// Unlike the point search, this skips the whole subtree of a box the fans miss. Only leaves take
// the pair, and touched is emptied first, so the caller must have used any earlier list.
void COB_BoxTreeInsert(COB_BoxTree& tree, COB_Box::Item pair, const Vector3& centre, const std::vector<Vector3> fans[2],
                       std::vector<int32_t>& touched) {
    touched.clear();
    DepthFirst(tree, [&](const COB_BoxTree::Node& node) {
        COB_Box& box = tree.boxes[size_t(node.box)];
        if (!FanOverlaps(box, centre, fans[0]) && !FanOverlaps(box, centre, fans[1])) return Next::Skip;
        if (node.firstChild != COB_BoxTree::None) return Next::Descend;
        // Comparing with the last item is enough to keep one call from adding the pair twice when
        // several leaves share a box.
        if (box.items.empty() || box.items.back().layer != pair.layer || box.items.back().node != pair.node) {
            box.items.push_back(pair);
            touched.push_back(node.box);
        }
        return Next::Skip;
    });
}

// Takes out at most one match per listed box by moving the last item into its place, so the order
// of items is not kept. Indices outside the tree are passed over.
void COB_BoxTreeRemove(COB_BoxTree& tree, COB_Box::Item pair, const std::vector<int32_t>& boxes) {
    for (int32_t b : boxes) {
        if (b < 0 || size_t(b) >= tree.boxes.size()) continue;
        auto& items = tree.boxes[size_t(b)].items;
        for (size_t i = items.size(); i-- > 0;)
            if (items[i].layer == pair.layer && items[i].node == pair.node) {
                items[i] = items.back();
                items.pop_back();
                break;
            }
    }
}
