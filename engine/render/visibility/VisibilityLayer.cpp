#include "render/visibility/VisibilityLayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/Allocator.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/materials/Visual.h"
#include "render/visibility/Frustum.h"
#include "render/visibility/GridSector.h"
#include "render/visibility/TreeSector.h"

namespace {

uint32_t KeyBits(float key) {
    uint32_t w;
    std::memcpy(&w, &key, 4);
    return w;
}

bool Insert(DynArray<Z3D_Visual*>& a, uint32_t at, Z3D_Visual* v) {
    if (!a.Push(v)) return false;
    Z3D_Visual** d = a.Data();
    std::memmove(d + at + 1, d + at, size_t(a.Count() - 1 - at) * sizeof(Z3D_Visual*));
    d[at] = v;
    return true;
}

// Pairs matching drop out, the last pair moving into the hole.
template <class Match>
void RemovePairs(DynArray<Z3D_SectorLink>& links, const Match& match) {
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
    for (Z3D_SectorMembership* chunk : m_chunks) mem::GetAllocator().Free(chunk);
}

Z3D_SectorMembership* Z3D_VisibilityShared::TakeNode() {
    if (!m_pool) {
        auto* chunk = static_cast<Z3D_SectorMembership*>(
            mem::GetAllocator().TryAlloc(sizeof(Z3D_SectorMembership) * kPoolGrowth));
        if (!chunk) return nullptr;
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

void Z3D_VisibilityShared::GiveNode(Z3D_SectorMembership* node) {
    node->next = m_pool;
    m_pool = node;
    ++poolSize;
}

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
    const float hx = (b.maximum.x - b.minimum.x) * 0.5f * 0.99f, hy = (b.maximum.y - b.minimum.y) * 0.5f * 0.99f;
    out[0] = cx - hx;
    out[1] = cy - hy;
    out[2] = cx + hx;
    out[3] = cy + hy;
}

// ---- cells

void Z3D_SectorCell::InsertVisual(Z3D_Visual* v) {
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

uint32_t Z3D_SectorCell::GetVisualsFromKey(float threshold, Z3D_Visual* const** first) const {
    const uint32_t n = visuals.Count();
    const uint32_t t = KeyBits(threshold);
    uint32_t start;
    if (n == 0 || KeyBits(visuals[0]->distanceKey) >= t) {
        start = 0;
    } else if (KeyBits(visuals[n - 1]->distanceKey) < t) {
        start = n;
    } else {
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

void Z3D_SectorCell::CollectVisuals(uint32_t stamp, Z3D_VisibleSet& collector) {
    for (Z3D_Visual* v : visuals) {
        if (v->visitStamp == stamp) continue;
        v->visitStamp = stamp;
        collector.Add(v);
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
        if (layer) layer->AssignVisual(v, nullptr, 0);
        if (cell.visuals.Count() >= before) cell.visuals.RemoveAt(0);
    }
}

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

void Z3D_SimpleSector::CollectVisuals(Z3D_VisibleSet& collector) {
    if (layer) cell.CollectVisuals(layer->shared.frameStamp, collector);
}

void Z3D_SimpleSector::Traverse(const Z3D_ClipVolume* clip, bool) { PublishAllCells(clip); }

void Z3D_SimpleSector::PublishAllCells(const Z3D_ClipVolume* clip) {
    if (layer && layer->shared.publish) layer->shared.publish(layer->shared.publishUser, cell, clip);
}

// ---- the layer

Z3D_VisibilityLayer::Z3D_VisibilityLayer(Z3D_VisibilityShared& s) : shared(s) { Reset(1); }

Z3D_VisibilityLayer::~Z3D_VisibilityLayer() {
    ClearSectors();
    for (Z3D_Visual* v : m_always) v->flags &= ~FlagAlwaysVisible;
}

void Z3D_VisibilityLayer::ClearSectors() {
    for (Z3D_Sector* s : m_sectors)
        if (s) s->UnregisterAllVisuals();
    for (Z3D_Sector* s : m_sectors) delete s;
    m_sectors.Clear();
    m_default = nullptr;
}

void Z3D_VisibilityLayer::Reset(uint32_t n) {
    ClearSectors();
    auto* d = new (std::nothrow) Z3D_SimpleSector(0);
    if (d) d->layer = this;
    m_default = d;
    m_sectors.Push(d);
    for (uint32_t i = 1; i < n; ++i) m_sectors.Push(nullptr);
}

void Z3D_VisibilityLayer::Detach(Z3D_Sector* sector) {
    for (Z3D_Sector* other : m_sectors)
        if (other && other != sector) other->RemoveLinksTo(sector);
    sector->UnregisterAllVisuals();
}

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

void Z3D_VisibilityLayer::SetSectorAABox(uint32_t index, const float a[3], const float b[3]) {
    // Simple sectors keep no shape until the shape queries come.
    if (auto* s = dynamic_cast<Z3D_CellSector*>(Sector(index)))
        s->shape = std::make_unique<Z3D_SectorAABox>(mth::Vector3{a[0], a[1], a[2]}, mth::Vector3{b[0], b[1], b[2]});
}

void Z3D_VisibilityLayer::LinkSectors(uint32_t index, const uint32_t* entries, uint32_t count) {
    Z3D_Sector* s = Sector(index);
    if (!s || !entries) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t target = entries[i] & 0xFFFF;
        if (target == 0 || target == index) continue;
        if (Z3D_Sector* t = Sector(target)) s->AddLink(t, nullptr);
    }
}

void Z3D_VisibilityLayer::SetSectorPriority(uint32_t index, uint8_t value) {
    if (Z3D_Sector* s = Sector(index)) s->priority = value;
}

void Z3D_VisibilityLayer::SetSectorOcclusion(uint32_t index, uint8_t value) {
    if (Z3D_Sector* s = Sector(index)) s->occlusion = value;
}

void Z3D_VisibilityLayer::SetSectorFlags(uint32_t index, uint8_t a, uint8_t b) {
    if (Z3D_Sector* s = Sector(index)) {
        s->noShapeTree = a;
        s->noLinkTest = b;
    }
}

void Z3D_VisibilityLayer::RemoveSector(uint32_t index) {
    if (!Sector(index)) return;
    AdoptSector(index, nullptr);
}

void Z3D_VisibilityLayer::Rebuild() {
    for (Z3D_Sector* s : m_sectors)
        if (s) s->Rebuild();
}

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
    const bool indicesLeft = i < count;
    for (Z3D_SectorMembership* n = *link; n;) {
        Z3D_SectorMembership* next = n->next;
        if (n->sector) n->sector->RemoveVisual(v, n->footprint);
        shared.GiveNode(n);
        n = next;
    }
    *link = nullptr;
    auto append = [&](Z3D_Sector* s) {
        Z3D_SectorMembership* n = shared.TakeNode();
        if (!n) return;
        n->sector = s;
        n->footprint = s->InsertVisual(v);
        *link = n;
        link = &n->next;
    };
    for (; i < count; ++i)
        if (Z3D_Sector* s = Sector(indices[i])) append(s);
    if (indicesLeft && !v->membership && m_default) append(m_default);
}

void Z3D_VisibilityLayer::AddAlwaysVisible(Z3D_Visual* v, uint32_t frame) {
    if (!v || (v->flags & FlagAlwaysVisible)) return;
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

void Z3D_VisibilityLayer::CollectVisuals(Z3D_VisibleSet& collector) {
    Z3D_AdvanceStamp(shared.frameStamp);
    for (Z3D_Sector* s : m_sectors)
        if (s) s->CollectVisuals(collector);
}

void Z3D_VisibilityLayer::ResortVisual(Z3D_Visual* v) {
    for (Z3D_SectorMembership* n = v->membership; n; n = n->next)
        if (n->sector) n->sector->ResortVisual(v, n->footprint);
}

void Z3D_VisibilityLayer::MoveVisual(Z3D_Visual* v) {
    for (Z3D_SectorMembership* n = v->membership; n; n = n->next)
        if (n->sector && n->footprint) n->sector->MoveVisual(v, n->footprint);
}
