// Shadow maps: pool sizes per project and setting, lending by least recent
// use with the spare, cached maps across frames, the light's projection and
// the sun's splits, update schedule and texel-snapped cascades.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "PoolFactoryKit.h"
#include "render/scene/Light.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/scene/ShadowMaps.h"
#include "render/scene/ShadowViews.h"

namespace {


// Takes shadow maps through whole frames and checks which map each light holds and what gets drawn
// into it; plain tests cover the calculations for sizes, splits, schedule, slice matrices and
// culling volume. In the fixture, Init sizes the maps and hooks the draw callback, Add makes a
// light and lists it, and Frame sets the frame counter before assigning maps. Tests then read the
// lights' slots or render and look at the recorded draws. Init has to come before Frame, and frame
// numbers must rise, because lending goes by the frame a map was last used in.
struct Maps : ::testing::Test {
    Z3D_Renderer renderer;
    Z3D_Renderer* previous = nullptr;
    TestPoolFactory factory;
    Z3D_RenderTargetPool pool;
    Z3D_ShadowMapManager manager;
    // Owns the lights. Clearing it destroys them, while clearing the list below just leaves them
    // unseen.
    std::vector<std::unique_ptr<Z3D_Light>> lights;
    // The lights handed to the manager as this frame's, in the order they are served.
    std::vector<Z3D_Light*> list;
    std::vector<std::pair<Z3D_Light*, Z3D_ShadowMap*>> drawn;

    void SetUp() override {
        previous = g_Z3DRenderer;
        // Set before the frame resources are made, so that code which goes through the global
        // reaches this renderer and not the previous one.
        g_Z3DRenderer = &renderer;
        renderer.CreateFrameResources();
        factory.supports = [](uint32_t, uint32_t) { return true; };
        pool.Init(&factory);
        // The tests begin at frame 11, so their first frame is later than this starting value.
        renderer.frameCounter = 10;
    }
    // The order matters: the manager clears the slots of lights it has lent maps to, so it goes
    // while the lights still exist, and the pool goes after the maps that draw on it. The global
    // is put back last.
    void TearDown() override {
        manager.Destroy();
        lights.clear();
        pool.Clear();
        g_Z3DRenderer = previous;
    }
    void Init(int32_t project, bool highRes = false) {
        manager.Init(project, highRes, &pool);
        manager.drawUser = this;
        // The callback is a plain function pointer and cannot capture, so the fixture travels
        // through drawUser.
        manager.draw = [](void* u, Z3D_Light* l, Z3D_ShadowMap* m) {
            static_cast<Maps*>(u)->drawn.emplace_back(l, m);
        };
    }
    // The kind is set before the parameters are allocated, since it decides which parameters the
    // light gets. By the tests below, mode 2 uses the per-frame slot, mode 1 the cached slot and
    // mode 0 both.
    Z3D_Light* Add(uint8_t kind, uint8_t sizeClass = 0, uint8_t mode = 2) {
        lights.push_back(std::make_unique<Z3D_Light>());
        Z3D_Light* l = lights.back().get();
        l->lightKind = kind;
        l->AllocParams(false);
        l->record.flags |= Z3D_Light::FlagCastsShadows;
        l->shadowSizeClass = sizeClass;
        l->shadowMode = mode;
        // Null for lights that are not suns, so spots and boxes skip these settings.
        if (auto* sun = l->Params<Z3D_LightSunParams>()) {
            sun->cascadeCount = 4;
            sun->cascadeStart = 1;
            sun->maxShadowDist = 100.0f;
            sun->cascadeFactor = 3.0f;
            sun->thresholdFarCulling = 7.0f;
            // Factors of 1 leave the cascade factor of 3 alone to decide the splits.
            for (float& v : sun->cascadeVP) v = 1.0f;
        }
        list.push_back(l);
        return l;
    }
    void Frame(uint32_t frame) {
        Z3D_GetRenderer()->frameCounter = frame;
        manager.AssignMaps(list.data(), uint32_t(list.size()), {});
    }
    // In the game project, a sun of four cascades (drawn from the cascade
    // start on every frame) shining straight down its Y axis onto the
    // ground, its map assigned in frame 11.
    Z3D_Light* DownwardSun(uint32_t cascadeStart) {
        Init(5);
        Z3D_Light* sun = Add(Z3D_LightSun);
        sun->Params<Z3D_LightSunParams>()->cascadeStart = cascadeStart;
        sun->worldMatrix = mth::Matrix4::Identity();
        // The light's Y axis points down the world's Z and its Z axis along the world's Y. X
        // stays, and X cross Y still gives Z, so the matrix is a pure rotation.
        sun->worldMatrix.SetRow(1, {0.0f, 0.0f, -1.0f});
        sun->worldMatrix.SetRow(2, {0.0f, 1.0f, 0.0f});
        Frame(11);
        return sun;
    }
    // Slot 0 holds the map lent for one frame, slot 1 the one kept across frames.
    static Z3D_ShadowMap* PerFrame(const Z3D_Light* l) { return Z3D_ShadowMapManager::SlotMap(l, 0); }
    static Z3D_ShadowMap* Cached(const Z3D_Light* l) { return Z3D_ShadowMapManager::SlotMap(l, 1); }
};

TEST(ShadowMapSizes, SidesPerTypeAndSettingAndPoolTypesPerProject) {
    // High resolution doubles every side; type 3 has the same sides as type 1.
    struct Row {
        uint32_t type;
        bool highRes;
        uint32_t side;
    } rows[] = {{0, false, 256}, {1, false, 512}, {2, false, 1024}, {3, false, 512},
                {0, true, 512},  {1, true, 1024}, {2, true, 2048},  {3, true, 1024}};
    for (const Row& r : rows) EXPECT_EQ(Z3D_ShadowMapSide(r.type, r.highRes), r.side) << r.type << r.highRes;

    for (int32_t project : {1, 5}) {
        Z3D_ShadowMapManager m;
        // No pool is needed to check sizes: they are set even when there is nowhere to take
        // targets from.
        m.Init(project, false, nullptr);
        const uint16_t medium = project == 1 ? 256 : 512, high = project == 1 ? 256 : 1024;
        // Indices 23 and 5 are the last maps of their pools, so the whole range has been sized,
        // not just the first map.
        EXPECT_EQ(m.low[23].width, 256);
        EXPECT_EQ(m.medium[5].width, medium) << project;
        EXPECT_EQ(m.high.width, high) << project;
        EXPECT_EQ(m.sunMap.width, 512);
        // Four cascades of 512 lie one below the other, 4 x 512 = 2048, so the width stays that of
        // one cascade.
        EXPECT_EQ(m.sunMap.height, 2048) << "four cascades stacked";
        EXPECT_EQ(m.sunMap.AllocatedSlices(), 4u);
        m.Destroy();
    }
}

TEST_F(Maps, TwentyFiveSmallSpotsTakeThePoolAndTheSpareAndATwentySixthGoesWithout) {
    Init(5);
    // One light more than 24 small maps plus the spare. They are served in list order, so the
    // index tells which light gets what.
    for (int i = 0; i < 26; ++i) Add(Z3D_LightSpot, 0);
    Frame(11);
    std::set<Z3D_ShadowMap*> seen;
    for (int i = 0; i < 24; ++i) {
        Z3D_ShadowMap* m = PerFrame(list[i]);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(m->Type(), 0u);
        EXPECT_EQ(m->owner, list[i]);
        seen.insert(m);
    }
    EXPECT_EQ(seen.size(), 24u) << "no map lent twice";
    EXPECT_EQ(PerFrame(list[24]), &manager.high) << "the 25th gets the spare";
    EXPECT_EQ(manager.high.owner, list[24]);
    EXPECT_EQ(PerFrame(list[25]), nullptr) << "a map used this frame is never taken";
    // The next frame lends them again: per-frame slots last one frame.
    Frame(12);
    EXPECT_NE(PerFrame(list[0]), nullptr);
    // The frame number is renewed when a map is lent again; without that it would look free to the
    // next light in the same frame.
    EXPECT_EQ(PerFrame(list[0])->lastUsedFrame, 12u);
}

TEST_F(Maps, InTheGameProjectLargerClassesStillGetSmallMaps) {
    Init(1);
    // Size class 2 would mean a map of 1024 by type, but this project sizes its larger maps at 256
    // as well.
    Z3D_Light* l = Add(Z3D_LightSpot, 2);
    Frame(11);
    ASSERT_NE(PerFrame(l), nullptr);
    EXPECT_EQ(PerFrame(l)->width, 256);
}

TEST_F(Maps, LeastRecentlyUsedMapIsTakenAndItsOwnerLosesIt) {
    Init(5);
    Z3D_Light* a = Add(Z3D_LightSpot, 1, 1);  // cached only: keeps its map
    Frame(11);
    Z3D_ShadowMap* m = Cached(a);
    ASSERT_EQ(m, &manager.medium[0]);
    Frame(12);
    EXPECT_EQ(Cached(a), m) << "a cached map stays across frames";
    EXPECT_EQ(m->lastUsedFrame, 12u);
    // a is no longer seen; six others want the six medium maps.
    list.clear();
    // The first five take the medium maps 1 to 5, which were not used before. The sixth finds just
    // map 0 left, last used in frame 12 and so open to be taken in frame 13.
    for (int i = 0; i < 6; ++i) Add(Z3D_LightSpot, 1, 1);
    Frame(13);
    EXPECT_EQ(Cached(list[5]), m) << "the free maps first, then the least recently used";
    EXPECT_EQ(Cached(a), nullptr) << "the old owner's slot is cleared";
}

TEST_F(Maps, ACachedMapIsDrawnOnceAndAModeZeroLightSeedsItsFrameMapWithIt) {
    Init(5);
    Z3D_Light* cachedOnly = Add(Z3D_LightSpot, 1, 1);
    // Mode 0 splits the light's casters: the static part goes into the cached map, which then
    // seeds the map drawn anew each frame.
    Z3D_Light* mixed = Add(Z3D_LightBoxDir, 0, 0);
    for (uint32_t f = 11; f <= 13; ++f) {
        Frame(f);
        manager.RenderLightMaps(list.data(), uint32_t(list.size()));
    }
    int cachedDraws = 0, mixedCached = 0, mixedFrame = 0;
    for (auto& [l, m] : drawn) {
        if (l == cachedOnly) ++cachedDraws;
        // The light's two maps are told apart by comparing with its cached slot as it is after the
        // last frame, which works because a cached map stays put.
        if (l == mixed && m == Cached(mixed)) ++mixedCached;
        if (l == mixed && m != Cached(mixed)) ++mixedFrame;
    }
    EXPECT_EQ(cachedDraws, 1) << "drawn only when newly assigned";
    EXPECT_EQ(mixedCached, 1);
    EXPECT_EQ(mixedFrame, 3) << "the moving part every frame";
    ASSERT_NE(Cached(mixed), nullptr);
    EXPECT_TRUE(Cached(mixed)->flags & Z3D_ShadowMap::DrawStatic);
    EXPECT_EQ(PerFrame(mixed)->seed, nullptr) << "the seed lasts for the draw only";
}

TEST_F(Maps, ADestroyedLightLeavesNoOwnerBehind) {
    Init(5);
    Z3D_Light* l = Add(Z3D_LightSpot, 0, 0);
    Frame(11);
    // The maps are fetched while the light is alive, since the slots are looked up through it.
    Z3D_ShadowMap* perFrame = PerFrame(l);
    Z3D_ShadowMap* cached = Cached(l);
    ASSERT_TRUE(perFrame && cached);
    // Nothing tells the manager about this: the light's own destruction has to clear the owner in
    // both of its maps.
    lights.clear();
    list.clear();
    EXPECT_EQ(perFrame->owner, nullptr);
    EXPECT_EQ(cached->owner, nullptr);
    manager.ReleaseAllAssignments();  // would write through the dead light before
}

TEST_F(Maps, WithoutADepthTargetTheLightGoesWithoutAndTheSpareServesIt) {
    // Refusing these two formats is enough to leave every map without depth, the spare included;
    // the other requests are granted.
    factory.refuses = [](uint32_t f) { return f == 12 || f == 13; };
    pool.Init(&factory);
    Init(5);
    Z3D_Light* l = Add(Z3D_LightSpot, 0);
    Frame(11);
    // The slot stays empty rather than holding a map that cannot be drawn into.
    EXPECT_EQ(PerFrame(l), nullptr) << "neither a small map nor the spare has depth";
}

TEST_F(Maps, SunWithoutCascadesGetsNoMapAndNothingIsDrawn) {
    Init(5);
    Z3D_Light* sun = Add(Z3D_LightSun);
    // Overrides the four cascades that Add gave the sun.
    sun->Params<Z3D_LightSunParams>()->cascadeCount = 0;
    Frame(11);
    manager.RenderLightMaps(list.data(), 1);
    EXPECT_EQ(PerFrame(sun), nullptr);
    EXPECT_TRUE(drawn.empty());
}

TEST_F(Maps, SpotAndBoxProjections) {
    Init(5);
    Z3D_Light* spot = Add(Z3D_LightSpot, 1);
    auto* sp = spot->Params<Z3D_LightSpotParams>();
    sp->farSphere.radius = 40.0f;
    // Half the cone's angle in radians, so the slice's field of view below is 1.
    sp->bigAlpha = 0.5f;
    spot->record.shadowBiasScale = 128;
    Z3D_Light* box = Add(Z3D_LightBoxDir, 0);
    auto* bp = box->Params<Z3D_LightBoxDirParams>();
    // Three different half sizes show which axis goes where: depth is twice the 30 along Y, left
    // comes from the 10 along X and top from the 20 along Z.
    bp->farHalf[0] = 10.0f;
    bp->farHalf[1] = 30.0f;
    bp->farHalf[2] = 20.0f;
    Frame(11);
    manager.RenderLightMaps(list.data(), 2);

    const Z3D_ShadowSlice& s = PerFrame(spot)->slices[0];
    EXPECT_EQ(s.perspective, 1u);
    EXPECT_FLOAT_EQ(s.fieldOfView, 1.0f);
    EXPECT_FLOAT_EQ(s.nearDistance, 0.4f);
    EXPECT_FLOAT_EQ(s.farDistance, 40.0f);
    EXPECT_EQ(s.viewport[2], 512u);
    EXPECT_FLOAT_EQ(s.bias[0], std::tan(0.5f) / 512.0f * 2.0f);
    EXPECT_FLOAT_EQ(s.textureMatrix.m[0][0], 0.5f);
    // Clip coordinates run from -1 to 1 and texture coordinates from 0 to 1, so x becomes 0.5x +
    // 0.5. The factor for y is negative because texture rows count downwards.
    EXPECT_FLOAT_EQ(s.textureMatrix.m[1][1], -0.5f);
    EXPECT_FLOAT_EQ(s.textureMatrix.m[3][0], 0.5f);

    const Z3D_ShadowSlice& b = PerFrame(box)->slices[0];
    EXPECT_EQ(b.perspective, 0u);
    EXPECT_FLOAT_EQ(b.farDistance, 60.0f);
    EXPECT_FLOAT_EQ(b.nearDistance, 0.006f);
    EXPECT_FLOAT_EQ(b.left, -10.0f);
    EXPECT_FLOAT_EQ(b.top, 20.0f);
    EXPECT_FLOAT_EQ(b.bias[0], 0.035f);
    EXPECT_FLOAT_EQ(b.bias[1], 20.0f / 256.0f);
}

TEST(SunCascades, SplitFractions) {
    const float ones[6] = {1, 1, 1, 1, 1, 1};
    const float halves[6] = {0.5f, 2.0f, 1.0f, 1, 1, 1};
    // The bounds are worked out from the far end: the last is 1, and each nearer one is divided by
    // the factor times its value. With factor 2 and the values 0.5 and 2, that is 1 / 1 = 1 and
    // then 1 / 4 = 0.25.
    struct Row {
        uint32_t count;
        float factor;
        const float* values;
        float want[5];
    } rows[] = {
        {4, 3.0f, ones, {0.0f, 1.0f / 27.0f, 1.0f / 9.0f, 1.0f / 3.0f, 1.0f}},
        {2, 3.0f, ones, {0.0f, 1.0f / 3.0f, 1.0f}},
        {1, 3.0f, ones, {0.0f, 1.0f}},
        {3, 2.0f, halves, {0.0f, 0.25f, 1.0f, 1.0f}},  // 1 / (2 x 0.5), then / (2 x 2)
        {3, 0.0f, ones, {0.0f, 1.0f, 1.0f, 1.0f}},     // no divisor: collapsed, never infinite
    };
    for (const Row& r : rows) {
        float s[5];
        Z3D_SunSplitFractions(r.count, r.factor, r.values, s);
        // A count of n cascades has n + 1 bounds, so the last index is included.
        for (uint32_t i = 0; i <= r.count; ++i) EXPECT_FLOAT_EQ(s[i], r.want[i]) << r.count << " " << i;
    }
}

TEST(SunCascades, UpdateScheduleFollowsTheRulerPattern) {
    // Counting frames from 1, the cascade drawn is the number of trailing zero bits: frames 1, 2,
    // 4 and 8 draw cascades 0, 1, 2 and 3. A start of 2 draws cascade 0 in each frame and lets the
    // pattern run over the rest, so frame 1 gives 0x3 and frame 2 gives 0x5. A start equal to the
    // count draws all of them.
    struct Row {
        uint32_t count, start;
        std::vector<uint8_t> wantMasks;  // bit c: cascade c drawn, frame by frame
    } rows[] = {
        {4, 1, {0x1, 0x2, 0x1, 0x4, 0x1, 0x2, 0x1, 0x8, 0x1, 0x2}},
        {4, 4, {0xF, 0xF, 0xF}},
        {4, 2, {0x3, 0x5, 0x3, 0x9, 0x3}},
        {3, 0, {0x1, 0x2, 0x1, 0x4, 0x1}},  // a start of 0 counts as 1
        {1, 1, {0x1, 0x1}},
    };
    for (const Row& r : rows) {
        uint32_t counter = 0;
        for (size_t f = 0; f < r.wantMasks.size(); ++f) {
            uint8_t skip[4];
            // The returned counter is the schedule's whole memory; it has to be passed back in, or
            // each frame would be the first.
            counter = Z3D_SunCascadeSchedule(r.count, r.start, counter, skip);
            uint8_t mask = 0;
            // Looks at all four entries even when the count is lower: cascades past the count must
            // be marked as skipped, not left unset.
            for (uint32_t c = 0; c < 4; ++c)
                if (!skip[c]) mask |= uint8_t(1u << c);
            EXPECT_EQ(mask, r.wantMasks[f]) << r.count << "/" << r.start << " frame " << f;
        }
    }
}

TEST(SunCascades, LerpClampsAndTakesNaNAsOne) {
    const mth::Vector3 a{0, 0, 0}, b{2, 4, 6};
    struct Row {
        float t;
        // A NaN fails each ordered comparison, so the end it lands on depends on how the clamp is
        // written; here it has to be the far end.
        float wantX;
    } rows[] = {{0.5f, 1.0f}, {-1.0f, 0.0f}, {3.0f, 2.0f}, {std::nanf(""), 2.0f}};
    for (const Row& r : rows) {
        mth::Vector3 v;
        MTH_Vec3LerpClamped(v, a, b, r.t);
        EXPECT_FLOAT_EQ(v.x, r.wantX) << r.t;
    }
}

TEST_F(Maps, SunCascadesSnapToWholeTexelsAndMapDepthToUnitRange) {
    // A cascade start of 4 draws every cascade in each call, so both set-ups below fill all four
    // slices.
    Z3D_Light* sun = DownwardSun(4);
    Z3D_ShadowMap* m = PerFrame(sun);
    ASSERT_EQ(m, &manager.sunMap);
    const Z3D_LightSunParams p = *sun->Params<Z3D_LightSunParams>();

    mth::Matrix4 camera = mth::Matrix4::Identity();
    camera.SetRow(3, {3.0f, 4.0f, 2.0f});
    m->SetupSunCascades(camera, 0.05f, 1.2f, 1.5f, p);
    ASSERT_EQ(m->SliceCount(), 4u);
    float left[4], texel[4];
    for (uint32_t c = 0; c < 4; ++c) {
        const Z3D_ShadowSlice& s = m->slices[c];
        // The viewports are stacked in the shared map, the second starting at row 512 and the
        // fourth at row 1536.
        EXPECT_EQ(s.viewport[1], c * 512u);
        const float S = s.right - s.left;
        texel[c] = S / 512.0f;
        // The centre measured in texels. If it were not a whole number, the texel grid would slide
        // over the ground as the camera moves and shadow edges would shimmer.
        const float centre = (s.left + s.right) * 0.5f / texel[c];
        EXPECT_NEAR(centre, std::round(centre), 1e-2f) << "centre on a whole texel, cascade " << c;
        EXPECT_FLOAT_EQ(s.top - s.bottom, S);
        left[c] = s.left;
    }
    // The shadow distance of 100 times the first split, 1/27 for four cascades with factor 3,
    // about 3.7.
    EXPECT_FLOAT_EQ(m->slices[1].cascadeStart, 100.0f / 27.0f);
    // Moving the camera by well under a texel moves no rectangle by more than one texel.
    camera.SetRow(3, {3.0f + 0.2f * texel[0], 4.0f, 2.0f});
    m->SetupSunCascades(camera, 0.05f, 1.2f, 1.5f, p);
    for (uint32_t c = 0; c < 4; ++c) {
        const float moved = std::fabs(m->slices[c].left - left[c]) / texel[c];
        // Both outcomes are right: the snapped centre either stays or jumps by one full texel.
        // What must not happen is a fraction in between.
        EXPECT_TRUE(moved < 1e-3f || std::fabs(moved - 1.0f) < 1e-2f) << c << " moved " << moved;
    }
    // A point at the sun volume's centre depth maps to depth 0.5.
    const mth::Vector3 centre = MTH_MulPoint({0.0f, 0.0f, 0.0f}, m->lightView);
    EXPECT_NEAR(centre.z, 0.5f, 1e-5f);
}

// The cascades a main view draws keep to the ruler pattern though an
// off-screen view draws the sun's map between its frames: the off-screen
// view draws every cascade for its camera and moves the schedule on not
// at all, and the main view then draws every cascade again, since what it
// kept was drawn over.
TEST_F(Maps, AnOffScreenViewDrawsEveryCascadeAndTheMainViewRedrawsThemAll) {
    // A cascade start of 1 leaves the whole choice to the schedule, so each ordinary frame draws a
    // single cascade and a full redraw stands out.
    Z3D_Light* sun = DownwardSun(1);
    Z3D_ShadowMap* m = PerFrame(sun);
    ASSERT_EQ(m, &manager.sunMap);
    const Z3D_LightSunParams p = *sun->Params<Z3D_LightSunParams>();
    const mth::Matrix4 camera = mth::Matrix4::Identity();
    auto drawn = [&](bool offscreen) {
        // The flag is set just around the set-up call, so the next step begins as a main view
        // again.
        if (offscreen) renderer.viewMode |= Z3D_Renderer::FlagOffscreen;
        m->SetupSunCascades(camera, 0.05f, 1.2f, 1.5f, p);
        renderer.viewMode &= ~Z3D_Renderer::FlagOffscreen;
        uint8_t mask = 0;
        for (uint32_t c = 0; c < 4; ++c)
            if (!m->cascadeSkip[c]) mask |= uint8_t(1u << c);
        return mask;
    };
    // Leave out the full redraws and 0x1, 0x2, 0x1, 0x4, 0x1, 0x2 remain, the unbroken pattern. So
    // the main view's own full redraws do not use up a turn either, including the first one for
    // new targets.
    struct Step {
        bool offscreen;
        uint8_t want;
    } steps[] = {
        {false, 0xF},                              // new targets
        {false, 0x1}, {false, 0x2},                // the ruler
        {true, 0xF},  {false, 0xF},                // a view point's frame
        {false, 0x1}, {false, 0x4},                // the ruler goes on where it was
        {true, 0xF},  {true, 0xF}, {false, 0xF},   // two off-screen views in one frame
        {false, 0x1}, {false, 0x2},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(drawn(steps[i].offscreen), steps[i].want) << "step " << i;
}

}  // namespace

namespace {

// Copies the bits so that an integer kept in a float slot can be compared exactly. Read as a
// float, the integer 1 is a tiny number close to 0.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Column 2 of a row-vector product: the depth the map stores.
float DepthOf(const mth::Vector3& p, const mth::Matrix4& m) {
    return p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
}
// Column 3 of the same product, the divisor that perspective depth needs.
float WOf(const mth::Vector3& p, const mth::Matrix4& m) {
    return p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
}

TEST(ShadowSlices, BiasConstantsAndTheStoredDepthPerKindAndMode) {
    struct Row {
        bool perspective, depthTextures, colour;
        float k[8];
        uint32_t k11;
    } rows[] = {
        {true, false, false, {0.05f, 0.01f, 0.02f, 0.001f, 0, 0, 0, 1}, 0},
        {true, false, true, {0.05f, 0.01f, 0.02f, 0.001f, 0, 0, 1.0f / 50.0f, 1}, 0},
        {false, false, false, {0, 0.01f, 0, 0.001f, 0, 0, 49.0f, 1.0f}, 1},
        {false, true, false, {0, 0.05f, 10.0f, 0.001f, 0, 0, 49.0f, 1.0f}, 1},
        {false, false, true, {0, 0.01f, 0, 0.001f, 0, 0, 1.0f, 0.0f}, 1},
    };
    for (const Row& r : rows) {
        Z3D_ShadowMap map;
        // No pool is given: the matrices depend on the slice and the flags, not on real targets.
        map.Init(nullptr, 0);
        map.flags |= r.colour ? Z3D_ShadowMap::ColourOutput : 0;
        map.lightDirection = {0.0f, 0.0f, -1.0f};
        Z3D_ShadowSlice s;
        s.perspective = r.perspective;
        s.bias[0] = 0.01f;
        s.bias[1] = 0.02f;
        s.bias[2] = 0.001f;
        s.fieldOfView = 1.0f;
        s.nearDistance = 1.0f;
        s.farDistance = 50.0f;
        s.left = s.bottom = -10.0f;
        s.right = s.top = 10.0f;
        s.lightView = mth::Matrix4::Identity();
        s.lightView.SetRow(3, {1.0f, 2.0f, 3.0f});  // the light's frame: placed at (1, 2, 3)
        mth::Matrix4 P, V;
        float k[12];
        Z3D_ComputeSliceMatrices(P, V, map, s, r.depthTextures, k);
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(k[i], r.k[i]) << r.perspective << r.depthTextures << " k" << i;
        // The slot holds an integer, 1 for orthographic slices and 0 for perspective ones, so its
        // bits are compared and not its float value.
        EXPECT_EQ(Bits(k[11]), r.k11);
        EXPECT_FLOAT_EQ(k[10], r.perspective ? 0.0f : -1.0f) << "the light direction of orthographic slices";
        // The light sits at z = 3, so its inverse moves the world by -3.
        EXPECT_FLOAT_EQ(V.m[3][2], -3.0f) << "the view is the frame's inverse";
        const mth::Vector3 p{1.0f, 2.0f, 3.0f + 20.0f};  // 20 units in front of the light
        if (r.depthTextures) {
            // With depth textures the projected depth is divided by w and must fall strictly
            // inside 0 to 1, as 20 lies between the near distance 1 and the far distance 50.
            const float z = DepthOf(p, s.viewProjection) / WOf(p, s.viewProjection);
            EXPECT_GT(z, 0.0f);
            EXPECT_LT(z, 1.0f);
        } else {
            // Without depth textures nothing is scaled to a unit range: 23 - 3 = 20 comes out as
            // it is.
            EXPECT_NEAR(DepthOf(p, s.viewProjection), 20.0f, 1e-3f) << "the distance itself, both kinds";
        }
    }
}

}  // namespace

namespace {

// The planes face outwards, so a point is outside as soon as one distance is positive. The small
// tolerance keeps points on a face inside. A volume without planes would contain everything, so an
// empty one is told by its point count.
bool Inside(const Z3D_SunCullingVolume& v, const mth::Vector3& p) {
    for (uint32_t i = 0; i < v.planeCount; ++i)
        if (v.planes[i].Distance(p) > 1e-4f) return false;
    return true;
}

// A sun shining straight down on a cascade whose corners span x, y 0..10
// and z 0..20: the volume is the corners' square at the near depth (z 100)
// cut by the cascade's rectangle, open away from the sun.
TEST(SunCullingVolume, TheCornersHullCutByTheRectangleAndFacingTheSun) {
    // The bits of the index pick the corner: bit 0 for x, bit 1 for y, bit 2 for z, so corner 5 is
    // (10, 0, 20).
    mth::Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? 10.0f : 0.0f, (i & 2) ? 10.0f : 0.0f, (i & 4) ? 20.0f : 0.0f};
    // Light space: x and y as in the world, depth down the light.
    mth::Matrix4 toLight = mth::Matrix4::Identity();
    // The sun looks down, so depth in light space is the negated world z, and the near depth of
    // -100 passed below lies at world z 100.
    toLight.m[2][2] = -1.0f;
    const mth::Vector3 down{0.0f, 0.0f, -1.0f};
    struct Row {
        float right;  // the rectangle's right side; left, bottom, top are -100, -100, 100
        uint8_t points;
        mth::Vector3 in, out;
    };
    // The first rectangle is larger than the square and cuts nothing. The second ends at x = 5, so
    // the square becomes 0 to 5 by 0 to 10: still four points, but x = 6 is now outside.
    for (const Row& row : {Row{100.0f, 4, {9.0f, 9.0f, 50.0f}, {11.0f, 5.0f, 50.0f}},
                           Row{5.0f, 4, {4.0f, 9.0f, 50.0f}, {6.0f, 5.0f, 50.0f}}}) {
        Z3D_SunCullingVolume v;
        Z3D_BuildSunCullingVolume(corners, toLight, down, -100.0f, row.right, -100.0f, 100.0f, -100.0f, v);
        EXPECT_EQ(v.pointCount, row.points) << row.right;
        // One plane for each edge of the outline and one that closes it at the near depth; the
        // side away from the sun gets none.
        EXPECT_EQ(v.planeCount, row.points + 1) << row.right;
        for (uint32_t i = 0; i < v.pointCount; ++i) EXPECT_NEAR(v.points[i].z, 100.0f, 1e-4f);
        EXPECT_TRUE(Inside(v, row.in)) << row.right;
        EXPECT_TRUE(Inside(v, {row.in.x, row.in.y, -500.0f})) << "far from the sun stays in";
        EXPECT_FALSE(Inside(v, row.out)) << row.right;
        EXPECT_FALSE(Inside(v, {row.in.x, row.in.y, 150.0f})) << "between the sun and the near depth";
    }
    // Corners that collapse to a line cover nothing: no volume.
    for (mth::Vector3& c : corners) c.y = 0.0f;
    Z3D_SunCullingVolume flat;
    // Seen from the sun all corners now lie on the line y = 0, and an outline without area must
    // give no points instead of planes with no usable direction.
    Z3D_BuildSunCullingVolume(corners, toLight, down, -100.0f, 100.0f, -100.0f, 100.0f, -100.0f, flat);
    EXPECT_EQ(flat.pointCount, 0u);
}

}  // namespace
