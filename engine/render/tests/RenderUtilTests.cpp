#include <gtest/gtest.h>

#include <vector>

#include "bigfile/Loader.h"
#include "core/com/ClassManager.h"
#include "core/math/Curve.h"
#include "render/LightingPreset.h"
#include "render/RenderUtil.h"

namespace {

TEST(RenderUtil, ScalarHelpersRoundHalvesAwayFromZeroAndClamp) {
    EXPECT_EQ(MTH_RoundToInt(-2.5f), -3);
    EXPECT_EQ(MTH_RoundToInt(2.5f), 3);
    EXPECT_EQ(MTH_RoundToInt(0.49f), 0);
    EXPECT_EQ(MTH_Clamp(5, 0, 1), 1);
    EXPECT_EQ(MTH_Clamp(-1, 0, 1), 0);
    EXPECT_EQ(MTH_Clamp(0.25f, 0, 1), 0.25f);
    EXPECT_EQ(MTH_FloatMax(1, 2), 2);
    mth::Vector3 zero, out{9, 9, 9};
    MTH_Vec3Normalize(&out, &zero);
    EXPECT_EQ(out, mth::Vector3{});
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
    EXPECT_EQ(Z3D_PackSkinWeights(weights), 0x3F3F7F02u);  // bytes 2, 127, 63, 63
    const float wild[4] = {0, 1e30f, -1e30f, 0};
    EXPECT_EQ(Z3D_PackSkinWeights(wild) & 0xFFFFFF00u, 0u);
}

struct RecordingProfiler : MeridanProfiler {
    std::vector<int64_t> calls;  // +id begin, -id end
    uint32_t RegisterMarker(const char*, uint32_t, uint32_t) override { return 7; }
    void BeginMarker(uint64_t id) override { calls.push_back(int64_t(id)); }
    void EndMarker(uint64_t id) override { calls.push_back(-int64_t(id)); }
};

TEST(RenderUtil, ProfileScopeBeginsAndEndsOnlyWithAnInterface) {
    MeridanProfileMarker marker;
    marker.words[0] = 5;
    marker.words[1] = 1;
    { MeridanProfileScope scope(marker); }  // no interface: nothing to call
    RecordingProfiler profiler;
    MeridanInterface host;
    host.profiler = &profiler;
    g_meridanInterface = &host;
    { MeridanProfileScope scope(marker); }
    g_meridanInterface = nullptr;
    EXPECT_EQ(profiler.calls, (std::vector<int64_t>{0x100000005LL, -0x100000005LL}));
}

TEST(RenderUtil, LightAccessorsChooseOwnOrLinkedItems) {
    Z3D_LightParameterBlock ownBlock, linkedBlock;
    ownBlock.words[3] = 1;
    linkedBlock.words[3] = 2;
    linkedBlock.words[9] = 9;
    Z3D_LightItems linked;
    linked.scale = 4;
    linked.block = &linkedBlock;
    Z3D_Light light;
    light.own.block = &ownBlock;
    light.linked = &linked;
    light.SetFlags(0x11, 1);
    light.ClearFlags(0x01, 1);
    light.SetFlags(0x2, 0);
    EXPECT_EQ(linked.flags, 0x10u);
    EXPECT_EQ(light.own.flags, 0x2u);
    EXPECT_EQ(light.GetScale(1), 4);
    EXPECT_EQ(light.GetScale(0), 1);
    EXPECT_EQ(light.GetScalarA(0), 1);
    EXPECT_EQ(light.GetScalarA(1), 2);
    EXPECT_EQ(light.GetScalarB(1), 9);
    EXPECT_EQ(light.GetVectorB(1), &linkedBlock.words[3]);
    EXPECT_EQ(light.GetVectorA(1), &linkedBlock.words[0]);
    EXPECT_EQ(light.GetVectorA(0), &ownBlock.words[0]);
    int ownTexture = 0, linkedTexture = 0;
    light.own.values[0] = 3;
    light.own.values[1] = 4;
    light.own.texture = &ownTexture;
    light.own.textureKey = 0x11;
    linked.values[0] = 5;
    linked.values[1] = 6;
    linked.texture = &linkedTexture;
    linked.textureKey = 0x22;
    EXPECT_EQ(light.GetValueA(0), 3);
    EXPECT_EQ(light.GetValueB(0), 4);
    EXPECT_EQ(light.GetValueA(1), 5);
    EXPECT_EQ(light.GetValueB(1), 6);
    EXPECT_EQ(light.GetBlockTexture(0), &ownTexture);
    EXPECT_EQ(light.GetBlockTexture(1), &linkedTexture);
    EXPECT_EQ(light.GetTextureKey(0), 0x11u);
    EXPECT_EQ(light.GetTextureKey(1), 0x22u);
}

TEST(RenderUtil, BlockAccessorsReadTheFourthAndTenthWordsOfTheChosenBlock) {
    Z3D_LightParameterBlock ownBlock, linkedBlock;
    for (int i = 0; i < 16; ++i) {
        ownBlock.words[i] = float(100 + i);
        linkedBlock.words[i] = float(200 + i);
    }
    int ownTexture = 0, linkedTexture = 0;
    Z3D_LightItems linked;
    linked.block = &linkedBlock;
    linked.texture = &linkedTexture;
    Z3D_Light light;
    light.own.block = &ownBlock;
    light.own.texture = &ownTexture;
    light.linked = &linked;
    struct Case {
        uint8_t selector;
        Z3D_LightParameterBlock* block;
        void* texture;
    } cases[] = {{0, &ownBlock, &ownTexture}, {1, &linkedBlock, &linkedTexture}, {7, &linkedBlock, &linkedTexture}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.selector));
        EXPECT_EQ(light.GetParameterBlock(c.selector), c.block);
        EXPECT_EQ(light.GetBlockValue3(c.selector), c.block->words[3]);
        EXPECT_EQ(light.GetBlockValue9(c.selector), c.block->words[9]);
        EXPECT_EQ(light.GetBlockRecord(c.selector), &c.block->words[3]);
        EXPECT_EQ(light.GetTexture(c.selector), c.texture);
        // The forward lighting's names read the same items.
        EXPECT_EQ(light.GetScalarA(c.selector), light.GetBlockValue3(c.selector));
        EXPECT_EQ(light.GetScalarB(c.selector), light.GetBlockValue9(c.selector));
        EXPECT_EQ(light.GetVectorB(c.selector), light.GetBlockRecord(c.selector));
        EXPECT_EQ(light.GetBlockTexture(c.selector), c.texture);
    }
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
