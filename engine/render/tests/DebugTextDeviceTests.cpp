#include <gtest/gtest.h>

#include <cstring>

#include "DeviceKit.h"
#include "render/DebugText.h"

namespace {

using devicekit::DisplayTest;

TEST_F(DisplayTest, QueuedDebugTextIsDrawnOverTheSceneAtItsEnd) {
    ASSERT_NE(g_Z3DDebugText, nullptr);
    ASSERT_NE(g_Z3DDebugText->FontTexture(), nullptr);
    device->SetRenderTargetSet(nullptr);
    const uint32_t blue[4] = {0xFFFF0000u, 0, 0, 0};  // red in the low byte
    device->BeginScene();
    device->Clear(1, blue, 1.0f, 0);
    Z3D_DebugTextLine line;
    line.color0 = line.color1 = 0xFFFFFFFFu;
    std::strcpy(line.text, "#\t#");
    g_Z3DDebugText->QueueLine(line);
    // The queue being filled becomes the one drawn at the next end of scene.
    device->EndScene();
    device->BeginScene();
    device->EndScene();
    EXPECT_TRUE(g_Z3DDebugText->drawn);
    const std::vector<uint32_t> back = Pixels(BackBuffer());
    auto at = [&](uint32_t x, uint32_t y) { return back[y * kWidth + x] & 0xFFFFFF; };
    // The first glyph's block in the top-left cell, the second after the tab stop at 40.
    EXPECT_EQ(at(3, 6), 0xFFFFFFu);
    EXPECT_EQ(at(43, 6), 0xFFFFFFu);
    // The cell's margin, the gap before the tab stop and the rows below the line stay blue.
    EXPECT_EQ(at(0, 6), 0x0000FFu);
    EXPECT_EQ(at(20, 6), 0x0000FFu);
    EXPECT_EQ(at(3, 25), 0x0000FFu);
}

TEST_F(DisplayTest, DebugTextIsLaidOutOverTheViewportTheSceneSet) {
    device->SetRenderTargetSet(nullptr);
    const uint32_t blue[4] = {0xFFFF0000u, 0, 0, 0};
    device->BeginScene();
    device->Clear(1, blue, 1.0f, 0);
    // The top-left quarter of the 64 x 32 back buffer.
    device->SetViewport(Z3D_Viewport16{0, 0, kWidth / 2, kHeight / 2, 0.0f, 1.0f});
    Z3D_DebugTextLine line;
    line.color0 = line.color1 = 0xFFFFFFFFu;
    line.x = 0.5f;
    std::strcpy(line.text, "#");
    g_Z3DDebugText->QueueLine(line);
    device->EndScene();
    device->BeginScene();
    device->EndScene();
    device->SetViewport(Z3D_Viewport16{0, 0, kWidth, kHeight, 0.0f, 1.0f});
    const std::vector<uint32_t> back = Pixels(BackBuffer());
    auto at = [&](uint32_t x, uint32_t y) { return back[y * kWidth + x] & 0xFFFFFF; };
    // Pen x at half the viewport's width; the glyph at its full 8 x 15 size.
    EXPECT_EQ(at(17, 3), 0xFFFFFFu);
    EXPECT_EQ(at(21, 10), 0xFFFFFFu);
    EXPECT_EQ(at(14, 10), 0x0000FFu);
    EXPECT_EQ(at(24, 10), 0x0000FFu);
}

}  // namespace
