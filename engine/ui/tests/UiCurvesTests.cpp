// Tween easings at 0, d/2 and d against their closed forms, and gradient
// texture sizes.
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

TEST(KitGradients, TextureSizesFollowTheStops) {
    auto make = [](uint32_t kind, std::initializer_list<std::pair<uint8_t, uint8_t>> stops) {
        vesk::GradientDescriptor g;
        g.kind = kind;
        for (auto [ratio, grey] : stops) {
            g.ratios[g.count] = ratio;
            for (int k = 0; k < 3; ++k) g.colours[g.count][k] = grey;
            g.colours[g.count][3] = 255;
            ++g.count;
        }
        return g;
    };
    struct Case {
        const char* what;
        vesk::GradientDescriptor g;
        uint32_t w, h;
    } cases[] = {
        {"black to white over 0..255", make(0, {{0, 0}, {255, 255}}), 32, 1},
        {"the same, two-dimensional", make(1, {{0, 0}, {255, 255}}), 64, 64},
        {"identical colours", make(0, {{0, 9}, {255, 9}}), 16, 1},
        {"no stops", make(0, {}), 1, 1},
        {"a steep pair 2 apart", make(0, {{0, 0}, {2, 255}}), 1024, 1},
        {"capped", make(2, {{0, 0}, {1, 255}}), 1024, 1024},
    };
    for (const Case& c : cases) {
        uint32_t w = 0, h = 0;
        vesk::GradientTextureSize(c.g, w, h);
        EXPECT_EQ(w, c.w) << c.what;
        EXPECT_EQ(h, c.h) << c.what;
    }
}

}  // namespace
