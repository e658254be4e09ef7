#pragma once
// The kit's tween easings.

#include <cstdint>

namespace vesk {

// Easing ids 0 to 13; every other id is linear. t the time, b the begin, c
// the change, d the duration, p and q the Bezier's control values.
double Ease(uint32_t id, double t, double b, double c, double d, double p, double q);

}  // namespace vesk
