/*
 * Checks the conversions between linear gain and millibels, the pan law's seven output levels and
 * the instance handle table, against fixed figures and one reference model. LevelsInterpolated
 * builds its own level table and interpolates over it on each call; the bit-for-bit test compares
 * the sound system's answers with it, so a change to the arithmetic on either side shows there.
 * The handle functions share one table, so their test resets it before and after use.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "sound/system/Handles.h"
#include "sound/system/Instance.h"
#include "sound/system/Levels.h"

namespace {

TEST(Levels, LinearToMillibelsAtTheTablesFigures) {
    struct Case {
        float gain;
        int32_t level;
    } cases[] = {{1.0f, 0},     {0.5f, -602},     {0.1f, -2000},        {2.0f, 600},
                 {1.99218f, 600}, {0.000004f, -10000}, {0.00001f, -7995}, {0.0f, -10000}};
    for (const Case& c : cases) EXPECT_EQ(SND_LinearToMillibels(c.gain), c.level) << c.gain;
}

// The lowest segment is a straight line from silence at -8000 up to about -4214, so -6000 gives
// 0.0041 and not the exact 0.001. At the top, 599 is already past the last point, about 598.66,
// and gives 2.
TEST(Levels, MillibelsToLinearInterpolatesBetweenTablePoints) {
    struct Case {
        int32_t level;
        float gain;
        float tolerance;
    } cases[] = {{0, 1.0f, 0.0f},       {-600, 0.5012f, 0.0005f}, {599, 2.0f, 0.0f},     {598, 1.9907f, 0.0005f},
                 {-8000, 0.0f, 0.0f},   {-7999, 0.000002f, 0.000001f}, {-6000, 0.0041f, 0.0002f},
                 {-10000, 0.0f, 0.0f}, {600, 2.0f, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(SND_MillibelsToLinear(c.level), c.gain, c.tolerance) << c.level;
}

// The fast logarithm is no general one: 1.5 must give 0, and 0.005 must give -1000.
TEST(Levels, FastLogAndPow) {
    EXPECT_EQ(SND_FastLog10(1.5f), 0.0f);
    EXPECT_NEAR(SND_FastLog10(0.5f), -0.30103f, 0.002f);
    EXPECT_EQ(SND_FastLog10(0.005f), -1000.0f);
    EXPECT_NEAR(SND_FastPow(2.0f, 3.0f), 8.0f, 8.0f * 0.03f);
    for (float e : {0.0f, 0.5f, 3.0f, -2.0f}) EXPECT_FLOAT_EQ(SND_FastPow(1.0f, e), 1.0f) << e;
    EXPECT_EQ(SND_ClampLevel(700), 600);
    EXPECT_EQ(SND_ClampLevel(-20000), -10000);
}

// The conversions read tables built at start-up; they must answer what the
// interpolation over the level table answers, bit for bit: levels and
// voices' gains go on into stored and compared values.
class LevelsInterpolated {
public:
    // Point k is the gain k/128, in integers: lin_ counts units of 0.00001 and mb_ thousandths of
    // a millibel, so k = 64 holds 50000 and -602059. Point 0 takes a floor of -8000 mB, as its
    // logarithm is not finite.
    LevelsInterpolated() {
        for (int k = 0; k < 256; ++k) {
            lin_[k] = int32_t(100000LL * k / 128);
            mb_[k] = k == 0 ? -8000000 : int32_t(2000000.0 * std::log10(double(k) / 128.0));
        }
    }
    int32_t Level(float x) const {
        const int32_t a = SND_Nearest(x * 100000.0f);
        if (a >= 199218) return SND_LevelMax;
        if (a <= 0) return SND_LevelSilence;
        const int32_t d = SND_Nearest(x * 128.0f);
        // Rounding can land on a point at or above the gain, so this steps back to keep lin_[i]
        // below a. For 0.5, a is 50000 and d is 64, whose entry equals a: i becomes 63 and the
        // segment's upper end gives -602. The early returns keep i + 1 inside the table.
        const int32_t i = d >= 1 && lin_[d] >= a ? d - 1 : d;
        const float x0 = float(lin_[i]) * 0.00001f, x1 = float(lin_[i + 1]) * 0.00001f;
        const float y0 = float(mb_[i]) * 0.001f, y1 = float(mb_[i + 1]) * 0.001f;
        return SND_Nearest((y0 - y1) / (x0 - x1) * (x - x0) + y0);
    }
    float Gain(int32_t m) const {
        const int64_t b = int64_t(m) * 1000;
        if (b >= mb_[255]) return 2.0f;
        if (b <= -8000000) return 0.0f;
        // The search keeps mb_[lo] < b <= mb_[hi]; the two returns above make that true at the
        // start.
        int lo = 0, hi = 255;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            (mb_[mid] >= b ? hi : lo) = mid;
        }
        const float x0 = float(lin_[lo]) * 0.00001f, x1 = float(lin_[hi]) * 0.00001f;
        const float y0 = float(mb_[lo]) * 0.001f, y1 = float(mb_[hi]) * 0.001f;
        // The comparison is on bits, so even reordering these float operations can make it fail.
        return x0 + (x0 - x1) / (y0 - y1) * (float(m) - y0);
    }
    int32_t lin_[256];
    int32_t mb_[256];
};

TEST(Levels, TheTablesAnswerTheInterpolationBitForBit) {
    const LevelsInterpolated want;
    int32_t badGains = 0;
    for (int32_t m = -20000; m <= 2000; ++m)
        if (std::bit_cast<uint32_t>(SND_MillibelsToLinear(m)) != std::bit_cast<uint32_t>(want.Gain(m))) ++badGains;
    EXPECT_EQ(badGains, 0);
    // Gains: a stride over every float from silence to the full boost, and
    // a few floats either side of each place where a segment ends or the
    // rounding of either index changes.
    int32_t badLevels = 0;
    auto check = [&](float x) {
        if (SND_LinearToMillibels(x) != want.Level(x)) ++badLevels;
    };
    // Positive floats sort like their bit patterns, so adding to the bits walks upward through the
    // values.
    for (uint32_t bits = std::bit_cast<uint32_t>(4.0e-6f); bits <= std::bit_cast<uint32_t>(2.0f); bits += 7)
        check(std::bit_cast<float>(bits));
    for (int k = 0; k < 256; ++k)
        for (const float edge : {float(k) / 128.0f, (float(k) + 0.5f) / 128.0f, float(want.lin_[k]) * 0.00001f,
                                 (float(want.lin_[k]) + 0.5f) * 0.00001f}) {
            float x = edge;
            // Eight steps down, then sixteen checks going up, cover the edge, eight floats below
            // it and seven above.
            for (int n = 0; n < 8; ++n) x = std::nextafter(x, 0.0f);
            for (int n = 0; n < 16; ++n, x = std::nextafter(x, 4.0f)) check(x);
        }
    for (const float x : {0.0f, -1.0f, 1e30f, NAN, INFINITY, -INFINITY}) check(x);
    EXPECT_EQ(badLevels, 0);
}

// Side and depth levels add without a clamp: -10000 and -301 give -10301.
TEST(PanLaw, SpeakerLayoutsSpreadAPosition) {
    struct Case {
        uint32_t mode;
        float x, y;
        std::vector<int32_t> out;
    } cases[] = {
        {1, 0.0f, 0.0f, {-301, -301, -10000, -10000, -10000, -10000, -10000}},
        {1, -1.0f, 0.0f, {0, -10000, -10000, -10000, -10000, -10000, -10000}},
        {1, 1.0f, 0.0f, {-10000, 0, -10000, -10000, -10000, -10000, -10000}},
        {0, 0.5f, 0.0f, {0, -10000, -10000, -10000, -10000, -10000, -10000}},
        {3, 0.0f, 1.0f, {-301, -301, -10000, -10000 - 301, -10000 - 301, -10000, -10000}},
        {4, 0.0f, 1.0f, {-10000 + 0, -10000 + 0, 0, -10000 - 301, -10000 - 301, -10000, -10000}},
    };
    for (const Case& c : cases) {
        // Left unset, as the pan law must write all seven entries.
        int32_t out[7];
        snd::SND_PanLaw(out, c.mode, c.x, c.y);
        EXPECT_EQ(std::vector<int32_t>(out, out + 7), c.out) << "mode " << c.mode << " x " << c.x;
    }
}

struct Dummy : SND_Instance {};

TEST(Handles, TableLayoutStaleAndFull) {
    SND_ResetHandleTable();
    std::vector<Dummy> pool(520);
    Dummy& a = pool[0];
    const uint32_t h = SND_CreateInstanceHandle(&a);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(h & 0xE00u, 0u) << "bits 9-11 are zero";
    EXPECT_EQ(SND_ResolveInstanceHandle(h), &a);
    EXPECT_EQ(a.flags & snd::kInstanceFlagHandle, snd::kInstanceFlagHandle);
    // Besides 0 and all ones, these are the handle with its entry index cleared and the same index
    // under another upper part.
    for (uint32_t bad : {0u, 0xFFFFFFFFu, h & ~0x1FFu, (h & 0x1FFu) | ((h + 0x1000u) & ~0xFFFu)})
        EXPECT_EQ(SND_ResolveInstanceHandle(bad), nullptr) << std::hex << bad;
    // A released entry taken again: the old handle finds nothing.
    SND_ReleaseInstanceHandle(&a);
    EXPECT_EQ(SND_ResolveInstanceHandle(h), nullptr);
    EXPECT_EQ(a.flags & snd::kInstanceFlagHandle, 0u);
    const uint32_t again = SND_CreateInstanceHandle(&a);
    EXPECT_EQ(again & 0x1FFu, h & 0x1FFu);
    EXPECT_NE(again, h);
    EXPECT_EQ(SND_ResolveInstanceHandle(again), &a);
    EXPECT_EQ(SND_IsValidInstanceHandle(again), 1);
    EXPECT_EQ(SND_CreateInstanceHandle(nullptr), 0u);
    // 511 usable entries.
    uint32_t made = 1;
    // The pool is larger than the table: with the first handle counted, 510 of these 519 calls
    // succeed and the rest return 0.
    for (size_t i = 1; i < pool.size(); ++i) made += SND_CreateInstanceHandle(&pool[i]) != 0 ? 1 : 0;
    EXPECT_EQ(made, 511u);
    SND_ResetHandleTable();
    EXPECT_EQ(SND_ResolveInstanceHandle(again), nullptr);
}

}  // namespace
