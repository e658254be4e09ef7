// Bit-array helpers and the wrapping angle average.

#include <gtest/gtest.h>

#include <cmath>

#include "world/BitHelpers.h"

namespace {

// Both ends of a range are inclusive. For 30..33, bits 30 and 31 give 0xC0000000 in the first
// word, and bits 32 and 33 give 0x3 in the second.
TEST(BitHelpers, RangesAcrossWords) {
    struct Case {
        int32_t first, last;
        uint32_t words[3];
    } cases[] = {
        {30, 33, {0xC0000000u, 0x3u, 0}},
        {5, 5, {0x20u, 0, 0}},
        {0, 31, {0xFFFFFFFFu, 0, 0}},
        {31, 64, {0x80000000u, 0xFFFFFFFFu, 0x1u}},
        {40, 63, {0, 0xFFFFFF00u, 0}},
        {9, 3, {0, 0, 0}},  // reversed: nothing
    };
    for (const Case& c : cases) {
        uint32_t w[3] = {0, 0, 0};
        MTH_BitSetRange(w, 3, c.first, c.last);
        EXPECT_EQ(w[0], c.words[0]) << c.first << ".." << c.last;
        EXPECT_EQ(w[1], c.words[1]) << c.first << ".." << c.last;
        EXPECT_EQ(w[2], c.words[2]) << c.first << ".." << c.last;
        // Clearing the same range from all ones must leave the exact complement.
        uint32_t ones[3] = {~0u, ~0u, ~0u};
        MTH_BitClearRange(ones, 3, c.first, c.last);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ones[i], ~c.words[i]);
    }
}

// A script's array is only as long as it is: a range running past its words
// stops at them, and bits past them read as clear.
TEST(BitHelpers, NothingOutsideTheWordsIsTouchedOrRead) {
    // Only two words are passed, so bits 0 to 63 exist; the third word is there to reveal a stray
    // write.
    uint32_t w[3] = {0, 0, 0x12345678u};
    // Cut to 60..63, the range fills the top four bits of the second word.
    MTH_BitSetRange(w, 2, 60, 90);
    EXPECT_EQ(w[1], 0xF0000000u);
    EXPECT_EQ(w[2], 0x12345678u) << "the third word lies outside the two given";
    MTH_BitSetRange(w, 2, -40, 3);
    EXPECT_EQ(w[0], 0xFu) << "negative bits are skipped, the rest of the range kept";
    // Since -1 is one of the indexes here, the skip value is 99, which matches neither, and both
    // get compared.
    const int32_t past[] = {80, -1};
    const int32_t clear[] = {0, 0};
    EXPECT_EQ(MTH_BitsAllMatch(w, 2, past, clear, 2, 99), 1);
    const int32_t set[] = {1, 1};
    EXPECT_EQ(MTH_BitsAnyMatch(w, 2, past, set, 2, 99), 0);
}

TEST(BitHelpers, MatchingBitsAgainstValues) {
    const uint32_t words[2] = {0x5u, 0x1u};  // bits 0, 2 and 32 set
    const int32_t idx[] = {0, 1, 32};
    // The wanted 7 matches the set bit 32: any non-zero value means set.
    const int32_t want[] = {1, 0, 7};
    EXPECT_EQ(MTH_BitsAllMatch(words, 2, idx, want, 3, -1), 1);
    const int32_t wrong[] = {1, 1, 7};
    EXPECT_EQ(MTH_BitsAllMatch(words, 2, idx, wrong, 3, -1), 0);
    EXPECT_EQ(MTH_BitsAllMatch(words, 2, idx, wrong, 3, 1), 1) << "the skipped index is not compared";
    // An empty comparison gives 0, not a trivial match.
    EXPECT_EQ(MTH_BitsAllMatch(words, 2, idx, want, 0, -1), 0);
    // The last argument names a bit index, not a place in the list: 4 skips the entry at place 0.
    const int32_t one[] = {4};
    EXPECT_EQ(MTH_BitsAllMatch(words, 2, one, want, 1, 4), 0) << "nothing compared";
    const int32_t clear[] = {1};
    const int32_t zero[] = {0};
    EXPECT_EQ(MTH_BitsAnyMatch(words, 2, clear, zero, 1, -1), 1);
    // The first wanted value is 1, but bit 1 is clear.
    EXPECT_EQ(MTH_BitsAnyMatch(words, 2, clear, want, 1, -1), 0);
    EXPECT_EQ(MTH_BitsAnyMatch(words, 2, clear, zero, 1, 1), 0);
}

TEST(AngleAverage, WrapsTheShortWayAndLargeStepsJumpToTheMidpoint) {
    // From 6.2 to 0.1 the short way is about 0.18 forward through the full turn, so the average
    // may land on either side of zero.
    MTH_AvgAngleState s{6.2f, 6.2f, 0.0f};
    const float avg = MTH_UpdateAverageAngle(&s, 0.1f, 0.1f, 1.0f);
    EXPECT_TRUE(avg > 6.0f || avg < 0.3f) << avg;
    EXPECT_GE(avg, 0.0f);
    EXPECT_LT(avg, MTH_FullTurn);
    EXPECT_FLOAT_EQ(s.lastSample, 0.1f);

    MTH_AvgAngleState big{1.0f, 1.0f, 0.0f};
    const float mid = MTH_UpdateAverageAngle(&big, 5.0f, 2.0f, 1.0f);
    // 1.5 lies halfway between the starting 1.0 and the argument 2.0; the plain midpoint of 1.0
    // and 5.0 would be 3.0.
    EXPECT_NEAR(mid, 1.5f, 1e-5f);
    // -3 is the same angle as about 3.283, and halfway from 3 to that is pi.
    EXPECT_NEAR(MTH_InterpolateAngle(3.0f, -3.0f, 0.5f), 3.1415927f, 1e-3f) << "across pi, not through 0";
    EXPECT_NEAR(MTH_InterpolateAngle(0.0f, 1.0f, 7.0f), 1.0f, 1e-5f) << "t is clamped";
}

}  // namespace
