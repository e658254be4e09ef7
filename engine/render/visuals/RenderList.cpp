#include "render/visuals/RenderList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/math/Matrix4.h"
#include "render/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/VisualResource.h"

void Z3D_RenderList::Reserve(uint32_t n) {
    n = std::max<uint32_t>(n, Count());
    try {
        items.reserve(n);
    } catch (const std::bad_alloc&) {
        return;
    }
    capacity = n;
}

bool Z3D_RenderList::Room() {
    if (Count() < capacity) return true;
    // First 8, then by a quarter, at least one.
    Reserve(capacity == 0 ? 8 : capacity + std::max<uint32_t>(capacity / 4, 1));
    return Count() < capacity;
}

bool Z3D_RenderList::Add(Z3D_Visual* visual) {
    if (!Room()) return false;
    items.push_back(visual);
    return true;
}

void Z3D_RenderList::PrepareForFrame(uint32_t flag) {
    const uint32_t frame = g_Z3DRenderer ? g_Z3DRenderer->frameCounter : 0;
    for (Z3D_Visual* v : items)
        if (auto* o = dynamic_cast<Z3D_GeometricObject*>(v); o && o->frameStamp != frame) o->PrepareForDrawing(frame, flag);
}

uint32_t Z3D_PriorityList::OrderValue(const Z3D_Visual* v) {
    return uint32_t(v->reserved[0]) + ((v->stateFlags & 0x40) ? 100 : 0);
}

void Z3D_PriorityList::Sort() {
    std::sort(items.begin(), items.end(),
              [](const Z3D_Visual* a, const Z3D_Visual* b) { return OrderValue(a) > OrderValue(b); });
}

namespace {
float Dot(const mth::Vector3& a, const mth::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

mth::Vector3 CameraPosition() {
    return g_Z3DRenderer ? g_Z3DRenderer->inverseView.Translation() : mth::Vector3{0, 0, 0};
}
}  // namespace

uint32_t Z3D_PlaneSortedList::KeyOf(Z3D_Visual* v, mth::Vector3& point, const Z3D_SortingPlane** plane) const {
    uint32_t auxiliary = 0;
    const uint32_t key = v->GetSortKey(point, sign, twiceFar, auxiliary);
    // Only geometric objects answer that they carry a plane.
    if (plane)
        *plane = auxiliary == Z3D_GeometricObject::HasSortingPlane ? static_cast<Z3D_GeometricObject*>(v)->FindPlane()
                                                                   : nullptr;
    return key;
}

float Z3D_PlaneSortedList::Side(const PlaneNode& n, const mth::Vector3& p) const {
    return (Dot(n.normal, p) + n.d) * n.cameraSide;
}

void Z3D_PlaneSortedList::AddNode(const Item& item, const Z3D_SortingPlane& plane) {
    const uint16_t index = nodeCount++;
    PlaneNode& n = nodes[index];
    n = PlaneNode{};
    n.point = item.point;
    n.visual = item.visual;
    n.priority = plane.priority;
    const mth::Matrix4& m = item.visual->worldMatrix;
    const mth::Vector3 r0 = m.Row(0), r1 = m.Row(1), r2 = m.Row(2);
    n.normal = {plane.normal[0] * r0.x + plane.normal[1] * r1.x + plane.normal[2] * r2.x,
                plane.normal[0] * r0.y + plane.normal[1] * r1.y + plane.normal[2] * r2.y,
                plane.normal[0] * r0.z + plane.normal[1] * r1.z + plane.normal[2] * r2.z};
    const mth::Vector3 q = mth::MTH_MulPoint({plane.position[0], plane.position[1], plane.position[2]}, m);
    n.d = -Dot(n.normal, q);
    n.cameraSide = (Dot(n.normal, camera_) + n.d) * sign;
    uint16_t* link = &root;
    while (*link != None) {
        PlaneNode& k = nodes[*link];
        if (n.priority > k.priority) {
            const uint16_t displaced = *link;
            *link = index;
            if (Side(n, k.point) >= 0)
                n.first = displaced;
            else
                n.second = displaced;
            return;
        }
        link = Side(k, n.point) >= 0 ? &k.first : &k.second;
    }
    *link = index;
}

namespace {
// One stable radix sort of the pairs by their keys' digits of Bits bits,
// lowest first; the sorted pairs end in from or to, the one returned.
template <int Bits, int Digits>
uint64_t* RadixSortPairs(uint64_t* from, uint64_t* to, uint32_t count) {
    constexpr uint32_t kBuckets = 1u << Bits;
    // All digit counts in one read; a digit every key shares (the depth's
    // exponent, the layer) needs no pass.
    thread_local uint32_t counts[Digits][kBuckets + 1];
    std::memset(counts, 0, sizeof counts);
    for (uint32_t i = 0; i < count; ++i)
        for (int d = 0; d < Digits; ++d) ++counts[d][((from[i] >> (32 + Bits * d)) & (kBuckets - 1)) + 1];
    for (int d = 0; d < Digits; ++d) {
        uint32_t* c = counts[d];
        if (std::find(c + 1, c + kBuckets + 1, count) != c + kBuckets + 1) continue;
        for (uint32_t k = 0; k < kBuckets; ++k) c[k + 1] += c[k];
        const int shift = 32 + Bits * d;
        for (uint32_t i = 0; i < count; ++i) to[c[(from[i] >> shift) & (kBuckets - 1)]++] = from[i];
        std::swap(from, to);
    }
    return from;
}

// (key, position) pairs of the items in ascending key order: an exchange
// sort below RadixFrom, a stable radix sort from it (the same order whatever
// its digits), eight bytes a pass instead of a whole item.
const std::vector<uint64_t>& SortedPairs(const Z3D_PlaneSortedList::Item* items, uint32_t count) {
    thread_local std::vector<uint64_t> pairs, scratch;
    pairs.resize(count);
    for (uint32_t i = 0; i < count; ++i) pairs[i] = (uint64_t(items[i].key) << 32) | i;
    if (count < Z3D_PlaneSortedList::RadixFrom) {
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t j = i + 1; j < count; ++j)
                if ((pairs[j] >> 32) < (pairs[i] >> 32)) std::swap(pairs[i], pairs[j]);
        return pairs;
    }
    scratch.resize(count);
    // Long lists in three passes of 11 bits rather than four of 8: a pass's
    // bucket counter is a chain each key waits on when the key before fell
    // in the same bucket, as keys of near depths do; short ones keep the
    // small counters.
    const uint64_t* sorted = count >= 4096 ? RadixSortPairs<11, 3>(pairs.data(), scratch.data(), count)
                                           : RadixSortPairs<8, 4>(pairs.data(), scratch.data(), count);
    if (sorted != pairs.data()) pairs.swap(scratch);
    return pairs;
}
}  // namespace

void Z3D_PlaneSortedList::SortByKey(Item* items, uint32_t count) {
    if (count < 2) return;
    const std::vector<uint64_t>& pairs = SortedPairs(items, count);
    thread_local std::vector<Item> moved;
    moved.assign(items, items + count);
    for (uint32_t i = 0; i < count; ++i) items[i] = moved[uint32_t(pairs[i])];
}

void Z3D_PlaneSortedList::Sort() {
    root = None;
    if (items.empty()) return;
    nodeCount = 0;
    camera_ = CameraPosition();
    // Kept from sort to sort: the list is about as long each frame.
    thread_local std::vector<Item> sortItems;
    sortItems.clear();
    sortItems.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // The key reads the object's first two lines and, for a geometric
        // object, its fourth: asked for ahead, they arrive while earlier
        // keys are worked out.
        if (i + 16 < items.size()) {
            const char* ahead = reinterpret_cast<const char*>(items[i + 16]);
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 64);
            __builtin_prefetch(ahead + 192);
        }
        Z3D_Visual* v = items[i];
        Item item;
        item.visual = v;
        const Z3D_SortingPlane* plane = nullptr;
        item.key = KeyOf(v, item.point, &plane);
        if (planesEnabled && plane && nodeCount < MaxPlanes)
            AddNode(item, *plane);
        else
            sortItems.push_back(item);
    }
    out_ = 0;
    Emit(root, sortItems.data(), uint32_t(sortItems.size()));
}

void Z3D_PlaneSortedList::EmitSubtree(uint16_t node) {
    if (node == None) return;
    nodes[node].output = uint16_t(out_);
    Output(nodes[node].visual);
    EmitSubtree(nodes[node].first);
    EmitSubtree(nodes[node].second);
}

void Z3D_PlaneSortedList::Emit(uint16_t node, Item* range, uint32_t count) {
    while (node != None) {
        PlaneNode& n = nodes[node];
        uint32_t g1 = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (Side(n, range[i].point) >= 0) std::swap(range[i], range[g1++]);
        if (g1 >= 2 || (g1 == 1 && n.first != None))
            Emit(n.first, range, g1);
        else if (g1 == 1)
            Output(range[0].visual);
        else
            EmitSubtree(n.first);
        n.output = uint16_t(out_);
        Output(n.visual);
        range += g1;
        count -= g1;
        node = n.second;
        if (count == 0) {
            EmitSubtree(node);
            return;
        }
        if (count == 1 && node == None) {
            Output(range[0].visual);
            return;
        }
    }
    // Straight out in key order; the items themselves are not needed again.
    if (count < 2) {
        if (count == 1) Output(range[0].visual);
        return;
    }
    for (uint64_t pair : SortedPairs(range, count)) Output(range[uint32_t(pair)].visual);
}

bool Z3D_PlaneSortedList::Insert(Z3D_Visual* visual) {
    mth::Vector3 p;
    const uint32_t key = KeyOf(visual, p);
    uint32_t start = 0, end = Count();
    if (planesEnabled && root != None) {
        const mth::Vector3 camera = CameraPosition();
        for (uint16_t i = root; i != None;) {
            const PlaneNode& n = nodes[i];
            if ((Dot(n.normal, camera) + n.d) * sign * (Dot(n.normal, p) + n.d) >= 0) {
                end = n.output;
                i = n.first;
            } else {
                start = n.output + 1u;
                i = n.second;
            }
        }
        end = std::max(start, std::min(end, Count()));
    }
    mth::Vector3 scratch;
    auto keyAt = [&](uint32_t i) { return KeyOf(items[i], scratch); };
    uint32_t at;
    if (start >= end || keyAt(start) >= key) {
        at = start;
    } else if (key >= keyAt(end - 1)) {
        at = end;
    } else {
        uint32_t lo = start, hi = end - 1;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2, k = keyAt(mid);
            if (k == key) {
                lo = mid;
                break;
            }
            if (k > key)
                hi = mid;
            else
                lo = mid + 1;
        }
        at = lo;
    }
    if (!Room()) return false;
    items.insert(items.begin() + at, visual);
    for (uint16_t i = 0; i < nodeCount; ++i)
        if (nodes[i].output >= at) ++nodes[i].output;
    return true;
}

void Z3D_CallRenderHooks(const Z3D_RenderList& list, uint32_t which) {
    if (which > 1) return;
    for (Z3D_Visual* v : list.items) {
        auto* o = dynamic_cast<Z3D_GeometricObject*>(v);
        Z3D_VisualResource* r = o ? (o->drawn ? o->drawn : o->resource) : nullptr;
        if (!r) continue;
        if (which == 0)
            r->PreRender(v);
        else
            r->AfterOpaquePass(v);
    }
}

namespace {
struct ListRow {
    bool planeSorted, priority;
    float sign;
    uint32_t capacity;
};
// L1 to L25.
constexpr ListRow kLists[Z3D_VisualCollector::ListCount] = {
    {true, false, 1, 128},  {false, false, 0, 128}, {false, false, 0, 128}, {false, false, 0, 128},
    {false, false, 0, 16},  {true, false, -1, 16},  {true, false, -1, 64},  {true, false, -1, 64},
    {false, false, 0, 16},  {false, false, 0, 16},  {false, false, 0, 8},   {false, false, 0, 16},
    {false, true, 0, 64},   {false, false, 0, 64},  {false, false, 0, 64},  {false, false, 0, 32},
    {false, false, 0, 16},  {false, false, 0, 16},  {false, false, 0, 16},  {false, false, 0, 64},
    {false, false, 0, 16},  {false, false, 0, 16},  {false, false, 0, 16},  {false, false, 0, 16},
    {true, false, -1, 16},
};
// A chain longer than this is taken to loop.
constexpr uint32_t kMaxChain = 65536;
}  // namespace

Z3D_VisualCollector::Z3D_VisualCollector() {
    for (uint32_t i = 0; i < ListCount; ++i) {
        const ListRow& r = kLists[i];
        if (r.planeSorted)
            lists[i] = new Z3D_PlaneSortedList(r.sign, r.capacity);
        else if (r.priority)
            lists[i] = new Z3D_PriorityList(r.capacity);
        else
            lists[i] = new Z3D_RenderList(r.capacity);
    }
}

Z3D_VisualCollector::~Z3D_VisualCollector() {
    for (Z3D_RenderList*& l : lists) {
        delete l;
        l = nullptr;
    }
}

void Z3D_VisualCollector::Clear() {
    for (Z3D_RenderList* l : lists) l->Clear();
    flagsUnion = 0;
}

void Z3D_VisualCollector::SetTwiceFar(float twiceFar) {
    for (Z3D_RenderList* l : lists)
        if (auto* p = dynamic_cast<Z3D_PlaneSortedList*>(l)) p->twiceFar = twiceFar;
}

void Z3D_VisualCollector::Route(Z3D_Visual* v) {
    const uint32_t f = v->flags;
    // The lists as bits (bit n for list n) worked out without branches, then
    // only the lists the visual goes to touched: most go to one or two, and
    // a short body lets the next visual's record load while this one routes.
    auto on = [](bool when, uint32_t n) { return uint32_t(when) << n; };
    uint32_t to = on((v->stateFlags & 0x40000) != 0, 25) | on((f & 0x20) != 0, 1) |
                  on((f & 0x200) || (mode != 1 && (f & 0x400)), 5) | on((f & 0x1000) || (mode == 1 && (f & 0x400)), 6) |
                  on((f & 0x10) != 0, 9) | on((f & 0x10000) != 0, 10) | on((f & 0x800) != 0, 7) |
                  on((f & 0x8) != 0, 8) | on((f & 0x20000) != 0, 11) | on((f & 0x400000) != 0, 12) |
                  on((f & 0x4000) != 0, 13) | on((f & 0x8000) != 0, 14) | on((f & 0x2000000) != 0, 15) |
                  on((f & 0x100000) != 0, 16) | on((f & 0x80000) != 0, 17) | on((f & 0x40000000) != 0, 20);
    if (projectId == 2)
        to |= on((f & 0xA00000) != 0, 19) | on((f & 0x2000) != 0, 18);
    else if (projectId == 1)
        to |= on((f & 0x2000) != 0, 21) | on((f & 0x4) != 0, 22) | on((f & 0x200000) != 0, 23) |
              on((f & 0x800000) != 0, 24);
    else
        to |= on((f & 0x2000) != 0, 18);
    for (; to; to &= to - 1) List(uint32_t(__builtin_ctz(to))).Add(v);
    if (f & 0x1000000) v->visitStamp = g_Z3DRenderer ? g_Z3DRenderer->frameCounter : 0;
    flagsUnion |= f;
}

void Z3D_VisualCollector::AddVisual(Z3D_Visual* visual) {
    uint32_t steps = 0;
    for (Z3D_Visual* v = visual; v && steps < kMaxChain; v = v->nextChild, ++steps) {
        if (v != visual) v->UpdateFlags();
        Route(v);
    }
}

uint32_t Z3D_VisualCollector::AddFlaggedVisuals(const Z3D_RenderList& source, uint32_t maskA, uint32_t maskB) {
    for (Z3D_Visual* v : source.items) {
        if (v->flags & maskA) List(3).Add(v);
        if (v->flags & maskB) List(4).Add(v);
    }
    return source.Count();
}

void Z3D_VisualCollector::Finish() {
    passWord = 0;
    for (Z3D_RenderList* l : lists) l->PrepareForFrame(1);
    List(1).Sort();
    List(2).Sort();
    const uint32_t maskA = mode == 1 ? 0 : 64, maskB = mode == 1 ? 320 : 256;
    AddFlaggedVisuals(List(1), maskA, maskB);
    if (mode == 1 && projectId == 3) AddFlaggedVisuals(List(2), maskA, maskB);
    for (uint32_t n : {7u, 8u, 6u, 13u, 16u, 25u, 19u}) List(n).Sort();
}

void Z3D_VisualSubCollector::AddVisual(Z3D_Visual* visual) {
    uint32_t steps = 0;
    for (Z3D_Visual* v = visual; v && steps < kMaxChain; v = v->nextChild, ++steps)
        if (v->flags & 0x2) list.Add(v);
}

void Z3D_VisualSubCollector::Finish() {
    list.PrepareForFrame(0);
    list.Sort();
}
