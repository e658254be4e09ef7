/*
 * Checks the helper functions that turn primitive types, multi-materials and object flags into
 * packet contents by calling them on small packets and reading the stored entries back. Capacities
 * are picked to run out at a chosen call, so each refusal can be told from a success. Fill
 * supplies materials whose layers build a known number of passes, and the draw and pass entries
 * are then compared with those layers. Packets are created and released within the test that uses
 * them, while the kit template and the global defines are shared by the whole process.
 */
#include <gtest/gtest.h>

#include "MaterialKit.h"
#include "render/device/GeometryBuffers.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/Packets.h"
#include "render/device/Renderer.h"
#include "render/materials/PacketHelpers.h"

namespace {

struct PrimitiveRow {
    uint32_t type, indices;
    uint8_t code;
    uint32_t primitives;
    bool indexed;
};

// Types 1 and 2 give two primitives fewer than indices, held at 0 for short input: 10 indices give
// 8, while 2 or 0 give 0. Type 3 divides by four and drops the rest, so 7 gives 1. The others
// divide by three, 7 giving 2. Types 5 and 0xFFFFFFFF take the same code as type 0, and type 4
// differs from it just in the indexed flag.
TEST(PacketPrimitives, EachTypeGivesItsCodeCountAndIndexedFlag) {
    const PrimitiveRow rows[] = {
        {1, 2, 4, 0, true},   {1, 3, 4, 1, true},    {1, 10, 4, 8, true}, {2, 0, 7, 0, true},
        {2, 6, 7, 4, true},   {3, 7, 2, 1, true},    {3, 8, 2, 2, true},  {0, 7, 0, 2, true},
        {0, 9, 0, 3, true},   {4, 9, 0, 3, false},   {5, 6, 0, 2, true},  {0xFFFFFFFFu, 3, 0, 1, true},
    };
    for (const PrimitiveRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << ", " << row.indices << " indices");
        const Z3D_PacketPrimitive p = Z3D_PacketPrimitiveOf(row.type, row.indices);
        EXPECT_EQ(p.code, row.code);
        EXPECT_EQ(p.primitives, row.primitives);
        EXPECT_EQ(p.indexed, row.indexed);
    }
}

TEST(PacketPrimitives, PlainDrawsAndTheirRangesFollowTheTable) {
    Z3D_RenderPacket* p = Z3D_RenderPacket::Create(1, 2, 0);
    ASSERT_NE(p, nullptr);
    // The arguments after the packet are first index, index count, type and material. Seven
    // indices of type 0 make 7 / 3 = 2 whole primitives, and the null material leaves pass count
    // and mask at 0 and the scale at 1.
    ASSERT_TRUE(Z3D_AddDraw(*p, 12, 7, 0, nullptr));
    ASSERT_TRUE(Z3D_AddDraw(*p, 0, 9, 4, nullptr));
    EXPECT_FALSE(Z3D_AddDraw(*p, 0, 3, 0, nullptr)) << "no third entry in a packet made for two";
    const Z3D_RenderPacket::Draw& a = p->Draws()[0];
    EXPECT_EQ(a.passCount, 0u);
    EXPECT_EQ(a.layerMask, 0u);
    EXPECT_EQ(a.biasScale, 1.0f);
    EXPECT_EQ(a.first, 12u);
    EXPECT_EQ(a.primitiveCount, 2u);
    EXPECT_EQ(a.flags, Z3D_RenderPacket::Draw::Indexed);
    EXPECT_EQ(p->Draws()[1].flags, 0u) << "type 4 draws without indices";
    // Rewrites entry 0 in place, so the reference taken above sees the change: 10 indices of type
    // 1 become 10 - 2 = 8 primitives.
    Z3D_SetDrawRangeOfType(*p, 0, 30, 10, 1);
    EXPECT_EQ(a.first, 30u);
    EXPECT_EQ(a.primitiveCount, 8u);
    Z3D_SetDrawRangeOfType(*p, 2, 1, 1, 0);  // past the entries: nothing
    Z3D_RenderPacket::Release(p);
}

materialkit::KitTemplate g_drawn("Z3D_material_KitDrawn");

// A multi-material of layers that build the given numbers of passes.
void Fill(Z3D_MultiMaterial& m, std::initializer_list<uint32_t> built) {
    // A failed ASSERT leaves this function but not the test that called it.
    ASSERT_TRUE(m.SetLayerCount(uint16_t(built.size())));
    uint16_t i = 0;
    for (uint32_t n : built) {
        auto* layer = static_cast<materialkit::KitMaterial*>(g_drawn.CreateMaterial());
        layer->passesToBuild = n;
        // Gives each layer a bit of its own, 0x100 for the first and 0x200 for the second, so a
        // pass entry's mask shows which layer it came from.
        layer->effectiveFlags = 0x100u << i;
        m.Layer(i++) = layer;
    }
}

TEST(PacketPasses, DrawEntriesCarryTheirMaterialsPassesFlagsAndAlpha) {
    Z3D_MultiMaterial three, two;
    Fill(three, {2, 1});
    Fill(two, {2});
    three.flagMask = 0x1234;
    three.alpha = 0.5f;
    three.flags = 0xE0;  // bit 7: not the plain opaque batch
    two.flags = 0x60;
    Z3D_RenderPacket* p = Z3D_RenderPacket::Create(1, 3, 5);
    ASSERT_NE(p, nullptr);
    // Uses three of the five pass entries, from layers of two passes and one. The next draw takes
    // the last two, so the third call with a material fails although a draw entry is still free.
    ASSERT_TRUE(Z3D_AddDraw(*p, 6, 7, 0, &three));
    ASSERT_TRUE(Z3D_AddDraw(*p, 0, 5, 1, &two));
    EXPECT_FALSE(Z3D_AddDraw(*p, 0, 3, 0, &two)) << "five pass entries are taken";
    // A refused draw must not leave a half-made entry behind; the draw without a material then
    // takes that third slot.
    EXPECT_EQ(p->drawCount, 2u);
    ASSERT_TRUE(Z3D_AddDraw(*p, 0, 3, 4, nullptr)) << "no passes needed";

    struct Row {
        uint8_t passCount, firstPass, primitive, flags;
        uint32_t layerMask, first, primitives;
        float alpha;
    };
    // The first pass is the sum of the pass counts before it: 0, then 3, then 3 + 2 = 5, even for
    // the last draw, which has none. Bit 7 in the first material's flags shows up as bit 0 of its
    // draw flags; the second material lacks it and keeps just Indexed.
    const Row rows[] = {
        {3, 0, 0, Z3D_RenderPacket::Draw::Indexed | 1, 0x1234, 6, 2, 0.5f},
        {2, 3, 4, Z3D_RenderPacket::Draw::Indexed, two.flagMask, 0, 3, 1.0f},
        {0, 5, 0, 0, 0, 0, 1, 1.0f},
    };
    for (uint32_t i = 0; i < 3; ++i) {
        const Z3D_RenderPacket::Draw& d = p->Draws()[i];
        const Row& r = rows[i];
        EXPECT_EQ(d.passCount, r.passCount) << i;
        EXPECT_EQ(d.firstPass, r.firstPass) << i;
        EXPECT_EQ(d.primitive, r.primitive) << i;
        EXPECT_EQ(d.flags, r.flags) << i;
        EXPECT_EQ(d.layerMask, r.layerMask) << i;
        EXPECT_EQ(d.first, r.first) << i;
        EXPECT_EQ(d.primitiveCount, r.primitives) << i;
        EXPECT_EQ(d.biasScale, r.alpha) << i;
    }
    // Read after the draws were added, in the order the entries must have: by draw, then by layer,
    // then by pass within the layer.
    Z3D_PassPacket* const passes[] = {three.Layer(0)->passes[0], three.Layer(0)->passes[1], three.Layer(1)->passes[0],
                                      two.Layer(0)->passes[0], two.Layer(0)->passes[1]};
    const uint32_t masks[] = {0x100, 0x100, 0x200, 0x100, 0x100};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(p->Passes()[i].pass, passes[i]) << i;
        // Without this check two null pointers would compare equal above and pass unnoticed.
        EXPECT_NE(passes[i], nullptr) << i;
        EXPECT_EQ(p->Passes()[i].layerMask, masks[i]) << i;
        EXPECT_EQ(p->Passes()[i].passBytes, passes[i]->blockSize) << i;
    }
    Z3D_RenderPacket::Release(p);
}

TEST(PacketPasses, MeshPacketsTakeOneDrawHeaderAndTheirPasses) {
    Z3D_MultiMaterial m;
    Fill(m, {1, 2});
    m.flagMask = 0x42;
    m.alpha = 0.25f;
    // An odd number of draw entries: the pass entries behind them stay
    // pointer-aligned (the sanitizer build checks the stores).
    Z3D_MeshPacket* p = Z3D_MeshPacket::Create(1, 3, 3, 0, 0, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(Z3D_SetPasses(*p, &m));
    // Two draw entries are still free here, so it is the pass capacity that refuses. Entry 1 below
    // belongs to the null material, which shows that the refused call added no draw header.
    EXPECT_FALSE(Z3D_SetPasses(*p, &m)) << "no room for three more passes";
    ASSERT_TRUE(Z3D_SetPasses(*p, nullptr));
    const Z3D_MeshPacket::Draw& a = p->Draws()[0];
    EXPECT_EQ(a.passCount, 3u);
    EXPECT_EQ(a.layerMask, 0x42u);
    EXPECT_EQ(a.biasScale, 0.25f);
    EXPECT_EQ(p->Passes()[2].pass, m.Layer(1)->passes[1]);
    const Z3D_MeshPacket::Draw& b = p->Draws()[1];
    EXPECT_EQ(b.passCount, 0u);
    EXPECT_EQ(b.layerMask, 0u);
    EXPECT_EQ(b.biasScale, 1.0f);
    Z3D_MeshPacket::Release(p);
}

// The renderer's two define values (each a pair of words) go into both
// masks of the packet by the groups of flags; what the masks held stays.
TEST(PacketObjectFlags, FlagGroupsPickTheirDefines) {
    // The defines are process-wide, so they are put back at the end for the tests that run later.
    const uint64_t saved[2] = {g_Z3D_GlobalDefines[Z3D_UseRli1], g_Z3D_GlobalDefines[Z3D_UseRli2]};
    g_Z3D_GlobalDefines[Z3D_UseRli1] = 0x0000000400000010ull;
    g_Z3D_GlobalDefines[Z3D_UseRli2] = 0x0000000800000020ull;
    // Bits 0x8, 0x1000 and 0x40000 pick the first define, 0x2000 and 0x8000 the second. 0x800F
    // holds a bit of both groups and gets both; 0x20000 and 0x4007 hold none and leave the masks
    // as they were.
    const struct {
        uint32_t flags;
        bool first, second;
    } cases[] = {{0x8, true, false},    {0x1000, true, false}, {0x40000, true, false}, {0x2000, false, true},
                 {0x8000, false, true}, {0x800F, true, true},  {0x3B, true, false},    {0x20000, false, false},
                 {0x4007, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        Z3D_MeshPacket* p = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
        ASSERT_NE(p, nullptr);
        // Seeds one word in each mask, so that a plain store in place of an OR would lose the bit.
        // With 0x800F the four words end as 0x31, 0xC, 0x30 and 0xD.
        p->orDefines[0] = p->orDefines[3] = 0x1;
        Z3D_SetObjectFlags(*p, c.flags);
        const uint32_t low = (c.first ? 0x10u : 0u) | (c.second ? 0x20u : 0u);
        const uint32_t high = (c.first ? 0x4u : 0u) | (c.second ? 0x8u : 0u);
        EXPECT_EQ(p->orDefines[0], low | 0x1u);
        EXPECT_EQ(p->orDefines[1], high);
        EXPECT_EQ(p->orDefines[2], low);
        EXPECT_EQ(p->orDefines[3], high | 0x1u);
        Z3D_MeshPacket::Release(p);
    }
    g_Z3D_GlobalDefines[Z3D_UseRli1] = saved[0];
    g_Z3D_GlobalDefines[Z3D_UseRli2] = saved[1];
}

TEST(GeometryBufferRelease, OnlyStaticAndDynamicHandlesAreReleased) {
    // Freed handles are caught by the sanitizer build when read again;
    // the foreign ones are read afterwards and freed here.
    Z3D_GeometryBuffer* dynamic = Z3D_GeometryBuffer::Create();
    Z3D_ReleaseGeometryBuffer(dynamic);
    Z3D_GeometryBuffer* fixed = Z3D_GeometryBuffer::Create();
    fixed->kindWord = Z3D_GeometryBuffer::KindStatic;
    Z3D_ReleaseGeometryBuffer(fixed);
    // The top two bits of the word hold the kind and the rest the stamp: 3u << 30 with 0x123 is
    // 0xC0000123, and Stamp() still gives 0x123. Handles of these two kinds stay with the caller,
    // hence the delete.
    for (uint32_t kind : {0u, 3u << 30}) {
        Z3D_GeometryBuffer* foreign = Z3D_GeometryBuffer::Create();
        foreign->kindWord = kind | 0x123;
        Z3D_ReleaseGeometryBuffer(foreign);
        EXPECT_EQ(foreign->Stamp(), 0x123u);
        delete foreign;
    }
    Z3D_ReleaseGeometryBuffer(nullptr);
}

}  // namespace
