// The animated layers material: its stored layers and keys by version from
// bytes built by its layout, the key-segment search, the layer matrices and
// tile frames, the once-per-frame advance and the pass's stages and defines.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "MaterialEffectKit.h"
#include "MaterialLoadKit.h"
#include "core/FrameTimer.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/materials/AnimatedLayers.h"
#include "testing/BigFileBuilder.h"

namespace {

using materialload::KeyOf;
using qeltest::Bytes;
using qeltest::ResourceBuilder;
using AL = Z3D_AnimatedLayersMaterial;

// A layer record with `keys` keys stored (the count as written).
void Layer(ResourceBuilder& b, uint32_t version, uint32_t key, uint16_t count, uint32_t stored) {
    // A field that a version lacks is left out of the bytes, not written as zero, so the loader
    // must skip the read and keep its default. Below version 4, for example, the 0x3 word is
    // absent and alphaOps is expected to be 2.
    b.U32(key).U32(0x5);
    if (version >= 4) b.U32(0x3);
    b.U16(count).U32(1).U32(1);
    if (version >= 3) b.U32(0);
    b.U32(4).U32(2).U32(5);
    if (version >= 1) b.F32(0.5f).F32(0.25f).F32(1.0f).F32(1.0f);
    for (uint32_t k = 0; k < stored; ++k) {
        // The first value of a key is its time. A key takes 16 words in version 0, 15 in version 1
        // and 16 again from version 2 on: the third float arrives just as the filler word of
        // version 0 is gone, so equal sizes hide different layouts.
        b.F32(float(k)).F32(0.75f);
        if (version >= 2) b.F32(0.3f);
        b.F32(1).F32(1).F32(1).F32(1);
        if (version == 0) b.U32(0xDDDDDDDD);
        for (int i = 0; i < 9; ++i) b.F32(float(i));
    }
}

// The count and the number of keys written are separate, so a record can claim more keys than it
// holds. The texture keys 0xC01 to 0xC04 tell the four layers apart.
Bytes Record(uint32_t version, bool big, uint16_t count = 2, uint32_t stored = 2) {
    ResourceBuilder b(big);
    b.U32(version).U32(0).U32(1).U32(9).U32(1).U32(1).U32(0).U32(0);
    b.F32(0.05f).F32(1).F32(2).F32(3);
    if (version >= 5) b.U32(1).U32(0xC10).F32(0.5f).F32(0.5f).F32(0.5f).F32(1.0f).F32(2.0f);
    for (uint32_t l = 0; l < 4; ++l) Layer(b, version, 0xC01 + l, count, stored);
    return b.Payload();
}

using AnimatedLayersRead = materialload::MaterialReadTest;

TEST_F(AnimatedLayersRead, LayersAndKeysReadByVersion) {
    for (uint32_t version : {0u, 1u, 2u, 3u, 4u, 5u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "version " << version << (big ? " big" : ""));
            const Bytes data = Record(version, big);
            auto* m = new AL;
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at));
            // Ending exactly on the last byte catches a field read at the wrong size that the
            // checks on values below could miss.
            EXPECT_EQ(at, data.size());
            EXPECT_EQ(m->useFog, 0u);
            EXPECT_EQ(m->blendMode, 9u);
            EXPECT_FLOAT_EQ(m->fades[0], 0.05f);
            EXPECT_EQ(KeyOf(m->environment), version >= 5 ? 0xC10u : 0u);
            EXPECT_FLOAT_EQ(m->envMul, version >= 5 ? 2.0f : 1.0f);
            // The last layer is checked because a misread in the header or in an earlier layer
            // would shift it.
            const AL::Layer& l = m->layers[3];
            EXPECT_EQ(KeyOf(l.texture), 0xC04u);
            EXPECT_EQ(l.colourOps, 5u);
            EXPECT_EQ(l.alphaOps, version >= 4 ? 3u : 2u);
            EXPECT_EQ(l.tileBlend, version >= 3 ? 0u : 1u);
            EXPECT_EQ(l.projection, 5u);
            EXPECT_FLOAT_EQ(l.colour[1], version >= 1 ? 0.25f : 1.0f);
            ASSERT_EQ(l.keys.size(), 2u);
            // The second key starts where the first one ends, so its values also prove the key
            // size of this version.
            EXPECT_FLOAT_EQ(l.keys[1].v[0], 1.0f);
            EXPECT_FLOAT_EQ(l.keys[1].v[2], version >= 2 ? 0.3f : 0.0f);
            EXPECT_FLOAT_EQ(l.keys[1].v[7], 0.0f) << "after the skipped word of version 0";
            EXPECT_FLOAT_EQ(l.keys[1].v[15], 8.0f);
            m->Destroy(false);
        }
    }
    // No keys stored: one default key; more keys than the data holds: refused.
    AL zero;
    EXPECT_TRUE(Load(zero, Record(5, false, 0, 0), false));
    ASSERT_EQ(zero.layers[2].keys.size(), 1u);
    EXPECT_FLOAT_EQ(zero.layers[2].keys[0].v[9], 1.0f) << "the default key";
    AL huge;
    // The count claims 60000 keys per layer with two written, so the load has to fail instead of
    // reading past the end.
    EXPECT_FALSE(Load(huge, Record(5, false, 60000, 2), false));
}

// Only the times are set; the other values stay those of a default key. The assignment replaces
// the key a new layer starts with.
AL::Layer Timed(std::vector<float> times) {
    AL::Layer l;
    l.keys.assign(times.size(), AL::Key());
    for (size_t i = 0; i < times.size(); ++i) l.keys[i].v[0] = times[i];
    return l;
}

TEST(AnimatedLayers, TheSegmentSearchWrapsTheLoopAndStopsAtALoopOfNoLength) {
    // The last key's time is the loop length. With times 0, 1, 2 a time of 5.5 loses two loops of
    // 2 and gives 1.5, in the segment that starts at key 1. When all times are 0 there is no
    // length to wrap by, and the search ends at time 0 on the last key.
    struct Row {
        std::vector<float> times;
        float t;
        float time;
        uint16_t key;
    } rows[] = {
        {{0}, 5.0f, 0.0f, 0},           {{0, 1, 2}, 0.5f, 0.5f, 0}, {{0, 1, 2}, 1.5f, 1.5f, 1},
        {{0, 1, 2}, 2.5f, 0.5f, 0},     {{0, 1, 2}, 5.5f, 1.5f, 1}, {{0, 0, 0}, 3.0f, 0.0f, 2},
    };
    for (const Row& row : rows) {
        AL::Layer l = Timed(row.times);
        AL::FindSegment(l, row.t);
        EXPECT_FLOAT_EQ(l.time, row.time) << row.t;
        EXPECT_EQ(l.currentKey, row.key) << row.t;
    }
}

TEST(AnimatedLayers, TileFramesStepAlongTheAtlasFromTheTopAndTheAdvanceHappensOncePerFrame) {
    AL m;
    AL::Layer& l = m.layers[0];
    l.tileAnimation = 1;
    l.tileColumns = 4;
    l.tileRows = 2;
    // The atlas has 4 x 2 = 8 frames, and 0.3 x 8 = 2.4 selects frame 2 with 0.4 left over to
    // blend towards frame 3. Both lie in the first row, whose v offset is 0.5 because rows count
    // from the top.
    l.keys[0].v[2] = 0.3f;
    float v[AL::VertexRegisters][4], c[AL::PixelRegisters][4];
    m.Constants(v, c);
    // Frame 2 of 8 (fraction 0.4): scale 1/4, 1/2 and offset 0.5, 0.5;
    // the next frame 3 at offset 0.75, 0.5. Transposed: v[0] yields u.
    EXPECT_FLOAT_EQ(v[0][0], 0.25f);
    EXPECT_FLOAT_EQ(v[0][3], 0.5f);
    EXPECT_FLOAT_EQ(v[1][1], 0.5f);
    EXPECT_FLOAT_EQ(v[1][3], 0.5f);
    EXPECT_FLOAT_EQ(v[2][3], 0.75f);
    EXPECT_FLOAT_EQ(v[3][3], 0.5f);
    EXPECT_NEAR(c[4][1], 0.4f, 1e-5f);
    EXPECT_FLOAT_EQ(c[4][0], 1.0f) << "the key's blend factor";

    // Once per renderer frame, whatever the number of callers.
    Z3D_Renderer renderer;
    // The local renderer supplies the frame counter that limits the advance. The global pointer
    // must be put back before the test ends, or it would point at a destroyed object.
    Z3D_Renderer* previous = g_Z3DRenderer;
    g_Z3DRenderer = &renderer;
    // A loop of length 10 keeps the expected times 0.5 and 1.0 from wrapping.
    m.layers[1] = Timed({0, 10});
    m.layers[1].enabled = 1;
    const float savedFrameTime = SYS_FrameTimer().frameTime;
    SYS_FrameTimer().frameTime = 0.5f;
    m.Prepare(nullptr);
    m.Prepare(nullptr);
    EXPECT_FLOAT_EQ(m.layers[1].time, 0.5f);
    ++renderer.frameCounter;
    m.Prepare(nullptr);
    EXPECT_FLOAT_EQ(m.layers[1].time, 1.0f);
    m.Update();
    EXPECT_FLOAT_EQ(m.layers[1].time, 0.0f);
    SYS_FrameTimer().frameTime = savedFrameTime;
    g_Z3DRenderer = previous;
}

class AnimatedLayersPass : public materialeffect::EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        std::vector<const char*> defines;
        // A define's place in this list is its bit number in the pass masks: COLOR0_OP_0 is bit 1
        // and ALPHA3_OP_1 is bit 29. Reordering the list changes the masks the test expects.
        for (const char* d : {"USE_DEPTH_BIASED_TRANSP", "COLOR0_OP_0", "COLOR0_OP_1", "COLOR1_OP_0", "COLOR1_OP_1",
                              "COLOR1_OP_2", "COLOR1_OP_3", "COLOR2_OP_0", "COLOR2_OP_1", "COLOR2_OP_2", "COLOR2_OP_3",
                              "COLOR3_OP_0", "COLOR3_OP_1", "COLOR3_OP_2", "COLOR3_OP_3", "LAYER0_TEX_ANIM",
                              "LAYER1_TEX_ANIM", "LAYER2_TEX_ANIM", "LAYER3_TEX_ANIM", "LAYER0_PLANAR",
                              "LAYER1_PLANAR", "LAYER2_PLANAR", "LAYER3_PLANAR", "USE_ENV_MAP", "ALPHA1_OP_0",
                              "ALPHA1_OP_1", "ALPHA2_OP_0", "ALPHA2_OP_1", "ALPHA3_OP_0", "ALPHA3_OP_1"})
            defines.push_back(d);
        LoadEffects({{"material\\matanimlayers.fx", {"tech_MatAnimLayers"}, defines}});
        Z3D_AnimatedLayersTemplate().ResolveShaders();
        ASSERT_EQ(Z3D_AnimatedLayersTemplate().effectId, 1);
    }
    void TearDown() override {
        material->Destroy(false);
        // The template is shared between tests, so it is reset here and keeps no effect id from
        // this fixture's effects.
        Z3D_AnimatedLayersTemplate().Init();
        EffectTest::TearDown();
    }
    // Drops the old passes first so the packet reflects the fields as they are now. A reference
    // from an earlier call should not be kept across another one.
    Z3D_PassPacket& Build() {
        material->InvalidatePasses();
        material->ReleasePasses();
        material->BuildPasses();
        EXPECT_NE(material->passes[0], nullptr);
        return *material->passes[0];
    }
    // Half 0 is the vertex shader's mask and half 1 the pixel shader's, each stored as two words
    // with the low one first.
    static uint64_t Half(const Z3D_PassPacket& p, int half) {
        return uint64_t(p.orDefines[2 * half]) | uint64_t(p.orDefines[2 * half + 1]) << 32;
    }
    Z3D_Texture* Present(uint32_t i) {
        textures_.push_back(std::make_unique<Z3D_Texture>());
        // A made-up, non-null address marks the texture as present. It points at no real object
        // and must not be dereferenced.
        textures_.back()->gpuTexture = reinterpret_cast<void*>(uintptr_t(0x10000 + 0x100 * i));
        return textures_.back().get();
    }

    AL* material = new AL;

private:
    // Held by pointer, so the addresses given to layers stay valid as the vector grows. They also
    // outlive the material, which TearDown destroys first.
    std::vector<std::unique_ptr<Z3D_Texture>> textures_;
};

TEST_F(AnimatedLayersPass, EnabledLayersBindTheirStagesWithTheirOperationDefinesAndPlanarOnesTheVertexDefine) {
    material->layers[0].texture = Present(0);
    material->layers[0].colourOps = 3;
    material->layers[1].texture = Present(1);
    // Every operation bit is set on the disabled layer, so any of its defines leaking into the
    // masks would show.
    material->layers[1].colourOps = 0xF;
    material->layers[1].alphaOps = 3;
    material->layers[1].enabled = 0;
    material->layers[2].texture = Present(2);
    material->layers[2].enabled = 1;
    material->layers[2].colourOps = 0x4;
    material->layers[2].alphaOps = 0x2;
    material->layers[2].projection = 5;
    material->layers[3].enabled = 1;
    material->layers[3].tileAnimation = 1;
    material->useDepthBias = 1;
    Z3D_PassPacket& p = Build();
    ASSERT_EQ(p.textureCount, 2u) << "layer 1 disabled, layer 3 without a texture and no renderer";
    EXPECT_EQ(p.Textures()[0].stage, 0);
    EXPECT_EQ(p.Textures()[1].stage, 2);
    // Layer 0 gives bits 1 and 2, layer 2 gives 9 and 27. Layer 3 binds no stage yet still gives
    // its animation bit 18, and 11 and 29 from its default operations.
    const uint64_t both = 1ull << 1 | 1ull << 2 | 1ull << 9 | 1ull << 27 | 1ull << 18 | 1ull << 11 | 1ull << 29;
    EXPECT_EQ(Half(p, 0), both | 1ull << 21) << "LAYER2_PLANAR in the vertex half only";
    EXPECT_EQ(Half(p, 1), both | 1ull << 0) << "the depth bias in the pixel half only";
    EXPECT_GE(p.parameterCapacity, 272u) << "room for the world projection";
    EXPECT_EQ(p.vertexFloatStart, 17u);
    EXPECT_EQ(p.vertexFloatCount, 17u);
    EXPECT_EQ(p.pixelFloatStart, 4u);
    EXPECT_EQ(p.pixelFloatCount, 9u);
    // The vertex block starts at c17, so its register 16 is c33, the last of the 17.
    EXPECT_FLOAT_EQ(p.VertexFloats()[16 * 4], 0.01f) << "c33.x the depth bias";
}

}  // namespace
