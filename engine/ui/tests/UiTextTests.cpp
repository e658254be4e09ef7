// The kit's text writer and number conversions: the cases where cutting,
// padding and the vector directives are easy to get wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "KitHooks.h"
#include "ui/kit/Kit.h"
#include "ui/kit/Text.h"

namespace {

// Compares the output of the number writers, the directive formatter and the wide and narrow
// string holders with exact expected text. Real and F wrap RealToText and FormatTextV around a
// local buffer, check the reported length on the way and return a string the tests can compare.
// Several buffers start with a ? so that a call that writes nothing can be told from one that
// writes an empty text. The holder test needs the allocation hooks in place before its first block
// is made and until its last holder is gone.
std::u16string Real(double v, uint32_t precision, uint32_t capacity = 64) {
    char16_t out[200] = {u'?', 0};
    const uint32_t n = vesk::RealToText(v, precision, out, capacity);
    // The count leaves out the terminator. Had the call written nothing, out would still hold the
    // ? with length 1 against a count of 0, so a number without room must leave an empty string to
    // pass here.
    EXPECT_EQ(n, std::char_traits<char16_t>::length(out));
    return out;
}

// At precision 2 the addend is 0.001: 1.236 becomes 1.237 and is cut to 1.23, while 9.999 becomes
// 10.000. Trailing zeros then go, down to one after the point, which gives 10.0. Precision 0
// writes no point, so 2.5 becomes 2.6 and then 2.
TEST(KitText, RealsAreCutAfterAddingATenthOfTheLastDigit) {
    struct Case {
        double v;
        uint32_t precision;
        const char16_t* text;
    } cases[] = {
        {1.236, 2, u"1.23"},   {2.5, 0, u"2"},           {1.0, 6, u"1.0"},       {-0.5, 3, u"-0.5"},
        {1e65, 2, u"toobig"},  {NAN, 2, u"nan"},          {INFINITY, 2, u"inf"},  {0.0, 1, u"0.0"},
        {123456.0, 0, u"123456"}, {0.125, 2, u"0.12"},   {9.999, 2, u"10.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.v, c.precision), c.text) << c.v << " at " << c.precision;
    // What does not fit whole is not written at all.
    EXPECT_EQ(Real(1.5, 3, 5), u"") << "1.500 needs 5 and a terminator";
    // Room is measured before the zeros are trimmed, so 6 is the smallest capacity that works
    // although 1.5 and its terminator fill only 4.
    EXPECT_EQ(Real(1.5, 3, 6), u"1.5");
    char16_t out[3] = {u'?', 0, 0};
    EXPECT_EQ(vesk::RealToText(NAN, 2, out, 3), 0u);
    EXPECT_EQ(out[0], u'?') << "a word without room is not written";
}

// Capacity includes the terminator, and the cut takes digits from the end: 123456 in 4 leaves 123,
// and -255 in 2 leaves only the sign. The lowest int64_t is a case of its own because its
// magnitude does not fit in int64_t.
TEST(KitText, IntegersInAnyRadixAreCutToTheCapacity) {
    char16_t out[80];
    struct Case {
        int64_t v;
        uint32_t radix, capacity;
        const char16_t* text;
    } cases[] = {
        {-255, 16, 16, u"-ff"}, {-255, 16, 2, u"-"},  {35, 36, 8, u"z"},  {5, 2, 8, u"101"},
        {0, 10, 8, u"0"},       {123456, 10, 4, u"123"}, {std::numeric_limits<int64_t>::min(), 10, 32, u"-9223372036854775808"},
    };
    for (const Case& c : cases) {
        // Without this reset, a call that wrote nothing would leave the previous case's text to be
        // compared.
        out[0] = u'?';
        out[1] = 0;
        vesk::IntegerToText(c.v, c.radix, out, c.capacity);
        EXPECT_EQ(std::u16string(out), c.text) << c.v;
    }
    out[0] = u'?';
    EXPECT_EQ(vesk::IntegerToText(7, 10, out, 1), 0u);
    EXPECT_EQ(out[0], u'?') << "a capacity of 1 writes nothing";
    // Read as signed this value would be -1; the unsigned entry must give all 64 / 4 = 16 hex
    // digits.
    EXPECT_EQ(vesk::UnsignedToText(~uint64_t(0), 16, out, 80), 16u);
    EXPECT_EQ(std::u16string(out), u"ffffffffffffffff");
}

std::u16string F(const char16_t* format, ...) {
    char16_t out[300];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first pass uses up args, so the second needs a copy taken before it. Both passes then
    // see the same arguments.
    va_copy(again, args);
    const int32_t needed = vesk::FormatTextV(nullptr, 0, format, args);
    const int32_t n = vesk::FormatTextV(out, 300, format, again);
    va_end(again);
    va_end(args);
    EXPECT_EQ(needed, n) << "measuring answers the same length";
    return out;
}

// Width counts the sign and prefix, and zeros go after them: %05d of -42 gives -0042, %#06x of 255
// gives 0x00ff. Zero padding applies to numbers only, so %05s pads with spaces. Reals are trimmed
// before padding, which is why %08.2f of -1.5 ends in 1.5. %hd keeps 16 bits: 70000 - 65536 =
// 4464.
TEST(KitText, TheWriterFollowsItsDirectives) {
    const float v3[3] = {1, 2, 3};
    // Stored column by column but written row by row: elements 0, 2, 1, 3 come out as 1.5 3.5 2.5
    // 4.5.
    const float m22[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    // After a vector directive, d means elements of type double, not integers, so this must be an
    // array of double.
    const double d2[2] = {0.25, 8};
    struct Case {
        std::u16string got;
        const char16_t* want;
    } cases[] = {
        {F(u"%d|%5d|%-5d|%05d", 42, 42, 42, -42), u"42|   42|42   |-0042"},
        {F(u"%+d % d %u", 3, 3, 4000000000u), u"+3  3 4000000000"},
        {F(u"%x %X %#x %#o %o", 255, 255, 255, 8, 8), u"ff FF 0xff 010 10"},
        {F(u"%#06x", 255), u"0x00ff"},
        {F(u"%lld %llx", int64_t(-5000000000), uint64_t(0x123456789)), u"-5000000000 123456789"},
        {F(u"%hd", 70000), u"4464"},
        {F(u"%*d|%-*d|%.*s", 4, 7, -4, 7, 2, u"abc"), u"   7|7   |ab"},
        {F(u"[%c][%3c][%s][%.2s][%s]", u'A', u'B', u"text", u"text", static_cast<const char16_t*>(nullptr)),
         u"[A][  B][text][te][]"},
        {F(u"%05s|%05c|%%", u"ab", u'x'), u"   ab|    x|%"},
        {F(u"%f %.2f %g %+f % f", 1.0, 1.236, 0.5, 2.0, 2.0), u"1.0 1.23 0.5 +2.0  2.0"},
        {F(u"%08.2f", -1.5), u"-00001.5"},
        {F(u"%v3f", v3), u"1.0 2.0 3.0"},
        {F(u"%m22f", m22), u"1.5 3.5 2.5 4.5"},
        {F(u"%v2d", d2), u"0.25 8.0"},
        {F(u"%v5f|%m23f|end", v3, m22), u"||end"},
        {F(u"%v2f", static_cast<const float*>(nullptr)), u""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // A pointer shows every digit of its size.
    const std::u16string p = F(u"%p", reinterpret_cast<void*>(uintptr_t(0xAB)));
    EXPECT_EQ(p.size(), sizeof(void*) * 2);
    EXPECT_EQ(p.substr(p.size() - 2), u"AB");
}

TEST(KitText, TheWriterCountsPastTheCapacityAndStillTerminates) {
    char16_t out[4] = {u'?', u'?', u'?', u'?'};
    // The full text abcdef-12 has 6 + 1 + 2 = 9 characters, and that is the answer even though
    // only 3 and a terminator fit. The buffer starts without a terminator, so the next check
    // relies on the writer adding one.
    EXPECT_EQ(vesk::FormatText(out, 4, u"%s-%d", u"abcdef", 12), 9);
    EXPECT_EQ(std::u16string(out), u"abc");
    EXPECT_EQ(vesk::FormatText(nullptr, 0, u"%d", 12345), 5);
}

// The holder's blocks: shared on copy, copied before a change, sized as
// the kit sizes them.
TEST(KitText, TextHoldersShareBlocksUntilOneChanges) {
    ASSERT_EQ(vesk::SetAllocHooks(&kittest::Alloc, &kittest::Free), 0);
    {
        vesk::WideStringBuffer empty;
        // Capacity must be read before Text, because Text is what gives an empty holder its block.
        EXPECT_EQ(empty.Capacity(), 0u);
        EXPECT_EQ(std::u16string(empty.Text()), u"");
        EXPECT_EQ(empty.Capacity(), 2u) << "an empty block of capacity 2";

        vesk::WideStringBuffer a(u"menu");
        EXPECT_EQ(a.Capacity(), 6u);
        vesk::WideStringBuffer b = a;
        EXPECT_EQ(a.Shares(), 2);
        // The new text is shorter and would fit in the shared block, so writing in place would
        // change a as well.
        b.Assign(u"men");
        EXPECT_EQ(a.Shares(), 1) << "the change copied the block first";
        EXPECT_EQ(std::u16string(a.Text()), u"menu");
        EXPECT_EQ(std::u16string(b.Text()), u"men");
        b.Assign(u"a longer text");
        EXPECT_EQ(std::u16string(b.Text()), u"a longer text");

        vesk::WideStringBuffer none;
        none.Assign(u"");
        EXPECT_EQ(none.Capacity(), 0u) << "an empty text makes no block";
        EXPECT_EQ(none.Format(u"%s", u""), 0);
        EXPECT_EQ(none.Capacity(), 0u) << "nothing to format leaves the holder untouched";
        EXPECT_EQ(none.Format(u"{VESKLOC:%s}", u"id"), 12);
        EXPECT_EQ(std::u16string(none.Text()), u"{VESKLOC:id}");
        vesk::WideStringBuffer c = none;
        EXPECT_EQ(c.Format(u"%d", 7), 1);
        EXPECT_EQ(std::u16string(none.Text()), u"{VESKLOC:id}");
        EXPECT_EQ(std::u16string(c.Text()), u"7");

        // The narrow holder keeps the same rules over bytes.
        vesk::StringBuffer n1("key"), n2 = n1, n3;
        EXPECT_EQ(n1.Capacity(), 5u);
        EXPECT_EQ(n1.Shares(), 2);
        n2.Assign("keys");
        EXPECT_STREQ(n1.Text(), "key");
        EXPECT_STREQ(n2.Text(), "keys");
        // Data only looks and answers null while there is no block; the Text call after it makes
        // one, so the order of these checks matters.
        EXPECT_EQ(n3.Data(), nullptr);
        EXPECT_STREQ(n3.Text(), "");
        EXPECT_EQ(n3.Capacity(), 2u);
        vesk::StringBuffer fromEmpty("");
        EXPECT_EQ(fromEmpty.Capacity(), 2u) << "an empty source still makes a block";
    }
    vesk::SetAllocHooks(nullptr, nullptr);
}

}  // namespace
