#include <gtest/gtest.h>

#include "render/GeometryBuffers.h"
#include "render/Packets.h"
#include "render/materials/PacketHelpers.h"

namespace {

struct PrimitiveRow {
    uint32_t type, indices;
    uint8_t code;
    uint32_t primitives;
    bool indexed;
};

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
    ASSERT_TRUE(Z3D_AddPlainDraw(*p, 12, 7, 0));
    ASSERT_TRUE(Z3D_AddPlainDraw(*p, 0, 9, 4));
    EXPECT_FALSE(Z3D_AddPlainDraw(*p, 0, 3, 0)) << "no third entry in a packet made for two";
    const Z3D_RenderPacket::Draw& a = p->Draws()[0];
    EXPECT_EQ(a.passCount, 0u);
    EXPECT_EQ(a.layerMask, 0u);
    EXPECT_EQ(a.biasScale, 1.0f);
    EXPECT_EQ(a.first, 12u);
    EXPECT_EQ(a.primitiveCount, 2u);
    EXPECT_EQ(a.flags, Z3D_RenderPacket::Draw::Indexed);
    EXPECT_EQ(p->Draws()[1].flags, 0u) << "type 4 draws without indices";
    Z3D_SetDrawRangeOfType(*p, 0, 30, 10, 1);
    EXPECT_EQ(a.first, 30u);
    EXPECT_EQ(a.primitiveCount, 8u);
    Z3D_SetDrawRangeOfType(*p, 2, 1, 1, 0);  // past the entries: nothing
    Z3D_RenderPacket::Release(p);
}

TEST(GeometryBufferRelease, OnlyStaticAndDynamicHandlesAreReleased) {
    // Freed handles are caught by the sanitizer build when read again;
    // the foreign ones are read afterwards and freed here.
    Z3D_GeometryBuffer* dynamic = Z3D_GeometryBuffer::Create();
    Z3D_ReleaseGeometryBuffer(dynamic);
    Z3D_GeometryBuffer* fixed = Z3D_GeometryBuffer::Create();
    fixed->kindWord = Z3D_GeometryBuffer::KindStatic;
    Z3D_ReleaseGeometryBuffer(fixed);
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
