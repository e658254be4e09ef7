/*
 * Keeps items in the leaves of a binary tree of axis-aligned cutting planes, packed seven nodes to
 * a block, and finds them by walking the branches a box reaches. An item that spans a plane is
 * stored in the leaves on both sides. There are two uses: callers may file their own items with
 * the InBox methods and call SplitLeaves, or use Insert, Remove and the queries, which file Entry
 * records owned by the tree. The two must not share a tree, because the queries read leaf items as
 * Entry records. Splitting may move blocks, so nodes are addressed by block number and position,
 * not by pointer.
 */
#include "core/SparseTree.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "core/Allocator.h"
#include "core/math/VectorOps.h"

namespace {

uint32_t BitsOf(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Boxes that merely touch count as overlapping, in line with the inclusive walk QueryBox uses.
bool Overlaps(const SparseTreeBox& a, const SparseTreeBox& b) {
    return a.minimum.x <= b.maximum.x && a.maximum.x >= b.minimum.x && a.minimum.y <= b.maximum.y &&
           a.maximum.y >= b.minimum.y && a.minimum.z <= b.maximum.z && a.maximum.z >= b.minimum.z;
}

// The segment start + t (end - start), t in [0, 1].
bool SegmentHitsBox(const mth::Vector3& s, const mth::Vector3& e, const SparseTreeBox& b) {
    return mth::MTH_SegmentIntersectsBox(s, e - s, b.minimum, b.maximum, 1.0f);
}

// An item stored in several leaves is found several times; this drops the repeats. Results before
// from stay as they were, and the new ones end up ordered by address, not by distance.
void SortUnique(std::vector<void*>& out, size_t from) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(from), out.end()), out.end());
}

// The two-axis item box: the item starts with {min x, min y, max x, max y}.
struct FlatBox {
    void operator()(void* item, uint32_t axis, float& lo, float& hi) const {
        const float* b = static_cast<const float*>(item);
        lo = b[axis];
        hi = b[axis + 2];
    }
};

struct Event {
    float value;
    uint32_t tag;  // 2i item min, 2i + 1 item max
};

}  // namespace

SparseTree::SparseTree() { Reset(); }

// Leaves and blocks were built in raw aligned memory, so destructors are called by hand. The last
// loop catches leaves that no node refers to.
SparseTree::~SparseTree() {
    if (m_count) FreeNode(Root());
    for (auto& [object, entry] : m_entries) delete entry;
    for (SparseTreeLeaf* leaf : m_leaves)
        if (leaf) {
            leaf->~SparseTreeLeaf();
            mem::GetAllocator().FreeAligned(leaf);
        }
    if (m_blocks) mem::GetAllocator().FreeAligned(m_blocks);
}

float SparseTree::SplitValue(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// Slot 0 is reserved and holds null, so a word with index 0 stands for no leaf and gives null
// here.
SparseTreeLeaf* SparseTree::LeafOf(uint32_t word) const {
    const uint32_t index = word >> 2;
    return index && index < m_leaves.Count() ? m_leaves[index] : nullptr;
}

// Answers the node word for a new leaf, or the bare LeafTag when none can be had. The word holds
// the slot number above the two tag bits, which is why slots stop at 2^30.
uint32_t SparseTree::NewLeaf() {
    if (m_leaves.Empty() && !m_leaves.Push(nullptr)) return LeafTag;
    void* block = mem::GetAllocator().TryAllocAligned(sizeof(SparseTreeLeaf), 16);
    if (!block) return LeafTag;
    auto* leaf = new (block) SparseTreeLeaf;
    uint32_t index;
    if (!m_freeLeaves.Empty()) {
        index = m_freeLeaves[m_freeLeaves.Count() - 1];
        m_freeLeaves.RemoveAt(m_freeLeaves.Count() - 1);
        m_leaves[index] = leaf;
    } else if (m_leaves.Count() < (1u << 30) && m_leaves.Push(leaf)) {
        index = m_leaves.Count() - 1;
    } else {
        leaf->~SparseTreeLeaf();
        mem::GetAllocator().FreeAligned(leaf);
        return LeafTag;
    }
    return index << 2 | LeafTag;
}

// A word without a leaf is ignored, so callers can pass on the result of a failed NewLeaf.
void SparseTree::FreeLeaf(uint32_t word) {
    SparseTreeLeaf* leaf = LeafOf(word);
    if (!leaf) return;
    leaf->~SparseTreeLeaf();
    mem::GetAllocator().FreeAligned(leaf);
    m_leaves[word >> 2] = nullptr;
    // A lost free index only leaves a slot unused.
    m_freeLeaves.Push(word >> 2);
}

bool SparseTree::SetCapacity(uint32_t n) {
    if (n == m_capacity) return true;
    // With no blocks in use there is nothing to carry over, so the old memory is given back before
    // the new is requested.
    if (m_blocks && m_count == 0) {
        mem::GetAllocator().FreeAligned(m_blocks);
        m_blocks = nullptr;
        m_capacity = 0;
    }
    void* block = n ? mem::GetAllocator().TryAllocAligned(size_t(n) * sizeof(SparseTreeBlock), 32) : nullptr;
    // When blocks are in use they are kept on failure, and the tree stays as it was.
    if (n && !block) return false;
    // A capacity below the current count cuts off the blocks at the end.
    const uint32_t keep = std::min(m_count, n);
    if (m_blocks) {
        if (keep) std::memcpy(block, m_blocks, size_t(keep) * sizeof(SparseTreeBlock));
        mem::GetAllocator().FreeAligned(m_blocks);
    }
    m_blocks = static_cast<SparseTreeBlock*>(block);
    m_capacity = n;
    m_count = keep;
    return true;
}

// Does not free the leaves the old nodes refer to; Destroy releases them first. If not even one
// block can be had, m_count stays 0, which Insert and the queries test for.
void SparseTree::Reset() {
    m_count = 0;
    if (!SetCapacity(16)) SetCapacity(1);
    if (m_capacity == 0) return;
    m_count = 1;
    std::memset(&m_blocks[0], 0, sizeof(SparseTreeBlock));
    m_blocks[0].words[0] = NewLeaf();
    spare = 0;
}

// Opens a gap of n zeroed blocks. Child indices in the block headers are not adjusted here;
// MakeChildren does that. The storage may move, so references into m_blocks do not survive the
// call.
bool SparseTree::InsertBlocks(uint32_t at, uint32_t n) {
    if (at > m_count) return false;
    if (m_count + n > m_capacity && !SetCapacity(m_count + n)) return false;
    std::memmove(&m_blocks[at + n], &m_blocks[at], size_t(m_count - at) * sizeof(SparseTreeBlock));
    std::memset(&m_blocks[at], 0, size_t(n) * sizeof(SparseTreeBlock));
    m_count += n;
    return true;
}

void SparseTree::GetChildren(SparseTreeNode node, SparseTreeNode& first, SparseTreeNode& second) const {
    const uint32_t p = node.position;
    // Positions 0 to 2 have their children inside the same block: 0 has 1 and 2, 1 has 3 and 4, 2
    // has 5 and 6.
    if (p <= 2) {
        first = {node.block, 2 * p + 1};
        second = {node.block, 2 * p + 2};
        return;
    }
    // Word 7 holds the number of the first child block above four bits that tell which of
    // positions 3 to 6 have children. Pairs lie in position order, so with bits 0101 position 5
    // finds one pair before its own and starts at first + 2.
    const uint32_t header = m_blocks[node.block].words[7];
    const uint32_t i = (header >> 4) + 2 * uint32_t(std::popcount(header & ((1u << (p - 3)) - 1)));
    first = {i, 0};
    second = {i + 1, 0};
}

bool SparseTree::MakeChildren(SparseTreeNode node, SparseTreeNode& first, SparseTreeNode& second) {
    const uint32_t p = node.position;
    if (p <= 2) {
        GetChildren(node, first, second);
        return true;
    }
    // Copied, not referenced, because InsertBlocks may reallocate the blocks.
    const uint32_t header = m_blocks[node.block].words[7];
    const uint32_t index = header >> 4;
    uint32_t at;
    // Index 0 can mean no children, since block 0 holds the root and is never a child.
    if (index) {
        at = index + 2 * uint32_t(std::popcount(header & ((1u << (p - 3)) - 1)));
        if (!InsertBlocks(at, 2)) return false;
        // Every pair at or past the insertion moved up by two; this block's
        // own first pair did not when the new one goes before it.
        for (uint32_t b = 0; b < m_count; ++b) {
            if (b == node.block || b == at || b == at + 1) continue;
            uint32_t& h = m_blocks[b].words[7];
            if ((h >> 4) >= at) h += 2u << 4;
        }
        m_blocks[node.block].words[7] = header | (1u << (p - 3));
    } else {
        // A block's first pair goes to the end, so children lie behind their parent and later
        // insertions below a node do not change its block number. The index must fit the 28 bits
        // above the mask.
        at = m_count;
        if (at >= (1u << 28) || !InsertBlocks(at, 2)) return false;
        m_blocks[node.block].words[7] = (at << 4) | (header & 0xF) | (1u << (p - 3));
    }
    first = {at, 0};
    second = {at + 1, 0};
    return true;
}

uint32_t SparseTree::CountLeaves(SparseTreeNode node) const {
    if (IsLeaf(Word(node))) return 1;
    SparseTreeNode a, b;
    GetChildren(node, a, b);
    return CountLeaves(a) + CountLeaves(b);
}

// At a leaf it adds the leaf with its rectangle and answers true; otherwise it gives both children
// and their parts of the rectangle. Cutting {0, 0, 8, 4} on axis 0 at 3 gives {0, 0, 3, 4} and {3,
// 0, 8, 4}.
bool SparseTree::LeafOrCut(SparseTreeNode node, const float rect[4], DynArray<SparseTreeLeafRect>& out, float lo[4],
                           float hi[4], SparseTreeNode& a, SparseTreeNode& b) const {
    const uint32_t w = Word(node);
    if (IsLeaf(w)) {
        SparseTreeLeafRect r{{rect[0], rect[1], rect[2], rect[3]}, LeafOf(w)};
        out.Push(r);
        return true;
    }
    std::memcpy(lo, rect, 4 * sizeof(float));
    std::memcpy(hi, rect, 4 * sizeof(float));
    const uint32_t axis = w & 3;
    // A cut on the third axis does not divide the flat rectangle, so both children keep all of it.
    if (axis < 2) {
        lo[axis + 2] = SplitValue(w);
        hi[axis] = SplitValue(w);
    }
    GetChildren(node, a, b);
    return false;
}

void SparseTree::CollectLeaves(SparseTreeNode node, const float rect[4], DynArray<SparseTreeLeafRect>& out) const {
    float lo[4], hi[4];
    SparseTreeNode a, b;
    if (LeafOrCut(node, rect, out, lo, hi, a, b)) return;
    CollectLeaves(a, lo, out);
    CollectLeaves(b, hi, out);
}

// Empties the leaves but keeps the cutting nodes and blocks, so Reset has to follow before the
// tree is filled again.
void SparseTree::FreeNode(SparseTreeNode node) {
    const uint32_t w = Word(node);
    if (IsLeaf(w)) {
        FreeLeaf(w);
        Word(node) = LeafTag;
        return;
    }
    SparseTreeNode a, b;
    GetChildren(node, a, b);
    FreeNode(a);
    FreeNode(b);
}

// Calls atLeaf for the leaves the box reaches, recursing into the first child and looping on into
// the second. With inclusive set, a box that ends exactly on a plane visits both sides; without
// it, only the side it extends into. atLeaf must not change the tree's nodes, as the walk still
// holds their addresses.
template <class AtLeaf>
void SparseTree::Walk(SparseTreeNode node, const float* min, const float* max, bool inclusive,
                      const AtLeaf& atLeaf) const {
    for (;;) {
        const uint32_t w = Word(node);
        if (IsLeaf(w)) {
            atLeaf(w);
            return;
        }
        const uint32_t axis = w & 3;
        const float s = SplitValue(w);
        SparseTreeNode a, b;
        GetChildren(node, a, b);
        if (inclusive ? s >= min[axis] : s > min[axis]) Walk(a, min, max, inclusive, atLeaf);
        if (!(inclusive ? s <= max[axis] : s < max[axis])) return;
        node = b;
    }
}

// Only files the item; leaves grow without limit until SplitLeaves is called. For that call the
// item must begin with the four floats FlatBox reads.
void SparseTree::InsertInBox(SparseTreeNode node, const float* min, const float* max, void* item) {
    Walk(node, min, max, false, [&](uint32_t w) {
        if (SparseTreeLeaf* leaf = LeafOf(w)) leaf->items.Push(item);
    });
}

void SparseTree::InsertInBoxCollect(SparseTreeNode node, const float* min, const float* max, void* item,
                                    DynArray<SparseTreeLeaf*>& out) {
    Walk(node, min, max, false, [&](uint32_t w) {
        SparseTreeLeaf* leaf = LeafOf(w);
        if (!leaf) return;
        leaf->items.Push(item);
        out.Push(leaf);
    });
}

// Reports each existing leaf the box reaches, even one that did not hold the item. RemoveSwap
// changes the order of the remaining items.
void SparseTree::RemoveInBox(SparseTreeNode node, const float* min, const float* max, void* item,
                             DynArray<SparseTreeLeaf*>& out) {
    Walk(node, min, max, false, [&](uint32_t w) {
        SparseTreeLeaf* leaf = LeafOf(w);
        if (!leaf) return;
        const int32_t i = leaf->items.Find(item);
        if (i >= 0) leaf->items.RemoveSwap(uint32_t(i));
        out.Push(leaf);
    });
}

void SparseTree::CollectInBox(SparseTreeNode node, const float* min, const float* max,
                              DynArray<SparseTreeLeaf*>& out) const {
    Walk(node, min, max, false, [&](uint32_t w) {
        if (SparseTreeLeaf* leaf = LeafOf(w)) out.Push(leaf);
    });
}

void SparseTree::CollectInPolygon(SparseTreeNode node, const float (*lines)[4], uint32_t lineCount,
                                  const float rect[4], DynArray<SparseTreeLeafRect>& out) const {
    const float cx = (rect[0] + rect[2]) * 0.5f, cy = (rect[1] + rect[3]) * 0.5f;
    const float hx = (rect[2] - rect[0]) * 0.5f, hy = (rect[3] - rect[1]) * 0.5f;
    for (uint32_t i = 0; i < lineCount; ++i) {
        const float* l = lines[i];
        // The lines' positive side is outside. v is the value at the centre, and the extents give
        // how far it can vary within the rectangle. For the line x - 5, x from 6 to 8 gives 2
        // against 1 and is dropped; 4 to 8 gives 1 against 2 and is kept.
        const float v = l[0] * cx + l[1] * cy + l[3];
        // Dropping a node here spares its whole subtree. A rectangle near a corner of the polygon
        // can pass every line and still lie outside, so the result may hold a few leaves too many.
        if (v > 0.0f && v > std::fabs(l[0] * hx) + std::fabs(l[1] * hy)) return;
    }
    float lo[4], hi[4];
    SparseTreeNode a, b;
    if (LeafOrCut(node, rect, out, lo, hi, a, b)) return;
    CollectInPolygon(a, lines, lineCount, lo, out);
    CollectInPolygon(b, lines, lineCount, hi, out);
}

// Splits full leaves below node, and the leaves this creates, until they are small enough or no
// plane is good enough. Answers 1 when at least one leaf was split. The box bounds must describe
// the node's own region, as the minimum size test relies on them; just the first axes values are
// used.
template <class ItemBox>
uint32_t SparseTree::Split(SparseTreeNode node, uint32_t axes, float* boxMin, float* boxMax, const ItemBox& itemBox) {
    const uint32_t w = Word(node);
    if (!IsLeaf(w)) {
        SparseTreeNode a, b;
        GetChildren(node, a, b);
        const uint32_t axis = w & 3;
        const float s = SplitValue(w);
        float aMax[3], bMin[3];
        std::memcpy(aMax, boxMax, axes * sizeof(float));
        std::memcpy(bMin, boxMin, axes * sizeof(float));
        aMax[axis] = s;
        bMin[axis] = s;
        uint32_t split = Split(a, axes, boxMin, aMax, itemBox);
        // Looked up afresh, since splitting under the first child may have inserted blocks and
        // shifted block numbers.
        GetChildren(node, a, b);
        split |= Split(b, axes, bMin, boxMax, itemBox);
        return split;
    }
    SparseTreeLeaf* leaf = LeafOf(w);
    if (!leaf || leaf->items.Count() < leafCapacity || leaf->items.Count() < 2) return 0;
    const uint32_t n = leaf->items.Count();
    std::vector<Event> events(size_t(n) * 2);
    int64_t best = -1;
    uint32_t bestAxis = 0;
    float bestSplit = 0.0f;
    for (uint32_t axis = 0; axis < axes; ++axis) {
        // An axis along which the region is already narrower than minLeafSize is not cut again. An
        // unbounded side gives an infinite width and passes.
        if (!(boxMax[axis] - boxMin[axis] >= minLeafSize)) continue;
        for (uint32_t i = 0; i < n; ++i) {
            float lo, hi;
            itemBox(leaf->items[i], axis, lo, hi);
            events[2 * i] = {lo, 2 * i};
            events[2 * i + 1] = {hi, 2 * i + 1};
        }
        std::sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
            if (x.value != y.value) return x.value < y.value;
            return (x.tag & 1) > (y.tag & 1);
        });
        // left counts items that have ended and right those that have not begun, so the smaller of
        // them is how many items a plane here surely separates. For 0-1, 2-3, 4-5 and 6-7 both are
        // 2 after the value 3, and the plane falls at 3.5.
        int64_t axisBest = -1, left = 0, right = n;
        float axisSplit = 0.0f;
        for (size_t e = 0; e + 1 < events.size(); ++e) {
            if (events[e].tag & 1)
                ++left;
            else
                --right;
            const int64_t score = std::min(left, right);
            const float cur = events[e].value, next = events[e + 1].value;
            // The gap must be large relative to the values, so that at ordinary magnitudes the
            // midpoint stays between them even after its low bits are replaced below. Near 1000 a
            // gap of 0.01 is refused and 0.02 accepted. Equal values never qualify, so the tally
            // after the last of them is what counts.
            if (score > axisBest && (next - cur) * 131072.0f > std::fabs(cur) + std::fabs(next)) {
                axisBest = score;
                axisSplit = (cur + next) * 0.5f;
            }
        }
        // On equal scores the later axis wins.
        if (axisBest >= 0 && axisBest >= best) {
            best = axisBest;
            bestAxis = axis;
            bestSplit = axisSplit;
        }
    }
    // best is still -1 when no axis offered a plane, which is below even a threshold of 0.
    if (best < int64_t(minSplitScore)) return 0;
    // The axis takes the two lowest bits of the plane's float. The value is read back from the
    // word, so items are shared out by the very plane later walks will see: 3.5 on axis 1 becomes
    // about 3.5000002.
    const uint32_t word = (BitsOf(bestSplit) & ~3u) | bestAxis;
    const float s = SplitValue(word);
    const uint32_t firstWord = NewLeaf(), secondWord = NewLeaf();
    SparseTreeLeaf* first = LeafOf(firstWord);
    SparseTreeLeaf* second = LeafOf(secondWord);
    SparseTreeNode a, b;
    // Both leaves and the child nodes are obtained before the old leaf is touched, so on failure
    // the node remains a leaf with its items.
    if (!first || !second || !MakeChildren(node, a, b)) {
        FreeLeaf(firstWord);
        FreeLeaf(secondWord);
        return 0;
    }
    leaf = LeafOf(Word(node));
    for (void* item : leaf->items) {
        float lo, hi;
        itemBox(item, bestAxis, lo, hi);
        // Both tests are inclusive and an item can pass both, matching the inclusive walk that
        // Remove relies on to find it again.
        if (lo <= s) first->items.Push(item);
        if (hi >= s) second->items.Push(item);
    }
    // Freed before the word is overwritten, because that word is the node's only link to the old
    // leaf.
    FreeLeaf(Word(node));
    Word(node) = word;
    Word(a) = firstWord;
    Word(b) = secondWord;
    float aMax[3], bMin[3];
    std::memcpy(aMax, boxMax, axes * sizeof(float));
    std::memcpy(bMin, boxMin, axes * sizeof(float));
    aMax[bestAxis] = s;
    bMin[bestAxis] = s;
    Split(a, axes, boxMin, aMax, itemBox);
    GetChildren(node, a, b);
    Split(b, axes, bMin, boxMax, itemBox);
    return 1;
}

uint32_t SparseTree::SplitLeaves(SparseTreeNode node, const float boxMin[2], const float boxMax[2]) {
    float lo[2] = {boxMin[0], boxMin[1]}, hi[2] = {boxMax[0], boxMax[1]};
    return Split(node, 2, lo, hi, FlatBox{});
}

// ---- the world's three-axis use

namespace {
// Arrays let the walk pick a coordinate by axis number.
struct Corners {
    explicit Corners(const mth::Vector3& a, const mth::Vector3& b) : min{a.x, a.y, a.z}, max{b.x, b.y, b.z} {}
    float min[3], max[3];
};
}  // namespace

// The world has no outer bounds, so the root region is infinite and minLeafSize takes effect only
// between two planes on the same axis.
void SparseTree::SplitWorld() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    float lo[3] = {-inf, -inf, -inf}, hi[3] = {inf, inf, inf};
    Split(Root(), 3, lo, hi, [](void* item, uint32_t axis, float& a, float& b) {
        const SparseTreeBox& box = static_cast<const Entry*>(item)->box;
        a = box.minimum[int(axis)];
        b = box.maximum[int(axis)];
    });
}

void SparseTree::Insert(void* object, const SparseTreeBox& box) {
    if (!m_count) return;
    // An object has one entry at most; inserting it again replaces the old entry and its box.
    if (m_entries.count(object)) Remove(object, box);
    auto* e = new Entry{box, object};
    m_entries[object] = e;
    bool grown = false;
    const Corners c(box.minimum, box.maximum);
    Walk(Root(), c.min, c.max, true, [&](uint32_t w) {
        SparseTreeLeaf* leaf = LeafOf(w);
        if (!leaf) return;
        leaf->items.Push(e);
        // Splitting again at each doubling keeps inserts linear overall.
        const uint32_t n = leaf->items.Count();
        // A leaf that cannot be divided is not retried for each new item. With a capacity of 8 the
        // tries come at 8, 16 and 32 items; with 10 the first comes at 16. The split waits until
        // the walk is over, as it rewrites the nodes being walked.
        if (n >= leafCapacity && std::has_single_bit(n)) grown = true;
    });
    if (grown) SplitWorld();
}

void SparseTree::Remove(void* object, const SparseTreeBox&) {
    auto it = m_entries.find(object);
    if (it == m_entries.end()) return;
    Entry* e = it->second;
    // The box the entry was filed with, whatever the caller kept.
    const Corners c(e->box.minimum, e->box.maximum);
    // Must be as inclusive as Insert and Split are when filing. A leaf left out here would keep a
    // pointer to the entry deleted below.
    Walk(Root(), c.min, c.max, true, [&](uint32_t w) {
        SparseTreeLeaf* leaf = LeafOf(w);
        if (!leaf) return;
        const int32_t i = leaf->items.Find(e);
        if (i >= 0) leaf->items.RemoveSwap(uint32_t(i));
    });
    m_entries.erase(it);
    delete e;
}

// Equal boxes end the call at once. Otherwise an object the tree does not hold yet is simply
// inserted.
void SparseTree::Move(void* object, const SparseTreeBox& newBox, const SparseTreeBox& oldBox) {
    if (newBox == oldBox) return;
    Remove(object, oldBox);
    Insert(object, newBox);
}

void SparseTree::Rebuild() {
    // Copied by value, because Destroy deletes the entries themselves.
    std::vector<Entry> entries;
    entries.reserve(m_entries.size());
    for (auto& [object, e] : m_entries) entries.push_back(*e);
    Destroy();
    for (const Entry& e : entries) {
        auto* copy = new Entry(e);
        m_entries[e.object] = copy;
        const Corners c(e.box.minimum, e.box.maximum);
        // After Destroy the tree is a single leaf, so all entries gather there and SplitWorld
        // chooses its planes from the complete set instead of from insertion order.
        Walk(Root(), c.min, c.max, true, [&](uint32_t w) {
            if (SparseTreeLeaf* leaf = LeafOf(w)) leaf->items.Push(copy);
        });
    }
    SplitWorld();
}

void SparseTree::Destroy() {
    // Must come before Reset, which overwrites the root word and with it the way to the leaves.
    // The objects themselves are not touched, only the tree's entries for them.
    if (m_count) FreeNode(Root());
    for (auto& [object, entry] : m_entries) delete entry;
    m_entries.clear();
    Reset();
}

void SparseTree::QuerySegment(const mth::Vector3& start, const mth::Vector3& end, std::vector<void*>& out) const {
    if (!m_count) return;
    const size_t from = out.size();
    // The walk takes the box around the segment, which for a slanted one reaches leaves far from
    // the line; the test against each entry's box removes those extra candidates.
    const Corners c(mth::MTH_Min(start, end), mth::MTH_Max(start, end));
    Walk(Root(), c.min, c.max, true, [&](uint32_t w) {
        if (const SparseTreeLeaf* leaf = LeafOf(w))
            for (void* item : leaf->items) {
                const Entry* e = static_cast<const Entry*>(item);
                if (SegmentHitsBox(start, end, e->box)) out.push_back(e->object);
            }
    });
    SortUnique(out, from);
}

// Adds to out without clearing it. Leaves hold entries that only come near the box, so each
// entry's own box is compared before its object is reported.
void SparseTree::QueryBox(const SparseTreeBox& box, std::vector<void*>& out) const {
    if (!m_count) return;
    const size_t from = out.size();
    const Corners c(box.minimum, box.maximum);
    Walk(Root(), c.min, c.max, true, [&](uint32_t w) {
        if (const SparseTreeLeaf* leaf = LeafOf(w))
            for (void* item : leaf->items) {
                const Entry* e = static_cast<const Entry*>(item);
                if (Overlaps(box, e->box)) out.push_back(e->object);
            }
    });
    SortUnique(out, from);
}
