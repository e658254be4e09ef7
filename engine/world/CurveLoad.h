#pragma once

// Curves by resource key: the loader callback that reads one stored curve
// behind a resource header, the request that asks the loader for a key,
// and the release of a curve the loader shares (every holder of a key
// shares one curve, counted by the loader).

#include <cstdint>

#include "bigfile/Loader.h"

namespace mth {
struct Curve;
}

// The loader's completion for curve keys: the curve read from the key's
// payload (one use, shared by the loader), or null when the key cannot be
// opened or its curve is cut short or unusable (logged with the key).
void* MTH_CurveLoadCallback(loa::LoadRequest* request);

// Asks the loader for the curve of key into *slot (none for keys 0 and
// 0xFFFFFFFF, which name nothing; without a loader nothing is asked). The
// slot may be filled before this returns.
void WOR_RequestCurve(uint32_t key, mth::Curve** slot);

// Drops the slot's curve (through the loader when it shares it, so that
// another holder of the key keeps it), or for an empty slot any request
// still on its way into it; the slot is null afterwards.
void WOR_ReleaseCurve(mth::Curve*& slot);
