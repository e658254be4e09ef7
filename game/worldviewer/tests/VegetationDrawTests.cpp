#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "LandscapeKit.h"
#include "ViewerFakes.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/Device.h"
#include "render/device/ForwardLighting.h"
#include "render/device/GpuResource.h"
#include "render/device/Renderer.h"
#include "worldviewer/Plants.h"
#include "worldviewer/Preprocess.h"
#include "worldviewer/VegetationRenderer.h"

namespace {

using viewertest::Blue;
using viewertest::Green;
using viewertest::LandscapeTest;
using viewertest::Red;
using Driver = WorldViewerVegetation::Driver;

// The crown's tint of the viewer's tree: green over blue over red.
bool TreeColour(uint32_t c) { return Green(c) > Blue(c) + 8 && Blue(c) > Red(c) + 0x18; }

TEST(VegetationRotations, TheCheapSineFollowsTheTurnsOfTwentyTwoAndAHalfDegrees) {
    float t[16][4];
    WorldViewerVegetationRotations(t);
    for (int e = 0; e < 16; ++e) {
        const double a = (e + 1) * 22.5 * 3.14159265358979 / 180.0;
        EXPECT_NEAR(t[e][0], std::cos(a), 0.002) << e;
        EXPECT_NEAR(t[e][1], std::sin(a), 0.002) << e;
        EXPECT_EQ(t[e][2], -t[e][0]);
        EXPECT_EQ(t[e][3], -t[e][1]);
    }
    EXPECT_NEAR(t[15][0], 1.0f, 0.002f);  // a full turn
}

// Which kinds a driver draws at a level, by the kind's flag bits.
TEST(VegetationDrivers, EachDriverDrawsTheKindsItsFlagsGiveIt) {
    struct Case {
        Driver driver;
        uint32_t flags, level, split;
        bool drawn;
    } cases[] = {
        {Driver::ZPrepass, 1u << 16, 0, 0, true},
        {Driver::ZPrepass, 1u << 16, 1, 0, false},
        {Driver::ForwardPrepassed, 1u << 17, 1, 0, true},
        {Driver::ForwardUnprepassed, 1u << 17, 1, 0, false},
        {Driver::ForwardUnprepassed, 1u << 17, 0, 0, true},
        {Driver::Forward, 0, 2, 0, true},
        {Driver::Shadow, 1u << 9 | 1u << 14, 2, 1, true},
        {Driver::Shadow, 1u << 9 | 1u << 14, 2, 0, false},   // another split
        {Driver::Shadow, 1u << 9 | 1u << 13, 2, 1, false},   // casts at level 1 only
        {Driver::Shadow, 0xFu << 8 | 7u << 12, 0, 4, false},  // no fifth split
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorldViewerVegetation::Draws(c.driver, c.flags, c.level, c.split), c.drawn)
            << c.driver << " " << std::hex << c.flags << " " << c.level;
    // With the pre-pass each kind goes through exactly one forward driver.
    for (uint32_t flags : {0u, 1u << 16, 1u << 17, 7u << 16})
        for (uint32_t n = 0; n < 3; ++n)
            EXPECT_NE(WorldViewerVegetation::Draws(Driver::ForwardPrepassed, flags, n, 0),
                      WorldViewerVegetation::Draws(Driver::ForwardUnprepassed, flags, n, 0));
}

// The flag-driven defines by pass: the forward ones only forward, "AO" and
// "CUBEMAP" in the second mask only, morphing and animation on the
// morphing list, noise over wind, "DISSOLVE" only on the alpha-tested part
// of the dissolving level and never in a shadow.
TEST(VegetationDrivers, TheKeyMasksFollowTheKindFlagsListPartAndPass) {
    viewertest::CpuViewer viewer;
    WorldViewerVegetation& v = viewer.vegetation;
    for (uint32_t d = 0; d < WorldViewerVegetation::DefineCount; ++d) v.defines[d] = uint64_t(1) << (20 + d);
    for (uint32_t n = 0; n < 3; ++n)
        for (auto& copy : v.lodDefines) {
            copy[n][0] = 1u << n;
            copy[n][1] = (1u << n) | v.defines[WorldViewerVegetation::AlphaTest];
        }
    const auto bit = [&](WorldViewerVegetation::Define d) { return v.defines[d]; };
    using W = WorldViewerVegetation;
    VegetationKind kind;
    kind.flags = 1u << 2 | 1u << 3 | 1u << 6 | 1u << 24 | 1u << 25 | 1u << 29 | 1u << 30;
    kind.defines[1] = uint64_t(1) << 60;
    uint64_t m[2];
    v.KeyMasks(Driver::Forward, kind, 1, 0, 1, 0, m);
    EXPECT_EQ(m[0], 1u | bit(W::AlphaTest) | bit(W::EnableMorph) | bit(W::AnimateDiffuse) | bit(W::EnableWind) |
                        bit(W::InstanceColor) | bit(W::Dissolve));
    EXPECT_EQ(m[1], m[0] | bit(W::Ao) | bit(W::Cubemap) | uint64_t(1) << 60);
    v.KeyMasks(Driver::Forward, kind, 1, 1, 0, 0, m);  // static list, opaque part
    EXPECT_EQ(m[0], 1u | bit(W::EnableWind) | bit(W::InstanceColor));
    v.KeyMasks(Driver::Shadow, kind, 1, 0, 1, 0, m);
    EXPECT_EQ(m[0], 1u | bit(W::AlphaTest) | bit(W::EnableMorph) | bit(W::EnableWind));
    v.KeyMasks(Driver::ZPrepass, kind, 2, 0, 1, 0, m);  // level 1 dissolves, this is level 0
    EXPECT_EQ(m[0] & bit(W::Dissolve), 0u);
    v.KeyMasks(Driver::ZPrepass, kind, 2, 0, 1, 1, m);
    EXPECT_NE(m[0] & bit(W::Dissolve), 0u);
    kind.flags |= 1u << 31 | 1u << 28;
    v.KeyMasks(Driver::Forward, kind, 0, 1, 0, 2, m);
    EXPECT_EQ(m[0], 4u | bit(W::EnableNoise) | bit(W::DoubleSidedNmTrick) | bit(W::InstanceColor));
}

// The copies of a plant: each copy's vertices carry its slot, its indices
// point into its own vertices.
TEST(VegetationPlants, ThirtyTwoCopiesEachTaggedWithItsSlot) {
    const std::vector<WorldViewerPlantCard> cards = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, 255}, {{{0, 0, 0.5f}, {1, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}}, 128}};
    const uint8_t colour[3] = {200, 100, 50};
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    WorldViewerBuildPlantCopies(cards, colour, 32, vertices, indices);
    ASSERT_EQ(vertices.size(), size_t(32 * 8 * 32));
    ASSERT_EQ(indices.size(), size_t(32 * 12));
    for (uint32_t c = 0; c < 32; ++c) {
        for (uint32_t v = 0; v < 8; ++v) EXPECT_EQ(vertices[(c * 8 + v) * 32 + 28], c);
        for (uint32_t i = 0; i < 12; ++i) {
            EXPECT_GE(indices[c * 12 + i], c * 8);
            EXPECT_LT(indices[c * 12 + i], c * 8 + 8);
        }
    }
    const uint8_t* second = vertices.data() + 4 * 32;  // the second card's first corner
    EXPECT_EQ(second[2], 128);                         // z 0.5
    EXPECT_EQ(second[24], 100);                        // 200 x 128 / 255
    EXPECT_EQ(vertices[3 * 32 + 0], 255);              // x 1
}

class VegetationDrawTest : public LandscapeTest {
protected:
    void SetUp() override {
        LandscapeTest::SetUp();
        viewer->State().simulatorFlags |= 1u << 17;
    }
    // The forward pass without the pre-pass into a black target; its pixels.
    std::vector<uint32_t> DrawForward(uint32_t pass = 0) {
        viewer->State().simulatorExtendedFlags &= ~(1u << 28);
        // The camera rows the shaders place the plants by, as the viewer's pass sets them.
        float product[16];
        std::memcpy(product, &r->viewProjection.m[0][0], sizeof product);
        WorldViewerSetCameraConstants(viewer->State(), product);
        Z3D_Texture* color = PushTarget(0xFF000000u, r->backBufferDepth);
        viewer->vegetation.RenderPass(world, pass, viewer->State(), 1 - viewer->BufferIndex());
        std::vector<uint32_t> px = Pixels(Z3D_GpuOf(color));
        r->PopRenderContext();
        return px;
    }
    // Draws per list: both parts, a draw per 32 instances or fewer.
    uint32_t ExpectedDraws() const {
        uint32_t draws = 0;
        for (uint32_t k = 4; k < 64; ++k)
            for (uint32_t i = 0; i < 8; ++i)
                draws += 2 * ((world->vegetationCounts[k * 8 + i] + 31) / 32);
        return draws;
    }
};

// The island's plants over a black target: as many draws as the lists
// need, every instance drawn, the tree's crown colour where the first tree
// stands; pass type 4 draws nothing.
TEST_F(VegetationDrawTest, ThePlantsStandWhereTheSimulationPlacedThem) {
    ASSERT_NE(viewer->State().meshes, nullptr) << "the viewer's own plants";
    ASSERT_GT(world->vegetationCount, 0u);
    const std::vector<uint32_t> px = DrawForward();
    EXPECT_EQ(viewer->vegetation.draws, ExpectedDraws());
    EXPECT_EQ(viewer->vegetation.instances, 2 * world->vegetationCount);
    const uint32_t w = r->backBufferDepth->width, h = r->backBufferDepth->height;
    ASSERT_EQ(px.size(), size_t(w) * h);
    uint32_t trees = 0, lit = 0;
    for (uint32_t c : px) {
        trees += TreeColour(c);
        lit += c != 0xFF000000u;
    }
    EXPECT_GT(trees, 0u);
    EXPECT_LT(lit, px.size()) << "the ground shows between the plants";
    // The first tree's place: its list is kind 4's first non-empty one.
    const uint32_t* counts = world->vegetationCounts;
    uint32_t slot = 0;
    while (slot < 8 && !counts[4 * 8 + slot]) ++slot;
    ASSERT_LT(slot, 8u);
    float x, y;
    const uint8_t* record = world->instances + size_t(world->firstInstance[4 * 8 + slot]) * kMeridanInstanceBytes;
    std::memcpy(&x, record, 4);
    std::memcpy(&y, record + 4, 4);
    const uint32_t cells = 1u << kShift;
    const uint32_t tx = uint32_t(x / float(cells) * float(w)), ty = h - 1 - uint32_t(y / float(cells) * float(h));
    uint32_t near = 0;
    for (uint32_t py = ty > 1 ? ty - 1 : 0; py <= std::min(h - 1, ty + 1); ++py)
        for (uint32_t qx = tx > 1 ? tx - 1 : 0; qx <= std::min(w - 1, tx + 1); ++qx) near += TreeColour(px[py * w + qx]);
    EXPECT_GT(near, 0u) << tx << "," << ty;

    const std::vector<uint32_t> none = DrawForward(4);
    EXPECT_EQ(viewer->vegetation.draws, 0u);
    EXPECT_EQ(none, std::vector<uint32_t>(px.size(), 0xFF000000u));
}

// Lists of the simulation's own making: 33 instances take a full draw and
// one of a single copy, 64 two full draws; kinds 0-3 and kinds without a
// mesh are never drawn; a list past the instance array is skipped.
TEST_F(VegetationDrawTest, ListsAreDrawnThirtyTwoInstancesADraw) {
    struct Case {
        uint32_t kind, count, first, draws, instances;
    } cases[] = {
        {4, 33, 0, 4, 66}, {5, 64, 0, 4, 128}, {4, 1, 63, 2, 2}, {2, 10, 0, 0, 0},
        {9, 10, 0, 0, 0},   {4, 10, 60, 0, 0},
    };
    std::vector<uint8_t> records(64 * kMeridanInstanceBytes);
    for (uint32_t i = 0; i < 64; ++i) {
        const float pos[3] = {float(40 + 2 * i), 100.0f, 5.0f};
        std::memcpy(records.data() + i * kMeridanInstanceBytes, pos, sizeof pos);
    }
    std::vector<uint32_t> counts(kMeridanVegetationLists * 8), first(kMeridanVegetationLists * 8);
    const uint32_t* savedCounts = world->vegetationCounts;
    const uint32_t* savedFirst = world->firstInstance;
    const uint8_t* savedInstances = world->instances;
    const uint32_t savedCount = world->vegetationCount;
    for (const Case& c : cases) {
        std::fill(counts.begin(), counts.end(), 0u);
        std::fill(first.begin(), first.end(), 0u);
        counts[c.kind * 8 + 3] = c.count;  // growth stage 1, static
        first[c.kind * 8 + 3] = c.first;
        world->vegetationCounts = counts.data();
        world->firstInstance = first.data();
        world->instances = records.data();
        world->vegetationCount = 64;
        DrawForward();
        EXPECT_EQ(viewer->vegetation.draws, c.draws) << c.kind << " x " << c.count;
        EXPECT_EQ(viewer->vegetation.instances, c.instances) << c.kind << " x " << c.count;
    }
    world->vegetationCounts = savedCounts;
    world->firstInstance = savedFirst;
    world->instances = savedInstances;
    world->vegetationCount = savedCount;
}

// The viewer's passes: the Z pre-pass at kind 4 and the forward pass at
// kind 5 draw the plants while SimulatorFlags bit 17 is set, nothing
// without it.
TEST_F(VegetationDrawTest, TheViewerDrawsThePlantsInItsPrepassAndForwardKinds) {
    for (uint32_t kind : {4u, 5u}) {
        PushTarget(0xFF000000u, r->backBufferDepth);
        ASSERT_TRUE(viewer->RenderPass(kind));
        EXPECT_EQ(viewer->vegetation.draws, ExpectedDraws()) << kind;
        r->PopRenderContext();
    }
    viewer->State().simulatorFlags &= ~(1u << 17);
    viewer->vegetation.draws = 99;
    PushTarget(0xFF000000u, r->backBufferDepth);
    ASSERT_TRUE(viewer->RenderPass(5));
    EXPECT_EQ(viewer->vegetation.draws, 99u) << "not called";
    r->PopRenderContext();
}

// The forward drivers light the plants: the preset's world-grid texture on
// stage 4 with its mapping at c65-c66 and its vegetation texture on stage
// 8; the Z pre-pass leaves both stages alone.
TEST_F(VegetationDrawTest, TheForwardPassesBindTheLightingPresetsTextures) {
    ASSERT_NE(g_Z3D_DeferredRenderer, nullptr);
    Z3D_Texture* flat = g_Z3D_DeferredRenderer->defaultTextures[0];
    ASSERT_NE(Z3D_GpuOf(flat), nullptr);
    Z3D_LightingPreset& preset = r->CurrentLightingPreset();
    preset.worldMappedTexture = r->blackTexture;
    preset.worldMappedPlacement[0] = 128.0f;
    preset.worldMappedPlacement[1] = 0.0f;
    preset.worldMappedScale = 2.0f;
    preset.vegetationTexture = flat;
    struct Case {
        uint32_t pass;
        bool prepass, lit;
    } cases[] = {{0, false, true}, {5, true, true}, {2, true, false}};
    for (const Case& c : cases) {
        device->SetTexture(4, nullptr);
        device->SetTexture(8, nullptr);
        const float zero[2][4] = {};
        device->SetPixelShaderConstants(65, zero[0], 2);
        if (c.prepass) viewer->State().simulatorExtendedFlags |= 1u << 28;
        else viewer->State().simulatorExtendedFlags &= ~(1u << 28);
        PushTarget(0xFF000000u, r->backBufferDepth);
        viewer->vegetation.RenderPass(world, c.pass, viewer->State(), 1 - viewer->BufferIndex());
        r->PopRenderContext();
        ASSERT_GT(viewer->vegetation.draws, 0u) << c.pass;
        if (!c.lit) {
            EXPECT_NE(device->BoundTexture(8), Z3D_GpuOf(flat)) << c.pass;
            EXPECT_NE(device->BoundTexture(4), Z3D_GpuOf(r->blackTexture)) << c.pass;
            continue;
        }
        EXPECT_EQ(device->BoundTexture(8), Z3D_GpuOf(flat)) << c.pass;
        EXPECT_EQ(device->BoundTexture(4), Z3D_GpuOf(r->blackTexture)) << c.pass;
        // A texture repeat every 512 cells of 1.5 units, twice at scale 2;
        // its corner 128 cells along x, texel centres on cell centres.
        const std::vector<float> mapping = devicekit::PixelConstants(device, 65, 2);
        const float perUnit = 2.0f / (512.0f * 1.5f);
        const float expected[8] = {perUnit, perUnit, 0, 0, (384.0f - 128.0f + 0.5f) * 2.0f / 512.0f,
                                   384.5f * 2.0f / 512.0f, 0, 0};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(mapping[i], expected[i]) << c.pass << " " << i;
    }
    preset.worldMappedTexture = preset.vegetationTexture = nullptr;
}

// The instance registers run over the forward sun's (c99-c100): after the
// plants of kinds 5 and 0 the viewer sets the sun and ambient again.
TEST_F(VegetationDrawTest, TheSunConstantsAreSetAgainAfterThePlants) {
    const Z3D_ForwardLighting* lighting = Z3D_ForwardLighting::Global();
    ASSERT_NE(lighting, nullptr);
    const uint32_t savedAmbient = r->ambientColor;
    r->SetAmbientColor(0x336699);
    Z3D_SunConstants expected;
    lighting->ComputeSunAndAmbient(false, r->ambientColor, &expected);
    const float junk[2][4] = {{7, 7, 7, 7}, {7, 7, 7, 7}};
    for (uint32_t kind : {5u, 0u}) {
        viewer->State().simulatorExtendedFlags &= ~(1u << 28);
        device->SetVertexShaderConstantsUncached(99, junk[0], 2);
        PushTarget(0xFF000000u, r->backBufferDepth);
        ASSERT_TRUE(viewer->RenderPass(kind));
        r->PopRenderContext();
        ASSERT_GT(viewer->vegetation.draws, 0u) << kind;
        const std::vector<float> sun = devicekit::VertexConstants(device, 99, 2);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sun[i], expected.sunColor[i]) << kind << " " << i;
            EXPECT_EQ(sun[4 + i], expected.sunVector[i]) << kind << " " << i;
        }
    }
    r->SetAmbientColor(savedAmbient);
}

}  // namespace
