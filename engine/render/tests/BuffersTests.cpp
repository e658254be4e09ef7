/*
 * Exercises the buffer classes, mostly on a bare Direct3D 9 device, from the translation of lock
 * flags up to the pools built on them. Plain vertex and index buffers are locked and taken through
 * a lost device, for which the dynamic ones must be listed. The dynamic geometry pool hands out
 * offsets that move forward until NewFrame flips to the other pair, so its tests call Create and
 * then NewFrame before they lock. Index stream sets and static handles are checked for what is
 * kept and what is replaced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "d3d9_compat.h"
#include "render/device/Buffers.h"
#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"

namespace {

// Direct3D 9 accepts discard and no-overwrite only on buffers created dynamic, so for others the
// request loses that flag instead of failing: usage 0 with a discard request gives
// D3DLOCK_NOSYSLOCK alone.
TEST(BufferLockFlags, DiscardAndNoOverwriteOnlyOnDynamicBuffers) {
    struct Case {
        uint32_t usage, lock;
        bool vertex;
        uint32_t expected;
    };
    const Case cases[] = {
        {Z3D_BufferDynamic, Z3D_LockDiscard, true, D3DLOCK_NOSYSLOCK | D3DLOCK_DISCARD},
        {0, Z3D_LockDiscard, true, D3DLOCK_NOSYSLOCK},
        {Z3D_BufferDynamic, Z3D_LockNoOverwrite, false, D3DLOCK_NOSYSLOCK | D3DLOCK_NOOVERWRITE},
        {0, Z3D_LockReadOnly, true, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY},
        {Z3D_BufferWriteOnly, Z3D_LockReadOnly, true, D3DLOCK_NOSYSLOCK},  // a write-only vertex buffer
        {Z3D_BufferWriteOnly, Z3D_LockReadOnly, false, D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Z3D_BufferLockFlags(c.usage, c.lock, c.vertex), c.expected) << c.usage << " " << c.lock;
}

class BufferDevice : public devicekit::BareDeviceTest {};

TEST_F(BufferDevice, DynamicBuffersComeBackAfterAResetAndStaticOnesAreNeverListed) {
    const uint32_t before = device->ResettableCount();
    {
        Z3D_VertexBuffer dynamic(256, Z3D_BufferDynamic | Z3D_BufferWriteOnly);
        Z3D_VertexBuffer fixed(256, Z3D_BufferWriteOnly);
        Z3D_IndexBuffer indices(100, Z3D_BufferDynamic | Z3D_BufferIndex32);
        ASSERT_NE(dynamic.Buffer(), nullptr);
        ASSERT_NE(fixed.Buffer(), nullptr);
        // The index buffer is sized by a count of indices, 100 x 4 bytes, where the vertex buffers
        // take bytes.
        EXPECT_EQ(indices.byteSize, 400u);
        EXPECT_EQ(device->ResettableCount(), before + 2);

        void* data = nullptr;
        // A size of 0 locks the whole buffer, which the 256-byte fill below relies on.
        ASSERT_TRUE(fixed.Lock(&data, 0, 0, Z3D_LockDiscard));
        EXPECT_TRUE(fixed.flags & Z3D_BufferLocked);
        std::memset(data, 7, 256);
        fixed.Unlock();
        EXPECT_FALSE(fixed.flags & Z3D_BufferLocked);
        // 200 + 100 is 300, beyond the 256 bytes. data still holds the pointer of the earlier
        // lock, so the null check shows that a refused lock clears it.
        EXPECT_FALSE(dynamic.Lock(&data, 200, 100, 0));  // past the end
        EXPECT_EQ(data, nullptr);

        IDirect3DVertexBuffer9* old = fixed.Buffer();
        // Direct3D 9 refuses a reset while default-pool resources exist, and dynamic buffers
        // cannot be managed. Their device objects must go and be made anew, while the index count
        // and index size survive in the wrapper.
        d3d9compat::MarkDeviceLost(device->D3D());
        EXPECT_TRUE(device->HandleDeviceLost(true));
        EXPECT_NE(dynamic.Buffer(), nullptr);
        EXPECT_EQ(fixed.Buffer(), old);  // managed: kept through the reset
        EXPECT_EQ(indices.indexCount, 100u);
        EXPECT_EQ(indices.IndexSize(), 4u);
        ASSERT_TRUE(indices.Lock(&data, 10, 10, Z3D_LockDiscard));
        indices.Unlock();
    }
    // The block's end destroyed the buffers; one left on the list would be reached by the next
    // reset after its memory is gone.
    EXPECT_EQ(device->ResettableCount(), before);
}

TEST_F(BufferDevice, DynamicGeometryFillsFrontToBackAndFlipsPairsEachFrame) {
    Z3D_DynamicGeometry geometry;
    ASSERT_TRUE(geometry.Create());
    // The first NewFrame moves from pair 0 to pair 1, hence the check against vertices[1]; the one
    // at the end returns to pair 0 and rewinds the offset.
    geometry.NewFrame();
    Z3D_GeometryBuffer handle;
    void* data = nullptr;
    ASSERT_TRUE(geometry.LockVertices(64, 5, &handle, &data));
    geometry.UnlockVertices();
    EXPECT_EQ(handle.offset, 0u);
    EXPECT_EQ(handle.Kind(), Z3D_GeometryBuffer::KindDynamic);
    EXPECT_EQ(handle.FormatId(), 5u);
    EXPECT_EQ(handle.Stamp(), geometry.frameCounter & 0xFFFFFF);
    EXPECT_EQ(handle.buffer, geometry.vertices[1]);
    Z3D_VertexBuffer* vb = nullptr;
    uint32_t offset = 0;
    // 100 rounded up to the alignment of 16 is 112, and 10 bytes more leave the pool at 122.
    geometry.vertexOffset = 100;
    ASSERT_TRUE(geometry.ReserveVertices(10, &vb, &offset, 16));
    EXPECT_EQ(offset, 112u);
    EXPECT_EQ(geometry.vertexOffset, 122u);
    // A frame's writes stay inside the buffer: past its end nothing is locked.
    EXPECT_FALSE(geometry.LockVertices(Z3D_DynamicGeometry::VertexBytes, 0, &handle, &data));
    EXPECT_EQ(data, nullptr);
    Z3D_IndexStream stream;
    // The result is the first index of the range, counted in indices and not bytes: after six
    // 2-byte indices the next lock gives 6. No room is -1, since 0 is a valid start.
    EXPECT_EQ(geometry.LockIndices(6, 2, &stream, &data), 0);
    geometry.UnlockIndices();
    EXPECT_EQ(stream.shared, 1u);
    EXPECT_EQ(geometry.LockIndices(6, 2, &stream, &data), 6);
    geometry.UnlockIndices();
    EXPECT_EQ(geometry.LockIndices(Z3D_DynamicGeometry::IndexCount, 2, &stream, &data), -1);
    geometry.NewFrame();
    EXPECT_EQ(geometry.currentVertices, geometry.vertices[0]);
    EXPECT_EQ(geometry.vertexOffset, 0u);
}

// The quad indices all pooled quad draws share: written once, grown only,
// and a buffer the pool outgrew is kept while draws built with it earlier
// in the frame may still read it.
TEST_F(BufferDevice, TheSharedQuadIndicesOnlyGrowAndAnOutgrownBufferOutlivesTheFramesDraws) {
    Z3D_DynamicGeometry geometry;
    ASSERT_TRUE(geometry.Create());
    geometry.NewFrame();
    auto read = [](Z3D_IndexBuffer* b, uint32_t first, uint32_t count) {
        std::vector<uint16_t> out(count);
        void* data = nullptr;
        if (b && b->Lock(&data, first, count, Z3D_LockReadOnly)) {
            std::memcpy(out.data(), data, size_t(count) * 2);
            b->Unlock();
        }
        return out;
    };
    // Quad q draws vertices 4q to 4q + 3 as the triangles 4q + {0, 1, 2} and 4q + {2, 3, 0}, so
    // three quads take 18 indices.
    Z3D_IndexBuffer* small = geometry.QuadIndices(3);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->IndexSize(), 2u);
    EXPECT_EQ(small->indexCount, 18u);
    EXPECT_EQ(read(small, 0, 18), (std::vector<uint16_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 8, 9, 10, 10, 11, 8}));
    EXPECT_EQ(geometry.QuadIndices(2), small) << "never shrinks";
    EXPECT_EQ(geometry.QuadIndexQuads(), 3u);

    small->AddReference();  // watched: the pool's reference is the other
    // The pool lets its reference to the outgrown buffer go at the second NewFrame: the count is 2
    // after growing, 2 after one frame and 1 after two.
    Z3D_IndexBuffer* grown = geometry.QuadIndices(1000);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, small);
    EXPECT_EQ(read(grown, 6 * 999, 6), (std::vector<uint16_t>{3996, 3997, 3998, 3998, 3999, 3996}));
    EXPECT_EQ(small->refCount, 2u) << "kept for the draws built with it this frame";
    geometry.NewFrame();
    EXPECT_EQ(small->refCount, 2u) << "the frame's draws may still be in flight";
    geometry.NewFrame();
    EXPECT_EQ(small->refCount, 1u) << "given back two frames on";
    small->DropReference();
    EXPECT_EQ(geometry.QuadIndices(500), grown);

    // 16-bit indices reach 16,384 quads.
    EXPECT_EQ(geometry.QuadIndices(Z3D_DynamicGeometry::MaxQuads + 1), nullptr);
    // This many quads use 65,536 vertices, so the last index is 65535, the largest 16-bit value;
    // another quad would wrap to 0.
    Z3D_IndexBuffer* all = geometry.QuadIndices(Z3D_DynamicGeometry::MaxQuads);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(read(all, 6 * (Z3D_DynamicGeometry::MaxQuads - 1), 6),
              (std::vector<uint16_t>{65532, 65533, 65534, 65534, 65535, 65532}));
}

TEST_F(BufferDevice, StaticHandlesAndIndexStreamSets) {
    Z3D_GeometryBuffer* h = Z3D_CreateGeometryBuffer(48, "test", false);
    EXPECT_EQ(h->kindWord, Z3D_GeometryBuffer::KindStatic);
    void* data = nullptr;
    g_Z3D_GeometryFrame = 77;
    ASSERT_TRUE(h->Lock(&data, true));
    h->UnlockIfLocked();
    EXPECT_EQ(h->Stamp(), 77u);
    EXPECT_EQ(h->Kind(), Z3D_GeometryBuffer::KindStatic);
    Z3D_GeometryBuffer::Destroy(h);
    Z3D_GeometryBuffer* empty = Z3D_GeometryBuffer::Create();
    EXPECT_EQ(empty->kindWord, 0x80FFFFFFu);
    Z3D_GeometryBuffer::Destroy(empty);

    Z3D_IndexStreamSet set(5, 2, 4);
    Z3D_IndexStreamSet::Range* kept = set.ranges;
    set.SetRangeCount(3);
    EXPECT_EQ(set.ranges, kept);
    EXPECT_EQ(set.rangeCount, 3u);
    set.SetRangeCount(8);
    EXPECT_NE(set.ranges, nullptr);
    EXPECT_EQ(set.ranges[7].words[3], 0u);
    // Removing a range moves the later ones down: {1, 2, 3, 4} goes from slot 1 to slot 0, so word
    // 2 there reads 3, and the count falls from 8 to 7.
    set.SetRange(1, {{1, 2, 3, 4}});
    set.RemoveRange(0);
    EXPECT_EQ(set.ranges[0].words[2], 3u);
    EXPECT_EQ(set.rangeCount, 7u);
    set.SetStream(0, 12, 2, nullptr, -1, false);
    Z3D_IndexStream* first = set.streams[0];
    set.SetStream(0, 6, 2, nullptr, -1, false);  // same size and kind, fewer indices: kept
    EXPECT_EQ(set.streams[0], first);
    const uint16_t indices[12] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4};
    // The last argument is the vertex count, not the number of indices to copy. The fill takes the
    // whole stream, so the source must hold at least as many indices as the stream.
    set.FillStream(0, indices, 8);
    EXPECT_EQ(set.streams[0]->vertexCount, 8u);
    set.SetStream(0, 12, 4, nullptr, -1, true);
    EXPECT_EQ(set.streams[0]->indexSize, 4u);
    set.SetSharedStream(1, 3, 2, 0);
    EXPECT_EQ(set.streams[1]->buffer, nullptr);
}

// A stream of 32-bit indices is filled whole, not its first half.
TEST_F(BufferDevice, IndexStreamFillingCopiesEveryIndexOfEitherSize) {
    for (const uint32_t size : {2u, 4u}) {
        SCOPED_TRACE(size);
        Z3D_IndexStreamSet set(0, 1, 4);
        set.SetStream(0, 6, size, nullptr, -1, false);
        ASSERT_NE(set.streams[0], nullptr);
        // Room for six 4-byte indices; with 2-byte ones the first 12 bytes are compared. The bytes
        // 1 to 24 all differ and none is zero, so a part left uncopied shows.
        uint8_t source[24];
        for (size_t i = 0; i < sizeof source; ++i) source[i] = uint8_t(i + 1);
        set.FillStream(0, source, 4);
        void* data = nullptr;
        ASSERT_TRUE(set.streams[0]->Lock(&data));
        EXPECT_EQ(std::memcmp(data, source, 6 * size), 0);
        set.streams[0]->Unlock();
    }
}

TEST(IndexStreamSet, RangesShrinkInPlaceAndGrowZeroedEvenWithinTheOldArray) {
    Z3D_IndexStreamSet set(5, 0, 0);
    // Ranges 3 and 4 get nonzero words so that stale contents would show once the count goes to 3
    // and back to 5.
    set.SetRange(3, {{7, 7, 7, 7}});
    set.SetRange(4, {{9, 9, 9, 9}});
    Z3D_IndexStreamSet::Range* kept = set.ranges;
    set.SetRangeCount(3);
    EXPECT_EQ(set.ranges, kept);
    EXPECT_EQ(set.rangeCount, 3u);
    // Back to five: the ranges past the count are fresh, not the old ones.
    set.SetRangeCount(5);
    EXPECT_EQ(set.rangeCount, 5u);
    for (uint32_t i = 0; i < 5; ++i)
        for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(set.ranges[i].words[w], 0u) << i;
    set.SetRangeCount(0);
    EXPECT_EQ(set.rangeCount, 0u);
    set.RemoveRange(0);  // nothing to remove
    EXPECT_EQ(set.rangeCount, 0u);
}

}  // namespace
