/*
 * Checks the numbered blend, depth-stencil and sampler presets against tables of expected values.
 * Build makes the state objects through a state cache, and the tests read them back by index,
 * looking both at the packed description and at the Direct3D 9 values translated from it. Equal
 * descriptions are expected to give the same object, so some checks compare pointers. The full run
 * over depth modes and stencil variants uses the static description function and needs no cache.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/device/RenderPresets.h"

namespace {

TEST(RenderPresets, BlendPresetsTranslateAsTheTableSays) {
    // Declared before presets and so destroyed after it, which keeps the state objects there for
    // as long as presets can hand them out.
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
    // Several rows differ from another in one respect, so a mix-up shows: 18 is 1 with other alpha
    // factors, 20 is 0 with nothing written, and 23 subtracts. Rows with blending off still expect
    // the factors ONE and ZERO.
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
        // Asserted, since the checks below dereference it.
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
    // The first argument picks the depth mode and the second the stencil variant. Mode 4 tests
    // less-equal and writes depth, and variant 0 leaves the stencil off.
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
    // The same pointer, not merely equal values: both modes give one description, which is built
    // once and shared.
    EXPECT_EQ(presets.DepthStencil(3, 0), presets.DepthStencil(5, 0));  // mode 5 is mode 3
    // Variant 8 writes the stencil only with the device's capability.
    EXPECT_EQ(presets.DepthStencil(1, 8)->desc.writeMask, 0);
    // The last argument stands for the capability that Build was given as false above: with it the
    // write mask is 2, without it 0.
    EXPECT_EQ(Z3D_RenderPresets::DepthStencilDescription(1, 8, true).writeMask, 2);
}

// The sixteen stencil variants, as the world viewer defines them.
TEST(RenderPresets, StencilVariantsUnderEveryDepthMode) {
    // Both enums follow the order of D3DCMPFUNC and D3DSTENCILOP but start at 0, where Direct3D
    // starts at 1. The description stores these lower values: Equal is 2 here and D3DCMP_EQUAL is
    // 3. They cannot be compared with a translated state.
    enum : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
    enum : uint8_t { Keep, Zero, Replace, IncrSat, DecrSat, Invert, Incr, Decr };
    struct Variant {
        bool on;
        uint8_t compare, pass, fail, depthFail, readMask, writeMask, reference;
    } variants[16] = {
        {false, Always, Keep, Keep, Keep, 255, 255, 0},
        {true, Always, Replace, Keep, Keep, 0, 255, 0},
        {true, Always, Replace, Keep, Keep, 1, 3, 1},
        {true, Equal, Keep, Keep, Keep, 1, 0, 1},
        {true, Always, Replace, Keep, Keep, 0, 2, 0},
        {true, Always, Keep, Keep, Invert, 1, 2, 3},
        {true, Always, Replace, Keep, Keep, 0, 2, 2},
        {true, Always, Replace, Keep, Keep, 0, 3, 3},
        {true, Equal, Zero, Keep, Keep, 255, 2, 3},
        {true, Equal, Keep, Keep, Keep, 255, 0, 3},
        {true, Always, Replace, Keep, Keep, 0, 64, 64},
        {true, Always, Replace, Keep, Keep, 0, 64, 0},
        {true, Equal, Zero, Replace, Keep, 64, 64, 64},
        {true, Always, Replace, Keep, Keep, 0, 66, 2},
        {true, Always, Replace, Keep, Keep, 0, 255, 3},
        {true, Always, Replace, Replace, Replace, 3, 255, 3},
    };
    struct Mode {
        uint8_t compare;
        bool write;
    } modes[6] = {{Always, false}, {LessEqual, false}, {Greater, false}, {Always, true}, {LessEqual, true}, {Always, true}};
    for (uint32_t m = 0; m < 6; ++m)
        for (uint32_t v = 0; v < 16; ++v) {
            SCOPED_TRACE(testing::Message() << "mode " << m << " variant " << v);
            // Passes true for the capability, which the table relies on: variant 8 is listed with
            // write mask 2.
            const Z3D_DepthStencilDesc d = Z3D_RenderPresets::DepthStencilDescription(m, v, true);
            const Variant& e = variants[v];
            EXPECT_TRUE(d.DepthTest());
            EXPECT_EQ(d.DepthWrite(), modes[m].write);
            EXPECT_EQ(d.DepthFunc(), modes[m].compare);
            EXPECT_EQ(d.Stencil(), e.on);
            EXPECT_FALSE(d.TwoSided());
            EXPECT_TRUE(d.word0 & 0x10);
            EXPECT_EQ(d.stencilFunc, e.compare);
            // The three operations sit in the upper half of word0: pass in bits 16 to 19, fail in
            // 20 to 23, depth fail from 24 up. Variant 12, with Zero, Replace and Keep, gives 1, 2
            // and 0, so word0 >> 16 is 0x21. The last shift has no mask, so a stray bit above the
            // field would fail the test.
            EXPECT_EQ((d.word0 >> 16) & 0xF, e.pass);
            EXPECT_EQ((d.word0 >> 20) & 0xF, e.fail);
            EXPECT_EQ(d.word0 >> 24, e.depthFail);
            EXPECT_EQ(d.readMask, e.readMask);
            EXPECT_EQ(d.writeMask, e.writeMask);
            EXPECT_EQ(d.reference, e.reference);
            // Expected in all 96 combinations, although none is two-sided: the unused
            // counter-clockwise function has one fixed value, so it cannot make otherwise equal
            // descriptions differ.
            EXPECT_EQ(d.ccwFunc, Always);
            uint32_t words[3], mode3[3];
            d.Words(words);
            // Comparing the packed words covers the fields not checked one by one above.
            if (m == 5) {
                Z3D_RenderPresets::DepthStencilDescription(3, v, true).Words(mode3);
                EXPECT_EQ(std::memcmp(words, mode3, sizeof words), 0);
            }
        }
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
    // Preset 12 magnifies linearly but minifies by point, so the two filters cannot be set from
    // one value.
    EXPECT_EQ(presets.Sampler(12)->minFilter, D3DTEXF_POINT);
    // An index of 13 gives null, so a caller whose index may be out of range has to test the
    // result.
    EXPECT_EQ(presets.Sampler(13), nullptr);
}

}  // namespace
