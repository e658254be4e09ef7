// Visibility layers without a device: sector slots, the cells' key order,
// the membership lists of AssignVisual, collection once per stamp, and
// what removing or replacing a sector leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "render/materials/Visual.h"
#include "render/visibility/VisibilityLayer.h"
#include "render/visuals/RenderList.h"

namespace {

// The test owns the visual, while cells and layers are handed a raw pointer. A visual filed in a
// layer therefore has to be taken out before this pointer frees it.
std::unique_ptr<Z3D_Visual> Keyed(float key, uint32_t flags = 0x20) {
    auto v = std::make_unique<Z3D_Visual>(flags);
    v->distanceKey = key;
    return v;
}

std::vector<float> Keys(const Z3D_SectorCell& c) {
    std::vector<float> k;
    for (const Z3D_Visual* v : c.visuals) k.push_back(v->distanceKey);
    return k;
}

// A sector that keeps footprints and counts what it is asked.
class CountingSector final : public Z3D_Sector {
public:
    // Reports itself as a grid although it stores everything in one cell, so the layer treats it
    // as a sector with footprints.
    explicit CountingSector(uint32_t i) : Z3D_Sector(i, Grid) {}
    void Rebuild() override {}
    // Each footprint is allocated on its own, so the returned pointer stays valid when the vector
    // grows. Setting the flag here is what lets the tests see whether the layer clears it later.
    Z3D_SectorFootprint* InsertVisual(Z3D_Visual* v) override {
        ++inserts;
        v->flags |= Z3D_VisibilityLayer::FlagFootprints;
        footprints.push_back(std::make_unique<Z3D_SectorFootprint>(Z3D_SectorFootprint{0, 0, 1, 1, v}));
        cell.InsertVisual(v);
        return footprints.back().get();
    }
    // Only the cell entry goes. The footprint object stays in the vector until the sector is
    // destroyed.
    void RemoveVisual(Z3D_Visual* v, Z3D_SectorFootprint*) override {
        ++removes;
        cell.RemoveVisual(v);
    }
    void MoveVisual(Z3D_Visual*, Z3D_SectorFootprint*) override { ++moves; }
    void SortVisuals() override {}
    void ResortVisual(Z3D_Visual*, Z3D_SectorFootprint*) override {}
    // Emptying goes through the layer, which calls back into RemoveVisual above. That shrinks the
    // cell, so the loop ends, and the visual's membership list is updated along with it.
    void UnregisterAllVisuals() override {
        while (!cell.visuals.Empty()) layer->AssignVisual(cell.visuals[0], nullptr, 0);
    }
    void AddOccluder(Z3D_Occluder*) override {}
    void RemoveOccluder(Z3D_Occluder*) override {}
    void AddLink(Z3D_Sector* t, Z3D_Portal* p) override { links.Push({t, p}); }
    void RemovePortal(const Z3D_Portal*) override {}
    // RemoveSwap fills slot i with another link, so i advances only when nothing was removed;
    // otherwise the moved link would be skipped.
    void RemoveLinksTo(const Z3D_Sector* s) override {
        for (uint32_t i = 0; i < links.Count();)
            if (links[i].sector == s)
                links.RemoveSwap(i);
            else
                ++i;
    }
    // The stamp shared by the layer's sectors is passed on, so a visual that also lies in another
    // sector is handed over by only one of them.
    void CollectVisuals(ThreeOpBase& c) override { cell.CollectVisuals(layer->shared.frameStamp, c); }
    void Traverse(const Z3D_ClipVolume*, bool) override {}
    void PublishAllCells(const Z3D_ClipVolume*) override {}
    Z3D_SectorCell cell;
    std::vector<std::unique_ptr<Z3D_SectorFootprint>> footprints;
    int inserts = 0, removes = 0, moves = 0;
};

// Walks the list from the head, so the result also shows the order in which memberships are
// linked.
std::vector<uint32_t> Sectors(const Z3D_Visual& v) {
    std::vector<uint32_t> s;
    for (const Z3D_SectorMembership* n = v.membership; n; n = n->next) s.push_back(n->sector->index);
    return s;
}

TEST(VisibilityLayer, ResetLeavesTheDefaultSectorAndEmptySlots) {
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer(shared);
    // The same layer is reset three times, so each pass also has to drop the previous state. A
    // request for 0 sectors still leaves one, the default sector in slot 0.
    for (const uint32_t n : {0u, 1u, 4u}) {
        layer.Reset(n);
        EXPECT_EQ(layer.SectorCount(), std::max(n, 1u)) << n;
        ASSERT_NE(layer.DefaultSector(), nullptr);
        EXPECT_EQ(layer.Sector(0), layer.DefaultSector());
        EXPECT_EQ(layer.DefaultSector()->kind, Z3D_Sector::Simple);
        for (uint32_t i = 1; i < n; ++i) EXPECT_EQ(layer.Sector(i), nullptr) << i;
    }
    // Indices outside the layer make nothing.
    EXPECT_EQ(layer.CreateSimpleSector(4), nullptr);
    // The last Reset was for 4, so 3 is the highest usable index and 4 is the first one outside.
    EXPECT_NE(layer.CreateSimpleSector(3), nullptr);
}

TEST(SectorCell, VisualsStayInAscendingKeyOrderAndTheTailFromAKeyIsFound) {
    Z3D_SectorCell cell;
    std::vector<std::unique_ptr<Z3D_Visual>> vs;
    for (float k : {3.0f, 1.0f, 2.0f, 2.0f}) {
        vs.push_back(Keyed(k));
        cell.InsertVisual(vs.back().get());
    }
    EXPECT_EQ(Keys(cell), (std::vector<float>{1, 2, 2, 3}));
    struct Row {
        float threshold;
        uint32_t count;
    };
    // The threshold is inclusive: 2.0 finds both 2s and the 3, while 2.5 finds only the 3. Past
    // the last key the count is 0 and `first` is not read.
    const Row rows[] = {{0.0f, 4}, {1.0f, 4}, {1.5f, 3}, {2.0f, 3}, {2.5f, 1}, {3.0f, 1}, {3.5f, 0}};
    for (const Row& r : rows) {
        Z3D_Visual* const* first = nullptr;
        EXPECT_EQ(cell.GetVisualsFromKey(r.threshold, &first), r.count) << r.threshold;
        if (r.count) {
            EXPECT_GE(first[0]->distanceKey, r.threshold);
        }
    }
    // A changed key finds its place again; removal keeps the order.
    vs[1]->distanceKey = 5.0f;
    // vs[1] went in with key 1. Writing the key does not move the visual, so the cell has to be
    // told before its order holds again.
    cell.ResortVisual(vs[1].get());
    EXPECT_EQ(Keys(cell), (std::vector<float>{2, 2, 3, 5}));
    // vs[0] has key 3 and sits in the middle, so the 5 behind it has to close the gap.
    cell.RemoveVisual(vs[0].get());
    EXPECT_EQ(Keys(cell), (std::vector<float>{2, 2, 5}));
}

TEST(SectorCell, InsertionOrdersAsASortDoesForRandomKeys) {
    // The fixed seed gives the same keys on each run. With 41 possible keys for 60 visuals,
    // duplicates are certain in each round, and halves are exact in a float, so the lists can be
    // compared exactly. The order among equal keys is not checked.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> key(0, 40);
    for (int round = 0; round < 20; ++round) {
        Z3D_SectorCell cell;
        std::vector<std::unique_ptr<Z3D_Visual>> vs;
        std::vector<float> want;
        for (int i = 0; i < 60; ++i) {
            vs.push_back(Keyed(float(key(rng)) * 0.5f));
            want.push_back(vs.back()->distanceKey);
            cell.InsertVisual(vs.back().get());
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Keys(cell), want) << round;
    }
}

// Eight slots: 0 is the default sector, 1 to 3 are simple, 4 is the counting grid and 5 to 7 stay
// empty for the invalid-index cases. `shared` is declared before `layer` because the layer is
// constructed from it and must be destroyed first.
struct LayerFixture {
    LayerFixture() : layer(shared) {
        layer.Reset(8);
        for (uint32_t i : {1u, 2u, 3u}) layer.CreateSimpleSector(i);
        grid = static_cast<CountingSector*>(layer.AdoptSector(4, new CountingSector(4)));
    }
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer;
    CountingSector* grid;
};

TEST(VisibilityLayer, AssigningTheSameListOnlyMovesTheVisual) {
    LayerFixture f;
    auto v = Keyed(1);
    const uint16_t list[] = {1, 4, 2};
    f.layer.AssignVisual(v.get(), list, 3);
    EXPECT_EQ(Sectors(*v), (std::vector<uint32_t>{1, 4, 2}));
    const Z3D_SectorMembership* head = v->membership;
    // An unchanged list keeps the membership nodes, as the same head pointer shows. The grid
    // sector sees one move instead of a removal and a second insertion.
    f.layer.AssignVisual(v.get(), list, 3);
    EXPECT_EQ(v->membership, head);
    EXPECT_EQ(f.grid->inserts, 1);
    EXPECT_EQ(f.grid->removes, 0);
    EXPECT_EQ(f.grid->moves, 1);
    EXPECT_NE(v->flags & Z3D_VisibilityLayer::FlagFootprints, 0u);
    // A changed tail: the head kept, the rest replaced in list order.
    const uint16_t other[] = {1, 3};
    // {1, 4, 2} and {1, 3} agree only on the head. Sectors 4 and 2 are left and 3 is appended, and
    // the footprint flag goes because the one grid sector is no longer in the list.
    f.layer.AssignVisual(v.get(), other, 2);
    EXPECT_EQ(Sectors(*v), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(f.grid->removes, 1);
    EXPECT_EQ(v->flags & Z3D_VisibilityLayer::FlagFootprints, 0u);
    // The visual is declared after the fixture and so is destroyed before it. Unassigning first
    // keeps the sectors from holding a dangling pointer.
    f.layer.AssignVisual(v.get(), nullptr, 0);
}

TEST(VisibilityLayer, InvalidIndicesGoToTheDefaultSectorAndNoIndicesToNone) {
    struct Case {
        std::vector<uint16_t> list;
        std::vector<uint32_t> sectors;
    };
    // Two bad indices still give a single membership in the default sector, and one valid index is
    // enough to keep the default sector out.
    const Case cases[] = {
        {{5}, {0}},        // empty slot
        {{9, 200}, {0}},   // past the layer
        {{5, 2}, {2}},     // one valid
        {{}, {}},          // none
    };
    for (const Case& c : cases) {
        LayerFixture f;
        auto v = Keyed(1);
        // Starting in the grid gives each case an old membership to replace and a footprint flag
        // that has to be cleared.
        const uint16_t start[] = {4};
        f.layer.AssignVisual(v.get(), start, 1);
        f.layer.AssignVisual(v.get(), c.list.data(), uint32_t(c.list.size()));
        EXPECT_EQ(Sectors(*v), c.sectors);
        if (c.list.empty()) {
            EXPECT_EQ(v->membership, nullptr);
            EXPECT_EQ(v->flags & Z3D_VisibilityLayer::FlagFootprints, 0u);
        }
        f.layer.AssignVisual(v.get(), nullptr, 0);
    }
}

TEST(VisibilityLayer, OneCollectionHandsEachVisualOverOnce) {
    LayerFixture f;
    auto a = Keyed(1), b = Keyed(2);
    const uint16_t both[] = {1, 2, 4};
    f.layer.AssignVisual(a.get(), both, 3);
    // `both + 1` with a count of 1 files b in sector 2 alone, while a lies in sectors 1, 2 and 4
    // and could be met three times.
    f.layer.AssignVisual(b.get(), both + 1, 1);
    Z3D_VisualCollector set;
    for (int round = 0; round < 2; ++round) {
        // The second round needs a new stamp: with the old one both visuals would count as already
        // collected and the set would stay empty.
        set.Begin(5, 0);
        f.layer.CollectVisuals(set);
        ASSERT_EQ(set.Count(Z3D_VisualCollector::L1), 2u) << round;
    }
    // A stamp that wraps skips zero, so a never-stamped visual is still collected.
    f.shared.frameStamp = 0xFFFFFFFFu;
    auto c = Keyed(3);
    f.layer.AssignVisual(c.get(), both, 1);
    // One past 0xFFFFFFFF is 0, the stamp of a visual that was never collected. Skipping to 1
    // keeps c distinct from the current stamp, and a and b are collected again beside it.
    set.Begin(5, 0);
    f.layer.CollectVisuals(set);
    EXPECT_EQ(f.shared.frameStamp, 1u);
    EXPECT_EQ(set.Count(Z3D_VisualCollector::L1), 3u);
    for (auto* v : {a.get(), b.get(), c.get()}) f.layer.AssignVisual(v, nullptr, 0);
}

TEST(VisibilityLayer, ARemovedOrReplacedSectorLeavesNoLinksAndNoMembers) {
    for (const bool replace : {false, true}) {
        LayerFixture f;
        // The low 16 bits of 0x10002 are 2, so sector 1 gets two links to sector 2. Both have to
        // disappear with it.
        const uint32_t toTwo[] = {2, 0, 1, 0x10002};  // 0 and itself skipped
        f.layer.LinkSectors(1, toTwo, 4);
        f.layer.LinkSectors(3, toTwo, 1);
        // Sector 4 runs the counting class's own link removal, while 1 and 3 run that of the
        // simple sector.
        f.layer.LinkSectors(4, toTwo, 1);
        EXPECT_EQ(f.layer.Sector(1)->links.Count(), 2u);
        auto v = Keyed(1);
        const uint16_t in[] = {2, 3};
        f.layer.AssignVisual(v.get(), in, 2);
        // Kept for comparing addresses only; the sector may be gone after the next step, so it is
        // not dereferenced.
        Z3D_Sector* old = f.layer.Sector(2);
        if (replace)
            f.layer.CreateSimpleSector(2);
        else
            f.layer.RemoveSector(2);
        for (uint32_t s : {1u, 3u, 4u})
            for (const Z3D_SectorLink& l : f.layer.Sector(s)->links) EXPECT_NE(l.sector, old) << s;
        // Unregistered from every sector: its owner files it again.
        EXPECT_EQ(v->membership, nullptr) << replace;
        // Only sector 2 was touched, yet the visual must leave sector 3 as well. The cast holds
        // because the fixture made slot 3 with CreateSimpleSector.
        EXPECT_TRUE(static_cast<Z3D_SimpleSector*>(f.layer.Sector(3))->cell.visuals.Empty()) << replace;
    }
}

TEST(VisibilityLayer, AlwaysVisibleVisualsAreUpdatedOnceAndFlagged) {
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer(shared);
    auto v = Keyed(1);
    layer.AddAlwaysVisible(v.get(), 7);
    // Adding the same visual again with frame 8 neither lists it twice nor updates it: the frame
    // number stays at 7.
    layer.AddAlwaysVisible(v.get(), 8);
    EXPECT_EQ(layer.AlwaysVisible().Count(), 1u);
    EXPECT_EQ(v->frameNumber, 7u);
    EXPECT_NE(v->flags & Z3D_VisibilityLayer::FlagAlwaysVisible, 0u);
    // Removal has to clear the flag along with the list entry, or the visual would still be marked
    // as listed.
    layer.RemoveAlwaysVisible(v.get());
    EXPECT_EQ(layer.AlwaysVisible().Count(), 0u);
    EXPECT_EQ(v->flags & Z3D_VisibilityLayer::FlagAlwaysVisible, 0u);
}

}  // namespace
