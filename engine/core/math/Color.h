#pragma once
// Packed 32-bit colours: one byte a channel.

#include <cstdint>

namespace mth {

// to when t >= 0.98, from when t <= 0.02; otherwise the channels are mixed
// in steps of 1/128 from the bits 7..1 of k = round(t * 256), each term
// rounded down on its own. Stored colour data was made with this blend, so
// it is kept as it is (a channel of 255 blended with itself gives 247).
uint32_t MTH_BlendColor(uint32_t from, uint32_t to, float t);

}  // namespace mth
