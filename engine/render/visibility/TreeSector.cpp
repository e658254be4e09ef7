/*
 * Keeps a sector's visuals in cells that match the leaves of a 2-D tree, so that a view visits
 * only the leaves its outline covers. The tree holds footprints, each a visual's x/y box, and
 * every leaf that has a cell names it by position in m_entries. Insert, remove and move change the
 * tree first and then the cells of the leaves it reports, falling back to the outside cell when
 * there are none. Each change raises a counter; once that passes its limit, the next view or
 * publish rebuilds leaves and cells through Rebalance, which invalidates cell pointers taken
 * before.
 */
#include "render/visibility/TreeSector.h"

#include <algorithm>
#include <cfloat>
#include <new>
#include <unordered_set>

#include "render/materials/Visual.h"

Z3D_TreeSector::Z3D_TreeSector(uint32_t index, float leafSize) : Z3D_CellSector(index, Tree), minLeafSize(leafSize) {
    // Inverted bounds stand for an empty tree until Rebuild sets real ones.
    tree.bounds[0] = tree.bounds[1] = FLT_MAX;
    tree.bounds[2] = tree.bounds[3] = -FLT_MAX;
    tree.minSplitScore = 4;
    tree.leafCapacity = 12;
    tree.minLeafSize = leafSize;
    // FreshCounter lies above RebalanceAfter, so the first view or publish rebalances without
    // waiting for changes.
    tree.changeCounter = FreshCounter;
    m_outside = new (std::nothrow) Z3D_SectorCell;
}

Z3D_TreeSector::~Z3D_TreeSector() { Clear(); }

// Tree and entries go together, since leaves refer to entries by position. Footprints are not
// deleted here: Rebalance puts them back into the tree after this call. No outside cell remains,
// so a caller that goes on must make one.
void Z3D_TreeSector::Clear() {
    tree.FreeNode(SparseTree::Root());
    tree.Reset();
    for (CellEntry& e : m_entries) delete e.cell;
    m_entries.Clear();
    delete m_outside;
    m_outside = nullptr;
}

// Adds cells until there is one for each leaf, then ties leaf and entry together. If an allocation
// fails, the loop stops early and only as many leaves as there are entries get a cell.
void Z3D_TreeSector::BuildCells() {
    const uint32_t n = tree.CountLeaves(SparseTree::Root());
    while (m_entries.Count() < n) {
        auto* c = new (std::nothrow) Z3D_SectorCell;
        if (!c || !m_entries.Push({c, {}})) {
            delete c;
            break;
        }
    }
    DynArray<SparseTreeLeafRect> leaves;
    tree.CollectLeaves(SparseTree::Root(), bounds, leaves);
    for (uint32_t j = 0; j < leaves.Count() && j < m_entries.Count(); ++j) {
        std::copy(leaves[j].rect, leaves[j].rect + 4, m_entries[j].rect);
        // The leaf names its entry by position: the array may move.
        if (leaves[j].leaf) leaves[j].leaf->owner = j + 1;
    }
    if (!m_outside) m_outside = new (std::nothrow) Z3D_SectorCell;
}

void Z3D_TreeSector::Rebuild() {
    Clear();
    // Without a shape there is no area to divide, so just the outside cell is made.
    if (!shape) {
        m_outside = new (std::nothrow) Z3D_SectorCell;
        return;
    }
    mth::Vector3 c, h;
    shape->GetBounds(c, h);
    boundsCentre = c;
    boundsHalf = h;
    // The tree divides x and y only, in the order min x, min y, max x, max y; the z extent stays
    // in boundsCentre and boundsHalf.
    bounds[0] = c.x - h.x;
    bounds[1] = c.y - h.y;
    bounds[2] = c.x + h.x;
    bounds[3] = c.y + h.y;
    std::copy(bounds, bounds + 4, tree.bounds);
    BuildCells();
    tree.changeCounter = FreshCounter;
}

template <class F>
bool Z3D_TreeSector::ForLeafCells(const DynArray<SparseTreeLeaf*>& leaves, const F& f) {
    bool any = false;
    for (SparseTreeLeaf* l : leaves) {
        // A null leaf, an owner of 0 or one past the entries has no cell and does not count as
        // reached.
        const uintptr_t entry = l ? l->owner : 0;
        if (entry == 0 || entry > m_entries.Count()) continue;
        any = true;
        f(*m_entries[uint32_t(entry - 1)].cell);
    }
    return any;
}

template <class F>
void Z3D_TreeSector::ForLeaves(const DynArray<SparseTreeLeaf*>& leaves, const F& f) {
    if (!ForLeafCells(leaves, f) && m_outside) f(*m_outside);
}

template <class F>
void Z3D_TreeSector::ForBox(const float box[4], const F& f) {
    DynArray<SparseTreeLeaf*> leaves;
    tree.CollectInBox(SparseTree::Root(), box, box + 2, leaves);
    ForLeaves(leaves, f);
}

// Returns the footprint, which stays allocated until RemoveVisual deletes it. Null means no shape
// or no memory, and then the visual is in no cell.
Z3D_SectorFootprint* Z3D_TreeSector::InsertVisual(Z3D_Visual* v) {
    if (!shape) return nullptr;
    auto* fp = new (std::nothrow) Z3D_SectorFootprint{};
    if (!fp) return nullptr;
    // The box is written through &fp->minX as four consecutive floats, so the footprint's box
    // fields must stay adjacent and in order.
    Z3D_FootprintBox(*v, &fp->minX);
    fp->owner = v;
    DynArray<SparseTreeLeaf*> leaves;
    tree.InsertInBoxCollect(SparseTree::Root(), &fp->minX, &fp->maxX, fp, leaves);
    ForLeaves(leaves, [&](Z3D_SectorCell& c) { c.InsertVisual(v); });
    ++tree.changeCounter;
    v->flags |= Z3D_VisibilityLayer::FlagFootprints;
    return fp;
}

void Z3D_TreeSector::RemoveVisual(Z3D_Visual* v, Z3D_SectorFootprint* fp) {
    if (!fp) return;
    DynArray<SparseTreeLeaf*> leaves;
    // The stored box is used, not the visual's present one, because it leads to the leaves the
    // footprint was put in. The footprint is deleted only after the tree has let go of it.
    tree.RemoveInBox(SparseTree::Root(), &fp->minX, &fp->maxX, fp, leaves);
    ForLeaves(leaves, [&](Z3D_SectorCell& c) { c.RemoveVisual(v); });
    delete fp;
    ++tree.changeCounter;
}

void Z3D_TreeSector::MoveVisual(Z3D_Visual* v, Z3D_SectorFootprint* fp) {
    if (!shape || !fp) return;
    DynArray<SparseTreeLeaf*> before, after;
    // The removal must precede the new box: once fp is overwritten, the old leaves could not be
    // found again.
    tree.RemoveInBox(SparseTree::Root(), &fp->minX, &fp->maxX, fp, before);
    Z3D_FootprintBox(*v, &fp->minX);
    tree.InsertInBoxCollect(SparseTree::Root(), &fp->minX, &fp->maxX, fp, after);
    // The outside cell stands for a box that reached no leaf, not for a
    // list the shared leaves emptied: a visual whose box shrank into one
    // of its leaves would be left there, dangling once it goes.
    const auto none = [](Z3D_SectorCell&) {};
    // Both answers are taken before the shared leaves are struck out below, since that may empty
    // the lists.
    const bool wasOutside = !ForLeafCells(before, none), isOutside = !ForLeafCells(after, none);
    // A leaf in both keeps the visual in its cell.
    for (uint32_t i = 0; i < after.Count();) {
        const int32_t j = before.Find(after[i]);
        if (j >= 0) {
            before.RemoveSwap(uint32_t(j));
            after.RemoveSwap(i);
        } else {
            ++i;
        }
    }
    // A move within the same leaves, or from outside to outside, touches no cell.
    if (wasOutside != isOutside || !before.Empty() || !after.Empty()) {
        const auto remove = [&](Z3D_SectorCell& c) { c.RemoveVisual(v); };
        const auto insert = [&](Z3D_SectorCell& c) { c.InsertVisual(v); };
        if (!wasOutside)
            ForLeafCells(before, remove);
        else if (m_outside)
            remove(*m_outside);
        if (!isOutside)
            ForLeafCells(after, insert);
        else if (m_outside)
            insert(*m_outside);
    }
    ++tree.changeCounter;
}

void Z3D_TreeSector::ResortVisual(Z3D_Visual* v, Z3D_SectorFootprint* fp) {
    // The footprint still has the box it was inserted with, so this finds the same cells; the tree
    // and its counter stay as they are.
    if (fp) ForBox(&fp->minX, [&](Z3D_SectorCell& c) { c.ResortVisual(v); });
}

void Z3D_TreeSector::UnregisterAllVisuals() {
    // The base class runs first, while the cells still exist; Clear then deletes them.
    Z3D_CellSector::UnregisterAllVisuals();
    Clear();
    BuildCells();
}

void Z3D_TreeSector::PublishAllCells(const Z3D_ClipVolume* clip) {
    // This must come before publishing: Rebalance deletes the cells, and the publish callback is
    // given references to them.
    if (tree.changeCounter > RebalanceAfter) Rebalance();
    if (!layer || !layer->shared.publish) return;
    for (CellEntry& e : m_entries) layer->shared.publish(layer->shared.publishUser, *e.cell, clip);
}

Z3D_SectorFootprint* Z3D_TreeSector::FootprintOf(const Z3D_Visual* v) const {
    for (const Z3D_SectorMembership* n = v->membership; n; n = n->next)
        if (n->sector == this) return n->footprint;
    return nullptr;
}

// Collects what the cells hold, empties everything, puts the footprints back, splits the leaves by
// their content and then refills the new cells.
void Z3D_TreeSector::Rebalance() {
    tree.changeCounter = 0;
    DynArray<Z3D_Visual*> visuals;
    DynArray<Z3D_Occluder*> occluders;
    DynArray<Z3D_SectorLink> portalLinks;
    // A visual spans many cells: a linear search for each would make the
    // rebalance of a large sector quadratic.
    std::unordered_set<const Z3D_Visual*> listed;
    ForAll([&](Z3D_SectorCell& c) {
        for (Z3D_Visual* v : c.visuals)
            if (listed.insert(v).second) visuals.Push(v);
        for (Z3D_Occluder* o : c.occluders)
            if (occluders.Find(o) < 0) occluders.Push(o);
        for (const Z3D_SectorLink& l : c.links)
            if (portalLinks.Find(l) < 0) portalLinks.Push(l);
    });
    Clear();
    for (Z3D_Visual* v : visuals)
        if (Z3D_SectorFootprint* fp = FootprintOf(v)) tree.InsertInBox(SparseTree::Root(), &fp->minX, &fp->maxX, fp);
    // The split needs all footprints in the tree, and BuildCells needs the final leaves, so this
    // sits between the two.
    tree.SplitLeaves(SparseTree::Root(), bounds, bounds + 2);
    BuildCells();
    for (Z3D_Visual* v : visuals) {
        Z3D_SectorFootprint* fp = FootprintOf(v);
        if (!fp) continue;
        ForBox(&fp->minX, [&](Z3D_SectorCell& c) { c.InsertVisual(v); });
    }
    // Occluders and links go in last, once the new cells exist to take them.
    for (Z3D_Occluder* o : occluders) AddOccluder(o);
    for (const Z3D_SectorLink& l : portalLinks) AddLink(l.sector, l.portal);
}

void Z3D_TreeSector::ForViewCells(const float*, const float (*lines)[4], uint32_t lineCount, const CellVisit& visit) {
    if (tree.changeCounter > RebalanceAfter) Rebalance();
    if (!shape) return;
    mth::Vector3 sc, sh;
    shape->GetBounds(sc, sh);
    DynArray<SparseTreeLeafRect> leaves;
    // The leaves are chosen by the outline's lines; the box argument is not read.
    tree.CollectInPolygon(SparseTree::Root(), lines, lineCount, bounds, leaves);
    for (const SparseTreeLeafRect& l : leaves) {
        const uintptr_t entry = l.leaf ? l.leaf->owner : 0;
        if (entry == 0 || entry > m_entries.Count()) continue;
        const CellEntry& e = m_entries[uint32_t(entry - 1)];
        // The rect becomes centre and half extents, with z from the whole shape: {0, 0, 10, 20}
        // gives centre (5, 10) and half (5, 10).
        visit(*e.cell, {(e.rect[0] + e.rect[2]) * 0.5f, (e.rect[1] + e.rect[3]) * 0.5f, sc.z},
              {(e.rect[2] - e.rect[0]) * 0.5f, (e.rect[3] - e.rect[1]) * 0.5f, sh.z});
    }
}

void Z3D_TreeSector::GetTreeInfo(Z3D_TreeSectorInfo& out) const {
    const float f[6] = {tree.bounds[0], tree.bounds[1], boundsCentre.z - boundsHalf.z,
                        tree.bounds[2], tree.bounds[3], boundsCentre.z + boundsHalf.z};
    std::copy(f, f + 6, out.bounds);
    // Both lists grow together, one pair for each leaf entry in the same order.
    for (const CellEntry& e : m_entries) {
        out.minima.Push({e.rect[0], e.rect[1]});
        out.maxima.Push({e.rect[2], e.rect[3]});
    }
}
