// Screen strings from assembled code: slots opened, texts inserted and
// formatted, slots shown, moved between viewports and freed, and the
// module's life with the script system.

#include <gtest/gtest.h>

#include <string>

#include "core/Ptr32.h"
#include "render/strings/StringModule.h"
#include "script/vm/Component.h"
#include "script/lib/ScreenStringLib.h"
#include "script/tests/EngineLibraryKit.h"

namespace scrtest {
namespace {

constexpr uint32_t kDisplay = 6070, kDisplayGroup = 6071, kDisplayViewport = 6072, kInsText = 6073, kInsInt = 6074,
                   kInsHexa = 6075, kInsFloat = 6076, kInsVector = 6077, kInsGaoName = 6079, kSetView = 6081,
                   kShow = 6082, kDel = 6083, kInsStrID = 6084, kSetOrder = 6085, kInsKeyName = 6086,
                   kSegment = 6090, kStringGet = 6096, kGroupOnOff = 6061;

// A null pointer gives an empty string. Each 16-bit unit is cut to a char, which is enough for the
// plain ASCII texts used here.
std::string Narrow(const char16_t* text) {
    std::string s;
    for (; text != nullptr && *text != 0; ++text) s += char(*text);
    return s;
}

const mth::Vector3 kZero(0, 0, 0);

str::Module& M() { return str::GlobalModule(); }

// The slot's text, or "(none)".
std::string TextOf(int32_t slot) {
    std::u16string out;
    // An open slot without text gives "", so free and empty slots can be told apart.
    if (!M().GetSlotText(slot, out)) return "(none)";
    return Narrow(out.c_str());
}

using ScreenStrings = ScriptTest;

// Each case inserts into a fresh slot (its index in v0) and reads the text.
TEST_F(ScreenStrings, InsertionsFormatTheirValues) {
    // For floats the last value is the number of digits: -1 gives the usual six, -7 is held to 0
    // and 1000000 to 20.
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
    // Each case takes two programs, an odd one that inserts and an even one that frees slot 0. The
    // run loop below steps n in the same way, so both loops must change together.
    uint32_t n = 1;
    for (const Case& c : cases) {
        // The first two arguments are the slot, read from v0, and position -1, the end; the case
        // adds its values behind them.
        Code insert = Code().GlobalVar(0, 4).Int(-1);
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
        // Slot 0 comes back every time because the even program of the case before has freed it.
        // That program names slot 0 directly and depends on this.
        EXPECT_EQ(IntVar(s, 0), 0);
        EXPECT_EQ(Narrow(PTR32_Decode<const char16_t>(WordVar(s, 1))), c.text);
        ASSERT_EQ(Run(n++)->faulted, 0u);
        EXPECT_EQ(TextOf(0), "(none)");  // freed again
    }
}

TEST_F(ScreenStrings, PositionsCountFromTheEndAMarkerAVisibleCharacterOrTheStart) {
    // Positions from 20000 count visible characters, so 20003 is the end of "abc" and 20004 is
    // past it and changes nothing. 10003 means behind the marker /M3/, and 10004 finds no marker.
    // Position 1 steps over /C00FF00/ and lands behind the a.
    struct Case {
        const char* text;
        int32_t position;
        const char* expected;
    } cases[] = {{"abc", -1, "abcXY"},          {"abc", 20000, "XYabc"},   {"abc", 20002, "abXYc"},
                 {"abc", 20003, "abcXY"},       {"abc", 20004, "abc"},     {"a/M3/bc", 10003, "a/M3/XYbc"},
                 {"a/M3/bc", 10004, "a/M3/bc"}, {"/C00FF00/ab", 1, "/C00FF00/aXYb"}};
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        const int32_t slot = STR_Display(c.text, nullptr, 1.0f);
        ASSERT_EQ(slot, 0);
        STR_InsText(slot, c.position, "XY");
        EXPECT_EQ(TextOf(slot), c.expected);
        STR_Del(slot);
    }
    STR_InsText(0, -1, "free slot");
    EXPECT_EQ(TextOf(0), "(none)");
}

TEST_F(ScreenStrings, LongTextsGrowTheSharedBufferAndAStringGetIsACopy) {
    Open();
    const std::string long_(6000, 'x');
    const int32_t slot = STR_Display(long_.c_str(), nullptr, 1.0f);
    ASSERT_GE(slot, 0);
    EXPECT_EQ(TextOf(slot).size(), 6000u) << "no longer cut to a fixed slot";
    const char16_t* got = STR_StringGet_W(slot);
    ASSERT_NE(got, nullptr);
    // Growing the buffer past its start moves it; the copy stays readable.
    const int32_t other = STR_Display(std::string(3000, 'y').c_str(), nullptr, 1.0f);
    // Inserts at the front of the first text while got is still held: got must keep its 6000
    // characters without the new head, and the other slot its own text.
    STR_InsText(slot, 20000, "head");
    EXPECT_EQ(Narrow(got).size(), 6000u);
    EXPECT_EQ(TextOf(slot).substr(0, 5), "headx");
    EXPECT_EQ(TextOf(other), std::string(3000, 'y'));
    const int32_t small = STR_Display("ab", nullptr, 1.0f);
    // Source and destination are the same slot, and the text is doubled just once.
    STR_InsStrID(small, -1, small);
    EXPECT_EQ(TextOf(small), "abab") << "a copy of itself";
    EXPECT_EQ(STR_StringGet_W(900), nullptr);
}

TEST_F(ScreenStrings, SlotsTakeTheirGroupViewportOrderAndVisibility) {
    Code c = Seq({CallInto(0, Code().Text("g").Vec(1, 2, 3).Float(2.0f).Int(7), kDisplayGroup, false),
                  CallInto(1, Code().Text("v").Vec(0, 0, 0).Float(1.0f).Int(3), kDisplayViewport, false),
                  Do(Code().GlobalVar(0, 4).Int(2), kSetView, false), Do(Code().GlobalVar(0, 4).Int(9), kSetOrder, false),
                  Do(Code().Int(-5).Int(2), kSetView, false), Do(Code().Int(5000).Int(2), kSetView, false),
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
    // The mutex is held while slots and segments are read through pointers into the module. It is
    // taken after Run() has returned.
    std::lock_guard lock(M().Mutex());
    const str::Slot* g = M().SlotAt(IntVar(s, 0));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->group, 7);
    EXPECT_EQ(g->byte, 255);
    // The script set this view to 2; its calls for slots -5 and 5000 must pass without a fault.
    EXPECT_EQ(g->viewport, 2);
    EXPECT_EQ(g->order, 9);
    EXPECT_EQ(g->position, mth::Vector3(1, 2, 3));
    EXPECT_EQ(g->value, 2.0f);
    const str::Slot* v = M().SlotAt(IntVar(s, 1));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->viewport, 3);
    EXPECT_EQ(v->group, 0);
    // The switch answers 0 for 0 and for 7, and 1 for 1, so 7 does not count as on.
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 0);
    EXPECT_EQ(IntVar(s, 4), 1);
    // The first argument is a set mask and the second a clear mask over a word that starts with
    // every bit on: (0xFFFFFFFF | 0x100) & ~0x1 = 0xFFFFFFFE.
    EXPECT_EQ(uint32_t(IntVar(s, 5)), 0xFFFFFFFEu);
    EXPECT_EQ(IntVar(s, 6), 0);
    ASSERT_FALSE(M().Segments().empty());
    const str::Segment& seg = M().Segments()[0];
    EXPECT_NE(seg.flags & str::InUse, 0u);
    EXPECT_EQ(seg.b, mth::Vector3(1, 1, 1));
    EXPECT_EQ(seg.width, 1.0f);
    EXPECT_EQ(seg.colour, 2u);
    EXPECT_EQ(seg.page, 3);
    EXPECT_EQ(seg.glyph, 4);
    EXPECT_EQ(seg.value, 5.0f);
}

TEST_F(ScreenStrings, TheScriptSystemMakesResetsAndFreesTheModule) {
    Open();
    ASSERT_TRUE(M().Initialised()) << "made at the script system's set-up";
    EXPECT_EQ(M().Slots().size(), 128u);
    ASSERT_EQ(STR_Display("kept until a reset", nullptr, 1.0f), 0);
    // Clears bit 0 of the group mask, so the full mask read after the reset shows that it was
    // restored. That read passes 0 for both masks and changes nothing.
    STR_GroupOnOff(0, 1);
    SCR_ResetForNewGame();
    EXPECT_EQ(TextOf(0), "(none)");
    EXPECT_EQ(uint32_t(STR_GroupOnOff(0, 0)), 0xFFFFFFFFu);
    str::STR_Shutdown();
    EXPECT_FALSE(M().Initialised());
    // After the shutdown the calls answer -1 instead of a slot, and STR_Init makes the module
    // usable again from slot 0.
    EXPECT_EQ(STR_Display("after shutdown", nullptr, 1.0f), -1);
    EXPECT_EQ(STR_DisplaySegment(&kZero, &kZero, 1, 0, 0, 0, 0), -1);
    str::STR_Init();
    EXPECT_EQ(STR_Display("again", nullptr, 1.0f), 0);
}

TEST_F(ScreenStrings, AnEmptyTextOpensASlotAndAFullModuleAnswersMinusOne) {
    Open();
    // Slots are handed out in rising order, and an empty text takes one like any other.
    for (int32_t i = 0; i < int32_t(str::MaxEntries); ++i) ASSERT_EQ(STR_Display("", nullptr, 1.0f), i);
    EXPECT_EQ(STR_Display("one more", nullptr, 1.0f), -1);
    EXPECT_EQ(TextOf(0), "");
    EXPECT_NE(STR_StringGet_W(0), nullptr);
}

}  // namespace
}  // namespace scrtest
