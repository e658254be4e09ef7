#include "ui/kit/Tree.h"

namespace vesk {

namespace {

bool IsRed(const TreeLinks* n) { return n && n->colour == TreeRed; }

// A child by side: 0 left, 1 right. The mirror cases below are one code
// with the side as a value.
TreeLinks*& Side(TreeLinks* n, int side) { return side ? n->right : n->left; }

// The last node down that side.
TreeLinks* Outermost(TreeLinks* n, int side) {
    while (Side(n, side)) n = Side(n, side);
    return n;
}

// Puts v where u hangs (v may be null).
void Replace(TreeLinks* u, TreeLinks* v, TreeHeader& h) {
    TreeLinks* p = u->parent;
    if (p == &h)
        h.parent = v;
    else if (p->left == u)
        p->left = v;
    else
        p->right = v;
    if (v) v->parent = p;
}

// x goes down on the given side, its child from the other side up.
void Rotate(TreeLinks* x, int side, TreeHeader& h) {
    TreeLinks* y = Side(x, !side);
    Side(x, !side) = Side(y, side);
    if (Side(y, side)) Side(y, side)->parent = x;
    Replace(x, y, h);
    Side(y, side) = x;
    x->parent = y;
}

}  // namespace

void TreeInsertRebalance(bool toLeft, TreeLinks* x, TreeLinks* parent, TreeHeader& h) {
    x->left = x->right = nullptr;
    x->parent = parent;
    x->colour = TreeRed;
    if (parent == &h) {
        h.parent = h.left = h.right = x;
    } else if (toLeft) {
        parent->left = x;
        if (h.left == parent) h.left = x;
    } else {
        parent->right = x;
        if (h.right == parent) h.right = x;
    }
    ++h.count;

    while (x != h.parent && IsRed(x->parent)) {
        TreeLinks* p = x->parent;
        TreeLinks* g = p->parent;  // p is red, so not the root
        const int side = g->right == p;
        TreeLinks* uncle = Side(g, !side);
        if (IsRed(uncle)) {
            p->colour = uncle->colour = TreeBlack;
            g->colour = TreeRed;
            x = g;
            continue;
        }
        if (x == Side(p, !side)) {
            Rotate(p, side, h);
            p = x;
        }
        Rotate(g, !side, h);
        p->colour = TreeBlack;
        g->colour = TreeRed;
        break;
    }
    h.parent->colour = TreeBlack;
}

void TreeEraseRebalance(TreeLinks* z, TreeHeader& h) {
    // An end node has no child on its own side: the next end is below on
    // the other side, else its parent (the header for the last node).
    for (int side = 0; side < 2; ++side)
        if (Side(&h, side) == z) Side(&h, side) = Side(z, !side) ? Outermost(Side(z, !side), side) : z->parent;

    // x takes the removed position (maybe null, so its parent is kept).
    TreeLinks* x;
    TreeLinks* xParent;
    uint32_t removedColour = z->colour;
    if (!z->left || !z->right) {
        x = z->left ? z->left : z->right;
        xParent = z->parent;
        Replace(z, x, h);
    } else {
        // The successor y moves into z's place, so no other node moves.
        TreeLinks* y = Outermost(z->right, 0);
        removedColour = y->colour;
        x = y->right;
        if (y->parent == z) {
            xParent = y;
        } else {
            xParent = y->parent;
            Replace(y, x, h);
            y->right = z->right;
            y->right->parent = y;
        }
        Replace(z, y, h);
        y->left = z->left;
        y->left->parent = y;
        y->colour = z->colour;
    }
    --h.count;
    if (h.count == 0) {
        h.Reset();
        return;
    }
    if (removedColour != TreeBlack) return;

    while (x != h.parent && !IsRed(x)) {
        const int side = xParent->left == x ? 0 : 1;
        // A black-short x always has a sibling.
        TreeLinks* w = Side(xParent, !side);
        if (IsRed(w)) {
            w->colour = TreeBlack;
            xParent->colour = TreeRed;
            Rotate(xParent, side, h);
            w = Side(xParent, !side);
        }
        if (!IsRed(w->left) && !IsRed(w->right)) {
            w->colour = TreeRed;
            x = xParent;
            xParent = x->parent;
            continue;
        }
        if (!IsRed(Side(w, !side))) {
            Side(w, side)->colour = TreeBlack;
            w->colour = TreeRed;
            Rotate(w, !side, h);
            w = Side(xParent, !side);
        }
        w->colour = xParent->colour;
        xParent->colour = TreeBlack;
        Side(w, !side)->colour = TreeBlack;
        Rotate(xParent, side, h);
        x = h.parent;
    }
    if (x) x->colour = TreeBlack;
}

TreeLinks* TreeSuccessor(const TreeLinks* x, const TreeHeader& h) {
    if (x->right) return Outermost(x->right, 0);
    const TreeLinks* p = x->parent;
    while (p != &h && x == p->right) {
        x = p;
        p = p->parent;
    }
    return const_cast<TreeLinks*>(p);
}

}  // namespace vesk
