// Scalar functions and the three random sources of the script mathematics.

#include <cmath>
#include <cstring>

#include "core/Random.h"
#include "script/vm/KeywordsInternal.h"
#include "script/lib/MathLibs.h"

namespace {

// Truncation towards 0 through a 32-bit integer; quotients outside its
// range (and non-numbers) saturate instead of being undefined.
int32_t TruncToInt(float q) {
    // Only a non-number differs from itself, so this catches NaN before the range tests, which it
    // would pass through.
    if (!(q == q)) return 0;
    // The bound is 2^31, which a float holds exactly; INT32_MAX itself has no exact float, so the
    // test is made against the first value that no longer fits.
    if (q >= 2147483648.0f) return INT32_MAX;
    if (q <= -2147483648.0f) return INT32_MIN;
    return int32_t(q);
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Halves go away from 0: 2.5 becomes 3.0 and truncates to 3, -2.5 becomes -3.0 and truncates to
// -3.
float MTH_RoundToStep(float q) { return float(TruncToInt(q > 0.0f ? q + 0.5f : q - 0.5f)); }

// The ratio is not held to 0..1: for 0, 10 and 15 it is 1.5. An empty or reversed range answers 0,
// which also keeps the division away from 0.
float MTH_FloatRatioGet(float min, float max, float v) { return max - min > 0.0f ? (v - min) / (max - min) : 0.0f; }
float MTH_FloatTan(float a) { return std::tan(a); }
float MTH_FloatSin(float a) { return std::sin(a); }
float MTH_FloatCos(float a) { return std::cos(a); }
float MTH_FloatAbs(float x) { return std::fabs(x); }
// Zero counts as positive; there is no 0 answer.
float MTH_FloatSign(float x) { return x >= 0.0f ? 1.0f : -1.0f; }
float MTH_FloatSqrt(float x) { return std::sqrt(x); }
float MTH_FloatBlend(float a, float b, float t) { return a + (b - a) * Clamp(t, 0.0f, 1.0f); }
float MTH_FloatRand(float a, float b) { return a + (b - a) * MTH_NextRandTableValue(); }
float MTH_FloatMin(float a, float b) { return b - a >= 0.0f ? a : b; }

// Finds the median by ordering a and b first, then placing c. For 1, 5, 3: b > a, c is not above b
// but is above a, so the answer is c = 3.
float MTH_FloatMid(float a, float b, float c) {
    if (b > a) return c > b ? b : (c > a ? c : a);
    return c < b ? b : (c < a ? c : a);
}

float MTH_FloatLimit(float x, float min, float max) {
    // The upper bound is tested first, so it wins for an x above max even when min is larger than
    // max.
    if (max - x < 0.0f) return max;
    if (x - min < 0.0f) return min;
    return x;
}

// Rounds in units of step: 7.3 with step 0.5 is 14.6 steps, rounded to 15, which gives 7.5. A step
// of 0 gives 0, since the saturated quotient is multiplied by 0.
float MTH_FloatRound(float x, float step) { return MTH_RoundToStep(x / step) * step; }
// Rounding can push a computed sine just past 1, where asin would answer NaN; the clamp prevents
// that.
float MTH_FloatASin(float x) { return std::asin(Clamp(x, -1.0f, 1.0f)); }
float MTH_FloatACos(float x) { return std::acos(Clamp(x, -1.0f, 1.0f)); }
float MTH_FloatATan(float x) { return std::atan(x); }
float MTH_FloatExp(float x) { return std::exp(x); }
float MTH_FloatLn(float x) { return std::log(x); }
float MTH_FloatTanH(float x) { return std::tanh(x); }
float MTH_FloatPow(float base, float exponent) { return std::pow(base, exponent); }
int32_t MTH_FloatNullToler(float x, float tolerance) { return std::fabs(tolerance) >= std::fabs(x) ? 1 : 0; }
float MTH_FloatTrunc(float x, float step) { return float(TruncToInt(x / step)) * step; }
int32_t MTH_FloatNullEpsilon(float x) { return std::fabs(x) <= 0.0001f ? 1 : 0; }
int32_t MTH_FloatIsValid(float x) { return std::isfinite(x) ? 1 : 0; }
// The quotient is cut towards 0, so the result takes the sign of x: -7 and 3 give -7 + 2 * 3 = -1.
float MTH_FloatModulo(float x, float m) { return x - float(TruncToInt(x / m)) * m; }
float MTH_FloatATan2(float y, float x) { return std::atan2(y, x); }

float MTH_FloatRandSeed(float a, float b) {
    mth::RandomSeedInterface* r = mth::MTH_GetRandomSeed();
    // Without a seeded generator the lower argument is the answer, so callers still get a usable
    // number.
    return r != nullptr ? r->FloatRange(a, b) : a;
}

void MTH_RandSeedSet(int32_t seed) {
    if (mth::RandomSeedInterface* r = mth::MTH_GetRandomSeed()) r->Seed(uint32_t(seed));
}

int32_t MTH_IntRandSeed(int32_t a, int32_t b) {
    mth::RandomSeedInterface* r = mth::MTH_GetRandomSeed();
    return r != nullptr ? int32_t(r->IntRange(uint32_t(a), uint32_t(b))) : a;
}

int32_t MTH_IntRand(int32_t a, int32_t b) {
    const uint32_t s = ENG_AdvanceRandomSeed();
    // The width in 64 bits: |b - a| may not fit an int. An empty range
    // answers a (and still takes its draw).
    const int64_t w = int64_t(b) > int64_t(a) ? int64_t(b) - a : int64_t(a) - b;
    if (w == 0) return a;
    // For a = 3 and b = 8 the width is 5, and a draw of 12 gives 3 + 2 = 5; b itself is not
    // reached. The sum is unsigned so that it may wrap without undefined behaviour.
    return int32_t(uint32_t(a) + uint32_t(int64_t(s) % w));
}

// Negating in unsigned avoids signed overflow; INT32_MIN has no positive counterpart and comes
// back as itself.
int32_t MTH_IntAbs(int32_t x) { return x < 0 ? int32_t(0u - uint32_t(x)) : x; }
int32_t MTH_IntSign(int32_t x) { return x < 0 ? -1 : 1; }
int32_t MTH_IntModulo(int32_t a, int32_t b) { return scr::Mod(nullptr, a, b); }
// The count is masked to 0..31 because a shift by 32 or more is undefined: 33 shifts by 1.
int32_t MTH_UIntShiftL(int32_t a, int32_t n) { return int32_t(uint32_t(a) << (uint32_t(n) & 31u)); }
// Shifts as unsigned, so zeros enter from the top even when a is negative.
int32_t MTH_UIntShiftR(int32_t a, int32_t n) { return int32_t(uint32_t(a) >> (uint32_t(n) & 31u)); }
