// The track-list reader against fixtures written byte by byte from the
// stored description, one row per version branch, and the list's life
// through the loader: one load per key, one resolution, release at the last
// reference.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackTime.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/Transform.h"
#include "sound/system/EventActions.h"
#include "testing/EdgeAnimBuilder.h"
#include "testing/TrackListBuilder.h"
#include "testing/WorldTestKit.h"
#include "world/Object.h"
#include "world/WorldServices.h"

namespace {

using namespace anib;

// Reads a whole resource file from memory, as the load callback does; the
// stream position after the read tells whether every branch consumed what
// it should.
struct Loaded {
    // A refused file shows as version -1 here. The tests read the list straight out of this
    // struct, without the loader and its reference counts.
    ANI_TrackList list;
    // Both are offsets from the start of the file, not of the payload. They stay 0 when the header
    // is refused and would then compare equal, so the version tests assert headerOk before they
    // compare them.
    uint32_t position = 0, payloadEnd = 0;
    bool headerOk = false;
};
// A small animation block: one constant translation of joint 0.
Bytes EdgeBlock() {
    // Index 1 of both arrays belongs together: lists[1] names joint 0 and constants[1] holds its
    // three floats. The result is the same on each call, which lets ExpectVersionRow build it
    // again and compare the bytes.
    edgeb::Animation a;
    a.lists[1] = {0};
    a.constants[1] = edgeb::F32s({1, 2, 3});
    return edgeb::Build(a);
}

// Runs the header read and the track read in the order the payload needs. The key goes into the
// list before ANI_LoadTracks, because the log line for a refused list names it; the damaged-data
// tests pass a key of their own and search the log for it.
void Load(Loaded& out, const Bytes& file, bool swap = false, uint32_t key = 0x0D00ABCD) {
    MemoryStream stream(file.data(), uint32_t(file.size()));
    StreamReader reader(&stream, false);
    ResourceHeader header;
    out.headerOk = header.Read(reader) != 0;
    if (!out.headerOk) return;
    // Set after the header has been read, so the swap applies to the payload and not to the
    // resource header.
    reader.SetSwap(swap);
    out.list.key = key;
    ANI_LoadTracks(&out.list, reader, header);
    out.position = reader.GetPosition();
    out.payloadEnd = header.GetPayloadStart() + header.GetPayloadSize();
}

// Gives the events fixed span, start and rate values that ExpectVersionRow looks for again. Pass
// first = false for the later events of a track that shares flags: the flags word is then left out
// of the bytes. headerVersion decides whether the mode byte is expected back, so it must be the
// header word and not the payload's version.
Bytes SubAnim(uint32_t headerVersion, uint16_t length, uint16_t subFlags, uint8_t mode, bool first = true,
              bool bigEndian = false) {
    SubAnimLayout e;
    e.flags = 0;
    e.writeFlags = first;
    e.length = length;
    e.subFlags = subFlags;
    e.mode = mode;
    e.span = 7;
    e.start = 2;
    e.rate = 1.5f;
    return SubAnimEvent(e, headerVersion, bigEndian);
}

// One list per version branch: a kind-19 track with two events sharing the
// first event's flags, then a kind-18 track whose three records store
// nothing, and every trailing block the version has.
struct VersionRow {
    uint32_t header;                    // the resource header's format word
    std::optional<uint32_t> payload;    // the version stored in the payload (header below 25)
    // The version the reader should settle on: the payload's when one is stored, the header word
    // from 25 up, and 0 when the header is below 25 and the payload stores none.
    uint32_t v;
};

// Builds one layout for all versions and varies just the flags and the version 21 keys. The values
// differ from field to field, so a branch that reads too much or too little shows up as a wrong
// value as well as a wrong end position.
TrackListLayout VersionLayout(const VersionRow& row, bool bigEndian = false) {
    TrackListLayout l;
    l.headerVersion = row.header;
    l.payloadVersion = row.payload;
    l.bigEndian = bigEndian;
    const uint32_t v = row.v;
    // Below version 21 the stored flags are 0, yet ExpectVersionRow wants ANI_ListHasRefTable set
    // afterwards: there the reader makes the table from the tracks' target words and sets the flag
    // itself.
    l.flags = v >= 21 ? 0x20 : 0;
    l.obsoleteBones = 2;
    // Three keys against the two in refKeys, with other values, so the result tells which of the
    // two tables was used.
    if (v == 21) l.v21Keys = {0x02000101, 0x02000102, 0x02000103};
    TrackLayout a;
    // This one word ends up in different places: below version 21 it becomes the first reference
    // key, at 21 it is the track's objSlot, and above 21 objSlot reads 0xFFFF.
    a.target = 0x10005;
    a.kind = 19;
    a.kindFlags = 7;
    // Together 0x4220. Up to version 22 the reader clears 0x0020, which leaves 0x4200. Bit 0x4000
    // goes with the events below, where the second one stores no flags of its own.
    a.flags = 0x4000 | 0x0020 | 0x0200;
    a.bone = 3;
    a.byte = 0x99;
    // Packs three parts into one word, 0x180009. It has to come back unchanged, so the reader must
    // not split or remap it.
    a.refKey = (12u << 17) | (4u << 1) | 1;
    a.param = 0x1234;
    // The lengths are 10 and 4, which puts the events at frames 0 and 10. The list's length is
    // expected to be 10 frames and not 14, since the last event's own length does not count.
    a.events = {SubAnim(row.header, 10, 0x06, 1, true, bigEndian), SubAnim(row.header, 4, 0x02, 0, false, bigEndian)};
    TrackLayout b;
    b.target = 2;
    b.kind = 18;
    // Declares three events with no event bytes behind them. The reader must still make three
    // records, and must not move the stream for them.
    b.storedEvents = 3;
    l.tracks = {a, b};
    l.edge = EdgeBlock();
    l.curveSetVersion = 2;
    l.curveSet.three.resize(1);
    l.curveSet.three[0].c[1].keys = {{1, 2, 3, 4, 5}};
    l.curveSet.one.resize(1);
    // Two keys of five words each. The check on the first word of the second key, 11, fails if the
    // reader steps by any other key size.
    l.curveSet.one[0].curve.keys = {{6, 7, 8, 9, 10}, {11, 12, 13, 14, 15}};
    l.bones.words = {0x11223344, 0x55667788};
    l.bones.matrices.resize(2);
    l.bones.matrices[1][47] = 0x7F;
    // The 5 is there to show that a stored flag is reduced to 0 or 1: it is expected back as 1.
    l.bones.flags = {0, 5};
    l.bones.words2 = {0xAABBCCDD, 0};
    l.refKeys = {0x02000201, 0x02000202};
    return l;
}

class VersionBranches : public ::testing::TestWithParam<VersionRow> {};

// Shared by the native and the swapped run, so both must give identical results. A failing ASSERT
// leaves just this function and not the calling test, which is why the tests call it as their last
// step.
void ExpectVersionRow(const Loaded& got, const VersionRow& row) {
    const uint32_t v = row.v;
    const ANI_TrackList& l = got.list;
    ASSERT_EQ(l.version, int32_t(v));
    EXPECT_EQ(got.position, got.payloadEnd) << "every branch consumed exactly its bytes";
    // Below version 4 a frame is 1/60 s and below 24 it is 1/30 s. Track 0 is 10 frames long, so
    // the list length checked further down is about 0.167 s at version 3 and 0.333 s at version 4.
    const float delay = v < 4 ? 1.0f / 60.0f : v < 24 ? 1.0f / 30.0f : 0.05f;
    EXPECT_FLOAT_EQ(l.frameDelay, delay);
    ASSERT_EQ(l.tracks.size(), 2u);
    const ANI_Track& a = l.tracks[0];
    EXPECT_EQ(a.kind, 19);
    EXPECT_EQ(a.kindFlags, v >= 16 ? 7 : 0);
    EXPECT_EQ(a.flags, v <= 22 ? 0x4200 : 0x4220) << "the by-id bit is cleared up to version 22";
    EXPECT_EQ(a.bone, 3);
    EXPECT_EQ(a.refKey, (12u << 17) | (4u << 1) | 1);
    EXPECT_EQ(a.param, 0x1234u);
    EXPECT_EQ(a.objSlot, v < 21 ? 0u : v == 21 ? 0x10005u : 0xFFFFu);
    ASSERT_EQ(a.numEvents, 2);
    auto* e0 = ANI_TrackGetRecord<ANI_SubAnimEvent>(&a, 0);
    auto* e1 = ANI_TrackGetRecord<ANI_SubAnimEvent>(&a, 1);
    EXPECT_EQ(e0->head.frame, 0);
    EXPECT_EQ(e1->head.frame, 10);
    EXPECT_EQ(e0->subFlags, 0x06);
    EXPECT_EQ(e1->subFlags, 0x02);
    EXPECT_EQ(e0->mode, row.header >= 23 ? 1 : 0) << "the mode byte exists from header word 23";
    EXPECT_EQ(e1->span, 7);
    EXPECT_EQ(e1->start, 2);
    EXPECT_FLOAT_EQ(e1->rate, 1.5f);
    EXPECT_EQ(e0->subList, nullptr);
    EXPECT_FLOAT_EQ(l.length, 10 * delay) << "track 0 ends at its last event's frame";
    const ANI_Track& b = l.tracks[1];
    EXPECT_EQ(b.numEvents, 3);
    EXPECT_EQ(ANI_TrackGetRecord<ANI_EventHeader>(&b, 2)->frame, 0) << "kind 18 stores and fills nothing";
    EXPECT_FLOAT_EQ(l.version28Value, v >= 28 ? 0.5f : 0.001f);
    if (v >= 20) {
        ASSERT_NE(l.edgeAnimation, nullptr);
        // The block has to start on a 16-byte boundary, which a plain byte buffer does not
        // promise.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(l.edgeAnimation) % 16, 0u);
        const Bytes edge = EdgeBlock();
        ASSERT_EQ(l.edgeAnimationSize, edge.size());
        EXPECT_EQ(std::memcmp(l.edgeAnimation, edge.data(), edge.size()), 0) << "copied as stored, never swapped";
    } else {
        EXPECT_EQ(l.edgeAnimation, nullptr);
    }
    if (v >= 27) {
        ASSERT_NE(l.curveSet, nullptr);
        EXPECT_EQ(l.curveSet->words[3], 4u);
        ASSERT_EQ(l.curveSet->threeCurve.size(), 1u);
        ASSERT_EQ(l.curveSet->threeCurve[0].curves[1].size(), 1u);
        EXPECT_EQ(l.curveSet->threeCurve[0].curves[1][0][4], 5u);
        ASSERT_EQ(l.curveSet->oneCurve.size(), 1u);
        EXPECT_EQ(l.curveSet->oneCurve[0].curve[1][0], 11u);
        ASSERT_NE(l.boneTable, nullptr);
        EXPECT_EQ(l.boneTable->count, 2u);
        // The word 0x11223344 lies in memory with 0x44 first. The big-endian run expects the same
        // byte, so swapping this table would break it.
        EXPECT_EQ(l.boneTable->words[0][0], 0x44) << "raw bytes, never swapped";
        EXPECT_EQ(l.boneTable->matrices[1][47], 0x7F);
        EXPECT_EQ(l.boneTable->flags[1], 1);
        EXPECT_EQ(l.boneTable->words2[0][3], 0xAA);
    } else {
        EXPECT_EQ(l.curveSet, nullptr);
        EXPECT_EQ(l.boneTable, nullptr);
    }
    ASSERT_NE(l.refTable, nullptr);
    EXPECT_TRUE(l.flags & ANI_ListHasRefTable);
    std::vector<uint32_t> keys;
    for (const ANI_KeySlot& s : l.refTable->slots) keys.push_back(s.key);
    // Three sources for one table: the target words below version 21, the key block at 21, and the
    // trailing table above it. The order of the slots counts, as the vectors are compared element
    // by element.
    if (v < 21)
        EXPECT_EQ(keys, (std::vector<uint32_t>{0x10005, 2})) << "the target words, in track order";
    else if (v == 21)
        EXPECT_EQ(keys, (std::vector<uint32_t>{0x02000101, 0x02000102, 0x02000103}))
            << "the key block replaces the trailing table";
    else
        EXPECT_EQ(keys, (std::vector<uint32_t>{0x02000201, 0x02000202}));
}

TEST_P(VersionBranches, EveryFieldOfTheVersionIsReadAndNothingMore) {
    Loaded got;
    Load(got, TrackListFile(VersionLayout(GetParam())));
    ASSERT_TRUE(got.headerOk);
    ExpectVersionRow(got, GetParam());
}

// The first true makes the builder write big-endian data, the second makes the reader swap it.
// They have to be set together.
TEST_P(VersionBranches, BigEndianDataReadsTheSameWhenTheSwapFlagIsSet) {
    Loaded got;
    Load(got, TrackListFile(VersionLayout(GetParam(), true)), true);
    ASSERT_TRUE(got.headerOk);
    ExpectVersionRow(got, GetParam());
}

// The rows sit on both sides of the version limits tested above, such as 3 and 4 for the frame
// delay or 22 and 23 for the track flags. The last row stores version 29 behind a header word of
// 24, so the payload's version wins even when it is the higher one.
INSTANTIATE_TEST_SUITE_P(
    Rows, VersionBranches,
    ::testing::Values(VersionRow{10, std::nullopt, 0}, VersionRow{10, 2, 2}, VersionRow{10, 3, 3},
                      VersionRow{10, 4, 4}, VersionRow{10, 14, 14}, VersionRow{10, 15, 15}, VersionRow{10, 16, 16},
                      VersionRow{10, 17, 17}, VersionRow{10, 18, 18}, VersionRow{10, 19, 19},
                      VersionRow{22, 20, 20}, VersionRow{22, 21, 21}, VersionRow{22, 22, 22},
                      VersionRow{23, 23, 23}, VersionRow{24, 24, 24}, VersionRow{25, std::nullopt, 25},
                      VersionRow{26, std::nullopt, 26}, VersionRow{27, std::nullopt, 27},
                      VersionRow{28, std::nullopt, 28}, VersionRow{29, std::nullopt, 29},
                      VersionRow{24, 29, 29}),
    [](const auto& info) {
        // Both numbers are needed, because gtest wants unique names and version 29 occurs twice:
        // header29_v29 and header24_v29.
        return "header" + std::to_string(info.param.header) + "_v" + std::to_string(info.param.v);
    });

TEST(TrackListRead, VersionsAbove29AreRefusedWhereverTheyAreStored) {
    // Covers a version too high in the header word, one too high in the payload behind an accepted
    // header, and 0xFFFFFFFF, which a signed comparison would take for -1 and let through as an
    // old version.
    for (auto [header, payload] : {std::pair<uint32_t, std::optional<uint32_t>>{30, std::nullopt},
                                   {24, 30}, {0xFFFFFFFF, std::nullopt}}) {
        TrackListLayout l;
        l.headerVersion = header;
        l.payloadVersion = payload;
        Loaded got;
        Load(got, TrackListFile(l));
        EXPECT_EQ(got.list.version, -1) << header;
    }
}

TEST(TrackListRead, AHeaderWordBelow25WithACountFirstIsVersion0) {
    TrackListLayout l;
    l.headerVersion = 24;
    TrackLayout t;
    t.kind = 18;
    t.storedEvents = 1;
    // Version 0 has no key table of its own, so this target word is expected as the key of slot 0.
    t.target = 0x02000007;
    l.tracks = {t};
    Loaded got;
    Load(got, TrackListFile(l));
    EXPECT_EQ(got.list.version, 0);
    EXPECT_FLOAT_EQ(got.list.frameDelay, 1.0f / 60.0f);
    ASSERT_NE(got.list.refTable, nullptr);
    EXPECT_EQ(got.list.refTable->slots[0].key, 0x02000007u);
    EXPECT_EQ(got.position, got.payloadEnd);
}

// List flags 0x08 and 0x10 and what they do to kind-16 tracks and the
// reference table.
TEST(TrackListRead, LastEventFlagDropsSnapTracksAndTheReferenceTable) {
    struct Row {
        uint32_t flags;
        uint32_t keptFlags;
        std::vector<uint8_t> kinds;
        bool refTable;
    };
    // 0x08 alone drops the kind-16 tracks and keeps the order of the others. With 0x10 beside it
    // the tracks stay and 0x08 is cleared, so 0x38 becomes 0x30. Either bit leaves the list
    // without a reference table, although 0x20 is set in all four rows.
    for (const Row& r : {Row{0x28, 0x28, {18, 13}, false}, Row{0x38, 0x30, {18, 16, 13, 16}, false},
                         Row{0x30, 0x30, {18, 16, 13, 16}, false}, Row{0x20, 0x20, {18, 16, 13, 16}, true}}) {
        TrackListLayout l;
        // Bit 0x01 says that a list has been resolved, which is a state of the loaded list and not
        // of the file. The fixture stores it to show that the reader clears it.
        l.flags = r.flags | 0x01;
        for (uint8_t k : {18, 16, 13, 16}) {
            TrackLayout t;
            t.kind = k;
            t.param = k;
            l.tracks.push_back(t);
        }
        l.refKeys = {0x02000005};
        Loaded got;
        Load(got, TrackListFile(l));
        ASSERT_EQ(got.list.version, 29);
        EXPECT_EQ(got.list.flags, r.keptFlags) << "resolved bit cleared, 0x08 lost beside 0x10";
        std::vector<uint8_t> kinds;
        for (const ANI_Track& t : got.list.tracks) kinds.push_back(t.kind);
        EXPECT_EQ(kinds, r.kinds) << std::hex << r.flags;
        EXPECT_EQ(got.list.refTable != nullptr, r.refTable);
        EXPECT_EQ(got.position, got.payloadEnd) << "a table not stored is not read";
    }
}

TEST(TrackListRead, AKindWithoutRecordsThatHasEventsLeavesAValidEmptyList) {
    TrackListLayout l;
    l.flags = 0x02;  // a timeline that is never read
    TrackLayout good;
    // A sound track before the refused one and another after it: neither may survive, because the
    // whole list is emptied and not just the track at fault.
    good.kind = 19;
    good.events = {SubAnim(29, 10, 0, 0)};
    TrackLayout bad;
    bad.kind = 6;
    bad.storedEvents = 4;
    l.tracks = {good, bad, good};
    // Filler that would turn into nonsense values if the reader went on after the refused kind.
    // The end position is not compared here, as the reading stops early.
    l.trailing = Bytes(16, 0xFF);
    Loaded got;
    Load(got, TrackListFile(l));
    EXPECT_EQ(got.list.version, 29);
    EXPECT_TRUE(got.list.tracks.empty());
    // This flag is what tells such a list from one that was stored empty, since the version stays
    // at 29 and is not -1.
    EXPECT_TRUE(got.list.flags & ANI_ListKindRefused);
    EXPECT_EQ(got.list.timeline, nullptr);
    EXPECT_FLOAT_EQ(got.list.length, 0.0f);
    EXPECT_FLOAT_EQ(got.list.version28Value, 0.0f);
}

TEST(TrackListRead, OneByteLengthsAndSharedFlagsAddUpTheFrames) {
    TrackListLayout l;
    TrackLayout t;
    t.kind = 19;
    t.flags = 0x4000;
    SubAnimLayout e;
    e.flags = 0x1008;
    // 200 is above 127, so a length byte read as signed would give -56 and a wrong start frame for
    // the second event.
    e.length = 200;
    t.events.push_back(SubAnimEvent(e, 29));
    e.writeFlags = false;
    e.length = 100;
    t.events.push_back(SubAnimEvent(e, 29));
    t.events.push_back(SubAnimEvent(e, 29));
    l.tracks = {t};
    Loaded got;
    Load(got, TrackListFile(l));
    ASSERT_EQ(got.list.version, 29);
    const ANI_Track& r = got.list.tracks[0];
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(ANI_TrackGetRecord<ANI_EventHeader>(&r, n)->flags, 0x1008);
    EXPECT_EQ(ANI_TrackEventStartFrame(&r, 1), 200);
    // 200 + 100: the sum no longer fits in a byte, so the start frames must be added up in a wider
    // type.
    EXPECT_EQ(ANI_TrackEventStartFrame(&r, 2), 300);
    EXPECT_EQ(got.position, got.payloadEnd);
}

TEST(TrackListRead, ASubAnimationTransformIsReadIntoItsOwnBlock) {
    TrackListLayout l;
    TrackLayout t;
    t.kind = 17;
    SubAnimLayout e;
    e.subFlags = 0x10;
    // 35 floats in all, with 32 of them ahead of the position. A value at index 32 that arrives in
    // position.x shows that the rows before it were taken at their full size.
    e.transform.assign(35, 0.0f);
    e.transform[32] = 3.0f;  // the position's x
    t.events = {SubAnimEvent(e, 29)};
    l.tracks = {t};
    Loaded got;
    Load(got, TrackListFile(l));
    ASSERT_EQ(got.list.version, 29);
    auto* r = ANI_TrackGetRecord<ANI_SubAnimEvent>(&got.list.tracks[0], 0);
    ASSERT_NE(r->matrix, nullptr);
    EXPECT_FLOAT_EQ(r->matrix->position.x, 3.0f);
    EXPECT_EQ(got.position, got.payloadEnd);
}

// ---- timeline ----

TEST(TrackListRead, TimelineMarkersOfBlockVersion1KeepTheirPayloads) {
    TrackListLayout l;
    l.flags = 0x02;
    TimelineLayout tl;
    tl.blockVersion = 1;
    ChannelLayout c;
    c.id = 0x77;
    c.markers = {{0.5f, 0.25f, 9, 0, {42}}, {1.0f, 2.0f, 3, 1, {5, 6, 7}}};
    // The second channel has no markers and must still be counted, hence the two channels expected
    // below.
    tl.channels = {c, ChannelLayout{0x78, {}, 0, {}}};
    l.timeline = tl;
    Loaded got;
    Load(got, TrackListFile(l));
    ASSERT_EQ(got.list.version, 29);
    ASSERT_NE(got.list.timeline, nullptr);
    ASSERT_EQ(got.list.timeline->channels.size(), 2u);
    const auto& m = got.list.timeline->channels[0].markers;
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(got.list.timeline->channels[0].id, 0x77u);
    EXPECT_FLOAT_EQ(m[0].start, 0.5f);
    EXPECT_EQ(m[0].payload->Kind(), 0u);
    EXPECT_EQ(m[0].payload->FirstWord(), 42u);
    EXPECT_EQ(m[1].payloadKind, 1u);
    // The three payload words 5, 6 and 7 land in bank, entry and bone in this order. The
    // dynamic_cast checks the type that was really created, not just the stored kind number.
    const auto* bank = dynamic_cast<const ANI_SoundBankAction*>(m[1].payload.get());
    ASSERT_NE(bank, nullptr) << "kind 1 is a sound-bank action";
    EXPECT_EQ(bank->bank, 5u);
    EXPECT_EQ(bank->entry, 6u);
    EXPECT_EQ(bank->bone, 7u);
    EXPECT_EQ(got.position, got.payloadEnd);

    l.timeline->channels[0].markers[1].payloadKind = 2;  // no form of its own: the list is refused
    Loaded refused;
    Load(refused, TrackListFile(l));
    EXPECT_EQ(refused.list.version, -1);
}

// Old items become markers: a value with bit 0 is one frame long, an item
// followed by the same id with bit 0 reaches that item's frame, which is
// then passed over.
TEST(TrackListRead, OldTimelineItemsWithoutTheMarkerBecomeMarkers) {
    TrackListLayout l;
    l.flags = 0x02;
    l.frameDelay = 0.5f;
    TimelineLayout tl;
    tl.marker = false;
    tl.otherWord = 0x1234;  // consumed, not used
    ChannelLayout c;
    c.oldF = 4;
    // Item by item: 10 and 14 share id 1 and the second has bit 0, so the first runs for 14 - 10 +
    // 1 = 5 frames, or 2.5 s. The item at 20 has bit 0 itself, and the one at 26 has no follower,
    // so both last one frame.
    c.items = {{10, 1, 0, 0, 0x10002}, {14, 1, 0, 0, 3}, {20, 2, 0, 0, 5}, {26, 3, 0, 0, 2}};
    tl.channels = {c};
    l.timeline = tl;
    Loaded got;
    Load(got, TrackListFile(l));
    ASSERT_EQ(got.list.version, 29);
    const auto& m = got.list.timeline->channels[0].markers;
    // Four items give four markers: the item that ended the first one is passed over when lengths
    // are worked out, but it is not removed.
    ASSERT_EQ(m.size(), 4u);
    EXPECT_FLOAT_EQ(m[0].start, 5.0f);
    EXPECT_FLOAT_EQ(m[0].length, (14 - 10 + 1) * 0.5f) << "reaches the next item of its id";
    EXPECT_FLOAT_EQ(m[1].length, 0.5f) << "passed over: the length it was read with";
    EXPECT_FLOAT_EQ(m[2].length, 0.5f) << "bit 0: one frame";
    EXPECT_FLOAT_EQ(m[3].length, 0.5f) << "the last item: one frame";
    EXPECT_EQ(m[2].payload->FirstWord(), 2u) << "the payload is the id";
    EXPECT_EQ(got.position, got.payloadEnd);

    l.timeline->channels[0].oldF = 1000;  // stored lengths
    // With oldF at 1000 the third value is the length in frames: 6 * 0.5 = 3.0.
    l.timeline->channels[0].items = {{4, 9, 6, 1, 0}};
    Loaded stored;
    Load(stored, TrackListFile(l));
    ASSERT_EQ(stored.list.version, 29);
    EXPECT_FLOAT_EQ(stored.list.timeline->channels[0].markers[0].length, 3.0f);
    EXPECT_EQ(stored.position, stored.payloadEnd);
}

// ---- damaged data ----

TEST(TrackListRead, EveryCutIsRefusedWithALineNamingTheKey) {
    TrackListLayout l = VersionLayout({29, std::nullopt, 29});
    // Adds the timeline to a version 29 list that already has its other blocks, so the cuts fall
    // inside that block too.
    l.flags |= 0x02;
    TimelineLayout tl;
    ChannelLayout c;
    c.markers = {{0.5f, 0.25f, 9, 0, {42}}};
    tl.channels = {c};
    l.timeline = tl;
    const size_t size = TrackListPayload(l).size();
    // Stops one byte short of the full size, because the whole payload is a valid list and would
    // load.
    for (size_t cut = 0; cut < size; ++cut) {
        ::testing::internal::CaptureStderr();
        Loaded got;
        Load(got, TrackListFile(l, cut), false, 0x0D0000CC);
        // Fetched before the ASSERT below. A capture left open by an early return would make the
        // next CaptureStderr fail.
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(got.list.version, -1) << "cut at " << cut;
        EXPECT_TRUE(got.list.tracks.empty());
        EXPECT_NE(log.find("$k0D0000CC"), std::string::npos) << cut << ": " << log;
    }
}

// The animation block is read later through its own offsets: a damaged one
// refuses the list, with a line naming the key and what is wrong.
TEST(TrackListRead, ADamagedAnimationBlockRefusesTheList) {
    // One damage per row: the byte offset in the animation block, the value written there, and a
    // piece of the log text that shows the right check refused it.
    struct Row {
        const char* name;
        size_t at;
        uint8_t value;
        const char* why;
    };
    for (const Row& r : {Row{"tag", 3, 0x46, "unexpected animation tag"},
                         Row{"weightsByAddress", 44, 1, "joint weights by address"},
                         Row{"constantsPastTheHeader", 65, 0x10, "constant values past its header"}}) {
        TrackListLayout l = VersionLayout({29, std::nullopt, 29});
        // The address at 44 matters just when there are weights to find, so this row needs a size
        // other than zero as well.
        if (r.at == 44) l.edge[40] = 16;  // weights of 16 bytes, given by address
        l.edge[r.at] = r.value;
        ::testing::internal::CaptureStderr();
        Loaded got;
        Load(got, TrackListFile(l), false, 0x0D0000EE);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.list.version, -1) << r.name;
        EXPECT_EQ(got.list.edgeAnimation, nullptr) << r.name;
        EXPECT_NE(log.find("$k0D0000EE"), std::string::npos) << r.name;
        EXPECT_NE(log.find(r.why), std::string::npos) << r.name << ": " << log;
    }
}

TEST(TrackListRead, CountsPastTheDataAreRefusedBeforeAnythingIsAllocated) {
    // Writes a count that does not match the data and expects the list refused with its key in the
    // log. The stored... fields replace the count the builder would take from its arrays.
    auto refused = [](const TrackListLayout& l, const char* what) {
        ::testing::internal::CaptureStderr();
        Loaded got;
        Load(got, TrackListFile(l), false, 0x0D0000DD);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.list.version, -1) << what;
        EXPECT_NE(log.find("$k0D0000DD"), std::string::npos) << what;
    };
    TrackListLayout l;
    l.storedTracks = 0x7FFFFFFF;
    refused(l, "tracks");
    l = TrackListLayout{};
    TrackLayout t;
    t.kind = 19;
    t.storedEvents = 0xFFFF;
    t.events = {SubAnim(29, 1, 0, 0)};
    l.tracks = {t};
    refused(l, "events");
    l = TrackListLayout{};
    l.headerVersion = 28;
    // Multiplied by 4 in 32 bits this count wraps to 0, so a size check done in that width would
    // accept it. The count has to be compared in a way that cannot overflow.
    l.storedObsoleteBones = 0x40000000;
    refused(l, "obsolete bones");
    l = TrackListLayout{};
    l.flags = 0x20;
    l.storedRefs = 0x3FFFFFFF;
    refused(l, "references");
    // Sizes the builder writes from its arrays, made huge in place: the
    // bone count is the payload's last word, the animation block's size
    // the second last without a curve set.
    auto patched = [&](const TrackListLayout& layout, size_t fromEnd, const char* what) {
        // The payload is patched before ResourceBuilder wraps it, so the header is built around
        // the changed bytes and the bad size inside is the one thing wrong.
        Bytes p = TrackListPayload(layout);
        qeltest::PutU32(p, p.size() - fromEnd, 0x7FFFFFF0);
        ::testing::internal::CaptureStderr();
        Loaded got;
        Load(got, ResourceBuilder().Format(29).Raw(p).Build(), false, 0x0D0000DD);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.list.version, -1) << what;
        EXPECT_NE(log.find("$k0D0000DD"), std::string::npos) << what;
    };
    l = TrackListLayout{};
    l.curveSetVersion = 2;
    patched(l, 4, "bones");
    l.curveSetVersion = 0;
    patched(l, 8, "animation block");
    l = TrackListLayout{};
    TrackLayout many;
    many.kind = 18;
    // These records take no bytes in the file, so comparing the count with the data left cannot
    // stop them. Two tracks ask for 131070 records from a few bytes, which needs a limit of its
    // own.
    many.storedEvents = 0xFFFF;
    l.tracks = {many, many};
    refused(l, "records that store nothing");
}

// ---- through the loader ----

class TrackListLoad : public qeltest::WorldDataTest {
protected:
    static constexpr uint32_t kList = 0x0D000001, kSub = 0x0D000002, kBad = 0x0D000003, kSelf = 0x0D000004;
    // Call this before Open(), as the tests here do; the lists are then found by key.
    void AddList(uint32_t key, const TrackListLayout& l) { Add(key, Hex(key) + ".ani", TrackListFile(l)); }
    // A successful read takes one reference, also when the list is already loaded, and must be
    // matched by one ANI_TrackListRelease. A refused list or an unknown key gives nullptr and
    // needs no release.
    static ANI_TrackList* Read(uint32_t key) { return ReadNow<ANI_TrackList>(key, &ANI_LoadTrackListResource); }
    static TrackLayout SubTrack(uint32_t subKey) {
        TrackLayout t;
        t.kind = 19;
        SubAnimLayout e;
        e.key = subKey;
        t.events = {SubAnimEvent(e, 29)};
        return t;
    }
};

TEST_F(TrackListLoad, AListLoadsOnceAndIsFreedAtItsLastRelease) {
    TrackListLayout parent;
    parent.tracks = {SubTrack(kSub)};
    AddList(kList, parent);
    AddList(kSub, TrackListLayout{});
    Open();
    ANI_TrackList* a = Read(kList);
    ASSERT_NE(a, nullptr);
    ANI_TrackList* sub = ANI_TrackGetRecord<ANI_SubAnimEvent>(&a->tracks[0], 0)->subList;
    ASSERT_NE(sub, nullptr) << "the event holds its sub-list";
    // The lookup takes no reference. If it did, the sub-list would outlive its parent at the end
    // of this test.
    EXPECT_EQ(wor::Find(kSub), sub);
    EXPECT_EQ(Read(kList), a);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(a), 2);
    // The count goes from 2 to 1 here and nothing is freed. The next release brings it to 0, which
    // frees the list and with it the reference its event holds on the sub-list.
    ANI_TrackListRelease(a, 0);
    EXPECT_TRUE(ANI_IsTrackList(a)) << "another holder still has it";
    EXPECT_TRUE(ANI_IsTrackList(sub));
    ANI_TrackListRelease(a, 0);
    EXPECT_FALSE(ANI_IsTrackList(a));
    EXPECT_FALSE(ANI_IsTrackList(sub)) << "the event's reference was the sub-list's last";
}

TEST_F(TrackListLoad, ARefusedListRequestsNoSubListAndASelfReferenceIsNotFollowed) {
    TrackListLayout bad;
    bad.tracks = {SubTrack(kSub), SubTrack(kSub)};
    AddList(kBad, bad);
    AddList(kSub, TrackListLayout{});
    TrackListLayout self;
    self.tracks = {SubTrack(kSelf)};
    AddList(kSelf, self);
    // Three bytes short, the file breaks off after the events with their sub-list keys. That
    // nothing was requested shows that sub-lists are asked for after the whole list has been
    // accepted.
    Add(0x0D000009, "cut.ani", TrackListFile(bad, TrackListPayload(bad).size() - 3));
    Open();
    EXPECT_EQ(Read(0x0D000009), nullptr);
    EXPECT_EQ(wor::Find(kSub), nullptr) << "nothing was asked for the refused list";
    ::testing::internal::CaptureStderr();
    ANI_TrackList* s = Read(kSelf);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr);
    // Were the list to hold a reference to itself, its count could not reach 0 through the
    // caller's release. The event is left without a sub-list instead, and the list itself still
    // loads.
    EXPECT_EQ(ANI_TrackGetRecord<ANI_SubAnimEvent>(&s->tracks[0], 0)->subList, nullptr);
    EXPECT_NE(log.find("$k0D000004"), std::string::npos);
    EXPECT_EQ(loa::GetInterface()->GetRefCount(s), 1) << "no reference cycle keeps it";
    ANI_TrackListRelease(s, 0);
    EXPECT_EQ(Read(0x0D0000FF), nullptr) << "a key without an entry loads nothing";
}

TEST_F(TrackListLoad, ResolutionRunsOnceAndTurnsTheReferenceKeysIntoObjects) {
    TrackListLayout l;
    l.flags = 0x20;
    // The second key is 0, which stands for no object: its slot stays null after the resolution.
    l.refKeys = {0x00200007, 0};  // an object key (top twelve bits 2)
    AddList(kList, l);
    Open();
    ANI_TrackList* a = Read(kList);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->refTable, nullptr);
    EXPECT_EQ(a->refTable->slots[0].object, nullptr);
    ANI_TrackListResolve(a);
    EXPECT_TRUE(a->flags & ANI_ListResolved);
    auto* placeholder = static_cast<OBJ*>(a->refTable->slots[0].object);
    ASSERT_NE(placeholder, nullptr) << "an object not loaded yet gets its placeholder";
    EXPECT_EQ(a->refTable->slots[0].key, 0x00200007u) << "the key stays beside its object";
    EXPECT_EQ(a->refTable->slots[1].object, nullptr);
    // Emptied by hand so that a second run would be visible: it would fill the slot again from the
    // key, which is still there.
    a->refTable->slots[0].object = nullptr;
    ANI_TrackListResolve(a);
    EXPECT_EQ(a->refTable->slots[0].object, nullptr) << "the second resolution does nothing";
    ANI_TrackListRelease(a, 0);
}

TEST_F(TrackListLoad, ResolutionTurnsTheEventsReferenceKeysIntoObjects) {
    // Two objects: the camera key names the snap's (a kernel set-up with
    // more placeholders is not what this looks at).
    TrackListLayout l;
    TrackLayout snap, offset, camera;
    snap.kind = ANI_KindSnap;
    // The snap and the camera use key 0x00200011 and the offset uses 0x00200012, so the test can
    // tell objects shared by key from separate ones.
    snap.events = {KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U32(0x00200011).U16(255).U16(255); })};
    offset.kind = ANI_KindOffset;
    offset.events = {KindEvent(false, 0, 1, [](ResourceBuilder& b) { b.U32(0x00200012).U16(1).U16(2).U32(0); })};
    camera.kind = ANI_KindCamera;
    camera.events = {KindEvent(false, 0x8000, 1, [](ResourceBuilder& b) {
        b.U16(1).U8(0).U8(0).U32(0xFFFFFFFF).U32(2);
        for (int i = 0; i < 8; ++i) b.F32(0.5f);
        b.U32(0).U32(0x00200011).U32(0);
    })};
    l.tracks = {snap, offset, camera};
    AddList(kList, l);
    Open();
    ANI_TrackList* a = Read(kList);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->tracks.size(), 3u);
    ANI_TrackListResolve(a);
    auto* s = ANI_TrackGetRecord<ANI_SnapEvent>(&a->tracks[0], 0);
    auto* o = ANI_TrackGetRecord<ANI_OffsetEvent>(&a->tracks[1], 0);
    auto* c = ANI_TrackGetRecord<ANI_CameraEvent>(&a->tracks[2], 0);
    // Has to be an ASSERT: with a null object here, the comparison with the camera's reference at
    // the end would also hold if neither had been resolved.
    ASSERT_NE(s->reference.object, nullptr);
    EXPECT_EQ(s->reference.key, 0x00200011u) << "the key stays beside its object";
    EXPECT_NE(o->reference.object, nullptr);
    EXPECT_NE(o->reference.object, s->reference.object);
    ASSERT_NE(c->sub, nullptr);
    // The same key in two events gives the same placeholder, not a second one. The camera's
    // reference sits deeper than the others, in the extended part of its sub record.
    EXPECT_EQ(static_cast<ANI_CameraKey*>(c->sub)->extended->reference.object, s->reference.object);
    ANI_TrackListRelease(a, 0);
}

TEST(TrackListRelease, AnEmbeddedListKeepsItsRecordAndAForeignObjectIsNotFreed) {
    // Lies on the stack, so its release must pass 1: the contents are freed and the record itself
    // is left alone. The loader's lists are released with 0.
    ANI_TrackList l;
    l.tracks.resize(2);
    l.tracks[0].kind = 19;
    l.tracks[0].numEvents = 1;
    // The parentheses zero the record, so its subList is null and the release finds no sub-list to
    // let go. The list owns this array, the matrix and the reference table from here on.
    l.tracks[0].events = new uint8_t[sizeof(ANI_SubAnimEvent)]();
    ANI_TrackGetRecord<ANI_SubAnimEvent>(&l.tracks[0], 0)->matrix = new mth::Transform;
    l.flags = ANI_ListHasRefTable;
    l.refTable = new ANI_RefTable{{{1, nullptr}}};
    ANI_TrackListRelease(&l, 1);
    EXPECT_TRUE(l.tracks.empty());
    EXPECT_EQ(l.refTable, nullptr);
    int other = 0;
    // An int is far smaller than a list, so the release has to recognise a foreign address before
    // it touches any field or frees anything.
    ANI_TrackListRelease(reinterpret_cast<ANI_TrackList*>(&other), 1);
}

}  // namespace
