#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/Transform.h"
#include "kernel/Startup.h"
#include "testing/WorldBuilder.h"
#include "world/DataReader.h"
#include "world/Sectors.h"
#include "world/World.h"

namespace {

using namespace qeltest;

// The stored transform: 36 words (scaled rotation, rotation, position,
// flags) in either byte order; 16-bit arrays longer than one read piece.
TEST(DataReader, TransformsAndWordArraysInBothByteOrders) {
    for (bool bigEndian : {false, true}) {
        ResourceBuilder b(bigEndian);
        for (int i = 0; i < 35; ++i) b.F32(float(i) + 0.5f);
        b.U32(0x80000001u);
        for (uint16_t i = 0; i < 70; ++i) b.U16(uint16_t(0x0102 + i * 0x0101));
        b.U8(0xEE);  // half of a 71st value
        const Bytes bytes = b.Payload();
        MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
        StreamReader reader(&stream, bigEndian);
        WOR_DataReader r(reader);
        mth::Transform t{};
        ASSERT_TRUE(r.Transform(t)) << bigEndian;
        EXPECT_EQ(t.scaled.m[0][0], 0.5f);
        EXPECT_EQ(t.scaled.m[3][3], 15.5f);
        EXPECT_EQ(t.rotation.m[0][1], 17.5f);
        EXPECT_EQ(t.position.x, 32.5f);
        EXPECT_EQ(t.position.z, 34.5f);
        EXPECT_EQ(t.flags, 0x80000001u);
        uint16_t values[71] = {};
        ASSERT_TRUE(r.U16Array(values, 70));
        for (uint16_t i = 0; i < 70; ++i) EXPECT_EQ(values[i], uint16_t(0x0102 + i * 0x0101)) << i;
        EXPECT_FALSE(r.U16Array(values, 1)) << "one byte left";
        EXPECT_FALSE(r.Ok());
    }
    // A transform cut short fails and leaves the reader failed.
    ResourceBuilder cut;
    for (int i = 0; i < 35; ++i) cut.F32(1.0f);
    const Bytes bytes = cut.Payload();
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, false);
    WOR_DataReader r(reader);
    mth::Transform t{};
    EXPECT_FALSE(r.Transform(t));
    EXPECT_FALSE(r.Ok());
}

// Reads a sector block built byte by byte into a fresh world.
class SectorRead : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ENG_SetupKernel()); }
    void TearDown() override {
        for (World* w : worlds_) WOR_FreeWorldRecord(w);
        ENG_DestroyKernel();
    }
    World* Read(const SectorBlock& block, bool bigEndian = false, bool* ok = nullptr) {
        ResourceBuilder b(bigEndian);
        AppendSectorBlock(b, block);
        bytes_ = b.Payload();
        MemoryStream stream(bytes_.data(), uint32_t(bytes_.size()));
        StreamReader reader(&stream, bigEndian);
        WOR_DataReader r(reader);
        World* w = WOR_NewWorld();
        w->key = 0x01000001;
        worlds_.push_back(w);
        const bool result = WOR_ReadSectors(w, r);
        if (ok) *ok = result;
        return w;
    }
    Bytes bytes_;
    std::vector<World*> worlds_;
};

TEST_F(SectorRead, CurrentVersionWithNothingStoredMakesNoTables) {
    bool ok = false;
    World* w = Read(SectorBlock{}, false, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(w->sectors, nullptr);
    EXPECT_EQ(w->portals, nullptr);
    EXPECT_EQ(w->portalCount, 0u);
}

TEST_F(SectorRead, CurrentVersionStoresSectorsByNumberWithGaps) {
    for (bool big : {false, true}) {
        SectorBlock b;
        SectorRecord s9;
        s9.number = 9;
        s9.name = "nine";
        s9.flags = 0x21;
        s9.bitNumber = 3;
        s9.extraKind = 1;
        s9.extraWords[0] = 11;
        s9.extraWords[2] = 13;
        s9.visible = {2, 4};
        s9.linked = {7};
        s9.boundingKind = 2;
        s9.matrix[12] = 6.5f;
        SectorRecord s2;
        s2.number = 2;
        s2.boundingKind = 1;
        s2.corners[23] = -4.0f;
        s2.extraKind = 2;
        s2.extraWord = 99;
        b.sectors = {s9, s2};
        PortalRecord p;
        p.first = 2;
        p.second = 9;
        p.vertices[11] = 3.0f;
        b.portals = {p};
        bool ok = false;
        World* w = Read(b, big, &ok);
        ASSERT_TRUE(ok) << big;
        ASSERT_NE(w->sectors, nullptr);
        const WOR_Sector& r9 = w->sectors[9];
        EXPECT_STREQ(r9.name, "nine");
        EXPECT_EQ(r9.flags, 0x21u);
        EXPECT_EQ(r9.bitNumber, 3);
        EXPECT_EQ(r9.extraData[0], 11u);
        EXPECT_EQ(r9.extraData[2], 13u);
        EXPECT_EQ(r9.visibleSectors[0], 2u);
        EXPECT_EQ(r9.visibleSectors[1], 4u);
        EXPECT_EQ(r9.visibleSectors[2], 0u);
        EXPECT_EQ(r9.linkedSectors[0], 7u);
        EXPECT_FLOAT_EQ(r9.distance, 25.0f);
        EXPECT_FLOAT_EQ(r9.bounds.orientedBox.box.minimum[0], -1.0f);
        EXPECT_FLOAT_EQ(r9.bounds.orientedBox.matrix[12], 6.5f);
        EXPECT_FLOAT_EQ(w->sectors[2].bounds.corners[7][2], -4.0f);
        EXPECT_EQ(w->sectors[2].extraWord, 99u);
        EXPECT_EQ(w->sectors[5].flags, 0u) << "a record not stored stays empty";
        EXPECT_EQ(w->portalCount, 1u);
        EXPECT_EQ(w->portals[0].firstWord, 2u);
        EXPECT_EQ(w->portals[0].secondWord, 9u);
        EXPECT_FLOAT_EQ(w->portals[0].vertices[3][2], 3.0f);
    }
}

struct OldCase {
    uint32_t version;
    uint8_t extraKind;
    uint8_t boundingKind;
    float distance;    // expected
    bool box;          // a bounding box was read
    uint32_t extraWord;
    friend void PrintTo(const OldCase& c, std::ostream* os) { *os << "version " << c.version; }
};

class SectorOldVersions : public SectorRead, public ::testing::WithParamInterface<OldCase> {};

TEST_P(SectorOldVersions, FieldsFollowTheVersionRules) {
    const OldCase& c = GetParam();
    SectorBlock b;
    b.version = c.version;
    SectorRecord s;
    s.extraKind = c.extraKind;
    s.boundingKind = c.boundingKind;
    s.extraWord = 42;
    s.box[0] = -7.0f;
    s.visible = {3};
    b.sectors = {s, s};
    b.portals = {PortalRecord{}};
    bool ok = false;
    World* w = Read(b, false, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(w->sectors, nullptr);
    ASSERT_NE(w->portals, nullptr) << "both tables exist below version 12";
    const WOR_Sector& r = w->sectors[1];
    EXPECT_FLOAT_EQ(r.distance, c.distance);
    EXPECT_EQ(r.visibleSectors[0], 3u);
    EXPECT_EQ(r.extraWord, c.extraWord);
    EXPECT_FLOAT_EQ(r.bounds.box.minimum[0], c.box ? -7.0f : 0.0f);
    EXPECT_EQ(w->portalCount, c.version >= 6 ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SectorOldVersions,
                         ::testing::Values(OldCase{3, 0, 0, 10.0f, false, 0},   // 4 bytes skipped first
                                           OldCase{4, 0, 0, 10.0f, false, 0},   // no bounding volume
                                           OldCase{7, 0, 0, 10.0f, true, 0},    // a box whatever the kind
                                           OldCase{10, 2, 0, 10.0f, true, 42},  // extra word, no distance
                                           OldCase{11, 2, 0, 25.0f, true, 42}));

TEST_F(SectorRead, OldPortalBlocksRewriteTheTableAfterEverySector) {
    SectorBlock b;
    b.version = 6;
    b.sectors = {SectorRecord{}, SectorRecord{}};
    PortalRecord p1, p2;
    p1.first = 5;
    p2.first = 6;
    b.portals = {p1, p2};
    bool ok = false;
    World* w = Read(b, false, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(w->portalCount, 2u);
    EXPECT_EQ(w->portals[0].firstWord, 5u);
    EXPECT_EQ(w->portals[1].firstWord, 6u);
}

TEST_F(SectorRead, NumbersAndCountsBeyondTheTablesAreDroppedNotWrittenPast) {
    SectorBlock b;
    SectorRecord far, near;
    far.number = 300;
    far.flags = 1;
    near.number = 255;
    near.flags = 1;
    near.visible.assign(70, 8);  // more than the 64 places of a sector list
    b.sectors = {far, near};
    b.portals.assign(260, PortalRecord{});
    b.portals[255].first = 77;
    bool ok = false;
    World* w = Read(b, false, &ok);
    ASSERT_TRUE(ok) << "the block stays readable";
    EXPECT_EQ(w->sectors[255].flags, 1u);
    EXPECT_EQ(w->sectors[255].visibleSectors[63], 8u);
    EXPECT_EQ(w->portalCount, 256u);
    EXPECT_EQ(w->portals[255].firstWord, 77u);

    SectorBlock old;
    old.version = 11;
    old.storedSectorCount = 1000;  // limited to 256, and there is no data for them
    old.sectors = {SectorRecord{}};
    Read(old, false, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(SectorRead, CountsPastTheDataFailTheBlock) {
    SectorBlock b;
    b.storedPortalCount = 0x10000000;
    bool ok = true;
    Read(b, false, &ok);
    EXPECT_FALSE(ok);
    SectorBlock c;
    c.storedSectorCount = 5;  // none stored
    Read(c, false, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(SectorRead, ClaimingGivesOwnedSectorsToTheWorldAndDestructionTakesThemBack) {
    SectorBlock b;
    SectorRecord s0, s4, s6;
    s0.number = 0;
    s0.flags = 1;
    s4.number = 4;
    s4.flags = 1;
    s6.number = 6;  // not owned
    b.sectors = {s0, s4, s6};
    World* first = Read(b);
    World* second = Read(b);
    EngineKernel* k = ENG_GetKernel();
    k->sectors[0].owner = first;
    WOR_ClaimSectors(first);
    EXPECT_EQ(k->sectors[4].owner, first);
    EXPECT_EQ(k->sectors[6].owner, nullptr);
    EXPECT_EQ(k->sectors[0].owner, nullptr) << "sector 0 never has an owner";
    WOR_ClaimSectors(second);
    EXPECT_EQ(k->sectors[4].owner, second) << "the later claim replaces the first owner";
    WOR_ReleaseSectors(first);
    EXPECT_EQ(k->sectors[4].owner, second) << "a world releases only what it still owns";
    WOR_ReleaseSectors(second);
    EXPECT_EQ(k->sectors[4].owner, nullptr);
    World* none = WOR_NewWorld();
    worlds_.push_back(none);
    k->sectors[0].owner = none;
    WOR_ClaimSectors(none);
    EXPECT_EQ(k->sectors[0].owner, nullptr);
}

}  // namespace
