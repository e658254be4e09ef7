#pragma once

// Expression poses on a skeleton: the table of chosen poses with their
// weights, filled by expression events and reset by the skeleton and the
// action trees, and its blend onto the bones that take expressions.

#include <cstdint>

#include "core/math/Transform.h"

class SKL;

void SKL_ExpressionTableReset(SKL* skeleton);
// Copies the first count slots; the count in use is recomputed over all.
void SKL_ExpressionTableSet(SKL* skeleton, const int32_t* ids, const float* weights, uint32_t count);
void SKL_ExpressionStrengthSet(SKL* skeleton, float strength);
// Each bone a pose names gets the mean of the weighted offsets of the
// poses naming it, followed by its rest transform.
void SKL_ApplyExpressions(SKL* skeleton);
// A channel the skeleton lacks changes nothing.
void SKL_SetChannelLocalTransform(SKL* skeleton, uint32_t channel, const mth::Transform& transform);
