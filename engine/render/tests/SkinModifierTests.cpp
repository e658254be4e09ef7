// The skin modifier: its stored record on hand-made bytes, and on the
// device the rows it writes into the skinning-matrix ring: identity without
// a pose, the bind matrices combined with the pose otherwise, and the
// frame's request limit.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "ModifierTestKit.h"
#include "core/JobQueue.h"
#include "render/visuals/BonePalette.h"
#include "render/device/Packets.h"
#include "render/materials/SkinMatrixRing.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/RenderList.h"
#include "render/scene/SkinModifier.h"

namespace {

// Little- or big-endian fields of a stored record.
struct Record {
    // Selects the byte order for the multi-byte fields. It has to be set before the first Put,
    // since bytes already written are not converted.
    bool big = false;
    qeltest::Bytes bytes;
    void Put(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        // On a little-endian host the reversed copy gives big-endian output: the 16-bit value
        // 0x1234 is stored as 12 34 instead of 34 12.
        for (size_t i = 0; i < n; ++i) bytes.push_back(big ? b[n - 1 - i] : b[i]);
    }
    Record& U8(uint8_t v) { return bytes.push_back(v), *this; }
    Record& U16(uint16_t v) { return Put(&v, 2), *this; }
    Record& U32(uint32_t v) { return Put(&v, 4), *this; }
    Record& F32(float v) { return Put(&v, 4), *this; }
    Record& Zeros(size_t n) { return bytes.insert(bytes.end(), n, 0), *this; }
};

// A matrix whose every entry tells its bone and place.
float Entry(uint32_t bone, int k) { return float(bone * 100 + k); }

// One stored bone: index, influence count, matrix, skipped influence bytes.
void PutBone(Record& r, uint32_t version, uint16_t index, uint16_t influences) {
    r.U16(index).U16(influences);
    if (version == 0) {
        // Transform: scaled matrix, rotation, position, flags (144 bytes);
        // the scaled matrix with the position as the bind matrix.
        for (int k = 0; k < 16; ++k) r.F32(k % 5 == 0 ? 1.0f : 0.0f);
        for (int k = 0; k < 16; ++k) r.F32(k % 5 == 0 ? 1.0f : 0.0f);
        // The position is (index, 2, 3), so the first coordinate tells the bones apart. With the
        // flags the transform comes to 64 + 64 + 12 + 4 = 144 bytes.
        r.F32(float(index)).F32(2.0f).F32(3.0f).U32(0);
    } else {
        // Each entry names its bone and place, so a swapped slot or a transposed matrix shows up:
        // bone 9 at place 3 holds 903.
        for (int k = 0; k < 16; ++k) r.F32(Entry(index, k));
    }
    // An influence takes 4 bytes in version 1 and 6 in the others. The loader has to skip exactly
    // this many, or the next bone's index is read from the wrong place.
    r.Zeros(size_t(influences) * (version == 1 ? 4 : 6));
}

// Builds a whole record in stored order: header, bones, then the tail its version calls for. The
// stored list is in file order, which is the reverse of the slots after loading.
Record SkinRecord(uint32_t version, bool big, uint8_t influences, std::vector<uint16_t> stored, uint32_t records) {
    Record r;
    r.big = big;
    r.U32(version).U32(0x10).U8(7).U8(influences).U16(uint16_t(stored.size()));
    // index % 3 gives the bones different influence counts, zero among them: bones 4, 9 and 1 get
    // 1, 0 and 1. A reader that assumes a fixed size per bone loses its place.
    for (uint16_t index : stored) PutBone(r, version, index, uint16_t(index % 3));
    // The tails differ by version: 3 has a fixed 256 records of 64 bytes, 4 stores a count before
    // them, and 5 puts four more bytes ahead of that count.
    if (version == 5) r.Zeros(4);
    if (version >= 4) r.U32(records);
    if (version >= 3) r.Zeros(size_t(version == 3 ? 256 : records) * 64);
    return r;
}

TEST(SkinModifierLoad, EachVersionReadsItsFieldsToTheRecordsEnd) {
    struct Row {
        uint32_t version;
        bool big;
        // Influence counts from 1 to 4 load as stored, while the 0 and 5 in the table both load as
        // 3.
        uint8_t influences, expectInfluences;
        uint32_t records;
    } rows[] = {
        {0, false, 2, 2, 0}, {1, false, 4, 4, 0}, {2, true, 0, 3, 0}, {3, false, 5, 3, 0},
        {4, true, 1, 1, 3},  {5, false, 3, 3, 2}, {5, true, 2, 2, 0},
    };
    for (const Row& row : rows) {
        const Record r = SkinRecord(row.version, row.big, row.influences, {4, 9, 1}, row.records);
        uint32_t consumed = 0;
        auto m = modkit::LoadRecord<Z3D_SkinModifier>(r.bytes, row.big, &consumed);
        ASSERT_NE(m, nullptr) << "version " << row.version;
        // Comparing the bytes consumed with the record's size catches a tail that was skipped or
        // read too far, which the field checks below would not notice.
        EXPECT_EQ(consumed, r.bytes.size()) << "version " << row.version;
        // The record stores 0x10; loading adds bit 1, value 2, which gives 0x12.
        EXPECT_EQ(m->flags, 0x12u) << "bit 1 always set";
        EXPECT_EQ(m->storedByte, 7);
        EXPECT_EQ(m->influences, row.expectInfluences) << "version " << row.version;
        // Two influences have a format bit of their own and with it variant 6. The other counts,
        // 1, 3 and 4 here, share 0x40 and variant 2.
        EXPECT_EQ(m->GetFormatBits(), row.expectInfluences == 2 ? 0x40000000u : 0x40u);
        EXPECT_EQ(m->GetShaderVariant(), row.expectInfluences == 2 ? 6u : 2u);
        ASSERT_EQ(m->GetBoneCount(), 3u);
        // Stored from the last slot to the first.
        const uint16_t slots[3] = {1, 9, 4};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m->palette->indices[i], slots[i]);
            const mth::Matrix4& b = m->palette->bind[i];
            if (row.version == 0) {
                // Matrices act on row vectors, so the translation sits in the fourth row. Version
                // 0 has to bring the separately stored position there.
                EXPECT_EQ(b.m[3][0], float(slots[i])) << "the transform's position";
                EXPECT_EQ(b.m[3][2], 3.0f);
                EXPECT_EQ(b.m[1][1], 1.0f);
            } else {
                for (int k = 0; k < 16; ++k) EXPECT_EQ(b.m[k / 4][k % 4], Entry(slots[i], k));
            }
        }
    }
}

TEST(SkinModifierLoad, ShortNewerOrOversizedRecordsAreRefused) {
    struct Row {
        const char* what;
        qeltest::Bytes bytes;
    };
    std::vector<Row> rows;
    rows.push_back({"newer version", SkinRecord(6, false, 3, {1}, 0).bytes});
    Record cut = SkinRecord(2, false, 3, {1, 2}, 0);
    // Bone 2 has two influences, so the record ends in 12 skipped influence bytes and the missing
    // one is among them. The loader has to check the length even of bytes it does not keep.
    cut.bytes.pop_back();
    rows.push_back({"cut in the last bone", cut.bytes});
    Record many;
    // 65535 bones need at least 68 bytes each, over 4 MB, against the 64 bytes that follow. The
    // count has to be refused by comparing it with what is left in the stream.
    many.U32(2).U32(0).U8(0).U8(3).U16(0xFFFF).Zeros(64);  // far more bones than bytes
    rows.push_back({"bone count past the stream", many.bytes});
    Record records;
    // 0x04000001 records of 64 bytes make 0x100000040 bytes, which wraps to 64 in 32 bits, just
    // the number of bytes present. The size check therefore has to be made without a 32-bit
    // overflow.
    records.U32(4).U32(0).U8(0).U8(3).U16(0).U32(0x04000001u).Zeros(64);
    rows.push_back({"record count past the stream", records.bytes});
    Record noRecords = SkinRecord(3, false, 3, {1}, 0);
    // Dropping 64 bytes leaves 255 of the 256 records that version 3 requires.
    noRecords.bytes.resize(noRecords.bytes.size() - 64);
    rows.push_back({"version 3 without its 256 records", noRecords.bytes});
    for (const Row& row : rows) EXPECT_EQ(modkit::LoadRecord<Z3D_SkinModifier>(row.bytes, false), nullptr) << row.what;
}

TEST(SkinModifierLoad, TheRegistryReadsSkinThroughItsPrototypeAndAcloneCopiesThePalette) {
    Z3D_RegisterGeometryModifiers();
    ASSERT_NE(dynamic_cast<Z3D_SkinModifier*>(Z3D_GeometryModifierPrototype(2)), nullptr);
    EXPECT_STREQ(Z3D_GeometryModifierName(2), "Skin");
    Z3D_ReleaseGeometryModifiers();
    const Record r = SkinRecord(1, false, 2, {3, 5}, 0);
    auto m = modkit::LoadRecord<Z3D_SkinModifier>(r.bytes, false);
    ASSERT_NE(m, nullptr);
    modkit::Held<Z3D_SkinModifier> c(static_cast<Z3D_SkinModifier*>(m->Clone()));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->influences, 2);
    EXPECT_EQ(c->flags, m->flags);
    ASSERT_EQ(c->GetBoneCount(), 2u);
    // The clone must have a palette of its own, with equal contents at a different address.
    EXPECT_NE(c->palette, m->palette);
    // The stored order 3, 5 is reversed on loading, so slot 0 holds bone 5 and slot 1 holds bone
    // 3.
    EXPECT_EQ(c->palette->indices[1], 3);
    EXPECT_EQ(std::memcmp(c->palette->bind, m->palette->bind, 2 * sizeof(mth::Matrix4)), 0);
}

// ---- on the device

// A pose of `nodes` matrices, each a rotation-free scale and move that
// tells its node.
Z3D_BonePalette MakePose(uint32_t nodes) {
    Z3D_BonePalette p;
    p.Reserve(nodes);
    for (uint32_t n = 0; n < nodes; ++n) {
        mth::Matrix4& m = p.matrices[n];
        m = mth::Matrix4::Identity();
        m.m[0][0] = 1.0f + float(n);
        m.m[0][1] = 0.5f * float(n);
        m.m[2][1] = -0.25f;
        m.m[3][0] = 10.0f * float(n);
        m.m[3][2] = 1.0f;
        // The reversed map makes a bone number differ from its matrix number, so code that skips
        // the map fails: with six nodes, bone 0 is at matrix 5.
        p.indexMap[n] = uint8_t(nodes - 1 - n);  // bone n is at matrix nodes-1-n
    }
    return p;
}

// Bind matrices with a free top 3x3 and a position.
modkit::Held<Z3D_SkinModifier> MakeSkin(std::vector<uint16_t> bones) {
    modkit::Held<Z3D_SkinModifier> m(static_cast<Z3D_SkinModifier*>(Z3D_SkinModifier().Create(nullptr)));
    m->palette = new Z3D_SkinBindPalette;
    EXPECT_TRUE(m->palette->Allocate(uint32_t(bones.size())));
    for (uint32_t i = 0; i < bones.size(); ++i) {
        m->palette->indices[i] = bones[i];
        mth::Matrix4& b = m->palette->bind[i];
        // The values are not symmetric, so a transposed product is caught: for bone 0, row 0
        // column 1 is 0.3 while row 1 column 0 is 0.4. Adding i makes each bone's matrix
        // different.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) b.m[r][c] = float((r + 1) * (c + 2) + i) * 0.1f;
        b.m[3][0] = float(i);
        b.m[3][1] = 2.0f;
        b.m[3][2] = -1.0f;
    }
    return m;
}

// The three rows of bind x pose (row vectors), as the shader reads them.
std::vector<float> ExpectedRows(const mth::Matrix4& bind, const mth::Matrix4& pose) {
    std::vector<float> rows(12);
    // Each output row is one column of the product, with the translation as its fourth float.
    // Index 7, from c = 1 and k = 3, is the y translation.
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) {
            double s = 0;
            // Summing in double keeps the reference's own rounding well below the 1e-4 tolerance
            // used when comparing.
            for (int j = 0; j < 4; ++j) s += double(bind.m[k][j]) * double(pose.m[j][c]);
            rows[size_t(4 * c + k)] = float(s);
        }
    return rows;
}

// Packets come from Z3D_MeshPacket::Create and go back through Release, so a plain delete by
// unique_ptr's default deleter would not match.
struct PacketDeleter {
    void operator()(Z3D_MeshPacket* p) const { Z3D_MeshPacket::Release(p); }
};
using Packet = std::unique_ptr<Z3D_MeshPacket, PacketDeleter>;
Packet MakePacket() { return Packet(Z3D_MeshPacket::Create(1, 1, 1, 1, 1, 1, false)); }

// Runs the modifier against a ring of the test's own, put in the global pointer that the skin code
// uses. The renderer's ring is set aside in kept_ and comes back in TearDown.
class SkinModifierDeviceTest : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        kept_ = g_Z3D_SkinMatrixRing;
    }
    void TearDown() override {
        // Requests still queued hold pointers to the test's modifiers and poses, so they are
        // dropped first, before the ring goes away.
        Z3D_SkinResetQueue();
        if (ring_) {
            // Some tests end with the ring already unlocked, so Unlock has to accept being called
            // again.
            ring_->Unlock();
            delete ring_;
        }
        // Put back before the base teardown, so that the renderer releases the ring it created and
        // not the one just deleted.
        g_Z3D_SkinMatrixRing = kept_;
        g_Z3D_SkinBones = 128;
        g_Z3D_SkinRows = 256;
        RendererDeviceTest::TearDown();
    }
    // Creates, locks and installs the ring in one step. It is meant to be called once per test,
    // because ring_ holds a single ring for TearDown to delete.
    Z3D_SkinMatrixRing& Ring(int32_t project) {
        ring_ = new Z3D_SkinMatrixRing(project);
        EXPECT_TRUE(ring_->CreateTextures());
        ring_->Lock();
        g_Z3D_SkinMatrixRing = ring_;
        return *ring_;
    }
    const float* RowData(uint32_t row) const {
        // rowPitch is in bytes and can be larger than the row's texels, so the offset is taken on
        // a byte pointer before the cast to float. The ring has to be locked, since lock.data is
        // null otherwise.
        return reinterpret_cast<const float*>(static_cast<uint8_t*>(ring_->lock.data) + size_t(ring_->lock.rowPitch) * row);
    }
    Z3D_SkinMatrixRing* ring_ = nullptr;
    Z3D_SkinMatrixRing* kept_ = nullptr;
};

TEST_F(SkinModifierDeviceTest, WithoutAPoseAVisualGetsIdentityRowsAndNoJob) {
    Z3D_SkinMatrixRing& ring = Ring(0);
    auto skin = MakeSkin({0, 1, 2});
    const Z3D_BonePalette noPose;  // a skeleton without matrices
    const Z3D_BonePalette fallback;
    for (const Z3D_BonePalette* skeleton : {static_cast<const Z3D_BonePalette*>(nullptr), &noPose}) {
        Packet packet = MakePacket();
        const uint32_t row = ring.row;
        // Fills the three bones' 48 bytes each with a pattern first, so identity values left over
        // from earlier cannot pass for a fresh write.
        std::memset(const_cast<float*>(RowData(row)), 0x7F, 3 * 48);
        // Without a pose Prepare returns the fallback it was given. With one it returns the pose
        // itself, as the next test shows.
        EXPECT_EQ(skin->Prepare({packet.get(), skeleton}, &fallback), &fallback);
        EXPECT_EQ(Z3D_SkinQueuedCount(), 0u);
        EXPECT_EQ(skin->currentJob, nullptr);
        EXPECT_EQ(ring.row, row + 1);
        const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(std::memcmp(RowData(row) + 12 * b, identity, 48), 0) << b;
        EXPECT_EQ(packet->extraKind, 1);
        EXPECT_EQ(packet->extraResource, ring.Texture(ring.current));
        // The coordinate follows the row that was taken: the second pass uses row 1 and expects
        // 1.5 / 256.
        EXPECT_FLOAT_EQ(packet->Constants()[1], (float(row) + 0.5f) / 256.0f);
    }
    // The flag has to win even though the pose offered here is complete.
    skin->flags |= Z3D_SkinModifier::NeverAsJob;
    const Z3D_BonePalette pose = MakePose(3);
    EXPECT_FALSE(skin->CanRunAsJob({nullptr, &pose})) << "bit 0 bars the job";
}

TEST_F(SkinModifierDeviceTest, QueuedRequestsBecomeJobsWritingBindTimesPoseIntoTheirBoundRows) {
    Z3D_SkinMatrixRing& ring = Ring(0);
    const Z3D_BonePalette pose = MakePose(6);
    // Bone 7 maps nowhere, bone 300 is past the map: both stay unskinned.
    auto a = MakeSkin({0, 5, 2});
    auto b = MakeSkin({4, 7, 300, 1});
    Packet pa = MakePacket(), pb = MakePacket();
    EXPECT_EQ(a->Prepare({pa.get(), &pose}, nullptr), &pose);
    EXPECT_EQ(b->Prepare({pb.get(), &pose}, nullptr), &pose);
    ASSERT_EQ(Z3D_SkinQueuedCount(), 2u);
    EXPECT_EQ(Z3D_SkinQueuedAt(1)->modifier, b.get());
    // Rows are taken by the flush and not by Prepare, so the row read here is the one the first
    // request gets.
    const uint32_t first = ring.row;
    EXPECT_EQ(Z3D_SkinFlushJobs(), 2u);
    EXPECT_EQ(Z3D_SkinQueuedCount(), 0u);
    EXPECT_EQ(Z3D_SkinRequestCount(), 0u);
    // The jobs write into the locked texture from the queue, so the rows can be compared only
    // after this wait.
    Z3D_SkinWaitJobs();
    EXPECT_EQ(ring.row, first + 2);
    EXPECT_FLOAT_EQ(pb->Constants()[1], (float(first + 1) + 0.5f) / 256.0f);
    struct Expect {
        Z3D_SkinModifier* skin;
        uint32_t row;
    };
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (const Expect& e : {Expect{a.get(), first}, Expect{b.get(), first + 1}}) {
        for (uint32_t i = 0; i < e.skin->GetBoneCount(); ++i) {
            const uint16_t bone = e.skin->palette->indices[i];
            const float* got = RowData(e.row) + 12 * i;
            // Catches bones 7 and 300. The continue also keeps 300 from being used as an index
            // into the pose's map below.
            if (bone >= 6) {
                EXPECT_EQ(std::memcmp(got, identity, 48), 0) << "bone " << bone;
                continue;
            }
            // Goes through the map as the job must: bone 4 of this six-node pose uses matrix 6 - 1
            // - 4 = 1.
            const std::vector<float> want = ExpectedRows(e.skin->palette->bind[i], pose.matrices[pose.indexMap[bone]]);
            for (int k = 0; k < 12; ++k) EXPECT_NEAR(got[k], want[size_t(k)], 1e-4f) << "bone " << bone << " " << k;
        }
    }
}

TEST_F(SkinModifierDeviceTest, TheGamesFrameTakesOneRequestLessThanItsRowsAndNoPaletteOverARow) {
    Ring(1);
    ASSERT_EQ(g_Z3D_SkinRows, 150u);
    const Z3D_BonePalette pose = MakePose(4);
    auto skin = MakeSkin({0, 1});
    // A request may come without a packet; it still takes its place in the frame's limit.
    for (uint32_t i = 0; i < 149; ++i) ASSERT_TRUE(skin->QueueJob(nullptr, &pose)) << i;
    EXPECT_FALSE(skin->QueueJob(nullptr, &pose)) << "the 150th would take the row never handed out";
    EXPECT_EQ(Z3D_SkinQueuedCount(), 149u);
    // The request count includes the refused attempt, so it reads 150 while 149 are queued.
    EXPECT_EQ(Z3D_SkinRequestCount(), 150u);
    EXPECT_EQ(Z3D_SkinFlushJobs(), 149u);
    Z3D_SkinWaitJobs();
    // The next frame: a palette of 36 bones does not fit a 35-bone row.
    auto wide = MakeSkin(std::vector<uint16_t>(36, 0));
    // 36 bones need 1728 bytes and a row of 105 texels holds 1680. Both the queued path and the
    // identity path have to refuse, or the write would run into the next row.
    EXPECT_FALSE(wide->QueueJob(nullptr, &pose));
    EXPECT_FALSE(wide->WriteIdentity(nullptr));
    EXPECT_EQ(Z3D_SkinQueuedCount(), 0u);
}

TEST_F(SkinModifierDeviceTest, TheImmediatePathFillsTheModifiersOwnRowBeforeTheRingIsUnlocked) {
    Z3D_SkinMatrixRing& ring = Ring(0);
    ring.Unlock();  // the immediate path locks for itself
    const Z3D_BonePalette pose = MakePose(3);
    auto skin = MakeSkin({2, 0});
    Packet packet = MakePacket();
    EXPECT_EQ(skin->RunNow({packet.get(), &pose}, nullptr), &pose);
    ASSERT_NE(skin->currentJob, nullptr);
    // Read straight after RunNow returns, with no wait in between. The job has to finish inside
    // the call, because the unlock takes away the memory it writes to.
    EXPECT_NE(skin->currentJob->status.load(), 0u) << "done before the unlock";
    EXPECT_EQ(ring.locked, 0u);
    EXPECT_EQ(ring.row, 1u);
    // Two bones at 48 bytes each.
    EXPECT_EQ(skin->ownRow.size, 96u);
    EXPECT_EQ(packet->extraResource, ring.Texture(ring.current));
    // The rows reached the texture: read them back through a new lock.
    ring.Lock();
    // Slot 0 holds bone 2, which the three-node map sends to matrix 0. NextFrame has not been
    // called, so the new lock opens the same texture at the row just written.
    const std::vector<float> want = ExpectedRows(skin->palette->bind[0], pose.matrices[pose.indexMap[2]]);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(RowData(0)[k], want[size_t(k)], 1e-4f) << k;
    Z3D_BonePalette empty;
    EXPECT_EQ(skin->RunNow({packet.get(), &empty}, &empty), &empty) << "no pose: nothing runs";
}

// The row a packet was bound to, from the v coordinate its constant holds.
uint32_t BoundRow(Z3D_MeshPacket& packet) { return uint32_t(packet.Constants()[1] * float(g_Z3D_SkinRows)); }

// A point through one bone's three rows, as the vertex shader skins it.
mth::Vector3 Skinned(const float* rows, const mth::Vector3& p) {
    // The fourth float is added unscaled, which treats the point as having w = 1 and applies the
    // translation.
    auto dot = [&](int c) { return rows[4 * c] * p.x + rows[4 * c + 1] * p.y + rows[4 * c + 2] * p.z + rows[4 * c + 3]; };
    return {dot(0), dot(1), dot(2)};
}

TEST_F(SkinModifierDeviceTest, AGeometricObjectsPacketIsSkinnedByItsOwnersPoseOrKeepsItsMatrix) {
    Z3D_SkinMatrixRing& ring = Ring(0);
    auto skin = MakeSkin({0, 1});
    const Z3D_BonePalette pose = MakePose(2);
    // Any matrix that is not the identity would do: it lets the checks tell the caller's matrix
    // from the identity returned for a skinned object.
    const mth::Matrix4 world = MakePose(3).matrices[2];
    struct Row {
        const char* name;
        const Z3D_BonePalette* palette;
        bool skinned;
    } rows[] = {{"no skeleton", nullptr, false}, {"a skeleton with a pose", &pose, true}};
    for (const Row& r : rows) {
        Z3D_GeometricObject object;
        object.skinPalette = r.palette;
        Packet packet = MakePacket();
        const mth::Matrix4* drawn = skin->ApplyGpu(&object, &world, packet.get());
        // The rows hold the pose in world space: drawn with the identity then.
        if (r.skinned) {
            EXPECT_NE(drawn, &world) << r.name;
            const mth::Matrix4 identity = mth::Matrix4::Identity();
            EXPECT_EQ(std::memcmp(drawn, &identity, sizeof world), 0) << r.name;
        } else {
            EXPECT_EQ(drawn, &world) << r.name;
        }
        EXPECT_EQ(Z3D_SkinQueuedCount(), r.skinned ? 1u : 0u) << r.name;
        // With a pose the packet stays unbound, extraKind 0, until a flush gives the request its
        // row.
        EXPECT_EQ(packet->extraKind, r.skinned ? 0 : 1) << r.name << ": identity rows are bound at once";
        // The packet is released at the end of this pass, so a request still pointing to it must
        // not remain in the queue.
        Z3D_SkinResetQueue();
    }
    // The identity case took the single row. The skinned request was dropped before a flush could
    // give it one.
    EXPECT_EQ(ring.row, 1u);
}

// The main collector's Finish is where the queued skin
// requests become jobs: over two frames with the skeleton moved between
// them, the vertices skinned by the rows the packet is bound to follow the
// pose of their own frame.
TEST_F(SkinModifierDeviceTest, TheCollectorsFinishRunsTheQueueAndSkinnedVerticesFollowEachFramesPose) {
    Z3D_SkinMatrixRing& ring = Ring(0);
    auto skin = MakeSkin({1});
    Z3D_BonePalette pose = MakePose(2);
    Z3D_GeometricObject object;
    object.skinPalette = &pose;
    Packet packet = MakePacket();
    const mth::Vector3 vertex{0.5f, -1.0f, 2.0f};
    const mth::Matrix4 identity = mth::Matrix4::Identity();
    std::vector<mth::Vector3> seen;
    for (int frame = 0; frame < 2; ++frame) {
        // The skeleton turns its bone a quarter about z in the second frame.
        if (frame == 1) {
            // Bone 1 of two maps to matrix 0. Writing through the map changes the matrix the job
            // will read, and the previous frame's jobs have been waited for by then.
            mth::Matrix4& m = pose.matrices[pose.indexMap[1]];
            m = identity;
            m.m[0][0] = m.m[1][1] = 0.0f;
            m.m[0][1] = 1.0f;
            m.m[1][0] = -1.0f;
            m.m[3][1] = 4.0f;
        }
        ring.Lock();
        skin->ApplyGpu(&object, &identity, packet.get());
        ASSERT_EQ(Z3D_SkinQueuedCount(), 1u);
        Z3D_VisualCollector set;
        set.Begin(1, 1);
        // No visuals are collected between Begin and Finish, so the emptied queue is the work of
        // Finish itself.
        set.Finish();
        EXPECT_EQ(Z3D_SkinQueuedCount(), 0u) << "frame " << frame;
        Z3D_SkinWaitJobs();
        ASSERT_EQ(packet->extraKind, 1);
        EXPECT_EQ(packet->extraResource, ring.Texture(ring.current));
        // The row is recovered by truncating v times the row count: 0.5 / 256 * 256 is 0.5, which
        // gives row 0. NextFrame resets the row, so both frames use row 0 of different textures.
        const float* rows = RowData(BoundRow(*packet));
        const std::vector<float> want = ExpectedRows(skin->palette->bind[0], pose.matrices[pose.indexMap[1]]);
        const mth::Vector3 got = Skinned(rows, vertex), expected = Skinned(want.data(), vertex);
        EXPECT_NEAR(got.x, expected.x, 1e-4f) << "frame " << frame;
        EXPECT_NEAR(got.y, expected.y, 1e-4f) << "frame " << frame;
        EXPECT_NEAR(got.z, expected.z, 1e-4f) << "frame " << frame;
        seen.push_back(got);
        ring.Unlock();
        ring.NextFrame();
    }
    // Guards against both frames matching the same stale pose. The vertex goes from about (0.9,
    // 3.15) to (-3.35, 4.9), a summed change of 6, far above the 0.5 asked for.
    EXPECT_GT(std::fabs(seen[0].x - seen[1].x) + std::fabs(seen[0].y - seen[1].y), 0.5f) << "the vertex moved";
}

// A request queued after the last view's batch (an object first prepared
// by a pass) gets no job: the frame's end drops it, and the next frame's
// batch does not bind a row to a packet that may be gone.
TEST_F(SkinModifierDeviceTest, TheFramesEndDropsRequestsNoViewFlushed) {
    Ring(0);
    auto skin = MakeSkin({0});
    const Z3D_BonePalette pose = MakePose(1);
    ASSERT_TRUE(skin->QueueJob(nullptr, &pose));
    r->Z3D_RendererBase::EndFrame();
    EXPECT_EQ(Z3D_SkinQueuedCount(), 0u);
    EXPECT_EQ(Z3D_SkinRequestCount(), 0u);
    // A flush after the frame's end finds nothing to turn into jobs, so the dropped request cannot
    // come back in the next frame.
    EXPECT_EQ(Z3D_SkinFlushJobs(), 0u);
}

}  // namespace
