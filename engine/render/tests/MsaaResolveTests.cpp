/*
 * Checks which shader the multisample resolve runs and what state it leaves behind. Each test puts
 * its own wrapped textures into the renderer's source and destination fields, calls ResolveMsaa
 * for colour or depth, then reads back pixels, bound shaders and shader constants. The expected
 * shader is looked up in the same cache the renderer draws from, so pointers can be compared
 * directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "DeviceKit.h"
#include "render/device/Renderer.h"
#include "render/device/RenderPresets.h"
#include "render/device/ShaderCache.h"

namespace {

class MsaaResolveTest : public devicekit::RendererDeviceTest {
protected:
    void TearDown() override {
        // The tests overwrite these renderer fields with their own targets, so they are put back
        // before the base class tears the renderer down.
        r->msaaColor = r->backBufferColor;
        r->msaaDepth = r->backBufferDepth;
        r->resolvedColor = r->resolvedDepth = nullptr;
        RendererDeviceTest::TearDown();
    }
    // The pixel shader the cache holds for the technique and mask.
    IDirect3DPixelShader9* Expected(const char* technique, uint64_t mask) {
        Z3D_ShaderCache* cache = Z3D_ShaderSystem::Get()->Cache();
        // The same mask goes in for both shader stages, cut to its low 32 bits, with zero for the
        // other words of the key.
        const Z3D_ShaderPair p = cache->FindShaders(Z3D_MakeShaderKey(r->msaaEffect, Z3D_FindTechnique(r->msaaEffect, technique),
                                                                      uint32_t(mask), 0, uint32_t(mask), 0));
        return p.pixel ? static_cast<Z3D_GpuPixelShader*>(p.pixel)->Shader() : nullptr;
    }
};

TEST_F(MsaaResolveTest, TheColourSourceIsCopiedWithTheTechniqueOfItsSampleCount) {
    std::vector<uint32_t> ramp(16 * 8);
    // Every pixel gets a different colour, so a shifted, flipped or blended copy cannot pass. The
    // largest step, 127 * 0x010203 = 0x7FFF7D, stays below the alpha byte.
    for (uint32_t i = 0; i < ramp.size(); ++i) ramp[i] = 0xFF000000u | i * 0x010203u;
    struct Case {
        uint32_t flags;
        const char* technique;
    } cases[] = {{0, "tech_ResolveMSAA1X"}, {0x100, "tech_ResolveMSAA2X"}, {0x200, "tech_ResolveMSAA4X"},
                 {0x300, "tech_ResolveMSAA4X"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.technique);
        // The flags given to Wrap pick the technique; 0x200 and 0x300 share the 4X one.
        r->msaaColor = Wrap(Picture(16, 8, ramp), c.flags);
        r->msaaDepth = r->backBufferDepth;
        r->resolvedColor = Wrap(Target(16, 8), 0x40000);
        r->ResolveMsaa(true, false);
        EXPECT_EQ(Pixels(static_cast<Z3D_GpuTexture*>(r->resolvedColor->gpuTexture)), ramp);
        // Checked first, as two null shaders would compare equal on the next line.
        ASSERT_NE(Expected(c.technique, r->resolveColorMask), nullptr);
        EXPECT_EQ(device->BoundPixelShader(), Expected(c.technique, r->resolveColorMask));
        // The resolve must pop each context it pushes.
        EXPECT_EQ(r->RenderContextDepth(), 0u);
        EXPECT_EQ(device->CurrentDepthStencilState(), r->Presets()->DepthStencil(0, 0));
    }
    EXPECT_NE(r->resolveColorMask, 0u);
    // The masks have to differ, or the shader checks could not tell a colour resolve from a depth
    // resolve.
    EXPECT_NE(r->resolveDepthMask, r->resolveColorMask);
}

TEST_F(MsaaResolveTest, ADepthOnlyResolveStillTakesTheColourSourcesTexelSize) {
    // No colour destination is set here. The 32 x 4 size has unequal sides, so swapped width and
    // height would show.
    r->msaaColor = Wrap(Picture(32, 4, std::vector<uint32_t>(128, 0xFF000000u)), 0);
    r->resolvedDepth = r->backBufferDepth;
    r->ResolveMsaa(false, true);
    // What the vertex shader saw: the texel size of the 32 x 4 colour source.
    float c0[4] = {};
    device->D3D()->GetVertexShaderConstantF(0, c0, 1);
    EXPECT_FLOAT_EQ(c0[0], 1.0f / 32.0f);
    EXPECT_FLOAT_EQ(c0[1], 1.0f / 4.0f);
    EXPECT_EQ(device->BoundPixelShader(), Expected("tech_ResolveMSAA1X", r->resolveDepthMask));
}

TEST_F(MsaaResolveTest, ADepthOnlyResolveKeepsTheColourTheSceneDrewInTheBoundTarget) {
    // As the frame has it: the scene drawn into the multisampled colour
    // target, its depth resolved before the transparent buckets draw on.
    const uint32_t w = r->backBufferDepth->width, h = r->backBufferDepth->height;
    ASSERT_GT(w, 0u);
    // Made as large as the depth buffer, because the two are bound together below.
    r->msaaColor = Wrap(Target(uint16_t(w), uint16_t(h)), 0x100);
    // The depth source holds a colour unlike the one cleared into the scene, so a stray colour
    // write would change the pixels.
    r->msaaDepth = Wrap(Picture(uint16_t(w), uint16_t(h), std::vector<uint32_t>(size_t(w) * h, 0xFF800000u)), 0x100);
    r->resolvedDepth = r->backBufferDepth;
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, r->msaaColor, 0, 0);
    c->SetDepthTarget(r->backBufferDepth);
    // The targets reach the device only here, and the clear below works on what is bound.
    r->ApplyRenderContext();
    const uint32_t lit[4] = {0xFF3366CCu, 0, 0, 0};
    device->Clear(1, lit, 1.0f, 0);
    auto* scene = static_cast<Z3D_GpuTexture*>(r->msaaColor->gpuTexture);
    const std::vector<uint32_t> drawn = Pixels(scene);
    // Guards the later comparison: had the clear missed the target, unchanged pixels would prove
    // nothing.
    ASSERT_NE(drawn, std::vector<uint32_t>(size_t(w) * h, 0xFF000000u));
    r->ResolveMsaa(false, true);
    EXPECT_EQ(Pixels(scene), drawn);
    // What follows draws colour again.
    EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(0));
    r->PopRenderContext();
}

}  // namespace
