/*
 * Sorts a layer's visuals into sectors, links the sectors through portals or plain links, and
 * answers which sectors hold a point or a volume. AssignVisual ties a visual to sectors through a
 * list of pool nodes, and the sectors' cells keep the visuals by key. A view walk enters at a
 * sector's Traverse, which publishes the cell through the shared callback and then goes on through
 * portals and links. Stamps in the shared state keep a visual that lies in several cells from
 * being collected twice. Point and volume queries read a shape tree that exists only after Rebuild
 * and is dropped when a sector is replaced or removed.
 */
#include "render/visibility/VisibilityLayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Allocator.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "core/math/Transform.h"
#include "render/materials/Visual.h"
#include "render/visibility/Frustum.h"
#include "render/visibility/GridSector.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/SectorTraversal.h"
#include "render/visibility/TreeSector.h"
#include "render/visuals/RenderList.h"

namespace {

uint32_t KeyBits(float key) {
    uint32_t w;
    std::memcpy(&w, &key, 4);
    return w;
}

bool Insert(DynArray<Z3D_Visual*>& a, uint32_t at, Z3D_Visual* v) {
    // The push only makes room at the end, and the shift then overwrites that copy. With 3 entries
    // and at = 1, the count becomes 4, two pointers move up by one and v lands in slot 1. A failed
    // push leaves the array as it was.
    if (!a.Push(v)) return false;
    Z3D_Visual** d = a.Data();
    std::memmove(d + at + 1, d + at, size_t(a.Count() - 1 - at) * sizeof(Z3D_Visual*));
    d[at] = v;
    return true;
}

// Pairs matching drop out, the last pair moving into the hole.
template <class Match>
void RemovePairs(DynArray<Z3D_SectorLink>& links, const Match& match) {
    // The index stays put after a removal, because the pair swapped into the hole has not been
    // tested yet.
    for (uint32_t i = 0; i < links.Count();) {
        if (match(links[i]))
            links.RemoveSwap(i);
        else
            ++i;
    }
}

constexpr uint32_t kPoolGrowth = 256;

}  // namespace

// ---- the shared pool

Z3D_VisibilityShared::~Z3D_VisibilityShared() {
    ::operator delete[](m_scratch, std::align_val_t(16));
    // Nodes are freed by the chunk, whether in the pool or still in a membership list. Layers must
    // therefore be destroyed before this object: their destructors hand nodes back to it.
    for (Z3D_SectorMembership* chunk : m_chunks) mem::GetAllocator().Free(chunk);
}

// Hands out consecutive pieces of one 16-byte aligned block, allocated at first use. Pieces are
// not freed singly, and null means that the block is missing or has too little room left.
void* Z3D_VisibilityShared::Scratch(uint32_t bytes) {
    if (!m_scratch) m_scratch = static_cast<unsigned char*>(::operator new[](ScratchSize, std::align_val_t(16), std::nothrow));
    // Rounds up to a multiple of 16, so 20 bytes take 32 and the next piece stays aligned. A
    // request near the 32-bit limit wraps to a small size, which the size < bytes test below
    // catches.
    const uint32_t size = (bytes + 15u) & ~15u;
    if (!m_scratch || size < bytes || size > ScratchSize - m_scratchUsed) return nullptr;
    void* p = m_scratch + m_scratchUsed;
    m_scratchUsed += size;
    return p;
}

// Refills the empty pool with a chunk of 256 nodes and then takes the head. Null means no memory,
// and the caller must cope with it.
Z3D_SectorMembership* Z3D_VisibilityShared::TakeNode() {
    if (!m_pool) {
        auto* chunk = static_cast<Z3D_SectorMembership*>(
            mem::GetAllocator().TryAlloc(sizeof(Z3D_SectorMembership) * kPoolGrowth));
        if (!chunk) return nullptr;
        // The chunk is recorded before its nodes enter the pool, since the destructor finds the
        // memory only through m_chunks.
        if (!m_chunks.Push(chunk)) {
            mem::GetAllocator().Free(chunk);
            return nullptr;
        }
        for (uint32_t i = 0; i < kPoolGrowth; ++i) GiveNode(&chunk[i]);
    }
    Z3D_SectorMembership* n = m_pool;
    m_pool = n->next;
    --poolSize;
    *n = {nullptr, nullptr, nullptr};
    return n;
}

// The pool is threaded through next, so giving a node back destroys its place in the list it came
// from; read next before the call.
void Z3D_VisibilityShared::GiveNode(Z3D_SectorMembership* node) {
    node->next = m_pool;
    m_pool = node;
    ++poolSize;
}

// Writes the visual's world extent in x and y as minimum x, minimum y, maximum x, maximum y.
// Without a bounding volume it is the single point of the visual's position.
void Z3D_FootprintBox(const Z3D_Visual& v, float out[4]) {
    if (!v.boundingVolume) {
        const mth::Vector3 p = v.worldMatrix.Translation();
        out[0] = out[2] = p.x;
        out[1] = out[3] = p.y;
        return;
    }
    mth::Box b;
    v.boundingVolume->ToWorldBox(v.worldMatrix, b);
    const float cx = (b.minimum.x + b.maximum.x) * 0.5f, cy = (b.minimum.y + b.maximum.y) * 0.5f;
    // The half sizes shrink by one percent, so a box from 0 to 10 gives 0.05 to 9.95 and does not
    // reach a border it merely touches.
    const float hx = (b.maximum.x - b.minimum.x) * 0.5f * 0.99f, hy = (b.maximum.y - b.minimum.y) * 0.5f * 0.99f;
    out[0] = cx - hx;
    out[1] = cy - hy;
    out[2] = cx + hx;
    out[3] = cy + hy;
}

// ---- cells

void Z3D_SectorCell::InsertVisual(Z3D_Visual* v) {
    // Keeps the cell in ascending key order, which the binary search in GetVisualsFromKey needs.
    // The two ends are handled first, so the search below starts with the key strictly between
    // them.
    const uint32_t n = visuals.Count();
    const uint32_t key = KeyBits(v->distanceKey);
    if (n == 0) {
        visuals.Push(v);
        return;
    }
    if (KeyBits(visuals[0]->distanceKey) >= key) {
        Insert(visuals, 0, v);
        return;
    }
    if (key >= KeyBits(visuals[n - 1]->distanceKey)) {
        visuals.Push(v);
        return;
    }
    // The key at lo stays below the new key and the one at hi above it. With keys 1, 3, 5, 7 and a
    // new 4, lo goes to 1, hi to 2, and the visual is inserted at 2.
    uint32_t lo = 0, hi = n - 1;
    while (lo + 1 < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint32_t k = KeyBits(visuals[mid]->distanceKey);
        if (k > key) {
            hi = mid;
        } else if (k < key) {
            lo = mid;
        } else {
            Insert(visuals, mid, v);
            return;
        }
    }
    Insert(visuals, lo + 1, v);
}

void Z3D_SectorCell::RemoveVisual(Z3D_Visual* v) {
    const int32_t i = visuals.Find(v);
    if (i >= 0) visuals.RemoveAt(uint32_t(i));
}

// Moves one visual whose key has changed back into place by swapping with its neighbours. The
// other entries must already be in order; only one of the two loops then moves it.
void Z3D_SectorCell::ResortVisual(Z3D_Visual* v) {
    const int32_t found = visuals.Find(v);
    if (found < 0) return;
    uint32_t i = uint32_t(found);
    Z3D_Visual** d = visuals.Data();
    while (i > 0 && KeyBits(d[i - 1]->distanceKey) > KeyBits(d[i]->distanceKey)) {
        std::swap(d[i - 1], d[i]);
        --i;
    }
    while (i + 1 < visuals.Count() && KeyBits(d[i]->distanceKey) > KeyBits(d[i + 1]->distanceKey)) {
        std::swap(d[i], d[i + 1]);
        ++i;
    }
}

// Returns how many visuals have a key at or above the threshold and points first at the lowest of
// them. This relies on ascending order.
uint32_t Z3D_SectorCell::GetVisualsFromKey(float threshold, Z3D_Visual* const** first) const {
    const uint32_t n = visuals.Count();
    const uint32_t t = KeyBits(threshold);
    uint32_t start;
    // Every key passes a zero threshold: no record is read for it.
    if (n == 0 || t == 0 || KeyBits(visuals[0]->distanceKey) >= t) {
        start = 0;
    } else if (KeyBits(visuals[n - 1]->distanceKey) < t) {
        start = n;
    } else {
        // Finds the first key not below the threshold, so equal keys are included. With keys 1, 3,
        // 3, 7 and threshold 3, hi falls to 1, start becomes 1 and three visuals are returned.
        uint32_t lo = 0, hi = n - 1;
        while (lo + 1 < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (KeyBits(visuals[mid]->distanceKey) < t)
                lo = mid;
            else
                hi = mid;
        }
        start = lo + 1;
    }
    *first = visuals.Data() + start;
    return n - start;
}

// A visual may sit in several cells. The first cell to meet it marks it with the stamp and the
// later ones skip it, so all cells of one collection must be given the same stamp.
void Z3D_SectorCell::CollectVisuals(uint32_t stamp, ThreeOpBase& collector) {
    for (Z3D_Visual* v : visuals) {
        if (v->visitStamp == stamp) continue;
        v->visitStamp = stamp;
        collector.AddVisual(v);
    }
}

void Z3D_SectorCell::RemoveOccluder(Z3D_Occluder* o) {
    const int32_t i = occluders.Find(o);
    if (i >= 0) occluders.RemoveSwap(uint32_t(i));
}

void Z3D_SectorCell::RemoveLinksTo(const Z3D_Sector* sector) {
    RemovePairs(links, [&](const Z3D_SectorLink& l) { return l.sector == sector; });
}

void Z3D_SectorCell::RemovePortal(const Z3D_Portal* portal) {
    RemovePairs(links, [&](const Z3D_SectorLink& l) { return l.portal == portal; });
}

// ---- simple sectors

void Z3D_SimpleSector::SortVisuals() {
    std::stable_sort(cell.visuals.begin(), cell.visuals.end(), [](const Z3D_Visual* a, const Z3D_Visual* b) {
        return KeyBits(a->distanceKey) > KeyBits(b->distanceKey);
    });
}

void Z3D_SimpleSector::UnregisterAllVisuals() {
    // Each assignment takes the visual out of this cell; a visual that
    // cannot leave would hold the loop, so the count must fall.
    while (!cell.visuals.Empty()) {
        const uint32_t before = cell.visuals.Count();
        Z3D_Visual* v = cell.visuals[0];
        // An empty index list takes the visual out of all the sectors it lies in, not just this
        // one, and does not fall back to the default sector.
        if (layer) layer->AssignVisual(v, nullptr, 0);
        if (cell.visuals.Count() >= before) cell.visuals.RemoveAt(0);
    }
}

// Portal links go to the cell and plain links to the sector, because Traverse follows the first
// through the portal's opening and TraverseLinks follows the second by the target's shape.
void Z3D_SimpleSector::AddLink(Z3D_Sector* target, Z3D_Portal* portal) {
    if (portal)
        cell.AddLink(target, portal);
    else
        links.Push({target, nullptr});
}

void Z3D_SimpleSector::RemoveLinksTo(const Z3D_Sector* sector) {
    RemovePairs(links, [&](const Z3D_SectorLink& l) { return l.sector == sector; });
    cell.RemoveLinksTo(sector);
}

void Z3D_SimpleSector::CollectVisuals(ThreeOpBase& collector) {
    if (layer) cell.CollectVisuals(layer->shared.frameStamp, collector);
}

void Z3D_SimpleSector::Traverse(const Z3D_ClipVolume* clip, bool followLinks) {
    if (!layer) return;
    Z3D_VisibilityShared& sh = layer->shared;
    Z3D_AdvanceStamp(sh.traversalStamp);
    // Whatever the kind of view: the cell is published unclipped, so its
    // occluders only cut its portals and, when asked, its visuals.
    Z3D_OccluderCandidates candidates;
    // Occluders are gathered only for a clipped view. The candidates selected here are used twice
    // below: for the cell's own planes and for cutting its portals.
    if (clip) {
        Z3D_AdvanceStamp(sh.collectionStamp);
        Z3D_CollectOccluders(sh, cell, *clip, candidates);
        Z3D_SelectOccluders(sh, candidates);
    }
    PublishAllCells(clip);
    // The mask has one bit for each of the first three candidates at most: 0 candidates give 0, 2
    // give 3, and 5 give 7.
    if (occlusion) Z3D_PublishOccluderPlanes(sh, cell, candidates, (1u << std::min(candidates.count, 3u)) - 1u);
    for (const Z3D_SectorLink& l : cell.links)
        if (l.portal) Z3D_PortalTraverse(sh, *l.portal, clip, l.sector, &candidates);
    if (followLinks) TraverseLinks(clip);
}

void Z3D_Sector::TraverseLinks(const Z3D_ClipVolume* clip) {
    if (!layer) return;
    for (const Z3D_SectorLink& l : links) {
        if (l.portal || !l.sector) continue;
        // The view is narrowed to the target's shape unless the target opts out with noLinkTest. A
        // null volume means there is nothing to visit there.
        const Z3D_ClipVolume* v = l.sector->noLinkTest ? clip : Z3D_ClipByShape(layer->shared, clip, l.sector->shape.get());
        // Passing false stops after one step, so two sectors linked to each other do not recurse
        // for ever.
        if (v) l.sector->Traverse(v, false);
    }
}

void Z3D_SimpleSector::PublishAllCells(const Z3D_ClipVolume* clip) {
    if (layer && layer->shared.publish) layer->shared.publish(layer->shared.publishUser, cell, clip);
}

// ---- the layer

Z3D_VisibilityLayer::Z3D_VisibilityLayer(Z3D_VisibilityShared& s) : shared(s) { Reset(1); }

Z3D_VisibilityLayer::~Z3D_VisibilityLayer() {
    // Occluders go first because destroying one visits the sectors to remove it from them. Sectors
    // go before portals because their cells still hold portal pointers.
    ClearOccluders();
    ClearSectors();
    ClearPortals();
    // The flag lives in the visual and AddAlwaysVisible refuses a flagged one, so it must be
    // cleared for the visual to be added to another layer.
    for (Z3D_Visual* v : m_always) v->flags &= ~FlagAlwaysVisible;
}

void Z3D_VisibilityLayer::ClearSectors() {
    // The sectors give up their visuals before the first one is deleted, since taking out a visual
    // calls into the other sectors on its membership list.
    for (Z3D_Sector* s : m_sectors)
        if (s) s->UnregisterAllVisuals();
    for (Z3D_Sector* s : m_sectors) delete s;
    m_sectors.Clear();
    m_default = nullptr;
}

void Z3D_VisibilityLayer::ClearOccluders() {
    while (!m_occluders.Empty()) DestroyOccluder(m_occluders[m_occluders.Count() - 1]);
}

// The occluder belongs to the layer. The handle, if given, is kept by address and set to null when
// the occluder is destroyed, so its storage must outlive the occluder. On failure null is returned
// and the handle is not written.
Z3D_Occluder* Z3D_VisibilityLayer::CreateOccluder(const Z3D_OccluderDesc& d, Z3D_Occluder** handle) {
    auto* o = new (std::nothrow) Z3D_Occluder;
    if (!o) return nullptr;
    if (!m_occluders.Push(o)) {
        delete o;
        return nullptr;
    }
    o->Build(d);
    if (d.sectors)
        for (uint32_t i = 0; i < d.sectorCount; ++i)
            if (Z3D_Sector* s = Sector(d.sectors[i])) s->AddOccluder(o);
    o->owner = handle;
    if (handle) *handle = o;
    return o;
}

void Z3D_VisibilityLayer::DestroyOccluder(Z3D_Occluder* o) {
    // The pointer is looked up before it is read, so one that is not in this layer's list is
    // ignored.
    const int32_t at = o ? m_occluders.Find(o) : -1;
    if (at < 0) return;  // not this layer's
    for (Z3D_Sector* s : m_sectors)
        if (s) s->RemoveOccluder(o);
    m_occluders.RemoveSwap(uint32_t(at));
    if (o->owner) *o->owner = nullptr;
    delete o;
}

// Does not remove the portals from the sectors' links, so the sectors must be cleared first, as
// Reset and the destructor do.
void Z3D_VisibilityLayer::ClearPortals() {
    for (Z3D_Portal* p : m_portals) delete p;
    m_portals.Clear();
}

// Leaves n slots, of which only slot 0 is filled, with the default sector. Reset(4) gives slots 1
// to 3 as null until a Create call fills them; n = 0 still gives slot 0.
void Z3D_VisibilityLayer::Reset(uint32_t n) {
    ClearOccluders();
    ClearSectors();
    ClearPortals();
    m_shapeTree.reset();
    auto* d = new (std::nothrow) Z3D_SimpleSector(0);
    if (d) d->layer = this;
    m_default = d;
    m_sectors.Push(d);
    for (uint32_t i = 1; i < n; ++i) m_sectors.Push(nullptr);
}

// Removes what points at a sector that is about to be deleted: plain links, portals, the shape
// tree and the membership of its visuals.
void Z3D_VisibilityLayer::Detach(Z3D_Sector* sector) {
    for (Z3D_Sector* other : m_sectors)
        if (other && other != sector) other->RemoveLinksTo(sector);
    // Portals keep no pointer to a sector that goes; the tree is rebuilt.
    for (Z3D_Portal* p : m_portals) {
        // A portal needs both ends, so losing one unlinks it from the other as well. It stays in
        // m_portals, which keeps the other portals' indices valid, and UpdatePortal can link it
        // again.
        if (p->front == sector || p->back == sector) {
            if (p->front) p->front->RemovePortal(p);
            if (p->back) p->back->RemovePortal(p);
            p->front = p->back = nullptr;
        }
    }
    // The tree's leaves hold raw sector pointers. Until the next Rebuild, queries find no tree and
    // return 0.
    m_shapeTree.reset();
    sector->UnregisterAllVisuals();
}

// Takes ownership of the sector, deleting it when the index is out of range. A null sector just
// empties the slot; for index 0 that also leaves the layer without a default sector.
Z3D_Sector* Z3D_VisibilityLayer::AdoptSector(uint32_t index, Z3D_Sector* sector) {
    if (index >= m_sectors.Count()) {
        delete sector;
        return nullptr;
    }
    Z3D_Sector*& slot = m_sectors[index];
    if (Z3D_Sector* old = slot) {
        Detach(old);
        if (old == m_default) m_default = nullptr;
        delete old;
        slot = nullptr;
    }
    if (sector) sector->layer = this;
    slot = sector;
    if (index == 0) m_default = sector;
    return sector;
}

Z3D_Sector* Z3D_VisibilityLayer::CreateSimpleSector(uint32_t index) {
    if (index >= m_sectors.Count()) return nullptr;
    return AdoptSector(index, new (std::nothrow) Z3D_SimpleSector(index));
}

Z3D_Sector* Z3D_VisibilityLayer::CreateGridSector(uint32_t index, float x, float y, uint32_t snap) {
    if (index >= m_sectors.Count()) return nullptr;
    return AdoptSector(index, new (std::nothrow) Z3D_GridSector(index, x, y, snap));
}

Z3D_Sector* Z3D_VisibilityLayer::CreateTreeSector(uint32_t index, float minLeafSize) {
    if (index >= m_sectors.Count()) return nullptr;
    return AdoptSector(index, new (std::nothrow) Z3D_TreeSector(index, minLeafSize));
}

bool Z3D_VisibilityLayer::GetGridInfo(uint32_t index, uint32_t out[8]) const {
    const Z3D_Sector* s = Sector(index);
    // The kind must match before the cast, because static_cast does not check the actual type.
    if (!s || s->kind != Z3D_Sector::Grid || !out) return false;
    static_cast<const Z3D_GridSector*>(s)->GetGridInfo(out);
    return true;
}

bool Z3D_VisibilityLayer::GetTreeInfo(uint32_t index, Z3D_TreeSectorInfo& out) const {
    const Z3D_Sector* s = Sector(index);
    if (!s || s->kind != Z3D_Sector::Tree) return false;
    static_cast<const Z3D_TreeSector*>(s)->GetTreeInfo(out);
    return true;
}

void Z3D_VisibilityLayer::SetShape(uint32_t index, std::unique_ptr<Z3D_SectorShape> shape) {
    // A present shape tree is not updated: its planes were chosen from the old shape, so call
    // Rebuild after changing shapes.
    if (Z3D_Sector* s = Sector(index)) s->shape = std::move(shape);
}

void Z3D_VisibilityLayer::SetSectorAABox(uint32_t index, const float a[3], const float b[3]) {
    if (!Sector(index) || !a || !b) return;
    SetShape(index, std::make_unique<Z3D_SectorAABox>(mth::Vector3{a[0], a[1], a[2]}, mth::Vector3{b[0], b[1], b[2]}));
}

void Z3D_VisibilityLayer::SetSectorOOBox(uint32_t index, const mth::Matrix4& m, const float a[3], const float b[3]) {
    if (!Sector(index) || !a || !b) return;
    SetShape(index,
             std::make_unique<Z3D_SectorOOBox>(m, mth::Vector3{a[0], a[1], a[2]}, mth::Vector3{b[0], b[1], b[2]}));
}

void Z3D_VisibilityLayer::SetSectorConvex(uint32_t index, uint32_t count, const float* points) {
    // The points are packed x, y, z triples, and at most 65535 of them are accepted.
    if (!Sector(index) || !points || count == 0 || count > 0xFFFF) return;
    DynArray<mth::Vector3> p;
    if (!p.Resize(count)) return;
    for (uint32_t i = 0; i < count; ++i) p[i] = {points[3 * i], points[3 * i + 1], points[3 * i + 2]};
    SetShape(index, std::make_unique<Z3D_SectorConvex>(p.Data(), count));
}

// ---- portals

void Z3D_VisibilityLayer::BuildPortal(Z3D_Portal& p, const Z3D_PortalDesc& d) {
    p.open = d.open;
    p.busy = 0;
    p.points.Clear();
    p.pointCount = 0;
    const uint32_t n = d.points ? d.pointCount : 0;
    if (n && p.points.Resize(n)) {
        DynArray<mth::Vector3> in;
        if (in.Resize(n)) {
            for (uint32_t i = 0; i < n; ++i) in[i] = {d.points[3 * i], d.points[3 * i + 1], d.points[3 * i + 2]};
            p.pointCount = uint16_t(mth::MTH_BuildConvexPolygon(p.points.Data(), in.Data(), n, 1e-4f));
        }
    }
    // The polygon builder may keep fewer points than it was given, so the array is cut to the
    // count it returned.
    p.points.Resize(p.pointCount);
    p.plane = {};
    p.centroid = p.boxCentre = p.boxHalf = {};
    p.radius = 0.0f;
    // Fewer than three points span no plane; such a portal keeps the values reset above.
    if (p.pointCount < 3) return;
    mth::MTH_PlaneFromPoints(p.plane, p.points[0], p.points[1], p.points[2]);
    mth::Vector3 lo = p.points[0], hi = p.points[0];
    for (const mth::Vector3& q : p.points) {
        p.centroid += q;
        lo = mth::MTH_Min(lo, q);
        hi = mth::MTH_Max(hi, q);
    }
    // The centroid is the mean of the corners and the radius reaches the farthest one. A rectangle
    // 4 by 2 gives half sizes 2 and 1 and a radius of about 2.24.
    p.centroid *= 1.0f / float(p.pointCount);
    for (const mth::Vector3& q : p.points) p.radius = std::max(p.radius, mth::MTH_Norm(q - p.centroid));
    p.boxCentre = (lo + hi) * 0.5f;
    p.boxHalf = (hi - lo) * 0.5f;
}

void Z3D_VisibilityLayer::LinkPortal(Z3D_Portal& p, const Z3D_PortalDesc& d) {
    p.front = Sector(d.front);
    p.back = Sector(d.back);
    // One missing sector leaves the portal unlinked on both sides, though it keeps its index.
    if (!p.front || !p.back) {
        p.front = p.back = nullptr;
        return;
    }
    // The front must lie on the positive side: the sector of higher
    // priority decides by its centre.
    bool swap = false;
    // On equal priority the front decides, and a deciding sector without a shape leaves the order
    // as given. With priorities 1 and 2 and the back's centre at distance +3, the two are swapped.
    if (p.front->priority < p.back->priority) {
        swap = p.back->shape && p.plane.Distance(p.back->shape->centre) > 0.0f;
    } else {
        swap = p.front->shape && p.plane.Distance(p.front->shape->centre) < 0.0f;
    }
    if (swap) std::swap(p.front, p.back);
    p.front->AddLink(p.back, &p);
    p.back->AddLink(p.front, &p);
}

// Returns the portal's index, or -1 when it cannot be stored. A portal whose sectors are missing
// still gets an index.
int32_t Z3D_VisibilityLayer::CreatePortal(const Z3D_PortalDesc& d) {
    auto* p = new (std::nothrow) Z3D_Portal;
    if (!p) return -1;
    if (m_portals.Count() >= 0xFFFF || !m_portals.Push(p)) {
        delete p;
        return -1;
    }
    BuildPortal(*p, d);
    LinkPortal(*p, d);
    return int32_t(m_portals.Count() - 1);
}

void Z3D_VisibilityLayer::SetPortalOpen(uint32_t index, uint8_t value) {
    if (Z3D_Portal* p = Portal(index)) p->open = value;
}

void Z3D_VisibilityLayer::UpdatePortal(uint32_t index, const Z3D_PortalDesc& d) {
    Z3D_Portal* p = Portal(index);
    if (!p) return;
    BuildPortal(*p, d);
    // The old ends must be unlinked before LinkPortal overwrites front and back, or their cells
    // would keep stale links to this portal.
    if (p->front) p->front->RemovePortal(p);
    if (p->back) p->back->RemovePortal(p);
    LinkPortal(*p, d);
}

// ---- the shape tree and the point query

namespace {

// Sorts the caller's array in place and needs at least one value. For 1, 3, 5, 9 it returns 4.
float Median(DynArray<float>& v) {
    std::sort(v.begin(), v.end());
    const uint32_t n = v.Count();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5f;
}

// Tries five split directions, keeps the one that separates the most sectors, and recurses. A
// sector that straddles the plane goes to both sides, so a walk can meet it more than once.
std::unique_ptr<Z3D_ShapeTreeNode> BuildNode(const DynArray<Z3D_Sector*>& sectors) {
    auto node = std::make_unique<Z3D_ShapeTreeNode>();
    constexpr float r = 0.70710678f;
    const Z3D_Plane candidates[5] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {r, r, 0, 0}, {-r, r, 0, 0}, {0, 0, 1, 0}};
    float best = -1.0f;
    Z3D_Plane plane;
    DynArray<float> mins, maxs;
    for (const Z3D_Plane& n : candidates) {
        mins.Clear();
        maxs.Clear();
        for (Z3D_Sector* s : sectors) {
            float hi, lo;
            s->shape->PlaneRange(n, hi, lo);
            mins.Push(lo);
            maxs.Push(hi);
        }
        const float c = (Median(mins) + Median(maxs)) * 0.5f;
        uint32_t below = 0, above = 0;
        // Median has sorted both arrays, so entry i no longer belongs to sector i; only the counts
        // matter here.
        for (uint32_t i = 0; i < sectors.Count(); ++i) {
            below += maxs[i] < c;
            above += mins[i] > c;
        }
        const float score = float(below + above) * 0.5f;
        if (score > best) {
            best = score;
            plane = {n.x, n.y, n.z, -c};
        }
    }
    DynArray<Z3D_Sector*> pos, neg;
    // A split needs a score of 4, which is 8 cleanly separated sectors. Ten unit boxes in a row
    // from x = 0 to 10 give c = 5 with 4 below and 4 above, and each side receives 5.
    if (best >= 4.0f) {
        for (Z3D_Sector* s : sectors) {
            float hi, lo;
            s->shape->PlaneRange(plane, hi, lo);
            if (hi > 0.0f) pos.Push(s);
            if (lo < 0.0f) neg.Push(s);
        }
    }
    // A side that keeps every sector would split for ever.
    if (best < 4.0f || pos.Count() == sectors.Count() || neg.Count() == sectors.Count()) {
        for (Z3D_Sector* s : sectors) node->sectors.Push(s);
        return node;
    }
    node->leaf = false;
    node->plane = plane;
    if (!pos.Empty()) node->positive = BuildNode(pos);
    if (!neg.Empty()) node->negative = BuildNode(neg);
    return node;
}

}  // namespace

void Z3D_VisibilityLayer::BuildShapeTree() {
    m_shapeTree.reset();
    DynArray<Z3D_Sector*> shaped;
    for (Z3D_Sector* s : m_sectors)
        if (s && s->shape && !s->noShapeTree) shaped.Push(s);
    if (!shaped.Empty()) m_shapeTree = BuildNode(shaped);
}

namespace {

struct QueryCandidate {
    Z3D_Sector* sector;
    // True when the query lies wholly inside the sector, false when it only overlaps it.
    bool inside;
};

// Walk order decides among equal priorities; a sector the query lies inside
// raises the bar and drops the lower ones kept so far, one it only touches
// is kept without raising it. Priority 0 never passes.
uint32_t FilterByPriority(const DynArray<QueryCandidate>& found, uint32_t max, uint16_t* out) {
    uint8_t bar = 1;
    uint32_t count = 0;
    Z3D_Sector* kept[64];
    const uint32_t room = std::min<uint32_t>(max, 64);
    for (const QueryCandidate& c : found) {
        const uint8_t b = c.sector->priority;
        if (b < bar) continue;
        // The drop comes before the room check, so a higher sector can take a place that lower
        // ones held. For A (priority 1, inside), B (3, touched) and C (2, inside), C removes A and
        // the result is B, C.
        if (b > bar && c.inside) {
            uint32_t k = 0;
            for (uint32_t i = 0; i < count; ++i)
                if (kept[i]->priority >= b) kept[k++] = kept[i];
            count = k;
            bar = b;
        }
        if (count < room) kept[count++] = c.sector;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = uint16_t(kept[i]->index);
    return count;
}

void WalkVolume(const Z3D_ShapeTreeNode* n, const BoundingVolume& volume, const mth::Matrix4& m, uint32_t mask,
                uint32_t stamp, uint32_t limit, DynArray<QueryCandidate>& found) {
    if (!n || found.Count() >= limit) return;
    if (!n->leaf) {
        float max, min;
        // A volume across the plane descends into both sides; the stamp below keeps a sector found
        // in both from being reported twice.
        volume.PlaneRange(m, n->plane, max, min);
        if (max > 0.0f) WalkVolume(n->positive.get(), volume, m, mask, stamp, limit, found);
        if (min < 0.0f) WalkVolume(n->negative.get(), volume, m, mask, stamp, limit, found);
        return;
    }
    for (Z3D_Sector* s : n->sectors) {
        if (found.Count() >= limit) return;
        // The mask is tested against the bits of the priority itself: mask 6 passes priorities 2,
        // 3 and 4 but not 1.
        if (s->queryStamp == stamp || !(s->priority & mask)) continue;
        s->queryStamp = stamp;
        float max, min;
        s->shape->ClassifyVolume(volume, m, max, min);
        // Distances are negative inside the shape: a negative minimum means some overlap, and a
        // maximum of at most 0 means the whole volume is inside.
        if (min < 0.0f) found.Push({s, max <= 0.0f});
    }
}

}  // namespace

uint32_t Z3D_VisibilityLayer::QuerySectorsAtPoint(uint32_t mask, const mth::Vector3& p, uint32_t max, uint16_t* out) {
    // Without a tree, that is before Rebuild or after a sector was replaced, no sector is found.
    if (!m_shapeTree || !out || max == 0) return 0;
    const Z3D_ShapeTreeNode* n = m_shapeTree.get();
    while (n && !n->leaf) n = (n->plane.Distance(p) >= 0.0f ? n->positive : n->negative).get();
    if (!n) return 0;
    const uint32_t stamp = Z3D_AdvanceStamp(m_queryStamp);
    DynArray<QueryCandidate> found;
    for (Z3D_Sector* s : n->sectors) {
        // Up to twice the wanted number is gathered, since the priority filter may drop some of
        // them.
        if (found.Count() >= 2 * max) break;
        if (s->queryStamp == stamp || !(s->priority & mask)) continue;
        s->queryStamp = stamp;
        if (s->shape->SignedDistance(p) < 0.0f) found.Push({s, true});
    }
    return FilterByPriority(found, max, out);
}

uint32_t Z3D_VisibilityLayer::QuerySectorsInVolume(uint32_t mask, const mth::Matrix4& m, const BoundingVolume& volume,
                                                   uint32_t max, uint16_t* out) {
    if (!m_shapeTree || !out || max == 0) return 0;
    DynArray<QueryCandidate> found;
    WalkVolume(m_shapeTree.get(), volume, m, mask, Z3D_AdvanceStamp(m_queryStamp), 2 * max, found);
    return FilterByPriority(found, max, out);
}

uint32_t Z3D_VisibilityLayer::QuerySectorsInVolume(uint32_t mask, const mth::Transform& t, const BoundingVolume& volume,
                                                   uint32_t max, uint16_t* out) {
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, t);
    return QuerySectorsInVolume(mask, m, volume, max, out);
}

// Adds one-way links from the sector to those listed; link the other direction with a second call.
void Z3D_VisibilityLayer::LinkSectors(uint32_t index, const uint32_t* entries, uint32_t count) {
    Z3D_Sector* s = Sector(index);
    if (!s || !entries) return;
    for (uint32_t i = 0; i < count; ++i) {
        // Only the low 16 bits name the target, so 0x00030005 links to sector 5. Sector 0 and the
        // sector itself are never linked here.
        const uint32_t target = entries[i] & 0xFFFF;
        if (target == 0 || target == index) continue;
        if (Z3D_Sector* t = Sector(target)) s->AddLink(t, nullptr);
    }
}

// Queries see the new value at once, but portals already linked keep the front and back chosen
// with the old one until UpdatePortal.
void Z3D_VisibilityLayer::SetSectorPriority(uint32_t index, uint8_t value) {
    if (Z3D_Sector* s = Sector(index)) s->priority = value;
}

void Z3D_VisibilityLayer::SetSectorOcclusion(uint32_t index, uint8_t value) {
    if (Z3D_Sector* s = Sector(index)) s->occlusion = value;
}

void Z3D_VisibilityLayer::SetSectorFlags(uint32_t index, uint8_t a, uint8_t b) {
    if (Z3D_Sector* s = Sector(index)) {
        // This flag is read when the shape tree is built, so it takes effect at the next Rebuild;
        // noLinkTest is read during traversal.
        s->noShapeTree = a;
        s->noLinkTest = b;
    }
}

// The slot stays, empty, so the other sectors keep their indices.
void Z3D_VisibilityLayer::RemoveSector(uint32_t index) {
    if (!Sector(index)) return;
    AdoptSector(index, nullptr);
}

// Call this after creating sectors or changing shapes; the point and volume queries depend on the
// tree built here.
void Z3D_VisibilityLayer::Rebuild() {
    for (Z3D_Sector* s : m_sectors)
        if (s) s->Rebuild();
    BuildShapeTree();
}

// Makes the membership list match the indices, in their order. Going from sectors 2, 5, 7 to 2, 6
// keeps the node for 2, removes those for 5 and 7, and appends 6.
void Z3D_VisibilityLayer::AssignVisual(Z3D_Visual* v, const uint16_t* indices, uint32_t count) {
    if (!v) return;
    if (!indices) count = 0;
    v->flags &= ~FlagFootprints;
    // The nodes that match the list's head stay.
    Z3D_SectorMembership** link = &v->membership;
    uint32_t i = 0;
    while (*link && i < count && (*link)->sector && uint16_t((*link)->sector->index) == indices[i]) {
        if ((*link)->footprint) {
            (*link)->sector->MoveVisual(v, (*link)->footprint);
            v->flags |= FlagFootprints;
        }
        link = &(*link)->next;
        ++i;
    }
    // Taken before the loop below advances i. It tells a list that named unusable sectors from an
    // empty one, which is a plain removal.
    const bool indicesLeft = i < count;
    for (Z3D_SectorMembership* n = *link; n;) {
        // GiveNode overwrites next, so it is read first.
        Z3D_SectorMembership* next = n->next;
        if (n->sector) n->sector->RemoveVisual(v, n->footprint);
        shared.GiveNode(n);
        n = next;
    }
    *link = nullptr;
    auto append = [&](Z3D_Sector* s) {
        // The node comes before the insertion, so without memory no sector is left holding a
        // visual that has no membership to remove it by.
        Z3D_SectorMembership* n = shared.TakeNode();
        if (!n) return;
        n->sector = s;
        n->footprint = s->InsertVisual(v);
        *link = n;
        link = &n->next;
    };
    for (; i < count; ++i)
        if (Z3D_Sector* s = Sector(indices[i])) append(s);
    // If no listed sector took the visual, it goes to the default sector rather than vanishing; an
    // empty list leaves it in none.
    if (indicesLeft && !v->membership && m_default) append(m_default);
}

void Z3D_VisibilityLayer::AddAlwaysVisible(Z3D_Visual* v, uint32_t frame) {
    if (!v || (v->flags & FlagAlwaysVisible)) return;
    // Brings the visual up to the given frame unless it is there already.
    if (v->frameNumber != frame) v->FrameUpdate(frame, 0);
    if (!m_always.Push(v)) return;
    v->flags |= FlagAlwaysVisible;
}

void Z3D_VisibilityLayer::RemoveAlwaysVisible(Z3D_Visual* v) {
    if (!v || !(v->flags & FlagAlwaysVisible)) return;
    const int32_t i = m_always.Find(v);
    if (i >= 0) m_always.RemoveSwap(uint32_t(i));
    v->flags &= ~FlagAlwaysVisible;
}

void Z3D_VisibilityLayer::CollectVisuals(ThreeOpBase& collector) {
    // One new stamp serves all the layer's sectors, so a visual in several of them is added once.
    // The always-visible list is not walked here.
    Z3D_AdvanceStamp(shared.frameStamp);
    for (Z3D_Sector* s : m_sectors)
        if (s) s->CollectVisuals(collector);
}

// Needed after a visual's distanceKey changes, since the cells are searched by key.
void Z3D_VisibilityLayer::ResortVisual(Z3D_Visual* v) {
    for (Z3D_SectorMembership* n = v->membership; n; n = n->next)
        if (n->sector) n->sector->ResortVisual(v, n->footprint);
}

void Z3D_VisibilityLayer::MoveVisual(Z3D_Visual* v) {
    // Only memberships with a footprint depend on the visual's place; the others need no update
    // when it moves.
    for (Z3D_SectorMembership* n = v->membership; n; n = n->next)
        if (n->sector && n->footprint) n->sector->MoveVisual(v, n->footprint);
}
