#pragma once

// Compact k-d tree of axis-aligned boxes. Node words are packed seven to a
// 32-byte block (a complete binary tree of depth 3, word 7 the block's
// header: bits 0-3 which bottom nodes have children, bits 4-31 the index of
// the block holding their first pair). A node word whose low two bits are 3
// is a leaf: the rest is the index of its item list (none for the bare 3);
// otherwise the low bits are the split axis and the word read as a float
// is the split value. Items straddling a split lie in every leaf they reach.
//
// The two-axis walks and splitting read an item as starting with its box
// {min x, min y, max x, max y}. The world's object tree uses the same
// layout over three axes through Insert, Remove, Move, Rebuild and the
// queries, with boxes of its own.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/DynArray.h"
#include "core/math/Vector3.h"

struct alignas(32) SparseTreeBlock {
    uint32_t words[8];
};
static_assert(sizeof(SparseTreeBlock) == 32);

// A leaf's item list and one word for its owner.
struct SparseTreeLeaf {
    DynArray<void*> items;
    uintptr_t owner = 0;
};

// A node by block index and position: word addresses move when blocks are
// inserted, these stay valid for every block before the insertion.
struct SparseTreeNode {
    uint32_t block = 0;
    uint32_t position = 0;
};

struct SparseTreeLeafRect {
    float rect[4];  // min x, min y, max x, max y
    SparseTreeLeaf* leaf;
};

struct SparseTreeBox {
    mth::Vector3 minimum;
    mth::Vector3 maximum;
    bool operator==(const SparseTreeBox&) const = default;
};

class SparseTree {
public:
    static constexpr uint32_t LeafTag = 3;

    SparseTree();
    ~SparseTree();
    SparseTree(const SparseTree&) = delete;
    SparseTree& operator=(const SparseTree&) = delete;

    // 16 blocks (1 when that fails), one block, an empty root leaf (the bare
    // word when its list cannot be had). Whatever the tree held is dropped
    // without being freed: FreeNode the root first.
    void Reset();
    // Exactly n blocks; the count is cut to them. False when they cannot be had.
    bool SetCapacity(uint32_t n);
    static SparseTreeNode Root() { return {0, 0}; }
    uint32_t& Word(SparseTreeNode n) { return m_blocks[n.block].words[n.position]; }
    uint32_t Word(SparseTreeNode n) const { return m_blocks[n.block].words[n.position]; }
    static bool IsLeaf(uint32_t word) { return (word & 3) == LeafTag; }
    static float SplitValue(uint32_t word);
    // The item list of a leaf word (null for the bare word or a stale index).
    SparseTreeLeaf* LeafOf(uint32_t word) const;

    void GetChildren(SparseTreeNode node, SparseTreeNode& first, SparseTreeNode& second) const;
    // The children of a node about to split, blocks inserted as needed;
    // false when the blocks cannot be had (nothing changed).
    bool MakeChildren(SparseTreeNode node, SparseTreeNode& first, SparseTreeNode& second);
    uint32_t CountLeaves(SparseTreeNode node) const;
    void CollectLeaves(SparseTreeNode node, const float rect[4], DynArray<SparseTreeLeafRect>& out) const;
    void FreeNode(SparseTreeNode node);

    // Box walks: a box lying exactly on a split value reaches no leaf.
    void InsertInBox(SparseTreeNode node, const float* min, const float* max, void* item);
    void InsertInBoxCollect(SparseTreeNode node, const float* min, const float* max, void* item,
                            DynArray<SparseTreeLeaf*>& out);
    void RemoveInBox(SparseTreeNode node, const float* min, const float* max, void* item,
                     DynArray<SparseTreeLeaf*>& out);
    void CollectInBox(SparseTreeNode node, const float* min, const float* max, DynArray<SparseTreeLeaf*>& out) const;
    // Leaves whose rectangles meet the convex region of lines (a, b, -, d)
    // with outward normals.
    void CollectInPolygon(SparseTreeNode node, const float (*lines)[4], uint32_t lineCount, const float rect[4],
                          DynArray<SparseTreeLeafRect>& out) const;
    // Two-axis splitting of the leaves below the node; 1 when it split.
    uint32_t SplitLeaves(SparseTreeNode node, const float boxMin[2], const float boxMax[2]);

    uint32_t BlockCount() const { return m_count; }
    uint32_t BlockCapacity() const { return m_capacity; }
    const SparseTreeBlock* Blocks() const { return m_blocks; }

    uint32_t spare = 0;
    float bounds[4] = {};
    uint32_t minSplitScore = 4;
    uint32_t leafCapacity = 12;
    float minLeafSize = 0.0f;
    uint32_t changeCounter = 0;

    // ---- the world's three-axis use: entries keyed by their object, in
    // every leaf their box touches (boxes on a split go to both sides).
    void Insert(void* object, const SparseTreeBox& box);
    void Remove(void* object, const SparseTreeBox& box);
    // Nothing when the boxes are equal.
    void Move(void* object, const SparseTreeBox& newBox, const SparseTreeBox& oldBox);
    void Rebuild();
    // Every leaf and entry freed; one empty leaf left.
    void Destroy();
    // Objects whose boxes the segment crosses, or that overlap the box, each once.
    void QuerySegment(const mth::Vector3& start, const mth::Vector3& end, std::vector<void*>& out) const;
    void QueryBox(const SparseTreeBox& box, std::vector<void*>& out) const;
    size_t ObjectCount() const { return m_entries.size(); }
    size_t LeafCount() const { return CountLeaves(Root()); }

private:
    struct Entry {
        SparseTreeBox box;
        void* object;
    };
    uint32_t NewLeaf();
    void FreeLeaf(uint32_t word);
    bool InsertBlocks(uint32_t at, uint32_t n);
    // A leaf goes to out with the rectangle (true); an inner node gives its
    // children and their rectangles cut at its split.
    bool LeafOrCut(SparseTreeNode node, const float rect[4], DynArray<SparseTreeLeafRect>& out, float lo[4],
                   float hi[4], SparseTreeNode& a, SparseTreeNode& b) const;
    template <class ItemBox>
    uint32_t Split(SparseTreeNode node, uint32_t axes, float* boxMin, float* boxMax, const ItemBox& itemBox);
    template <class AtLeaf>
    void Walk(SparseTreeNode node, const float* min, const float* max, bool inclusive, const AtLeaf& atLeaf) const;
    void SplitWorld();

    SparseTreeBlock* m_blocks = nullptr;
    uint32_t m_count = 0, m_capacity = 0;
    // Item lists by index (0 unused: the bare leaf word), and the free indices.
    DynArray<SparseTreeLeaf*> m_leaves;
    DynArray<uint32_t> m_freeLeaves;
    std::unordered_map<void*, Entry*> m_entries;
};
