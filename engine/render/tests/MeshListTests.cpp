// The mesh list visual: instance records, their command, the instanced
// vertex format, the source, the box around every instance and its
// drawing on the device.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/device/Buffers.h"
#include "render/device/Packets.h"
#include "render/materials/Visual.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/MeshListVisual.h"

namespace {

// A source with the vertex format it was loaded with and a box. Asked to
// work its format out again it has none, as a loaded geometry whose
// format came from its file.
class Source final : public Z3D_VisualResource {
public:
    explicit Source(uint32_t format) {
        vertexFormat = format;
        AABox* box = BV_NewAABox(mth::Box::FromMinMax({-1, -1, -1}, {1, 1, 1}));
        SetBoundingVolume(box);
        box->Release();
    }
    const Z3D_VisualClass* GetClass() const override { return nullptr; }
    // The zero makes an unwanted call visible: SetSource on a Source(0x2) has to yield 0x40002,
    // which fails if the list lets the source refresh its format first.
    void UpdateVertexFormat() override { vertexFormat = 0; }
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0x30; }
};

// The command byte by byte: the 16-byte header, the instance index, 12
// bytes to the transform's 16-byte boundary, then the transform (scaled
// rotation, unscaled rotation, position, flags).
std::vector<uint64_t> InstanceRecord(EngineObject* target, uint16_t operation, uint32_t id, uint32_t index,
                                     const float scaled[3][3], const float position[3]) {
    std::vector<uint8_t> b;
    auto put = [&](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    };
    // The size is the sum of the parts: 32 bytes up to the transform, two matrices of 64, 12 for
    // the position and 4 for the flags make 176. A change to one part has to change this number
    // too.
    const uint16_t size = 176;
    put(&target, 8);
    put(&id, 4);
    put(&operation, 2);
    put(&size, 2);
    put(&index, 4);
    b.resize(32, 0);
    // Both matrices get the same values, so the result does not tell which of the two was read.
    // The translation stays out of them: their fourth row and column are 0, 0, 0, 1, and the
    // offset travels only in the position.
    for (int matrix = 0; matrix < 2; ++matrix)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                const float v = r < 3 && c < 3 ? scaled[r][c] : r == 3 && c == 3 ? 1.0f : 0.0f;
                put(&v, 4);
            }
    put(position, 12);
    const uint32_t flags = 0;
    put(&flags, 4);
    std::vector<uint64_t> words(b.size() / 8);
    std::memcpy(words.data(), b.data(), b.size());
    return words;
}

// A return of 1 means the command was recognised, not that it changed something: index 2 with two
// instances in use returns 1 and leaves the rows and dirty alone, while operation 2 or id 1
// returns 0.
TEST(MeshList, AnInstanceCommandSetsTheRowsOfAnInstanceInUse) {
    Z3D_MeshList list;
    list.Allocate(4, 0);
    list.instanceCount = 2;
    list.dirty = 0;
    const float turn[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, at[3] = {5, 6, 7};
    EXPECT_EQ(list.ExecuteCommand(InstanceRecord(&list, 1, 0, 1, turn, at).data()), 1u);
    const Z3D_MeshInstance& i = list.instances[1];
    // The expected rows are the transposed rotation with the position as fourth column: turn[1][0]
    // = -1 lands in rows[0][1], and the 5 of the position in rows[0][3].
    const float rows[3][4] = {{0, -1, 0, 5}, {1, 0, 0, 6}, {0, 0, 1, 7}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(i.rows[r][c], rows[r][c]) << r << c;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(i.position[c], at[c]) << "the position repeats the translation";
    EXPECT_EQ(i.index, -1);
    EXPECT_EQ(list.dirty, Z3D_MeshList::InstanceData);
    list.dirty = 0;
    EXPECT_EQ(list.ExecuteCommand(InstanceRecord(&list, 1, 0, 2, turn, at).data()), 1u) << "index = count";
    EXPECT_EQ(list.instances[2].rows[0][3], 0.0f);
    EXPECT_EQ(list.dirty, 0u);
    EXPECT_EQ(list.ExecuteCommand(InstanceRecord(&list, 2, 0, 1, turn, at).data()), 0u);
    EXPECT_EQ(list.ExecuteCommand(InstanceRecord(&list, 1, 1, 1, turn, at).data()), 0u);
    // Read back, the rows give the transform's matrix.
    const mth::Matrix4 m = i.Matrix();
    // Matrix() transposes back: rows[1][0] = 1 becomes m[0][1], the translation returns to the
    // fourth row, and the last column, which the rows do not store, is filled in with m[3][3] = 1.
    EXPECT_EQ(m.m[0][1], 1.0f);
    EXPECT_EQ(m.m[3][0], 5.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(MeshList, AllocateAndReserveSetUpInstancesWithTheirInitialValues) {
    Z3D_MeshList list;
    EXPECT_EQ(list.dirty, Z3D_MeshList::InstanceData | Z3D_MeshList::InstancesGrown);
    Source source(0);
    list.source = &source;
    list.instanceCount = 9;
    list.Allocate(3, 1);
    EXPECT_EQ(list.instances.size(), 3u);
    EXPECT_EQ(list.instanceCount, 0u);
    EXPECT_EQ(list.source, nullptr);
    EXPECT_EQ(list.instanceMode, 1u);
    list.instances[0].index = 5;
    list.dirty = 0;
    list.Reserve(2);
    EXPECT_EQ(list.instances.size(), 3u);
    EXPECT_EQ(list.dirty, 0u) << "a smaller count does nothing";
    // Growing keeps the existing instances, starts the new ones at index -1 with a 1 on the
    // diagonal, and raises InstancesGrown alone; InstanceData stays clear.
    list.Reserve(6);
    ASSERT_EQ(list.instances.size(), 6u);
    EXPECT_EQ(list.instances[0].index, 5) << "kept";
    EXPECT_EQ(list.instances[5].index, -1);
    EXPECT_EQ(list.instances[5].rows[1][1], 1.0f);
    EXPECT_EQ(list.dirty, Z3D_MeshList::InstancesGrown);
}

TEST(MeshList, TheVertexFormatComesFromTheModeAndTheSourcesBits) {
    // Mode 0 gives 0x40000 and mode 1 gives 0x80000 in place of the old format, and the source
    // adds only the bits that pass a mask: all ones come out as 0x6004CFFF. Mode 7 sets no base of
    // its own, so the earlier 0x1234 stays and the source's 0x1 is added, giving 0x1235.
    struct Row {
        uint32_t mode, sourceFormat;
        bool withSource;
        uint32_t format;
    } rows[] = {{0, 0, false, 0x40000}, {1, 0, false, 0x80000}, {0, 0xFFFFFFFF, true, 0x6004CFFF},
                {1, 0x103, true, 0x80103}, {7, 0x1, true, 0x1234 | 0x1}};
    for (const Row& row : rows) {
        Z3D_MeshList list;
        Source source(row.sourceFormat);
        list.instanceMode = row.mode;
        list.vertexFormat = 0x1234;
        if (row.withSource) list.source = &source;
        list.UpdateVertexFormat();
        EXPECT_EQ(list.vertexFormat, row.format) << row.mode << " " << row.sourceFormat;
    }
}

TEST(MeshList, ASourceIsSetOnceAndAnswersTheRequirements) {
    Z3D_MeshList list;
    EXPECT_EQ(list.GetRequirements(nullptr), Z3D_DefaultRequirements);
    Source source(0x2);
    list.SetSource(&source);
    EXPECT_EQ(list.vertexFormat, 0x40002u);
    EXPECT_EQ(list.GetRequirements(nullptr), 0x30u);
    // The 5 marks the cached draw data: it survives when SetSource gets the source already held
    // and drops to 0 when the source changes, here to null.
    list.drawCache.changeCounter = 5;
    list.SetSource(&source);
    EXPECT_EQ(list.drawCache.changeCounter, 5) << "the same source keeps the draw data";
    list.SetSource(nullptr);
    EXPECT_EQ(list.drawCache.changeCounter, 0);
}

TEST(MeshList, TheBoxHoldsTheSourceUnderEveryInstanceInUse) {
    Z3D_MeshList list;
    Source source(0);
    list.Allocate(3, 0);
    list.SetSource(&source);
    list.instanceCount = 2;
    list.instances[0].rows[0][3] = 10;
    list.instances[1].rows[1][3] = 20;
    list.instances[2].rows[2][3] = -500;  // not in use
    Z3D_Visual visual;
    visual.worldMatrix = mth::Matrix4::Identity();
    visual.worldMatrix.m[3][2] = 100;
    list.UpdateBounds(visual);
    mth::Box box;
    ASSERT_NE(list.boundingVolume, nullptr);
    EXPECT_EQ(list.boundingVolume->Type(), AABox::kType);
    list.boundingVolume->GetBox(box);
    // Instance 0 covers x 9 to 11 and instance 1 covers y 19 to 21, each -1 to 1 on its other
    // axes; the world matrix moves their union by 100 in z. Counting the unused third instance
    // would drop the minimum z to -401.
    EXPECT_EQ(box.minimum, mth::Vector3(-1, -1, 99));
    EXPECT_EQ(box.maximum, mth::Vector3(11, 21, 101));
}

TEST(MeshList, TheLastReleaseDropsTheSharedObject) {
    // Static because the member functions of a local class cannot use the automatic variables of
    // the enclosing function. It is cleared by hand so that a repeated run starts from false.
    static bool gone;
    gone = false;
    struct Shared final : Z3D_SharedObject {
        ~Shared() override { gone = true; }
    };
    auto* list = new Z3D_MeshList;
    list->shared = new Shared;
    list->Allocate(2, 0);
    list->Release();
    EXPECT_TRUE(gone);
}

// Stored instance data byte by byte: word 0, capacity, count, then per
// instance three rows of four floats, the index and the position.
std::vector<uint8_t> StoredInstances(bool bigEndian, uint32_t capacity, uint32_t count, uint32_t written) {
    std::vector<uint8_t> b;
    auto word = [&](uint32_t v) {
        // The value 5 becomes 05 00 00 00 in little-endian and 00 00 00 05 in big-endian order,
        // whatever the byte order of the machine running the test.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (bigEndian ? 24 - 8 * i : 8 * i)));
    };
    auto real = [&](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        word(v);
    };
    word(0xDEADBEEF);
    word(capacity);
    word(count);
    for (uint32_t n = 0; n < written; ++n) {
        // Each float is worked out from its place: instance 1, row 2, column 3 holds 10 + 8 + 3 =
        // 21, so swapped rows or a slipped offset show up as wrong numbers. One instance takes 48
        // + 4 + 12 = 64 bytes.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) real(float(10 * n + 4 * r + c));
        word(uint32_t(int32_t(n) - 1));
        real(100.0f + n), real(200.0f + n), real(300.0f + n);
    }
    return b;
}

TEST(MeshList, StoredInstancesAreReadInEitherByteOrderAndBadCountsFailTheRead) {
    // The written number is separate from the count so that a bad header can have enough data
    // behind it: count 2 over capacity 1 comes with both instances present. The last row has 12 +
    // 64 = 76 bytes where two instances need 140.
    struct Row {
        const char* what;
        bool bigEndian;
        uint32_t capacity, count, written;
        bool ok;
    } rows[] = {
        {"little-endian", false, 5, 2, 2, true},
        {"big-endian", true, 5, 2, 2, true},
        {"none in use", false, 3, 0, 0, true},
        {"more than the capacity", false, 1, 2, 2, false},
        {"a capacity past the packets' count", false, 0x10000, 1, 1, false},
        {"ends inside an instance", false, 4, 2, 1, false},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> bytes = StoredInstances(r.bigEndian, r.capacity, r.count, r.written);
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, r.bigEndian);
        Z3D_MeshList list;
        ASSERT_EQ(list.ReadInstances(reader, 0x06000001), r.ok) << r.what;
        if (!r.ok) continue;
        EXPECT_EQ(list.instances.size(), r.capacity) << r.what;
        EXPECT_EQ(list.instanceCount, r.count) << r.what;
        for (uint32_t n = 0; n < r.count; ++n) {
            const Z3D_MeshInstance& i = list.instances[n];
            EXPECT_EQ(i.rows[2][3], float(10 * n + 11)) << r.what;
            EXPECT_EQ(i.index, int32_t(n) - 1) << r.what;
            EXPECT_EQ(i.position[0], 100.0f + n) << r.what;
            EXPECT_EQ(i.position[2], 300.0f + n) << r.what;
        }
        if (r.capacity > r.count) {
            EXPECT_EQ(list.instances[r.count].index, -1) << "unread instances as allocated";
        }
    }
}

// A source whose packets are one plain packet in the object's first slot,
// made when the object has none (as a geometry keeps its packets).
class PacketSource final : public Z3D_VisualResource {
public:
    const Z3D_VisualClass* GetClass() const override { return nullptr; }
    void UpdateVertexFormat() override {}
    uint32_t GetRequirements(const Z3D_MaterialList*) const override { return 0; }
    void BuildPackets(Z3D_Visual* visual, uint32_t) override {
        auto* o = static_cast<Z3D_GeometricObject*>(visual);
        if (!o->GetPacket(0)) o->SetPacket(Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false), 0);
        // Counts calls, not packets: a second call finds slot 0 filled, keeps that packet and
        // still adds one.
        ++builds;
    }
    int builds = 0;
};

class MeshListDrawing : public devicekit::BareDeviceTest {
protected:
    void SetUp() override {
        BareDeviceTest::SetUp();
        list = static_cast<Z3D_MeshList*>(Z3D_NewVisualResource<Z3D_MeshList>());
        // Allocate has to come before SetSource because it clears the source.
        list->Allocate(4, 0);
        list->SetSource(&source);
        object.SetGeometry(list);
    }
    void TearDown() override {
        // The packets go first because they refer to the list's instance buffer, then the list,
        // and the base fixture last, in the reverse order of SetUp.
        object.DestroyPackets();
        list->Release();
        BareDeviceTest::TearDown();
    }
    // The first count records of the list's instance buffer.
    std::vector<Z3D_InstanceRecord> Uploaded(uint32_t count) {
        std::vector<Z3D_InstanceRecord> out(count);
        void* data = nullptr;
        // A missing buffer or a failed lock gives an empty vector, so the size has to be checked
        // before a record is indexed. Each record takes 64 bytes in the buffer.
        if (!list->instanceBuffer || !list->instanceBuffer->Lock(&data, 0, count * 64, 0)) return {};
        std::memcpy(out.data(), data, count * 64);
        list->instanceBuffer->Unlock();
        return out;
    }
    PacketSource source;
    Z3D_MeshList* list = nullptr;
    Z3D_GeometricObject object;
};

TEST_F(MeshListDrawing, TheSourcesPacketDrawsTheInstancesInUseFromTheListsBuffer) {
    for (uint32_t i = 0; i < 3; ++i) list->instances[i].position[0] = list->instances[i].rows[0][3] = float(i + 1);
    list->instanceCount = 3;
    list->BuildPackets(&object, 0);
    const Z3D_MeshPacket* p = object.GetPacket(0);
    ASSERT_NE(p, nullptr);
    ASSERT_NE(list->instanceBuffer, nullptr);
    EXPECT_EQ(p->instanceBuffer, list->instanceBuffer);
    EXPECT_EQ(p->instanceCount, 3u);
    EXPECT_EQ(list->instanceBuffer->byteSize, 4u * 64u) << "the capacity's records";
    EXPECT_EQ(list->dirty & (Z3D_MeshList::InstanceData | Z3D_MeshList::InstancesGrown), 0u);
    const std::vector<Z3D_InstanceRecord> up = Uploaded(3);
    ASSERT_EQ(up.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(up[i].position[0], float(i + 1));
        EXPECT_EQ(up[i].transform[0][3], float(i + 1));
        EXPECT_EQ(up[i].transform[1][1], 1.0f);
    }
}

TEST_F(MeshListDrawing, InstancesReachTheBufferOnlyOnceTheirFlagIsSet) {
    list->instanceCount = 1;
    list->BuildPackets(&object, 0);
    Z3D_VertexBuffer* buffer = list->instanceBuffer;
    list->instances[0].position[1] = 7.0f;
    list->BuildPackets(&object, 0);
    ASSERT_EQ(Uploaded(1).size(), 1u);
    EXPECT_EQ(Uploaded(1)[0].position[1], 0.0f) << "written with the flag clear";
    // Writing to the instances directly tells the list nothing. Whoever does so has to raise the
    // dirty flags as well, or the next BuildPackets leaves the old records in the buffer.
    list->dirty |= Z3D_MeshList::InstanceData | Z3D_MeshList::InstancesGrown;
    list->BuildPackets(&object, 0);
    EXPECT_EQ(Uploaded(1)[0].position[1], 7.0f);
    EXPECT_EQ(list->instanceBuffer, buffer) << "a buffer of the same capacity is kept";
}

TEST_F(MeshListDrawing, WithoutInstancesThePacketsAreReleasedAndNothingIsBuilt) {
    list->instanceCount = 2;
    list->BuildPackets(&object, 0);
    ASSERT_NE(object.GetPacket(0), nullptr);
    list->instanceCount = 0;
    list->BuildPackets(&object, 0);
    EXPECT_EQ(object.GetPacket(0), nullptr);
    // The number stays at 1: with a count of 0 the list releases the packet itself and does not
    // reach the source.
    EXPECT_EQ(source.builds, 1);
}

}  // namespace
