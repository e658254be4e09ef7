// The render-parameter blender: per-group winners by priority and
// viewport, transitions over fade times, absent groups.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "core/FrameTimer.h"
#include "render/device/RenderTargetPool.h"
#include "render/scene/LightingPreset.h"
#include "testing/WorldTestKit.h"
#include "world/RenderParamBlender.h"

namespace {

constexpr uint32_t kColors = 1u << 1;  // group 1: three colours
constexpr uint32_t kNoise = 1u << 11;  // group 11: the noise effect's three floats

// Builds a set whose remaining members keep the preset's defaults. The low byte of the colour also
// becomes the noise intensity, so one argument marks both a colour group and a float group: 0xC8
// gives an intensity of 200. Bit n of categories offers group n.
Z3D_LightingPreset Set(uint8_t priority, uint8_t viewports, uint32_t categories, uint32_t color, float fadeIn = 1.0f,
                       float fadeOut = 1.0f) {
    Z3D_LightingPreset p;
    p.priority = priority;
    p.viewportMask = viewports;
    p.categories = categories;
    p.clearColor = color;
    p.fx.noiseIntensity = float(color & 0xFF);
    p.fadeInSeconds = fadeIn;
    p.fadeOutSeconds = fadeOut;
    return p;
}

TEST(RenderParamBlender, WithoutOffersTheDefaultSetWins) {
    RDP_Blender b;
    // With no fade time the first blend picks the targets and the second, slightly later, finds
    // the transition finished. Most tests below settle a blender with the same pair of calls.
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
    // The set offers two groups, fades in over 2 s and has just bit 0 in its viewport mask, so it
    // competes for viewport 0 and not for viewport 1.
    Z3D_LightingPreset high = Set(5, 0x1, kColors | kNoise, 0x000000C8, 2.0f);
    b.Offer(&high, nullptr);
    b.Blend(0, 0.0);
    EXPECT_EQ(b.groups[1].target, &high);
    EXPECT_FLOAT_EQ(b.groups[1].duration, 2.0f);
    b.Blend(0, 1.0);  // half way
    // The low byte goes from 0 to 200, so one second into the two-second fade it is 100, which is
    // 0x64.
    EXPECT_EQ(b.output->clearColor & 0xFF, 0x64u);
    // The start value counts in a lerp: 0.5 + (200 - 0.5) / 2 = 100.25.
    EXPECT_FLOAT_EQ(b.output->fx.noiseIntensity, 100.25f) << "from the output's starting 0.5";
    EXPECT_TRUE(b.transitionMask & kColors);
    // Past the end of the fade at 2.0 the output must hold the exact target value, and the group's
    // bit must have left the transition mask.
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
    // Two milliseconds are enough, because a fade of zero length is over at the first blend after
    // the one that started it.
    b.Blend(0, 5.002);
    EXPECT_EQ(b.output->clearColor, 0x20u);
    EXPECT_FALSE(b.transitionMask & kColors);
}

TEST(RenderParamBlender, AVanishingWinnerFadesOutOverItsOwnTime) {
    RDP_Blender b;
    // The fade-in is zero and the fade-out is 4 s, so the two times cannot be confused when the
    // duration is checked below.
    Z3D_LightingPreset high = Set(7, 0xFF, kColors, 0xFF, 0.0f, 4.0f);
    b.Offer(&high, nullptr);
    b.Blend(0, 0.0);
    b.Blend(0, 1.0);
    EXPECT_EQ(b.output->clearColor, 0xFFu);
    // Withdraws the winner. The next blend finds no offer and turns the group back towards the
    // default set.
    b.ClearOffers();
    b.Blend(0, 2.0);
    EXPECT_EQ(b.groups[1].target, b.defaults);
    EXPECT_FLOAT_EQ(b.groups[1].duration, 4.0f) << "the fade-out of the set that left";
    // Two seconds into the four-second fade-out that began at 2.0: 255 * 0.5 = 127.5, rounded up
    // to 128, which is 0x80.
    b.Blend(0, 4.0);
    EXPECT_EQ(b.output->clearColor & 0xFF, 0x80u) << "half way back (255 to 0, rounded)";
}

TEST(RenderParamBlender, AGroupNeitherSideHasIsAbsent) {
    RDP_Blender b;
    constexpr uint32_t kFog = 1u << 2;
    // The bit is cleared on the output as well as on the default set, since a group held by either
    // side alone would still be mixed.
    b.output->groupFlags &= ~kFog;
    b.defaults->groupFlags &= ~kFog;
    b.defaults->fadeInSeconds = 0.0f;
    b.Blend(0, 0.0);
    EXPECT_FALSE(b.output->groupFlags & kFog) << "absent on both sides";
    EXPECT_TRUE(b.output->groupFlags & kColors);
    // The target gets the group: the neutral set stands in for the missing side.
    b.defaults->groupFlags |= kFog;
    // The group's target is still the same default set, so no change of winner announces the new
    // data. The restart mask asks for a fresh transition of this group.
    b.defaults->restartMask = kFog;
    b.defaults->fog.color = 0xFF000000;
    b.defaults->fadeInSeconds = 2.0f;
    b.Blend(0, 1.0);
    b.Blend(0, 2.0);
    EXPECT_TRUE(b.output->groupFlags & kFog);
    // The fade starts at 1.0 and lasts 2 s, so at 2.0 the low byte lies midway between 0xFF and 0:
    // 127.5, rounded to 0x80.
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
    // The first two values are the scroll speeds along x and y, the last two the lengths after
    // which each axis wraps.
    const float speedAndWrap[4] = {3.0f, -1.0f, 10.0f, 10.0f};
    std::copy(speedAndWrap, speedAndWrap + 4, clouds.overlayVectorB);
    clouds.overlayVectorA[0] = 0.25f;
    b.Offer(&clouds, nullptr);
    // The frame timer is global, so the value set here outlasts the blender. The test puts it back
    // to zero at its end.
    SYS_FrameTimer().frameTime = 0.5f;
    b.Blend(0, 1.0);
    b.Blend(0, 1.1);
    EXPECT_EQ(b.output->overlayFlags, 3u);
    EXPECT_EQ(b.output->overlayImage, &texture);
    EXPECT_FLOAT_EQ(b.output->overlayVectorA[0], 0.25f);
    // The two blends above have already moved the scroll, so the steps are measured from here and
    // not from zero.
    const float x = b.output->overlayScroll[0], y = b.output->overlayScroll[1];
    struct Step {
        float frameTime, dx, dy;
    };
    // 1.5 a blend along x wraps at 10; y runs down without wrapping.
    const Step steps[] = {{0.5f, 1.5f, -0.5f}, {2.0f, 6.0f, -2.0f}, {0.0f, 0.0f, 0.0f}};
    float wantX = x, wantY = y;
    // Each step is speed times frame time: a frame of 2.0 moves x by 3 * 2.0 = 6 and y by -1 * 2.0
    // = -2, and a frame of zero moves neither.
    for (const Step& s : steps) {
        SYS_FrameTimer().frameTime = s.frameTime;
        // The blend time stays at 1.2 for all steps, which shows that the scroll follows the frame
        // time and not the time passed to Blend.
        b.Blend(0, 1.2);
        wantX += s.dx;
        wantY += s.dy;
        // One subtraction is enough, as the largest step, 6, is shorter than the period of 10. The
        // y axis runs downwards and is expected to go below zero unwrapped.
        if (wantX > 10.0f) wantX -= 10.0f;
        EXPECT_FLOAT_EQ(b.output->overlayScroll[0], wantX) << s.frameTime;
        EXPECT_FLOAT_EQ(b.output->overlayScroll[1], wantY) << s.frameTime;
    }
    EXPECT_LT(b.output->overlayScroll[0], 10.0f);
    SYS_FrameTimer().frameTime = 0.0f;
}

// One row per parameter group: a set offering only that group, with a mark
// in the members of every group, fades in over 2 s from the default set.
// Half way the group's member is lerped or already taken, at the end it is
// the set's; no other group's member moves, and the group's post-process
// effect, if it has one, runs while the set's does.
TEST(RenderParamBlender, EachGroupMixesItsOwnMembersByItsRuleAndNoOthers) {
    using P = Z3D_LightingPreset;
    // The mark writes a member of the group and the reader returns it as a double, so members of
    // different types fit one table. A lerped member is midway at half time: the ambient byte goes
    // from 192 to 16 and reads 104. A member that is taken at once, such as the view distance,
    // already shows the set's value in both columns.
    struct Row {
        uint32_t group;
        void (*mark)(P&);
        double (*read)(const P&);
        double half, end;
        int slot;  // the effect slot whose enable bit the group carries, -1 none
    };
    // The default set's value of each member is the lighting preset's default.
    const Row rows[] = {
        {0, [](P& p) { p.viewportMask = 0x03; }, [](const P& p) { return double(p.viewportMask); }, 3, 3, -1},
        {1, [](P& p) { p.ambientColor = 0x10; }, [](const P& p) { return double(p.ambientColor & 0xFF); }, 104, 16,
         -1},
        {2, [](P& p) { p.fog.flags = 1, p.fog.density = 0.8f; }, [](const P& p) { return double(p.fog.density); },
         0.4, 0.8, -1},
        {3, [](P& p) { p.deferredValue = 0.875f; }, [](const P& p) { return double(p.deferredValue); }, 0.875,
         0.875, -1},
        {4, [](P& p) { p.viewDistance = 500.0f; }, [](const P& p) { return double(p.viewDistance); }, 500, 500, -1},
        {5, [](P& p) { p.lightValues[0] = 7.0f; }, [](const P& p) { return double(p.lightValues[0]); }, 7, 7, -1},
        {6, [](P& p) { p.aaEnabled = 1, p.aaValues[5] = 2.5f; }, [](const P& p) { return double(p.aaValues[5]); },
         2.5, 2.5, 1},
        {7, [](P& p) { p.fx.brightThreshold[0] = 0.25f; },
         [](const P& p) { return double(p.fx.brightThreshold[0]); }, 0.5, 0.25, 0},
        {8, [](P& p) { p.fx.dofFarBlur = 10.0f; }, [](const P& p) { return double(p.fx.dofFarBlur); }, 30, 10, 2},
        {9, [](P& p) { p.fx.refractionFlags = 3; }, [](const P& p) { return double(p.fx.refractionFlags); }, 3, 3, 3},
        {10, [](P& p) { p.fx.saturation = 0.0f; }, [](const P& p) { return double(p.fx.saturation); }, 0.5, 0, 4},
        {11, [](P& p) { p.fx.noiseIntensity = 1.5f; }, [](const P& p) { return double(p.fx.noiseIntensity); }, 1.0,
         1.5, 5},
        {12, [](P& p) { p.fx.remanenceStrength = 0.75f; },
         [](const P& p) { return double(p.fx.remanenceStrength); }, 0.5, 0.75, 6},
        {13, [](P& p) { p.hdr.values3[0] = 3.0f; }, [](const P& p) { return double(p.hdr.values3[0]); }, 3, 3, -1},
        {14, [](P& p) { p.fx.zoomBlurStrength = 3.0f; }, [](const P& p) { return double(p.fx.zoomBlurStrength); }, 2,
         3, 8},
        {15, [](P& p) { p.fx.boxBlurSizeX = 4.0f; }, [](const P& p) { return double(p.fx.boxBlurSizeX); }, 3, 4, 9},
        {16, [](P& p) { p.overlayColors[0] = 0x01; }, [](const P& p) { return double(p.overlayColors[0]); }, 1, 1,
         -1},
        {17, [](P& p) { p.overlayVectorA[0] = 0.0f; }, [](const P& p) { return double(p.overlayVectorA[0]); }, 0.5,
         0, -1},
        {18, [](P& p) { p.overlayTextures[3] = 0x0A000001; }, [](const P& p) { return double(p.overlayTextures[3]); },
         0x0A000001, 0x0A000001, -1},
        {19, [](P& p) { p.sun.maxShadowDistance = 100.0f; },
         [](const P& p) { return double(p.sun.maxShadowDistance); }, 150, 100, -1},
        {20, [](P& p) { p.environmentCount = 2; }, [](const P& p) { return double(p.environmentCount); }, 2, 2, -1},
        {21, [](P& p) { p.fx.glitchBlockWidth = 15; }, [](const P& p) { return double(p.fx.glitchBlockWidth); }, 12,
         15, 10},
        {22, [](P& p) { p.sky.sunIntensity = 3.0f; }, [](const P& p) { return double(p.sky.sunIntensity); }, 2, 3,
         -1},
        {23, [](P& p) { p.fx.shakeAmplitude = 9.0f; }, [](const P& p) { return double(p.fx.shakeAmplitude); }, 9, 9,
         11},
        {24, [](P& p) { p.projObjectsMask = 1; }, [](const P& p) { return double(p.projObjectsMask); }, 1, 1, -1},
        {25, [](P& p) { p.fx.zoomBlurExt[0] = 2.0f; }, [](const P& p) { return double(p.fx.zoomBlurExt[0]); }, 1, 2,
         12},
        {26, [](P& p) { p.fx.jitterScale = 3.0f; }, [](const P& p) { return double(p.fx.jitterScale); }, 2, 3, 13},
    };
    // Ties the table to the number of groups: a new group stops the build until it has a row here.
    static_assert(std::size(rows) == RDP_GroupCount);
    // Bits 0 to 13, one for each effect slot. The offered set turns them all on, so a bit leaking
    // from a group that was not offered becomes visible.
    constexpr uint32_t kAllEffects = 0x3FFF;
    // Keeps anything driven by the frame time still, so differences between two blenders come from
    // the offer alone.
    SYS_FrameTimer().frameTime = 0.0f;
    // The default set at rest, in a blender that nothing is offered to.
    const auto settled = [](RDP_Blender& b) {
        b.defaults->fadeInSeconds = 0.0f;
        b.Blend(0, 0.0);
        b.Blend(0, 0.01);
    };
    // Blended at the same times as the blender under test but never offered a set. It is shared by
    // all rows, so its time steps back from 13 to 10 with each new row; this does no harm, because
    // its fades ended when it was settled.
    RDP_Blender reference;
    settled(reference);
    for (const Row& row : rows) {
        SCOPED_TRACE("group " + std::to_string(row.group));
        RDP_Blender b;
        settled(b);
        P offered;
        // The set carries the marks of all groups although its categories name one. The unoffered
        // marks are bait: a blend that ignored the categories would copy them. The viewport mark,
        // 0x03, still includes viewport 0, so the offer stays valid.
        for (const Row& r : rows) r.mark(offered);
        offered.fx.effectFlags = kAllEffects;
        offered.priority = 5;
        offered.categories = 1u << row.group;
        offered.fadeInSeconds = 2.0f;
        b.Offer(&offered, nullptr);
        // A row without an effect gets an empty mask, so the comparison of effect flags below then
        // covers every bit.
        const uint32_t effectBit = row.slot < 0 ? 0u : 1u << row.slot;
        struct Moment {
            double now;
            double want;
        };
        // The blend at 10 starts the two-second fade and its -1 means that no value is checked.
        // The one at 11 is half way, and the one at 13 is a second past the end.
        for (const Moment m : {Moment{10.0, -1.0}, Moment{11.0, row.half}, Moment{13.0, row.end}}) {
            b.Blend(0, m.now);
            reference.Blend(0, m.now);
            if (m.want >= 0.0) {
                EXPECT_FLOAT_EQ(float(row.read(*b.output)), float(m.want)) << "at " << m.now;
            }
            for (const Row& other : rows) {
                if (other.group == row.group) continue;
                // Exact equality is intended even for floats, since an untouched group goes
                // through the same arithmetic in both blenders.
                EXPECT_EQ(other.read(*b.output), other.read(*reference.output))
                    << "group " << other.group << " moved at " << m.now;
            }
            EXPECT_EQ(b.output->fx.effectFlags & ~effectBit, reference.output->fx.effectFlags & ~effectBit);
            // The effect's bit is checked from half way on; at the starting moment it is left
            // open.
            if (effectBit && m.now > 10.0) {
                EXPECT_TRUE(b.output->fx.effectFlags & effectBit) << "at " << m.now;
            }
        }
        // The output goes on describing a complete set, even though the winning offer covered a
        // single group.
        EXPECT_EQ(b.output->categories, Z3D_LightingPreset::kAllCategories);
        EXPECT_EQ(b.output->fxEnabled, 1u);
    }
}

// An effect's enable bit fades as the fog's switch does: on while either
// side runs it, the target's once the fade is over.
TEST(RenderParamBlender, AnEffectRunsThroughTheFadeAndThenAsItsTargetSays) {
    constexpr uint32_t kBloomGroup = 1u << 7, kBloomSlot = 0x1;
    struct Case {
        const char* name;
        // The first flag is the expected state in mid-fade, the second the state once the fade is
        // over. Switching off differs between the two, because the old side keeps the effect
        // running until the end.
        uint32_t from, to;
        bool during, after;
    };
    const Case cases[] = {
        {"switched on", 0, kBloomSlot, true, true},
        {"switched off", kBloomSlot, 0, true, false},
        {"off on both sides", 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RDP_Blender b;
        b.defaults->fadeInSeconds = 0.0f;
        // Placed in the default set before it settles, so the output starts the fade with this
        // state.
        b.defaults->fx.effectFlags = c.from;
        b.Blend(0, 0.0);
        b.Blend(0, 0.01);
        Z3D_LightingPreset next = Set(5, 0xFF, kBloomGroup, 0, 2.0f);
        next.fx.effectFlags = c.to;
        b.Offer(&next, nullptr);
        b.Blend(0, 1.0);
        // The fade runs from 1.0 to 3.0, so this is its middle and the blend at 3.5 is past its
        // end.
        b.Blend(0, 2.0);
        EXPECT_EQ((b.output->fx.effectFlags & kBloomSlot) != 0, c.during);
        b.Blend(0, 3.5);
        EXPECT_EQ((b.output->fx.effectFlags & kBloomSlot) != 0, c.after);
    }
}

TEST(RenderParamBlender, AForcedSetStopsTheBlend) {
    RDP_Blender b;
    Z3D_LightingPreset forced = Set(1, 0xFF, kColors, 0x42);
    b.forced = &forced;
    b.Blend(0, 0.0);
    // With a forced set the blend picks no winners, so the group's target is still null. Both
    // accessors lead to the forced set without any mixing.
    EXPECT_EQ(b.groups[1].target, nullptr);
    EXPECT_EQ(b.Chosen(), &forced);
    EXPECT_EQ(b.Editable(), &forced);
}

// The setters' writes: the blend rebuilds the output from the sets it
// blends, so a value written only into the output was never drawn; the
// default set, another record, keeps its own values.
TEST(RenderParamBlender, AWrittenValueIsDrawnUntilAWinningSetCoversItAndAgainWhenThatLeaves) {
    using P = Z3D_LightingPreset;
    struct Case {
        const char* what;
        // The write goes through an accessor that returns a reference to a member, which lets Set
        // apply the same change to whichever preset record it has to. The check takes any preset,
        // so it can be asked of the edited, the drawn and the default set alike.
        void (*write)(RDP_Blender&);
        bool (*written)(const P&);
    } cases[] = {
        {"clear colour", [](RDP_Blender& b) { b.Set([](P& p) -> uint32_t& { return p.clearColor; }, 0xFF30C090u); },
         [](const P& p) { return p.clearColor == 0xFF30C090; }},
        {"ambient colour",
         [](RDP_Blender& b) { b.Set([](P& p) -> uint32_t& { return p.ambientColor; }, 0xFF102030u); },
         [](const P& p) { return p.ambientColor == 0xFF102030; }},
        {"fog word 8", [](RDP_Blender& b) { b.Set([](P& p) -> float& { return p.fog.value9; }, 7.5f); },
         [](const P& p) { return p.fog.value9 == 7.5f; }},
        {"hdr",
         [](RDP_Blender& b) {
             Z3D_HdrBlock h;
             h.value24 = 3.25f;
             b.Set([](P& p) -> Z3D_HdrBlock& { return p.hdr; }, h);
         },
         [](const P& p) { return p.hdr.value24 == 3.25f; }},
        {"a fog block, then one word inside it",
         [](RDP_Blender& b) {
             // Two overlapping writes, where order matters: the later word must replace the
             // block's 1.0 with 9.5, while the block's start of 4.0 has to survive.
             Z3D_FogBlock f;
             f.start = 4.0f;
             f.value10 = 1.0f;
             b.Set([](P& p) -> Z3D_FogBlock& { return p.fog; }, f);
             b.Set([](P& p) -> float& { return p.fog.value10; }, 9.5f);
         },
         [](const P& p) { return p.fog.start == 4.0f && p.fog.value10 == 9.5f; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RDP_Blender b;
        b.defaults->fadeInSeconds = 0.0f;
        b.Blend(0, 0.0);
        b.Blend(0, 0.01);
        // A copy by value, taken before the write, so later changes to the default set would show
        // against it.
        const Z3D_LightingPreset defaultsBefore = *b.defaults;
        c.write(b);
        EXPECT_TRUE(c.written(*b.Editable())) << "read back before the next blend";
        b.Blend(0, 0.02);
        EXPECT_TRUE(c.written(*b.Chosen())) << "drawn after it";
        // Covers all groups and has no fade either way, so it hides whichever member the case
        // wrote and gives way just as quickly.
        Z3D_LightingPreset high = Set(5, 0xFF, Z3D_LightingPreset::kAllCategories, 0x42, 0.0f, 0.0f);
        b.Offer(&high, nullptr);
        b.Blend(0, 1.0);
        b.Blend(0, 1.01);
        EXPECT_FALSE(c.written(*b.Chosen())) << "the winner's value is drawn";
        // The winner's values have replaced the written one in the output by now, so it can come
        // back only if the blender remembers the write apart from the output.
        b.ClearOffers();
        b.Blend(0, 2.0);
        b.Blend(0, 2.01);
        EXPECT_TRUE(c.written(*b.Chosen())) << "back once the winner left";
        EXPECT_FALSE(c.written(*b.defaults)) << "the default set holds its own value";
        EXPECT_EQ(b.defaults->clearColor, defaultsBefore.clearColor);
        EXPECT_EQ(b.defaults->fog.value10, defaultsBefore.fog.value10);
        // Reset ends that memory, so the blends after it must not bring the written value back.
        b.Reset();
        b.Blend(0, 3.0);
        b.Blend(0, 3.01);
        EXPECT_FALSE(c.written(*b.Chosen())) << "the game's reset forgets it";
    }
}

TEST(RenderParamBlender, AWriteWhileASetIsForcedOrTheDefaultsAreChosenChangesThatSetAlone) {
    for (bool forcing : {true, false}) {
        SCOPED_TRACE(forcing ? "forced" : "defaults chosen");
        RDP_Blender b;
        Z3D_LightingPreset forced = Set(1, 0xFF, kColors, 0x42);
        if (forcing)
            b.forced = &forced;
        else
            b.useDefault = true;
        // Both records are noted before the write, because exactly one set may change and the
        // output must not be it.
        const uint32_t outputBefore = b.output->clearColor, defaultsBefore = b.defaults->clearColor;
        b.Set([](Z3D_LightingPreset& p) -> uint32_t& { return p.clearColor; }, 0x123456u);
        // No blend has run since the write: the chosen set is edited directly and shows the value
        // at once.
        EXPECT_EQ(b.Chosen()->clearColor, 0x123456u);
        EXPECT_EQ(b.output->clearColor, outputBefore);
        // Checked in the forced case alone, since with the defaults chosen the default set is the
        // very record being written.
        if (forcing) {
            EXPECT_EQ(b.defaults->clearColor, defaultsBefore);
        }
    }
}

TEST(RenderParamBlender, OfferListGrowsByAQuarter) {
    RDP_Blender b;
    EXPECT_EQ(b.offers.capacity(), 16u);
    // Sized once, before the offers, because the blender works with the addresses it is given and
    // a growing vector would move its elements.
    std::vector<Z3D_LightingPreset> sets(17);
    for (auto& s : sets) b.Offer(&s, nullptr);
    // The seventeenth offer exceeds the first 16 places, and a quarter more gives 16 + 4 = 20.
    EXPECT_EQ(b.offers.capacity(), 20u);
    b.ClearOffers();
    EXPECT_TRUE(b.offers.empty());
}

}  // namespace

namespace {

using namespace qeltest;

// Adds nothing to its base; it gives these tests a suite name of their own.
class BlenderWorlds : public WorldDataTest {};

// The kernel's blender follows the worlds: a forced world preset goes with
// its world, and the default set stands in while no world is current.
TEST_F(BlenderWorlds, ForcedPresetAndDefaultSwitchFollowTheWorlds) {
    // Each world stands alone in its own list, so loading the second list replaces the first world
    // instead of adding to it.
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
    // A key that matches no world must leave the blender unforced.
    RDP_ForceWorldPreset(0x01999999);
    EXPECT_EQ(b->forced, nullptr) << "no such world";
    RDP_ForceWorldPreset(WorldKey(1));
    // The blender points at the preset the world itself holds, not at a copy, so the pointer must
    // be dropped when that world is destroyed.
    EXPECT_EQ(b->forced, first->lightingPreset);
    EXPECT_EQ(b->Chosen(), first->lightingPreset);
    // Switched on by hand, so that the next load has something to switch off.
    b->useDefault = true;
    // This load destroys the first world, so the pointer to it must not be used from here on.
    ASSERT_EQ(WOR_LoadList(ListKey(2), false), 1);
    EXPECT_EQ(b->forced, nullptr) << "its world was destroyed";
    EXPECT_FALSE(b->useDefault) << "a load that ends with a current world";
    EXPECT_EQ(WOR_GetCurrentWorld(), WOR_FindWorldByKey(WorldKey(2)));
    RDP_ForceWorldPreset(WorldKey(2));
    // Key 0 lifts the forcing while the world stays loaded.
    RDP_ForceWorldPreset(0);
    EXPECT_EQ(b->forced, nullptr);
}

}  // namespace
