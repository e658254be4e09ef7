#pragma once

// Random numbers from the system's secure generator (not seeded, not
// reproducible): for picking servers and spreading retry delays.

#include <cstdint>

namespace hv::common {

uint32_t Random();

// First draw in the high half, second in the low half.
uint64_t Random64();

// Uniform in [0, 1); never exactly 1, so `RandomFloat() * n` is a valid
// index into n items.
float RandomFloat();

} // namespace hv::common
