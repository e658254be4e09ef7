#pragma once

// A geometry's search tree walked depth first, the run-time tree and the
// stored one seen alike: the caller decides from each node's decoded box
// whether to enter it, and is handed the node's triangle lists. A stored
// tree comes from a file, so every child and entry is checked as the walk
// meets it; a child index must lie past its parent, so every walk ends.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryTree.h"

struct Z3D_RuntimeTreeView {
    const Z3D_TriangleTree& t;
    const float* Min() const { return t.min; }
    const float* Max() const { return t.max; }
    uint32_t Count() const { return t.NodeCount(); }
    const uint8_t* QuantMin(uint32_t n) const { return t.nodes[n].quantMin; }
    const uint8_t* QuantMax(uint32_t n) const { return t.nodes[n].quantMax; }
    uint32_t Children(uint32_t n, uint32_t* first) const { return t.GetChildren(n, first); }
    template <class F>
    bool Lists(uint32_t n, F&& f) const {
        if (t.nodes[n].Kind() != 0) return false;
        for (const Z3D_TriangleTree::Entry& e : t.nodes[n].entries)
            if (f(e.element, e.triangles.data(), uint32_t(e.triangles.size()))) return true;
        return false;
    }
};

struct Z3D_StoredTreeView {
    const Z3D_StoredSearchTree& t;
    const float* Min() const { return t.min; }
    const float* Max() const { return t.max; }
    uint32_t Count() const { return uint32_t(t.nodes.size()); }
    const uint8_t* QuantMin(uint32_t n) const { return t.nodes[n].quantMin; }
    const uint8_t* QuantMax(uint32_t n) const { return t.nodes[n].quantMax; }
    uint32_t Children(uint32_t n, uint32_t* first) const {
        const uint32_t kind = t.nodes[n].word & 3u;
        *first = kind ? t.nodes[n].word >> 2 : 0;
        return kind ? 1u << kind : 0;
    }
    template <class F>
    bool Lists(uint32_t n, F&& f) const {
        const Z3D_StoredSearchTree::Node& node = t.nodes[n];
        if (node.word & 3u) return false;
        size_t at = node.firstEntry;
        const size_t size = t.entries.size();
        for (uint32_t i = 0, count = node.word >> 2; i < count; ++i) {
            if (at + 2 > size) return false;
            const uint32_t element = t.entries[at], k = t.entries[at + 1];
            if (at + 2 + k > size) return false;
            if (f(element, t.entries.data() + at + 2, k)) return true;
            at += 2 + k;
        }
        return false;
    }
};

// enter(lo, hi) -> whether to visit the node with that decoded box;
// lists(element, triangles, count) -> true to end the walk. A node's own
// lists come before its children, the children in order.
template <class Tree, class Enter, class Lists>
void Z3D_WalkTree(const Tree& tree, std::vector<uint32_t>& stack, Enter&& enter, Lists&& lists) {
    const uint32_t count = tree.Count();
    stack.clear();
    if (count) stack.push_back(0);
    const float* bmin = tree.Min();
    const float* bmax = tree.Max();
    while (!stack.empty()) {
        const uint32_t node = stack.back();
        stack.pop_back();
        mth::Vector3 lo, hi;
        const uint8_t* qmin = tree.QuantMin(node);
        const uint8_t* qmax = tree.QuantMax(node);
        for (int a = 0; a < 3; ++a) {
            const float extent = bmax[a] - bmin[a];
            lo[a] = bmin[a] + extent * qmin[a] * (1.0f / 255.0f);
            hi[a] = bmin[a] + extent * qmax[a] * (1.0f / 255.0f);
        }
        if (!enter(lo, hi)) continue;
        if (tree.Lists(node, lists)) return;
        uint32_t first = 0;
        const uint32_t children = tree.Children(node, &first);
        if (!children || first <= node || first + children > count) continue;
        for (uint32_t i = children; i-- > 0;) stack.push_back(first + i);
    }
}

// The geometry's run-time tree when it has one, else its stored tree;
// false when it has neither (nothing walked).
template <class Enter, class Lists>
bool Z3D_WalkGeometryTree(const Z3D_geometric& g, std::vector<uint32_t>& stack, Enter&& enter, Lists&& lists) {
    if (g.searchTree && g.searchTree->NodeCount() > 0) {
        Z3D_WalkTree(Z3D_RuntimeTreeView{*g.searchTree}, stack, enter, lists);
        return true;
    }
    if (g.storedTree.nodes.empty()) return false;
    Z3D_WalkTree(Z3D_StoredTreeView{g.storedTree}, stack, enter, lists);
    return true;
}
