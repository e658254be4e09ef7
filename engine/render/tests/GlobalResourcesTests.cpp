/*
 * Checks what a renderer makes for itself on a live device: its default textures, constant-colour
 * and sprite geometries, back buffer targets, stencil states and frame clear. The
 * RendererDeviceTest fixture supplies the renderer r and the device. The tests compare either the
 * renderer's fields or the contents read back through Lock, Level and Pixels. Objects handed out
 * by the renderer are compared by address, which also shows where two names share one target or
 * one preset. A final test resets the device and then draws a whole frame.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/RenderPresets.h"
#include "render/device/Renderer.h"

namespace {

using devicekit::RendererDeviceTest;

TEST_F(RendererDeviceTest, DefaultTexturesAreOneColourOnEveryLevel) {
    for (auto [texture, colour] : {std::pair{r->whiteTexture, 0xFFFFFFFFu}, std::pair{r->blackTexture, 0xFF000000u}}) {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width, 8u);
        EXPECT_TRUE(texture->flags & 0x20000);
        for (uint32_t level = 0; level < 4; ++level) {
            const std::vector<uint32_t> texels = Level(texture, level);
            // Both sides halve from level to level, so the count falls by four: 8 x 8 gives 64,
            // 16, 4 and 1 texels for levels 0 to 3.
            EXPECT_EQ(texels.size(), size_t(64u >> (2 * level)));
            // ASSERT leaves the test at the first wrong texel instead of reporting up to 64 of
            // them.
            for (uint32_t t : texels) ASSERT_EQ(t, colour) << "level " << level;
        }
    }
}

TEST_F(RendererDeviceTest, GlobalGeometriesHoldTheirColoursAndTheSpriteQuads) {
    struct Case {
        Z3D_GeometryBuffer* geometry;
        uint32_t colour;
    } cases[] = {{r->whiteColorGeometry, 0xFFFFFFFFu}, {r->greyColorGeometry, 0x80808080u},
                 {r->blackColorGeometry, 0xFF000000u}};
    for (const Case& c : cases) {
        ASSERT_NE(c.geometry, nullptr);
        // The buffer holds one 4-byte colour and nothing else, so the 4-byte copy below reads all
        // of it.
        EXPECT_EQ(c.geometry->size, 4u);
        EXPECT_EQ(c.geometry->flags & 1, 1);
        void* data = nullptr;
        ASSERT_TRUE(c.geometry->Lock(&data, false));
        uint32_t v = 0;
        std::memcpy(&v, data, 4);
        c.geometry->UnlockIfLocked();
        EXPECT_EQ(v, c.colour);
    }
    ASSERT_NE(r->spriteExtrusion, nullptr);
    // 1000 quads of four corners, each corner two int16 values: 1000 * 4 * 2 * 2 = 16000 bytes.
    EXPECT_EQ(r->spriteExtrusion->size, 16000u);
    void* data = nullptr;
    ASSERT_TRUE(r->spriteExtrusion->Lock(&data, false));
    // Looks at the last quad, 8 values long, which starts at value 7992. If the fill stopped early
    // or used a wrong stride, it would show here.
    const int16_t* last = static_cast<const int16_t*>(data) + 999 * 8;
    EXPECT_EQ(std::vector<int16_t>(last, last + 8), (std::vector<int16_t>{-1, -1, 1, -1, 1, 1, -1, 1}));
    r->spriteExtrusion->UnlockIfLocked();
    Z3D_IndexStream* stream = r->spriteExtrusionIndices->streams[0];
    ASSERT_NE(stream, nullptr);
    // Two triangles, so six indices, for each of the 1000 quads.
    EXPECT_EQ(stream->indexCount, 6000u);
    EXPECT_EQ(r->spriteExtrusionIndices->rangeCount, 20u);
    void* indices = nullptr;
    ASSERT_TRUE(stream->Lock(&indices));
    // Quad 999 starts at vertex 999 * 4 = 3996 and uses its corners as 0 1 2 and 0 2 3. The
    // highest index, 3999, fits 16 bits.
    const uint16_t* quad = static_cast<const uint16_t*>(indices) + 999 * 6;
    EXPECT_EQ(std::vector<uint16_t>(quad, quad + 6), (std::vector<uint16_t>{3996, 3997, 3998, 3996, 3998, 3999}));
    stream->Unlock();
}

TEST_F(RendererDeviceTest, WithoutMsaaTheTwinsAreTheBackBufferTargets) {
    ASSERT_NE(r->backBufferColor, nullptr);
    EXPECT_EQ(r->msaaColor, r->backBufferColor);
    EXPECT_EQ(r->msaaDepth, r->backBufferDepth);
    EXPECT_EQ(r->backBufferDepth->format, 8u);
    // Released and made again: given back to the pool, which hands the same out.
    Z3D_Texture* color = r->backBufferColor;
    r->ReleaseBackBufferTargets(true);
    EXPECT_EQ(r->backBufferColor, nullptr);
    // The multisample name aliases the same texture, so the release has to clear it as well or it
    // would dangle.
    EXPECT_EQ(r->msaaColor, nullptr);
    r->CreateBackBufferTargets();
    // The old pointer is used for its address alone and is not read through after the release.
    EXPECT_EQ(r->backBufferColor, color);
}

TEST_F(RendererDeviceTest, TheEngineBackBufferIsClearedAndCopiedIntoTheOutputRectangle) {
    r->ClearBackBuffer(0xFF00FF00u);  // green, red in the low byte
    // The clear must leave no render context pushed behind it.
    EXPECT_EQ(r->RenderContextDepth(), 0u);
    const std::vector<uint32_t> engine = Level(r->backBufferColor, 0);
    for (uint32_t p : engine) ASSERT_EQ(p, 0xFF00FF00u);
    r->CopyToDeviceBackBuffer();
    const int32_t* out = r->screenFit.OutputRect();
    ASSERT_GT(out[0], 0);  // 64 x 32 at the default ratio: bars left and right
    const std::vector<uint32_t> back = Pixels(BackBuffer());
    // Masks off the top byte, so the alpha the copy leaves in the back buffer does not matter.
    auto at = [&](int32_t x, int32_t y) { return back[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(out[0] + 1, 1), 0x00FF00u);
    // The rectangle is x, y, width, height, so the last column is out[0] + out[2] - 1 and this is
    // one pixel inside it. Using out[3] alone for the row relies on the rectangle starting at row
    // 0.
    EXPECT_EQ(at(out[0] + out[2] - 2, out[3] - 2), 0x00FF00u);
    // Columns 0 and kWidth - 1 lie in the bars, which have to stay black although the engine's
    // buffer is green all over.
    EXPECT_EQ(at(0, 16), 0u);
    EXPECT_EQ(at(kWidth - 1, 16), 0u);
}

TEST_F(RendererDeviceTest, StencilRectangleLeavesTheNoWriteBlendUnlessRestored) {
    const float rect[4] = {0, 0, 1, 1};
    r->DrawStencilRect(rect, false);
    // Presets are compared by address: the same indices must give back the same state object.
    EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(20));
    EXPECT_EQ(device->CurrentDepthStencilState(), r->Presets()->DepthStencil(0, 4));
    r->DrawStencilRect(rect, true);
    EXPECT_EQ(device->CurrentBlendState(), r->Presets()->Blend(0));
    r->DrawStencilRectSecond(rect, true);
    EXPECT_EQ(device->CurrentDepthStencilState(), r->Presets()->DepthStencil(0, 0));
    // Checked after the draws, by which time the techniques have been looked up. One that is not
    // found does not keep the lookup from counting as done.
    EXPECT_TRUE(r->utilsLookedUp);
    EXPECT_NE(r->utilsTechniques[Z3D_Renderer::TechCopy], kZ3D_TechniqueNotFound);
    EXPECT_NE(r->utilsTechniques[Z3D_Renderer::TechQuadStencil], kZ3D_TechniqueNotFound);
    EXPECT_EQ(r->utilsTechniques[Z3D_Renderer::TechCopyW], kZ3D_TechniqueNotFound);
}

}  // namespace

namespace {

using devicekit::RendererDeviceTest;

TEST_F(RendererDeviceTest, AResetWithTheRendererInitialisedCompletesAndFramesDrawAgain) {
    // The device refuses a reset while default-pool objects it was not told
    // about live, and the reset is retried until it succeeds.
    ASSERT_TRUE(device->HandleDeviceLost(true));
    EXPECT_FALSE(device->IsDeviceLost());
    EXPECT_NE(r->Renderer2D(), nullptr);
    // No object is drawn in this frame, so green in the middle of the output can come only from
    // the clear and the copy to the device's back buffer, both using targets that exist again
    // after the reset.
    r->SetFrameClear(0, 0xFF00FF00u);
    r->BeginFrame();
    r->EndFrame();
    const int32_t* out = r->screenFit.OutputRect();
    EXPECT_EQ(Pixel(BackBuffer(), uint32_t(out[0] + out[2] / 2), uint32_t(out[1] + out[3] / 2)) & 0xFFFFFF, 0x00FF00u);
    r->SetFrameClear(1, 0);
}

}  // namespace
