#include "ui/kit/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesk {
namespace {

double Bounce(double t, double c, double d) {
    const double r = t / d;
    if (r < 0.36363636363636365) return c * 7.5625 * r * r;
    if (r < 0.7272727272727273) {
        const double s = r - 0.5454545454545454;
        return c * (7.5625 * s * s + 0.75);
    }
    if (r < 0.9090909090909091) {
        const double s = r - 0.8181818181818182;
        return c * (7.5625 * s * s + 0.9375);
    }
    const double s = r - 0.9545454545454546;
    return c * (7.5625 * s * s + 0.984375);
}

uint32_t PowerOfTwoAtLeast(double v) {
    uint32_t n = 1;
    while (double(n) < v && n < (1u << 30)) n <<= 1;
    return n;
}

}  // namespace

double Ease(uint32_t id, double t, double b, double c, double d, double P, double Q) {
    const double p = t / d, q = t / (d / 2);
    switch (id) {
        case 1: return c * p * p + b;
        case 2: return b - c * p * (p - 2);
        case 3: return q < 1 ? b + c / 2 * q * q : b - c / 2 * ((q - 1) * (q - 3) - 1);
        case 4: return c * std::pow(p, 5) + b;
        case 5: return c * (std::pow(p - 1, 5) + 1) + b;
        case 6: return q < 1 ? b + c / 2 * std::pow(q, 5) : b + c / 2 * (std::pow(q - 2, 5) + 2);
        case 7: return c * p * p * (2.70158 * p - 1.70158) + b;
        case 8: return c * ((p - 1) * (p - 1) * (2.70158 * (p - 1) + 1.70158) + 1) + b;
        case 9:
            return q < 1 ? b + c / 2 * q * q * (3.5949095 * q - 2.5949095)
                         : b + c / 2 * ((q - 2) * (q - 2) * (3.5949095 * (q - 2) + 2.5949095) + 2);
        case 10: return c - Bounce(d - t, c, d) + b;
        case 11: return Bounce(t, c, d) + b;
        case 12: return t < d / 2 ? (c - Bounce(d - 2 * t, c, d)) * 0.5 + b : Bounce(2 * t - d, c, d) * 0.5 + c * 0.5 + b;
        case 13: return b + p * (3 * (1 - p) * ((1 - p) * (P - b) + p * (Q - b)) + p * p * c);
        default: return c * p + b;
    }
}

void GradientTextureSize(const GradientDescriptor& g, uint32_t& width, uint32_t& height) {
    const uint32_t n = std::min<uint32_t>(g.count, 16);
    double largest = 0, smallestGap = 256;
    for (uint32_t i = 1; i < n; ++i) {
        const int gap = int(g.ratios[i]) - int(g.ratios[i - 1]);
        if (gap <= 0) continue;
        smallestGap = std::min(smallestGap, double(gap));
        for (int k = 0; k < 4; ++k)
            largest = std::max(largest, std::abs(int(g.colours[i][k]) - int(g.colours[i - 1][k])) / double(gap));
    }
    if (n <= 1 || largest < 1)
        width = n == 0 ? 1 : PowerOfTwoAtLeast(8.0 * n);
    else
        width = std::max(2048.0 / smallestGap <= 1 ? 1u : PowerOfTwoAtLeast(2048.0 / smallestGap),
                         PowerOfTwoAtLeast(16.0 * n));
    height = 1;
    if (g.kind == 1 || g.kind == 2) {
        width *= 2;
        height = width;
    }
    width = std::min(width, 1024u);
    if (g.kind == 1 || g.kind == 2) height = std::min(height, 1024u);
}

}  // namespace vesk
