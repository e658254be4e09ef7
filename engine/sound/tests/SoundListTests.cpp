// Containers, switch sets, category trees and clustered sounds from
// fixtures written word by word, and the container's choice of entry.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/SoundLists.h"
#include "sound/tests/StoredBytes.h"

namespace {

using sndtest::Le;
using sndtest::ReadWith;

// Writes stored forms as little-endian bytes with Le, reads them through ReadWith into a
// sound-data object and compares the fields that come out. The bytes follow the reader's field
// order exactly, so a word added or dropped shifts everything after it. A refused form shows as a
// false return. Tests that draw entries reseed the random generator first, because it is shared
// state outside the container.
const snd::LoaderContext kNoLoader{nullptr, 0, false};

// A weighted container of version 3: entries with running sums, a repeat mode.
bool Weighted(snd::ContainerData& c, const std::vector<uint16_t>& sums, uint8_t repeat, uint32_t version = 3) {
    Le e;
    // The word after the 16-bit flags is the play mode; 1 makes the container weighted, while in
    // mode 0 DrawWeighted gives -1.
    e.U32(version).U32(uint32_t(sums.size())).U16(0).U32(1);
    for (uint16_t s : sums) e.U16(s);
    if (version >= 3) e.U8(repeat);
    e.Zeros(4);
    return ReadWith(e, [&](StreamReader& r) { return c.LoadFrom(r, kNoLoader, nullptr); });
}

TEST(Container, VersionsAndTheirDefaults) {
    snd::ContainerData v1;
    Le e;
    e.U32(1).U32(2).U16(0x0004);
    ASSERT_TRUE(ReadWith(e, [&](StreamReader& r) { return v1.LoadFrom(r, kNoLoader, nullptr); }));
    EXPECT_EQ(v1.playMode, 0u);
    EXPECT_EQ(v1.dataFlags, 0x0004 | 0x40);
    EXPECT_EQ(v1.DrawWeighted(), -1) << "not a weighted container";
    snd::ContainerData v2;
    ASSERT_TRUE(Weighted(v2, {5, 5, 12}, 1, 2));
    EXPECT_EQ(v2.repeatMode, 0) << "no repeat byte before version 3";
    EXPECT_EQ(v2.Weight(1), 0);
    v2.SetWeight(1, 3);
    // A weight is the difference between neighbouring sums. Raising weight 1 from 0 to 3 lifts its
    // own sum and the later one by 3, so entry 2 keeps its weight of 7.
    EXPECT_EQ(v2.sums, (std::vector<uint16_t>{5, 8, 15}));
    // Sums may stay level, as 5, 5 does above, but may not fall, as 5, 4 does here. The last row
    // announces two sums and ends after one.
    const std::pair<const char*, Le> refused[] = {
        {"version 7", Le().U32(7).U32(0)},
        {"more entries than 16-bit sums count", Le().U32(3).U32(100000).U16(0).U32(0)},
        {"weights that are not running sums", Le().U32(3).U32(2).U16(0).U32(1).U16(5).U16(4).U8(0)},
        {"cut short", Le().U32(3).U32(2).U16(0).U32(1).U16(5)},
    };
    for (const auto& [what, bytes] : refused) {
        snd::ContainerData c;
        EXPECT_FALSE(ReadWith(bytes, [&](StreamReader& r) { return c.LoadFrom(r, kNoLoader, nullptr); })) << what;
    }
}

TEST(Container, TheWeightedDrawNeverChoosesAZeroWeightAndFollowsTheWeights) {
    snd::ContainerData c;
    ASSERT_TRUE(Weighted(c, {0, 5, 5, 15}, 0));
    snd::SND_ResetRandomForTests(7);
    std::map<int32_t, int> seen;
    for (int i = 0; i < 4000; ++i) ++seen[c.ChooseNext()];
    EXPECT_EQ(seen.count(0), 0u) << "entry 0 has weight 0";
    EXPECT_EQ(seen.count(2), 0u) << "entry 2 has weight 0";
    // The sums 0, 5, 5, 15 stand for weights 0, 5, 0, 10, so entry 1 is due a third of the draws
    // and entry 3 two thirds. The tolerance of 0.03 is 120 draws out of 4000.
    EXPECT_NEAR(seen[1] / 4000.0, 5.0 / 15.0, 0.03);
    EXPECT_NEAR(seen[3] / 4000.0, 10.0 / 15.0, 0.03);
    snd::ContainerData none;
    ASSERT_TRUE(Weighted(none, {0, 0}, 0));
    EXPECT_EQ(none.DrawWeighted(), -1) << "a total of 0";
}

TEST(Container, RepeatModes) {
    snd::SND_ResetRandomForTests(1);
    snd::ContainerData one;
    ASSERT_TRUE(Weighted(one, {4}, 1));
    EXPECT_EQ(one.ChooseNext(), 0);
    EXPECT_EQ(one.ChooseNext(), 0) << "a single entry, even when it repeats";
    snd::ContainerData never;
    ASSERT_TRUE(Weighted(never, {1, 2, 3}, 1));
    int32_t last = never.ChooseNext();
    for (int i = 0; i < 200; ++i) {
        const int32_t next = never.ChooseNext();
        ASSERT_NE(next, last) << i;
        last = next;
    }
    snd::ContainerData cycle;
    ASSERT_TRUE(Weighted(cycle, {1, 3, 6, 10}, 2));
    for (int round = 0; round < 20; ++round) {
        std::set<int32_t> turn;
        for (int i = 0; i < 4; ++i) turn.insert(cycle.ChooseNext());
        EXPECT_EQ(turn.size(), 4u) << "every entry once per cycle, round " << round;
    }
    // Twenty rounds of four draws end exactly on a cycle boundary; in the middle of a cycle the
    // sums need not match the loaded ones.
    EXPECT_EQ(cycle.sums, (std::vector<uint16_t>{1, 3, 6, 10})) << "weights set aside come back";
}

TEST(Container, SwitchDrivenEntriesTakeTheSwitchsValuesThenTheStoredOnes) {
    snd::SwitchSet switches;
    Le s;
    s.U32(1).U16(1);
    // Switch 0x21 has two values, 10 and 20, each a byte followed by 64 zero bytes; the closing 9
    // lands in second.
    s.U32(2).U16(0x21).U32(1).U8(2).Zeros(64 + 4).U8(10).Zeros(64).U8(20).Zeros(64).U32(9);
    s.Zeros(4);
    ASSERT_TRUE(ReadWith(s, [&](StreamReader& r) { return switches.LoadFrom(r); }));
    ASSERT_NE(switches.Find(0x21), nullptr);
    EXPECT_EQ(switches.Find(0x21)->values, (std::vector<uint8_t>{10, 20}));
    EXPECT_EQ(switches.Find(0x21)->second, 9u);
    snd::ContainerData c;
    // The count goes in before SetSwitch: three entries against two switch values leave the last
    // entry with 255.
    c.entryCount = 3;
    c.SetSwitch(0x21, &switches);
    EXPECT_EQ(c.switchValues, (std::vector<uint8_t>{10, 20, 255}));
    Le e;
    // Version 6 carries a value for each entry. These replace the 10 and 20 that the switch would
    // give, so looking up 10 below finds no entry.
    e.U32(6).U32(3).U16(0).U32(2).U16(0x21).U32(1).U8(7).U8(8).U8(9);
    snd::ContainerData stored;
    ASSERT_TRUE(ReadWith(e, [&](StreamReader& r) { return stored.LoadFrom(r, kNoLoader, &switches); }));
    EXPECT_EQ(stored.switchValues, (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(stored.EntryForValue(8), 1);
    EXPECT_EQ(stored.EntryForValue(10), -1);
    EXPECT_EQ(stored.isDynamic, 1u);
}

// A category node of versions 4 and 5.
Le& Node(Le& e, uint32_t id, std::array<uint32_t, 3> modes, uint32_t children) {
    // The last word counts the children, whose nodes the caller must write directly after this
    // one.
    return e.U16(1).Zeros(64 + 4).U32(id).U32(0).U32(0).U32(1).U32(modes[0]).U32(modes[1]).U32(modes[2]).U32(children);
}

TEST(CategoryTree, Version4UpgradesTopModesAndResolveLinksParents) {
    Le e;
    e.U32(4).U32(1);
    Node(e, 5, {2, 3, 4}, 1);
    Node(e, 6, {2, 3, 4}, 0);
    snd::CategoryTree t;
    ASSERT_TRUE(ReadWith(e, [&](StreamReader& r) { return t.LoadFrom(r); }));
    ASSERT_EQ(t.nodes.size(), 1u);
    EXPECT_EQ(t.nodes[0]->modes[0], 0u);
    EXPECT_EQ(t.nodes[0]->modes[1], 1u);
    EXPECT_EQ(t.nodes[0]->modes[2], 0u);
    EXPECT_EQ(t.nodes[0]->children[0]->modes[2], 4u) << "children keep theirs";
    EXPECT_EQ(t.dataFlags & 0x40, 0x40);
    t.Finalize();
    // A top node gets its own id as parent, so a walk up the parents ends where parent equals id,
    // not at 0.
    EXPECT_EQ(t.nodes[0]->parent, 5u);
    EXPECT_EQ(t.nodes[0]->children[0]->parent, 5u);
    Le many;
    many.U32(5).U32(129);
    snd::CategoryTree big;
    EXPECT_FALSE(ReadWith(many, [&](StreamReader& r) { return big.LoadFrom(r); })) << "above 128 nodes";
    Le v1;
    // Version 1 stores no modes, and the child ends at its id, 4, without a count of children.
    v1.U32(1).U32(1).Zeros(64).U32(0).U32(3).U32(1).Zeros(64).U32(0).U32(4);
    snd::CategoryTree old;
    ASSERT_TRUE(ReadWith(v1, [&](StreamReader& r) { return old.LoadFrom(r); }));
    EXPECT_EQ(old.nodes[0]->children[0]->id, 4u);
    EXPECT_EQ(old.nodes[0]->modes[2], 1u);
}

TEST(ClusterData, WithoutItsSwitchItLoadsWithoutRows) {
    Le e;
    // Two rows are announced but only one is written. The read still succeeds without a switch set
    // because the rows go unread.
    e.U32(1).U32(0x21).U32(12).F32(0.5f).U32(2).U32(0).U32(1).U32(2).U32(1);
    snd::ClusterData c;
    ASSERT_TRUE(ReadWith(e, [&](StreamReader& r) { return c.LoadFrom(r, kNoLoader, nullptr); }));
    EXPECT_TRUE(c.rows.empty());
    EXPECT_EQ(c.maxElements, 12u);
    snd::SwitchSet switches;
    switches.switches.push_back({1, 0, 0x21, {0, 1}});
    // With the switch present both rows are read, so the second is appended now: word -1, then one
    // level whose up is 5.
    e.U32(-1).U32(1).U32(5).U32(4);
    snd::ClusterData rows;
    ASSERT_TRUE(ReadWith(e, [&](StreamReader& r) { return rows.LoadFrom(r, kNoLoader, &switches); }));
    ASSERT_EQ(rows.rows.size(), 2u);
    EXPECT_EQ(rows.rows[1].word, -1);
    EXPECT_EQ(rows.rows[1].levels[0].up, 5u);
    Le newer;
    newer.U32(2).U32(0).U32(0).F32(0).U32(0);
    snd::ClusterData n;
    EXPECT_FALSE(ReadWith(newer, [&](StreamReader& r) { return n.LoadFrom(r, kNoLoader, nullptr); }));
}

}  // namespace
