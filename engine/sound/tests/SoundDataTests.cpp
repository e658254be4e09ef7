// The stored forms of sound descriptors, group sets and effect parameter
// blocks, read from fixtures written here word by word as the formats
// describe them, and the blocks' blend, comparison and conversions.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/EffectParams.h"
#include "sound/data/Inserts.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/Levels.h"
#include "sound/tests/DescriptorBytes.h"
#include "sound/tests/StoredBytes.h"

namespace {

using snd::EffectParams;

using sndtest::Le;
using sndtest::ReadDescriptor;
using sndtest::ReadWith;
using sndtest::Tail;


// A file-descriptor tag: index, record version, the six words.
Le& FileTag(Le& e, uint16_t index, uint16_t version, float chance = 1.0f) {
    // The record version sits in the high half of the first word and the index in the low half, so
    // version 1 of index 1 is 0x00010001. The chance is the second of the six words. The stream is
    // returned so that calls can be chained.
    return e.U16(1).U32(uint32_t(version) << 16 | index).F32(0).F32(chance).F32(0).F32(0).F32(0.5f).U32(0);
}


TEST(Descriptor, TheTaggedFormReadsItsFieldsAndEachVersionsTail) {
    // The versions lie on both sides of the steps checked below: data flags 0x18 are set before
    // version 3, the instance word is read from version 13 on, and a descriptor older than 16 is
    // marked as upgraded.
    for (uint32_t version : {2u, 3u, 4u, 6u, 12u, 13u, 15u, 16u}) {
        SCOPED_TRACE(version);
        Le e;
        // Tag 7 is the play mode and tag 6 the file count. The count has to come before the file
        // records, because a record's index is checked against it as it is read.
        e.U32(version).U16(7).U32(1).U16(6).U32(2);
        FileTag(e, 0, 1, 0.25f);
        FileTag(e, 1, 1, 0.75f);
        // The value widths differ by tag: the volume (2), group (4) and limitation (17) take 32
        // bits, the priority (15) and playing maximum (16) only 16. A wrong width would shift the
        // tags that follow.
        e.U16(2).I32(-600).U16(4).U32(7).U16(15).U16(90).U16(16).U16(3).U16(17).U32(2).U16(3).U16(99).U16(0);
        Tail(e, version);
        snd::SoundDescriptor d;
        ASSERT_TRUE(ReadDescriptor(e, d));
        EXPECT_EQ(d.playMode, 1u);
        EXPECT_EQ(d.fileCount, 2u);
        EXPECT_EQ(d.volume, -600);
        EXPECT_EQ(d.group, 7u);
        EXPECT_EQ(d.priority, 90);
        EXPECT_EQ(d.playingMax, 3u);
        EXPECT_EQ(d.limitation, 2u);
        EXPECT_FLOAT_EQ(d.fileDescs[1].chance, 0.75f);
        EXPECT_EQ(d.weights.size(), 2u) << "play mode 1 keeps weights";
        // Before version 13 the field stays 0; from then on it comes from the bytes that Tail adds
        // after the end tag.
        EXPECT_EQ(d.instanceWord, version >= 13 ? 0x1234 : 0);
        EXPECT_EQ(d.dataFlags & 0x18, version < 3 ? 0x18 : 0);
        EXPECT_EQ((d.dataFlags & snd::kDataUpgraded) != 0, version < 16);
        // Tag 3 has no body and sets no presence bit; tag 99 has no body.
        EXPECT_EQ(d.presence & (1u << 3), 0u);
        // A tag with a body sets the presence bit of its own number: tag 2 sets bit 2, the value
        // 4.
        EXPECT_NE(d.presence & (1u << 2), 0u);
    }
}

TEST(Descriptor, ReadsThatBreakItsTablesOrItsVersionAreRefused) {
    struct Case {
        const char* what;
        std::function<void(Le&)> body;  // after the version word 16
    };
    // Each body breaks one rule. With a count of 1 only index 0 is valid, so index 1 is refused;
    // slots run from 0 to 3; and the tag cut short has two of the four bytes its volume needs.
    const Case cases[] = {
        {"a file index past the files", [](Le& e) { FileTag(e.U16(6).U32(1), 1, 1); }},
        {"a file index before any count", [](Le& e) { FileTag(e, 0, 1); }},
        {"a slot above 3", [](Le& e) { e.U16(20).U32(1u << 16 | 4).U32(2).U32(0).U32(0).U32(0); }},
        {"a modifier of a type not known", [](Le& e) { e.U16(18).U32(1u << 16 | 29).U32(0); }},
        {"no end tag", [](Le& e) { e.U16(2).I32(-100); }},
        {"a tag cut short", [](Le& e) { e.U16(2).U16(5); }},
    };
    for (const Case& c : cases) {
        Le e;
        e.U32(16);
        c.body(e);
        // The two truncated cases get no ending, since the missing bytes are what they test. The
        // others get a full end tag and tail, so that only the broken record itself can cause the
        // refusal.
        if (std::string(c.what) != "no end tag" && std::string(c.what) != "a tag cut short") Tail(e.U16(0), 16);
        snd::SoundDescriptor d;
        EXPECT_FALSE(ReadDescriptor(e, d)) << c.what;
    }
    // Apart from its number this descriptor is complete and empty, so the version check alone has
    // to refuse it.
    Le newer;
    Tail(newer.U32(17).U16(0), 16);
    snd::SoundDescriptor d;
    EXPECT_FALSE(ReadDescriptor(newer, d)) << "version 17";
}

TEST(Descriptor, PlayingLimitsAndModeFlagsAreCorrectedAsTheyLoad) {
    struct Case {
        uint32_t version, limitation;
        uint16_t maximum;
        uint32_t playMode, modeFlags;
        uint32_t wantLimitation, wantModeFlags;
        uint16_t wantMaximum;
    };
    // In the first row, mode 0 stored without flags loads with 0x8. In the third, 0x108 loads as
    // 0x100, so the two bits do not stay together. The last row shows that a maximum of 0 does not
    // clear limitation 5, while it does clear limitation 8.
    const Case cases[] = {
        {12, 8, 1, 0, 0, 1, 0x8, 1},           // old limitation 8 becomes 1
        {12, 7, 2, 2, 0, 3, 0, 2},              // 7 becomes 3; mode 2 leaves the flags
        {16, 8, 0, 0, 0x108, 0, 0x100, 0},      // no maximum: no limitation; 0x100 wins over 0x8
        {16, 0, 4, 5, 0x8, 0, 0x8, 0},          // no limitation: no maximum
        {16, 5, 0, 3, 0, 5, 0, 0},              // limitation 5 needs no maximum
    };
    for (const Case& c : cases) {
        // The trace number joins both values, so version 12 with limitation 8 shows as 1208 and
        // each row has its own.
        SCOPED_TRACE(c.version * 100 + c.limitation);
        Le e;
        // The maximum (tag 16) is written before the limitation (tag 17), so the rules that tie
        // the two together can be settled only after the second has been read.
        e.U32(c.version).U16(7).U32(c.playMode).U16(11).U32(c.modeFlags).U16(16).U16(c.maximum).U16(17).U32(c.limitation);
        Tail(e.U16(0), c.version);
        snd::SoundDescriptor d;
        ASSERT_TRUE(ReadDescriptor(e, d));
        EXPECT_EQ(d.limitation, c.wantLimitation);
        EXPECT_EQ(d.playingMax, c.wantMaximum);
        EXPECT_EQ(d.modeFlags, c.wantModeFlags);
    }
}

TEST(Descriptor, OldGainsAreLinearAndPlayMode7KeepsOneFile) {
    Le e;
    // Tag 12 holds the upper and tag 13 the lower random volume, stored as linear gains in version
    // 5. They load as millibels, so the gain 1.0 becomes 0. Play mode 7 cuts the stored count of 3
    // files to 1.
    e.U32(5).U16(7).U32(7).U16(6).U32(3).U16(12).F32(0.5f).U16(13).F32(1.0f).U16(0);
    Tail(e, 5);
    snd::SoundDescriptor d;
    ASSERT_TRUE(ReadDescriptor(e, d));
    EXPECT_EQ(d.fileCount, 1u);
    EXPECT_EQ(d.volRandomMax, SND_LinearToMillibels(0.5f));
    EXPECT_EQ(d.volRandomMin, 0);
}

TEST(Descriptor, LoopPointRowsHoldKeysAndATableLargerThanTheDataIsRefused) {
    Le e;
    e.U32(15).U16(6).U32(1).U16(0);
    e.Zeros(8).U16(0).U8(0).U8(0);
    // The first word is the number of rows, the second the loop count and the fifth the number of
    // columns; the keys follow row by row. With 2 rows of 2 the keys are 0x11, 0x12, then 0x21, 0,
    // so row 1 begins with 0x21.
    e.U32(2).U32(3).U32(0).U32(1).U32(2).U32(0x11).U32(0x12).U32(0x21).U32(0);
    snd::SoundDescriptor d;
    ASSERT_TRUE(ReadDescriptor(e, d));
    ASSERT_EQ(d.loopPoints.size(), 2u);
    EXPECT_EQ(d.bpmLoopCount, 3);
    EXPECT_EQ(d.loopPoints[1][0].second, 0x21u);
    // The stored table has only keys; the first half of each pair checked here is filled with -1
    // on loading.
    EXPECT_EQ(d.loopPoints[1][0].first, -1);
    Le huge;
    // Rows and columns are both 2^30, so the table would need 2^60 keys. In 32 bits that product
    // wraps to 0 and would look harmless, so the size has to be tested without the wrap.
    huge.U32(15).U16(0).Zeros(8).U16(0).U8(0).U8(0).U32(0x40000000).U32(0).U32(0).U32(0).U32(0x40000000);
    snd::SoundDescriptor h;
    EXPECT_FALSE(ReadDescriptor(huge, h));
}

TEST(Descriptor, TheFixedLayoutOfVersion1) {
    // Version 1 begins with fixed fields instead of tags. The slot list after them ends with
    // 0xFFFFFFFF, and the tagged part after that ends with 0.
    Le e;
    e.U32(1).U32(2).U32(0).U32(5).U32(5).U32(0).U32(0);  // count 2, mode 0, loop begin/end past the files
    e.U32(0);                                            // no modifiers
    e.U32(1u << 16 | 2).U32(1).U32(0).I32(-300).U32(0).U32(0).U32(0);  // slot 2 by the FileRef reader (v1)
    e.U32(0xFFFFFFFFu);
    // Here the high half of the tag word is the record version and the index is a word of its own.
    // The record for file 1 is version 1 and ends with the volume 0.5; file 0 uses version 0,
    // which has no volume word, and its volume loads as 0.
    e.U32(1u << 16 | 1).U32(1).F32(0).F32(1).F32(0).F32(0).U32(0).F32(0.5f);  // tag 1 v1: with volume
    e.U32(1).U32(0).F32(0).F32(1).F32(0).F32(0).U32(0);                       // tag 1 v0: no volume
    // The stored group word is 0x80000009. Its top bit is dropped on loading and the group is 9.
    e.U32(4).U32(0x80000009u).U32(0);
    e.U32(0);
    snd::SoundDescriptor d;
    ASSERT_TRUE(ReadDescriptor(e, d));
    EXPECT_EQ(d.group, 9u);
    EXPECT_FLOAT_EQ(d.fileDescs[1].volume, 0.5f);
    EXPECT_FLOAT_EQ(d.fileDescs[0].volume, 0.0f);
    ASSERT_TRUE(d.slots[2]);
    EXPECT_EQ(d.slots[2]->level, -300);
    EXPECT_EQ(d.dataFlags & 0x18, 0x18);
}

// ---- group sets ----

bool ReadGroupSet(const Le& bytes, snd::GroupSet& g, uint32_t current = 0) {
    // The second argument is the key of the set in use. LoadFrom can compare it with the set's own
    // key, which a later test makes equal.
    return ReadWith(bytes, [&](StreamReader& r) { return g.LoadFrom(r, current); });
}

TEST(GroupSet, GroupsSendsAndAnEchoBlockAsTheFirstGlobalEffect) {
    Le e;
    // The set begins with its group count, 2, and its version. Of the two groups only index 1 gets
    // a record; index 0 stays without one.
    e.U16(2).U16(0x1004);
    // A tag 0 record holds index 1, group number 7, a further word, the level -300 and a last
    // word, 3, which leaves the insert count at 0.
    e.U32(0).U32(1).I32(7).I32(0).I32(-300).U32(3);
    // A send names the group by its index, 1, then the slot, 2, and then holds a FileRef. The
    // stored flags 3 become 7 on loading, because a curve key sets bit 2.
    e.U32(1).U32(1).U32(2).U32(2).U32(3).I32(-50).U32(0x0B000001u);  // FileRef v2 with a curve
    // Global effect 0 has type 0, the echo, so a whole parameter block follows, up to and
    // including its own end word. The set's records go on after that.
    e.U32(3).U32(0).U32(0);
    e.U32(0xEA57).U32(0).I32(-100).F32(0.25f).F32(0.5f).U32(0xFFFFFFFFu);
    // Type 40 is not known, so nothing is read after it and slot 1 stays empty. The next two words
    // must then be taken as tag 6 with the priority 128; a reader that skipped a body would lose
    // them.
    e.U32(3).U32(1).U32(40).U32(6).U32(128);  // an unknown effect type reads no body
    e.U32(12).U16(0xFFFF);
    e.U32(0xFFFFFFFFu);
    snd::GroupSet g;
    ASSERT_TRUE(ReadGroupSet(e, g));
    // The lookup goes by the group number 7, not by the index 1 under which the group is stored.
    const snd::GroupDef* seven = g.FindGroup(7);
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->level, -300);
    EXPECT_EQ(seven->insertCount, 0) << "tag 0 keeps no inserts";
    ASSERT_TRUE(seven->sends[2]);
    EXPECT_EQ(seven->sends[2]->flags, 3u | 4u);
    EXPECT_EQ(seven->sends[2]->level, -50);
    ASSERT_TRUE(g.globalEffects[0]);
    EXPECT_FALSE(g.globalEffects[1]);
    EXPECT_EQ(g.priorityWord, 128u);
    EXPECT_EQ(g.dataFlags, 0x1F9C);
    // The echo block counts; no curve is held, so the children add only the groups'.
    snd::GroupSet bare;
    ASSERT_TRUE(ReadGroupSet(e, bare));
    // The second copy of the set differs from the first only in this effect, so the difference
    // between the two memory sizes must be exactly the size of the echo block.
    bare.globalEffects[0].reset();
    EXPECT_EQ(g.GetMemorySize(false) - bare.GetMemorySize(false), g.globalEffects[0]->ByteSize());
    EXPECT_EQ(g.GetMemorySize(true) - bare.GetMemorySize(true), g.globalEffects[0]->ByteSize());
    // The volume and the conversion depend on which output is active, so XAudio2 is forced first.
    // The choice is shared by all blocks and is put back to -1 at the end.
    EffectParams::ForceOutputForTests(1);
    EXPECT_EQ(g.globalEffects[0]->GetVolume(), -100);
    const snd::EchoRecord echo = snd::SND_ConvertEcho(*g.globalEffects[0]);
    // The stored delay is in seconds and the record wants milliseconds: 0.25 becomes 250.
    EXPECT_FLOAT_EQ(echo.delayMs, 250.0f);
    EXPECT_FLOAT_EQ(echo.feedback, 0.5f);
    EffectParams::ForceOutputForTests(-1);
}

TEST(GroupSet, RecordsOutsideTheSetAndUnknownFormsAreRefused) {
    // The set has one group, so index 1 is outside it. The third case names index 0, which lies
    // inside but has no record yet: a send can follow its group, not come before it. Slots of
    // sends and of global effects both end at 3.
    const std::pair<const char*, std::function<void(Le&)>> cases[] = {
        {"a group past the count", [](Le& e) { e.U32(0).U32(1).U32(0).U32(0).U32(0).U32(0); }},
        {"a send above 3", [](Le& e) { e.U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).U32(1).U32(0).U32(4).U32(0).U32(0); }},
        {"a send of a missing group", [](Le& e) { e.U32(1).U32(0).U32(0).U32(0).U32(0); }},
        {"a global effect above 3", [](Le& e) { e.U32(3).U32(4).U32(3); }},
        {"a record of tag 2", [](Le& e) { e.U32(2); }},
        {"a skip past the data", [](Le& e) { e.U32(10).U32(0x10000).U32(0x10000); }},
    };
    for (const auto& [what, body] : cases) {
        Le e;
        e.U16(1).U16(0x1004);
        body(e);
        // The end tag closes each case properly, so that a refusal cannot come from a missing end.
        e.U32(0xFFFFFFFFu);
        snd::GroupSet g;
        EXPECT_FALSE(ReadGroupSet(e, g)) << what;
    }
    Le newer;
    newer.U16(0).U16(0x1005).U32(0xFFFFFFFFu);
    snd::GroupSet g;
    EXPECT_FALSE(ReadGroupSet(newer, g)) << "version 0x1005";
    Le open;
    open.U16(0).U16(0x1004);
    EXPECT_FALSE(ReadGroupSet(open, g)) << "no end tag";
}

TEST(GroupSet, OldSendsAreTwoWordsAndTheSetInUseGetsItsFlags) {
    Le e;
    e.U16(1).U16(0x1000);
    e.U32(0).U32(0).U32(3).U32(0).U32(0).U32(0);
    // In version 0x1000 a send has no FileRef version word, just flags and a level after the slot.
    // The flags 0x22 are kept here, while a FileRef of version 0 turns the same bits into 3.
    e.U32(1).U32(0).U32(1).U32(0x22).I32(-10);
    e.U32(12).U16(0x0F00);
    e.U32(0xFFFFFFFFu);
    snd::GroupSet g;
    g.key = 0x0B000009;
    ASSERT_TRUE(ReadGroupSet(e, g, 0x0B000009));
    ASSERT_TRUE(g.groups[0] && g.groups[0]->sends[1]);
    EXPECT_EQ(g.groups[0]->sends[1]->flags, 0x22u) << "stored as it stands";
    // The mask clears bits 8 to 12, which takes all of 0x0F00 away. What is left is the two added
    // values, 0x58.
    EXPECT_EQ(g.dataFlags, (0x0F00 & 0xE0FF) | 0x18 | 0x40);
}

// A tag-8 group record (version 1, group 5, output 2, level -200) whose
// inserts are written by `inserts`, then send 1 (a FileRef of version 0)
// and the option word 0x10.
Le GroupWithInserts(uint32_t count, const std::function<void(Le&)>& inserts) {
    Le e;
    e.U16(1).U16(0x1004);
    e.U32(8).U32(0).U32(1).U32(5).U32(2).I32(-200).U32(count);
    inserts(e);
    // Four send slots follow the inserts, each opened by a word that says whether it is present: 0
    // for slot 0, 1 and a six-word FileRef for slot 1, then 0 and 0 for the last two. An insert
    // that reads one word too many or too few shifts these, so the checks on send 1 and the
    // options catch it.
    e.U32(0).U32(1).U32(0).U32(0x22).I32(-40).U32(0).U32(0).U32(0);
    e.U32(0).U32(0).U32(0x10);
    e.U32(0xFFFFFFFFu);
    return e;
}

TEST(GroupSet, EachInsertKindReadsItsOwnBodyBeforeTheSendsAndOptions) {
    using Check = std::function<void(const snd::GroupDef&)>;
    // An insert that is missing or of another class gives an empty list, which cannot match any of
    // the expected ones.
    auto values = [](const snd::GroupDef& g, uint32_t kind) {
        const auto* i = dynamic_cast<const snd::GroupValuesInsert*>(g.FindInsert(kind));
        return i ? std::vector<float>(i->values.begin(), i->values.begin() + i->Count()) : std::vector<float>{};
    };
    auto value = [](const snd::GroupDef& g) {
        const auto* i = dynamic_cast<const snd::GroupValueInsert*>(g.FindInsert(1));
        return i ? i->value : -1;
    };
    // After its kind, an insert of kind 0 or 2 has a presence word, followed by six or four floats
    // only when that is 1. Kind 1 stores its value in both cases, but an absent one ignores it and
    // keeps 5000. Kind 3 has one word and then a parameter block closed by 0xFFFFFFFF.
    const struct {
        const char* what;
        uint32_t count;
        std::function<void(Le&)> body;
        Check check;
    } cases[] = {
        {"kind 0 present", 1, [](Le& e) { e.U32(0).U32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7); },
         [&](const snd::GroupDef& g) { EXPECT_EQ(values(g, 0), (std::vector<float>{2, 3, 4, 5, 6, 7})); }},
        {"kind 0 absent keeps its defaults", 1, [](Le& e) { e.U32(0).U32(0); },
         [&](const snd::GroupDef& g) { EXPECT_EQ(values(g, 0), (std::vector<float>{1, 1, -1, -1, 1, 1})); }},
        {"kind 1 present", 1, [](Le& e) { e.U32(1).U32(1).I32(-700); },
         [&](const snd::GroupDef& g) { EXPECT_EQ(value(g), -700); }},
        {"kind 1 absent still stores its value", 1, [](Le& e) { e.U32(1).U32(0).I32(-700); },
         [&](const snd::GroupDef& g) { EXPECT_EQ(value(g), 5000); }},
        {"kind 2 present", 1, [](Le& e) { e.U32(2).U32(1).F32(0.5f).F32(0.25f).F32(2).F32(4); },
         [&](const snd::GroupDef& g) { EXPECT_EQ(values(g, 2), (std::vector<float>{0.5f, 0.25f, 2, 4})); }},
        {"kind 2 absent", 1, [](Le& e) { e.U32(2).U32(0); },
         [&](const snd::GroupDef& g) { EXPECT_EQ(values(g, 2), (std::vector<float>{1, 1, 1, 1})); }},
        {"kind 3: a word, then its compressor block", 1,
         [](Le& e) { e.U32(3).U32(0xDEAD).U32(0xFFFFFFFFu); },
         [](const snd::GroupDef& g) {
             const auto* i = dynamic_cast<const snd::GroupBlockInsert*>(g.FindInsert(3));
             ASSERT_TRUE(i && i->block);
             EXPECT_EQ(i->block->Type(), 13);
         }},
        {"an unknown kind reads nothing", 2, [](Le& e) { e.U32(9).U32(1).U32(0).I32(-5); },
         [&](const snd::GroupDef& g) {
             // The stored count is 2, but the unknown kind 9 takes up only its kind word and is
             // not kept. The kind 1 insert behind it is still read in its place.
             EXPECT_EQ(g.InsertCount(), 1);
             EXPECT_EQ(value(g), 5000);
         }},
        {"all four kinds in a row", 4,
         [](Le& e) { e.U32(3).U32(0).U32(0xFFFFFFFFu).U32(2).U32(0).U32(1).U32(1).I32(9).U32(0).U32(0); },
         [&](const snd::GroupDef& g) {
             EXPECT_EQ(g.InsertCount(), 4);
             EXPECT_EQ(value(g), 9);
         }},
    };
    for (const auto& c : cases) {
        snd::GroupSet g;
        ASSERT_TRUE(ReadGroupSet(GroupWithInserts(c.count, c.body), g)) << c.what;
        const snd::GroupDef* five = g.FindGroup(5);
        ASSERT_NE(five, nullptr) << c.what;
        c.check(*five);
        ASSERT_TRUE(five->sends[1]) << c.what;
        EXPECT_EQ(five->sends[1]->level, -40) << c.what;
        EXPECT_EQ(five->sends[1]->flags, 3u) << c.what << ": version 0, old bits 1 and 5 become 0 and 1";
        EXPECT_EQ(five->options, 0x10u) << c.what;
        // A copy of the group keeps the inserts' bodies.
        const auto copy = five->Clone();
        // The same kinds must be found in both groups, but at different addresses. The copy
        // therefore owns its inserts and does not share them with the group it came from.
        for (uint32_t k = 0; k < 4; ++k) {
            ASSERT_EQ(!copy->FindInsert(k), !five->FindInsert(k)) << c.what;
            if (copy->FindInsert(k)) {
                EXPECT_NE(copy->FindInsert(k), five->FindInsert(k)) << c.what;
            }
        }
    }
}

TEST(GroupSet, AnInsertBodyCutShortRefusesTheSet) {
    // The words stop inside the insert and nothing is written after them: kind 0 has two of its
    // six floats, kind 2 three of its four, and kind 3 ends where its block should begin.
    const std::pair<const char*, std::vector<uint32_t>> cases[] = {
        {"kind 0 without its values", {0, 1, 0, 0}},
        {"kind 1 without its value", {1, 1}},
        {"kind 2 with three values", {2, 1, 0, 0, 0}},
        {"kind 3 without its block's end", {3, 0}},
    };
    for (const auto& [what, words] : cases) {
        Le e;
        e.U16(1).U16(0x1004);
        e.U32(8).U32(0).U32(1).U32(5).U32(2).I32(-200).U32(1);
        for (uint32_t w : words) e.U32(w);
        snd::GroupSet g;
        EXPECT_FALSE(ReadGroupSet(e, g)) << what;
    }
}

// ---- microphone sets ----

bool ReadMicroSet(const Le& bytes, snd::MicroSet& m) {
    return ReadWith(bytes, [&](StreamReader& r) { return m.LoadFrom(r, 0); });
}

TEST(MicroSet, EachVersionsMicrophoneRecord) {
    Le v3;
    // The first word has the version in its high half and the microphone count in its low half.
    // Record 0x10000 then gives the index, number and level, and the four cosines in pairs: inside
    // and outside for the first entry, then for the second. 0x10005 ends the set.
    v3.U32(0x1003u << 16 | 1).U32(0x10000).U32(0).U32(4).I32(-200).F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f);
    v3.U32(0x10005);
    snd::MicroSet a;
    ASSERT_TRUE(ReadMicroSet(v3, a));
    EXPECT_EQ(a.micros[0].number, 4u);
    EXPECT_EQ(a.micros[0].level, -200);
    EXPECT_FLOAT_EQ(a.micros[0].panCosInside[0], 0.1f);
    EXPECT_FLOAT_EQ(a.micros[0].panCosOutside[0], 0.2f);
    EXPECT_FLOAT_EQ(a.micros[0].panCosInside[1], 0.3f);
    EXPECT_FLOAT_EQ(a.micros[0].panCosOutside[1], 0.4f);
    EXPECT_TRUE(a.micros[0].inserts.empty());
    EXPECT_EQ(a.dataFlags & 0x58, 0x58);
    Le v7;
    // Only microphone 1 gets a record, so microphone 0 must keep its defaults. In version 0x1007
    // the record goes on with a flags word and a list of inserts.
    v7.U32(0x1007u << 16 | 2).U32(0x10000).U32(1).U32(9).I32(-50).F32(0).F32(1).F32(0).F32(1).U32(0x3);
    // Two inserts follow the count. The one of type 1 has a word and four curve keys. The one of
    // type 2 has a word, the mode 1 and two ranges, 0 to 0.5 for x and -1 to 1 for y.
    v7.U32(2).U32(1).U32(5).U32(0x0B000001).U32(0).U32(0).U32(0).U32(2).U32(7).U32(1).F32(0).F32(0.5f).F32(-1).F32(1);
    v7.U32(0x10004).U32(64).U32(0x10005);
    snd::MicroSet b;
    ASSERT_TRUE(ReadMicroSet(v7, b));
    EXPECT_EQ(b.micros[0].number, 0u) << "microphone 0 keeps its defaults";
    EXPECT_FLOAT_EQ(b.micros[0].panCosOutside[1], 0.9962f);
    ASSERT_EQ(b.micros[1].inserts.size(), 2u);
    EXPECT_EQ(b.micros[1].inserts[0].curveKeys[0], 0x0B000001u);
    EXPECT_EQ(b.micros[1].flags, 3u);
    EXPECT_EQ(b.priorityWord, 64u);
    float x = 0.8f, y = 0.0f;
    // Apply changes both coordinates in place. x is 0.8 and its range ends at 0.5, so it is cut to
    // 0.5.
    b.micros[1].inserts[1].Apply(x, y);
    EXPECT_FLOAT_EQ(x, 0.5f) << "mode 1 clamps";
    snd::MicroInsert scale;
    x = 0.3f;
    y = -0.7f;
    scale.Apply(x, y);
    EXPECT_FLOAT_EQ(x, 0.3f) << "mode 0 with the default ranges leaves the position";
    EXPECT_FLOAT_EQ(y, -0.7f);
}

TEST(MicroSet, AMicrophonePastTheCountAnUnknownInsertAndNewerVersionsAreRefused) {
    // Each chain returns a reference to a temporary stream; the pair copies it before the
    // temporary is gone, so the table holds its own bytes. As with the group sets, the first case
    // uses index 1 with a count of 1.
    const std::pair<const char*, Le> cases[] = {
        {"a microphone past the count", Le().U32(0x1002u << 16 | 1).U32(0x10000).U32(1).U32(0).U32(0).U32(0).U32(0x10005)},
        {"an insert of type 3", Le().U32(0x1007u << 16 | 1).U32(0x10000).U32(0).U32(0).U32(0).F32(0).F32(0).F32(0).F32(0)
                                     .U32(0).U32(1).U32(3).U32(0x10005)},
        {"version 0x1008", Le().U32(0x1008u << 16).U32(0x10005)},
        {"no end tag", Le().U32(0x1007u << 16)},
    };
    for (const auto& [what, bytes] : cases) {
        snd::MicroSet m;
        EXPECT_FALSE(ReadMicroSet(bytes, m)) << what;
    }
}

// ---- parameter blocks ----

class Blocks : public ::testing::Test {
protected:
    // The forced output is shared state. Setting it for each test and undoing it in TearDown keeps
    // one test's choice from reaching the next, even when an assert ends the test early.
    void SetUp() override { EffectParams::ForceOutputForTests(1); }
    void TearDown() override { EffectParams::ForceOutputForTests(-1); }
    // The bytes are read over a block that already holds its defaults, so what the stream does not
    // mention keeps them. The block is returned even after a failed read, and the result comes
    // through ok. The type has to be one that Create knows, as p is used without a check.
    static std::unique_ptr<EffectParams> Read(int32_t type, const Le& bytes, bool* ok = nullptr) {
        auto p = EffectParams::Create(type);
        const bool read = ReadWith(bytes, [&](StreamReader& r) { return p->Read(r); });
        if (ok) *ok = read;
        return p;
    }
};

TEST_F(Blocks, BlendRoundsIntegersHalfAwayFromZeroAndEqualsAllowsLessThan1e7) {
    auto a = EffectParams::Create(0), b = EffectParams::Create(0), out = EffectParams::Create(0);
    struct Case {
        int32_t va, vb, want;
    };
    // The halves meet exactly between two integers: -100 and -201 give -150.5, which becomes -151,
    // and 100 and 201 give 150.5, which becomes 151. For 0 and -1 the result -0.5 becomes -1,
    // where a plain cast would give 0.
    for (const Case c : {Case{-100, -201, -151}, Case{-100, -200, -150}, Case{100, 201, 151}, Case{0, -1, -1}}) {
        a->SetVolume(c.va);
        b->SetVolume(c.vb);
        out->Blend(0.5f, *a, 0.5f, *b);
        EXPECT_EQ(out->GetVolume(), c.want) << c.va << " " << c.vb;
    }
    auto c = a->Clone();
    c->SetField(1, 1, a->Field(1, 1) + 5e-8f);
    EXPECT_TRUE(c->Equals(*a));
    // The offset is taken from a's value again, not from c's, so the two steps do not add up: 5e-8
    // is below the tolerance of 1e-7 and 2e-7 is above it.
    c->SetField(1, 1, a->Field(1, 1) + 2e-7f);
    EXPECT_FALSE(c->Equals(*a));
    out->Blend(1.0f, *a, 0.0f, *b);
    EXPECT_TRUE(out->Equals(*a)) << "weights 1 and 0 reproduce the block";
}

TEST_F(Blocks, TypeRulesOfTheActiveSet) {
    EXPECT_EQ(EffectParams::Create(14), nullptr);
    EXPECT_EQ(EffectParams::Create(-1), nullptr);
    auto ring = EffectParams::Create(12);
    ring->SetVolume(-300);
    EXPECT_EQ(ring->GetVolume(), -300) << "read back as set";
    // Type 3 has no active set even under XAudio2. Two such blocks are equal, since nothing is
    // left to compare, but blocks of different types are not.
    auto m1 = EffectParams::Create(3), m2 = EffectParams::Create(3);
    EXPECT_TRUE(m1->Equals(*m2));
    EXPECT_EQ(m1->ActiveSet(), nullptr);
    EXPECT_FALSE(m1->Equals(*EffectParams::Create(0)));
    auto c1 = EffectParams::Create(13), c2 = EffectParams::Create(13);
    c2->SetField(1, 1, -20.0f);
    EXPECT_FALSE(c1->Equals(*c2)) << "the XAudio2 output compares the compressor's set";
    // The output is switched under two blocks that already exist. Equality and the volume follow
    // the output at the time of the call, so the same pair that just differed is now equal and
    // SetVolume has nothing to write to.
    EffectParams::ForceOutputForTests(0);
    EXPECT_TRUE(c1->Equals(*c2)) << "under DirectSound the compressor has no set";
    EXPECT_EQ(c1->ActiveSet(), nullptr);
    c1->SetVolume(-500);
    EXPECT_EQ(c1->GetVolume(), 0);
    auto echo = EffectParams::Create(0);
    // The first argument picks the set: 0 is the DirectSound (EAX) one, 1 the XAudio2 one. The
    // second is the field's index within it.
    EXPECT_FLOAT_EQ(echo->Field(0, 5), -1.0f) << "the EAX echo's spread";
    EXPECT_EQ(echo->ActiveLayout()->fields.size(), 6u);
    auto reverb = EffectParams::Create(1);
    EXPECT_EQ(reverb->Layout(1)->size, 52u);
    EXPECT_EQ(reverb->Layout(0)->fields.size(), 29u);
}

// A stored binding of version 2 writing a field at an offset.
Le& Binding(Le& e, uint32_t version, uint32_t flags, uint32_t offset) {
    // A binding is seven words and 256 further bytes, 284 in all. Version 2 adds the offset word
    // and makes it 288.
    e.U32(version).U32(flags).F32(1).F32(2).F32(0).U32(9).U32(0).Zeros(256);
    if (version == 2) e.U32(offset);
    return e;
}

TEST_F(Blocks, TheStoredFormsChunks) {
    bool ok = false;
    Le only;
    only.U32(0xFFFFFFFFu);
    auto d = Read(7, only, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(d->Equals(*EffectParams::Create(7))) << "only the end tag keeps the defaults";
    Le echo;
    // Chunks are read in order and may overwrite one another. 0xEA51 sets the volume and five
    // floats, the second time with -6. 0xEA53 with flag 0 then replaces the floats with 1 but not
    // the volume, so field 0 ends as -6 and field 4 as 1, not 0.9. 0xEA57 fills the XAudio2 set.
    echo.U32(0x1234);                                                    // not known: no body
    echo.U32(0xEA51).I32(-5).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.6f).F32(0.7f);
    echo.U32(0xEA51).I32(-6).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.9f).F32(0.7f);  // the second wins
    echo.U32(0xEA53).U32(0).F32(1).F32(1).F32(1).F32(1).F32(1);                  // flag 0: volume kept
    echo.U32(0xEA57).U32(0).I32(-100).F32(0.5f).F32(0.25f).U32(0xFFFFFFFFu);
    auto e = Read(0, echo, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(int32_t(e->Field(0, 0)), -6);
    EXPECT_FLOAT_EQ(e->Field(0, 4), 1.0f);
    EXPECT_FLOAT_EQ(e->Field(1, 1), 0.5f);
    EXPECT_EQ(e->GetVolume(), -100);
    Le eq;
    eq.U32(0xEA56).U32(0).I32(-20);
    // Each stored band is gain, centre and width, but in the block the centre comes first: band b
    // has its centre at field 1 + 3b and its gain at 2 + 3b. The third band's centre is thus field
    // 7 with 3000, the fourth band's gain field 11 with 300.
    for (int band = 0; band < 4; ++band) eq.I32(100 * band).F32(1000.0f * float(band + 1)).F32(0.5f);
    eq.U32(0xFFFFFFFFu);
    auto q = Read(2, eq, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(q->Field(1, 1 + 3 * 2), 3000.0f) << "the third band's centre";
    EXPECT_EQ(int32_t(q->Field(1, 2 + 3 * 3)), 300) << "the fourth band's gain";
    Le comp;
    // The compressor stores its volume as the last word of the chunk, after the floats, yet
    // GetVolume finds it like that of the other types.
    comp.U32(0xAAAA).U32(0).F32(-20).F32(6).F32(0.1f).F32(0.2f).F32(0.5f).F32(3).I32(-40).U32(0xFFFFFFFFu);
    auto c = Read(13, comp, &ok);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(c->Field(1, 1), -20.0f);
    EXPECT_EQ(c->GetVolume(), -40);
    Le cut;
    // The chunk needs a volume and five floats, and the stream ends after the volume.
    cut.U32(0xEA51).I32(-5);
    Read(0, cut, &ok);
    EXPECT_FALSE(ok) << "a stream that ends inside a chunk";
    Le open;
    open.U32(0xEA55).I32(-5);
    Read(0, open, &ok);
    EXPECT_FALSE(ok) << "no end tag";
}

TEST_F(Blocks, BindingsMustWriteInsideTheSetAtTheirWidth) {
    struct Case {
        int32_t type;
        uint32_t flags, offset;
        bool ok;
    };
    // The type bits in the flags give the width of the write, and the offset must be a multiple of
    // it and leave room for it. Two bytes at 50 end exactly at 52, the size of the reverb set; at
    // 51 they would end at 53. A float at 22 would fit but is no multiple of 4.
    const Case cases[] = {
        {0, 0x3100, 8, true},     // float at the XAudio2 echo's feedback
        {0, 0x3100, 24, false},   // past the larger (EAX) set
        {0, 0x3100, 22, false},   // misaligned
        {1, 0x7100, 9, true},     // a byte of the reverb
        {1, 0x5100, 50, true},    // 16 bits at the end of 52 bytes
        {1, 0x5100, 51, false},
    };
    for (const Case& c : cases) {
        Le e;
        Binding(e.U32(c.type == 13 ? 0xAAAB : 0xEA52).U32(1), 2, c.flags, c.offset).U32(0xFFFFFFFFu);
        bool ok = false;
        Read(c.type, e, &ok);
        EXPECT_EQ(ok, c.ok) << c.type << " at " << c.offset;
    }
    Le many;
    // A million bindings of at least 284 bytes each are announced and one word follows. ok starts
    // as true, so the refusal has to be reported to pass.
    many.U32(0xEA52).U32(1000000).U32(0xFFFFFFFFu);
    bool ok = true;
    Read(0, many, &ok);
    EXPECT_FALSE(ok) << "a count beyond the data";
}

TEST_F(Blocks, LegacyParameterNumbersMapToOffsetsAndTypes) {
    struct Case {
        uint32_t number, offset, bits;
    };
    for (const Case c : {Case{0x0B00, 44, 0x3100}, Case{0x0100, 0, 0x4100}, Case{0x1700, 76, 0x3100},
                         Case{0x2800, 4, 0x2900}, Case{0x4500, 20, 0x6500}, Case{0x0600, 4, 0x2100},
                         Case{0x5800, 8, 0x2100}}) {
        snd::EffectBinding b;
        // The old parameter number is kept in the flags word itself. 0xF0000B31 carries number
        // 0x0B00: it becomes offset 44 with the type bits 0x3100, and the word ends as 0xF0003131.
        b.flags = 0xF0000031u | c.number;
        b.ApplyLegacyOffset();
        EXPECT_EQ(b.structOffset, c.offset) << std::hex << c.number;
        EXPECT_EQ(b.flags & 0xFFF00u, c.bits) << std::hex << c.number;
        EXPECT_EQ(b.flags & ~0xFFF00u, 0xF0000031u) << "the other bits stay";
    }
    snd::EffectBinding unknown;
    unknown.flags = 0x0700;
    // A number that has no mapping leaves both the flags and the offset as they were.
    unknown.ApplyLegacyOffset();
    EXPECT_EQ(unknown.flags, 0x0700u);
    EXPECT_EQ(unknown.structOffset, 0u);
}

// The curve y = 10 x on [0, 1] (or the range given).
float Tenfold(const void*, float x) { return 10.0f * x; }

struct Evaluated {
    std::unique_ptr<EffectParams> block = EffectParams::Create(0);
    snd::EffectBinding binding;
    snd::BindingCurve curve{0.0f, 1.0f, &Tenfold, nullptr};
    // The tests write at byte offset 8, which is the third 4-byte field of the echo's XAudio2 set,
    // index 2.
    float Written() const { return block->Field(1, 2); }  // the XAudio2 echo's feedback
};

TEST_F(Blocks, TheEvaluatorFollowsClampsLoopsAndRamps) {
    struct Case {
        const char* what;
        uint32_t beyond;  // flag bits 28..31
        float input;
        float wantValue;
        uint32_t wantState;
    };
    // The top flag bits decide what an input outside 0 to 1 does. Clamping takes 1.5 to 1 and
    // gives 10; bit 29 also ends the binding in state 3. Looping takes 2.25 to 0.25 and -0.25 to
    // 0.75, so negative input wraps up into the range. With no bit set the value stays as it was,
    // at 0.
    const Case cases[] = {
        {"inside the range", 0, 0.4f, 4.0f, 1},
        {"clamped", 1u << 31, 1.5f, 10.0f, 1},
        {"clamped and finished", 1u << 29, 1.5f, 10.0f, 3},
        {"looped", 1u << 28, 2.25f, 2.5f, 1},
        {"looped from below", 1u << 28, -0.25f, 7.5f, 1},
        {"beyond without a rule", 0, 1.5f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        Evaluated e;
        e.binding.flags = 3u /* instance value 3 */ | 0x100 | 0x3000 | (1u << 24) | c.beyond;
        e.binding.structOffset = 8;
        snd::EffectBindingState st(&e.binding);
        // The command puts the binding in state 1, the one it is expected to keep as long as no
        // rule finishes it.
        st.Command(1);
        st.Evaluate(c.input, 0.016f, *e.block, &e.curve);
        EXPECT_FLOAT_EQ(st.value, c.wantValue) << c.what;
        EXPECT_EQ(st.state, c.wantState) << c.what;
        // The last case evaluates no curve, so the block's field is not compared there.
        if (c.wantValue != 0.0f) {
            EXPECT_FLOAT_EQ(e.Written(), c.wantValue) << c.what;
        }
    }
}

TEST_F(Blocks, RampsAdvanceAtTheirRateAndDegenerateRangesAndRampsAreDefined) {
    Evaluated e;
    e.binding.flags = 49u /* elapsed time */ | 0x100 | 0x3000 | (1u << 24) | (1u << 30);
    e.binding.rampDuration = 2.0f;
    e.binding.rampTarget = 10.0f;
    e.binding.structOffset = 8;
    e.curve = {0.0f, 0.0f, &Tenfold, nullptr};
    snd::EffectBindingState st(&e.binding);
    st.Command(1);
    st.value = 0.0f;
    // The range is empty, so half a second of elapsed time is already past it. This call only
    // enters the ramp, state 2, and puts the rate into input: from 0 to 10 in 2 seconds is 5 a
    // second. The value does not move yet.
    st.Evaluate(0, 0.5f, *e.block, &e.curve);  // past the (empty) range: ramp at 5 a second
    EXPECT_EQ(st.state, 2u);
    EXPECT_FLOAT_EQ(st.input, 5.0f);
    // Each call adds 5 * 0.5 = 2.5, so three reach 7.5 and the fourth lands on 10 and finishes in
    // state 3.
    for (int i = 0; i < 3; ++i) st.Evaluate(0, 0.5f, *e.block, &e.curve);
    EXPECT_FLOAT_EQ(st.value, 7.5f);
    st.Evaluate(0, 0.5f, *e.block, &e.curve);
    EXPECT_FLOAT_EQ(st.value, 10.0f) << "stops exactly at the target";
    EXPECT_EQ(st.state, 3u);
    Evaluated z;
    z.binding.flags = 3u | 0x100 | 0x3000 | (1u << 24) | (1u << 30);
    z.binding.rampTarget = 6.0f;
    z.binding.structOffset = 8;
    snd::EffectBindingState zs(&z.binding);
    zs.Command(1);
    // The input 2 is past the range's end at 1, so the ramp begins. Without a duration there is no
    // rate to work out, and the one call both sets the target and finishes.
    zs.Evaluate(2.0f, 0.016f, *z.block, &z.curve);
    EXPECT_FLOAT_EQ(zs.value, 6.0f) << "a ramp of duration 0 jumps to its target";
    EXPECT_EQ(zs.state, 3u);
    Evaluated w;
    w.binding.flags = 3u | 0x100 | 0x3000 | (1u << 24) | (1u << 28);
    w.binding.structOffset = 8;
    w.curve = {0.5f, 0.5f, &Tenfold, nullptr};
    snd::EffectBindingState ws(&w.binding);
    ws.Command(1);
    // Wrapping 3.0 into a range of width 0 has no remainder to take. The curve is evaluated at 0.5
    // instead and gives 5.
    ws.Evaluate(3.0f, 0.016f, *w.block, &w.curve);
    EXPECT_FLOAT_EQ(ws.value, 5.0f) << "a loop over a range of no width evaluates at its start";
}

TEST_F(Blocks, ValueTypesAndCommands) {
    struct Case {
        uint32_t type, offset;
        float value;
        int32_t want32;
    };
    // Offset 0 is the volume. Type 0x1000 writes the rounded number, so 12.5 becomes 13; type
    // 0x4000 multiplies by 100 first, so 12.34 becomes 1234. -0.125 becomes -12.5 and then -13,
    // away from zero.
    for (const Case c : {Case{0x1000, 0, 12.5f, 13}, Case{0x4000, 0, 12.34f, 1234}, Case{0x4000, 0, -0.125f, -13}}) {
        Evaluated e;
        e.binding.flags = c.type | 0x100;
        e.binding.structOffset = c.offset;
        snd::EffectBindingState st(&e.binding);
        st.value = c.value;
        st.Evaluate(0, 0, *e.block, nullptr);  // no curve: written as it is
        EXPECT_EQ(e.block->GetVolume(), c.want32) << c.value;
    }
    Evaluated r;
    r.block = EffectParams::Create(1);
    r.binding.flags = 0x5000 | 0x100;
    r.binding.structOffset = 50;
    snd::EffectBindingState st(&r.binding);
    st.value = 70000.0f;
    st.Evaluate(0, 0, *r.block, nullptr);
    uint16_t low;
    // Set gives the raw bytes, so the two at offset 50 are copied out. 70000 does not fit 16 bits
    // and leaves 70000 - 65536 = 4464.
    std::memcpy(&low, r.block->Set(1) + 50, 2);
    EXPECT_EQ(low, uint16_t(70000)) << "the low 16 bits";
    snd::EffectBinding held;
    // The same command 2 ends in different states depending on the binding's flags: with bit 25 it
    // holds the binding in state 4, with bit 20 it starts it in state 1.
    held.flags = 1u << 25;
    snd::EffectBindingState hs(&held);
    hs.Command(2);
    EXPECT_EQ(hs.state, 4u);
    // Resume returns the state it found, not the one it leaves. At the end of the test it returns
    // 0 for a stopped binding that it has just moved to state 1.
    EXPECT_EQ(hs.Resume(1), 4u);
    EXPECT_EQ(hs.state, 4u) << "a held binding stays held";
    EXPECT_EQ(hs.Resume(0), 4u);
    snd::EffectBinding restart;
    restart.flags = 49u | (1u << 20);
    snd::EffectBindingState rs(&restart);
    rs.input = 3.0f;
    rs.Command(2);
    EXPECT_EQ(rs.state, 1u);
    EXPECT_EQ(rs.input, 0.0f) << "a trigger restarts elapsed time";
    rs.Command(0);
    EXPECT_EQ(rs.state, 0u);
    EXPECT_EQ(rs.Resume(1), 0u);
    EXPECT_EQ(rs.state, 1u);
}

TEST(Conversions, EchoAndEqualiserClamps) {
    EffectParams::ForceOutputForTests(1);
    auto e = EffectParams::Create(0);
    struct Case {
        float delay, feedback, wantMs, wantFeedback;
    };
    // The delay goes from seconds to milliseconds and is then limited to 1 to 2000: 0 becomes 1
    // and 3 seconds become 2000. The feedback is limited to 0 to 1.
    for (const Case c : {Case{0, 0.5f, 1, 0.5f}, Case{3, 2, 2000, 1}, Case{0.25f, -1, 250, 0}}) {
        e->SetField(1, 1, c.delay);
        e->SetField(1, 2, c.feedback);
        const snd::EchoRecord r = snd::SND_ConvertEcho(*e);
        EXPECT_FLOAT_EQ(r.wetDryMix, 1.0f);
        EXPECT_FLOAT_EQ(r.delayMs, c.wantMs);
        EXPECT_FLOAT_EQ(r.feedback, c.wantFeedback);
    }
    EffectParams::ForceOutputForTests(-1);
    // The gain is 10 to the power of millibels / 2000, so 600 gives 10^0.3, about 1.995. It is
    // limited to 0.126 to 7.94: 2000 would give 10 and is cut to 7.94.
    EXPECT_NEAR(snd::SND_EqualizerGain(600), std::pow(10.0, 0.3), 1e-5);
    EXPECT_FLOAT_EQ(snd::SND_EqualizerGain(2000), 7.94f);
    EXPECT_FLOAT_EQ(snd::SND_EqualizerGain(-10000), 0.126f);
    EXPECT_NEAR(snd::SND_EqualizerGain(0), 1.0, 1e-3);
}

TEST(Conversions, ReverbFieldsAreClampedToTheReverbsRanges) {
    auto r = EffectParams::Create(1);
    // The defaults are converted before any field is set, which shows that the clamps leave them
    // alone.
    EXPECT_EQ(snd::SND_ConvertReverb(*r).DecayTime, 1.0f);
    EXPECT_EQ(snd::SND_ConvertReverb(*r).WetDryMix, 100.0f) << "the volume's place is all wet";
    // These fields are set out of range on purpose, except the room size, whose 0 is allowed. Most
    // are too large and come down to the upper limit, such as 500 to 300; the filter frequency 10
    // is too low and rises to 20.
    r->SetField(1, 19, 15.0f);    // decay time
    r->SetField(1, 21, 0.0f);     // room size
    r->SetField(1, 1, 500.0f);    // reflections delay
    r->SetField(1, 2, 200.0f);    // reverb delay (a byte)
    r->SetField(1, 14, 10.0f);    // room filter frequency
    r->SetField(1, 17, 30.0f);    // reflections gain
    const xa::XAUDIO2FX_REVERB_PARAMETERS c = snd::SND_ConvertReverb(*r);
    EXPECT_EQ(c.DecayTime, 10.0f);
    EXPECT_EQ(c.RoomSize, 0.0f);
    EXPECT_EQ(c.ReflectionsDelay, 300u);
    EXPECT_EQ(c.ReverbDelay, 85u);
    EXPECT_EQ(c.RoomFilterFreq, 20.0f);
    EXPECT_EQ(c.ReflectionsGain, 20.0f);
    EXPECT_EQ(c.PositionMatrixLeft, 27u) << "in range: as stored";
}

TEST(Conversions, EffectSlotsOfTheXAudio2Bus) {
    // The index is the effect type and -1 means the type has no slot. Types 6 and 8 share slot 4.
    // With 2 as the second argument only the compressor, type 13, has a slot, number 7 instead of
    // 6.
    const int32_t mono[14] = {0, 1, 2, -1, 5, -1, 4, 3, 4, -1, -1, -1, -1, 6};
    for (int32_t t = 0; t < 14; ++t) {
        EXPECT_EQ(snd::SND_EffectSlotForType(t, 1), mono[t]) << t;
        EXPECT_EQ(snd::SND_EffectSlotForType(t, 2), t == 13 ? 7 : -1) << t;
    }
}

TEST(FileRef, Version0RebuildsItsFlagsAndACurveKeySetsBit2) {
    Le e;
    // Version 0 has six words. The old flag bits 1 and 5 (0x22) become bits 0 and 1, and the curve
    // key in the fifth word adds bit 2, which makes 7.
    e.U32(0).U32(0x22).I32(-70).U32(0).U32(0x0B000002).U32(0);
    snd::FileRef f;
    ASSERT_TRUE(ReadWith(e, [&](StreamReader& r) { return f.Load(r); }));
    EXPECT_EQ(f.flags, 0x3u | 0x4u);
    EXPECT_EQ(f.level, -70);
    Le v2;
    // Version 2 has four words and ends with the curve key. The same object is loaded again, so
    // bit 2 must vanish although both the stored flags and the earlier load had it set.
    v2.U32(2).U32(0x7).I32(0).U32(0);
    ASSERT_TRUE(ReadWith(v2, [&](StreamReader& r) { return f.Load(r); }));
    EXPECT_EQ(f.flags, 0x3u) << "no curve: bit 2 cleared";
}

}  // namespace
