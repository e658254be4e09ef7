/*
 * Tests the render and mesh packets themselves: single blocks whose arrays have capacities fixed
 * at creation and are filled through Add calls that return false when full. Realloc either clears
 * and hands back the same block or replaces it, so the pointer passed in must not be used again
 * unless it comes back. The global statistics are compared with a snapshot or an earlier reading,
 * not with absolute numbers. Pass packets are referred to by the entries but released separately.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/device/Packets.h"
#include "render/device/PassPacket.h"

namespace {

// Goes from primitives back to indices. For five primitives, codes 0, 1 and 2 need 3, 2 and 4
// indices each, giving 15, 10 and 20; code 3 needs one each. Codes 4 and 7 add two to the count,
// code 5 adds one, and code 6 takes 2 * 5 + 2 = 12. A code past the table gives 0.
TEST(Packets, PrimitiveIndexCounts) {
    const uint32_t n = 5;
    const uint32_t expected[8] = {15, 10, 20, 5, 7, 6, 12, 7};
    for (uint32_t code = 0; code < 8; ++code) EXPECT_EQ(Z3D_PrimitiveIndexCount(code, n), expected[code]) << code;
    EXPECT_EQ(Z3D_PrimitiveIndexCount(8, n), 0u);
}

TEST(Packets, RenderPacketsAreReusedOnlyWhenBigEnoughAndCleared) {
    const Z3D_PacketStatistics before = g_Z3D_RenderPacketStats;
    Z3D_RenderPacket* p = Z3D_RenderPacket::Create(2, 3, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_Z3D_RenderPacketStats.count, before.count + 1);
    EXPECT_EQ(g_Z3D_RenderPacketStats.bytes, before.bytes + p->blockSize);
    EXPECT_FLOAT_EQ(p->parameters[3], 1.0f);
    // This stream, the draw entry and the two fields below make the block dirty, so the zeros
    // after Realloc prove a reset and not just untouched memory.
    ASSERT_TRUE(p->AddStream(nullptr, 32, 0));
    ASSERT_TRUE(p->AddDrawEntry(0, 10, 0, 2, 1, true, false, 1.0f));
    p->vertexCount = 99;
    p->defines[2] = 7;
    // Equal capacities: the same block, cleared.
    Z3D_RenderPacket* same = Z3D_RenderPacket::Realloc(p, 2, 3, 4);
    EXPECT_EQ(same, p);
    EXPECT_EQ(same->streamCount, 0u);
    EXPECT_EQ(same->drawCount, 0u);
    EXPECT_EQ(same->vertexCount, 0u);
    EXPECT_EQ(same->defines[2], 0u);
    // One array larger: a new block, the old one freed.
    Z3D_RenderPacket* bigger = Z3D_RenderPacket::Realloc(same, 2, 4, 4);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(bigger->drawCapacity, 4u);
    // The count stays one above the snapshot because the new block is counted in and the old one
    // out. The byte total must return exactly to its start, so a release has to subtract the same
    // block size that creation added.
    EXPECT_EQ(g_Z3D_RenderPacketStats.count, before.count + 1);
    Z3D_RenderPacket::Release(bigger);
    EXPECT_EQ(g_Z3D_RenderPacketStats.count, before.count);
    EXPECT_EQ(g_Z3D_RenderPacketStats.bytes, before.bytes);
}

TEST(Packets, DrawEntriesNumberTheirPassesOnFromTheEntriesBefore) {
    Z3D_RenderPacket* r = Z3D_RenderPacket::Create(1, 4, 8);
    Z3D_MeshPacket* m = Z3D_MeshPacket::Create(0, 4, 8, 0, 0, 0, false);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(m, nullptr);
    // Running sums give the first passes 0, 2, 2 and 5: an entry with no passes shares its first
    // index with the one that follows. Adding draw entries just reserves these numbers; no pass
    // entries are written here.
    const uint8_t passes[4] = {2, 0, 3, 1};
    for (uint8_t count : passes) {
        ASSERT_TRUE(r->AddDrawEntry(0, 1, 0, count, 1, false, false, 1.0f));
        ASSERT_TRUE(m->AddDrawEntry(count, 1, 1.0f));
    }
    const uint8_t firsts[4] = {0, 2, 2, 5};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r->Draws()[i].firstPass, firsts[i]) << i;
        EXPECT_EQ(m->Draws()[i].firstPass, firsts[i]) << i;
    }
    // Full: refused, nothing written past the array.
    EXPECT_FALSE(r->AddDrawEntry(0, 1, 0, 1, 1, false, false, 1.0f));
    EXPECT_FALSE(m->AddDrawEntry(1, 1, 1.0f));
    // The merged group's pass total follows its entries when stamped.
    const uint32_t stamp = Z3D_PacketStamp;
    Z3D_PacketStamp = 77;
    int owner = 0;
    // The group spans the first three entries, so Stamp totals 2 + 0 + 3 = 5 and leaves out the
    // fourth entry's pass. The group has to be set before the stamp, which is when the total is
    // worked out.
    r->SetMergedGroup(3, 0, 30, 0);
    r->Stamp(&owner);
    EXPECT_EQ(r->merged.passTotal, 5u);
    EXPECT_EQ(r->generation, 77u);
    Z3D_PacketStamp = stamp;
    EXPECT_EQ(r->owner, &owner);
    Z3D_RenderPacket::Release(r);
    Z3D_MeshPacket::Release(m);
}

TEST(Packets, PassEntriesRecordThePassPacketsBlockSize) {
    Z3D_PassPacketLayout layout;
    layout.vertexFloats = 3;
    Z3D_PassPacket* pass = Z3D_PassPacket::Create(layout);
    Z3D_RenderPacket* r = Z3D_RenderPacket::Create(0, 0, 2);
    Z3D_MeshPacket* m = Z3D_MeshPacket::Create(0, 0, 2, 0, 0, 0, false);
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(r->AddPassEntry(4, pass));
    // An entry may hold a null pass; its recorded size is then 0.
    ASSERT_TRUE(r->AddPassEntry(8, nullptr));
    ASSERT_TRUE(m->AddPassEntry(4, pass));
    ASSERT_TRUE(m->AddPassEntry(8, nullptr));
    for (const Z3D_PacketPassEntry* entries : {r->Passes(), m->Passes()}) {
        EXPECT_EQ(entries[0].layerMask, 4u);
        EXPECT_EQ(entries[0].pass, pass);
        EXPECT_EQ(entries[0].passBytes, pass->blockSize);
        EXPECT_EQ(entries[1].passBytes, 0u);
    }
    EXPECT_FALSE(r->AddPassEntry(1, pass));
    Z3D_RenderPacket::Release(r);
    Z3D_MeshPacket::Release(m);
    // Both packets pointed at this pass, and releasing them left it alive, so it is freed once
    // here, after its last user.
    Z3D_PassPacket::Release(pass);
}

TEST(Packets, AFreshMeshPacketDrawsEveryEntryWithUnrestrictedDefines) {
    Z3D_MeshPacket* m = Z3D_MeshPacket::Create(4, 2, 2, 8, 1, 1, true);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->enabledEntries, 0xFFFFFFFFu);
    // All ones for the AND mask and zeros for the OR mask are the neutral values: a mesh that sets
    // neither leaves the combined defines unchanged.
    for (uint32_t w : m->andDefines) EXPECT_EQ(w, 0xFFFFFFFFu);
    for (uint32_t w : m->orDefines) EXPECT_EQ(w, 0u);
    EXPECT_EQ(m->querySlot, Z3D_MeshPacket::NoQuery);
    EXPECT_EQ(m->colors[1], 0xFF000000u);
    EXPECT_FLOAT_EQ(m->biasScale, 1.0f);
    ASSERT_NE(m->Lights(), nullptr);
    m->Lights()->counts[0] = 3;
    m->enabledEntries = 1;
    m->andDefines[0] = 0;
    // Reused with the same capacities and flag: reset.
    Z3D_MeshPacket* same = Z3D_MeshPacket::Realloc(m, 4, 2, 2, 8, 1, 1, true);
    ASSERT_EQ(same, m);
    EXPECT_EQ(same->Lights()->counts[0], 0u);
    EXPECT_EQ(same->enabledEntries, 0xFFFFFFFFu);
    EXPECT_EQ(same->andDefines[0], 0xFFFFFFFFu);
    // Another forward-light flag is always a new block.
    const uint32_t made = g_Z3D_MeshPacketStats.count;
    // The capacities asked for are no larger than the old ones, so size alone would not call for a
    // new block. The draw capacity of 1 shows that the block was made afresh, and the unchanged
    // count that the old one was released.
    Z3D_MeshPacket* other = Z3D_MeshPacket::Realloc(same, 1, 1, 1, 1, 1, 1, false);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Lights(), nullptr);
    EXPECT_EQ(other->drawCapacity, 1u);
    EXPECT_EQ(g_Z3D_MeshPacketStats.count, made);
    Z3D_MeshPacket::Release(other);
}

TEST(Packets, CapacitiesPastTheirEightBitCountsAreRefused) {
    // 255 is the largest value an eight-bit count holds, so 256 is refused with a null packet. The
    // first mesh capacity has sixteen bits and fails from 0x10000 on.
    EXPECT_EQ(Z3D_RenderPacket::Create(256, 1, 1), nullptr);
    EXPECT_EQ(Z3D_RenderPacket::Create(1, 1, 256), nullptr);
    EXPECT_EQ(Z3D_MeshPacket::Create(0, 1, 1, 256, 1, 1, true), nullptr);
    EXPECT_EQ(Z3D_MeshPacket::Create(0x10000, 1, 1, 1, 1, 1, true), nullptr);
    // The largest layouts still fit the 16-bit block size.
    Z3D_RenderPacket* r = Z3D_RenderPacket::Create(255, 255, 255);
    Z3D_MeshPacket* m = Z3D_MeshPacket::Create(0xFFFF, 255, 255, 255, 255, 255, true);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(m, nullptr);
    // A block size that had wrapped around could come out below the offset of an array inside the
    // block.
    EXPECT_LT(m->textureOffset, m->blockSize);
    EXPECT_LT(r->passOffset, r->blockSize);
    Z3D_RenderPacket::Release(r);
    Z3D_MeshPacket::Release(m);
}

TEST(Packets, InstancesGoIntoTheConstantAreaWhileItHasRoom) {
    // Eight float4 constants hold two 64-byte records.
    Z3D_MeshPacket* m = Z3D_MeshPacket::Create(4, 1, 1, 8, 0, 0, false);
    ASSERT_NE(m, nullptr);
    // All entries of the upper rows differ, so a transposed copy cannot be mistaken for a straight
    // one: element [1][0] reads 4 when copied and 2 when transposed.
    mth::Matrix4 t{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 1}}};
    const float where[3] = {10, 11, 12};
    // The area is 8 * 16 = 128 bytes and a record takes 64, so the third instance is refused and
    // the count stays at 2.
    ASSERT_TRUE(m->AddInstance(t, 0xAABBCCDDu, where));
    ASSERT_TRUE(m->AddInstanceTransposed(t, 5, where));
    EXPECT_FALSE(m->AddInstance(t, 6, where));
    EXPECT_EQ(m->instanceCount, 2u);
    const auto* records = reinterpret_cast<const Z3D_InstanceRecord*>(m->Constants());
    EXPECT_EQ(records[0].transform[1][0], 4.0f);  // rows as they are
    EXPECT_EQ(records[0].value, 0xAABBCCDDu);
    EXPECT_EQ(records[1].transform[1][0], 2.0f);  // transposed
    EXPECT_EQ(records[1].transform[0][3], 10.0f);  // the translation in the fourth column
    EXPECT_EQ(records[1].position[2], 12.0f);
    m->own.position[0] = -1.0f;
    m->own.value = 9;
    // Stores the matrix transposed, as AddInstanceTransposed does: [0][1] takes the 4 from row 1
    // and [0][3] the 10 from the translation row.
    m->SetTransform(t);
    EXPECT_EQ(m->own.transform[0][1], 4.0f);
    EXPECT_EQ(m->own.transform[0][3], 10.0f);
    // Only the transform: the object's position and value stay.
    EXPECT_EQ(m->own.position[0], -1.0f);
    EXPECT_EQ(m->own.value, 9u);
    EXPECT_EQ(m->LockInstances(0), nullptr);
    // Constants cut to the area; the extra binding goes.
    float many[12 * 4];
    for (int i = 0; i < 48; ++i) many[i] = float(i);
    m->extraKind = 2;
    // Twelve constants are 48 floats but the area holds 32, so index 31 is the last one written.
    // They land in the same memory as the instance records, which is why those are checked first.
    m->SetConstants(12, many);
    EXPECT_EQ(m->Constants()[31], 31.0f);
    EXPECT_EQ(m->extraKind, 0u);
    Z3D_MeshPacket::Release(m);
}

TEST(Packets, DrawDefinesCombineViewMeshAndGeometryUnderTheMeshMask) {
    Z3D_RenderPacket* r = Z3D_RenderPacket::Create(0, 0, 0);
    Z3D_MeshPacket* m = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(m, nullptr);
    // The geometry's defines are reached through this link, so it has to be set before
    // DrawDefines.
    m->render = r;
    r->defines[0] = 0x1;
    m->orDefines[0] = 0x2;
    m->orDefines[3] = 0x10;
    m->andDefines[0] = ~0x4u;
    const uint32_t view[4] = {0x4 | 0x8, 0, 0, 0};
    uint32_t out[4];
    m->DrawDefines(view, out);
    // Word 0 gathers 0x1 from the geometry, 0x2 from the mesh and 0xC from the view, and the mesh
    // mask takes out 0x4, leaving 0xB. Word 3 keeps the mask's initial all ones, so 0x10 comes
    // through.
    EXPECT_EQ(out[0], 0x1u | 0x2u | 0x8u);
    EXPECT_EQ(out[3], 0x10u);
    Z3D_RenderPacket::Release(r);
    Z3D_MeshPacket::Release(m);
}

}  // namespace
