// The visibility manager's own operations: each layer operation reaches the
// layer it names and no other, the view switches and the key threshold, the
// flag stack, and what a cull leaves for the renderer.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/materials/Visual.h"
#include "render/scene/Viewport.h"
#include "render/visibility/GridSector.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/TreeSector.h"
#include "render/visuals/RenderList.h"
#include "testing/RendererTestKit.h"

namespace {

// The box is 10 by 20 on the ground and runs from -1 to 4 in height. Later checks rest on these
// numbers: square cells of 5 cut it into 2 columns and 4 rows.
constexpr float kLo[3] = {0, 0, -1}, kHi[3] = {10, 20, 4};
// Four xyz corners of an upright wall at x = 5, inside the sector box.
constexpr float kWall[12] = {5, 0, 0, 5, 10, 0, 5, 10, 3, 5, 0, 3};
// Four xyz corners on the box's x = 10 face. A portal asked for three points takes the first three
// of them.
constexpr float kQuad[12] = {10, 0, 0, 10, 20, 0, 10, 20, 4, 10, 0, 4};

// The descriptor points into kQuad rather than copying it, which is sound because the array has
// static storage. pointCount must stay at 4 or below, since kQuad holds just twelve floats.
Z3D_PortalDesc QuadPortal(uint16_t pointCount, uint16_t front, uint16_t back) {
    Z3D_PortalDesc p;
    p.pointCount = pointCount;
    p.points = kQuad;
    p.front = front;
    p.back = back;
    return p;
}

// Layers 0 and 1 alike: sectors 1 and 2 with boxes, a portal between them
// and an occluder in sector 1, and sector 3 without a shape.
struct Layers {
    // The setup talks to the layers through vm.cull and not through the manager's own layer
    // operations, AddLayer aside. The state a row starts from therefore does not depend on the
    // operation that row is testing. The checks are EXPECT because gtest's ASSERT macros return
    // from the function, which does not compile in a constructor.
    Layers() {
        EXPECT_EQ(vm.AddLayer(), 1);
        for (uint32_t l = 0; l < 2; ++l) {
            // Four slots, 0 to 3; slot 0 is left unfilled. The ResetLayer row asks for 7, so its
            // count cannot be mistaken for this one.
            vm.cull.Layer(l)->Reset(4);
            for (uint32_t i = 1; i < 3; ++i) {
                vm.cull.Layer(l)->CreateSimpleSector(i);
                vm.cull.Layer(l)->SetSectorAABox(i, kLo, kHi);
            }
            // Marked: a sector made anew in the slot may take the freed one's address.
            vm.cull.Layer(l)->CreateSimpleSector(3)->priority = kOldThird;
            // The first portal gets number 0, the number the SetPortalOpen and UpdatePortal rows
            // use. The next one created in the same layer must be 1.
            EXPECT_EQ(vm.cull.Layer(l)->CreatePortal(QuadPortal(4, 1, 2)), 0);
            const uint16_t one[] = {1};
            EXPECT_NE(vm.cull.Layer(l)->CreateOccluder({kWall, 4, 1, one}, &occluders[l]), nullptr);
        }
    }
    // The mark works because a newly created sector has a priority other than 0. If the default
    // became 0, NewThird would answer false for a new sector too and the three Create...Sector
    // rows would fail.
    static constexpr uint8_t kOldThird = 0;
    // Variables the layers clear when their occluders go: they outlive vm.
    Z3D_Occluder* occluders[2] = {};
    // Receives the occluder that the CreateOccluder row makes, and stands before vm for the same
    // reason as the array above.
    Z3D_Occluder* made = nullptr;
    // Must stay the last data member: C++ destroys members in reverse order of declaration, so the
    // manager goes first while the occluder pointers above still exist.
    Z3D_VisibilityManager vm;
    // Slot 3 holds a new sector of the kind.
    bool NewThird(const Z3D_VisibilityLayer& l, Z3D_Sector::Kind kind) const {
        // An empty slot gives null, which counts as not new. The kind alone would not do for the
        // simple row, since the fixture's own third sector is simple already.
        const Z3D_Sector* s = l.Sector(3);
        return s && s->kind == kind && s->priority != kOldThird;
    }
};

// One operation and its visible effect. done has to be false on an untouched Layers, because the
// test also asks it about the layer that was not named; a new row whose effect is already present
// in the fixture fails there.
struct LayerRow {
    const char* what;
    std::function<void(Layers&, uint32_t layer)> run;
    // Whether the layer shows the operation's effect.
    std::function<bool(Layers&, const Z3D_VisibilityLayer&)> done;
};

// Each row runs on three fresh fixtures: aimed at layer 0, at layer 1, and at a layer number that
// does not exist. The effect must show in the named layer and be absent from the other, and in the
// third case be absent from both.
TEST(VisibilityManagerLayers, EachOperationReachesTheLayerItNamesAndNoOther) {
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Four xyz points, the origin and one unit along each axis, which span a small tetrahedron.
    const float convex[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Gives null for an empty slot. The RemoveSector row relies on that, and the shape rows test
    // the pointer before they follow it.
    auto sector = [](const Z3D_VisibilityLayer& l, uint32_t i) { return l.Sector(i); };
    // The lambdas written with [&] refer to m, convex and sector in this function, so the table
    // must not be moved out of the test body without them.
    const LayerRow rows[] = {
        {"ResetLayer", [](Layers& w, uint32_t l) { w.vm.ResetLayer(l, 7); },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.SectorCount() == 7 && l.PortalCount() == 0; }},
        {"CreateSimpleSector", [](Layers& w, uint32_t l) { w.vm.CreateSimpleSector(l, 3); },
         [](Layers& w, const Z3D_VisibilityLayer& l) { return w.NewThird(l, Z3D_Sector::Simple); }},
        {"CreateGridSector", [](Layers& w, uint32_t l) { w.vm.CreateGridSector(l, 3, {4.0f, 4.0f, 0}); },
         [](Layers& w, const Z3D_VisibilityLayer& l) { return w.NewThird(l, Z3D_Sector::Grid); }},
        {"CreateTreeSector", [](Layers& w, uint32_t l) { w.vm.CreateTreeSector(l, 3, {2.0f}); },
         [](Layers& w, const Z3D_VisibilityLayer& l) { return w.NewThird(l, Z3D_Sector::Tree); }},
        {"LinkSectors",
         [](Layers& w, uint32_t l) {
             // The array needs to live only for the call's duration, as the effect is read from
             // the sector's own link list. Sector 1 starts with no links, so one link is this one.
             const uint32_t to[] = {2};
             w.vm.LinkSectors(l, 1, to, 1);
         },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 1)->links.Count() == 1; }},
        {"SetSectorPriority", [](Layers& w, uint32_t l) { w.vm.SetSectorPriority(l, 1, 7); },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 1)->priority == 7; }},
        {"SetSectorOcclusion", [](Layers& w, uint32_t l) { w.vm.SetSectorOcclusion(l, 1, 1); },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 1)->occlusion == 1; }},
        {"SetSectorFlags", [](Layers& w, uint32_t l) { w.vm.SetSectorFlags(l, 1, 1, 1); },
         [&](Layers&, const Z3D_VisibilityLayer& l) {
             // Both words are asked for in one call and both must arrive, so a call that passes on
             // just one of the two fails the row.
             return sector(l, 1)->noShapeTree == 1 && sector(l, 1)->noLinkTest == 1;
         }},
        {"RemoveSector", [](Layers& w, uint32_t l) { w.vm.RemoveSector(l, 2); },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 2) == nullptr; }},
        {"SetSectorAABox", [](Layers& w, uint32_t l) { w.vm.SetSectorAABox(l, 3, kLo, kHi); },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 3) && sector(l, 3)->shape; }},
        {"SetSectorOOBox",
         [&](Layers& w, uint32_t l) {
             // Sector 3 starts without a shape, so finding one there shows that the call arrived.
             // The box row above and the convex row below work the same way.
             mth::Matrix4 mm;
             std::memcpy(&mm.m[0][0], m, sizeof m);
             w.vm.SetSectorOOBox(l, 3, mm, kLo, kHi);
         },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 3) && sector(l, 3)->shape; }},
        {"SetSectorConvex", [&](Layers& w, uint32_t l) { w.vm.SetSectorConvex(l, 3, 4, convex); },
         [&](Layers&, const Z3D_VisibilityLayer& l) { return sector(l, 3) && sector(l, 3)->shape; }},
        {"RebuildLayer", [](Layers& w, uint32_t l) { w.vm.RebuildLayer(l); },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.ShapeTree() != nullptr; }},
        {"CreatePortal",
         [](Layers& w, uint32_t l) {
             // The new portal runs from 2 to 1, the reverse of the fixture's.
             const uint32_t made = w.vm.CreatePortal(l, QuadPortal(4, 2, 1));
             // The returned number is checked here because done sees only the layer. Layers 0 and
             // 1 already hold portal 0 and answer 1; for layer 5 the answer is the all-ones value.
             EXPECT_EQ(made, l < 2 ? 1u : 0xFFFFFFFFu);
         },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.PortalCount() == 2; }},
        {"SetPortalOpen", [](Layers& w, uint32_t l) { w.vm.SetPortalOpen(l, 0, 0); },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.Portal(0)->open == 0; }},
        {"UpdatePortal", [](Layers& w, uint32_t l) { w.vm.UpdatePortal(l, 0, QuadPortal(3, 1, 2)); },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.Portal(0)->pointCount == 3; }},
        {"CreateOccluder",
         [](Layers& w, uint32_t l) {
             // The fixture's occluder plus this one make the count of 2 that the row looks for.
             const uint16_t two[] = {2};
             w.vm.CreateOccluder(l, {kWall, 4, 1, two}, &w.made);
         },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.Occluders().Count() == 2; }},
        {"DestroyOccluder", [](Layers& w, uint32_t l) { w.vm.DestroyOccluder(l, w.occluders[l < 2 ? l : 1]); },
         [](Layers&, const Z3D_VisibilityLayer& l) { return l.Occluders().Count() == 0; }},
    };
    for (const LayerRow& row : rows) {
        SCOPED_TRACE(row.what);
        for (uint32_t target : {0u, 1u}) {
            // Built anew for each target, so what the previous run changed cannot make this one
            // pass.
            Layers w;
            row.run(w, target);
            EXPECT_TRUE(row.done(w, *w.vm.cull.Layer(target))) << "layer " << target;
            EXPECT_FALSE(row.done(w, *w.vm.cull.Layer(1 - target))) << "layer " << 1 - target;
        }
        // A layer that does not exist: nothing anywhere.
        Layers w;
        // Number 5 is past both layers. The DestroyOccluder row still hands over a real occluder
        // of layer 1 here, and its count must not drop to 0, so the layer number has to be checked
        // before the pointer is used.
        row.run(w, 5);
        for (uint32_t l : {0u, 1u}) EXPECT_FALSE(row.done(w, *w.vm.cull.Layer(l))) << "layer " << l;
    }
}

TEST(VisibilityManagerLayers, GridAndTreeInfoAnswerOnlyForTheirKind) {
    Layers w;
    // Slots 1 and 2 of layer 1 get new sectors, so their boxes are set afterwards, and the rebuild
    // comes last because it works from kinds and boxes. Layer 0 keeps its simple sectors for
    // comparison.
    w.vm.CreateGridSector(1, 1, {5.0f, 5.0f, 0});
    w.vm.CreateTreeSector(1, 2, {2.0f});
    w.vm.SetSectorAABox(1, 1, kLo, kHi);
    w.vm.SetSectorAABox(1, 2, kLo, kHi);
    w.vm.RebuildLayer(1);
    struct Row {
        uint32_t layer, sector;
        bool grid, tree;
    };
    // The last three rows must get no from both questions: the same slot in layer 0, where the
    // sector is simple, a simple sector in layer 1, and a layer that does not exist.
    for (const Row& row : {Row{1, 1, true, false}, Row{1, 2, false, true}, Row{0, 1, false, false},
                           Row{1, 3, false, false}, Row{9, 1, false, false}}) {
        SCOPED_TRACE(testing::Message() << "layer " << row.layer << " sector " << row.sector);
        // Eight words of mixed type: six hold float bits, the low corner then the high corner, and
        // two hold integer counts. With cells of 5 the box gives 10 / 5 = 2 columns and 20 / 5 = 4
        // rows.
        uint32_t grid[8] = {};
        Z3D_TreeSectorInfo tree;
        EXPECT_EQ(w.vm.GetGridInfo(row.layer, row.sector, grid), row.grid);
        EXPECT_EQ(w.vm.GetTreeInfo(row.layer, row.sector, tree), row.tree);
        if (row.grid) {
            float f[6];
            // Copying the bytes recovers the floats without reading integer storage through a
            // float pointer, which C++ does not allow.
            std::memcpy(f, grid, sizeof f);
            EXPECT_FLOAT_EQ(f[2], -1.0f);
            EXPECT_FLOAT_EQ(f[5], 4.0f);
            EXPECT_EQ(grid[6], 2u);
            EXPECT_EQ(grid[7], 4u);
        }
        if (row.tree) {
            // The cast is unchecked and relies on slot 2 of layer 1 having been made by
            // CreateTreeSector above.
            const auto* t = static_cast<const Z3D_TreeSector*>(w.vm.cull.Layer(1)->Sector(2));
            EXPECT_FLOAT_EQ(tree.bounds[0], 0.0f);
            EXPECT_FLOAT_EQ(tree.bounds[1], 0.0f);
            EXPECT_FLOAT_EQ(tree.bounds[2], -1.0f);
            EXPECT_FLOAT_EQ(tree.bounds[3], 10.0f);
            EXPECT_FLOAT_EQ(tree.bounds[4], 20.0f);
            EXPECT_FLOAT_EQ(tree.bounds[5], 4.0f);
            // The counts are asserted first because the loop indexes both arrays and the entries
            // with one counter. The check for more than zero keeps the loop from passing without
            // comparing anything.
            ASSERT_EQ(tree.minima.Count(), t->Entries().Count());
            ASSERT_EQ(tree.maxima.Count(), t->Entries().Count());
            ASSERT_GT(tree.minima.Count(), 0u);
            for (uint32_t i = 0; i < tree.minima.Count(); ++i) {
                // An entry's rect is low x, low y, high x, high y. The comparison is exact, so the
                // info has to carry the same floats and not recomputed ones.
                EXPECT_EQ(tree.minima[i].x, t->Entries()[i].rect[0]);
                EXPECT_EQ(tree.minima[i].y, t->Entries()[i].rect[1]);
                EXPECT_EQ(tree.maxima[i].x, t->Entries()[i].rect[2]);
                EXPECT_EQ(tree.maxima[i].y, t->Entries()[i].rect[3]);
            }
        }
    }
}

// The operations on a visual go to the visual's own layer.
TEST(VisibilityManagerLayers, AVisualsOperationsGoToItsOwnLayer) {
    struct Row {
        uint8_t layer;
    };
    // Layer 5 does not exist. For it each step below must leave both real layers and the visual's
    // flag as they were.
    for (const Row row : {Row{0}, Row{1}, Row{5}}) {
        SCOPED_TRACE(testing::Message() << "layer " << int(row.layer));
        Layers w;
        Z3D_Visual v(0x20);
        v.layer = row.layer;
        v.worldMatrix = mth::Matrix4::Identity();
        // Centre, low corner, high corner: a box two units wide around (2, 2, 0). With the
        // identity matrix these are world positions too.
        BoundingVolume* bv = BV_NewAABox(mth::Box{{2, 2, 0}, {1, 1, -1}, {3, 3, 1}});
        v.SetBoundingVolume(bv);
        // Gives up the test's own hold; from here on the volume lives through the visual.
        BV_Release(bv);
        w.vm.AddAlwaysVisible(&v);
        for (uint32_t l : {0u, 1u})
            EXPECT_EQ(w.vm.cull.Layer(l)->AlwaysVisible().Find(&v) >= 0, l == row.layer) << "layer " << l;
        // The visual's flag has to agree with the list: it is set only when a layer really took
        // the visual.
        EXPECT_EQ((v.flags & Z3D_VisibilityLayer::FlagAlwaysVisible) != 0, row.layer < 2);
        w.vm.RemoveAlwaysVisible(&v);
        for (uint32_t l : {0u, 1u}) EXPECT_EQ(w.vm.cull.Layer(l)->AlwaysVisible().Count(), 0u);
        EXPECT_EQ(v.flags & Z3D_VisibilityLayer::FlagAlwaysVisible, 0u);

        // Filed into a grid sector of its layer, it moves with its matrix.
        for (uint32_t l : {0u, 1u}) {
            // The order matters: create the sector, give it a box, then rebuild it, so that the
            // grid has its cells before the visual is assigned.
            w.vm.CreateGridSector(l, 3, {1.0f, 1.0f, 0});
            w.vm.SetSectorAABox(l, 3, kLo, kHi);
            w.vm.cull.Layer(l)->Sector(3)->Rebuild();
        }
        const uint16_t three[] = {3};
        w.vm.AssignVisual(&v, three, 1);
        // For layer 5 there is no grid to look at, so layer 0's is examined instead and has to
        // stay without the visual.
        auto* grid = static_cast<Z3D_GridSector*>(w.vm.cull.Layer(row.layer < 2 ? row.layer : 0)->Sector(3));
        auto holds = [&](float x, float y) {
            // A cell can be null, which counts as not holding the visual.
            const Z3D_SectorCell* c = grid->Cell(grid->Column(x), grid->Row(y));
            return c && c->visuals.Find(&v) >= 0;
        };
        EXPECT_EQ(holds(2, 2), row.layer < 2);
        // Cells are one unit wide. The footprint goes from 1..3 by 1..3 to 6..8 by 11..13, so old
        // and new places share no cell and a visual left behind at (2, 2) would show.
        v.worldMatrix.SetTranslation({5, 10, 0});
        w.vm.MoveVisual(&v);
        EXPECT_FALSE(holds(2, 2));
        EXPECT_EQ(holds(7, 12), row.layer < 2);
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        // The always-visible entry was removed earlier, so the count of 1 comes from the grid
        // filing alone.
        w.vm.CollectLayerVisuals(row.layer, set);
        EXPECT_EQ(set.Count(Z3D_VisualCollector::L1), row.layer < 2 ? 1u : 0u);
        // Unfiles the visual before it dies. It is declared after w and so is destroyed first, and
        // the cells would otherwise keep a pointer to it.
        w.vm.AssignVisual(&v, nullptr, 0);
    }
}

TEST(VisibilityManagerSwitches, EachSwitchIsItsFlagBitAndTheThresholdAndCameraAreKept) {
    using VM = Z3D_VisibilityManager;
    using I = Z3D_VisibilityManager_Interface;
    struct Row {
        const char* what;
        // Pointers to members of the interface, so the calls go through the interface and its
        // overrides rather than straight to the manager class.
        void (I::*set)(bool);
        bool (I::*get)() const;
        uint32_t bit;
    };
    const Row rows[] = {
        {"sector traversal", &I::SetSectorTraversal, &I::GetSectorTraversal, 0x1},
        {"secondary eye", &I::SetSecondaryEye, &I::GetSecondaryEye, 0x2},
        {"secondary frustum", &I::SetSecondaryFrustum, &I::GetSecondaryFrustum, 0x4},
        {"key-scaled distance", &I::SetKeyScaledDistance, &I::GetKeyScaledDistance, 0x8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VM manager;
        I& vm = manager;
        // The background pattern shows whether a switch disturbs its neighbours. For the secondary
        // eye the word goes from 0xF0F0F0F0 to 0xF0F0F0F2 and back.
        vm.flags = 0xF0F0F0F0u & ~row.bit;
        (vm.*row.set)(true);
        EXPECT_EQ(vm.flags, (0xF0F0F0F0u & ~row.bit) | row.bit);
        EXPECT_TRUE((vm.*row.get)());
        (vm.*row.set)(false);
        EXPECT_EQ(vm.flags, 0xF0F0F0F0u & ~row.bit);
        EXPECT_FALSE((vm.*row.get)());
    }
    VM vm;
    vm.SetKeyThreshold(12.5f);
    EXPECT_EQ(vm.GetKeyThreshold(), 12.5f);
    // The threshold has to land in the cull itself, not just come back from the getter. 12.5 has
    // an exact binary form, so plain equality is sound.
    EXPECT_EQ(vm.cull.keyThreshold, 12.5f);
    // The camera is copied: a record changed later does not move the cull's.
    mth::Matrix4 camera = mth::Matrix4::Identity();
    camera.SetTranslation({1, 2, 3});
    vm.SetSecondaryCamera(camera);
    // Had the manager kept a pointer to the caller's matrix, the two checks below would read 9.
    camera.SetTranslation({9, 9, 9});
    EXPECT_EQ(vm.cull.secondaryCamera.Translation().x, 1.0f);
    EXPECT_EQ(vm.cull.secondaryCamera.Translation().z, 3.0f);
}

// The sink receives nothing but the line, so the destination has to be reachable from a global.
// While it is null, lines are dropped.
std::vector<std::string>* g_lines = nullptr;
void Capture(const char* line) {
    if (g_lines) g_lines->push_back(line);
}

// Five pushes nest; a sixth is refused with a log line, leaves the word as
// it is, and its pop undoes nothing, so every pair below still restores.
TEST(VisibilityManagerFlags, TheStackHoldsFivePushesAndRefusesASixthWithoutUnbalancingThePops) {
    std::vector<std::string> lines;
    g_lines = &lines;
    // The old sink is kept so that it can go back at the end; Capture must not stay installed with
    // g_lines pointing at this test's local vector.
    const Z3D_LogSink previous = Z3D_SetLogSink(&Capture);
    Z3D_VisibilityManager vm;
    vm.flags = 0x100;
    for (uint32_t i = 1; i <= 5; ++i) {
        // An and mask of all ones keeps the word, and each push adds one bit. Bits 1 to 5 sum to 2
        // + 4 + 8 + 16 + 32 = 0x3E on top of the base 0x100.
        EXPECT_TRUE(vm.PushFlags(0xFFFFFFFFu, 1u << i)) << i;
        EXPECT_EQ(vm.FlagDepth(), i);
    }
    const uint32_t five = vm.flags;
    EXPECT_EQ(five, 0x100u | 0x3Eu);
    EXPECT_TRUE(lines.empty());
    // Had this push been applied, the word would have become 0x40, so an unchanged word proves the
    // refusal.
    EXPECT_FALSE(vm.PushFlags(0, 0x40));
    EXPECT_EQ(vm.flags, five);
    // The refused push does not count in the depth, yet the manager must remember it, or the next
    // pop would undo the fifth push.
    EXPECT_EQ(vm.FlagDepth(), 5u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("refused"), std::string::npos) << lines[0];
    vm.PopFlags();  // the refused push's pair
    EXPECT_EQ(vm.flags, five);
    for (uint32_t i = 5; i >= 1; --i) {
        vm.PopFlags();
        // After the pop at i = 5 bits 1 to 4 remain, 32 - 2 = 0x1E; at i = 1 the term is 2 - 2 = 0
        // and just the base is left.
        EXPECT_EQ(vm.flags, 0x100u | ((1u << i) - 2u)) << i;
    }
    vm.PopFlags();  // past the bottom
    EXPECT_EQ(vm.flags, 0x100u);
    // The and mask keeps bits, the or mask sets them.
    EXPECT_TRUE(vm.PushFlags(0x100, 0x9));
    EXPECT_EQ(vm.flags, 0x109u);
    // A zero and mask discards the whole previous word, 0x109, so nothing but the new bits
    // remains.
    EXPECT_TRUE(vm.PushFlags(0, 0x11));
    EXPECT_EQ(vm.flags, 0x11u);
    Z3D_SetLogSink(previous);
    g_lines = nullptr;
}

// The cull starts the set itself, in the least form too, and the sectors it
// found around the eye are there for the renderer to copy.
TEST(VisibilityManagerCull, TheCullStartsTheSetAndKeepsTheEyeSectors) {
    Z3D_Renderer r;
    Z3D_Renderer* previous = g_Z3DRenderer;
    g_Z3DRenderer = &r;
    r.CreateFrameResources();
    mth::Matrix4 fitted;
    Z3D_ComputeProjectionPair(1.2f, 4.0f / 3.0f, 0.5f, 400.0f, r.projection, fitted);
    r.screenFit.viewport.camera.farDistance = 300.0f;
    // The eye at (5, 5, 0) lies inside the box that sectors 1 and 2 share, so both qualify and
    // priority decides their order.
    r.view = qeltest::YawView({5, 5, 0}, 0.0f);
    {
        // Belongs to no layer. If it is still in the set after CullView, the cull did not start
        // the set afresh.
        Z3D_Visual stale(0x20);
        Layers w;
        w.vm.SetSectorPriority(0, 2, 3);
        w.vm.RebuildLayer(0);
        Z3D_SectorVisibility least;
        // The casts give the braced list a single element type, as the two objects are of
        // different classes.
        for (Z3D_VisibilityManager_Interface* m : {static_cast<Z3D_VisibilityManager_Interface*>(&w.vm),
                                                   static_cast<Z3D_VisibilityManager_Interface*>(&least)}) {
            Z3D_VisualCollector set;
            set.Begin(5, 0);
            set.AddVisual(&stale);
            m->CullView(0, set);
            EXPECT_EQ(set.Count(Z3D_VisualCollector::L1), 0u);
        }
        uint16_t eye[Z3D_VisibilityManager_Interface::MaxEyeSectors] = {};
        const uint32_t n = w.vm.EyeSectors(eye);
        // Asserted before eye[0] is read, since with no sector found the slot would hold just its
        // initial zero.
        ASSERT_GE(n, 1u);
        ASSERT_EQ(n, w.vm.cull.eyeSectorCount);
        EXPECT_EQ(eye[0], 2u) << "the higher priority";
        EXPECT_EQ(std::vector<uint16_t>(eye, eye + n), std::vector<uint16_t>(w.vm.cull.eyeSectors, w.vm.cull.eyeSectors + n));
        EXPECT_EQ(least.EyeSectors(eye), 0u);
        // The view-projection follows the view the cull was asked with.
        mth::Matrix4 vp;
        // View first, then projection. memcmp asks for the same bits and not merely close values.
        mth::MTH_Matrix4Mul(vp, r.view, r.projection);
        EXPECT_EQ(std::memcmp(&vp, &r.viewProjection, sizeof vp), 0);
    }
    // The inner block has closed by now, so the manager, its layers and the visual are destroyed
    // while r is still the global renderer and before its resources are released.
    r.ReleaseBase();
    g_Z3DRenderer = previous;
}

}  // namespace
