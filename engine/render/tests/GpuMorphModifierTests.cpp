/*
 * Checks the GPU morph modifier from its stream record to the mesh packet. Records are written by
 * hand in both versions and byte orders and given to Load. The quantising tests fill a base and
 * two shapes directly and run Prepare or BuildStreams, which put a packed word per point into the
 * base's morphStreams and keep the matching scale in the modifier. Bytes and scale belong
 * together, and ApplyGpu passes the scale on to the packet.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "render/device/Packets.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GpuMorphModifier.h"
#include "testing/BigFileBuilder.h"

namespace {

// Modifiers are given up through Destroy, so a unique_ptr holding one needs this in place of
// delete.
struct ModifierDeleter {
    void operator()(Z3D_GeometryModifier* m) const { m->Destroy(); }
};

// Gives a float's bit pattern, so that it can be written through AppendU32 in either byte order:
// 0.75 becomes 0x3F400000.
uint32_t F(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(GpuMorphRecord, BothVersionsReadToTheirEnd) {
    for (bool big : {false, true})
        for (uint32_t v : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << v << (big ? " big" : ""));
            qeltest::Bytes b;
            qeltest::AppendU32(b, v, big);
            if (v < 2) qeltest::AppendU32(b, 0x99, big);  // read and dropped
            qeltest::AppendU32(b, 0, big);                // shape A
            qeltest::AppendU32(b, 0, big);                // shape B
            qeltest::AppendU32(b, F(0.75f), big);
            MemoryStream stream(b.data(), uint32_t(b.size()));
            StreamReader reader(&stream, big);
            // Load works as a factory: it is called on a temporary and returns a separate object
            // that the caller owns.
            std::unique_ptr<Z3D_GeometryModifier, ModifierDeleter> m(Z3D_GpuMorphModifier().Load(reader, nullptr));
            ASSERT_NE(m, nullptr);
            // The whole record must be consumed, 20 bytes for version 1 and 16 for version 2;
            // otherwise whatever follows in a stream would be read from the wrong place.
            EXPECT_EQ(reader.GetPosition(), b.size());
            EXPECT_EQ(static_cast<Z3D_GpuMorphModifier*>(m.get())->scale, 0.75f);
            EXPECT_NE(m->flags & Z3D_GeometryModifier::GpuSide, 0u);
            // One byte short, so the closing scale cannot be read whole and Load must return null.
            MemoryStream cut(b.data(), uint32_t(b.size() - 1));
            StreamReader cutReader(&cut, big);
            EXPECT_EQ(Z3D_GpuMorphModifier().Load(cutReader, nullptr), nullptr);
        }
}

// A base of three points and the two shapes; the modifier owns the shapes.
struct Morph {
    Morph(std::vector<Z3D_Vec3f> a, std::vector<Z3D_Vec3f> b) {
        base.points = {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}};
        modifier = new Z3D_GpuMorphModifier;
        base.AppendModifier(modifier);
        modifier->shapeA = new Z3D_geometric;
        modifier->shapeA->points = std::move(a);
        modifier->shapeB = new Z3D_geometric;
        modifier->shapeB->points = std::move(b);
    }
    // Axis 0 is the lowest byte of a point's word, 1 the next and 2 the third.
    uint8_t Byte(int stream, size_t point, int axis) const {
        return uint8_t(base.morphStreams[stream][point] >> (8 * axis));
    }
    Z3D_geometric base;
    Z3D_GpuMorphModifier* modifier;
};

TEST(GpuMorphStreams, OffsetsAreQuantisedWithOneSharedScale) {
    Morph m({{0, 0, 0}, {1, 1, 1}, {2, 0, 0}}, {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}});
    // Set to something other than 0 first, so that the reset by Prepare can be seen.
    m.base.vertexFormat = 0x20000000;
    m.modifier->Prepare();
    EXPECT_EQ(m.base.vertexFormat, 0u) << "the refresh is to rebuild the GPU data";
    EXPECT_NE(m.modifier->flags & Z3D_GpuMorphModifier::StreamsBuilt, 0u);
    ASSERT_EQ(m.base.morphStreams[0].size(), 3u);
    // No offset anywhere: every byte 0 and scale 0.
    EXPECT_EQ(m.base.morphStreams[0][1], 0u);
    EXPECT_EQ(m.base.morphStreams[1][2], 0u);
    EXPECT_EQ(m.modifier->scale, 0.0f);

    Morph n({{0.5f, 0, 0}, {1, 1, 1}, {2, 0, 0}}, {{0, 0, 0}, {1, 1, 0.5f}, {2, 0, 0}});
    n.modifier->BuildStreams();
    // The largest offset of either shape on any axis sets the scale m: +0.5 in A at point 0 and
    // -0.5 in B at point 1. Bytes then run from 0 for -m through 128 for no offset to 255 for +m.
    EXPECT_EQ(n.modifier->scale, 0.5f);
    EXPECT_EQ(n.Byte(0, 0, 0), 255u) << "+m";
    EXPECT_EQ(n.Byte(1, 1, 2), 0u) << "-m";
    EXPECT_EQ(n.Byte(0, 0, 1), 128u) << "a zero offset beside a non-zero one";
    EXPECT_EQ(n.Byte(1, 2, 0), 128u);
    EXPECT_EQ(n.base.morphStreams[0][0] >> 24, 0u);
    // A missing shape stands for the base itself.
    delete n.modifier->shapeB;
    // Cleared after the delete because BuildStreams looks at the pointer. Shape A still has an
    // offset, so the scale is not 0 and B's missing offsets read 128 instead of 0.
    n.modifier->shapeB = nullptr;
    n.modifier->BuildStreams();
    EXPECT_EQ(n.Byte(1, 1, 2), 128u);
}

TEST(GpuMorphStreams, TheScaleGoesToThePacket) {
    Z3D_GpuMorphModifier m;
    m.scale = 0.25f;
    Z3D_MeshPacket* p = Z3D_MeshPacket::Create(1, 1, 1, 1, 0, 0, false);
    ASSERT_NE(p, nullptr);
    const mth::Matrix4 matrix = mth::Matrix4::Identity();
    // The same matrix pointer comes back: the modifier adds a constant and does not replace the
    // transform.
    EXPECT_EQ(m.ApplyGpu(nullptr, &matrix, p), &matrix);
    EXPECT_EQ(p->constantCount, 1u);
    EXPECT_EQ(p->Constants()[3], 0.25f);
    Z3D_MeshPacket::Release(p);
    // A null packet is accepted; the matrix is simply handed back.
    EXPECT_EQ(m.ApplyGpu(nullptr, &matrix, nullptr), &matrix);
}

}  // namespace
