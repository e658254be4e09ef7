// Tree sectors: cells as the leaves of the footprint tree, splitting only
// where the sweep finds room, and rebalancing after many changes with
// every visual still in the cells its box reaches.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/materials/Visual.h"
#include "render/visibility/TreeSector.h"

namespace {

struct TreeWorld {
    explicit TreeWorld(float minLeaf = 1.0f) : layer(shared) {
        layer.Reset(2);
        tree = static_cast<Z3D_TreeSector*>(layer.CreateTreeSector(1, minLeaf));
        const float a[3] = {0, 0, 0}, b[3] = {1000, 1000, 10};
        layer.SetSectorAABox(1, a, b);
        layer.Rebuild();
    }
    ~TreeWorld() {
        for (auto& v : visuals) layer.AssignVisual(v.get(), nullptr, 0);
    }
    Z3D_Visual* Add(float x, float y, float half) {
        auto v = std::make_unique<Z3D_Visual>(0x20);
        v->worldMatrix = mth::Matrix4::Identity();
        mth::Box b;
        b.centre = {0, 0, 0};
        b.minimum = {-half, -half, 0};
        b.maximum = {half, half, 1};
        BoundingVolume* bv = BV_NewAABox(b);
        v->SetBoundingVolume(bv);
        BV_Release(bv);
        v->worldMatrix.SetTranslation({x, y, 0});
        const uint16_t in[] = {1};
        layer.AssignVisual(v.get(), in, 1);
        visuals.push_back(std::move(v));
        return visuals.back().get();
    }
    // Every visual lies in each cell whose rectangle its footprint meets
    // inside, and in no cell it does not reach; in the outside cell only
    // when it reaches none.
    void ExpectFiled() {
        for (auto& v : visuals) {
            const Z3D_SectorFootprint* fp = v->membership ? v->membership->footprint : nullptr;
            ASSERT_NE(fp, nullptr);
            bool reached = false;
            for (const Z3D_TreeSector::CellEntry& e : tree->Entries()) {
                const bool meets = fp->minX < e.rect[2] && fp->maxX > e.rect[0] && fp->minY < e.rect[3] &&
                                   fp->maxY > e.rect[1];
                reached |= meets;
                EXPECT_EQ(e.cell->visuals.Find(v.get()) >= 0, meets);
            }
            EXPECT_EQ(tree->Outside()->visuals.Find(v.get()) >= 0, !reached);
        }
    }
    void Publish() { tree->PublishAllCells(nullptr); }
    Z3D_VisibilityShared shared;
    Z3D_VisibilityLayer layer;
    Z3D_TreeSector* tree;
    std::vector<std::unique_ptr<Z3D_Visual>> visuals;
};

TEST(TreeSector, ElevenVisualsStayInOneLeafAndTwelveSpreadOnesSplit) {
    for (const int n : {11, 12, 40}) {
        TreeWorld w;
        for (int i = 0; i < n; ++i) w.Add(20.0f + float(i) * 24.0f, 500.0f, 5.0f);
        w.Publish();  // the first publication after a rebuild rebalances
        EXPECT_EQ(w.tree->tree.changeCounter, 0u);
        EXPECT_EQ(w.tree->Entries().Count() > 1, n >= 12) << n;
        w.ExpectFiled();
    }
}

TEST(TreeSector, ALeafNarrowerThanTheMinimumDoesNotSplit) {
    TreeWorld w(5000.0f);
    for (int i = 0; i < 30; ++i) w.Add(20.0f + float(i) * 30.0f, 500.0f, 5.0f);
    w.Publish();
    EXPECT_EQ(w.tree->Entries().Count(), 1u);
}

TEST(TreeSector, AfterManyMovesItRebalancesAndEveryVisualIsStillFound) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> pos(10, 990), half(0.5f, 30);
    TreeWorld w;
    for (int i = 0; i < 120; ++i) w.Add(pos(rng), pos(rng), half(rng));
    w.Publish();
    const uint32_t leaves = w.tree->Entries().Count();
    EXPECT_GT(leaves, 4u);
    w.ExpectFiled();
    // Moves keep the cells right without a rebalance...
    for (int m = 0; m < 300; ++m) {
        Z3D_Visual* v = w.visuals[size_t(m) % w.visuals.size()].get();
        v->worldMatrix.SetTranslation({pos(rng), pos(rng), 0});
        w.layer.MoveVisual(v);
    }
    EXPECT_EQ(w.tree->tree.changeCounter, 300u);
    w.ExpectFiled();
    // ... and past 10,000 changes the next publication rebalances.
    w.tree->tree.changeCounter = Z3D_TreeSector::RebalanceAfter + 1;
    w.Publish();
    EXPECT_EQ(w.tree->tree.changeCounter, 0u);
    w.ExpectFiled();
}

TEST(TreeSector, ABoxReachingNoLeafGoesToTheOutsideCell) {
    TreeWorld w;
    for (int i = 0; i < 12; ++i) w.Add(20.0f + float(i) * 24.0f, 500.0f, 5.0f);
    w.Publish();
    ASSERT_GT(w.tree->Entries().Count(), 1u);
    // A point visual exactly on the root's split value.
    const float s = SparseTree::SplitValue(w.tree->tree.Word(SparseTree::Root()));
    auto v = std::make_unique<Z3D_Visual>(0x20);
    v->worldMatrix = mth::Matrix4::Identity();
    v->worldMatrix.SetTranslation({s, s, 0});
    const uint16_t in[] = {1};
    w.layer.AssignVisual(v.get(), in, 1);
    EXPECT_GE(w.tree->Outside()->visuals.Find(v.get()), 0);
    w.layer.AssignVisual(v.get(), nullptr, 0);
    EXPECT_LT(w.tree->Outside()->visuals.Find(v.get()), 0);
}

}  // namespace
