#pragma once

// Sparse k-d tree of boxes keyed by an owner pointer: an entry sits in every
// leaf its box overlaps. Inserts split full leaves; Rebuild rebalances the
// whole tree after a bulk insert. Removal goes by the box the entry was
// inserted with, so callers keep that box.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

struct SparseTreeBox {
    mth::Vector3 minimum;
    mth::Vector3 maximum;
    bool operator==(const SparseTreeBox&) const = default;
};

class SparseTree {
public:
    SparseTree();
    ~SparseTree();
    SparseTree(const SparseTree&) = delete;
    SparseTree& operator=(const SparseTree&) = delete;

    void Insert(void* object, const SparseTreeBox& box);
    void Remove(void* object, const SparseTreeBox& box);
    // Nothing when the boxes are equal; otherwise remove with the old box and
    // insert with the new one.
    void Move(void* object, const SparseTreeBox& newBox, const SparseTreeBox& oldBox);
    // Rebuilds the splits from the entries present.
    void Rebuild();
    // Frees every node and entry (the tree is empty afterwards).
    void Destroy();

    // Objects whose boxes the segment from start to end crosses, each once.
    void QuerySegment(const mth::Vector3& start, const mth::Vector3& end, std::vector<void*>& out) const;
    // Objects whose boxes overlap the box, each once.
    void QueryBox(const SparseTreeBox& box, std::vector<void*>& out) const;

    // Distinct objects in the tree.
    size_t ObjectCount() const;
    size_t LeafCount() const;

private:
    struct Entry {
        void* object;
        SparseTreeBox box;
    };
    struct Node {
        int32_t lower = -1;  // -1: leaf
        int32_t upper = -1;
        int32_t axis = 0;
        float split = 0.0f;
        uint32_t depth = 0;
        std::vector<Entry> entries;  // leaves only
    };

    static void PushChildren(const Node& node, const SparseTreeBox& box, std::vector<int32_t>& stack);
    void InsertAt(int32_t node, const Entry& e);
    void SplitLeaf(int32_t node);
    void Collect(std::vector<Entry>& out) const;
    template <class Visit>
    void Walk(const SparseTreeBox& region, Visit&& visit) const;

    std::vector<Node> m_nodes;  // node 0 is the root
};
