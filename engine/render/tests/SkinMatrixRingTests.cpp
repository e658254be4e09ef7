// The skinning-matrix ring on the device: texture sizes by project, rows by
// bone count, one texture a frame in turn, and a full frame refusing rows.

#include <gtest/gtest.h>

#include "DeviceKit.h"
#include "render/device/Packets.h"
#include "render/materials/SkinMatrixRing.h"

namespace {

// Building a ring for project 1 leaves the shared bone and row limits at that project's values, so
// the teardown puts back 128 and 256 before the base fixture shuts the device down.
class SkinMatrixRingTest : public devicekit::RendererDeviceTest {
protected:
    void TearDown() override {
        g_Z3D_SkinBones = 128;
        g_Z3D_SkinRows = 256;
        RendererDeviceTest::TearDown();
    }
};

TEST_F(SkinMatrixRingTest, TheGameHoldsFewerBonesAndRowsThanOtherProjects) {
    struct Row {
        int32_t project;
        // Width is in texels of 16 bytes, three to a bone: 128 bones give 384 and 35 bones give
        // 105. Height is the number of rows.
        uint16_t width, height;
    } rows[] = {{0, 384, 256}, {1, 105, 150}};
    for (const Row& row : rows) {
        Z3D_SkinMatrixRing ring(row.project);
        ASSERT_TRUE(ring.CreateTextures()) << row.project;
        for (uint32_t i = 0; i < 2; ++i) {
            EXPECT_EQ(ring.Texture(i)->desc.width, row.width) << row.project;
            EXPECT_EQ(ring.Texture(i)->desc.height, row.height) << row.project;
        }
        EXPECT_NE(ring.sampler, nullptr);
        EXPECT_FLOAT_EQ(ring.uStep, 1.0f / float(row.width));
    }
}

TEST_F(SkinMatrixRingTest, RowsAreSizedByTheirBonesAndAFullFrameRefusesMore) {
    Z3D_SkinMatrixRing ring(0);
    ASSERT_TRUE(ring.CreateTextures());
    Z3D_SkinMatrixRow record;
    uint8_t* data = nullptr;
    EXPECT_FALSE(ring.ReserveRow(record, data, 1)) << "not locked";
    ring.Lock();
    ASSERT_NE(ring.lock.data, nullptr);
    EXPECT_GE(ring.lock.rowPitch, 384u * 16u);
    // A bone takes three rows of four floats, 48 bytes, so 35 bones need 35 * 48 = 1680.
    for (const auto& [bones, size] : {std::pair{35u, 1680u}, {3u, 144u}, {1u, 48u}}) {
        ASSERT_TRUE(ring.ReserveRow(record, data, bones));
        EXPECT_EQ(record.size, size) << bones;
    }
    // Kept now because the refused call below sets data to null.
    uint8_t* const earlier = data;
    EXPECT_FALSE(ring.ReserveRow(record, data, 129)) << "more bones than a row holds";
    EXPECT_EQ(data, nullptr);
    // Without advancing, the same row.
    uint8_t* first = nullptr;
    ASSERT_TRUE(ring.ReserveRow(record, first, 2));
    EXPECT_EQ(first, earlier);
    // v points at the row's centre, (0 + 0.5) / 256, so sampling does not fall on the border
    // between two rows.
    EXPECT_FLOAT_EQ(record.v, 0.5f / 256.0f);
    EXPECT_EQ(record.kind, 102);
    EXPECT_EQ(record.texture, ring.Texture(0));
    // 255 of the 256 rows can be handed out. The loop ends with row at 255, where the next request
    // is refused.
    for (uint32_t i = 0; i < 255; ++i) {
        ASSERT_TRUE(ring.ReserveRow(record, data, 2)) << i;
        EXPECT_EQ(data, first + size_t(ring.lock.rowPitch) * i) << i;
        // The whole row is the caller's to write.
        std::memset(data, 0x3F, record.size);
        ++ring.row;
    }
    EXPECT_FALSE(ring.ReserveRow(record, data, 2)) << "row 0 is someone's this frame";
    EXPECT_EQ(data, nullptr);
    ring.Unlock();
    EXPECT_EQ(ring.lock.data, nullptr);
    ring.NextFrame();
    // This call locks the ring itself and leaves it locked for the caller to write. CommitRow then
    // advances the row and unlocks.
    ASSERT_TRUE(ring.LockAndReserveRow(record, data, 2));
    EXPECT_EQ(record.texture, ring.Texture(1));
    EXPECT_EQ(record.frame, 1u);
    ring.CommitRow();
    EXPECT_EQ(ring.row, 1u);
    EXPECT_EQ(ring.locked, 0u);
    ring.NextFrame();
    EXPECT_EQ(ring.current, 0u) << "two frames return to the first texture";
    EXPECT_EQ(ring.row, 0u);
    // A row bound to a packet: its texture, sampler and constant.
    Z3D_MeshPacket* packet = Z3D_MeshPacket::Create(0, 0, 0, 1, 0, 0, false);
    ASSERT_NE(packet, nullptr);
    // The record carries its own texture and coordinates, so it still binds texture 1 although the
    // ring has moved back to texture 0.
    record.Bind(*packet);
    EXPECT_EQ(packet->extraKind, 1);
    EXPECT_EQ(packet->extraResource, record.texture);
    EXPECT_FLOAT_EQ(packet->Constants()[0], record.uStep);
    EXPECT_FLOAT_EQ(packet->Constants()[1], record.v);
    Z3D_MeshPacket::Release(packet);
    // The 0x40000000 bit, which the skin modifier reports for two influences, selects variant 6;
    // without it the variant is 2.
    EXPECT_EQ(Z3D_SkinMatrixRing::GetShaderVariant(0x40000000u), 6u);
    EXPECT_EQ(Z3D_SkinMatrixRing::GetShaderVariant(0), 2u);
}

TEST_F(SkinMatrixRingTest, TheRendererMakesTheRingWithItsDeviceAndSwitchesItAtEveryFrameEnd) {
    ASSERT_NE(g_Z3D_SkinMatrixRing, nullptr);
    ASSERT_NE(g_Z3D_SkinMatrixRing->Texture(0), nullptr);
    ASSERT_NE(g_Z3D_SkinMatrixRing->Texture(1), nullptr);
    g_Z3D_SkinMatrixRing->row = 7;
    const uint32_t current = g_Z3D_SkinMatrixRing->current;
    // The qualified name calls the base class's EndFrame directly, so the switch is shown to
    // happen there and not in an override.
    r->Z3D_RendererBase::EndFrame();
    EXPECT_EQ(g_Z3D_SkinMatrixRing->current, 1 - current);
    EXPECT_EQ(g_Z3D_SkinMatrixRing->row, 0u);
    r->ReleaseDevice();
    EXPECT_EQ(g_Z3D_SkinMatrixRing, nullptr);
}

}  // namespace
