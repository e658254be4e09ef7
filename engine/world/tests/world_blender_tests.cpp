// The render-parameter blender: per-group winners by priority and
// viewport, transitions over fade times, absent groups.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/FrameTimer.h"
#include "render/RenderTargetPool.h"
#include "testing/WorldTestKit.h"
#include "world/RenderParamBlender.h"

namespace {

constexpr uint32_t kColors = 1u << 1;  // group 1: three colours
constexpr uint32_t kLight = 1u << 11;  // group 11: a three-float vector

Z3D_LightingPreset Set(uint8_t priority, uint8_t viewports, uint32_t categories, uint32_t color, float fadeIn = 1.0f,
                       float fadeOut = 1.0f) {
    Z3D_LightingPreset p;
    p.priority = priority;
    p.viewportMask = viewports;
    p.categories = categories;
    p.clearColor = color;
    p.lightValues[0] = float(color & 0xFF);
    p.fadeInSeconds = fadeIn;
    p.fadeOutSeconds = fadeOut;
    return p;
}

TEST(RenderParamBlender, WithoutOffersTheDefaultSetWins) {
    RDP_Blender b;
    b.defaults->fadeInSeconds = 0.0f;
    b.Blend(0, 10.0);
    b.Blend(0, 10.1);
    EXPECT_EQ(b.output->clearColor, b.defaults->clearColor);
    EXPECT_EQ(b.output->ambientColor, 0xFFC0C0C0u);
    EXPECT_EQ(b.output->groupFlags, Z3D_LightingPreset::kAllCategories);
    EXPECT_EQ(b.Chosen(), b.output);
    b.useDefault = true;
    EXPECT_EQ(b.Chosen(), b.defaults);
}

TEST(RenderParamBlender, OfferedSetsWinPerViewportAndFadeIn) {
    RDP_Blender b;
    Z3D_LightingPreset high = Set(5, 0x1, kColors | kLight, 0x000000C8, 2.0f);
    b.Offer(&high, nullptr);
    b.Blend(0, 0.0);
    EXPECT_EQ(b.groups[1].target, &high);
    EXPECT_FLOAT_EQ(b.groups[1].duration, 2.0f);
    b.Blend(0, 1.0);  // half way
    EXPECT_EQ(b.output->clearColor & 0xFF, 0x64u);
    EXPECT_FLOAT_EQ(b.output->lightValues[0], 110.0f) << "from the output's starting 20";
    EXPECT_TRUE(b.transitionMask & kColors);
    b.Blend(0, 2.5);
    EXPECT_EQ(b.output->clearColor, 0x000000C8u);
    EXPECT_FALSE(b.transitionMask & kColors);
    // Viewport 1 is not in the set's mask.
    RDP_Blender other;
    other.Offer(&high, nullptr);
    other.Blend(1, 0.0);
    EXPECT_EQ(other.groups[1].target, other.defaults);
}

TEST(RenderParamBlender, EqualPrioritiesLastOfferedWinsAndZeroDurationCompletesAtOnce) {
    RDP_Blender b;
    Z3D_LightingPreset first = Set(3, 0xFF, kColors, 0x10, 0.0f), second = Set(3, 0xFF, kColors, 0x20, 0.0f);
    b.Offer(&first, nullptr);
    b.Offer(&second, nullptr);
    b.Blend(0, 5.0);
    EXPECT_EQ(b.groups[1].target, &second);
    b.Blend(0, 5.002);
    EXPECT_EQ(b.output->clearColor, 0x20u);
    EXPECT_FALSE(b.transitionMask & kColors);
}

TEST(RenderParamBlender, AVanishingWinnerFadesOutOverItsOwnTime) {
    RDP_Blender b;
    Z3D_LightingPreset high = Set(7, 0xFF, kColors, 0xFF, 0.0f, 4.0f);
    b.Offer(&high, nullptr);
    b.Blend(0, 0.0);
    b.Blend(0, 1.0);
    EXPECT_EQ(b.output->clearColor, 0xFFu);
    b.ClearOffers();
    b.Blend(0, 2.0);
    EXPECT_EQ(b.groups[1].target, b.defaults);
    EXPECT_FLOAT_EQ(b.groups[1].duration, 4.0f) << "the fade-out of the set that left";
    b.Blend(0, 4.0);
    EXPECT_EQ(b.output->clearColor & 0xFF, 0x80u) << "half way back (255 to 0, rounded)";
}

TEST(RenderParamBlender, AGroupNeitherSideHasIsAbsent) {
    RDP_Blender b;
    constexpr uint32_t kFog = 1u << 2;
    b.output->groupFlags &= ~kFog;
    b.defaults->groupFlags &= ~kFog;
    b.defaults->fadeInSeconds = 0.0f;
    b.Blend(0, 0.0);
    EXPECT_FALSE(b.output->groupFlags & kFog) << "absent on both sides";
    EXPECT_TRUE(b.output->groupFlags & kColors);
    // The target gets the group: the neutral set stands in for the missing side.
    b.defaults->groupFlags |= kFog;
    b.defaults->restartMask = kFog;
    b.defaults->fog.color = 0xFF000000;
    b.defaults->fadeInSeconds = 2.0f;
    b.Blend(0, 1.0);
    b.Blend(0, 2.0);
    EXPECT_TRUE(b.output->groupFlags & kFog);
    EXPECT_EQ(b.output->fog.color & 0xFF, 0x80u) << "from the neutral white, half way";
    EXPECT_EQ(b.defaults->restartMask, 0u) << "cleared when the transition starts";
}

// The cloud layer's mix: flags and texture from the target at once, its
// vectors faded, and the mixed layer's scroll advanced every blend by the
// mixed speed times the frame time, wrapping once past its period.
TEST(RenderParamBlender, TheCloudLayerTakesTheTargetsTextureAndScrollsByTheFrameTime) {
    RDP_Blender b;
    constexpr uint32_t kOverlay = 1u << 17;
    Z3D_LightingPreset clouds = Set(5, 0xFF, kOverlay, 0, 0.0f);
    Z3D_Texture texture;
    clouds.overlayFlags = 3;
    clouds.overlayImage = &texture;
    const float speedAndWrap[4] = {3.0f, -1.0f, 10.0f, 10.0f};
    std::copy(speedAndWrap, speedAndWrap + 4, clouds.overlayVectorB);
    clouds.overlayVectorA[0] = 0.25f;
    b.Offer(&clouds, nullptr);
    SYS_FrameTimer().frameTime = 0.5f;
    b.Blend(0, 1.0);
    b.Blend(0, 1.1);
    EXPECT_EQ(b.output->overlayFlags, 3u);
    EXPECT_EQ(b.output->overlayImage, &texture);
    EXPECT_FLOAT_EQ(b.output->overlayVectorA[0], 0.25f);
    const float x = b.output->overlayScroll[0], y = b.output->overlayScroll[1];
    struct Step {
        float frameTime, dx, dy;
    };
    // 1.5 a blend along x wraps at 10; y runs down without wrapping.
    const Step steps[] = {{0.5f, 1.5f, -0.5f}, {2.0f, 6.0f, -2.0f}, {0.0f, 0.0f, 0.0f}};
    float wantX = x, wantY = y;
    for (const Step& s : steps) {
        SYS_FrameTimer().frameTime = s.frameTime;
        b.Blend(0, 1.2);
        wantX += s.dx;
        wantY += s.dy;
        if (wantX > 10.0f) wantX -= 10.0f;
        EXPECT_FLOAT_EQ(b.output->overlayScroll[0], wantX) << s.frameTime;
        EXPECT_FLOAT_EQ(b.output->overlayScroll[1], wantY) << s.frameTime;
    }
    EXPECT_LT(b.output->overlayScroll[0], 10.0f);
    SYS_FrameTimer().frameTime = 0.0f;
}

TEST(RenderParamBlender, AForcedSetStopsTheBlend) {
    RDP_Blender b;
    Z3D_LightingPreset forced = Set(1, 0xFF, kColors, 0x42);
    b.forced = &forced;
    b.Blend(0, 0.0);
    EXPECT_EQ(b.groups[1].target, nullptr);
    EXPECT_EQ(b.Chosen(), &forced);
    EXPECT_EQ(b.Editable(), &forced);
}

TEST(RenderParamBlender, OfferListGrowsByAQuarter) {
    RDP_Blender b;
    EXPECT_EQ(b.offers.capacity(), 16u);
    std::vector<Z3D_LightingPreset> sets(17);
    for (auto& s : sets) b.Offer(&s, nullptr);
    EXPECT_EQ(b.offers.capacity(), 20u);
    b.ClearOffers();
    EXPECT_TRUE(b.offers.empty());
}

}  // namespace

namespace {

using namespace qeltest;

class BlenderWorlds : public WorldDataTest {};

// The kernel's blender follows the worlds: a forced world preset goes with
// its world, and the default set stands in while no world is current.
TEST_F(BlenderWorlds, ForcedPresetAndDefaultSwitchFollowTheWorlds) {
    for (uint32_t n = 1; n <= 2; ++n) {
        WorldFileLayout w;
        w.preset.version = 15;
        AddWorld(WorldKey(n), w);
        AddList(ListKey(n), {{WorldKey(n), 0}});
    }
    Open();
    RDP_Blender* b = RDP_GetBlender();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    World* first = WOR_FindWorldByKey(WorldKey(1));
    ASSERT_NE(first, nullptr);
    RDP_ForceWorldPreset(0x01999999);
    EXPECT_EQ(b->forced, nullptr) << "no such world";
    RDP_ForceWorldPreset(WorldKey(1));
    EXPECT_EQ(b->forced, first->lightingPreset);
    EXPECT_EQ(b->Chosen(), first->lightingPreset);
    b->useDefault = true;
    ASSERT_EQ(WOR_LoadList(ListKey(2), false), 1);
    EXPECT_EQ(b->forced, nullptr) << "its world was destroyed";
    EXPECT_FALSE(b->useDefault) << "a load that ends with a current world";
    EXPECT_EQ(WOR_GetCurrentWorld(), WOR_FindWorldByKey(WorldKey(2)));
    RDP_ForceWorldPreset(WorldKey(2));
    RDP_ForceWorldPreset(0);
    EXPECT_EQ(b->forced, nullptr);
}

}  // namespace
