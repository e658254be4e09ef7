#pragma once
// The kit's ordered map: a red-black tree whose nodes come from the kit's
// memory (a player's pool set, or the general hook with owner 0 for
// kit-global trees, which may outlive the pools), never the C++ heap. Keys are ordered by Less
// (pointer keys by address). Erasing a node leaves every other node where
// it was, so erasing the current element while walking is safe when the
// walk continues from Erase's answer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <utility>

#include "ui/kit/Kit.h"
#include "ui/kit/Pools.h"

namespace vesk {

struct TreeLinks {
    TreeLinks* left = nullptr;
    TreeLinks* right = nullptr;
    TreeLinks* parent = nullptr;
    uint32_t colour = 0;  // 0 red, 1 black
};

// The header doubles as the end node: left is the leftmost node, right the
// rightmost, parent the root (the root's parent is the header); all point
// to the header itself while the tree is empty.
struct TreeHeader : TreeLinks {
    TreeHeader() { Reset(); }
    void Reset() {
        left = right = this;
        parent = nullptr;
        colour = 0;
        count = 0;
    }
    size_t count = 0;
};

constexpr uint32_t TreeRed = 0, TreeBlack = 1;

// Links the new leaf x under parent (as its left child when toLeft; the
// header for the first node), then recolours and rotates.
void TreeInsertRebalance(bool toLeft, TreeLinks* x, TreeLinks* parent, TreeHeader& header);
// Unlinks z and rebalances; the node is the caller's to free.
void TreeEraseRebalance(TreeLinks* z, TreeHeader& header);
// The next node in order, the header after the last.
TreeLinks* TreeSuccessor(const TreeLinks* x, const TreeHeader& header);

// The value of a set's nodes.
struct TreeNone {};

template <typename Key, typename Value = TreeNone, typename Less = std::less<Key>>
class Tree {
public:
    struct Node : TreeLinks {
        Key key;
        [[no_unique_address]] Value value;
    };
    static_assert(alignof(Node) <= 8, "tree nodes come from 8-byte aligned kit memory");

    class Iterator {
    public:
        Iterator(TreeLinks* n, const TreeHeader* h) : n_(n), h_(h) {}
        Node& operator*() const { return *static_cast<Node*>(n_); }
        Node* operator->() const { return static_cast<Node*>(n_); }
        Iterator& operator++() {
            n_ = TreeSuccessor(n_, *h_);
            return *this;
        }
        bool operator==(const Iterator& o) const { return n_ == o.n_; }
        bool operator!=(const Iterator& o) const { return n_ != o.n_; }

    private:
        friend class Tree;
        TreeLinks* n_;
        const TreeHeader* h_;
    };

    // Nodes from the set's pools, or kit-global memory (owner 0) without one.
    explicit Tree(PoolSet* pools = nullptr) : pools_(pools) {}
    ~Tree() { Clear(); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    size_t Size() const { return header_.count; }
    bool Empty() const { return header_.count == 0; }
    Iterator begin() { return {header_.left, &header_}; }
    Iterator end() { return {&header_, &header_}; }
    const TreeHeader& Header() const { return header_; }

    Iterator Find(const Key& key) {
        TreeLinks* n = header_.parent;
        while (n) {
            const Key& k = static_cast<Node*>(n)->key;
            if (less_(key, k))
                n = n->left;
            else if (less_(k, key))
                n = n->right;
            else
                return {n, &header_};
        }
        return end();
    }
    bool Contains(const Key& key) { return Find(key) != end(); }

    // The key's node, made (with a value-initialised value) when absent;
    // second tells whether it was made. A null node when memory fails.
    std::pair<Node*, bool> FindOrInsert(const Key& key) {
        TreeLinks* parent = &header_;
        TreeLinks* n = header_.parent;
        bool toLeft = true;
        while (n) {
            parent = n;
            const Key& k = static_cast<Node*>(n)->key;
            if (less_(key, k)) {
                toLeft = true;
                n = n->left;
            } else if (less_(k, key)) {
                toLeft = false;
                n = n->right;
            } else {
                return {static_cast<Node*>(n), false};
            }
        }
        void* memory = pools_ ? VeskPlatform_Alloc(pools_, nullptr, sizeof(Node), nullptr, nullptr)
                              : Alloc(sizeof(Node), 8, 0);
        if (!memory) return {nullptr, false};
        Node* made = new (memory) Node{TreeLinks{}, key, Value{}};
        TreeInsertRebalance(toLeft, made, parent, header_);
        return {made, true};
    }
    // Keeps the value already there; false when present or memory fails.
    bool Insert(const Key& key, Value value) {
        auto [n, made] = FindOrInsert(key);
        if (made) n->value = std::move(value);
        return made;
    }

    // Answers the node after the erased one.
    Iterator Erase(Iterator it) {
        TreeLinks* n = it.n_;
        Iterator next{TreeSuccessor(n, header_), &header_};
        TreeEraseRebalance(n, header_);
        Destroy(static_cast<Node*>(n));
        return next;
    }
    bool Erase(const Key& key) {
        Iterator it = Find(key);
        if (it == end()) return false;
        Erase(it);
        return true;
    }

    // Frees every node, handing each key and value to release first.
    template <typename Release>
    void Clear(Release&& release) {
        FreeAll(header_.parent, release);
        header_.Reset();
    }
    void Clear() {
        Clear([](const Key&, Value&) {});
    }

private:
    template <typename Release>
    void FreeAll(TreeLinks* n, Release& release) {
        // Down the left spine iteratively, so only right subtrees recurse
        // (depth bounded by the tree's height).
        while (n) {
            FreeAll(n->right, release);
            TreeLinks* left = n->left;
            Node* node = static_cast<Node*>(n);
            release(static_cast<const Key&>(node->key), node->value);
            Destroy(node);
            n = left;
        }
    }
    void Destroy(Node* n) {
        n->~Node();
        if (pools_)
            VeskPlatform_Free(n);
        else
            Free(n);
    }

    TreeHeader header_;
    PoolSet* pools_;
    [[no_unique_address]] Less less_;
};

template <typename Key, typename Less = std::less<Key>>
using TreeSet = Tree<Key, TreeNone, Less>;

}  // namespace vesk
