#include "render/visuals/RenderList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <typeinfo>

#include "core/math/Matrix4.h"
#include "core/DynArray.h"
#include "core/RadixSort.h"
#include "render/device/Renderer.h"
#include "render/scene/InstanceBatcher.h"
#include "render/scene/SkinModifier.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/SceneHook.h"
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
        // Once a frame, and at once for an object without its packets yet
        // (one another view of the frame prepared first).
        if (auto* o = dynamic_cast<Z3D_GeometricObject*>(v); o && (o->frameStamp != frame || o->elementCount == 0))
            o->PrepareForDrawing(frame, flag);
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

uint32_t Z3D_PlaneSortedList::KeyOf(Z3D_Visual* v, const Z3D_Visual::DepthAxis& axis, mth::Vector3& point,
                                    const Z3D_SortingPlane** plane) const {
    // A plain geometric object's key worked out here, with the view read
    // once for the list, rather than through its virtual operation.
    if (typeid(*v) == typeid(Z3D_GeometricObject)) {
        const auto* o = static_cast<const Z3D_GeometricObject*>(v);
        if (plane) *plane = o->FindPlane();
        return o->LayeredDepthKey(point, axis, sign, twiceFar);
    }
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
// The items' (key, position) pairs.
std::vector<uint64_t>& PairBuffer() {
    thread_local std::vector<uint64_t> pairs;
    return pairs;
}

std::vector<uint64_t>& Pairs(const Z3D_PlaneSortedList::Item* items, uint32_t count) {
    std::vector<uint64_t>& pairs = PairBuffer();
    pairs.resize(count);
    for (uint32_t i = 0; i < count; ++i) pairs[i] = (uint64_t(items[i].key) << 32) | i;
    return pairs;
}

// The pairs in ascending key order: an exchange sort below RadixFrom, a
// stable radix sort from it (the same order whatever its digits), eight
// bytes a pass instead of a whole item.
void SortPairs(std::vector<uint64_t>& pairs) {
    const uint32_t count = uint32_t(pairs.size());
    if (count < Z3D_PlaneSortedList::RadixFrom) {
        for (uint32_t i = 0; i < count; ++i)
            for (uint32_t j = i + 1; j < count; ++j)
                if ((pairs[j] >> 32) < (pairs[i] >> 32)) std::swap(pairs[i], pairs[j]);
        return;
    }
    thread_local std::vector<uint64_t> scratch;
    scratch.resize(count);
    // Long lists in three passes of 11 bits rather than four of 8: a pass's
    // bucket counter is a chain each key waits on when the key before fell
    // in the same bucket, as keys of near depths do; short ones keep the
    // small counters.
    const uint64_t* sorted = count >= 4096 ? RadixSortPairs<11, 3>(pairs.data(), scratch.data(), count)
                                           : RadixSortPairs<8, 4>(pairs.data(), scratch.data(), count);
    if (sorted != pairs.data()) pairs.swap(scratch);
}

// The pairs in the order given when that order is the stable sort's: keys
// ascending, equal keys by position, which is the pairs ascending as 64-bit
// numbers (no two alike, so the order is a permutation).
bool TakeOrderIfSorted(const std::vector<uint64_t>& pairs, const std::vector<uint32_t>& order,
                       std::vector<uint64_t>& out) {
    const size_t n = pairs.size();
    if (order.size() != n) return false;
    out.resize(n);
    uint64_t previous = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t p = pairs[order[i]];
        if (i && p <= previous) return false;
        out[i] = previous = p;
    }
    return true;
}
}  // namespace

const std::vector<uint64_t>& Z3D_PlaneSortedList::SortedPairs(std::vector<uint64_t>& pairs) {
    const uint32_t count = uint32_t(pairs.size());
    if (count < RadixFrom) {
        SortPairs(pairs);
        return pairs;
    }
    // A scene seen again from about the same place sorts as last time.
    const uint32_t r = rangesSorted_++;
    if (r >= lastOrders_.size()) lastOrders_.resize(r + 1);
    std::vector<uint32_t>& order = lastOrders_[r];
    thread_local std::vector<uint64_t> reordered;
    if (TakeOrderIfSorted(pairs, order, reordered)) return reordered;
    SortPairs(pairs);
    order.resize(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = uint32_t(pairs[i]);
    return pairs;
}

void Z3D_PlaneSortedList::SortByKey(Item* items, uint32_t count) {
    if (count < 2) return;
    std::vector<uint64_t>& pairs = Pairs(items, count);
    SortPairs(pairs);
    thread_local std::vector<Item> moved;
    moved.assign(items, items + count);
    for (uint32_t i = 0; i < count; ++i) items[i] = moved[uint32_t(pairs[i])];
}

void Z3D_PlaneSortedList::Sort() {
    constexpr size_t kAhead = 32;
    root = None;
    if (items.empty()) return;
    nodeCount = 0;
    rangesSorted_ = 0;
    camera_ = CameraPosition();
    const Z3D_Visual::DepthAxis axis = Z3D_Visual::CurrentDepthAxis();
    // Kept from sort to sort: the list is about as long each frame.
    thread_local std::vector<Item> sortItems;
    thread_local std::vector<std::pair<uint32_t, const Z3D_SortingPlane*>> planes;
    const size_t n = items.size();
    sortItems.resize(n);
    planes.clear();
    std::vector<uint64_t>& keyPairs = PairBuffer();
    keyPairs.resize(n);
    // Keys from the last visual back: the objects routed last still have
    // their first line in the cache. The key also reads the line after
    // (matrix, layer and plane): asked for ahead, it arrives while later
    // keys are worked out.
    for (size_t i = n; i-- > 0;) {
        if (i >= kAhead) {
            const Z3D_Visual* ahead = items[i - kAhead];
            __builtin_prefetch(ahead);
            __builtin_prefetch(&ahead->worldMatrix.m[3][0]);
        }
        Item& item = sortItems[i];
        item.visual = items[i];
        const Z3D_SortingPlane* plane = nullptr;
        item.key = KeyOf(item.visual, axis, item.point, &plane);
        keyPairs[i] = (uint64_t(item.key) << 32) | i;
        if (plane && planesEnabled) planes.push_back({uint32_t(i), plane});
    }
    // The first 20 plane-carrying visuals in list order become the tree's
    // nodes; the others stay items, in their order.
    if (!planes.empty()) {
        size_t kept = 0;
        auto next = planes.rbegin();
        for (size_t i = 0; i < n; ++i) {
            if (next != planes.rend() && next->first == i) {
                const Z3D_SortingPlane* plane = (next++)->second;
                if (nodeCount < MaxPlanes) {
                    AddNode(sortItems[i], *plane);
                    continue;
                }
            }
            sortItems[kept++] = sortItems[i];
        }
        sortItems.resize(kept);
    }
    out_ = 0;
    if (planes.empty()) {
        // No tree: the whole list by key, its pairs made with the keys.
        if (n == 1) {
            Output(sortItems[0].visual);
            return;
        }
        for (uint64_t pair : SortedPairs(keyPairs)) Output(sortItems[uint32_t(pair)].visual);
        return;
    }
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
    for (uint64_t pair : SortedPairs(Pairs(range, count))) Output(range[uint32_t(pair)].visual);
}

bool Z3D_PlaneSortedList::Insert(Z3D_Visual* visual) {
    mth::Vector3 p;
    const Z3D_Visual::DepthAxis axis = Z3D_Visual::CurrentDepthAxis();
    const uint32_t key = KeyOf(visual, axis, p);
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
    auto keyAt = [&](uint32_t i) { return KeyOf(items[i], axis, scratch); };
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
        // The world viewer's hook is a visual of its own, not a resource's.
        if (auto* hook = dynamic_cast<Z3D_SceneHook*>(v)) {
            if (which == 0)
                hook->PreScene();
            else
                hook->PostScene();
            continue;
        }
        auto* o = dynamic_cast<Z3D_GeometricObject*>(v);
        Z3D_VisualResource* r = o ? (o->drawn ? o->drawn : o->resource) : nullptr;
        if (!r) continue;
        if (which == 0)
            r->PreRender(v);
        else
            r->AfterOpaquePass(v);
    }
}

void ThreeOpBase::Begin(int32_t project, uint32_t rendererMode) {
    projectId = project;
    mode = rendererMode;
    lodView.cameraPosition = CameraPosition();
    Clear();
}

void ThreeOpBase::SelectLevel(Z3D_Visual* visual) const {
    auto* o = dynamic_cast<Z3D_GeometricObject*>(visual);
    if (o && o->resource && o->resource->kind == Z3D_VisualResource::KindLod)
        static_cast<Z3D_lod*>(o->resource)->SelectLevel(lodView, *o);
}

void Z3D_BatchRenderList(Z3D_RenderList& list) {
    Z3D_InstanceBatcher* batcher = g_Z3DRenderer ? g_Z3DRenderer->instanceBatcher : nullptr;
    if (!batcher || list.Count() < 2) return;
    DynArray<Z3D_GeometricObject*> objects;
    std::vector<Z3D_Visual*> others;
    for (Z3D_Visual* v : list.items) {
        auto* o = dynamic_cast<Z3D_GeometricObject*>(v);
        if (!o || !objects.Push(o)) others.push_back(v);
    }
    if (objects.Count() < 2) return;
    const uint32_t before = objects.Count();
    batcher->Batch(objects, 2);
    if (objects.Count() == before) return;
    // Members merged: the list holds the others, then what is left.
    list.Clear();
    for (Z3D_Visual* v : others) list.Add(v);
    for (uint32_t i = 0; i < objects.Count(); ++i) list.Add(objects.Data()[i]);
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

bool Z3D_VisualCollector::Insert(uint32_t n, Z3D_Visual* visual) {
    if (auto* p = dynamic_cast<Z3D_PlaneSortedList*>(&List(n))) return p->Insert(visual);
    return List(n).Add(visual);
}

void Z3D_VisualCollector::SetTwiceFar(float twiceFar) {
    for (Z3D_RenderList* l : lists)
        if (auto* p = dynamic_cast<Z3D_PlaneSortedList*>(l)) p->twiceFar = twiceFar;
}

namespace {
// The lists (bit n for list n) of the flags word by the table's rules, but
// for the extra flags word's L25. Every rule asks whether some bits are set, so a
// word's lists are those of its bytes together.
uint32_t RouteBits(uint32_t f, uint32_t mode, int32_t projectId) {
    auto on = [](bool when, uint32_t n) { return uint32_t(when) << n; };
    uint32_t to = on((f & 0x20) != 0, 1) | on((f & 0x200) || (mode != 1 && (f & 0x400)), 5) |
                  on((f & 0x1000) || (mode == 1 && (f & 0x400)), 6) | on((f & 0x10) != 0, 9) |
                  on((f & 0x10000) != 0, 10) | on((f & 0x800) != 0, 7) | on((f & 0x8) != 0, 8) |
                  on((f & 0x20000) != 0, 11) | on((f & 0x400000) != 0, 12) | on((f & 0x4000) != 0, 13) |
                  on((f & 0x8000) != 0, 14) | on((f & 0x2000000) != 0, 15) | on((f & 0x100000) != 0, 16) |
                  on((f & 0x80000) != 0, 17) | on((f & 0x40000000) != 0, 20);
    if (projectId == 2)
        to |= on((f & 0xA00000) != 0, 19) | on((f & 0x2000) != 0, 18);
    else if (projectId == 1)
        to |= on((f & 0x2000) != 0, 21) | on((f & 0x4) != 0, 22) | on((f & 0x200000) != 0, 23) |
              on((f & 0x800000) != 0, 24);
    else
        to |= on((f & 0x2000) != 0, 18);
    return to;
}
}  // namespace

void Z3D_VisualCollector::BuildTable() {
    RouteTable& t = table_;
    for (uint32_t b = 0; b < 4; ++b)
        for (uint32_t x = 0; x < 256; ++x) t.byByte[b][x] = RouteBits(x << (8 * b), mode, projectId);
    t.mode = mode;
    t.projectId = projectId;
    t.built = true;
}

inline void Z3D_VisualCollector::Route(Z3D_Visual* v) {
    const uint32_t f = v->flags;
    // Four table reads rather than the rules one by one: a short body lets
    // the next visual's record load while this one routes. Most visuals go
    // to one or two lists, and only those are touched.
    const RouteTable& t = table_;
    uint32_t to = t.byByte[0][f & 0xFF] | t.byByte[1][f >> 8 & 0xFF] | t.byByte[2][f >> 16 & 0xFF] |
                  t.byByte[3][f >> 24] | uint32_t((v->stateFlags & InterfaceStateFlag) != 0) << 25;
    for (; to; to &= to - 1) List(uint32_t(__builtin_ctz(to))).Append(v);
    if (f & 0x1000000) {
        v->lastSeenFrame = g_Z3DRenderer ? g_Z3DRenderer->frameCounter : 0;
        v->MarkDrawn();
    }
    flagsUnion |= f;
}

void Z3D_VisualCollector::AddVisual(Z3D_Visual* visual) {
    if (!visual) return;
    if (!table_.built || table_.mode != mode || table_.projectId != projectId) BuildTable();
    SelectLevel(visual);
    Route(visual);
    uint32_t steps = 1;
    for (Z3D_Visual* v = visual->nextChild; v && steps < kMaxChain; v = v->nextChild, ++steps) {
        if (v != visual) v->UpdateFlags();
        SelectLevel(v);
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
    for (uint32_t n : {1u, 2u}) {
        Z3D_BatchRenderList(List(n));
        List(n).Sort();
    }
    const uint32_t maskA = mode == 1 ? 0 : 64, maskB = mode == 1 ? 320 : 256;
    AddFlaggedVisuals(List(1), maskA, maskB);
    if (mode == 1 && projectId == 3) AddFlaggedVisuals(List(2), maskA, maskB);
    for (uint32_t n : {5u, 6u, 12u}) Z3D_BatchRenderList(List(n));
    for (uint32_t n : {7u, 8u, 6u, 13u}) List(n).Sort();
    Z3D_BatchRenderList(List(16));
    for (uint32_t n : {16u, 25u, 19u}) List(n).Sort();
    Z3D_SkinFlushJobs();
}

void Z3D_VisualSubCollector::AddVisual(Z3D_Visual* visual) {
    uint32_t steps = 0;
    for (Z3D_Visual* v = visual; v && steps < kMaxChain; v = v->nextChild, ++steps) {
        SelectLevel(v);
        if (v->flags & 0x2) list.Add(v);
    }
}

void Z3D_VisualSubCollector::Finish() {
    list.PrepareForFrame(0);
    Z3D_BatchRenderList(list);
    list.Sort();
    Z3D_SkinFlushJobs();
}
