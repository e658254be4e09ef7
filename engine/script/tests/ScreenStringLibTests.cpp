// Screen strings from assembled code: slots opened, texts inserted and
// formatted, slots shown, moved between viewports and freed.

#include <gtest/gtest.h>

#include <string>

#include "core/Ptr32.h"
#include "render/ScreenStrings.h"
#include "script/lib/ScreenStringLib.h"
#include "script/tests/EngineLibraryKit.h"

namespace scrtest {
namespace {

constexpr uint32_t kDisplay = 6070, kDisplayGroup = 6071, kDisplayViewport = 6072, kInsText = 6073, kInsInt = 6074,
                   kInsHexa = 6075, kInsFloat = 6076, kInsVector = 6077, kInsGaoName = 6079, kSetView = 6081,
                   kShow = 6082, kDel = 6083, kInsStrID = 6084, kSetOrder = 6085, kInsKeyName = 6086,
                   kSegment = 6090, kStringGet = 6096, kGroupOnOff = 6061;

std::string Narrow(const char16_t* text) {
    std::string s;
    for (; text != nullptr && *text != 0; ++text) s += char(*text);
    return s;
}

using ScreenStrings = ScriptTest;

// Each case inserts into a fresh slot (its index in v0) and reads the text.
TEST_F(ScreenStrings, InsertionsFormatTheirValues) {
    struct Case {
        Code insert;  // the value arguments after (slot, position)
        uint32_t function;
        const char* text;
    } cases[] = {
        {Code().Float(1.5f).Int(2), kInsFloat, "<1.50"},
        {Code().Float(1.5f).Int(-1), kInsFloat, "<1.500000"},
        {Code().Float(1.0f).Int(-7), kInsFloat, "<1"},  // held to 0 digits
        {Code().Float(0.5f).Int(1000000), kInsFloat, "<0.50000000000000000000"},
        {Code().Vec(1, 2, 3), kInsVector, "<(1.000, 2.000, 3.000)"},
        {Code().Int(255), kInsHexa, "<FF"},
        {Code().Int(-42), kInsInt, "<-42"},
        {Code().Int(0), kInsGaoName, "<NULL"},
        {Code().Int(0x1234), kInsKeyName, "<<Not Engine Available>"},
        {Code().Text("ab"), kInsText, "<ab"},
    };
    uint32_t n = 1;
    for (const Case& c : cases) {
        Code insert = Code().GlobalVar(0, 4).Int(STR_AtEnd);
        insert = Then(insert, c.insert);
        AddProgram(n++, Seq({CallInto(0, Code().Text("<").Vec(0, 0, 0).Float(1.0f), kDisplay, false),
                             Do(insert, c.function, false), CallInto(1, Code().GlobalVar(0, 4), kStringGet, false)}));
        AddProgram(n++, Do(Code().Int(0), kDel, false));
    }
    Open();
    n = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SCR_Component* s = Run(n++);
        ASSERT_EQ(s->faulted, 0u);
        EXPECT_EQ(IntVar(s, 0), 0);
        EXPECT_EQ(Narrow(PTR32_Decode<const char16_t>(WordVar(s, 1))), c.text);
        ASSERT_EQ(Run(n++)->faulted, 0u);
        EXPECT_EQ(STR_GetSlotText(0), nullptr);  // freed again
    }
}

TEST_F(ScreenStrings, PositionsCountFromTheEndTheMarkOrTheStart) {
    struct Case {
        int32_t position;
        const char* text;
    } cases[] = {{STR_AtEnd, "abcXY"}, {20000, "XYabc"}, {20002, "abXYc"}, {20003, "abcXY"}, {20004, "abc"},
                 {10001, "aXYbc"}, {10003, "abcXY"}, {10004, "abc"}, {5, "abc"}, {-2, "abc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const int32_t slot = STR_SetText(-1, u"abc", {}, -1, 1.0f, 0, 255, 0);
        ASSERT_EQ(slot, 0);
        STR_InsText(slot, c.position, "XY");
        EXPECT_EQ(Narrow(STR_GetSlotText(slot)), c.text);
        STR_DeleteSlot(slot);
    }
    STR_InsText(0, STR_AtEnd, "free slot");
    EXPECT_EQ(STR_GetSlotText(0), nullptr);
}

TEST_F(ScreenStrings, ATextLongerThanASlotIsCutAndAppendsStopAtItsEnd) {
    const std::string long_(600, 'x');
    const int32_t slot = STR_Display(long_.c_str(), nullptr, 1.0f);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Narrow(STR_GetSlotText(slot)).size(), STR_SlotCapacity);
    STR_InsText(slot, 20000, "y");
    const std::string after = Narrow(STR_GetSlotText(slot));
    EXPECT_EQ(after.size(), STR_SlotCapacity);
    EXPECT_EQ(after.front(), 'x');
    // A copy of the slot into itself stays inside it.
    STR_DeleteSlot(slot);
    const int32_t small = STR_Display("ab", nullptr, 1.0f);
    STR_InsStrID(small, STR_AtEnd, small);
    EXPECT_EQ(Narrow(STR_GetSlotText(small)), "abab");
    STR_DeleteSlot(small);
}

TEST_F(ScreenStrings, SlotsTakeTheirGroupViewportOrderAndVisibility) {
    Code c = Seq({CallInto(0, Code().Text("g").Vec(1, 2, 3).Float(2.0f).Int(7), kDisplayGroup, false),
                  CallInto(1, Code().Text("v").Vec(0, 0, 0).Float(1.0f).Int(3), kDisplayViewport, false),
                  Do(Code().GlobalVar(0, 4).Int(2), kSetView, false), Do(Code().GlobalVar(0, 4).Int(9), kSetOrder, false),
                  Do(Code().Int(-5).Int(2), kSetView, false), Do(Code().Int(STR_TextSlotCount).Int(2), kSetView, false),
                  CallInto(2, Code().GlobalVar(0, 4).Int(0), kShow, false),
                  CallInto(3, Code().GlobalVar(0, 4).Int(7), kShow, false),
                  CallInto(4, Code().GlobalVar(0, 4).Int(1), kShow, false),
                  CallInto(5, Code().Int(0x100).Int(0x1), kGroupOnOff, false),
                  CallInto(6, Code().Vec(0, 0, 0).Vec(1, 1, 1).Float(1.0f).Int(2).Int(3).Int(4).Float(5.0f), kSegment,
                           false)});
    AddProgram(1, c);
    Open();
    SCR_Component* s = Run(1);
    ASSERT_EQ(s->faulted, 0u);
    const STR_TextSlot* g = STR_Slot(IntVar(s, 0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->group, 7);
    EXPECT_EQ(g->value, 255);
    EXPECT_EQ(g->viewport, 2);
    EXPECT_EQ(g->order, 9);
    EXPECT_EQ(g->position, mth::Vector3(1, 2, 3));
    EXPECT_EQ(g->size, 2.0f);
    const STR_TextSlot* v = STR_Slot(IntVar(s, 1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->viewport, 3);
    EXPECT_EQ(v->group, 0);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 0);
    EXPECT_EQ(IntVar(s, 4), 1);
    EXPECT_EQ(uint32_t(IntVar(s, 5)), 0xFFFFFFFEu);
    EXPECT_EQ(IntVar(s, 6), 0);
    const STR_Segment* seg = STR_SegmentAt(0);
    ASSERT_NE(seg, nullptr);
    EXPECT_TRUE(seg->used);
    EXPECT_EQ(seg->to, mth::Vector3(1, 1, 1));
    EXPECT_EQ(seg->b, 2);
    EXPECT_EQ(seg->e, 5.0f);
}

TEST_F(ScreenStrings, AnEmptyTextOpensASlotAndAFullTableAnswersMinusOne) {
    Open();
    for (int32_t i = 0; i < STR_TextSlotCount; ++i) ASSERT_EQ(STR_Display("", nullptr, 1.0f), i);
    EXPECT_EQ(STR_Display("one more", nullptr, 1.0f), -1);
    EXPECT_EQ(Narrow(STR_GetSlotText(0)), "");
    EXPECT_NE(STR_GetSlotText(0), nullptr);
}

}  // namespace
}  // namespace scrtest
