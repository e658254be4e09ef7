/*
 * Builds, reads, evaluates and frees keyed curves. MTH_CurveRead checks stored bytes and hands
 * them to MTH_CurveCreate, which copies the keys and enters the curve in a list of live addresses;
 * MTH_CurveFree takes it out again. Evaluation maps x to a key position, interpolates between two
 * keys to a value in 0..1, and scales that to the y range or turns it into a colour blend. Uses
 * are counted in the curve unless the share hook claims it.
 */
#include "core/math/Curve.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/StreamReader.h"
#include "core/math/Color.h"

namespace mth {

namespace {

// Curves that script words may name, kept in address order.
std::vector<const Curve*>& LiveCurves() {
    static std::vector<const Curve*> live;
    return live;
}
// Inserting at the lower bound keeps the list sorted, which the binary searches in RemoveLive and
// MTH_CurveFromWord depend on.
void AddLive(const Curve* c) {
    auto& live = LiveCurves();
    live.insert(std::lower_bound(live.begin(), live.end(), c), c);
}
void RemoveLive(const Curve* c) {
    auto& live = LiveCurves();
    auto at = std::lower_bound(live.begin(), live.end(), c);
    if (at != live.end() && *at == c) live.erase(at);
    // clear() would keep the capacity; swapping with an empty vector gives the memory back once
    // the last curve is gone.
    if (live.empty()) std::vector<const Curve*>().swap(live);
}

struct Key {
    float position, value, p, q;
    uint16_t shape, more;
};

Key KeyAt(const Curve* c, int32_t i) {
    const float* w = c->points + size_t(MTH_CurveFloatsPerPoint) * size_t(i);
    Key k;
    k.position = w[0];
    k.value = w[1];
    k.p = w[2];
    k.q = w[3];
    uint32_t last;
    // The fifth float of a key is really two 16-bit fields, so its bits are copied out rather than
    // converted as a number.
    std::memcpy(&last, &w[4], 4);
    k.shape = uint16_t(last & 0xFFFF);
    k.more = uint16_t(last >> 16);
    return k;
}

int32_t KeyCount(const Curve* c) {
    return c != nullptr && c->points != nullptr ? c->floatCount / MTH_CurveFloatsPerPoint : 0;
}

std::atomic<MTH_CurveShareHook> g_shareHook{nullptr};

// True means the hook has done the counting, and the caller must then leave curve->uses alone.
bool Shared(Curve* c, int32_t change) {
    const MTH_CurveShareHook hook = g_shareHook.load(std::memory_order_acquire);
    return hook != nullptr && hook(c, change);
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// The input mapped to key positions, wrapped when the curve loops.
float KeyPosition(const Curve* c, float x) {
    float u = (x - c->xMin) / (c->xMax - c->xMin);
    // With a range of 0..2, x = 5 maps to 2.5 and wraps to 0.5. Positions below 0 are not wrapped;
    // interpolation clamps them to 0.
    if (u > 1.0f && (c->flags & MTH_CurveLoop)) u -= std::floor(u);
    return u;
}

}  // namespace


Curve* MTH_CurveCreate(float xMin, float xMax, float yMin, float yMax, const float* floats, int32_t count) {
    auto* c = new (std::nothrow) Curve;
    if (!c) return nullptr;
    c->xMin = xMin;
    c->xMax = xMax;
    c->yMin = yMin;
    c->yMax = yMax;
    if (floats && count > 0) {
        c->points = new (std::nothrow) float[static_cast<size_t>(count)];
        if (!c->points) {
            delete c;
            return nullptr;
        }
        std::copy(floats, floats + count, c->points);
        c->floatCount = count;
    }
    AddLive(c);
    return c;
}

void MTH_CurveAddUse(Curve* curve) {
    if (curve && !Shared(curve, +1)) ++curve->uses;
}

void MTH_CurveRelease(Curve* curve) {
    if (curve && !Shared(curve, -1) && --curve->uses <= 0) MTH_CurveFree(curve);
}

void MTH_SetCurveShareHook(MTH_CurveShareHook hook) { g_shareHook.store(hook, std::memory_order_release); }

bool MTH_CurveRead(StreamReader& r, uint64_t limit, Curve*& out) {
    out = nullptr;
    // Every count is held against the bytes left before anything is made of it.
    auto take = [&limit](uint64_t bytes) {
        if (bytes > limit) return false;
        limit -= bytes;
        return true;
    };
    float range[4];
    uint32_t words = 0, flags = 0;
    // 20 bytes are the four range floats and the key word count.
    if (!take(20)) return false;
    for (float& f : range)
        if (!r.ReadF32(f)) return false;
    // The product is taken in 64 bits so that a huge count cannot wrap round and pass the check;
    // the extra 4 bytes are the flags word.
    if (!r.ReadU32(words) || !take(uint64_t(words) * 4 + 4)) return false;
    std::vector<uint32_t> keys(words);
    if (!r.ReadU32Array(keys.data(), words) || !r.ReadU32(flags)) return false;
    const uint32_t keyCount = words / uint32_t(MTH_CurveFloatsPerPoint);
    std::vector<uint32_t> colours;
    if (flags & MTH_CurveHasColours) {
        if (!take(uint64_t(keyCount) * 4)) return false;
        colours.resize(keyCount);
        if (!r.ReadU32Array(colours.data(), keyCount)) return false;
    }
    // From here on the whole record has been consumed, so an unusable curve returns true with a
    // null out and the reader stands just past it.
    bool usable = words % uint32_t(MTH_CurveFloatsPerPoint) == 0 && words <= uint32_t(INT32_MAX);
    for (float f : range) usable = usable && std::isfinite(f);
    if (!usable) return true;
    std::vector<float> floats(words);
    if (words) std::memcpy(floats.data(), keys.data(), size_t(words) * 4);
    Curve* c = MTH_CurveCreate(range[0], range[1], range[2], range[3], floats.data(), int32_t(words));
    if (!c) return true;
    // Only the loop bit is taken from the file; MTH_CurveSetColours sets the colour bit once the
    // colours are really there.
    c->flags |= flags & MTH_CurveLoop;
    if (!colours.empty() && !MTH_CurveSetColours(c, colours.data(), int32_t(colours.size()))) {
        MTH_CurveFree(c);
        return true;
    }
    out = c;
    return true;
}

Curve* MTH_CurveLoad(StreamReader& reader) {
    Curve* c = nullptr;
    return MTH_CurveRead(reader, reader.Remaining(), c) ? c : nullptr;
}

void MTH_CurveFree(Curve* curve) {
    if (!curve) return;
    // Delisted before the memory goes, so that a script word holding this address no longer
    // resolves to it.
    RemoveLive(curve);
    delete[] curve->points;
    delete[] curve->colours;
    delete curve;
}

Vector3 MTH_CurvePoint(const Curve* curve, int32_t i) {
    // The range test is done in 64 bits so that no index can overflow it.
    if (!curve || !curve->points || i < 0 ||
        int64_t(MTH_CurveFloatsPerPoint) * i + 1 >= int64_t(curve->floatCount))
        return {};
    const float* p = curve->points + size_t(MTH_CurveFloatsPerPoint) * size_t(i);
    return {curve->xMin + (curve->xMax - curve->xMin) * p[0], curve->yMin + (curve->yMax - curve->yMin) * p[1], 0.0f};
}

bool MTH_CurveSetColours(Curve* curve, const uint32_t* colours, int32_t count) {
    if (curve == nullptr || colours == nullptr || count <= 0) return false;
    // The copy is made before the old array is deleted, so a failed allocation leaves the curve's
    // colours as they were.
    auto* copy = new (std::nothrow) uint32_t[size_t(count)];
    if (copy == nullptr) return false;
    std::copy(colours, colours + count, copy);
    delete[] curve->colours;
    curve->colours = copy;
    curve->colourCount = count;
    curve->flags |= MTH_CurveHasColours;
    return true;
}

float MTH_CurveInterpolateKeys(const Curve* curve, float t) {
    const int32_t n = KeyCount(curve);
    if (n == 0) return 0.0f;
    t = Clamp01(t);
    if (t < KeyAt(curve, 0).position) return 0.0f;
    // k moves to the first key beyond t, stopping early at the last key or before a key of shape
    // 0. With keys at 0, 0.5 and 1, t = 0.25 gives k = 1, so the span runs from key 0 to key 1 and
    // s is 0.5.
    int32_t k = 0;
    while (t >= KeyAt(curve, k).position && k + 1 < n && KeyAt(curve, k + 1).shape != 0) ++k;
    if (k == 0) return Clamp01(KeyAt(curve, 0).value);
    const Key P = KeyAt(curve, k - 1), K = KeyAt(curve, k);
    const float span = K.position - P.position;
    const float s = (t - P.position) / span;
    const float dv = K.value - P.value;
    constexpr float kPi = 3.14159265f;
    float v = P.value;
    switch (P.shape) {
        case MTH_ShapeLinear: v = P.value + dv * s; break;
        case MTH_ShapeQuadratic: v = P.value + dv * s * s; break;
        // At s = 0 the cosine is -1 and v is P.value; for a whole P.p it is +1 at s = 1 and v is
        // K.value, after P.p extra full waves.
        case MTH_ShapeCosine: v = P.value + dv * (0.5f + 0.5f * std::cos(s * (2.0f * kPi * P.p + kPi) + kPi)); break;
        case MTH_ShapeSquare: {
            // Odd steps take the next key's value. With P.p = 1, s = 0.4 gives int(1.7) = 1, and s
            // = 0.5 gives int(2.0) = 2, back at P.value.
            const int64_t step = int64_t(s * (2.0f * P.p + 1.0f) + 0.5f);
            v = (step & 1) ? P.value + dv : P.value;
            break;
        }
        case MTH_ShapeHermite: {
            const float s2 = s * s, s3 = s2 * s;
            // P.p and P.q are slopes per unit of key position, so they are multiplied by span to
            // suit s, which runs over 0..1.
            v = (2 * s3 - 3 * s2 + 1) * P.value + (s3 - 2 * s2 + s) * P.p * span + (-2 * s3 + 3 * s2) * K.value +
                (s3 - s2) * P.q * span;
            break;
        }
        default: break;
    }
    return Clamp01(v);
}

float MTH_CurveEvaluate(const Curve* curve, float x) {
    if (curve == nullptr) return 0.0f;
    const float value = MTH_CurveInterpolateKeys(curve, KeyPosition(curve, x));
    return curve->yMin + value * (curve->yMax - curve->yMin);
}

uint32_t MTH_ColorCurveEvaluate(const Curve* curve, float x) {
    if (curve == nullptr || !(curve->flags & MTH_CurveHasColours) || curve->colours == nullptr) return 0;
    // The smaller count bounds both arrays, since the number of colours may differ from the number
    // of keys.
    const int32_t n = std::min(KeyCount(curve), curve->colourCount);
    if (n <= 0) return 0;
    if (n == 1) return curve->colours[0];
    const float v = MTH_CurveInterpolateKeys(curve, KeyPosition(curve, x));
    int32_t j = 0;
    while (j < n && v >= KeyAt(curve, j).value) ++j;
    // Keeps lo + 1 a valid key: with n = 3 and v above every key value, j = 3 and lo is 1. The
    // blend fraction is then over 1, which MTH_BlendColor answers with the upper colour.
    const int32_t lo = std::min(std::max(j - 1, 0), n - 2);
    const float from = KeyAt(curve, lo).value, to = KeyAt(curve, lo + 1).value;
    if (to == from) return curve->colours[lo];
    return MTH_BlendColor(curve->colours[lo], curve->colours[lo + 1], (v - from) / (to - from));
}

Curve* MTH_CurveFromWord(uint32_t word) {
    // The word is only compared as an address; nothing is read through it before the live list
    // confirms it.
    const auto* c = reinterpret_cast<const Curve*>(uintptr_t(word));
    if (c == nullptr) return nullptr;
    const auto& live = LiveCurves();
    auto at = std::lower_bound(live.begin(), live.end(), c);
    return at != live.end() && *at == c ? const_cast<Curve*>(c) : nullptr;
}

}  // namespace mth
