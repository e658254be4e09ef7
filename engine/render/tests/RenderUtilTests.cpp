/*
 * Checks the small render helpers: scalar maths, vertex packing, profile scopes, light accessors
 * and the lifetime of a preset's curve. Several tests change state that the whole process shares,
 * namely the FPU rounding mode, g_meridanInterface and the published loader, and put it back at
 * their end. The last test depends on that, as it requires that no loader is published. The curve
 * tests note a curve's 32-bit word and look it up after a release to learn whether the curve was
 * freed.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <vector>

#include "bigfile/Loader.h"
#include "core/com/ClassManager.h"
#include "core/math/Curve.h"
#include "render/scene/LightingPreset.h"
#include "render/device/RenderUtil.h"
#include "render/scene/Light.h"

namespace {

TEST(RenderUtil, ScalarHelpersRoundHalvesAwayFromZeroAndClamp) {
    EXPECT_EQ(MTH_RoundToInt(-2.5f), -3);
    EXPECT_EQ(MTH_RoundToInt(2.5f), 3);
    EXPECT_EQ(MTH_RoundToInt(0.49f), 0);
    EXPECT_EQ(MTH_Clamp(5, 0, 1), 1);
    EXPECT_EQ(MTH_Clamp(-1, 0, 1), 0);
    EXPECT_EQ(MTH_Clamp(0.25f, 0, 1), 0.25f);
    EXPECT_EQ(MTH_FloatMax(1, 2), 2);
    // A zero vector has no direction and normalises to zero. out starts at 9 so that a call that
    // wrote nothing would fail.
    mth::Vector3 zero, out{9, 9, 9};
    MTH_Vec3Normalize(&out, &zero);
    EXPECT_EQ(out, mth::Vector3{});
    // The length is 5, so z becomes 4 / 5 = 0.8.
    mth::Vector3 v{0, 3, 4};
    MTH_Vec3Normalize(&out, &v);
    EXPECT_FLOAT_EQ(out.z, 0.8f);
}

TEST(RenderUtil, PackingMatchesTheVertexFormats) {
    EXPECT_EQ(Z3D_PackUnitVector3({-1, 0, 1}), 0x00ff8000u);  // 127.5 rounds to even 128
    EXPECT_EQ(Z3D_PackUnitVector3({-3, 0.0f, 7}), 0x00ff8000u);  // saturated
    const float negativeW[4] = {0, 0, 0, -1}, positiveW[4] = {0, 0, 0, 1};
    EXPECT_EQ(Z3D_PackVector4(negativeW) >> 24, 0u);
    EXPECT_EQ(Z3D_PackVector4(positiveW) >> 24, 255u);
    const float weights[4] = {123, 0.5f, 0.25f, 0.25f};
    // The last three weights are scaled by 255 and truncated, 127.5 to 127 and 63.75 to 63. The
    // low byte equals what they leave of 255, 255 - 127 - 63 - 63 = 2, and the 123 does not show
    // in the result.
    EXPECT_EQ(Z3D_PackSkinWeights(weights), 0x3F3F7F02u);  // bytes 2, 127, 63, 63
    const float wild[4] = {0, 1e30f, -1e30f, 0};
    // Weights far out of range end as 0 here, where Z3D_PackUnit would saturate 1e30 to 255. The
    // low byte is masked out of the check.
    EXPECT_EQ(Z3D_PackSkinWeights(wild) & 0xFFFFFF00u, 0u);
}

// Each byte is nearbyint of (v / 2 + 1 / 2) x 255 clamped to 0..255, NaN
// 0, in whichever rounding mode the FPU is in: the ties of every step, the
// ends and the values past them, in all four modes.
TEST(RenderUtil, PackedBytesRoundAsTheFpuDoes) {
    std::vector<float> values{std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 0.0f, -0.0f, 1.0f, -1.0f};
    for (int step = -2; step <= 257; ++step)
        for (float offset : {-0.25f, 0.0f, 0.25f, 0.5f}) {
            const float f = float(step) + offset;  // the scaled value
            // Inverts the packing scale, so that v lands on or next to f. Step 3 with offset 0.5
            // aims at 3.5, which the four modes below take to 4, 4, 3 and 3.
            values.push_back((f / 255.0f - 0.5f) * 2.0f);
        }
    // An even sweep in steps of 1 / 2048 from -1 to just below 1.
    for (uint32_t i = 0; i < 4096; ++i) values.push_back(std::ldexp(float(i), -11) - 1.0f);
    // The values are complete before the mode first changes, so all four modes pack the same
    // inputs.
    const int previous = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        for (float v : values) {
            const float f = std::nearbyint((v * 0.5f + 0.5f) * 255.0f);
            // The negated comparison is also true for NaN, which therefore becomes 0 and never
            // reaches the cast, where its conversion would be undefined.
            const uint32_t want = !(f > 0.0f) ? 0u : f > 255.0f ? 255u : uint32_t(f);
            ASSERT_EQ(Z3D_PackUnit(v), want) << "mode " << mode << " value " << v;
            const float w[4] = {v, -v, v, 1.0f};
            ASSERT_EQ(Z3D_PackVector4(w) & 0xFFu, want);
            // z belongs in the third byte; the mask takes in the top byte too, which has to stay
            // 0.
            ASSERT_EQ(Z3D_PackUnitVector3({0, 0, v}) & 0xFFFF0000u, want << 16);
        }
    }
    std::fesetround(previous);
}

struct RecordingProfiler : MeridanProfiler {
    // One signed list for both calls lets a single comparison check the pairing and the order.
    std::vector<int64_t> calls;  // +id begin, -id end
    uint32_t RegisterMarker(const char*, uint32_t, uint32_t) override { return 7; }
    void BeginMarker(uint64_t id) override { calls.push_back(int64_t(id)); }
    void EndMarker(uint64_t id) override { calls.push_back(-int64_t(id)); }
};

TEST(RenderUtil, ProfileScopeBeginsAndEndsOnlyWithAnInterface) {
    MeridanProfileMarker marker;
    // The two words form one 64-bit id with word 1 as the upper half: 5 and 1 give 0x100000005.
    marker.words[0] = 5;
    marker.words[1] = 1;
    { MeridanProfileScope scope(marker); }  // no interface: nothing to call
    RecordingProfiler profiler;
    MeridanInterface host;
    host.profiler = &profiler;
    g_meridanInterface = &host;
    { MeridanProfileScope scope(marker); }
    // host and profiler are locals, so the global must stop pointing at them before the test
    // returns.
    g_meridanInterface = nullptr;
    EXPECT_EQ(profiler.calls, (std::vector<int64_t>{0x100000005LL, -0x100000005LL}));
}

// Selector 0 reads the light's main record, any other its saved copy (the
// main record while it has none).
TEST(RenderUtil, LightAccessorsChooseTheMainRecordOrTheSavedCopy) {
    Z3D_Light light;
    light.lightKind = Z3D_LightSpot;
    light.AllocParams(false);
    int texture = 0;
    light.texture = &texture;
    light.textureKey = 0x11;
    auto* main = static_cast<float*>(light.record.params);
    // The main block holds 100 to 109 and the copy 200 to 209, so a value tells both its block and
    // its word: 203 is word 3 of the copy.
    for (int i = 0; i < 10; ++i) main[i] = float(100 + i);
    light.record.intensity = 3;
    light.record.lightMask = 5;
    light.record.shadowBiasScale = 6;
    for (uint8_t selector : {0, 1}) EXPECT_EQ(light.GetScale(selector), 3) << "no saved copy: the main record";

    light.record.flags |= Z3D_Light::FlagSavedCopy;
    light.UpdateSavedCopy();
    ASSERT_NE(light.saved, nullptr);
    auto* copy = static_cast<float*>(light.saved->params);
    for (int i = 0; i < 10; ++i) copy[i] = float(200 + i);
    light.saved->intensity = 4;
    light.saved->lightMask = 7;
    light.saved->shadowBiasScale = 8;
    // The second argument is the selector. 0x100 shows up only in the copy and 0x2 only in the
    // main record, and bit 0x01 goes from the copy but stays in the main record.
    light.SetFlags(0x100, 1);
    light.ClearFlags(0x01, 1);
    light.SetFlags(0x2, 0);
    EXPECT_EQ(light.saved->flags, 0x10100u);
    EXPECT_EQ(light.record.flags, 0x10003u);
    struct Case {
        uint8_t selector;
        float* block;
        float scale;
        uint8_t a, b;
    } cases[] = {{0, main, 3, 5, 6}, {1, copy, 4, 7, 8}, {7, copy, 4, 7, 8}};
    // Vector B and scalar A of this spot light both read from word 3 of the block. The texture and
    // its key are set on the light itself, so they come out the same for every selector.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        EXPECT_EQ(light.GetScale(c.selector), c.scale);
        EXPECT_EQ(light.GetValueA(c.selector), c.a);
        EXPECT_EQ(light.GetValueB(c.selector), c.b);
        EXPECT_EQ(light.GetVectorA(c.selector), &c.block[0]);
        EXPECT_EQ(light.GetVectorB(c.selector), &c.block[3]);
        EXPECT_EQ(light.GetScalarA(c.selector), c.block[3]);
        EXPECT_EQ(light.GetScalarB(c.selector), c.block[9]);
        EXPECT_EQ(light.GetBlockTexture(c.selector), &texture);
        EXPECT_EQ(light.GetTextureKey(c.selector), 0x11u);
    }
    // A block too short for the tenth word answers 0, not what lies past it.
    Z3D_Light omni;
    omni.lightKind = Z3D_LightOmni;
    omni.AllocParams(false);
    EXPECT_EQ(omni.GetScalarB(0), 0.0f);
    EXPECT_NE(omni.GetVectorB(0), nullptr);
}

// Whether the curve a 32-bit word names is still alive.
bool Alive(mth::Curve* c, uint32_t word) { return mth::MTH_CurveFromWord(word) == c; }

uint32_t WordOf(mth::Curve* c) { return uint32_t(reinterpret_cast<uintptr_t>(c)); }

mth::Curve* NewCurve() {
    const float keys[5] = {0, 0, 0, 0, 1};
    return mth::MTH_CurveCreate(0, 1, 0, 1, keys, 5);
}

TEST(RenderUtil, APresetsCurveIsFreedWithTheLoadersLastReference) {
    ASSERT_TRUE(LOA_Init());
    loa::Implementation loader;
    auto& classes = com::ClassManager::Get();
    ASSERT_TRUE(classes.Publish(&loader, "loa::Interface"));
    // Two presets hold the curve loaded under one key.
    mth::Curve* shared = NewCurve();
    const uint32_t word = WordOf(shared);
    loader.Register(0x4242, shared);
    // Register counts one reference and this call a second, one for each preset. The first release
    // leaves 1 and the second frees the curve.
    loader.AddRef(shared);
    Z3D_LightingPreset first, second;
    first.fx.curve.curve = shared;
    second.fx.curve.curve = shared;
    first.Release();
    EXPECT_EQ(first.fx.curve.curve, nullptr);
    EXPECT_TRUE(Alive(shared, word)) << "the other preset's reference was dropped too";
    EXPECT_EQ(loader.GetRefCountByKey(0x4242), 1);
    Z3D_LightingPresetFx::ReleaseFromHolder(second);
    EXPECT_EQ(second.fx.curve.curve, nullptr);
    EXPECT_FALSE(Alive(shared, word)) << "the last reference went and the curve stayed";
    // A curve the loader does not count is the holder's alone.
    mth::Curve* own = NewCurve();
    Z3D_LightingPresetFx fx;
    fx.curve.curve = own;
    fx.Release();
    EXPECT_FALSE(Alive(own, WordOf(own)));
    fx.Release();  // an empty holder: nothing
    // loader is a local, so it has to be withdrawn before it goes out of scope.
    classes.Unpublish("loa::Interface");
    LOA_Shutdown();
}

TEST(RenderUtil, WithoutALoaderAPresetsCurveIsFreedAtItsRelease) {
    ASSERT_EQ(loa::GetInterface(), nullptr);
    mth::Curve* c = NewCurve();
    const uint32_t word = WordOf(c);
    Z3D_CurveRef holder{c};
    holder.Release();
    EXPECT_EQ(holder.curve, nullptr);
    EXPECT_FALSE(Alive(c, word));
}

}  // namespace
