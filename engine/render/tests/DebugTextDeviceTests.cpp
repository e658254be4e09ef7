#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "DeviceKit.h"
#include "render/device/DebugText.h"

namespace {

// One white line queued over a blue scene and drawn at the next end of
// scene (the queue being filled becomes the one drawn), optionally inside
// a viewport; the back buffer's pixels as 0xRRGGBB after.
class DebugTextOverlayTest : public devicekit::DisplayTest {
protected:
    struct Point {
        uint32_t x, y, rgb;
    };
    static constexpr uint32_t kWhite = 0xFFFFFFu, kBlue = 0x0000FFu;

    std::vector<uint32_t> DrawLine(const char* text, float x, const Z3D_Viewport16* viewport) {
        device->SetRenderTargetSet(nullptr);
        const uint32_t blue[4] = {0xFFFF0000u, 0, 0, 0};  // red in the low byte
        device->BeginScene();
        device->Clear(1, blue, 1.0f, 0);
        if (viewport) device->SetViewport(*viewport);
        Z3D_DebugTextLine line;
        line.color0 = line.color1 = 0xFFFFFFFFu;
        line.x = x;
        std::strcpy(line.text, text);
        g_Z3DDebugText->QueueLine(line);
        device->EndScene();
        device->BeginScene();
        device->EndScene();
        if (viewport) device->SetViewport(Z3D_Viewport16{0, 0, kWidth, kHeight, 0.0f, 1.0f});
        std::vector<uint32_t> back = Pixels(BackBuffer());
        for (uint32_t& p : back) p &= 0xFFFFFF;
        return back;
    }
    void ExpectPoints(const std::vector<uint32_t>& back, std::initializer_list<Point> points) {
        for (const Point& p : points) EXPECT_EQ(back[p.y * kWidth + p.x], p.rgb) << p.x << ", " << p.y;
    }
};

TEST_F(DebugTextOverlayTest, QueuedDebugTextIsDrawnOverTheSceneAtItsEnd) {
    ASSERT_NE(g_Z3DDebugText, nullptr);
    ASSERT_NE(g_Z3DDebugText->FontTexture(), nullptr);
    const std::vector<uint32_t> back = DrawLine("#\t#", 0.0f, nullptr);
    EXPECT_TRUE(g_Z3DDebugText->drawn);
    // The first glyph's block in the top-left cell, the second after the tab
    // stop at 40; the cell's margin, the gap before the tab stop and the rows
    // below the line stay blue.
    ExpectPoints(back, {{3, 6, kWhite}, {43, 6, kWhite}, {0, 6, kBlue}, {20, 6, kBlue}, {3, 25, kBlue}});
}

TEST_F(DebugTextOverlayTest, DebugTextIsLaidOutOverTheViewportTheSceneSet) {
    // The top-left quarter of the 64 x 32 back buffer.
    const Z3D_Viewport16 quarter{0, 0, kWidth / 2, kHeight / 2, 0.0f, 1.0f};
    const std::vector<uint32_t> back = DrawLine("#", 0.5f, &quarter);
    // Pen x at half the viewport's width; the glyph at its full 8 x 15 size.
    ExpectPoints(back, {{17, 3, kWhite}, {21, 10, kWhite}, {14, 10, kBlue}, {24, 10, kBlue}});
}

}  // namespace
