/*
 * Evaluates tween easings without keeping any state: Ease picks a formula by id, and its three
 * bounce variants reuse the one Bounce curve, mirrored or halved. The time is divided by d, so
 * callers must pass a duration other than 0.
 */
#include "ui/kit/Curves.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vesk {
namespace {

// Four parabolas joined end to end, each ending at c: at r = 0.5 the second has s = -0.04545 and
// gives c * 0.765625. The begin value is left out, so callers add b.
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
        // P and Q are absolute values while c is a change, hence b is subtracted from the first
        // two only; p = 1 leaves b + c.
        case 13: return b + p * (3 * (1 - p) * ((1 - p) * (P - b) + p * (Q - b)) + p * p * c);
        default: return c * p + b;
    }
}

}  // namespace vesk
