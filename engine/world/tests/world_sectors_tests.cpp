/*
 * Follows the sector data of a world from its stored bytes to the visibility manager. SectorRead
 * writes a block, reads it with WOR_ReadSectors into a new world record and keeps that record for
 * teardown; WOR_ClaimSectors then enters the owned sectors in the kernel's table.
 * ENG_RebuildVisibilitySectors hands them and their portals to the installed manager, whose calls
 * RecordingVisibility logs. The order is read, claim, count, rebuild: a count needs a claimed
 * record, and a rebuild sets counts back to 0. Further tests query Z3D_SectorVisibility directly
 * and run the same hand-over through whole world loads.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Transform.h"
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"
#include "render/visibility/VisibilityManager.h"
#include "testing/WorldTestKit.h"
#include "world/Object.h"
#include "world/WorldPasses.h"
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
        // Word i of the transform holds i + 0.5, so a value names its place: words 0 to 15 are the
        // scaled matrix, 16 to 31 the rotation, 32 to 34 the position and word 35 the flags.
        // rotation.m[0][1] is word 17 and must be 17.5.
        for (int i = 0; i < 35; ++i) b.F32(float(i) + 0.5f);
        b.U32(0x80000001u);
        // The two bytes of each value differ, the first value being 0x0102, so a swap would show
        // as 0x0201.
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
        // 70 values take 140 bytes and leave the single byte 0xEE, too little for the next 16-bit
        // read, which must fail and mark the reader as failed.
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
    // World records are freed while the kernel still exists; worlds_ also holds those whose read
    // failed.
    void TearDown() override {
        for (World* w : worlds_) WOR_FreeWorldRecord(w);
        ENG_DestroyKernel();
    }
    // Writes the block in the given byte order and reads it into a new world, which is returned
    // even when the block is refused; a caller that needs the result passes ok.
    World* Read(const SectorBlock& block, bool bigEndian = false, bool* ok = nullptr) {
        ResourceBuilder b(bigEndian);
        AppendSectorBlock(b, block);
        // Overwritten by the next Read, so a world record must not point into these bytes when a
        // test reads several worlds.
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
        // In the current version kind 0 stores a plain box, kind 1 eight corners and kind 2 a box
        // with a matrix.
        s9.boundingKind = 2;
        s9.matrix[12] = 6.5f;
        SectorRecord s2;
        s2.number = 2;
        s2.boundingKind = 1;
        // corners[23] is 7 * 3 + 2, the last coordinate of the last corner, and vertices[11] below
        // is 3 * 3 + 2, the last coordinate of the portal; both come out right only if the whole
        // run was read.
        s2.corners[23] = -4.0f;
        s2.extraKind = 2;
        s2.extraWord = 99;
        // Sector 9 is stored before sector 2: in the current version a record is placed by its
        // number, not by its position in the block.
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

// The cases mark where fields begin: the distance is stored at version 11, so 25 is expected there
// and the default 10 below; a box is read at version 7 but not at 4; the extra word is expected
// with extra kind 2.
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
    // Two equal records, of which the second is checked below: old versions place records in
    // stored order, and a wrong length for the first would spoil the second.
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
    // Two sectors and two portals give 2 and not 4, because each pass starts the table again from
    // its first place.
    EXPECT_EQ(w->portalCount, 2u);
    EXPECT_EQ(w->portals[0].firstWord, 5u);
    EXPECT_EQ(w->portals[1].firstWord, 6u);
}

TEST_F(SectorRead, NumbersAndCountsBeyondTheTablesAreDroppedNotWrittenPast) {
    SectorBlock b;
    SectorRecord far, near;
    // The sector table has 256 places. Number 300 is dropped but its bytes are still consumed, or
    // the record of 255 behind it would not be read correctly.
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
    // Set by hand to show that a claim clears it: number 0 marks an empty slot in the sector lists
    // and cannot be owned, even though s0 carries the owned flag.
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
    // A world that read no sector data still clears the owner of sector 0 when it claims.
    World* none = WOR_NewWorld();
    worlds_.push_back(none);
    k->sectors[0].owner = none;
    WOR_ClaimSectors(none);
    EXPECT_EQ(k->sectors[0].owner, nullptr);
}

// ---- the kernel's side: activation counts and the hand-over ----

TEST_F(SectorRead, ActivationCountsOnlySectorsWithARecordAndFollowTheirLinks) {
    SectorBlock b;
    SectorRecord s2, s5, s9;
    s2.number = 2;
    s2.flags = WOR_SectorOwned;
    s2.linked = {5, 300, 9, 0, 2};  // past the table, unowned, empty slot, itself
    s5.number = 5;
    s5.flags = WOR_SectorOwned;
    s9.number = 9;  // stored but not owned
    b.sectors = {s2, s5, s9};
    World* w = Read(b);
    WOR_ClaimSectors(w);
    EngineKernel* k = ENG_GetKernel();

    // Sector 2 gets 1 from the call and 1 from the link to itself, but its links are not followed
    // a second time, so the count stops at 2. Sector 5 gets 1; 300 and the empty slot are passed
    // over.
    ENG_SectorAddApply(2, 1);
    EXPECT_EQ(ENG_SectorApplyCount(2), 2) << "a link to itself counts again";
    EXPECT_EQ(ENG_SectorApplyCount(5), 1);
    EXPECT_EQ(ENG_SectorApplyCount(9), 0) << "no record: nothing to count";
    EXPECT_EQ(w->sectors[9].activationCount, 0);
    EXPECT_EQ(k->sectors[2].applyFlags, 1u);
    EXPECT_EQ(k->sectors[5].applyFlags, 1u);
    // Sector 9 has no owner, 0 is no sector, and 257 and 100000 lie past the table; none of them
    // may change a count.
    for (uint32_t none : {9u, 0u, 257u, 100000u}) ENG_SectorAddApply(none, 1);
    EXPECT_EQ(ENG_SectorApplyCount(9), 0);
    EXPECT_EQ(ENG_SectorApplyCount(2), 2);
    // Goes from 1 to 0 and then to -1: the count may fall below zero, and the apply flag is set
    // only above it.
    ENG_SectorAddApply(5, -1);
    EXPECT_EQ(k->sectors[5].applyFlags, 0u) << "active only above 0";
    ENG_SectorAddApply(5, -1);
    EXPECT_EQ(ENG_SectorApplyCount(5), -1);
    EXPECT_EQ(k->sectors[5].applyFlags, 0u);
    // Deltas come from scripts: the count saturates.
    ENG_SectorAddApply(5, INT32_MAX);
    // From -1 the first call gives 2147483646; the second would overflow a signed 32-bit count and
    // stops at INT32_MAX.
    ENG_SectorAddApply(5, INT32_MAX);
    EXPECT_EQ(ENG_SectorApplyCount(5), INT32_MAX);
    // A released sector is no longer applied, whatever its count was.
    WOR_ReleaseSectors(w);
    EXPECT_EQ(k->sectors[2].applyFlags, 0u);
    EXPECT_EQ(ENG_SectorApplyCount(2), 0);
}

// Records the hand-over as the manager sees it.
class RecordingVisibility : public Z3D_VisibilityManager_Interface {
public:
    uint32_t SectorsOfVolume(const BoundingVolume&, const mth::Transform&, uint8_t, uint16_t*, uint32_t) override {
        return 0;
    }
    uint32_t SectorsOfTransformedVolume(const BoundingVolume&, uint8_t, uint16_t*, uint32_t) override { return 0; }
    uint32_t SectorsOfPoint(const mth::Vector3&, uint8_t, uint16_t*, uint32_t) override { return 0; }
    // Drops the lists as a new hand-over begins, so they show the last one only; clears and
    // portalsWhenDone go on growing.
    void ClearSectors() override {
        ++clears;
        sectors.clear();
        portals.clear();
    }
    void AddSector(const Z3D_SectorDesc& s) override { sectors.push_back(s); }
    // Ids start at 101, so an id written back to a portal cannot be mistaken for the 0 of one
    // never handed over. Of the quad only the last coordinate is kept, enough to show that its
    // final point arrived.
    uint32_t AddPortal(uint16_t first, uint16_t second, const float quad[4][3]) override {
        portals.push_back({first, second, quad[3][2]});
        return 100 + static_cast<uint32_t>(portals.size());
    }
    // The number of portals at this moment shows whether the call came after all of them.
    void SectorsHandedOver() override { portalsWhenDone.push_back(portals.size()); }
    struct Portal {
        uint16_t first, second;
        float lastCoordinate;
    };
    int clears = 0;
    std::vector<size_t> portalsWhenDone;  // one entry per completed hand-over
    std::vector<Z3D_SectorDesc> sectors;
    std::vector<Portal> portals;
};

class SectorHandOver : public SectorRead {
protected:
    void SetUp() override {
        SectorRead::SetUp();
        Z3D_SetVisibilityManager(&vis);
    }
    // vis is a member of the fixture, so the global pointer to it is cleared before the rest is
    // torn down.
    void TearDown() override {
        Z3D_SetVisibilityManager(nullptr);
        SectorRead::TearDown();
    }
    RecordingVisibility vis;
};

TEST_F(SectorHandOver, OwnedSectorsAndTheirWorldsPortalsAreHandedOverAndCountsStartAgain) {
    SectorBlock a;
    SectorRecord s2, s5, s6;
    s2.number = 2;
    s2.flags = 0xF1;  // owned, the three manager bits and one it does not get
    // Bit 3 becomes the mask 1 << 3 = 8; bit 9 of the next sector does not fit the 8-bit mask and
    // gives 0.
    s2.bitNumber = 3;
    s2.extraKind = 1;
    s2.extraWords[0] = 11;
    s2.extraWords[2] = 13;
    s2.visible = {4, 0, 6};
    s2.box[0] = -3.0f;
    s5.number = 5;
    s5.flags = WOR_SectorOwned;
    s5.bitNumber = 9;  // no such bit: no mask
    s5.extraKind = 2;
    s5.extraWord = 99;
    s5.boundingKind = 1;
    s5.corners[23] = 4.0f;
    s6.number = 6;  // not owned
    a.sectors = {s2, s5, s6};
    PortalRecord p1, p2;
    p1.first = 0x10002;  // only the low 16 bits name the sector
    p1.second = 5;
    p1.vertices[11] = 1.5f;
    p2.first = 5;
    // Sector 6 is not owned, yet the portal to it is handed over, since its world owns other
    // sectors.
    p2.second = 6;
    a.portals = {p1, p2};
    SectorBlock b;
    SectorRecord s8;
    s8.number = 8;
    s8.flags = WOR_SectorOwned;
    s8.boundingKind = 2;
    s8.matrix[12] = 6.5f;
    b.sectors = {s8};
    SectorBlock c;  // portals only: owns nothing, so none are handed
    c.sectors = {s6};
    c.portals = {p1};
    World* wa = Read(a);
    World* wb = Read(b);
    World* wc = Read(c);
    for (World* w : {wa, wb, wc}) WOR_ClaimSectors(w);
    // A count of 3 is set so that the zero checked at the end shows the restart.
    ENG_SectorAddApply(2, 3);

    ENG_RebuildVisibilitySectors();
    EXPECT_EQ(vis.clears, 1);
    ASSERT_EQ(vis.sectors.size(), 3u);
    const Z3D_SectorDesc& d2 = vis.sectors[0];
    EXPECT_EQ(d2.number, 2);
    EXPECT_EQ(d2.mask, 8);
    // 0xF1 & 0xE0: the owned bit 0x01 and the bit 0x10 are held back.
    EXPECT_EQ(d2.flags, 0xE0u);
    EXPECT_EQ(d2.extraKind, 1);
    EXPECT_EQ(d2.extra[0], 11u);
    EXPECT_EQ(d2.extra[2], 13u);
    ASSERT_EQ(d2.visibleCount, 2u) << "empty slots are left out";
    EXPECT_EQ(d2.visible[0], 4u);
    EXPECT_EQ(d2.visible[1], 6u);
    EXPECT_EQ(d2.boundingKind, 0);
    EXPECT_FLOAT_EQ(d2.box.minimum.x, -3.0f);
    const Z3D_SectorDesc& d5 = vis.sectors[1];
    EXPECT_EQ(d5.number, 5);
    EXPECT_EQ(d5.mask, 0);
    EXPECT_EQ(d5.extra[0], 99u);
    EXPECT_EQ(d5.boundingKind, 1);
    EXPECT_FLOAT_EQ(d5.corners[7][2], 4.0f);
    const Z3D_SectorDesc& d8 = vis.sectors[2];
    EXPECT_EQ(d8.number, 8);
    EXPECT_EQ(d8.boundingKind, 2);
    EXPECT_FLOAT_EQ(d8.matrix[12], 6.5f);
    EXPECT_FLOAT_EQ(d8.box.maximum.x, 1.0f);

    ASSERT_EQ(vis.portals.size(), 2u);
    EXPECT_EQ(vis.portals[0].first, 2);
    EXPECT_EQ(vis.portals[0].second, 5);
    EXPECT_FLOAT_EQ(vis.portals[0].lastCoordinate, 1.5f);
    EXPECT_EQ(vis.portals[1].first, 5);
    EXPECT_EQ(wa->portals[0].visibilityId, 101u);
    EXPECT_EQ(wa->portals[1].visibilityId, 102u);
    EXPECT_EQ(wc->portals[0].visibilityId, 0u);
    EXPECT_EQ(vis.portalsWhenDone, std::vector<size_t>{2}) << "told once, after the portals";

    EXPECT_EQ(ENG_SectorApplyCount(2), 0);
    EXPECT_EQ(ENG_SectorApplyCount(5), 0);
    EXPECT_EQ(ENG_GetKernel()->sectors[2].applyFlags, 0u);
}

TEST(SectorLeastForm, AnswersFromTheBoxesAroundTheSectorsInAscendingOrder) {
    Z3D_SectorVisibility vis;
    Z3D_SectorDesc box;  // [0, 10] on each axis, bit 0
    box.number = 4;
    box.mask = 1;
    box.box = mth::Box::FromMinMax({0, 0, 0}, {10, 10, 10});
    Z3D_SectorDesc corners;  // eight points spanning x 5..15, bit 1
    corners.number = 2;
    corners.mask = 2;
    corners.boundingKind = 1;
    // The three low bits of i choose x, y and z, which gives each of the eight corners once.
    for (int i = 0; i < 8; ++i) {
        corners.corners[i][0] = (i & 1) ? 15.0f : 5.0f;
        corners.corners[i][1] = (i & 2) ? 10.0f : 0.0f;
        corners.corners[i][2] = (i & 4) ? 10.0f : 0.0f;
    }
    Z3D_SectorDesc placed;  // a unit box moved to x = 100, bit 0
    placed.number = 9;
    placed.mask = 1;
    placed.boundingKind = 2;
    placed.box = mth::Box::FromMinMax({-1, -1, -1}, {1, 1, 1});
    // Elements 12 to 14 hold the translation, so the box of -1 to 1 comes to span 99 to 101 on x.
    const float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 0, 0, 1};
    std::copy(std::begin(moved), std::end(moved), placed.matrix);
    // Added in the order 9, 4, 2, so the ascending answers below cannot come from the order of
    // adding.
    for (const Z3D_SectorDesc* d : {&placed, &box, &corners}) vis.AddSector(*d);

    auto point = [&](mth::Vector3 p, uint8_t mask, uint32_t capacity = 8) {
        uint16_t ids[8] = {};
        const uint32_t n = vis.SectorsOfPoint(p, mask, ids, capacity);
        return std::vector<uint16_t>(ids, ids + n);
    };
    EXPECT_EQ(point({7, 5, 5}, 0xFF), (std::vector<uint16_t>{2, 4}));
    EXPECT_EQ(point({7, 5, 5}, 1), (std::vector<uint16_t>{4})) << "filtered by the sector mask";
    EXPECT_EQ(point({7, 5, 5}, 0xFF, 1), (std::vector<uint16_t>{2})) << "no more than asked for";
    EXPECT_EQ(point({12, 5, 5}, 0xFF), (std::vector<uint16_t>{2}));
    EXPECT_EQ(point({100.5f, 0, 0}, 0xFF), (std::vector<uint16_t>{9})) << "the box placed by its matrix";
    // y and z lie on a face of the box: its bounds are inclusive.
    EXPECT_EQ(point({0.5f, 0, 0}, 0xFF), (std::vector<uint16_t>{4}));
    EXPECT_TRUE(point({50, 50, 50}, 0xFF).empty());

    uint16_t ids[8] = {};
    AABox volume;
    volume.minimum = {9, 9, 9};
    volume.maximum = {20, 20, 20};
    ASSERT_EQ(vis.SectorsOfTransformedVolume(volume, 0xFF, ids, 8), 2u);
    EXPECT_EQ(ids[0], 2);
    EXPECT_EQ(ids[1], 4);
    AABox local;
    local.minimum = {-0.5f, -0.5f, -0.5f};
    local.maximum = {0.5f, 0.5f, 0.5f};
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    // The small volume moves to 100.5 to 101.5 on x and meets the placed box, which ends at 101.
    t.position = {101, 0, 0};
    ASSERT_EQ(vis.SectorsOfVolume(local, t, 0xFF, ids, 8), 1u);
    EXPECT_EQ(ids[0], 9);

    // Still number 4, so the entry is replaced, and the old box no longer answers for x = 0.5.
    box.box = mth::Box::FromMinMax({20, 20, 20}, {30, 30, 30});
    vis.AddSector(box);
    EXPECT_EQ(vis.Sectors().size(), 3u) << "a sector handed again replaces itself";
    EXPECT_EQ(point({0.5f, 0, 0}, 0xFF), std::vector<uint16_t>{});
    const float quad[4][3] = {};
    EXPECT_EQ(vis.AddPortal(2, 4, quad), 1u);
    EXPECT_EQ(vis.AddPortal(4, 9, quad), 2u);
    vis.ClearSectors();
    EXPECT_TRUE(vis.Sectors().empty());
    EXPECT_TRUE(vis.Portals().empty());
    EXPECT_TRUE(point({7, 5, 5}, 0xFF).empty());
}

// ---- the hand-over at world loads ----

class SectorLoad : public WorldDataTest {
protected:
    // Takes out a recording manager that a test installed. It was a local of the test body and is
    // gone by now, so the pointer is cleared before the base fixture runs its own teardown.
    void TearDown() override {
        Z3D_SetVisibilityManager(nullptr);
        WorldDataTest::TearDown();
    }
    // World n owns sector `sector`, a box of half size 5 around x = 10 n,
    // and holds one object at its centre.
    void AddSectorWorld(uint32_t n, uint16_t sector) {
        WorldFileLayout w;
        w.preset.version = 15;  // sector data follows
        SectorRecord s;
        s.number = sector;
        s.flags = WOR_SectorOwned;
        const float x = 10.0f * float(n);
        // Minimum, maximum, then centre: for n = 1 the box runs from 5 to 15 on x with its centre
        // at 10, where the object is put.
        const float box[9] = {x - 5, -5, -5, x + 5, 5, 5, x, 0, 0};
        std::copy(std::begin(box), std::end(box), s.box);
        w.sectors.sectors = {s};
        w.objects = {{ObjectKey(n), 0}};
        AddWorld(WorldKey(n), w);
        ObjectFileLayout o;
        o.position[0] = x;
        AddObject(ObjectKey(n), o);
    }
};

TEST_F(SectorLoad, ASynchronousLoadHandsTheOwnedSectorsOverAndObjectsFollowTheirActivation) {
    AddSectorWorld(1, 7);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    const std::vector<Z3D_SectorDesc>& handed = Z3D_BuiltInVisibility().Sectors();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].number, 7);

    World* w = WOR_FindWorldByKey(WorldKey(1));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->objects.size(), 1u);
    OBJ* o = w->objects[0];
    ASSERT_NE(o, nullptr);
    WOR_UpdateAllSectors();  // as a move would
    ASSERT_EQ(o->sectorCount, 1u);
    EXPECT_EQ(o->sectors[0], 7);
    // The status is not updated by the count itself: this call has to be repeated after
    // ENG_SectorAddApply for the object to follow.
    WOR_UpdateObjectActivation(o);
    EXPECT_TRUE(o->status & OBJ_S_Deactivated) << "its sector is not applied";
    ENG_SectorAddApply(7, 1);
    WOR_UpdateObjectActivation(o);
    EXPECT_FALSE(o->status & OBJ_S_Deactivated);
}

TEST_F(SectorLoad, ABackgroundLoadHandsOverAtItsPrepareStepAndAgainAtTheFlush) {
    AddSectorWorld(1, 7);
    AddSectorWorld(2, 9);
    AddList(ListKey(1), {{WorldKey(1), 0}});
    AddList(ListKey(2), {{WorldKey(2), 0}});
    Open();
    ASSERT_EQ(WOR_LoadList(ListKey(1), false), 1);
    // Installed after the first load, so clears counts the second load alone.
    RecordingVisibility vis;
    Z3D_SetVisibilityManager(&vis);
    ASSERT_EQ(WOR_LoadList(ListKey(2), true), 1);
    // State 2 is reached once the prepare step is done and the list waits for the flush.
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 2; }));
    EXPECT_EQ(vis.clears, 1) << "the prepare step";
    EXPECT_TRUE(vis.sectors.empty()) << "the old world is gone by then";
    // The flush lets the new world in, so the second hand-over is the first to carry its sector 9.
    WOR_FlushList();
    ASSERT_TRUE(PumpUntil([] { return WOR_IsLoading() == 0; }));
    EXPECT_EQ(vis.clears, 2) << "the flush";
    ASSERT_EQ(vis.sectors.size(), 1u);
    EXPECT_EQ(vis.sectors[0].number, 9);
}

}  // namespace
