/*
 * Checks how a state cache turns packed descriptions into shared, reference-counted state objects.
 * A description is looked up by its content: a match returns the existing object with one more
 * reference, otherwise a new object is made and its codes are translated to Direct3D 9 values. The
 * tests cover sharing, the keys kept outside the table, growth of the table, the translation with
 * its fallbacks, the blend factor bit and the hash functions. Every test that needs a cache builds
 * its own, so reference counts and slot counts start afresh.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/device/StateCache.h"

namespace {

TEST(StateCache, EqualDescriptionsShareOneObjectAndCountReferences) {
    Z3D_StateCache cache;
    Z3D_BlendDesc d;
    Z3D_BlendState* first = cache.GetBlendState(d);
    EXPECT_EQ(first->refCount, 2);  // the table's and the caller's
    Z3D_BlendDesc same;
    EXPECT_EQ(cache.GetBlendState(same), first);
    EXPECT_EQ(first->refCount, 3);
    Z3D_BlendDesc other;
    other.SetEnabled(true);
    // One changed bit field is enough for a separate object, and Used counts the two descriptions,
    // not the three calls.
    EXPECT_NE(cache.GetBlendState(other), first);
    EXPECT_EQ(cache.blend.Used(), 2u);
}

TEST(StateCache, EmptyKeysAreSharedWithoutEnteringTheTable) {
    Z3D_StateCache cache;
    Z3D_BlendDesc zero;
    // A blend description of all zero words, and sampler or depth-stencil descriptions of all one
    // bits, are the empty keys of their tables, so they cannot be stored as entries.
    zero.words[0] = zero.words[1] = 0;
    Z3D_BlendState* a = cache.GetBlendState(zero);
    EXPECT_EQ(cache.GetBlendState(zero), a);
    // Counted as for a table entry: one reference kept by the cache and one for each of the two
    // calls.
    EXPECT_EQ(a->refCount, 3);
    Z3D_SamplerDesc ones;
    std::memset(static_cast<void*>(&ones), 0xFF, sizeof ones);
    EXPECT_EQ(cache.GetSamplerState(ones), cache.GetSamplerState(ones));
    Z3D_DepthStencilDesc dsOnes;
    std::memset(static_cast<void*>(&dsOnes), 0xFF, sizeof dsOnes);
    EXPECT_EQ(cache.GetDepthStencilState(dsOnes), cache.GetDepthStencilState(dsOnes));
    EXPECT_EQ(cache.blend.Used() + cache.sampler.Used() + cache.depthStencil.Used(), 0u);
}

TEST(StateCache, TableDoublesBeforeTheInsertionPastThreeQuarters) {
    Z3D_StateCache cache;
    // 48 is three quarters of 64, so these entries fill the table to its limit without making it
    // grow; the 49th doubles it to 128 first.
    for (uint32_t i = 0; i < 48; ++i) {
        Z3D_SamplerDesc d;
        d.borderColor = i;
        cache.GetSamplerState(d);
    }
    EXPECT_EQ(cache.sampler.SlotCount(), 64u);
    Z3D_SamplerDesc next;
    next.borderColor = 1000;
    cache.GetSamplerState(next);
    EXPECT_EQ(cache.sampler.SlotCount(), 128u);
    // Every earlier description is found again after the rebuild.
    for (uint32_t i = 0; i < 48; ++i) {
        Z3D_SamplerDesc d;
        d.borderColor = i;
        // The three references are the table's, the one from the first loop and this one. A
        // description lost in the rebuild would get a new object with a count of 2, and Used would
        // pass 49.
        EXPECT_EQ(cache.GetSamplerState(d)->refCount, 3) << i;
    }
    EXPECT_EQ(cache.sampler.Used(), 49u);
}

TEST(StateCache, DescriptionsTranslateThroughTheCodeTables) {
    Z3D_StateCache cache;
    Z3D_DepthStencilDesc noTest(false, true);
    // With the depth test off this function is overridden: both the Direct3D value and the code
    // kept in the state's description say always.
    noTest.SetDepthFunc(2);
    Z3D_DepthStencilState* ds = cache.GetDepthStencilState(noTest);
    EXPECT_EQ(ds->depthFunc, D3DCMP_ALWAYS);
    EXPECT_EQ(ds->desc.DepthFunc(), 7u);
    Z3D_DepthStencilDesc stencil;
    stencil.SetDepthFunc(9);  // unknown: less-equal
    stencil.SetStencilOps(2, 6, 200);
    // 42 is not a known code and falls back to always, while 5 below is known and becomes
    // not-equal.
    stencil.stencilFunc = 42;
    stencil.ccwFunc = 5;
    ds = cache.GetDepthStencilState(stencil);
    EXPECT_EQ(ds->depthFunc, D3DCMP_LESSEQUAL);
    EXPECT_EQ(ds->pass, D3DSTENCILOP_REPLACE);
    EXPECT_EQ(ds->fail, D3DSTENCILOP_INCR);
    EXPECT_EQ(ds->depthFail, D3DSTENCILOP_KEEP);
    EXPECT_EQ(ds->stencilFunc, D3DCMP_ALWAYS);
    EXPECT_EQ(ds->ccwFunc, D3DCMP_NOTEQUAL);

    Z3D_SamplerDesc aniso;
    // One filter code sets all three filters: linear magnification, anisotropic minification and
    // point between mip levels.
    aniso.filter = 5;
    aniso.addressU = 0;
    aniso.addressV = 4;
    // An unknown address code falls back to wrap.
    aniso.addressW = 77;
    Z3D_SamplerState* ss = cache.GetSamplerState(aniso);
    EXPECT_EQ(ss->magFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(ss->minFilter, D3DTEXF_ANISOTROPIC);
    EXPECT_EQ(ss->mipFilter, D3DTEXF_POINT);
    EXPECT_EQ(ss->addressU, D3DTADDRESS_CLAMP);
    EXPECT_EQ(ss->addressV, D3DTADDRESS_BORDER);
    EXPECT_EQ(ss->addressW, D3DTADDRESS_WRAP);

    Z3D_BlendDesc b;
    b.SetEnabled(true);
    b.SetColorBlend(1, 4, 5, 0);  // subtract, src alpha, inv src alpha
    Z3D_BlendState* bs = cache.GetBlendState(b);
    EXPECT_EQ(bs->source, D3DBLEND_SRCALPHA);
    EXPECT_EQ(bs->destination, D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(bs->operation, D3DBLENDOP_SUBTRACT);
    EXPECT_EQ(bs->alphaSource, D3DBLEND_SRCALPHA);  // no separate alpha: the colour factors
    // Codes 4 and 5 mean other factors here than in SetColorBlend: the colour table reads them as
    // source alpha and its inverse, the alpha table as destination alpha and its inverse.
    b.SetAlphaBlend(3, 4, 5);
    bs = cache.GetBlendState(b);
    EXPECT_EQ(bs->alphaSource, D3DBLEND_DESTALPHA);
    EXPECT_EQ(bs->alphaDestination, D3DBLEND_INVDESTALPHA);
    EXPECT_EQ(bs->alphaOperation, D3DBLENDOP_MAX);
    EXPECT_EQ(bs->writeMasks, 0xFFFFu);
}

TEST(StateCache, BlendFactorBitFollowsTheLastSetter) {
    Z3D_BlendDesc b;
    // Source code 10 needs the constant blend factor, which raises the bit; the last argument, 5,
    // is kept in bits 26 to 28.
    b.SetColorBlend(0, 10, 1, 5);
    EXPECT_TRUE(b.UsesBlendFactor());
    EXPECT_EQ((b.words[0] >> 26) & 7, 5u);
    // The bit is rewritten by each setter from its own factors: this call clears it although the
    // colour source is still 10, and alpha source 7 below raises it again.
    b.SetAlphaBlend(0, 1, 2);
    EXPECT_FALSE(b.UsesBlendFactor());
    EXPECT_TRUE(b.SeparateAlpha());
    b.SetAlphaBlend(0, 7, 2);
    EXPECT_TRUE(b.UsesBlendFactor());
    b.SetEnabled(true);
    // Enabling and disabling move the low four bits together.
    EXPECT_EQ(b.words[0] & 0xF, 0xFu);
    b.SetEnabled(false);
    EXPECT_EQ(b.words[0] & 0xF, 0u);
}

TEST(StateCache, HashesAreOneAtATimeOverLittleEndianBytes) {
    // The one-at-a-time hash of the bytes 1 to 8, 1 to 12 and 1 to 16,
    // worked out byte by byte: the words are read lowest byte first.
    const uint32_t words[4] = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D};
    // The three calls share one array and read its first two, three or four words.
    EXPECT_EQ(HashTwoWords(words), 0xFB4E2CA0u);
    EXPECT_EQ(Z3D_HashThreeWords(words), 0xAAA4C460u);
    EXPECT_EQ(Z3D_HashFourWords(words), 0xF36D409Du);
}

}  // namespace
