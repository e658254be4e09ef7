/*
 * Checks the store of screen strings, whose texts share one character buffer, and its line
 * segments. The fixture gives each of its tests a freshly initialised module; Text puts a string
 * into a slot and Get reads it back, so the tests judge what is stored and not how. An operation
 * that finds no room answers -1 and leaves the stored text as it was. Drawing is judged by the
 * index lists the module picks for a kind, viewport and group mask, after timers are advanced by
 * hand. The font test uses the global module, where the font's list is registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/materials/MultiMaterial.h"
#include "render/strings/StringModule.h"

namespace {

class StringModule : public ::testing::Test {
protected:
    void SetUp() override { m.Init(); }
    // A slot of -1 lets the module pick a free one, and the answer is the index taken or -1. The
    // two zeros after the position are the reserved length and the display time.
    int32_t Text(const std::u16string& text, int32_t slot = -1, uint8_t group = 0, uint8_t viewport = 0) {
        return m.SetText(slot, text.c_str(), {0.5f, 0.5f, 0}, 0, 0, group, 255, viewport);
    }
    std::u16string Get(int32_t slot) {
        std::u16string out;
        EXPECT_TRUE(m.GetSlotText(slot, out)) << slot;
        return out;
    }
    str::Module m;
};

TEST_F(StringModule, SlotsGrowBy32UpTo1024AndTheTextBufferBy1024) {
    EXPECT_EQ(m.Slots().size(), 128u);
    EXPECT_EQ(m.TextCapacity(), 4096u);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(Text(u"x"), i);
    EXPECT_EQ(Text(u"the 129th"), 128);
    EXPECT_EQ(m.Slots().size(), 160u);
    // An empty string takes a slot as well, so this fills the table to its limit: from 160 to 1024
    // in 27 steps of 32.
    for (int32_t i = 129; i < 1024; ++i) ASSERT_EQ(Text(u""), i);
    EXPECT_EQ(m.Slots().size(), 1024u);
    EXPECT_EQ(Text(u"one too many"), -1);
    EXPECT_EQ(m.SetText(5, u"in use", {}, 0, 0, 0, 255, 0), -1) << "a slot in use is not set again";
    EXPECT_EQ(m.SetText(2000, u"outside", {}, 0, 0, 0, 255, 0), -1);
    EXPECT_EQ(m.SetText(-1, nullptr, {}, 0, 0, 0, 255, 0), -1);
    m.DeleteSlot(3);
    EXPECT_EQ(Text(u"back"), 3);
    const std::u16string big(3000, u'b');
    EXPECT_EQ(Text(big, 1000), -1) << "in use";
    m.DeleteSlot(7);
    // With terminators the stored texts come to 1162 characters once slot 7 is empty; 3001 more
    // make 4163, which the first 4096 cannot hold, so this call has to grow the buffer.
    EXPECT_EQ(Text(big, 7), 7);
    EXPECT_EQ(m.TextCapacity() % 1024, 0u);
    EXPECT_GE(m.TextCapacity(), m.TextUsed());
}

TEST_F(StringModule, TheBufferStopsAt65535CharactersAndTheOperationAnswersMinusOne) {
    const std::u16string block(30000, u'a');
    ASSERT_EQ(Text(block), 0);
    ASSERT_EQ(Text(block), 1);
    // The two blocks take 2 * 30001 = 60002 characters with their terminators. Another 6001 would
    // make 66003, past 65535, while the five of the short text below still go in.
    EXPECT_EQ(Text(std::u16string(6000, u'c')), -1);
    EXPECT_EQ(m.InsertText(0, -1, std::u16string(6000, u'c').c_str()), -1);
    EXPECT_EQ(Get(0).size(), 30000u) << "unchanged";
    EXPECT_EQ(Text(u"fits"), 2);
    EXPECT_LE(m.TextCapacity(), 65535u);
}

TEST_F(StringModule, InsertionPositionsByMarkerVisibleCharacterRawIndexAndEnd) {
    // The position selects the way of counting: -1 is the end, small numbers count visible
    // characters, 10000 + n looks for the marker /Mn/, and 20000 + n is the raw index n. So 10003
    // inserts behind /M3/ and 20001 before the second character.
    struct Row {
        const char16_t *text, *inserted;
        int32_t position;
        const char16_t* expected;
    } rows[] = {
        {u"a/M3/b", u"X", 10003, u"a/M3/Xb"},
        {u"a/m12/b/M3/", u"X", 10003, u"a/m12/b/M3/X"},
        {u"a/M4/b", u"X", 10003, u"a/M4/b"},  // no such marker: unchanged
        {u"/C00FF00/ab", u"X", 1, u"/C00FF00/aXb"},
        {u"/&65/ab", u"X", 1, u"/&65/Xab"},  // a character by its code counts
        {u"abc", u"XY", 0, u"XYabc"},
        {u"abc", u"XY", -1, u"abcXY"},
        {u"abc", u"XY", 20001, u"aXYbc"},
        {u"abc", u"XY", 20004, u"abc"},  // past the end
        {u"abc", u"XY", 10000, u"abcXY"},  // more characters than the text has
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.expected, row.expected + std::u16string(row.expected).size()));
        str::Module fresh;
        fresh.Init();
        // Long enough storage and too short both: in place and by growing.
        for (int32_t length : {0, 40}) {
            // Length 0 reserves no more than the text needs, so an insertion must make room first;
            // 40 is more than the longest result here and leaves room in place.
            const int32_t slot = fresh.SetText(-1, row.text, {}, length, 0, 0, 255, 0);
            ASSERT_GE(slot, 0);
            fresh.InsertText(slot, row.position, row.inserted);
            std::u16string out;
            ASSERT_TRUE(fresh.GetSlotText(slot, out));
            EXPECT_EQ(out, row.expected) << length;
        }
    }
}

TEST_F(StringModule, GrowingAndDeletingMoveTheOtherSlotsTexts) {
    ASSERT_EQ(Text(u"first"), 0);
    ASSERT_EQ(Text(u"second"), 1);
    ASSERT_EQ(Text(u"third"), 2);
    m.InsertText(0, -1, u" grown");
    EXPECT_EQ(Get(0), u"first grown");
    EXPECT_EQ(Get(1), u"second");
    // Source and destination are the same slot, so the text being read is also the one that has to
    // grow and may move during the copy.
    m.InsertSlotCopy(1, 0, 1);
    EXPECT_EQ(Get(1), u"secondsecond") << "a copy of itself";
    const uint32_t used = m.TextUsed();
    m.DeleteSlot(1);
    // The slot held the 12 characters of the doubled word and a terminator, and both are given
    // back.
    EXPECT_EQ(m.TextUsed(), used - 13);
    EXPECT_EQ(Get(0), u"first grown");
    // Deleting closes the gap in the buffer but does not renumber: the third text is still found
    // under index 2.
    EXPECT_EQ(Get(2), u"third");
    std::u16string out;
    EXPECT_FALSE(m.GetSlotText(1, out));
    EXPECT_EQ(m.InsertText(1, -1, u"x"), -1) << "a deleted slot takes nothing";
    m.Reset();
    EXPECT_EQ(m.TextUsed(), 0u);
    EXPECT_FALSE(m.GetSlotText(0, out));
}

TEST_F(StringModule, ADrawTakesLevelsOfOrderAndSkipsHiddenGroupsViewportsAndThe3DKind) {
    for (int i = 0; i < 6; ++i) ASSERT_EQ(Text(u"t", -1, uint8_t(i == 4 ? 5 : 0), uint8_t(i == 5 ? 1 : 0)), i);
    m.SetOrder(0, 2);
    m.SetOrder(1, 1);
    m.SetOrder(3, 1);
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    m.Set3D(2, &t, 0x1);
    const std::vector<int32_t> all = m.SlotsToDraw(false, 0, m.EffectiveMask(false, false));
    // A lower order is drawn first, and equal orders keep the order of their indices: slot 4 has
    // the default 0, slots 1 and 3 have 1, slot 0 has 2. Slot 2 is of the 3D kind and slot 5 in
    // the other viewport.
    EXPECT_EQ(all, (std::vector<int32_t>{4, 1, 3, 0}));
    EXPECT_EQ(m.SlotsToDraw(true, 0, m.EffectiveMask(true, false)), (std::vector<int32_t>{2}));
    EXPECT_EQ(m.SlotsToDraw(false, 1, ~0u), (std::vector<int32_t>{5}));
    // The first argument sets bits and the second clears them; the answer is the new mask, which
    // shows that it began with every group on.
    EXPECT_EQ(m.SetGroupMask(0, 1u << 5), ~(1u << 5));
    EXPECT_EQ(m.SlotsToDraw(false, 0, m.EffectiveMask(false, false)), (std::vector<int32_t>{1, 3, 0}));
    m.SetGroupMask(1u << 5, 0);
    EXPECT_EQ(m.SetSlotVisibility(3, 0), 0);
    // A visibility of 7 does not bring the slot back: the answer stays 0 and slot 3 is missing
    // from the next list.
    EXPECT_EQ(m.SetSlotVisibility(3, 7), 0);
    EXPECT_EQ(m.SlotsToDraw(false, 0, ~0u), (std::vector<int32_t>{4, 1, 0}));
    m.SetDebugGroupMask(1u, 0);
    EXPECT_TRUE(m.SlotsToDraw(true, 0, m.EffectiveMask(true, false)).empty()) << "group 0 is a debug group now";
    EXPECT_EQ(m.SlotsToDraw(true, 0, m.EffectiveMask(true, true)), (std::vector<int32_t>{2}));
    EXPECT_EQ(m.SetSegment(-1, {0, 0, 0}, {1, 1, 0}, 2, 0xFFFFFFFFu, 0, 0, 0, 0, 255, 0), 0);
    EXPECT_EQ(m.Segments().size(), 32u);
    EXPECT_EQ(m.SegmentsToDraw(0, ~0u), (std::vector<int32_t>{0}));
}

// Display timers: a record whose timer runs out is drawn once more in that
// frame and not afterwards; a negative timer never runs out; a frame
// without time changes nothing.
TEST_F(StringModule, ARecordWhoseTimerRunsOutIsDrawnInThatFrameOnly) {
    auto timed = [&](float seconds) {
        return m.SetText(-1, u"t", {0.5f, 0.5f, 0}, 0, seconds, 0, 255, 0);
    };
    ASSERT_EQ(timed(0.05f), 0);
    ASSERT_EQ(timed(-1.0f), 1);
    ASSERT_EQ(m.SetSegment(-1, {0, 0, 0}, {1, 1, 0}, 2, 0xFFFFFFFFu, 0, 0, 0.02f, 0, 255, 0), 0);
    auto drawn = [&] { return m.SlotsToDraw(false, 0, ~0u); };
    auto segments = [&] { return m.SegmentsToDraw(0, ~0u); };
    struct Step {
        float dt;
        std::vector<int32_t> slots, segments;
    };
    // The steps add up. The segment's 0.02 is used up by the first 0.03; the string's 0.05 has
    // 0.02 left then and is used up by the third step, so it is missing from the fourth.
    const Step steps[] = {
        {0.03f, {0, 1}, {0}},  // the segment ran out in this frame
        {0.0f, {0, 1}, {0}},   // no time: nothing changes
        {0.03f, {0, 1}, {}},   // the string ran out in this one
        {0.03f, {1}, {}},
        {100.0f, {1}, {}},
    };
    for (const Step& st : steps) {
        m.UpdateTimers(st.dt);
        EXPECT_EQ(drawn(), st.slots) << st.dt;
        EXPECT_EQ(segments(), st.segments) << st.dt;
    }
    EXPECT_EQ(timed(1.0f), 0) << "a slot whose timer ran out is free again";
}

}  // namespace

namespace {

// A world's unload frees its material lists, the font's among them: the
// module must not keep drawing from the freed list.
TEST(StringModuleFont, AFontListThatGoesIsForgottenAndOtherListsLeaveItAlone) {
    str::Module& m = str::GlobalModule();
    // Another test in the same process may have initialised the global module already; only the
    // one who did so shuts it down.
    const bool ours = !m.Initialised();
    if (ours) m.Init();
    auto* font = new Z3D_MaterialList;
    auto* other = new Z3D_MaterialList;
    str::STR_SetFontMaterialList(font);
    ASSERT_EQ(str::STR_GetFontMaterialList(), font);
    delete other;
    EXPECT_EQ(str::STR_GetFontMaterialList(), font);
    delete font;
    EXPECT_EQ(str::STR_GetFontMaterialList(), nullptr);
    if (ours) m.Shutdown();
}

}  // namespace
