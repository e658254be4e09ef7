#pragma once

// Keyed curves stored inside event records and matrix effects: the ranges,
// the key words and the flags of the curve (and a colour per key for a
// colour curve), read into a curve of the event's or effect's own.

#include <cstdint>

class WOR_DataReader;
namespace mth {
struct Curve;
}

// False when the record is cut short. Otherwise `out` is the new curve, or
// null when the stored one cannot be used (key words that are no whole
// keys, ranges that are no numbers, no memory): its bytes are passed and
// the caller goes on without a curve.
bool ANI_ReadStoredCurve(WOR_DataReader& reader, mth::Curve*& out);

// A curve of its own with the same ranges, keys, flags and colours; null
// for none or when out of memory.
mth::Curve* ANI_CopyCurve(const mth::Curve* curve);
