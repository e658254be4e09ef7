// The packed k-d tree: its block layout under splits, the box walks and
// their edge on a split value, and the two-axis leaf splitting.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "core/SparseTree.h"

namespace {

// A two-axis item: its box first, as the walks read it.
struct Item {
    float box[4];  // min x, min y, max x, max y
};

std::vector<SparseTreeLeaf*> InBox(const SparseTree& t, float x0, float y0, float x1, float y1) {
    DynArray<SparseTreeLeaf*> out;
    const float lo[2] = {x0, y0}, hi[2] = {x1, y1};
    t.CollectInBox(SparseTree::Root(), lo, hi, out);
    return {out.begin(), out.end()};
}

void Fill(SparseTree& t, std::vector<Item>& items) {
    for (Item& i : items) t.InsertInBox(SparseTree::Root(), &i.box[0], &i.box[2], &i);
}

uint32_t Word(float split, uint32_t axis) {
    uint32_t w;
    std::memcpy(&w, &split, 4);
    return (w & ~3u) | axis;
}

TEST(SparseTree, AfterResetAnyBoxReachesTheOneLeaf) {
    SparseTree t;
    EXPECT_EQ(t.BlockCount(), 1u);
    EXPECT_EQ(t.BlockCapacity(), 16u);
    EXPECT_EQ(t.Blocks()[0].words[7], 0u);
    const float boxes[][4] = {{0, 0, 0, 0}, {-1e30f, -1e30f, 1e30f, 1e30f}, {5, 5, 4, 4}, {-3, 2, -1, 9}};
    for (const auto& b : boxes) {
        const std::vector<SparseTreeLeaf*> leaves = InBox(t, b[0], b[1], b[2], b[3]);
        ASSERT_EQ(leaves.size(), 1u);
        EXPECT_NE(leaves[0], nullptr);
    }
}

TEST(SparseTree, TwelveItemsAlongXSplitBetweenItemEndsWithFourWhollyOnEachSide) {
    SparseTree t;
    t.minLeafSize = 1.0f;
    std::vector<Item> items;
    for (int i = 0; i < 12; ++i) items.push_back({{float(i * 10), 0, float(i * 10 + 8), 1}});
    Fill(t, items);
    const float lo[2] = {0, 0}, hi[2] = {120, 1};
    ASSERT_EQ(t.SplitLeaves(SparseTree::Root(), lo, hi), 1u);
    const uint32_t root = t.Word(SparseTree::Root());
    ASSERT_FALSE(SparseTree::IsLeaf(root));
    EXPECT_EQ(root & 3, 0u);
    const float s = SparseTree::SplitValue(root);
    int left = 0, right = 0;
    bool betweenEnds = false;
    for (const Item& i : items) {
        left += i.box[2] < s;
        right += i.box[0] > s;
    }
    for (size_t i = 0; i + 1 < items.size(); ++i)
        betweenEnds |= s > items[i].box[2] && s < items[i + 1].box[0];
    EXPECT_GE(left, 4);
    EXPECT_GE(right, 4);
    EXPECT_TRUE(betweenEnds) << s;
    // Every item still lies in a leaf its box reaches.
    for (Item& i : items) {
        bool found = false;
        for (SparseTreeLeaf* l : InBox(t, i.box[0], i.box[1], i.box[2], i.box[3]))
            found |= l->items.Find(&i) >= 0;
        EXPECT_TRUE(found);
    }
}

TEST(SparseTree, LeavesTooSmallFewOrAlikeStayWhole) {
    struct Case {
        const char* name;
        int count;
        bool identical;
        float minLeafSize;
    };
    const Case cases[] = {
        {"identical", 12, true, 0.0f},
        {"below capacity", 11, false, 0.0f},
        {"narrower than the minimum", 12, false, 1000.0f},
    };
    for (const Case& c : cases) {
        SparseTree t;
        t.minLeafSize = c.minLeafSize;
        std::vector<Item> items;
        for (int i = 0; i < c.count; ++i) {
            const float x = c.identical ? 0.0f : float(i * 10);
            items.push_back({{x, x, x + 8, x + 8}});
        }
        Fill(t, items);
        const float lo[2] = {0, 0}, hi[2] = {120, 120};
        EXPECT_EQ(t.SplitLeaves(SparseTree::Root(), lo, hi), 0u) << c.name;
        EXPECT_TRUE(SparseTree::IsLeaf(t.Word(SparseTree::Root()))) << c.name;
    }
}

TEST(SparseTree, ABoxOnTheSplitValueReachesNoLeaf) {
    SparseTree t;
    SparseTreeNode a, b;
    ASSERT_TRUE(t.MakeChildren(SparseTree::Root(), a, b));
    t.Word(a) = SparseTree::LeafTag;
    t.Word(b) = SparseTree::LeafTag;
    t.Word(SparseTree::Root()) = Word(4.0f, 1);
    const float s = SparseTree::SplitValue(t.Word(SparseTree::Root()));
    EXPECT_TRUE(InBox(t, 0, s, 10, s).empty());
    EXPECT_EQ(t.CountLeaves(SparseTree::Root()), 2u);
}

// Every leaf word below the root, each reached once.
std::vector<uint32_t> Reachable(const SparseTree& t) {
    std::vector<uint32_t> leaves;
    std::vector<SparseTreeNode> stack = {SparseTree::Root()};
    // A child link pointing back up would walk for ever.
    for (uint32_t steps = 0; !stack.empty(); ++steps) {
        if (steps > 1000) return {};
        const SparseTreeNode n = stack.back();
        stack.pop_back();
        const uint32_t w = t.Word(n);
        if (SparseTree::IsLeaf(w)) {
            leaves.push_back(w >> 2);
            continue;
        }
        SparseTreeNode x, y;
        t.GetChildren(n, x, y);
        if (y.block >= t.BlockCount()) return {};
        stack.push_back(y);
        stack.push_back(x);
    }
    return leaves;
}

// Bottom nodes split out of order, one of them after a child block got
// children of its own: every pair lies in position order and every leaf
// stays reachable in depth-first order.
TEST(SparseTree, ChildBlocksFollowTheBottomNodesInPositionOrder) {
    SparseTree t;
    uint32_t next = 100;
    // A block's upper nodes inner, its bottom nodes numbered leaves.
    auto fill = [&](uint32_t block, uint32_t base) {
        for (uint32_t p = 0; p < 3; ++p) t.Word({block, p}) = Word(float(p), 0);
        for (uint32_t p = 3; p < 7; ++p) t.Word({block, p}) = ((base + p) << 2) | 3;
    };
    auto split = [&](SparseTreeNode n) {
        SparseTreeNode a, b;
        ASSERT_TRUE(t.MakeChildren(n, a, b));
        t.Word(n) = Word(1.0f, 1);
        t.Word(a) = (next++ << 2) | 3;
        t.Word(b) = (next++ << 2) | 3;
    };
    fill(0, 10);
    split({0, 4});                    // root pair of node 4: blocks 1, 2
    SparseTreeNode a4, b4;
    t.GetChildren({0, 4}, a4, b4);
    fill(a4.block, 20);
    split({a4.block, 5});             // block 1 gets children
    split({0, 6});                    // inserted after node 4's pair
    split({0, 3});                    // inserted before every pair
    EXPECT_EQ(t.Blocks()[0].words[7] & 0xF, 0b1011u);
    EXPECT_EQ(t.BlockCount(), 9u);
    uint32_t previous = 0;
    for (uint32_t p : {3u, 4u, 6u}) {
        SparseTreeNode a, b;
        t.GetChildren({0, p}, a, b);
        EXPECT_EQ(b.block, a.block + 1) << p;
        EXPECT_GT(a.block, previous) << p;
        previous = a.block;
    }
    // Depth first: node 3's pair (made last), node 4's block with the pair
    // under its node 5, then node 4's second child, node 5 of the root and
    // node 6's pair.
    EXPECT_EQ(Reachable(t), (std::vector<uint32_t>{106, 107, 23, 24, 102, 103, 26, 101, 15, 104, 105}));
    // Nothing the destructor would take for an item list.
    for (uint32_t b = 0; b < t.BlockCount(); ++b)
        for (uint32_t p = 0; p < 7; ++p) t.Word({b, p}) = SparseTree::LeafTag;
}

TEST(SparseTree, SplitTreesFindEveryItemABoxReachesAsABruteForceSearchDoes) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(0, 1000), size(1, 40);
    for (int round = 0; round < 4; ++round) {
        SparseTree t;
        t.minLeafSize = 8.0f;
        std::vector<Item> items(400);
        for (Item& i : items) {
            const float x = pos(rng), y = pos(rng);
            i = {{x, y, x + size(rng), y + size(rng)}};
        }
        Fill(t, items);
        const float lo[2] = {0, 0}, hi[2] = {1040, 1040};
        ASSERT_EQ(t.SplitLeaves(SparseTree::Root(), lo, hi), 1u);
        EXPECT_GT(t.CountLeaves(SparseTree::Root()), 20u);
        for (int q = 0; q < 50; ++q) {
            const float x = pos(rng), y = pos(rng), w = size(rng) * 3, h = size(rng) * 3;
            std::set<const Item*> got;
            for (SparseTreeLeaf* l : InBox(t, x, y, x + w, y + h))
                for (void* p : l->items) got.insert(static_cast<const Item*>(p));
            for (const Item& i : items) {
                const bool overlaps = i.box[0] < x + w && i.box[2] > x && i.box[1] < y + h && i.box[3] > y;
                if (overlaps) {
                    EXPECT_TRUE(got.count(&i)) << round << " " << q;
                }
            }
        }
        // The leaves' rectangles tile the root's.
        DynArray<SparseTreeLeafRect> rects;
        const float root[4] = {0, 0, 1040, 1040};
        t.CollectLeaves(SparseTree::Root(), root, rects);
        EXPECT_EQ(rects.Count(), t.CountLeaves(SparseTree::Root()));
        double area = 0;
        for (const SparseTreeLeafRect& r : rects) area += double(r.rect[2] - r.rect[0]) * (r.rect[3] - r.rect[1]);
        EXPECT_NEAR(area, 1040.0 * 1040.0, 1.0);
        // Removing an item takes it out of every leaf it was in.
        DynArray<SparseTreeLeaf*> touched;
        t.RemoveInBox(SparseTree::Root(), &items[7].box[0], &items[7].box[2], &items[7], touched);
        EXPECT_GT(touched.Count(), 0u);
        for (const SparseTreeLeafRect& r : rects) EXPECT_LT(r.leaf->items.Find(&items[7]), 0);
        t.FreeNode(SparseTree::Root());
    }
}

TEST(SparseTree, APolygonKeepsOnlyTheLeavesItMeets) {
    SparseTree t;
    t.minLeafSize = 1.0f;
    std::vector<Item> items;
    for (int i = 0; i < 48; ++i) items.push_back({{float(i % 12) * 10, float(i / 12) * 10, float(i % 12) * 10 + 8,
                                                   float(i / 12) * 10 + 8}});
    Fill(t, items);
    const float lo[2] = {0, 0}, hi[2] = {120, 40};
    t.SplitLeaves(SparseTree::Root(), lo, hi);
    // The half plane x <= 30 (outward normal +x).
    const float lines[1][4] = {{1, 0, 0, -30}};
    const float root[4] = {0, 0, 120, 40};
    DynArray<SparseTreeLeafRect> in, all;
    t.CollectInPolygon(SparseTree::Root(), lines, 1, root, in);
    t.CollectLeaves(SparseTree::Root(), root, all);
    ASSERT_GT(all.Count(), in.Count());
    uint32_t meeting = 0;
    for (const SparseTreeLeafRect& r : all) meeting += r.rect[0] <= 30.0f;
    EXPECT_EQ(in.Count(), meeting);
    for (const SparseTreeLeafRect& r : in) EXPECT_LE(r.rect[0], 30.0f);
    t.FreeNode(SparseTree::Root());
}

}  // namespace
