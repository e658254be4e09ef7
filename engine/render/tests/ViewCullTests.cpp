// The per-view cull over generated worlds of simple sectors: what it hands
// the visible set against a brute-force test of every box, the visible
// bits per view, and the state a kept cull leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/RenderContext.h"
#include "render/visibility/VisibilityManager.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"
#include "render/visibility/CellSector.h"
#include "render/visibility/Occluder.h"
#include "render/visibility/SectorTraversal.h"
#include "render/visibility/ViewCull.h"
#include "render/visuals/RenderList.h"
#include "testing/RendererTestKit.h"

namespace {

using mth::Vector3;

struct World {
    World() {
        previous = g_Z3DRenderer;
        g_Z3DRenderer = &r;
        r.CreateFrameResources();
        Z3D_ComputeProjectionPair(1.2f, 4.0f / 3.0f, 0.5f, 400.0f, r.projection, fitted);
        r.screenFit.viewport.camera.farDistance = 300.0f;
        cull.Layer(0)->Reset(4);
        for (uint32_t i = 1; i < 4; ++i) cull.Layer(0)->CreateSimpleSector(i);
    }
    ~World() {
        for (auto& v : visuals) cull.Layer(0)->AssignVisual(v.get(), nullptr, 0);
        visuals.clear();
        r.ReleaseBase();
        g_Z3DRenderer = previous;
    }
    // Looking from eye along +y (yaw 0), tilted by pitch.
    void Look(const Vector3& eye, float yaw) {
        r.view = qeltest::YawView(eye, yaw);
        this->eye = eye;
        forward = {std::sin(yaw), std::cos(yaw), 0};
    }
    Z3D_Visual* Add(const mth::Box& box, std::vector<uint16_t> sectors, uint32_t flags = 0x20) {
        auto v = std::make_unique<Z3D_Visual>(flags);
        v->worldMatrix = mth::Matrix4::Identity();
        BoundingVolume* bv = BV_NewAABox(box);
        v->SetBoundingVolume(bv);
        BV_Release(bv);
        cull.Layer(0)->AssignVisual(v.get(), sectors.data(), uint32_t(sectors.size()));
        visuals.push_back(std::move(v));
        return visuals.back().get();
    }
    // Every corner outside one plane, or every corner farther ahead than the limit.
    bool BruteForce(const mth::Box& b) {
        Z3D_Frustum f;
        Z3D_BuildFrustum(r.view, r.projection, 300.0f, f);
        const float limit = Z3D_CullDistance(f, 300.0f);
        const Z3D_Plane* planes[5] = {&f.planes[Z3D_Frustum::Near], &f.planes[Z3D_Frustum::Left],
                                      &f.planes[Z3D_Frustum::Right], &f.planes[Z3D_Frustum::Bottom],
                                      &f.planes[Z3D_Frustum::Top]};
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i)
            corners[i] = {(i & 1) ? b.maximum.x : b.minimum.x, (i & 2) ? b.maximum.y : b.minimum.y,
                          (i & 4) ? b.maximum.z : b.minimum.z};
        for (const Z3D_Plane* p : planes) {
            bool allOut = true;
            for (const Vector3& c : corners) allOut &= p->Distance(c) > 0;
            if (allOut) return false;
        }
        float nearest = INFINITY;
        for (const Vector3& c : corners) {
            const Vector3 d = c - eye;
            nearest = std::min(nearest, d.x * forward.x + d.y * forward.y);
        }
        return nearest <= limit;
    }
    Z3D_Renderer r;
    Z3D_Renderer* previous;
    mth::Matrix4 fitted;
    Z3D_ViewCull cull;
    std::vector<std::unique_ptr<Z3D_Visual>> visuals;
    Vector3 eye, forward;
};

mth::Box BoxAt(const Vector3& c, float r) {
    mth::Box b;
    b.centre = c;
    b.minimum = c - Vector3{r, r, r};
    b.maximum = c + Vector3{r, r, r};
    return b;
}

std::set<const Z3D_Visual*> Seen(const Z3D_VisualCollector& set) {
    std::set<const Z3D_Visual*> s;
    for (uint32_t i = 0; i < set.Count(Z3D_VisualCollector::L1); ++i) s.insert(set.Items(Z3D_VisualCollector::L1)[i]);
    return s;
}

TEST(ViewCull, WithoutOccludersTheCullEqualsABruteForceTestOfEveryBox) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> pos(-400, 400), size(0.5f, 20), height(-50, 50);
    std::uniform_int_distribution<int> sector(0, 5);
    for (int round = 0; round < 3; ++round) {
        World w;
        std::vector<mth::Box> boxes;
        for (int i = 0; i < 500; ++i) {
            boxes.push_back(BoxAt({pos(rng), pos(rng), height(rng)}, size(rng)));
            // Some in two sectors, some in an empty slot (the default sector).
            const uint16_t s = uint16_t(sector(rng));
            w.Add(boxes.back(), s == 5 ? std::vector<uint16_t>{1, 2} : std::vector<uint16_t>{s});
        }
        w.Look({pos(rng) * 0.2f, pos(rng) * 0.2f, 5}, float(round) * 2.1f);
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        const std::set<const Z3D_Visual*> seen = Seen(set);
        EXPECT_EQ(seen.size(), set.Count(Z3D_VisualCollector::L1)) << "a visual was handed over twice";
        size_t visible = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const bool want = w.BruteForce(boxes[i]);
            visible += want;
            EXPECT_EQ(seen.count(w.visuals[i].get()) == 1, want) << round << " " << i;
            EXPECT_EQ(Z3D_ViewCull::VisibleIn(*w.visuals[i], 0), want) << round << " " << i;
        }
        EXPECT_GT(visible, 10u);
        EXPECT_LT(visible, boxes.size());
    }
}

class CellSectorCull : public ::testing::TestWithParam<int> {};

// Grid (0) and tree (1) sectors traversed from an eye inside them: their
// cells under the footprint give what a brute-force test of every box gives.
TEST_P(CellSectorCull, TheTraversedCellsGiveTheSameVisualsOnceEach) {
    std::mt19937 rng(21);
    // Inside the sector's shape and nearer than the far distance: the
    // footprint reaches the far distance only, the cells their shape's height.
    std::uniform_real_distribution<float> pos(-180, 180), size(0.5f, 30), height(-50, 50);
    World w;
    if (GetParam() == 0)
        w.cull.Layer(0)->CreateGridSector(3, 50, 50, 0);
    else
        w.cull.Layer(0)->CreateTreeSector(3, 10);
    const float a[3] = {-400, -400, -100}, b[3] = {400, 400, 100};
    w.cull.Layer(0)->SetSectorAABox(3, a, b);
    w.cull.Layer(0)->Rebuild();
    std::vector<mth::Box> boxes;
    for (int i = 0; i < 400; ++i) {
        boxes.push_back(BoxAt({pos(rng), pos(rng), height(rng)}, size(rng)));
        w.Add(boxes.back(), {3});
    }
    const float yaws[] = {0.4f, 1.3f, 2.9f, 4.4f, 5.9f};
    for (float yaw : yaws) {
        w.Look({10, -30, 5}, yaw);
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        EXPECT_EQ(w.cull.eyeSectorCount, 1u);
        const std::set<const Z3D_Visual*> seen = Seen(set);
        EXPECT_EQ(seen.size(), set.Count(Z3D_VisualCollector::L1));
        if (GetParam() == 0) {
            // Only the cells under the view that hold visuals are published.
            EXPECT_GT(w.cull.VisibleCells().Count(), 10u);
            EXPECT_LT(w.cull.VisibleCells().Count(), 16u * 16u - 40u);
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
            // A visual spanning cells is tested with its whole box in each.
            EXPECT_EQ(seen.count(w.visuals[i].get()) == 1, w.BruteForce(boxes[i])) << yaw << " " << i;
            // A visual in no published cell keeps the bit of its last cull.
            if (seen.count(w.visuals[i].get())) {
                EXPECT_TRUE(Z3D_ViewCull::VisibleIn(*w.visuals[i], 0)) << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(GridAndTree, CellSectorCull, ::testing::Values(0, 1));

TEST(ViewCull, AGridSeenFromAboveOrthographicallyPublishesOnlyFilledCellsUnderTheView) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> pos(-380, 380), size(0.5f, 10);
    World w;
    w.cull.Layer(0)->CreateGridSector(3, 50, 50, 0);
    const float a[3] = {-400, -400, -100}, b[3] = {400, 400, 200};
    w.cull.Layer(0)->SetSectorAABox(3, a, b);
    w.cull.Layer(0)->Rebuild();
    std::vector<mth::Box> boxes;
    for (int i = 0; i < 300; ++i) {
        boxes.push_back(BoxAt({pos(rng), pos(rng), 0}, size(rng)));
        w.Add(boxes.back(), {3});
    }
    // 200 x 100 seen straight down from z = 150, depth 1 to 400.
    mth::Matrix4 p = mth::Matrix4::Identity();
    p.m[0][0] = 2.0f / 200;
    p.m[1][1] = 2.0f / 100;
    p.m[2][2] = 1.0f / 399;
    p.m[3][2] = -1.0f / 399;
    w.r.projection = p;
    mth::Matrix4 camera = mth::Matrix4::Identity();
    camera.SetRow(0, {1, 0, 0});
    camera.SetRow(1, {0, -1, 0});
    camera.SetRow(2, {0, 0, -1});
    camera.SetRow(3, {30, -20, 150});
    w.r.view = mth::MTH_Matrix4InvertOrtho(camera);
    w.eye = {30, -20, 150};
    w.forward = {0, 0, 0};
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    ASSERT_EQ(w.cull.eyeSectorCount, 1u);
    ASSERT_TRUE(w.cull.currentFrustum.orthographic);
    const std::set<const Z3D_Visual*> seen = Seen(set);
    size_t visible = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const bool want = w.BruteForce(boxes[i]);
        visible += want;
        EXPECT_EQ(seen.count(w.visuals[i].get()) == 1, want) << i;
    }
    EXPECT_GT(visible, 2u);
    // The grid's cells (the default sector's cell aside) hold visuals and
    // lie under the 200 x 100 view: at most 6 x 4 of them.
    uint32_t gridCells = 0;
    for (const Z3D_ViewCull::VisibleCell& c : w.cull.VisibleCells()) {
        if (c.cell == &static_cast<Z3D_SimpleSector*>(w.cull.Layer(0)->DefaultSector())->cell) continue;
        ++gridCells;
        EXPECT_FALSE(c.cell->visuals.Empty());
    }
    EXPECT_GT(gridCells, 0u);
    EXPECT_LE(gridCells, 24u);
}

// An eye just above a sector's top finds it through the small ball around
// it, so the traversal starts there instead of publishing every cell.
TEST(ViewCull, AnEyeJustOutsideASectorStartsInIt) {
    struct Case {
        float z;
        uint32_t eyeSectors;
    };
    for (const Case& c : {Case{99.0f, 1}, Case{100.05f, 1}, Case{100.5f, 0}}) {
        World w;
        w.cull.Layer(0)->CreateGridSector(3, 50, 50, 0);
        const float a[3] = {-400, -400, -100}, b[3] = {400, 400, 100};
        w.cull.Layer(0)->SetSectorAABox(3, a, b);
        w.cull.Layer(0)->Rebuild();
        w.Add(BoxAt({10, 40, 0}, 1), {3});
        w.Look({10, -30, c.z}, 0.0f);
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        EXPECT_EQ(w.cull.eyeSectorCount, c.eyeSectors) << c.z;
        if (c.eyeSectors) {
            EXPECT_EQ(w.cull.eyeSectors[0], 3u);
        }
    }
}

// An eye inside a sector of priority 1 and just outside one of priority 2
// next to it: within 0.05 of the second it starts there instead.
TEST(ViewCull, AnEyeOnTheBorderOfAHigherSectorStartsInIt) {
    struct Case {
        const char* name;
        float x;
        uint8_t secondPriority;
        std::vector<uint16_t> eyeSectors;
    };
    const Case cases[] = {
        {"well inside the first", 5.0f, 2, {1}},
        {"0.03 from the higher one", 9.97f, 2, {2}},
        {"0.08 from the higher one", 9.92f, 2, {1}},
        {"0.03 from one of equal priority", 9.97f, 1, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        Z3D_VisibilityLayer* l = w.cull.Layer(0);
        const float a0[3] = {-10, -10, -10}, a1[3] = {10, 10, 10};
        const float b0[3] = {10, -10, -10}, b1[3] = {30, 10, 10};
        l->SetSectorAABox(1, a0, a1);
        l->SetSectorAABox(2, b0, b1);
        l->SetSectorPriority(1, 1);
        l->SetSectorPriority(2, c.secondPriority);
        l->Rebuild();
        w.Look({c.x, 0, 0}, 0.0f);
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        EXPECT_EQ(std::vector<uint16_t>(w.cull.eyeSectors, w.cull.eyeSectors + w.cull.eyeSectorCount), c.eyeSectors);
    }
}

TEST(ViewCull, AVisualCulledByTheViewMaskLosesOnlyItsBitForThatView) {
    World w;
    w.Look({0, 0, 0}, 0);
    Z3D_Visual* v = w.Add(BoxAt({0, 50, 0}, 1), {1});
    v->viewportVisibility = uint16_t(0x4 | 0x20 | (0x4 << 6));  // seen in views 0, 1 and 2
    v->viewMask = 0x2;
    w.r.screenFit.viewport.rect.tag = 0x1;
    w.r.viewIndex = 2;
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    EXPECT_EQ(set.Count(Z3D_VisualCollector::L1), 0u);
    EXPECT_FALSE(Z3D_ViewCull::VisibleIn(*v, 2));
    EXPECT_TRUE(Z3D_ViewCull::VisibleIn(*v, 0));
    EXPECT_EQ(v->viewportVisibility & 0x38, 0x20);
}

TEST(ViewCull, TheMaskTestSkipsAVisualButLeavesItsVisibleBit) {
    World w;
    w.Look({0, 0, 0}, 0);
    Z3D_Visual* v = w.Add(BoxAt({0, 50, 0}, 1), {1});
    v->viewportVisibility = 0x4;
    w.cull.requiredMask = 0x3;  // the base's render mask is 1
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    EXPECT_EQ(set.Count(Z3D_VisualCollector::L1), 0u);
    EXPECT_TRUE(Z3D_ViewCull::VisibleIn(*v, 0));
    v->maskExempt = 1;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    EXPECT_EQ(set.Count(Z3D_VisualCollector::L1), 1u);
}

TEST(ViewCull, AKeptCullPutsTheFrustumDistanceAndClipVolumeBack) {
    World w;
    w.Look({0, 0, 0}, 0);
    w.Add(BoxAt({0, 50, 0}, 1), {1});
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    const float distance = w.cull.cullDistance;
    const Z3D_ClipVolume* clip = w.cull.currentClip;
    const float d0 = w.cull.currentFrustum.planes[0].d;
    const Z3D_ClipVolume savedClip = *clip;
    const std::vector<Z3D_Plane> savedPlanes(clip->planes, clip->planes + clip->planeCount);
    const std::vector<Vector3> savedPoints(clip->points, clip->points + clip->pointCount);
    w.cull.cullFlags |= Z3D_ViewCull::KeepState;
    w.Look({100, 30, 0}, 1.0f);
    w.r.screenFit.viewport.camera.farDistance = 50.0f;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    EXPECT_EQ(w.cull.cullDistance, distance);
    EXPECT_EQ(w.cull.shared.cullDistance, distance) << "what the traversals read";
    EXPECT_EQ(w.cull.currentClip, clip);
    EXPECT_EQ(w.cull.currentFrustum.planes[0].d, d0);
    // The volume the pointer names is the one before the cull, too.
    ASSERT_EQ(clip->planeCount, savedClip.planeCount);
    ASSERT_EQ(clip->pointCount, savedClip.pointCount);
    for (uint32_t i = 0; i < clip->planeCount; ++i) {
        EXPECT_EQ(clip->planes[i].x, savedPlanes[i].x) << i;
        EXPECT_EQ(clip->planes[i].d, savedPlanes[i].d) << i;
    }
    for (uint32_t i = 0; i < clip->pointCount; ++i) EXPECT_EQ(clip->points[i].x, savedPoints[i].x) << i;
}

TEST(ViewCull, TheThousandthCellIsRefused) {
    World w;
    std::vector<std::unique_ptr<Z3D_SectorCell>> cells;
    for (uint32_t i = 0; i < Z3D_ViewCull::MaxVisibleCells + 1; ++i) {
        cells.push_back(std::make_unique<Z3D_SectorCell>());
        const uint32_t got = w.cull.PublishCell(*cells.back(), nullptr);
        EXPECT_EQ(got, i < Z3D_ViewCull::MaxVisibleCells ? i : Z3D_ViewCull::CellsFull) << i;
    }
    EXPECT_EQ(w.cull.VisibleCells().Count(), Z3D_ViewCull::MaxVisibleCells);
}

// ---- traversal through portals

// A 4 x 4 grid of box sectors 100 wide, each shared face an open portal.
struct PortalWorld : World {
    PortalWorld() {
        layer().Reset(17);
        for (uint32_t i = 0; i < 16; ++i) {
            layer().CreateSimpleSector(1 + i);
            const float x = -200.0f + float(i % 4) * 100, y = -200.0f + float(i / 4) * 100;
            const float a[3] = {x, y, -50}, b[3] = {x + 100, y + 100, 50};
            layer().SetSectorAABox(1 + i, a, b);
        }
        for (uint32_t i = 0; i < 16; ++i) {
            const float x = -200.0f + float(i % 4) * 100, y = -200.0f + float(i / 4) * 100;
            if (i % 4 < 3) {  // the face at x + 100
                const float p[] = {x + 100, y, -50, x + 100, y + 100, -50, x + 100, y + 100, 50, x + 100, y, 50};
                layer().CreatePortal({4, p, uint16_t(1 + i), uint16_t(2 + i), 1});
            }
            if (i / 4 < 3) {  // the face at y + 100
                const float p[] = {x, y + 100, -50, x + 100, y + 100, -50, x + 100, y + 100, 50, x, y + 100, 50};
                layer().CreatePortal({4, p, uint16_t(1 + i), uint16_t(5 + i), 1});
            }
        }
        layer().Rebuild();
    }
    Z3D_VisibilityLayer& layer() { return *cull.Layer(0); }
    static uint16_t SectorAt(const Vector3& p) {
        return uint16_t(1 + std::clamp(int((p.x + 200) / 100), 0, 3) + 4 * std::clamp(int((p.y + 200) / 100), 0, 3));
    }
};

TEST(ViewCull, ThroughOpenPortalsTheCullEqualsABruteForceFrustumTest) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> pos(-199, 199), height(-49, 49), eye(-190, 190), yaw(0, 6.28f);
    size_t visible = 0;  // a view towards the world's edge may see nothing
    for (int round = 0; round < 6; ++round) {
        PortalWorld w;
        std::vector<mth::Box> boxes;
        for (int i = 0; i < 600; ++i) {
            const Vector3 p{pos(rng), pos(rng), height(rng)};
            boxes.push_back(BoxAt(p, 0.001f));
            w.Add(boxes.back(), {PortalWorld::SectorAt(p)});
        }
        w.Look({eye(rng), eye(rng), 3}, yaw(rng));
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        ASSERT_EQ(w.cull.eyeSectorCount, 1u);
        EXPECT_EQ(w.cull.eyeSectors[0], PortalWorld::SectorAt(w.eye));
        const std::set<const Z3D_Visual*> seen = Seen(set);
        EXPECT_EQ(seen.size(), set.Count(Z3D_VisualCollector::L1));
        for (size_t i = 0; i < boxes.size(); ++i) {
            const bool want = w.BruteForce(boxes[i]);
            visible += want;
            EXPECT_EQ(seen.count(w.visuals[i].get()) == 1, want) << round << " " << i;
        }
        for (uint32_t i = 0; i < w.layer().PortalCount(); ++i) EXPECT_EQ(w.layer().Portal(i)->busy, 0u);
    }
    EXPECT_GT(visible, 300u);
}

TEST(ViewCull, ClosedPortalsKeepTheViewInTheEyesSector) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-199, 199), height(-49, 49);
    PortalWorld w;
    for (uint32_t i = 0; i < w.layer().PortalCount(); ++i) w.layer().SetPortalOpen(i, 0);
    std::vector<mth::Box> boxes;
    for (int i = 0; i < 600; ++i) {
        const Vector3 p{pos(rng), pos(rng), height(rng)};
        boxes.push_back(BoxAt(p, 0.001f));
        w.Add(boxes.back(), {PortalWorld::SectorAt(p)});
    }
    w.Look({-150, -190, 3}, 0.3f);
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    const std::set<const Z3D_Visual*> seen = Seen(set);
    size_t inEye = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const bool want = w.BruteForce(boxes[i]) && PortalWorld::SectorAt(boxes[i].centre) == 1;
        inEye += want;
        EXPECT_EQ(seen.count(w.visuals[i].get()) == 1, want) << i;
    }
    EXPECT_GT(inEye, 3u);
    // The eye's sector and the default sector: one cell each.
    EXPECT_EQ(w.cull.VisibleCells().Count(), 2u);
}

// ---- occluders

// Walls standing in the world: is every corner of a box seen from the eye
// through one of them (the segment from the eye to the corner crosses the
// wall's rectangle)? margin > 0 asks for the crossing that far inside.
struct Wall {
    float x0, y, z0, x1, z1;  // across x at depth y, from z0 up to z1
};

bool SeenThrough(const Vector3& eye, const Vector3& p, const Wall& w, float margin) {
    if ((p.y - w.y) * (eye.y - w.y) >= 0.0f) return false;  // not on the far side
    const float t = (w.y - eye.y) / (p.y - eye.y);
    const float x = eye.x + (p.x - eye.x) * t, z = eye.z + (p.z - eye.z) * t;
    return x > w.x0 + margin && x < w.x1 - margin && z > w.z0 + margin && z < w.z1 - margin;
}

bool HiddenByWalls(const Vector3& eye, const mth::Box& b, const std::vector<Wall>& walls, float margin) {
    for (int i = 0; i < 8; ++i) {
        const Vector3 c{(i & 1) ? b.maximum.x : b.minimum.x, (i & 2) ? b.maximum.y : b.minimum.y,
                        (i & 4) ? b.maximum.z : b.minimum.z};
        bool seen = false;
        for (const Wall& w : walls) seen = seen || SeenThrough(eye, c, w, margin);
        if (!seen) return false;
    }
    return true;
}

struct OccluderWorld : World {
    // kind 0: a simple sector whose cell carries the planes; 1: a grid
    // sector whose cells are culled; 2: a grid sector that does both.
    explicit OccluderWorld(int kind) {
        Z3D_VisibilityLayer& l = *cull.Layer(0);
        if (kind != 0) l.CreateGridSector(1, 20, 20, 0);
        const float a[3] = {-300, -300, -50}, b[3] = {300, 300, 100};
        l.SetSectorAABox(1, a, b);
        l.SetSectorOcclusion(1, kind != 1);
        l.Rebuild();
    }
    ~OccluderWorld() {
        for (Z3D_Occluder* o : handles)
            if (o) cull.Layer(0)->DestroyOccluder(o);
    }
    void AddWall(const Wall& w) {
        const float pts[] = {w.x0, w.y, w.z0, w.x1, w.y, w.z0, w.x1, w.y, w.z1, w.x0, w.y, w.z1};
        const uint16_t sectors[] = {1};
        handles.push_back(nullptr);
        cull.Layer(0)->CreateOccluder({pts, 4, 1, sectors}, &handles.back());
        walls.push_back(w);
    }
    std::vector<Wall> walls;
    std::deque<Z3D_Occluder*> handles;
};

struct OccluderCase {
    const char* name;
    int kind;
};

class OccluderCull : public ::testing::TestWithParam<OccluderCase> {};

// What an occluder drops is hidden behind it; what lies well behind it is
// dropped; the rest is what the frustum alone gives.
TEST_P(OccluderCull, DropsOnlyWhatTheWallsHide) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> x(-120, 120), y(5, 250), z(-5, 40), size(0.2f, 3);
    OccluderWorld w(GetParam().kind);
    w.AddWall({-25, 60, -10, 25, 22});
    w.AddWall({40, 90, -10, 80, 30});
    std::vector<mth::Box> boxes;
    for (int i = 0; i < 1500; ++i) {
        boxes.push_back(BoxAt({x(rng), y(rng), z(rng)}, size(rng)));
        w.Add(boxes.back(), {1});
    }
    w.Look({5, 0, 6}, 0.2f);
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    ASSERT_EQ(w.cull.eyeSectorCount, 1u);
    const std::set<const Z3D_Visual*> seen = Seen(set);
    size_t dropped = 0, deep = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const bool inView = w.BruteForce(boxes[i]);
        const bool got = seen.count(w.visuals[i].get()) == 1;
        if (!inView) {
            EXPECT_FALSE(got) << i;
            continue;
        }
        if (!got) {
            ++dropped;
            EXPECT_TRUE(HiddenByWalls(w.eye, boxes[i], w.walls, 0.0f)) << "dropped but not hidden: " << i;
        }
        // Well behind the first wall's middle: hidden by any reading, and
        // dropped where the cell carries the planes (cells alone go whole).
        if (HiddenByWalls(w.eye, boxes[i], {w.walls[0]}, 6.0f)) {
            ++deep;
            if (GetParam().kind != 1) {
                EXPECT_FALSE(got) << "hidden well behind a wall but drawn: " << i;
            }
        }
    }
    EXPECT_GT(deep, 20u);
    if (GetParam().kind != 1) {
        EXPECT_GE(dropped, deep);
    } else {
        EXPECT_GT(dropped, 10u) << "whole cells behind the walls";
    }
}

INSTANTIATE_TEST_SUITE_P(Sectors, OccluderCull,
                         ::testing::Values(OccluderCase{"simple", 0}, OccluderCase{"grid", 1},
                                           OccluderCase{"grid with planes", 2}),
                         [](const auto& info) { return std::string(info.param.kind == 0 ? "Simple" : info.param.kind == 1 ? "Grid" : "GridWithPlanes"); });

// A grid and a tree sector joined by an open portal, walls in both, and
// visuals of every volume kind under turned and scaled matrices, some in
// both sectors, some of the wrong kind, view mask or render mask.
struct MixedWorld : World {
    MixedWorld() {
        Z3D_VisibilityLayer& l = *cull.Layer(0);
        l.CreateGridSector(1, 25, 25, 0);
        l.CreateTreeSector(2, 8);
        const float a0[3] = {-300, -300, -50}, a1[3] = {0, 300, 100};
        const float b0[3] = {0, -300, -50}, b1[3] = {300, 300, 100};
        l.SetSectorAABox(1, a0, a1);
        l.SetSectorAABox(2, b0, b1);
        l.SetSectorOcclusion(1, 1);
        l.SetSectorOcclusion(2, 1);
        const float portal[] = {0, -300, -50, 0, 300, -50, 0, 300, 100, 0, -300, 100};
        l.CreatePortal({4, portal, 1, 2, 1});
        l.Rebuild();
        std::uniform_real_distribution<float> pos(-280, 280), width(5, 25);
        for (int i = 0; i < 12; ++i) {
            const float x = pos(rng), y = pos(rng), h = width(rng);
            const float pts[] = {x - h, y, -10, x + h, y, -10, x + h, y, 30, x - h, y, 30};
            const uint16_t sector[] = {uint16_t(x < 0 ? 1 : 2)};
            handles.push_back(nullptr);
            l.CreateOccluder({pts, 4, 1, sector}, &handles.back());
        }
        r.screenFit.viewport.rect.tag = 1;
    }
    ~MixedWorld() {
        for (Z3D_Occluder* o : handles)
            if (o) cull.Layer(0)->DestroyOccluder(o);
    }
    mth::Matrix4 RandomPlacement() {
        std::uniform_real_distribution<float> pos(-290, 290), height(-20, 40), turn(0, 6.2831853f), scale(0.5f, 2);
        const float t = turn(rng), k = scale(rng), c = std::cos(t) * k, s = std::sin(t) * k;
        mth::Matrix4 m = mth::Matrix4::Identity();
        m.SetRow(0, {c, s, 0});
        m.SetRow(1, {-s, c, 0});
        m.SetRow(2, {0, 0, k});
        m.SetRow(3, {pos(rng), pos(rng), height(rng)});
        return m;
    }
    void AddMixed(int i) {
        std::uniform_real_distribution<float> size(0.3f, 6), reach(20, 500);
        std::uniform_int_distribution<int> roll(0, 19);
        auto v = std::make_unique<Z3D_Visual>(roll(rng) == 0 ? 0x80u : 0x20u);
        v->worldMatrix = RandomPlacement();
        const float h = size(rng);
        BoundingVolume* bv = nullptr;
        switch (i % 4) {
            case 0: bv = BV_NewAABox(BoxAt({h * 0.3f, 0, h * 0.5f}, h)); break;
            case 1: bv = BV_NewSphere({0, h * 0.2f, 0}, h); break;
            case 2: {
                OOBox* o = BV_NewOOBox({-h, -h * 0.5f, 0}, {h, h * 0.5f, h});
                o->orientation.SetRow(0, {0.6f, 0.8f, 0});
                o->orientation.SetRow(1, {-0.8f, 0.6f, 0});
                bv = o;
                break;
            }
            default: break;  // tested at its position
        }
        if (bv) {
            v->SetBoundingVolume(bv);
            BV_Release(bv);
        }
        if (roll(rng) == 0) v->viewMask = 0x2;
        v->maskExempt = roll(rng) < 5;
        v->viewDistance = reach(rng);
        v->distanceKey = v->viewDistance;
        v->viewportVisibility = uint16_t(rng());
        const float x = v->worldMatrix.Translation().x;
        const std::vector<uint16_t> sectors =
            std::fabs(x) < 15 ? std::vector<uint16_t>{1, 2} : std::vector<uint16_t>{uint16_t(x < 0 ? 1 : 2)};
        cull.Layer(0)->AssignVisual(v.get(), sectors.data(), uint32_t(sectors.size()));
        visuals.push_back(std::move(v));
    }
    std::mt19937 rng{33};
    std::deque<Z3D_Occluder*> handles;
};

// The visual test of the published cells as its steps read: each world box
// around the eight corners of the volume's box moved one by one, each plane
// test over that box's corners.
std::vector<Z3D_Visual*> PlainCellVisualTest(Z3D_ViewCull& cull, uint32_t kindMask, uint32_t view, uint32_t viewMask) {
    const float s = Z3D_GetRenderer()->CurrentLightingPreset().distanceScale * 0.01f;
    const float threshold = s > 0.0f ? cull.keyThreshold / s : 0.0f;
    auto bits = [](float f) {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    };
    const uint16_t visibleBit = uint16_t(1u << (view * 3 + 2));
    std::vector<Z3D_Visual*> out;
    for (const Z3D_ViewCull::VisibleCell& e : cull.VisibleCells()) {
        const Z3D_ClipVolume* clip = e.clip ? e.clip : cull.currentClip;
        for (Z3D_Visual* v : e.cell->visuals) {
            if (bits(v->distanceKey) < bits(threshold)) continue;
            if (v->visitStamp == cull.shared.frameStamp) continue;
            if (!(v->flags & (kindMask | 0x1000000u)) || !(v->viewMask & viewMask)) {
                v->viewportVisibility &= uint16_t(~visibleBit);
                continue;
            }
            const uint32_t mask = v->RenderMask();
            if (!v->maskExempt && ((mask & cull.requiredMask) != cull.requiredMask || (mask & cull.excludedMask)))
                continue;
            float limit = cull.cullDistance;
            if (cull.cullFlags & Z3D_ViewCull::KeyScaledDistance) limit = std::min(v->viewDistance * s, cull.cullDistance);
            mth::Box local = {};
            if (v->boundingVolume) v->boundingVolume->GetBox(local);
            // The world box around the moved corners, then its own corners.
            mth::Box world = mth::Box::Empty();
            for (int i = 0; i < 8; ++i) {
                const Vector3 c{(i & 1) ? local.maximum.x : local.minimum.x, (i & 2) ? local.maximum.y : local.minimum.y,
                                (i & 4) ? local.maximum.z : local.minimum.z};
                const Vector3 p = mth::MTH_MulPoint(c, v->worldMatrix);
                world.minimum = mth::MTH_Min(world.minimum, p);
                world.maximum = mth::MTH_Max(world.maximum, p);
            }
            Vector3 corners[8];
            for (int i = 0; i < 8; ++i)
                corners[i] = {(i & 1) ? world.maximum.x : world.minimum.x, (i & 2) ? world.maximum.y : world.minimum.y,
                              (i & 4) ? world.maximum.z : world.minimum.z};
            auto allBeyond = [&](const Z3D_Plane& p, bool outside) {
                for (const Vector3& c : corners)
                    if (outside ? !(p.Distance(c) > 0.0f) : !(p.Distance(c) < 0.0f)) return false;
                return true;
            };
            bool visible = clip != nullptr;
            for (uint32_t i = 0; visible && i < clip->planeCount; ++i) visible = !allBeyond(clip->planes[i], true);
            for (uint32_t k = 0; visible && k < e.planeSetCount; ++k) {
                const Z3D_OccluderPlaneSet& set = e.planeSets[k];
                if (!set.enabled || set.planeCount == 0 || !set.planes) continue;
                bool hidden = true;
                for (uint32_t i = 0; hidden && i < set.planeCount; ++i) hidden = allBeyond(set.planes[i], false);
                visible = !hidden;
            }
            float ahead = -INFINITY;
            for (const Vector3& c : corners) ahead = std::max(ahead, cull.currentFrustum.back.Distance(c));
            if (!visible || !(-ahead <= limit)) continue;
            v->visitStamp = cull.shared.frameStamp;
            v->viewportVisibility |= visibleBit;
            out.push_back(v);
        }
    }
    return out;
}

// The cull's visual test against its plain reading over random views of
// the mixed world, visuals moving between them: the same visuals in the
// same order, the same stamps and visible bits.
TEST(ViewCull, TheVisualTestMatchesItsPlainReadingVisualForVisual) {
    MixedWorld w;
    for (int i = 0; i < 3000; ++i) w.AddMixed(i);
    struct Round {
        uint32_t requiredMask;
        float keyThreshold;
        uint32_t flags;
    };
    const Round rounds[] = {{1, 0.0f, 0x9}, {2, 0.0f, 0x9}, {1, 150.0f, 0x9}, {1, 0.0f, 0x1}};
    std::uniform_real_distribution<float> pos(-250, 250), turn(0, 6.2831853f), height(2, 30);
    std::uniform_int_distribution<size_t> pick(0, w.visuals.size() - 1);
    size_t handed = 0, hidden = 0;
    for (int view = 0; view < 16; ++view) {
        const Round& round = rounds[view % 4];
        w.cull.requiredMask = round.requiredMask;
        w.cull.keyThreshold = round.keyThreshold;
        w.cull.cullFlags = round.flags;
        w.r.viewIndex = uint32_t(view % 4);
        w.Look({pos(w.rng), pos(w.rng), height(w.rng)}, turn(w.rng));
        for (int m = 0; m < 100; ++m) {
            Z3D_Visual* v = w.visuals[pick(w.rng)].get();
            v->SetMatrix(w.RandomPlacement());
            w.cull.Layer(0)->MoveVisual(v);
        }
        struct State {
            uint32_t stamp;
            uint16_t bits;
        };
        std::vector<State> before;
        for (const auto& v : w.visuals) before.push_back({v->visitStamp, v->viewportVisibility});
        Z3D_VisualCollector set;
        // Only the opaque kind: the layer adds flag bits of its own.
        set.kind = 0x20;
        w.cull.CullView(0, set);
        const std::vector<Z3D_Visual*> fast(set.Items(Z3D_VisualCollector::L1),
                                            set.Items(Z3D_VisualCollector::L1) + set.Count(Z3D_VisualCollector::L1));
        std::vector<State> after;
        for (size_t i = 0; i < w.visuals.size(); ++i) {
            after.push_back({w.visuals[i]->visitStamp, w.visuals[i]->viewportVisibility});
            w.visuals[i]->visitStamp = before[i].stamp;
            w.visuals[i]->viewportVisibility = before[i].bits;
        }
        const std::vector<Z3D_Visual*> plain = PlainCellVisualTest(w.cull, set.kind, w.r.viewIndex, 1);
        ASSERT_EQ(fast, plain) << "view " << view;
        for (size_t i = 0; i < w.visuals.size(); ++i) {
            EXPECT_EQ(after[i].stamp, w.visuals[i]->visitStamp) << view << " " << i;
            EXPECT_EQ(after[i].bits, w.visuals[i]->viewportVisibility) << view << " " << i;
        }
        for (const auto& c : w.cull.VisibleCells()) hidden += c.planeSetCount;
        handed += fast.size();
    }
    // The views saw something, and walls stood in some of them.
    EXPECT_GT(handed, 500u);
    EXPECT_GT(hidden, 0u);
}

// Refused once in a run of collections over one volume, an occluder is
// refused in every cell of the run: the run gives the candidates that a
// run forgetting every refusal before each cell gives.
TEST(OccluderCull, ARunOfCollectionsGivesWhatEachCellAloneGives) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(-280, 240), y(-280, 280), length(5, 40), turn(0, 6.2831853f);
    OccluderWorld w(1);
    for (int i = 0; i < 15; ++i) {
        const float x0 = x(rng);
        w.AddWall({x0, y(rng), -10, x0 + length(rng), 25});
    }
    auto* sector = static_cast<Z3D_CellSector*>(w.cull.Layer(0)->Sector(1));
    ASSERT_NE(sector, nullptr);
    Z3D_VisibilityShared& sh = w.cull.shared;
    size_t kept = 0;
    for (int view = 0; view < 6; ++view) {
        w.Look({x(rng) * 0.5f, y(rng) * 0.5f, 6}, turn(rng));
        Z3D_VisualCollector set;
        w.cull.CullView(0, set);  // the view's frustum and distance stay in the shared record
        ASSERT_NE(w.cull.currentClip, nullptr);
        auto run = [&](bool forgetEachCell) {
            Z3D_OccluderCandidates c;
            Z3D_AdvanceStamp(sh.traversalStamp);
            Z3D_AdvanceStamp(sh.collectionStamp);
            for (uint32_t i = 0; i < sector->AllCellCount(); ++i) {
                for (Z3D_Occluder* o : w.handles)
                    if (o && forgetEachCell) o->refusedStamp = 0;
                if (const Z3D_SectorCell* cell = sector->AllCell(i))
                    Z3D_CollectOccluders(sh, *cell, *w.cull.currentClip, c);
            }
            return std::vector<const Z3D_Occluder*>(c.items, c.items + c.count);
        };
        const std::vector<const Z3D_Occluder*> once = run(false), each = run(true);
        EXPECT_EQ(once, each) << view;
        kept += once.size();
    }
    EXPECT_GT(kept, 0u);
}

// A box right behind a wall's middle, and what keeps it drawn.
struct BehindCase {
    const char* name;
    std::vector<Wall> walls;
    Vector3 box;
    Vector3 eye;
    float pitch;  // of the forward axis: z of the forward axis is sin(pitch)
    bool fusion;
    bool drawn;
};

TEST(OccluderCull, FusionPitchAndReachDecideWhetherAWallHides) {
    const BehindCase cases[] = {
        {"one wall", {{-20, 50, -10, 20, 20}}, {0, 60, 4}, {0, 0, 5}, 0, true, false},
        // The same wall seen looking down a little, and steeply.
        {"looking down", {{-20, 2, -10, 20, 4.9f}}, {0, 3, 0}, {0, 0, 5}, -0.7f, true, false},
        {"looking steeply down no occluder counts", {{-20, 2, -10, 20, 4.9f}}, {0, 3, 0}, {0, 0, 5}, -1.2f, true, true},
        // Two halves meeting behind the box: neither hides it alone.
        {"two halves fused", {{-20, 50, -10, 0, 20}, {0, 50, -10, 20, 20}}, {0, 60, 4}, {0, 0, 5}, 0, true, false},
        {"two halves without fusion", {{-20, 50, -10, 0, 20}, {0, 50, -10, 20, 20}}, {0, 60, 4}, {0, 0, 5}, 0, false, true},
        // Ten half diagonals of a 4-wide wall are 20: one 50 away counts not.
        {"beyond its reach", {{-2, 50, -10, 2, 20}}, {0, 60, 4}, {0, 0, 5}, 0, true, true},
        // Farther than the occlusion camera's 200.
        {"past the occlusion depth", {{-200, 230, -10, 200, 200}}, {0, 240, 4}, {0, 0, 5}, 0, true, true},
    };
    for (const BehindCase& c : cases) {
        SCOPED_TRACE(c.name);
        OccluderWorld w(0);
        w.r.options[Z3D_Renderer::OptionOccluderFusion] = c.fusion ? 1u : 0u;
        for (const Wall& wall : c.walls) w.AddWall(wall);
        const Z3D_Visual* v = w.Add(BoxAt(c.box, 0.5f), {1});
        w.Look(c.eye, 0.0f);
        if (c.pitch != 0.0f) {
            // Tilt the camera about its x axis.
            mth::Matrix4 camera = mth::MTH_Matrix4InvertOrtho(w.r.view);
            const float cp = std::cos(c.pitch), sp = std::sin(c.pitch);
            camera.SetRow(1, {0, -sp, cp});
            camera.SetRow(2, {0, cp, sp});
            w.r.view = mth::MTH_Matrix4InvertOrtho(camera);
            w.forward = {0, cp, sp};
        }
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        w.cull.CullView(0, set);
        ASSERT_EQ(w.cull.eyeSectorCount, 1u);
        if (c.pitch == 0.0f) {
            EXPECT_TRUE(w.BruteForce(BoxAt(c.box, 0.5f))) << "the frustum alone draws it";
        }
        EXPECT_EQ(Seen(set).count(v) == 1, c.drawn);
    }
}

TEST(OccluderCull, AWallFillingTheScreenKeepsOnlyItsWallPlane) {
    OccluderWorld w(0);
    w.AddWall({-500, 3, -100, 500, 300});
    // Just in front of it, and behind it far to the side and high up.
    const Z3D_Visual* before = w.Add(BoxAt({0, 2, 5}, 0.2f), {1});
    const Z3D_Visual* behind = w.Add(BoxAt({60, 40, 60}, 0.5f), {1});
    w.Look({0, 0, 5}, 0.0f);
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    w.cull.CullView(0, set);
    const std::set<const Z3D_Visual*> seen = Seen(set);
    EXPECT_EQ(seen.count(before), 1u);
    EXPECT_EQ(seen.count(behind), 0u);
    ASSERT_EQ(w.cull.VisibleCells().Count(), 2u);
    const Z3D_ViewCull::VisibleCell& cell = w.cull.VisibleCells()[0];
    ASSERT_EQ(cell.planeSetCount, 1u);
    EXPECT_EQ(cell.planeSets[0].planeCount, 1u);
}

// Spans on the occlusion camera: an end is hidden behind a span when it
// lies within its x range, no nearer and no higher.
TEST(Occluder, HiddenSpansAndExtendedSpans) {
    using End = Z3D_Occluder::End;
    struct Span {
        End left, right;
    };
    auto S = [](float x0, float y0, float d0, float x1, float y1, float d1) {
        return Span{{x0, y0, d0, 1}, {x1, y1, d1, 1}};
    };
    struct Case {
        const char* name;
        Span a, b;
        bool hidden, extends;
        float left, right;  // a's span after Extend
    };
    const Span b = S(-0.5f, 0.3f, 0.5f, 0.5f, 0.3f, 0.5f);
    const Case cases[] = {
        // Hidden, and therefore taken out to b's ends (pruning drops it later).
        {"behind and lower", S(-0.2f, 0.1f, 0.6f, 0.2f, 0.1f, 0.6f), b, true, true, -0.5f, 0.5f},
        {"nearer", S(-0.2f, 0.1f, 0.4f, 0.2f, 0.1f, 0.4f), b, false, false, -0.2f, 0.2f},
        {"higher", S(-0.2f, 0.4f, 0.6f, 0.2f, 0.4f, 0.6f), b, false, false, -0.2f, 0.2f},
        {"wholly right of it", S(0.6f, 0.1f, 0.6f, 0.9f, 0.1f, 0.6f), b, false, false, 0.6f, 0.9f},
        // Continues behind b to the left: its left end moves to b's.
        {"continues behind", S(0.0f, 0.2f, 0.5f, 0.9f, 0.2f, 0.5f), b, false, true, -0.5f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z3D_Occluder a, by;
        a.left = c.a.left;
        a.right = c.a.right;
        by.left = c.b.left;
        by.right = c.b.right;
        EXPECT_EQ(Z3D_OccluderIsHidden(a, by), c.hidden);
        EXPECT_EQ(Z3D_OccluderExtend(a, by), c.extends);
        EXPECT_NEAR(a.left.x, c.left, 1e-6f);
        EXPECT_NEAR(a.right.x, c.right, 1e-6f);
    }
}

TEST(SectorTraversal, ABoxDropsThePlanesItIsWhollyInsideAndMissesOutside) {
    Z3D_VisibilityShared shared;
    Z3D_Plane planes[3] = {{1, 0, 0, -10}, {0, 1, 0, -10}, {-1, 0, 0, -10}};  // -10 < x < 10, y < 10
    Vector3 points[1];
    const Z3D_ClipVolume v{3, 2, 0, points, planes};
    struct Case {
        Vector3 centre, half;
        int planes;  // -1: outside
        int tested;
        bool same;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, 0, 0, false},    // inside every plane
        {{9.5f, 0, 0}, {1, 1, 1}, 1, 1, false},  // across x = 10 only
        {{9.5f, 9.5f, 0}, {1, 1, 1}, 2, 2, false},
        {{0, 9.5f, 0}, {20, 1, 1}, 3, 2, true},  // across all three
        {{12, 0, 0}, {1, 1, 1}, -1, 0, false},
        {{-10.5f, 0, 0}, {1.5f, 1, 1}, 1, 0, false},  // across x = -10, an untested plane
    };
    for (const Case& c : cases) {
        shared.ResetScratch();
        const Z3D_ClipVolume* r = Z3D_ClipVolumeVsBox(shared, &v, c.centre, c.half);
        if (c.planes < 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r == &v, c.same);
        EXPECT_EQ(r->planeCount, c.planes) << c.centre.x;
        EXPECT_EQ(r->testedCount, c.tested) << c.centre.x;
        EXPECT_EQ(r->points, points);
    }
}

// The kernel's sectors handed to the published manager: its layer 0 is
// culled through them, and visuals filed by the object side stay filed
// when the kernel hands its sectors over again.
TEST(VisibilityHandOver, TheKernelsSectorsBecomeLayerZeroAndFiledVisualsSurviveAHandOverAgain) {
    World w;  // the renderer and camera; its own cull stays unused
    Z3D_VisibilityManager vm;
    Z3D_SetVisibilityManager(&vm);
    auto box = [](float x0, float x1) {
        mth::Box b;
        b.minimum = {x0, -50, -50};
        b.maximum = {x1, 50, 50};
        b.centre = (b.minimum + b.maximum) * 0.5f;
        return b;
    };
    auto handOver = [&] {
        vm.ClearSectors();
        Z3D_SectorDesc near;  // box; sees sector 4 (a plain link)
        near.number = 1;
        near.mask = 1;
        near.box = box(-50, 50);
        near.visibleCount = 1;
        near.visible[0] = 4;
        vm.AddSector(near);
        Z3D_SectorDesc through;  // a box placed by a matrix, behind a portal
        through.number = 2;
        through.mask = 2;
        through.boundingKind = 2;
        through.box = box(0, 100);
        for (int i = 0; i < 4; ++i) through.matrix[i * 5] = 1.0f;
        through.matrix[12] = 50.0f;
        vm.AddSector(through);
        Z3D_SectorDesc apart;  // eight corners, reached by nothing
        apart.number = 3;
        apart.mask = 4;
        apart.boundingKind = 1;
        for (int i = 0; i < 8; ++i) {
            apart.corners[i][0] = (i & 1) ? 250.0f : 150.0f;
            apart.corners[i][1] = (i & 2) ? 50.0f : -50.0f;
            apart.corners[i][2] = (i & 4) ? 50.0f : -50.0f;
        }
        vm.AddSector(apart);
        Z3D_SectorDesc linked;  // linked from sector 1, where sector 3 is
        linked.number = 4;
        linked.box = box(150, 250);
        vm.AddSector(linked);
        const float quad[4][3] = {{50, -50, -50}, {50, 50, -50}, {50, 50, 50}, {50, -50, 50}};
        EXPECT_EQ(vm.AddPortal(1, 2, quad), 1u);
        vm.SectorsHandedOver();
    };
    handOver();
    Z3D_VisibilityLayer& layer = *vm.cull.Layer(0);
    for (uint32_t i = 1; i <= 4; ++i) {
        ASSERT_NE(layer.Sector(i), nullptr) << i;
        EXPECT_NE(layer.Sector(i)->shape, nullptr) << i;
    }
    EXPECT_EQ(layer.Sector(5), nullptr);
    ASSERT_EQ(layer.PortalCount(), 1u);
    // The layer orders a portal's sides itself.
    const std::set<const Z3D_Sector*> sides = {layer.Portal(0)->front, layer.Portal(0)->back};
    EXPECT_EQ(sides, (std::set<const Z3D_Sector*>{layer.Sector(1), layer.Sector(2)}));
    ASSERT_EQ(layer.Sector(1)->links.Count(), 1u);
    EXPECT_EQ(layer.Sector(1)->links[0].sector, layer.Sector(4));
    uint16_t at[4];
    ASSERT_EQ(layer.QuerySectorsAtPoint(255, {100, 0, 0}, 4, at), 1u);
    EXPECT_EQ(at[0], 2u);

    struct Placed {
        Vector3 centre;
        std::vector<uint16_t> sectors;
        bool seen;
    };
    const Placed placed[] = {
        {{10, 0, 0}, {1}, true},
        {{100, 0, 0}, {2}, true},      // through the portal
        {{30, 10, 0}, {}, true},       // no sector: the default sector
        {{200, 0, 0}, {3}, false},     // in the view, its sector never reached
        {{200, 20, 0}, {4, 3}, true},  // reached by the link
    };
    std::vector<std::unique_ptr<Z3D_Visual>> visuals;
    for (const Placed& p : placed) {
        visuals.push_back(std::make_unique<Z3D_Visual>(0x20));
        Z3D_Visual& v = *visuals.back();
        v.worldMatrix = mth::Matrix4::Identity();
        BoundingVolume* bv = BV_NewAABox(BoxAt(p.centre, 1));
        v.SetBoundingVolume(bv);
        BV_Release(bv);
        Z3D_FileVisual(&v, p.sectors.data(), uint32_t(p.sectors.size()));
    }
    w.Look({-20, 0, 0}, 1.5707964f);
    vm.SetViewSwitches(0x2, nullptr);  // the view traverses sectors
    for (int round = 0; round < 2; ++round) {
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        vm.CullView(0, set);
        ASSERT_EQ(vm.cull.eyeSectorCount, 1u) << round;
        const std::set<const Z3D_Visual*> seen = Seen(set);
        for (size_t i = 0; i < visuals.size(); ++i)
            EXPECT_EQ(seen.count(visuals[i].get()) == 1, placed[i].seen) << round << " " << i;
        handOver();
    }
    Z3D_UnfileVisual(visuals[0].get());
    handOver();
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    vm.CullView(0, set);
    const std::set<const Z3D_Visual*> seen = Seen(set);
    EXPECT_EQ(seen.count(visuals[0].get()), 0u);
    EXPECT_EQ(seen.count(visuals[1].get()), 1u);
    EXPECT_EQ(visuals[0]->membership, nullptr);
    visuals.clear();
    Z3D_SetVisibilityManager(nullptr);
}

}  // namespace

namespace {

// Visuals filed through the manager are keyed by their view distance: the
// cell keeps them in ascending order, a cull's key threshold drops those
// that fall short of it, and a new view distance moves a visual.
TEST(VisibilityManagerKeys, FiledVisualsAreKeyedByTheirViewDistanceAndTheThresholdDropsShortOnes) {
    World w;
    Z3D_VisibilityManager vm;
    Z3D_SetVisibilityManager(&vm);
    const float distances[] = {500.0f, 5.0f, 50.0f, -3.0f};  // a negative distance keys as 0
    std::vector<std::unique_ptr<Z3D_Visual>> visuals;
    for (float d : distances) {
        visuals.push_back(std::make_unique<Z3D_Visual>(0x20));
        Z3D_Visual& v = *visuals.back();
        v.worldMatrix = mth::Matrix4::Identity();
        BoundingVolume* bv = BV_NewAABox(BoxAt({0, 20, 0}, 1));
        v.SetBoundingVolume(bv);
        BV_Release(bv);
        v.viewDistance = d;
        Z3D_FileVisual(&v, nullptr, 0);
    }
    auto* sector = static_cast<Z3D_SimpleSector*>(vm.cull.Layer(0)->Sector(0));
    ASSERT_NE(sector, nullptr);
    auto order = [&] {
        std::vector<const Z3D_Visual*> o;
        for (const Z3D_Visual* v : sector->cell.visuals) o.push_back(v);
        return o;
    };
    EXPECT_EQ(order(), (std::vector<const Z3D_Visual*>{visuals[3].get(), visuals[1].get(), visuals[2].get(),
                                                       visuals[0].get()}));
    w.Look({0, 0, 0}, 0.0f);
    vm.SetViewSwitches(0, nullptr);  // a view without switches: no distance scaling
    auto seenAt = [&](float threshold) {
        vm.cull.keyThreshold = threshold;
        Z3D_VisualCollector set;
        set.Begin(5, 0);
        vm.CullView(0, set);
        vm.cull.keyThreshold = 0.0f;
        return Seen(set);
    };
    struct Case {
        float threshold;
        std::set<size_t> seen;
    };
    const Case cases[] = {{0.0f, {0, 1, 2, 3}}, {5.0f, {0, 1, 2}}, {40.0f, {0, 2}}, {500.0f, {0}}, {501.0f, {}}};
    for (const Case& c : cases) {
        std::set<const Z3D_Visual*> want;
        for (size_t i : c.seen) want.insert(visuals[i].get());
        EXPECT_EQ(seenAt(c.threshold), want) << c.threshold;
    }
    // A new size metric reaches the manager as a move.
    visuals[1]->viewDistance = 1000.0f;
    vm.ObjectMoved(visuals[1].get());
    EXPECT_EQ(order(), (std::vector<const Z3D_Visual*>{visuals[3].get(), visuals[2].get(), visuals[0].get(),
                                                       visuals[1].get()}));
    EXPECT_EQ(seenAt(600.0f), (std::set<const Z3D_Visual*>{visuals[1].get()}));
    for (auto& v : visuals) Z3D_UnfileVisual(v.get());
    visuals.clear();
    Z3D_SetVisibilityManager(nullptr);
}

// The view's switches are the flags word's bits 0-3: a push for a special
// pass overrides them for the cull, a pop brings them back.
TEST(VisibilityManagerFlags, APushOverridesTheViewsSwitchesUntilItsPop) {
    World w;
    Z3D_VisibilityManager vm;
    Z3D_VisualCollector set;
    set.Begin(5, 0);
    vm.CullView(0, set);
    EXPECT_EQ(vm.cull.cullFlags, 9u) << "traversal with key-scaled distance before any view";
    vm.SetViewSwitches(0x4 | 0x10, nullptr);  // secondary eye, key-scaled distance
    vm.CullView(0, set);
    EXPECT_EQ(vm.cull.cullFlags, 0xAu);
    vm.PushFlags(0, 17);
    vm.CullView(0, set);
    EXPECT_EQ(vm.cull.cullFlags, 17u);
    vm.PopFlags();
    vm.CullView(0, set);
    EXPECT_EQ(vm.cull.cullFlags, 0xAu);
}

// The kernel's queries go through layer 0's shapes once they are built: a
// sector turned by 45 degrees no longer answers for the corners of the box
// around it, and the answers stay in ascending sector number.
TEST(VisibilityManagerQueries, TheKernelsQueriesAnswerFromTheLayersShapes) {
    World w;
    Z3D_VisibilityManager vm;
    Z3D_SectorDesc turned;  // a 10-wide box about the origin turned about z
    turned.number = 7;
    turned.mask = 1;
    turned.boundingKind = 2;
    turned.box = mth::Box::FromMinMax({-5, -5, -5}, {5, 5, 5});
    const float c = std::sqrt(0.5f);
    const float m[16] = {c, c, 0, 0, -c, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::copy(std::begin(m), std::end(m), turned.matrix);
    Z3D_SectorDesc beside;  // overlapping the turned one's right corner
    beside.number = 3;
    beside.mask = 1;
    beside.box = mth::Box::FromMinMax({6, -2, -2}, {20, 2, 2});
    auto point = [&](Vector3 p) {
        uint16_t ids[8] = {};
        return std::vector<uint16_t>(ids, ids + vm.SectorsOfPoint(p, 0xFF, ids, 8));
    };
    auto volume = [&](Vector3 at) {
        uint16_t ids[8] = {};
        AABox b;
        b.minimum = {-0.5f, -0.5f, -0.5f};
        b.maximum = {0.5f, 0.5f, 0.5f};
        mth::Transform t;
        mth::MTH_TransformSetIdentity(t);
        t.position = at;
        return std::vector<uint16_t>(ids, ids + vm.SectorsOfVolume(b, t, 0xFF, ids, 8));
    };
    vm.ClearSectors();
    vm.AddSector(turned);
    vm.AddSector(beside);
    // Before the layer's shapes exist: the boxes around the sectors.
    EXPECT_EQ(point({6.5f, 6.0f, 0}), std::vector<uint16_t>{7});
    vm.SectorsHandedOver();
    EXPECT_EQ(point({6.5f, 6.0f, 0}), std::vector<uint16_t>{}) << "outside the turned box, inside its bounds";
    EXPECT_EQ(point({0, 0, 0}), std::vector<uint16_t>{7});
    EXPECT_EQ(volume({6.5f, 0, 0}), (std::vector<uint16_t>{3, 7}));
    EXPECT_EQ(volume({6.5f, 6.0f, 0}), std::vector<uint16_t>{});
    uint16_t ids[4] = {};
    EXPECT_EQ(vm.QuerySectorsAtPoint(5, 0xFF, {0, 0, 0}, 4, ids), 0u) << "no such layer";
}

}  // namespace
