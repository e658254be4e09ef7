#include <gtest/gtest.h>

#include "render/RenderPresets.h"

namespace {

TEST(RenderPresets, BlendPresetsTranslateAsTheTableSays) {
    Z3D_StateCache cache;
    Z3D_RenderPresets presets;
    presets.Build(&cache, true);
    struct Case {
        uint32_t index;
        bool on;
        D3DBLEND src, dst, alphaSrc, alphaDst;
        D3DBLENDOP op;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xffff},
        {1, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0xffff},
        {18, true, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xffff},
        {20, false, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0},
        {23, true, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0xffff},
        {24, true, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR, D3DBLEND_BLENDFACTOR, D3DBLEND_INVBLENDFACTOR,
         D3DBLENDOP_ADD, 0xffff},
        {32, true, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x8888},
        {35, true, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0xffff},
    };
    for (const Case& c : cases) {
        const Z3D_BlendState* s = presets.Blend(c.index);
        ASSERT_NE(s, nullptr) << c.index;
        EXPECT_EQ(s->desc.Enabled(), c.on) << c.index;
        EXPECT_EQ(s->source, c.src) << c.index;
        EXPECT_EQ(s->destination, c.dst) << c.index;
        EXPECT_EQ(s->alphaSource, c.alphaSrc) << c.index;
        EXPECT_EQ(s->alphaDestination, c.alphaDst) << c.index;
        EXPECT_EQ(s->operation, c.op) << c.index;
        EXPECT_EQ(s->writeMasks, c.mask) << c.index;
    }
    EXPECT_TRUE(presets.Blend(24)->desc.UsesBlendFactor());
    EXPECT_EQ((presets.Blend(15)->desc.words[0] >> 26) & 7, 3u);
    // Presets 30 and 31 are the same description: one shared object.
    EXPECT_EQ(presets.Blend(30), presets.Blend(31));
}

TEST(RenderPresets, DepthStencilPresetsCombineModeAndVariant) {
    Z3D_StateCache cache;
    Z3D_RenderPresets presets;
    presets.Build(&cache, false);
    const Z3D_DepthStencilState* s = presets.DepthStencil(4, 0);
    EXPECT_TRUE(s->desc.DepthTest());
    EXPECT_TRUE(s->desc.DepthWrite());
    EXPECT_FALSE(s->desc.Stencil());
    EXPECT_EQ(s->depthFunc, D3DCMP_LESSEQUAL);
    s = presets.DepthStencil(2, 12);
    EXPECT_EQ(s->depthFunc, D3DCMP_GREATER);
    EXPECT_FALSE(s->desc.DepthWrite());
    EXPECT_TRUE(s->desc.Stencil());
    EXPECT_FALSE(s->desc.TwoSided());
    EXPECT_EQ(s->stencilFunc, D3DCMP_EQUAL);
    EXPECT_EQ(s->pass, D3DSTENCILOP_ZERO);
    EXPECT_EQ(s->fail, D3DSTENCILOP_REPLACE);
    EXPECT_EQ(s->desc.reference, 0x40);
    EXPECT_EQ(presets.DepthStencil(0, 5)->depthFail, D3DSTENCILOP_INVERT);
    EXPECT_EQ(presets.DepthStencil(3, 0), presets.DepthStencil(5, 0));  // mode 5 is mode 3
    // Variant 8 writes the stencil only with the device's capability.
    EXPECT_EQ(presets.DepthStencil(1, 8)->desc.writeMask, 0);
    EXPECT_EQ(Z3D_RenderPresets::DepthStencilDescription(1, 8, true).writeMask, 2);
}

TEST(RenderPresets, SamplerPresets) {
    Z3D_StateCache cache;
    Z3D_RenderPresets presets;
    presets.Build(&cache, true);
    EXPECT_EQ(presets.Sampler(2)->minFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(presets.Sampler(2)->mipFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(presets.Sampler(2)->addressU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(presets.Sampler(5)->addressW, D3DTADDRESS_WRAP);
    EXPECT_EQ(presets.Sampler(8)->addressV, D3DTADDRESS_BORDER);
    EXPECT_EQ(presets.Sampler(12)->addressU, D3DTADDRESS_MIRROR);
    EXPECT_EQ(presets.Sampler(12)->magFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(presets.Sampler(12)->minFilter, D3DTEXF_POINT);
    EXPECT_EQ(presets.Sampler(13), nullptr);
}

}  // namespace
