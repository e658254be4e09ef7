#include "sound/system/Levels.h"

#include <bit>
#include <cmath>

namespace {

// The first level above silence and the first that gives the full boost.
constexpr int32_t kGainLevelLow = -7999;
constexpr int32_t kGainLevelHigh = 599;

struct Tables {
    int32_t lin[256];
    int32_t mb[256];
    float logArg[512];
    float logVal[512];
    // Per segment of the gain curve: its start and its slope, in the
    // single-precision values the interpolation works in.
    float segX[256], segY[256], segSlope[256];
    // The gain of every level between silence and the full boost.
    float gain[kGainLevelHigh - kGainLevelLow + 1];
    Tables() {
        for (int k = 0; k < 256; ++k) {
            lin[k] = int32_t(100000LL * k / 128);
            mb[k] = k == 0 ? -8000000 : int32_t(2000000.0 * std::log10(double(k) / 128.0));
        }
        for (int k = 0; k < 512; ++k) {
            logArg[k] = k <= 255 ? float(1.0 - 0.9 * k / 255.0) : float(0.1 * std::pow(0.99, double(k - 255)));
            logVal[k] = float(std::log10(double(logArg[k])));
        }
        for (int k = 0; k < 255; ++k) {
            const float x0 = float(lin[k]) * 0.00001f, x1 = float(lin[k + 1]) * 0.00001f;
            const float y0 = float(mb[k]) * 0.001f, y1 = float(mb[k + 1]) * 0.001f;
            segX[k] = x0;
            segY[k] = y0;
            segSlope[k] = (y0 - y1) / (x0 - x1);
        }
        segX[255] = segY[255] = segSlope[255] = 0.0f;
        for (int32_t m = kGainLevelLow; m <= kGainLevelHigh; ++m) gain[m - kGainLevelLow] = InterpolatedGain(m);
    }
    // The halving search over the level table and the straight line
    // between its two entries: what the gain table holds.
    float InterpolatedGain(int32_t m) const {
        const int64_t b = int64_t(m) * 1000;
        if (b >= mb[255]) return 2.0f;
        if (b <= -8000000) return 0.0f;
        int lo = 0, hi = 255;
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (mb[mid] >= b)
                hi = mid;
            else
                lo = mid;
        }
        const float x0 = float(lin[lo]) * 0.00001f, x1 = float(lin[hi]) * 0.00001f;
        const float y0 = float(mb[lo]) * 0.001f, y1 = float(mb[hi]) * 0.001f;
        return x0 + (x0 - x1) / (y0 - y1) * (float(m) - y0);
    }
};

// Built at start-up: the conversions run per voice and frame, without a
// guard on each call.
const Tables g_tables;
inline const Tables& T() { return g_tables; }

// trunc for positive values, trunc - 1 otherwise (an integer <= 0 gives a
// fraction of 1).
float Floor(float v) { return v > 0 ? float(int32_t(v)) : float(int32_t(v) - 1); }

}  // namespace

int32_t SND_LinearToMillibels(float x) {
    const Tables& t = T();
    const int32_t a = SND_Nearest(x * 100000.0f);
    if (a >= 199218) return SND_LevelMax;
    if (a <= 0) return SND_LevelSilence;
    const int32_t d = SND_Nearest(x * 128.0f);
    const int32_t i = d >= 1 && t.lin[d] >= a ? d - 1 : d;
    return SND_Nearest(t.segSlope[i] * (x - t.segX[i]) + t.segY[i]);
}

float SND_MillibelsToLinear(int32_t m) {
    if (m > kGainLevelHigh) return 2.0f;
    if (m < kGainLevelLow) return 0.0f;
    return T().gain[m - kGainLevelLow];
}

float SND_FastLog10(float x) {
    const Tables& t = T();
    if (x >= 1.0f) return 0.0f;
    if (x <= t.logArg[511]) return -1000.0f;
    int lo = 0, hi = 511;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (x - t.logArg[mid] >= 0)
            hi = mid;
        else
            lo = mid;
    }
    return t.logVal[lo] + (t.logVal[lo] - t.logVal[hi]) / (t.logArg[lo] - t.logArg[hi]) * (x - t.logArg[lo]);
}

float SND_FastPow(float base, float exponent) {
    float l = float(std::bit_cast<int32_t>(base)) * (1.0f / 8388608.0f) - 127.0f;
    const float f = l - Floor(l);
    l += (f - f * f) * 0.346607f;
    const float c = l * exponent;
    const float g = c - Floor(c);
    return std::bit_cast<float>(int32_t((c + 127.0f - (g - g * g) * 0.33971f) * 8388608.0f));
}
