#include <gtest/gtest.h>

#include "LandscapeKit.h"
#include "core/Random.h"
#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"
#include "worldviewer/Fire.h"

namespace {

using viewertest::Blue;
using viewertest::LandscapeTest;
using viewertest::Red;

class FireDrawTest : public LandscapeTest {
protected:
    // A dark scene with a glowing orange block in the lower middle.
    Z3D_Texture* FireScene() {
        Z3D_Texture* c = PushTarget(0xFF101010u, r->backBufferDepth);
        w = r->backBufferDepth->width;
        h = r->backBufferDepth->height;
        std::vector<uint32_t> px(size_t(w) * h, 0xFF101010u);
        for (uint32_t y = h * 3 / 4; y < h; ++y)
            for (uint32_t x = w * 3 / 8; x < w * 5 / 8; ++x) px[y * w + x] = 0xFFFF8010u;
        Z3D_LockRecord lock;
        Z3D_GpuTexture* g = Z3D_GpuOf(c);
        // Drawn in through a texture copy: the target takes the pixels by a screen quad.
        Z3D_GpuTexture* src = Plain(uint16_t(w), uint16_t(h), 0);
        if (src && src->Lock(lock)) {
            for (uint32_t y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lock.data) + y * lock.rowPitch, &px[y * w], 4 * w);
            src->Unlock(lock);
        }
        device->SetTexture(0, src);
        r->SelectUtilityTechnique(Z3D_Renderer::TechCopy);
        r->SetBlendState(0);
        r->SetDepthStencilState(0, 0);
        Z3D_DrawScreenQuad();
        device->SetTexture(0, nullptr);
        if (src) src->DropReference();
        (void)g;
        return c;
    }
    uint32_t w = 0, h = 0;
};

// The glow climbs from the burning block: pixels just above it turn
// orange over the dark scene, the far corners stay dark; the fire target
// is cleared on the first frame only and kept, the two others go back.
TEST_F(FireDrawTest, TheFireGlowRisesAboveTheBurningPixels) {
    viewer->State().simulatorFlags &= ~(1u << 6);
    viewer->State().simulatorExtendedFlags |= 1u << 3;
    Z3D_Texture* color = FireScene();
    const uint32_t before = MTH_RandTableIndex;
    ASSERT_TRUE(viewer->RenderPass(1));
    WorldViewerFire& f = viewer->fire;
    ASSERT_NE(f.Noise(), nullptr);
    EXPECT_EQ((MTH_RandTableIndex - before) & 0x7FF, 4680u & 0x7FF);
    const std::vector<uint32_t> px = Pixels(Z3D_GpuOf(color));
    const uint32_t above = px[(h * 3 / 4 - 2) * w + w / 2];
    EXPECT_GT(Red(above), 0x40u) << std::hex << above;
    EXPECT_GT(Red(above), Blue(above) + 0x20) << std::hex << above;
    EXPECT_EQ(px[0] & 0xFFFFFFu, 0x101010u);
    EXPECT_EQ(px[w - 1] & 0xFFFFFFu, 0x101010u);
    ASSERT_NE(f.FireTarget(), nullptr);
    EXPECT_EQ(f.FireTarget()->width, w / 2);
    EXPECT_EQ(f.TempTarget(), nullptr);
    EXPECT_EQ(f.DownscaledTarget(), nullptr);
    Z3D_Texture* kept = f.FireTarget();
    ASSERT_TRUE(viewer->RenderPass(1));
    EXPECT_EQ(f.FireTarget(), kept);
    EXPECT_EQ(f.Clears(), 1u);
    r->PopRenderContext();
}

}  // namespace
