/*
 * Turns small preset indices into blend, depth-stencil and sampler descriptions, and fetches one
 * state object for each from the cache. The constant tables hold the numbers, the static
 * description methods unpack a row into a descriptor, and the build methods store what the cache
 * answers in the slots that Blend, DepthStencil and Sampler read. States and samplers are built
 * and released apart. An index out of range gives a default description, not an error.
 */
#include "render/device/RenderPresets.h"

namespace {

// The values count up from zero in this order and go into the descriptor as plain numbers, so a
// new name in the middle would change the rows that use the later ones.
enum Factor : uint8_t { Zero, One, SrcColor, InvSrcColor, SrcAlpha, InvSrcAlpha, DestColor, InvDestColor, DestAlpha,
                        InvDestAlpha, BlendFactor, InvBlendFactor };
// Numbered apart from Factor: source alpha is 2 here and 4 there, so names from the two lists
// cannot be swapped.
enum AlphaFactor : uint8_t { AZero, AOne, ASrcAlpha, AInvSrcAlpha };

// alphaSrc and alphaDst count only when separate is set; otherwise BlendDescription does not read
// them.
struct BlendRow {
    bool on;
    uint8_t op, src, dst;
    bool separate;
    uint8_t alphaSrc, alphaDst;
    uint16_t mask;
    uint8_t extra;
};

// Operation 2 is reverse subtract.
const BlendRow kBlend[Z3D_RenderPresets::BlendCount] = {
    {false, 0, One, Zero, false, 0, 0, 0xffff, 0},              // 0
    {true, 0, SrcAlpha, InvSrcAlpha, false, 0, 0, 0xffff, 0},   // 1
    {true, 0, One, InvSrcAlpha, false, 0, 0, 0xffff, 0},        // 2
    {true, 0, DestAlpha, InvDestAlpha, false, 0, 0, 0xffff, 0}, // 3
    {true, 0, DestAlpha, One, false, 0, 0, 0xffff, 0},          // 4
    {true, 0, One, One, false, 0, 0, 0xffff, 1},                // 5
    {true, 0, Zero, InvSrcColor, false, 0, 0, 0xffff, 1},       // 6
    {true, 0, InvSrcAlpha, SrcAlpha, false, 0, 0, 0xffff, 0},   // 7
    {true, 0, One, SrcAlpha, false, 0, 0, 0xffff, 0},           // 8
    {true, 0, InvDestAlpha, DestAlpha, false, 0, 0, 0xffff, 0}, // 9
    {true, 0, InvDestAlpha, One, false, 0, 0, 0xffff, 0},       // 10
    {true, 0, Zero, SrcColor, false, 0, 0, 0xffff, 2},          // 11
    {true, 0, Zero, SrcAlpha, false, 0, 0, 0xffff, 0},          // 12
    {true, 0, Zero, InvSrcAlpha, false, 0, 0, 0xffff, 0},       // 13
    {true, 0, SrcAlpha, One, false, 0, 0, 0xffff, 0},           // 14
    {true, 0, DestColor, SrcColor, false, 0, 0, 0xffff, 3},     // 15
    {true, 0, InvDestColor, One, false, 0, 0, 0xffff, 1},       // 16
    {true, 0, One, InvSrcColor, false, 0, 0, 0xffff, 1},        // 17
    {true, 0, SrcAlpha, InvSrcAlpha, true, AZero, AZero, 0xffff, 0},  // 18
    {true, 0, BlendFactor, One, false, 0, 0, 0xffff, 0},        // 19
    {false, 0, One, Zero, false, 0, 0, 0, 0},                   // 20
    {false, 0, One, Zero, false, 0, 0, 0x7777, 0},              // 21
    {false, 0, One, Zero, false, 0, 0, 0x8888, 0},              // 22
    {true, 2, SrcAlpha, One, false, 0, 0, 0xffff, 0},           // 23
    {true, 0, BlendFactor, InvBlendFactor, false, 0, 0, 0xffff, 0},  // 24
    {true, 0, Zero, SrcColor, false, 0, 0, 0x7777, 2},          // 25
    {true, 0, One, One, false, 0, 0, 0x7777, 1},                // 26
    {false, 0, One, Zero, false, 0, 0, 0x7777, 0},              // 27
    {true, 0, SrcAlpha, One, false, 0, 0, 0x7777, 0},           // 28
    {true, 0, SrcAlpha, InvSrcAlpha, false, 0, 0, 0x7777, 0},   // 29
    {true, 0, One, Zero, false, 0, 0, 0x7777, 0},               // 30
    {true, 0, One, Zero, false, 0, 0, 0x7777, 0},               // 31
    {true, 0, One, Zero, true, AZero, AInvSrcAlpha, 0x8888, 1}, // 32
    {false, 0, One, Zero, false, 0, 0, 0x8888, 0},              // 33
    {true, 0, SrcAlpha, InvSrcAlpha, true, AOne, AOne, 0xffff, 0},  // 34
    {true, 0, Zero, InvSrcColor, true, AOne, AOne, 0xffff, 1},  // 35
};

struct StencilRow {
    uint8_t compare, reference, readMask, writeMask, pass, fail, depthFail;
};
enum Compare : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum Op : uint8_t { Keep, ZeroOp, Replace, IncrSat, DecrSat, Invert, Incr, Decr };

// A write changes only the bits in writeMask: variant 6 (reference 2, mask 2) sets bit 1, variant
// 4 (reference 0, mask 2) clears it, and both keep the other bits. Variant 12 flips bit 0x40 where
// depth passes: a set bit passes the test and is zeroed, a clear one fails it and is written.
const StencilRow kStencil[Z3D_RenderPresets::StencilVariants] = {
    {0, 0, 0, 0, 0, 0, 0},                         // 0: off
    {Always, 0, 0, 0xff, Replace, Keep, Keep},     // 1
    {Always, 1, 1, 3, Replace, Keep, Keep},        // 2
    {Equal, 1, 1, 0, Keep, Keep, Keep},            // 3
    {Always, 0, 0, 2, Replace, Keep, Keep},        // 4
    {Always, 3, 1, 2, Keep, Keep, Invert},         // 5
    {Always, 2, 0, 2, Replace, Keep, Keep},        // 6
    {Always, 3, 0, 3, Replace, Keep, Keep},        // 7
    {Equal, 3, 0xff, 2, ZeroOp, Keep, Keep},       // 8 (write mask 0 without the capability)
    {Equal, 3, 0xff, 0, Keep, Keep, Keep},         // 9
    {Always, 0x40, 0, 0x40, Replace, Keep, Keep},  // 10
    {Always, 0, 0, 0x40, Replace, Keep, Keep},     // 11
    {Equal, 0x40, 0x40, 0x40, ZeroOp, Replace, Keep},  // 12
    {Always, 2, 0, 0x42, Replace, Keep, Keep},     // 13
    {Always, 3, 0, 0xff, Replace, Keep, Keep},     // 14
    {Always, 3, 3, 0xff, Replace, Replace, Replace},  // 15
};

struct DepthRow {
    uint8_t compare;
    bool write;
};
// The row number is the depth mode: 1 and 4 share the LessEqual compare and differ only in the
// depth write.
const DepthRow kDepth[Z3D_RenderPresets::DepthModes] = {
    {Always, false}, {LessEqual, false}, {Greater, false}, {Always, true}, {LessEqual, true}, {Always, true},
};

struct SamplerRow {
    uint8_t filter, address;
};
const SamplerRow kSampler[Z3D_RenderPresets::SamplerCount] = {
    {1, 0}, {4, 0}, {6, 0}, {2, 0}, {1, 1}, {4, 1}, {6, 1}, {1, 4}, {4, 4}, {2, 4}, {1, 2}, {4, 2}, {2, 2},
};

}  // namespace

Z3D_BlendDesc Z3D_RenderPresets::BlendDescription(uint32_t index) {
    Z3D_BlendDesc d;
    if (index >= BlendCount) return d;
    const BlendRow& r = kBlend[index];
    d.SetColorBlend(r.op, r.src, r.dst, r.extra);
    // Row 18 shows the use: its colours blend as in row 1, while two zero alpha factors make the
    // resulting alpha 0.
    if (r.separate) d.SetAlphaBlend(0, r.alphaSrc, r.alphaDst);
    d.SetWriteMask(r.mask);
    d.SetEnabled(r.on);
    return d;
}

Z3D_DepthStencilDesc Z3D_RenderPresets::DepthStencilDescription(uint32_t mode, uint32_t variant, bool stencilCap) {
    Z3D_DepthStencilDesc d(false, false);
    if (mode >= DepthModes || variant >= StencilVariants) return d;
    if (variant != 0) {
        const StencilRow& s = kStencil[variant];
        d.word0 = (d.word0 | 4u) & ~8u;  // stencil on, two-sided off
        d.stencilFunc = s.compare;
        d.reference = s.reference;
        d.readMask = s.readMask;
        // Without the capability variant 8 still tests for 3, but its zeroing reaches no bit, so
        // it acts like variant 9.
        d.writeMask = (variant == 8 && !stencilCap) ? 0 : s.writeMask;
        d.SetStencilOps(s.pass, s.fail, s.depthFail);
    }
    // Rewrites only bits 0 and 1, so the stencil bit set above survives: mode 4 with variant 3
    // ends with 7 in the low four bits.
    d.word0 = (d.word0 & ~3u) | 1u | (kDepth[mode].write ? 2u : 0u);
    d.SetDepthFunc(kDepth[mode].compare);
    return d;
}

Z3D_SamplerDesc Z3D_RenderPresets::SamplerDescription(uint32_t index) {
    Z3D_SamplerDesc d;
    if (index >= SamplerCount) return d;
    d.filter = kSampler[index].filter;
    d.addressU = d.addressV = d.addressW = kSampler[index].address;
    d.borderColor = 0;
    return d;
}

void Z3D_RenderPresets::Build(Z3D_StateCache* cache, bool stencilCap) {
    BuildStates(cache, stencilCap);
    BuildSamplers(cache);
}

void Z3D_RenderPresets::BuildStates(Z3D_StateCache* cache, bool stencilCap) {
    // The cache's tables fill in this order, as every build has made them.
    static constexpr uint8_t kCreationOrder[BlendCount] = {0,  27, 20, 21, 22, 5,  26, 14, 28, 23, 6,  32,
                                                           16, 31, 1,  29, 2,  3,  4,  7,  8,  9,  10, 11,
                                                           25, 19, 24, 18, 12, 13, 15, 30, 17, 33, 34, 35};
    // The slots are emptied without giving anything back, so references from an earlier build must
    // be returned through ReleaseStates first.
    for (Z3D_BlendState*& b : blend) b = nullptr;
    for (Z3D_DepthStencilState*& d : depthStencil) d = nullptr;
    // The order list names each of the 36 indices once; one left out would leave its slot null,
    // and SetBlendState would then do nothing for it.
    for (uint8_t i : kCreationOrder) blend[i] = cache->GetBlendState(BlendDescription(i));
    // Slots run by mode, then by variant, and DepthStencil reads them with the same sum: mode 4,
    // variant 3 is slot 4 * 16 + 3 = 67.
    for (uint32_t m = 0; m < DepthModes; ++m)
        for (uint32_t v = 0; v < StencilVariants; ++v)
            depthStencil[m * StencilVariants + v] = cache->GetDepthStencilState(DepthStencilDescription(m, v, stencilCap));
}

void Z3D_RenderPresets::BuildSamplers(Z3D_StateCache* cache) {
    for (uint32_t i = 0; i < SamplerCount; ++i) sampler[i] = cache->GetSamplerState(SamplerDescription(i));
}

namespace {
// Taking the array by reference lets N come from its type, so one helper serves three tables of
// different sizes; a pointer parameter would lose the size.
template <typename State, size_t N>
void DropAll(State* (&states)[N]) {
    for (State*& s : states) Z3D_DropStateReference(s);
}
}  // namespace

void Z3D_RenderPresets::ReleaseStates() {
    DropAll(blend);
    DropAll(depthStencil);
}

void Z3D_RenderPresets::ReleaseSamplers() { DropAll(sampler); }
