// The prototype material: its slots stored in their own order by version,
// and the pass's constants and switches.

#include <gtest/gtest.h>

#include "MaterialLoadKit.h"
#include "render/device/PassPacket.h"
#include "render/materials/PrototypeMaterial.h"

namespace {

using materialload::KeyOf;
using qeltest::Bytes;
using qeltest::ResourceBuilder;
using Prototype = materialload::MaterialReadTest;
using P = Z3D_PrototypeMaterial;

// Slots 0, 2, 1, 3 (and 4 from version 2): a dropped word, the key, the
// switch, r, g, b, a, the multiplier, then slot 0's alpha mask and
// threshold or slot 3's alpha mask.
Bytes PrototypeData(uint32_t version) {
    ResourceBuilder b;
    b.U32(version);
    if (version == 0) return b.Payload();
    // Keys are 0x900 plus the slot number, not the position, so the second record carries 0x902. A
    // reader that filled slots by position would leave 0x902 in slot 1 and fail the key check.
    for (uint32_t slot : {0u, 2u, 1u, 3u, 4u}) {
        if (slot == 4 && version < 2) break;
        b.U32(0xDDDDDDDD).U32(0x900 + slot).U32(1).F32(0.1f * float(slot + 1)).F32(0.2f).F32(0.3f).F32(0.4f);
        b.F32(2.0f);
        // These extra words belong to slots 0 and 3 alone. Reading them for another slot, or
        // skipping them here, shifts everything that follows.
        if (slot == 0) b.U32(1).F32(0.25f);
        if (slot == 3) b.U32(1);
    }
    b.F32(100.0f).F32(0.5f).F32(0.6f).F32(0.7f).F32(0.8f).F32(9.0f);
    b.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.5f).U32(0x3B);
    return b.Payload();
}

TEST_F(Prototype, SlotsAreReadInTheirStoredOrderAndTheSpareOneFromVersion2) {
    for (uint32_t version : {0u, 1u, 2u}) {
        auto* m = new P;
        const Bytes data = PrototypeData(version);
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, data, false, &at)) << version;
        // The read position must end at the payload's size, so neither a skipped word nor one read
        // too many goes unnoticed. For version 0 that is the four bytes of the version word.
        EXPECT_EQ(at, data.size()) << version;
        if (version == 0) {
            EXPECT_EQ(m->slots[0].enabled, 1u);
            EXPECT_EQ(m->slots[1].enabled, 0u);
            m->Destroy(false);
            continue;
        }
        for (uint32_t slot = 0; slot < 5; ++slot) {
            // Version 1 data stops before slot 4, which must then show a zero key and a first
            // colour component of 1.0 instead of 0.5.
            const bool stored = slot < 4 || version >= 2;
            EXPECT_EQ(KeyOf(m->slots[slot].texture), stored ? 0x900 + slot : 0u) << version << " " << slot;
            EXPECT_FLOAT_EQ(m->slots[slot].colour[0], stored ? 0.1f * float(slot + 1) : 1.0f) << slot;
        }
        EXPECT_EQ(m->slots[0].useAlphaMask, 1u);
        EXPECT_FLOAT_EQ(m->slots[0].alphaThreshold, 0.25f);
        EXPECT_EQ(m->slots[3].useAlphaMask, 1u);
        EXPECT_FLOAT_EQ(m->specularPower, 100.0f);
        EXPECT_FLOAT_EQ(m->beforeEnvironment, 0.5f);
        EXPECT_FLOAT_EQ(m->specularIntensity, 0.8f);
        EXPECT_FLOAT_EQ(m->afterSpecularPower, 9.0f);
        EXPECT_FLOAT_EQ(m->rimColour[3], 0.4f);
        EXPECT_FLOAT_EQ(m->scattering, 0.5f);
        EXPECT_EQ(m->options, 0x3Bu);
        EXPECT_EQ(m->GetProvidedFlags(), 0x8000061u);
        m->Destroy(false);
    }
}

TEST_F(Prototype, ThePassTakesItsSlotsAndTheSpecularCurve) {
    auto* m = new P;
    for (float power : {100.0f, 12.0f}) {
        m->specularPower = power;
        m->scattering = 1.0f;
        // The fields above are written directly, so the passes are invalidated by hand before they
        // are asked for again.
        m->InvalidatePasses();
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
        // At power 100 the curve gives 1 x 10000 + 1 = 10001. At 12 it gives 0.12^5 =
        // 0.0000248832, so 1.24883. The tolerance is wider for the large value because floats are
        // coarser there.
        const float* c = out[0]->PixelFloats();
        // (power / 100)^5 x 10000 + 1.
        EXPECT_NEAR(c[5], power == 100.0f ? 10001.0f : 1.24883f, power == 100.0f ? 0.01f : 1e-4f) << power;
        EXPECT_EQ(out[0]->vertexFloatStart, 12u);
        // A scattering of 1 gives 0.5, which fits 1 / (1 + scattering). The -1 case below would
        // make that divisor zero, and 1.0 is expected there.
        EXPECT_FLOAT_EQ(out[0]->VertexFloats()[0], 0.5f);
        EXPECT_FLOAT_EQ(out[0]->VertexFloats()[1], 0.5f);
    }
    m->scattering = -1.0f;
    m->InvalidatePasses();
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    EXPECT_FLOAT_EQ(out[0]->VertexFloats()[0], 1.0f) << "no division by a strength of -1";
    EXPECT_EQ(m->SetFloat4Param(0x10001, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    // The third of the four floats set under 0x10001 reads back through 0x10021, while 0x10024
    // still gives 1.0, which is none of the values just set.
    EXPECT_FLOAT_EQ(m->GetFloatParam(0x10021), 0.3f);
    EXPECT_FLOAT_EQ(m->GetFloatParam(0x10024), 1.0f);
    m->Destroy(false);
}

}  // namespace
