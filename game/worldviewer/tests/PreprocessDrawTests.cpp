#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "LandscapeKit.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"

namespace {

using viewertest::Blue;
using viewertest::Green;
using viewertest::LandscapeTest;
using viewertest::Red;

float Half(uint16_t h) {
    const uint32_t sign = h >> 15, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float v = exponent == 0 ? std::ldexp(float(mantissa), -24)
                            : std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -v : v;
}
uint32_t Alpha(uint32_t c) { return c >> 24; }

class PreprocessDrawTest : public LandscapeTest {
protected:
    void SetUp() override {
        LandscapeTest::SetUp();
        // No smoothing with earlier content unless a test asks for it.
        viewer->State().simulatorFlags &= ~(1u << 16);
    }
    WorldViewerPreprocess& P() { return viewer->preprocess; }
    uint32_t Drawn() const { return 1 - viewer->BufferIndex(); }
    // Every grid cell's ground and water (units) into the drawn set's height texture.
    template <typename F>
    void WriteHeights(F&& heights) {
        uint32_t pitch = 0;
        auto* p = static_cast<uint8_t*>(viewer->LockGridTexture(2, Drawn(), &pitch));
        ASSERT_NE(p, nullptr);
        const uint32_t n = 1u << kShift;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                float g, w;
                heights(x, y, g, w);
                const int16_t v[2] = {int16_t(std::lround(g * 256.0f)), int16_t(std::lround(w * 256.0f))};
                std::memcpy(p + size_t(y) * pitch + 4 * x, v, 4);
            }
        viewer->UnlockGridTexture(2, Drawn());
    }
    // The grid colour's upper and lower halves, each one colour (0xAARRGGBB).
    void WriteColours(uint32_t upper, uint32_t lower) {
        uint32_t pitch = 0;
        auto* p = static_cast<uint8_t*>(viewer->LockGridTexture(0, Drawn(), &pitch));
        ASSERT_NE(p, nullptr);
        const uint32_t n = 1u << kShift;
        for (uint32_t y = 0; y < 2 * n; ++y)
            for (uint32_t x = 0; x < n; ++x) std::memcpy(p + size_t(y) * pitch + 4 * x, y < n ? &upper : &lower, 4);
        viewer->UnlockGridTexture(0, Drawn());
    }
    std::vector<uint8_t> Raw(Z3D_Texture* t, uint32_t bytes) {
        Z3D_GpuTexture* gpu = Z3D_GpuOf(t);
        return gpu ? Texels(gpu, bytes) : std::vector<uint8_t>{};
    }
    uint32_t At(Z3D_Texture* t, uint32_t x, uint32_t y) { return Pixel(Z3D_GpuOf(t), x, y); }
};

// A ramp of known slope along x or y: the normal map holds
// normalize(-dh/dx, -dh/dy, 1) (a cell 1.5 units across) as n / 2 + 1/2,
// whether it is computed from the grid itself, the packed heightfield or
// the 32-bit one; the heightfield holds the ramp's heights.
TEST_F(PreprocessDrawTest, TheNormalMapAndHeightfieldFollowAKnownHeightField) {
    struct Case {
        const char* source;
        uint32_t extended;  // bits 0, 1 (layout) and 16 (from the grid)
        float sx, sy;
    } cases[] = {
        {"grid", 1u | 1u << 16, 0.45f, 0.0f},        {"grid", 1u | 1u << 16, 0.0f, -0.45f},
        {"packed", 1u, 0.45f, 0.0f},                 {"packed", 1u, 0.0f, 0.45f},
        {"32-bit", 2u, -0.45f, 0.0f},                {"32-bit", 2u, 0.3f, 0.3f},
        {"packed", 1u, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " slope " << c.sx << ", " << c.sy);
        WorldViewerState& s = viewer->State();
        s.simulatorExtendedFlags = (s.simulatorExtendedFlags & ~(3u | 1u << 16)) | c.extended;
        WriteHeights([&](uint32_t x, uint32_t y, float& g, float& w) {
            g = c.sx * (float(x) - 128.0f) + c.sy * (float(y) - 128.0f);
            w = -100.0f;
        });
        P().RenderGridSteps();
        ASSERT_NE(P().normalMap, nullptr);
        ASSERT_NE(P().heightfield, nullptr);
        const float nx = -c.sx / 1.5f, ny = -c.sy / 1.5f, len = std::sqrt(nx * nx + ny * ny + 1.0f);
        const float want[3] = {(nx / len * 0.5f + 0.5f) * 255.0f, (ny / len * 0.5f + 0.5f) * 255.0f,
                               (0.5f / len + 0.5f) * 255.0f};
        for (uint32_t p : {100u, 256u, 401u}) {
            const uint32_t n = At(P().normalMap, p, 512 - p);
            SCOPED_TRACE(testing::Message() << std::hex << n);
            EXPECT_NEAR(float(Red(n)), want[0], 5.0f);
            EXPECT_NEAR(float(Green(n)), want[1], 5.0f);
            EXPECT_NEAR(float(Blue(n)), want[2], 5.0f);
        }
        // The heightfield's ground at map texel (u, v): grid (u + 0.5) / 2 - 0.5.
        const bool r32 = s.UsesR32Heightfield();
        EXPECT_EQ(P().heightfield->format, r32 ? 4u : 2u);
        const std::vector<uint8_t> raw = Raw(P().heightfield, 4);
        ASSERT_EQ(raw.size(), 512u * 512u * 4u);
        for (uint32_t u : {64u, 300u}) {
            const uint32_t v = 511 - u;
            float ground, water = -100.0f;
            if (r32) {
                std::memcpy(&ground, raw.data() + (size_t(v) * 512 + u) * 4, 4);
            } else {
                uint16_t h[2];
                std::memcpy(h, raw.data() + (size_t(v) * 512 + u) * 4, 4);
                ground = Half(h[0]);
                water = Half(h[1]);
            }
            const float gx = (float(u) + 0.5f) / 2.0f - 0.5f, gy = (float(v) + 0.5f) / 2.0f - 0.5f;
            EXPECT_NEAR(ground, c.sx * (gx - 128.0f) + c.sy * (gy - 128.0f), 0.1f) << u;
            EXPECT_NEAR(water, -100.0f, 0.1f);
        }
    }
}

// The merge writes the common (water depth over the ground, slope, ground
// height), ground (the grid colour's upper half) and water (its lower
// half, the depth in blue) maps; the blur keeps a uniform grid; with flag
// bit 16 after the first frames the maps move only 32/255 of the way.
TEST_F(PreprocessDrawTest, ParameterMapsCarryTheGridColourAndDepthAndSmoothOverTime) {
    WriteHeights([](uint32_t, uint32_t, float& g, float& w) {
        g = 8.0f;
        w = 10.0f;
    });
    WriteColours(0x0AC86432u, 0x3C1E0000u);
    P().RenderGridSteps();
    ASSERT_NE(P().commonParams, nullptr);
    ASSERT_NE(P().groundParams, nullptr);
    ASSERT_NE(P().waterParams, nullptr);
    struct Case {
        Z3D_Texture* map;
        uint32_t want;
    } cases[] = {{P().commonParams, 0xFF800033u}, {P().groundParams, 0x0AC86432u}, {P().waterParams, 0x3C1E0080u}};
    for (const Case& c : cases)
        for (uint32_t p : {10u, 256u, 500u}) {
            const uint32_t got = At(c.map, p, 511 - p);
            SCOPED_TRACE(testing::Message() << std::hex << got << " want " << c.want);
            for (uint32_t shift : {0u, 8u, 16u, 24u})
                EXPECT_NEAR(float((got >> shift) & 0xFF), float((c.want >> shift) & 0xFF), 2.0f) << shift;
        }
    // Smoothing: the vegetation gone from the grid, one frame later.
    viewer->State().simulatorFlags |= 1u << 16;
    WorldViewerPreprocess::unblendedFrames = WorldViewerPreprocess::UnblendedFrames;
    WriteColours(0x0A006432u, 0x3C1E0000u);
    P().RenderGridSteps();
    EXPECT_NEAR(float(Red(At(P().groundParams, 256, 256))), 200.0f * (1.0f - 32.0f / 255.0f), 3.0f);
    // Before the first frames have passed the maps are drawn afresh.
    WorldViewerPreprocess::unblendedFrames = 0;
    P().RenderGridSteps();
    EXPECT_LE(Red(At(P().groundParams, 256, 256)), 1u);
}

// The passes that sample the maps find them on their stages: the ground's
// kinds 0 and 5 all of them, kind 4 the ground parameters alone, kinds 2
// and 3 none; the water its parameters, normal, common, detail and scroll maps.
TEST_F(PreprocessDrawTest, TheStagesOfGroundAndWaterNameThePreprocessedMaps) {
    viewer->PreRender();
    WorldViewerPreprocess& p = P();
    const std::vector<Z3D_Texture*> maps = {p.commonParams, p.groundParams, p.waterParams, p.normalMap,
                                            p.scrollMaps[0], p.scrollMaps[1], p.grassColor, p.waterDetail};
    for (Z3D_Texture* t : maps) ASSERT_NE(Z3D_GpuOf(t), nullptr);
    Z3D_Texture* scroll = p.scrollMaps[p.scrollIndex & 1];
    struct Case {
        const char* who;
        int32_t groundKind;  // -1: the water
        std::vector<std::pair<uint32_t, Z3D_Texture*>> stages;
    } cases[] = {
        {"ground 0", 0, {{0, p.groundParams}, {4, p.normalMap}, {5, scroll}, {6, p.commonParams}, {11, p.grassColor}}},
        {"ground 5", 5, {{0, p.groundParams}, {4, p.normalMap}, {5, scroll}, {6, p.commonParams}, {11, p.grassColor}}},
        {"ground 4", 4, {{0, p.groundParams}, {4, nullptr}, {6, nullptr}, {11, nullptr}}},
        {"ground 2", 2, {{0, nullptr}, {4, nullptr}}},
        {"ground 3", 3, {{0, nullptr}, {4, nullptr}}},
        {"water", -1, {{0, p.waterParams}, {1, scroll}, {4, p.normalMap}, {6, p.commonParams}, {9, p.waterDetail}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        viewer->ground.UnbindTextures();
        if (c.groundKind >= 0) {
            viewer->ground.BindTextures(uint32_t(c.groundKind));
        } else {
            viewer->water.BindTextures();
            viewer->water.BindScrollMap();
        }
        for (const auto& [stage, texture] : c.stages) {
            Z3D_GpuTexture* bound = device->BoundTexture(stage);
            if (texture) {
                EXPECT_EQ(bound, Z3D_GpuOf(texture)) << "stage " << stage;
                continue;
            }
            for (Z3D_Texture* map : maps) EXPECT_NE(bound, Z3D_GpuOf(map)) << "stage " << stage;
        }
    }
    viewer->ground.UnbindTextures();
}

// Each level of the animated detail map is its level above filtered down.
TEST_F(PreprocessDrawTest, TheWaterDetailMapHasItsWholeMipChain) {
    viewer->PreRender();
    Z3D_Texture* detail = P().waterDetail;
    ASSERT_NE(detail, nullptr);
    ASSERT_EQ(detail->mipLevels, WorldViewerPreprocess::DetailLevels);
    const std::vector<uint32_t> top = Level(detail, 0);
    bool varies = false;
    for (uint32_t c : top) varies = varies || c != top[0];
    EXPECT_TRUE(varies) << "the ripple tiles the map";
    for (uint32_t level = 1; level < 4; ++level) {
        const std::vector<uint32_t> above = Level(detail, level - 1), here = Level(detail, level);
        const uint32_t w = 256u >> level;
        for (uint32_t y : {1u, w / 2}) {
            const uint32_t x = w / 3;
            const uint32_t c = here[y * w + x];
            for (uint32_t shift : {0u, 8u, 16u}) {
                float mean = 0.0f;
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                        mean += float((above[(2 * y + dy) * 2 * w + 2 * x + dx] >> shift) & 0xFF) / 4.0f;
                EXPECT_NEAR(float((c >> shift) & 0xFF), mean, 3.0f) << "level " << level << " shift " << shift;
            }
        }
    }
    const std::vector<uint32_t> last = Level(detail, WorldViewerPreprocess::DetailLevels - 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_GT(Blue(last[0]), 0x80u) << std::hex << last[0];
}

// Every frame not frozen the scroll maps swap and the new one is the old
// one moved by the water's speed; switching the precision flag remakes
// both from zero in the other format.
TEST_F(PreprocessDrawTest, TheScrollMapsAdvanceByTheSpeedAndTheirPrecisionSwitchRemakesThem) {
    WorldViewerState& s = viewer->State();
    s.simulatorFlags &= ~(1u << 15);
    P().terrain.water.scrollSpeed = 1.0f / 64.0f;
    const auto red = [&](Z3D_Texture* map) {
        const bool wide = (s.simulatorFlags & (1u << 24)) != 0;
        const std::vector<uint8_t> raw = Raw(map, wide ? 16 : 8);
        const size_t at = (size_t(200) * 512 + 300) * (wide ? 16 : 8);
        if (raw.size() <= at) return -1.0f;
        if (wide) {
            float v;
            std::memcpy(&v, raw.data() + at, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, raw.data() + at, 2);
        return float(v) / 65535.0f;
    };
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "32-bit" : "16-bit");
        s.simulatorFlags = (s.simulatorFlags & ~(1u << 24)) | (wide ? 1u << 24 : 0u);
        const uint32_t before = P().scrollIndex;
        P().UpdateSceneInputs();
        P().UpdateUvScrollMaps();
        ASSERT_NE(P().scrollIndex, before);
        const bool remade = !wide;  // the 32-bit maps were made by the fixture's frame
        ASSERT_NE(P().scrollMaps[0], nullptr);
        EXPECT_EQ(P().scrollMaps[0]->format, wide ? 6u : 24u);
        const float first = red(P().scrollMaps[P().scrollIndex]);
        if (remade) {
            EXPECT_NEAR(first, 1.0f / 64.0f, 0.001f);
        }
        for (int step = 1; step <= 3; ++step) {
            P().UpdateSceneInputs();
            P().UpdateUvScrollMaps();
            EXPECT_NEAR(red(P().scrollMaps[P().scrollIndex]), std::fmod(first + float(step) / 64.0f, 1.0f), 0.001f);
        }
    }
    // Frozen: the index stays, and the same map is drawn again from the same source.
    s.simulatorFlags |= 1u << 15;
    const uint32_t index = P().scrollIndex;
    const float held = red(P().scrollMaps[index]);
    P().UpdateSceneInputs();
    P().UpdateUvScrollMaps();
    EXPECT_EQ(P().scrollIndex, index);
    EXPECT_NEAR(red(P().scrollMaps[index]), held, 0.001f);
}

// After a device reset the season's two scroll flags are 0 for two
// frames that are not frozen (the map keeps their product in alpha).
TEST_F(PreprocessDrawTest, AfterADeviceResetTheScrollFlagsAreZeroForTwoFrames) {
    WorldViewerState& s = viewer->State();
    s.simulatorFlags &= ~(1u << 15);
    viewer->season.flagA = viewer->season.flagB = 1.0f;
    P().resetCounter = 2;
    const float want[] = {0.0f, 0.0f, 1.0f, 1.0f};
    for (float w : want) {
        P().UpdateSceneInputs();
        P().UpdateUvScrollMaps();
        const std::vector<uint8_t> raw = Raw(P().scrollMaps[P().scrollIndex], 16);
        ASSERT_GE(raw.size(), 16u);
        float alpha;
        std::memcpy(&alpha, raw.data() + 12, 4);
        EXPECT_EQ(alpha, w);
    }
}

// The grass colour: the terrain's ramp entry halfway to its grass colour,
// its opacity the vegetation; none without a colour table.
TEST_F(PreprocessDrawTest, TheGrassColourComesFromTheRampAndTheVegetation) {
    WorldViewerGroundBlock& g = P().terrain.ground;
    for (uint32_t& c : g.colourTable) c = 0xFF0000FFu;  // red
    g.grassColour = 0xFF0000FFu;                          // blue
    P().rampAfterReset = true;  // the ramp filled again from the table
    WriteColours(0xFF806432u, 0u);
    P().RenderGrassColor();
    ASSERT_NE(P().grassColor, nullptr);
    const uint32_t c = At(P().grassColor, 256, 256);
    SCOPED_TRACE(testing::Message() << std::hex << c);
    EXPECT_NEAR(float(Red(c)), 127.5f, 2.0f);
    EXPECT_NEAR(float(Blue(c)), 127.5f, 2.0f);
    EXPECT_LE(Green(c), 1u);
    EXPECT_NEAR(float(Alpha(c)), 128.0f, 2.0f);
    g.hasColourTable = false;
    WriteColours(0xFF006432u, 0u);
    P().RenderGrassColor();
    EXPECT_NEAR(float(Alpha(At(P().grassColor, 256, 256))), 128.0f, 2.0f) << "left as it was";
}

// With the infinite water shown (extended bit 13) the pre-render carries
// the heightfield's water into the 560 x 560 plane texture; without it
// neither plane texture is made.
TEST_F(PreprocessDrawTest, TheInfiniteWaterTextureCarriesTheHeightfieldsWater) {
    WorldViewerState& s = viewer->State();
    WriteHeights([](uint32_t, uint32_t, float& g, float& w) {
        g = -6.0f;
        w = 2.5f;
    });
    s.simulatorExtendedFlags &= ~(1u << 13);
    P().RenderGridSteps();
    EXPECT_EQ(P().planeWater[0], nullptr);
    EXPECT_EQ(P().planeWater[1], nullptr);
    s.simulatorExtendedFlags |= 1u << 13;
    P().RenderGridSteps();
    ASSERT_NE(P().planeWater[0], nullptr);
    ASSERT_NE(P().planeWater[1], nullptr);
    EXPECT_EQ(P().planeWater[0]->width, 560u);
    EXPECT_EQ(P().planeWater[0]->format, 3u);
    const std::vector<uint8_t> raw = Raw(P().planeWater[0], 8);
    ASSERT_EQ(raw.size(), 560u * 560u * 8u);
    for (size_t at : {size_t(0), size_t(280 * 560 + 280), size_t(560 * 560 - 1)}) {
        uint16_t water;
        std::memcpy(&water, raw.data() + at * 8, 2);
        EXPECT_NEAR(Half(water), 2.5f, 0.01f) << at;
    }
}

// A grid resize gives the parameter maps and the normal map back; the next
// frame makes them again, cleared.
TEST_F(PreprocessDrawTest, AGridResizeReleasesTheParameterMaps) {
    ASSERT_NE(P().commonParams, nullptr);
    viewer->ReleaseGridResources();
    for (Z3D_Texture* t : {P().commonParams, P().groundParams, P().waterParams, P().waterDisplacement, P().normalMap})
        EXPECT_EQ(t, nullptr);
}

}  // namespace
