// The string functions of the core library called through the interpreter:
// bounded copies and appends into character arrays, checked formats,
// letter packing, conversions and string ids.

#include <cstring>
#include <string>

#include "core/Ptr32.h"
#include "script/lib/StringLib.h"
#include "script/tests/ScriptTestKit.h"

namespace {

using namespace scrtest;

// Function indices (library 0: id = index << 16).
enum : uint32_t {
    kStrcpy = 8600, kStrcat = 8601, kStrlen = 8602, kString2Unichar = 8603, kFormatI = 8604, kFormatF = 8605,
    kUnichar2String = 8606, kAppendI = 8607, kAppendF = 8608, kAppendS = 8609, kIntToString = 8610,
    kStringToInt = 8611, kWcscpy = 8650, kWcslen = 8652, kWString2Widechar = 8653, kWFormatI = 8654,
    kWAppendI = 8657, kWAppendWs = 8659, kWStringToInt = 8661, kString2WString = 8662, kWString2String = 8663,
    kStringDbg = 8800, kVectorToId = 8810, kIdEqual = 8811, kIdValid = 8812,
};

// The area: v0..v7 results, then three 16-byte arrays A, B and C.
constexpr uint32_t kA = 32, kB = 48, kC = 64, kArray = 16;

// The argument carries a size in bytes along with the place. That size is a second limit beside
// the word count W: a function told W = 100 on a 16-byte array still stops at 16.
Code Array(uint32_t offset, uint32_t size = kArray) {
    Code c;
    c.GlobalVar(offset, size);
    return c;
}
// Arguments are emitted left to right and the function last. An argument may itself be a call: the
// inner result is then the outer call's operand, as with kString2WString inside kWString2Widechar.
Code Call(uint32_t index, std::initializer_list<Code> args) {
    Code c;
    for (const Code& a : args) c = Then(c, a);
    c.Op(index);
    return c;
}
Code I(int32_t v) { return Code().Int(v); }
Code F(float v) { return Code().Float(v); }
Code T(const std::string& s) { return Code().Text(s); }
Code Seq(std::initializer_list<Code> parts) {
    Code c;
    for (const Code& p : parts) c = Then(c, p);
    return c;
}
// A = text (through the string copy).
Code SetA(const std::string& text, int32_t words = 4) { return Call(kString2Unichar, {Array(kA), T(text), I(words)}); }

// Tests read the component's variable area after its program has ended. Whatever is checked must
// therefore still stand in a variable or array, or be reached through an address kept in one.
class StringLib : public ScriptTest {
protected:
    SCR_Component* RunCode(const Code& code) { return RunAll({code})[0]; }
    // One program per piece of code, each run once in its own component.
    std::vector<SCR_Component*> RunAll(const std::vector<Code>& codes) {
        // Programs are numbered from 1 and are all added before Open. The 32 int variables make an
        // area of 128 bytes, of which v0 to v7 and the three arrays take the first 80.
        for (uint32_t i = 0; i < codes.size(); ++i) AddProgram(i + 1, codes[i], Ints(8), Ints(32));
        Open();
        std::vector<SCR_Component*> out;
        for (uint32_t i = 0; i < codes.size(); ++i) {
            // Cleared before each run, so that a fault left by one program is not reported against
            // the next.
            SCR_ClearFault();
            out.push_back(Run(i + 1));
            // A null component is reported but keeps its place in the list, so out[i] still
            // belongs to codes[i]. ASSERT_NE cannot stand here, because it needs a function that
            // returns void.
            EXPECT_NE(out.back(), nullptr) << i;
            // The message is evaluated only when the check fails, so the fault streamed here is
            // not null.
            EXPECT_EQ(SCR_VMFault(), nullptr) << i << ": " << SCR_VMFault();
        }
        return out;
    }
    // Takes exactly n bytes, zeros included, so a comparison also covers the terminator and what
    // follows it. The component must not be null.
    static std::string Bytes(const SCR_Component* c, uint32_t offset, uint32_t n) {
        return std::string(reinterpret_cast<const char*>(c->currentArea + offset), n);
    }
    static std::string TextAt(const SCR_Component* c, uint32_t offset) {
        // The search for the end stops at byte 128, the end of the 32 variables, so a text that
        // lost its terminator cannot lead the read out of the area. The offset must not exceed
        // 128, or the unsigned difference wraps.
        return std::string(reinterpret_cast<const char*>(c->currentArea + offset), strnlen(reinterpret_cast<const char*>(c->currentArea + offset), 128 - offset));
    }
    static std::u16string WideAt(const SCR_Component* c, uint32_t offset, uint32_t units) {
        // The length is in 16-bit units, so 2 * units bytes are copied. Terminators inside the
        // range stay part of the string and are compared too.
        std::u16string s(units, u'\0');
        std::memcpy(s.data(), c->currentArea + offset, 2 * units);
        return s;
    }
};

// The code is a whole program that first fills A or B itself, so a case can be added or moved
// without regard to its neighbours.
struct NarrowCase {
    const char* what;
    Code code;
    std::string expectA;  // A's text after the run
};

// W counts words of four bytes and the terminator takes one of those bytes. W = 2 is 8 bytes, so
// ten characters are cut to seven; "ab" with W = 1 has room for one more, so appending 12345 gives
// "ab1". "abcdefg" fills W = 2 exactly, and seen with W = 1 it has no end in its first four bytes.
TEST_F(StringLib, NarrowCopiesAppendsAndFormatsIntoA) {
    // Each case runs alone; A starts zeroed.
    const NarrowCase cases[] = {
        {"copy W=2 of ten characters keeps seven", Seq({Call(kString2Unichar, {Array(kB), T("0123456789"), I(4)}),
                                                        Call(kStrcpy, {Array(kA), Array(kB), I(2)})}),
         "0123456"},
        {"copy W=0 writes nothing", Call(kString2Unichar, {Array(kA), T("abc"), I(0)}), ""},
        {"concatenation into room", Seq({SetA("ab"), Call(kString2Unichar, {Array(kB), T("cdefgh"), I(4)}),
                                          Call(kStrcat, {Array(kA), Array(kB), I(1)})}),
         "abc"},
        {"concatenation into a full array appends nothing",
         Seq({SetA("abcdefg", 2), Call(kString2Unichar, {Array(kB), T("xyz"), I(4)}),
              Call(kStrcat, {Array(kA), Array(kB), I(2)})}),
         "abcdefg"},
        {"concatenation into a text without its end within W x 4 does nothing",
         Seq({SetA("abcdefg", 2), Call(kString2Unichar, {Array(kB), T("xyz"), I(4)}),
              Call(kStrcat, {Array(kA), Array(kB), I(1)})}),
         "abcdefg"},
        {"format with one int", Seq({Call(kString2Unichar, {Array(kB), T("v=%d!"), I(4)}),
                                     Call(kFormatI, {Array(kA), Array(kB), I(4), I(42)})}),
         "v=42!"},
        {"format with flags, width and %%", Seq({Call(kString2Unichar, {Array(kB), T("%%%04X"), I(4)}),
                                                 Call(kFormatI, {Array(kA), Array(kB), I(4), I(255)})}),
         "%00FF"},
        {"format cut to W x 4 - 1", Seq({Call(kString2Unichar, {Array(kB), T("abcdef%d"), I(4)}),
                                          Call(kFormatI, {Array(kA), Array(kB), I(1), I(7)})}),
         "abc"},
        {"format with one float", Seq({Call(kString2Unichar, {Array(kB), T("%.2f"), I(4)}),
                                       Call(kFormatF, {Array(kA), Array(kB), I(4), F(1.5f)})}),
         "1.50"},
        {"append an int into the room left, cut", Seq({SetA("ab"), Call(kAppendI, {Array(kA), I(1), I(12345)})}), "ab1"},
        {"append a float", Seq({SetA("x"), Call(kAppendF, {Array(kA), I(4), F(0.5f)})}), "x0.500000"},
        {"append a text, cut", Seq({SetA("ab"), Call(kAppendS, {Array(kA), I(1), T("cdef")})}), "abc"},
    };
    std::vector<Code> codes;
    for (const NarrowCase& c : cases) codes.push_back(c.code);
    const auto runs = RunAll(codes);
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i]) {
            // A null run was already reported by RunAll and is skipped here.
            EXPECT_EQ(TextAt(runs[i], kA), cases[i].expectA) << cases[i].what;
        }
}

// The call supplies one int, and a format must use no more than that. "%d%d" wants a second value,
// "%*d" takes its width from one, "%s" would read the int as an address, "%n" would write through
// it, and "abc%" ends inside a conversion. Starting from "keep" tells a refusal apart from a
// format that produced an empty text.
TEST_F(StringLib, FormatsThatWouldReadMissingValuesOrWriteAreRefused) {
    // A holds "keep": a refused format leaves it as it was.
    const char* formats[] = {"%n", "%d%d", "%s", "%*d", "%f", "%99999d", "abc%", "%ld %ld"};
    std::vector<Code> codes;
    for (const char* format : formats)
        codes.push_back(Seq({SetA("keep"), Call(kString2Unichar, {Array(kB), T(format), I(4)}),
                             Call(kFormatI, {Array(kA), Array(kB), I(4), I(1)})}));
    // An int conversion with a float value is refused the same way.
    codes.push_back(Seq({SetA("keep"), Call(kString2Unichar, {Array(kB), T("%d"), I(4)}),
                         Call(kFormatF, {Array(kA), Array(kB), I(4), F(2.0f)})}));
    const auto runs = RunAll(codes);
    for (size_t i = 0; i < runs.size(); ++i)
        if (runs[i]) {
            // The float program is the ninth run, one past the eight formats, so its label cannot
            // come from the array.
            EXPECT_EQ(TextAt(runs[i], kA), "keep") << (i < 8 ? formats[i] : "%d with a float");
        }
}

// B is filled before A is overfilled, so an overrun of A would show in B. Of the 26 characters 15
// fit before the terminator, and the append of 99 then finds no room.
TEST_F(StringLib, WordCountsNeverReachPastTheArray) {
    // W = 100 on the 16-byte array A: B behind it stays untouched.
    SCR_Component* s = RunCode(Seq({Call(kString2Unichar, {Array(kB), T("BBBBBBB"), I(4)}),
                                    Call(kString2Unichar, {Array(kA), T("0123456789abcdefghijklmnop"), I(100)}),
                                    Call(kAppendI, {Array(kA), I(100), I(99)}),
                                    Call(kFormatI, {Array(kC), Array(kB), I(100), I(1)})}));
    ASSERT_NE(s, nullptr);
    // The explicit length makes the written \0 count as the sixteenth byte; without it the string
    // would end at the first zero.
    EXPECT_EQ(Bytes(s, kA, kArray), std::string("0123456789abcde\0", 16));
    EXPECT_EQ(TextAt(s, kB), "BBBBBBB");
}

// Letters are made lower case and packed from the lowest bits up. Narrow ones take 8 bits each, so
// "AB" gives 0x6261; wide ones take 16, so "ABC" gives 0x00620061 and the third letter finds no
// place.
TEST_F(StringLib, LengthsLettersAndPackedInts) {
    SCR_Component* s = RunCode(Seq({
        SetA("hello"),
        Assign(0, Call(kStrlen, {Array(kA)})),
        Assign(1, Call(kStringToInt, {T("AB"), I(4)})),
        Assign(2, Call(kStringToInt, {T("1x"), I(4)})),
        Assign(3, Call(kWStringToInt, {Call(kString2WString, {T("ABC")}), I(3)})),
    }));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 0), 5);
    EXPECT_EQ(WordVar(s, 1), uint32_t('a' | 'b' << 8));
    EXPECT_EQ(IntVar(s, 2), 4) << "a first character that is not a letter leaves the count";
    EXPECT_EQ(WordVar(s, 3), uint32_t('a' | 'b' << 16));
    EXPECT_EQ(SCR_StringToInt("Walk", 4), int32_t('w' | 'a' << 8 | 'l' << 16 | 'k' << 24));
}

// The format into C must come before B is filled again, since it reads its format from B. The
// eight letters then put into B's eight units keep only seven, which leaves the append nothing to
// fill.
TEST_F(StringLib, WideAppendKeepsTheLastCharacterTerminated) {
    // W = 2: four units. "ab" + 12 leaves "ab1" and the terminator at 3.
    SCR_Component* s = RunCode(Seq({
        Call(kWString2Widechar, {Array(kA), Call(kString2WString, {T("ab")}), I(2)}),
        Call(kWAppendI, {Array(kA), I(2), I(12)}),
        Assign(0, Call(kWcslen, {Array(kA)})),
        Call(kWString2Widechar, {Array(kB), Call(kString2WString, {T("x%dy")}), I(4)}),
        Call(kWFormatI, {Array(kC), Array(kB), I(4), I(-5)}),
        Call(kWString2Widechar, {Array(kB), Call(kString2WString, {T("abcdefgh")}), I(4)}),
        Call(kWAppendWs, {Array(kB), I(4), Call(kString2WString, {T("zz")})}),
    }));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(WideAt(s, kA, 4), std::u16string(u"ab1\0", 4));
    EXPECT_EQ(IntVar(s, 0), 3);
    EXPECT_EQ(WideAt(s, kC, 5), std::u16string(u"x-5y\0", 5));
    EXPECT_EQ(WideAt(s, kB, 8), std::u16string(u"abcdefg\0", 8)) << "a full array takes no more";
}

TEST_F(StringLib, ConversionBuffersAreSharedAndIntTextsStayInsideTheirInt) {
    // v2 holds "abcd" without a terminator and v3 "ef": the text of v2's
    // address is the four bytes of v2 only.
    Code store;
    // GlobalVar(8, 4) is v2 by reference, four bytes at byte 8. Its text goes to wide characters
    // and back before v4 keeps the address of the result, so "abcd" also shows that both
    // conversions stopped before v3.
    store = Seq({Assign(2, I(int32_t('a' | 'b' << 8 | 'c' << 16 | 'd' << 24))), Assign(3, I('e' | 'f' << 8)),
                 Assign(4, Call(kWString2String, {Call(kString2WString, {Call(kIntToString, {Code().GlobalVar(8, 4)})})})),
                 Assign(0, Call(kString2WString, {T("one")})), Assign(1, Call(kString2WString, {T("two")})),
                 Call(kAppendS, {Array(kA), I(4), I(int32_t(0x80001234))}),
                 Assign(5, Call(kStringDbg, {I(3)}))});
    SCR_Component* s = RunCode(store);
    ASSERT_NE(s, nullptr);
    // Equal addresses mean that the second conversion overwrote the first. A script that needs
    // both texts has to copy the first into an array before it converts again.
    EXPECT_EQ(WordVar(s, 0), WordVar(s, 1)) << "one buffer for every conversion";
    EXPECT_EQ(std::u16string(PTR32_Decode<const char16_t>(WordVar(s, 0))), u"two");
    EXPECT_STREQ(PTR32_Decode<const char>(WordVar(s, 4)), "abcd");
    EXPECT_EQ(TextAt(s, kA), "") << "a stale handle reads as an empty text";
    EXPECT_STREQ(PTR32_Decode<const char>(WordVar(s, 5)), "");
}

// An id takes 8 bytes, so the ones in A and B do not overlap. The same reference serves as the
// target of the conversion and later as the operand of the tests.
TEST_F(StringLib, StringIdsFromVectors) {
    Code id;
    id.GlobalVar(kA, 8);
    Code id2;
    id2.GlobalVar(kB, 8);
    SCR_Component* s = RunCode(Seq({
        Call(kVectorToId, {Code().Vec(0, 0, 5), id}),
        Call(kVectorToId, {Code().Vec(1.5f, 0, 0), id2}),
        Assign(0, Call(kIdValid, {id})),
        Assign(1, Call(kIdValid, {id2})),
        Assign(2, Call(kIdEqual, {id, id2})),
        Assign(3, Call(kIdEqual, {id2, id2})),
    }));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntVar(s, 0), 0) << "(0, 0, 5) keeps only x and y";
    EXPECT_EQ(IntVar(s, 1), 1);
    EXPECT_EQ(IntVar(s, 2), 0);
    EXPECT_EQ(IntVar(s, 3), 1);
}

}  // namespace
