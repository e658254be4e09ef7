#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/device/DebugText.h"

namespace {

Z3D_DebugTextLine Line(const char* text) {
    Z3D_DebugTextLine l;
    std::strncpy(l.text, text, sizeof l.text - 1);
    return l;
}

TEST(DebugText, EmptyQueuesOnlyToggleAndAddLineQueuesNothing) {
    Z3D_DebugText overlay;
    overlay.AddLine(0, 0, 1, 2, "%d", 5);
    int draws = 0;
    const uint32_t before = overlay.DrawingQueue();
    overlay.Draw(640, 480, [&](const Z3D_DebugTextVertex*, uint32_t) { ++draws; });
    EXPECT_EQ(overlay.DrawingQueue(), 1 - before);
    EXPECT_EQ(draws, 0);
    EXPECT_FALSE(overlay.drawn);
}

TEST(DebugText, GlyphsFollowTheGridAndTabsStopEvery40Pixels) {
    Z3D_DebugText overlay;
    const float* a = overlay.Glyph('A');  // 65 = row 2, column 9
    EXPECT_FLOAT_EQ(a[0], 81.0f / 256);
    EXPECT_FLOAT_EQ(a[1], 32.0f / 256);
    EXPECT_FLOAT_EQ(a[3], 47.0f / 256);
    overlay.QueueLine(Line("ab\tc\xC3\xA9"));  // the UTF-8 bytes are 128 and up: no quads
    overlay.Draw(640, 480, [](const Z3D_DebugTextVertex*, uint32_t) {});  // the other queue: toggles
    std::vector<Z3D_DebugTextVertex> got;
    uint32_t triangles = 0;
    overlay.Draw(640, 480, [&](const Z3D_DebugTextVertex* v, uint32_t t) {
        got.assign(v, v + 3 * t);
        triangles = t;
    });
    EXPECT_EQ(triangles, 6u);  // a, b, c
    ASSERT_EQ(got.size(), 18u);
    EXPECT_FLOAT_EQ(got[0].x, -0.5f);       // a at pen 0
    EXPECT_FLOAT_EQ(got[6].x, 8.0f - 0.5f); // b after one glyph width
    EXPECT_FLOAT_EQ(got[12].x, 40.0f - 0.5f);  // the tab from 16 to 40
    EXPECT_TRUE(overlay.drawn);
}

}  // namespace
