#pragma once
// The kit's tween easings and gradient texture sizes.

#include <cstdint>

namespace vesk {

// Easing ids 0 to 13; every other id is linear. t the time, b the begin, c
// the change, d the duration, p and q the Bezier's control values.
double Ease(uint32_t id, double t, double b, double c, double d, double p, double q);

struct GradientDescriptor {
    uint8_t ratios[16] = {};
    uint8_t colours[16][4] = {};  // R, G, B, A
    uint8_t count = 0;            // at most 16
    uint32_t kind = 0;            // 0 linear ramp, 1 and 2 two-dimensional
};

// The texture a gradient is rendered into (width capped at 1024).
void GradientTextureSize(const GradientDescriptor& g, uint32_t& width, uint32_t& height);

}  // namespace vesk
