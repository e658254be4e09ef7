#pragma once

// Keyed float or colour curve: its ranges and the stored keys, five words
// per key: position and value normalised to [0, 1], two shape parameters,
// then a 16-bit shape (low half) and a 16-bit more-keys flag. Loaded curves
// are shared; MTH_CurveRelease drops one use.

#include <cstdint>

#include "core/math/Vector3.h"

class StreamReader;

namespace mth {

struct Curve {
    float xMin = 0.0f;
    float xMax = 1.0f;
    float yMin = 0.0f;
    float yMax = 1.0f;
    int32_t floatCount = 0;   // number of stored floats
    float* points = nullptr;  // floatCount floats, owned
    int32_t uses = 1;
    uint32_t flags = 0;          // MTH_CurveLoop, MTH_CurveHasColours, MTH_CurveMarkerSet
    float marker = 0.0f;
    uint32_t* colours = nullptr;  // one packed colour per key, owned
    int32_t colourCount = 0;
};

constexpr uint32_t MTH_CurveLoop = 1u << 0;
constexpr uint32_t MTH_CurveHasColours = 1u << 1;
constexpr uint32_t MTH_CurveMarkerSet = 1u << 2;

// Key shapes.
enum : uint16_t { MTH_ShapeLinear = 1, MTH_ShapeQuadratic = 2, MTH_ShapeCosine = 3, MTH_ShapeSquare = 4,
                  MTH_ShapeHermite = 5 };

constexpr int32_t MTH_CurveFloatsPerPoint = 5;

// A curve owning a copy of `count` floats; none when out of memory.
Curve* MTH_CurveCreate(float xMin, float xMax, float yMin, float yMax, const float* floats, int32_t count);
void MTH_CurveAddUse(Curve* curve);
// Drops one use and frees the curve at the last (none is ignored).
void MTH_CurveRelease(Curve* curve);
// Frees the curve with its arrays whatever its uses (none is ignored): for
// curves whose references another owner counts.
void MTH_CurveFree(Curve* curve);
// Point i in curve units, (0, 0, 0) when the curve holds no point i.
Vector3 MTH_CurvePoint(const Curve* curve, int32_t i);
// Gives the curve one colour per key (copied) and sets MTH_CurveHasColours;
// false when out of memory.
bool MTH_CurveSetColours(Curve* curve, const uint32_t* colours, int32_t count);

// The value of the keys at t (clamped to 0..1) by the shape of the span
// that holds it, clamped to 0..1; 0 below the first key.
float MTH_CurveInterpolateKeys(const Curve* curve, float t);
// The curve at x in its own units (0 for none); with the loop flag an x
// past the input maximum wraps.
float MTH_CurveEvaluate(const Curve* curve, float x);
// The packed colour at x: the colours of the two keys whose values bracket
// the key value at x, blended; 0 for none or a curve without colours.
uint32_t MTH_ColorCurveEvaluate(const Curve* curve, float x);

// Stored form of a curve, each word in the reader's byte order: the four
// range floats, the key word count, the key words, the flags word, then
// one colour word per key when the flags have MTH_CurveHasColours. The
// loop flag is kept; a marker is never stored.
//
// Reads one stored curve of at most `limit` bytes. False when the bytes
// end inside it. Otherwise `out` is the new curve (one use), or null when
// the stored one cannot be used (key words that are no whole keys, ranges
// that are no numbers, no memory): its bytes are passed all the same.
bool MTH_CurveRead(StreamReader& reader, uint64_t limit, Curve*& out);
// The curve at the reader's position, or null (cut short or unusable).
Curve* MTH_CurveLoad(StreamReader& reader);

// Curves shared by key are counted by the loader that shares them, not by
// their own uses. The hook, when set, is told of every added use (+1) and
// release (-1); it answers true when the curve is such a shared one (and
// then frees it at its last holder), false to leave the count to the curve.
using MTH_CurveShareHook = bool (*)(Curve* curve, int32_t change);
void MTH_SetCurveShareHook(MTH_CurveShareHook hook);

// The live curve a 32-bit script word names, or null (0, a freed curve or
// anything that is not a curve).
Curve* MTH_CurveFromWord(uint32_t word);

}  // namespace mth
