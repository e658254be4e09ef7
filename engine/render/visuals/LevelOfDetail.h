#pragma once
// The level-of-detail choice of geometry visuals: five levels, 0 finest to
// 4 coarsest.

#include <cstdint>

constexpr int32_t Z3D_LodLevels = 5;

// The level for a visual whose distance selects distanceLevel and which has
// the levels of presentMask (bit n: level n): the renderer's offset is added,
// and the nearest present level from there down is taken, never finer than
// distanceLevel (which is answered when none in between is present).
int32_t Z3D_ChooseLod(int32_t distanceLevel, uint32_t presentMask, uint8_t offset);
// The same with the renderer's own offset.
int32_t Z3D_ChooseLod(int32_t distanceLevel, uint32_t presentMask);
