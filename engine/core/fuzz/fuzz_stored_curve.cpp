// Stored curves are outside input: the reader takes exactly the bytes the
// curve's counts name, never past the limit, and what it makes evaluates.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFFFFu) return 0;
    // The first byte picks the byte order and how far the record may reach.
    const bool swap = (data[0] & 1) != 0;
    const uint64_t body = size - 1;
    const uint64_t limit = (data[0] & 2) ? body / 2 : body;
    MemoryStream stream(data + 1, uint32_t(body));
    StreamReader reader(&stream, swap);
    mth::Curve* curve = nullptr;
    const bool ok = mth::MTH_CurveRead(reader, limit, curve);
    if (!ok && curve) std::abort();
    if (reader.GetPosition() > limit && ok) std::abort();
    if (curve) {
        if (curve->floatCount % mth::MTH_CurveFloatsPerPoint != 0) std::abort();
        const uint64_t colours = (curve->flags & mth::MTH_CurveHasColours) ? uint64_t(curve->colourCount) : 0;
        if (reader.GetPosition() != 24u + 4u * uint64_t(curve->floatCount) + 4u * colours) std::abort();
        for (float x : {-1.0f, 0.0f, 0.5f, 1.0f, 2.5f}) {
            (void)mth::MTH_CurveEvaluate(curve, x);
            (void)mth::MTH_ColorCurveEvaluate(curve, x);
        }
        mth::MTH_CurveRelease(curve);
    }
    return 0;
}
