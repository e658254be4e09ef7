// Tween easings at 0, d/2 and d against their closed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/kit/Curves.h"

namespace {

TEST(KitEasings, StartHalfwayAndEndAgainstTheClosedForms) {
    const double b = 10, c = 20, d = 2;
    struct Case {
        uint32_t id;
        double atHalf;  // the value at d / 2
    } cases[] = {
        {0, 20},  {1, 15},  {2, 25}, {3, 20}, {4, 10 + 20 / 32.0}, {5, 30 - 20 / 32.0}, {6, 20},
        {7, 10 + 20 * 0.25 * (2.70158 * 0.5 - 1.70158)}, {8, 10 + 20 * (0.25 * (2.70158 * -0.5 + 1.70158) + 1)},
        {9, 20}, {11, 10 + 20 * 7.5625 * std::pow(0.5 - 0.5454545454545454, 2) + 20 * 0.75}, {99, 20},
    };
    for (const Case& k : cases) {
        EXPECT_NEAR(vesk::Ease(k.id, 0, b, c, d, 0, 0), b, 1e-9) << "id " << k.id << " at 0";
        EXPECT_NEAR(vesk::Ease(k.id, d / 2, b, c, d, 0, 0), k.atHalf, 1e-9) << "id " << k.id << " at d/2";
        EXPECT_NEAR(vesk::Ease(k.id, d, b, c, d, 0, 0), b + c, 1e-6) << "id " << k.id << " at d";
    }
    // The Bezier passes its control values as absolute values.
    EXPECT_NEAR(vesk::Ease(13, 1, 0, 10, 2, 4, 8), 0.5 * (3 * 0.5 * (0.5 * 4 + 0.5 * 8) + 0.25 * 10), 1e-9);
    EXPECT_NEAR(vesk::Ease(12, 2, 0, 10, 2, 0, 0), 10, 1e-9);
    EXPECT_NEAR(vesk::Ease(10, 0, 0, 10, 2, 0, 0), 0, 1e-9);
}

}  // namespace
