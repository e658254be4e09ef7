#include "core/SparseTree.h"

#include <algorithm>

namespace {
constexpr size_t kLeafCapacity = 8;
constexpr uint32_t kMaxDepth = 24;

bool Overlaps(const SparseTreeBox& a, const SparseTreeBox& b) {
    return a.minimum.x <= b.maximum.x && a.maximum.x >= b.minimum.x && a.minimum.y <= b.maximum.y &&
           a.maximum.y >= b.minimum.y && a.minimum.z <= b.maximum.z && a.maximum.z >= b.minimum.z;
}

// Slab test of the segment start + t (end - start), t in [0, 1].
bool SegmentHitsBox(const mth::Vector3& s, const mth::Vector3& e, const SparseTreeBox& b) {
    float t0 = 0.0f, t1 = 1.0f;
    const mth::Vector3 d = e - s;
    for (int a = 0; a < 3; ++a) {
        if (d[a] == 0.0f) {
            if (s[a] < b.minimum[a] || s[a] > b.maximum[a]) return false;
            continue;
        }
        float ta = (b.minimum[a] - s[a]) / d[a];
        float tb = (b.maximum[a] - s[a]) / d[a];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

void SortUnique(std::vector<void*>& out, size_t from) {
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(from), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(from), out.end()), out.end());
}
}  // namespace

SparseTree::SparseTree() { m_nodes.emplace_back(); }

// A box straddling the split goes down both sides; one lying on it goes low.
void SparseTree::PushChildren(const Node& node, const SparseTreeBox& box, std::vector<int32_t>& stack) {
    const bool low = node.split > box.minimum[node.axis];
    const bool up = node.split < box.maximum[node.axis];
    if (low || !up) stack.push_back(node.lower);
    if (up) stack.push_back(node.upper);
}
SparseTree::~SparseTree() = default;

void SparseTree::Destroy() {
    std::vector<Node>().swap(m_nodes);
    m_nodes.emplace_back();
}

void SparseTree::InsertAt(int32_t index, const Entry& e) {
    std::vector<int32_t> stack{index};
    while (!stack.empty()) {
        const int32_t n = stack.back();
        stack.pop_back();
        Node& node = m_nodes[static_cast<size_t>(n)];
        if (node.lower < 0) {
            node.entries.push_back(e);
            if (node.entries.size() > kLeafCapacity && node.depth < kMaxDepth) SplitLeaf(n);
            continue;
        }
        PushChildren(node, e.box, stack);
    }
}

void SparseTree::SplitLeaf(int32_t index) {
    std::vector<Entry> entries = std::move(m_nodes[static_cast<size_t>(index)].entries);
    mth::Vector3 lo = entries[0].box.minimum, hi = entries[0].box.maximum;
    for (const Entry& e : entries) {
        lo = mth::MTH_Min(lo, e.box.minimum);
        hi = mth::MTH_Max(hi, e.box.maximum);
    }
    const mth::Vector3 ext = hi - lo;
    const int axis = (ext.x >= ext.y && ext.x >= ext.z) ? 0 : (ext.y >= ext.z ? 1 : 2);
    std::vector<float> centres;
    centres.reserve(entries.size());
    for (const Entry& e : entries) centres.push_back((e.box.minimum[axis] + e.box.maximum[axis]) * 0.5f);
    std::nth_element(centres.begin(), centres.begin() + static_cast<std::ptrdiff_t>(centres.size() / 2), centres.end());
    const float split = centres[centres.size() / 2];
    // A split that separates nothing would only duplicate the leaf.
    size_t below = 0, above = 0;
    for (const Entry& e : entries) {
        if (split > e.box.minimum[axis]) ++below;
        if (split < e.box.maximum[axis]) ++above;
    }
    if (below == entries.size() && above == entries.size()) {
        m_nodes[static_cast<size_t>(index)].entries = std::move(entries);
        return;
    }
    const uint32_t depth = m_nodes[static_cast<size_t>(index)].depth;
    Node lower, upper;
    lower.depth = upper.depth = depth + 1;
    m_nodes.push_back(std::move(lower));
    m_nodes.push_back(std::move(upper));
    Node& node = m_nodes[static_cast<size_t>(index)];
    node.axis = axis;
    node.split = split;
    node.lower = static_cast<int32_t>(m_nodes.size() - 2);
    node.upper = static_cast<int32_t>(m_nodes.size() - 1);
    node.entries.clear();
    for (const Entry& e : entries) InsertAt(index, e);
}

void SparseTree::Insert(void* object, const SparseTreeBox& box) { InsertAt(0, Entry{object, box}); }

void SparseTree::Remove(void* object, const SparseTreeBox& box) {
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        Node& node = m_nodes[static_cast<size_t>(stack.back())];
        stack.pop_back();
        if (node.lower < 0) {
            for (size_t i = 0; i < node.entries.size(); ++i)
                if (node.entries[i].object == object) {
                    node.entries[i] = node.entries.back();
                    node.entries.pop_back();
                    break;
                }
            continue;
        }
        PushChildren(node, box, stack);
    }
}

void SparseTree::Move(void* object, const SparseTreeBox& newBox, const SparseTreeBox& oldBox) {
    if (newBox == oldBox) return;
    Remove(object, oldBox);
    Insert(object, newBox);
}

void SparseTree::Collect(std::vector<Entry>& out) const {
    for (const Node& n : m_nodes)
        if (n.lower < 0) out.insert(out.end(), n.entries.begin(), n.entries.end());
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.object < b.object; });
    out.erase(std::unique(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.object == b.object; }),
              out.end());
}

void SparseTree::Rebuild() {
    std::vector<Entry> entries;
    Collect(entries);
    Destroy();
    for (const Entry& e : entries) InsertAt(0, e);
}

template <class Visit>
void SparseTree::Walk(const SparseTreeBox& region, Visit&& visit) const {
    std::vector<int32_t> stack{0};
    while (!stack.empty()) {
        const Node& node = m_nodes[static_cast<size_t>(stack.back())];
        stack.pop_back();
        if (node.lower < 0) {
            for (const Entry& e : node.entries) visit(e);
            continue;
        }
        if (node.split >= region.minimum[node.axis]) stack.push_back(node.lower);
        if (node.split <= region.maximum[node.axis]) stack.push_back(node.upper);
    }
}

void SparseTree::QuerySegment(const mth::Vector3& start, const mth::Vector3& end, std::vector<void*>& out) const {
    const size_t from = out.size();
    const SparseTreeBox region{mth::MTH_Min(start, end), mth::MTH_Max(start, end)};
    Walk(region, [&](const Entry& e) {
        if (SegmentHitsBox(start, end, e.box)) out.push_back(e.object);
    });
    SortUnique(out, from);
}

void SparseTree::QueryBox(const SparseTreeBox& box, std::vector<void*>& out) const {
    const size_t from = out.size();
    Walk(box, [&](const Entry& e) {
        if (Overlaps(box, e.box)) out.push_back(e.object);
    });
    SortUnique(out, from);
}

size_t SparseTree::ObjectCount() const {
    std::vector<Entry> entries;
    Collect(entries);
    return entries.size();
}

size_t SparseTree::LeafCount() const {
    size_t n = 0;
    for (const Node& node : m_nodes) n += node.lower < 0 ? 1 : 0;
    return n;
}
