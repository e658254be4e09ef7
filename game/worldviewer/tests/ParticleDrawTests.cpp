#include <gtest/gtest.h>

#include <thread>

#include "LandscapeKit.h"
#include "render/device/GpuResource.h"
#include "worldviewer/Particles.h"

namespace {

using viewertest::Blue;
using viewertest::Green;
using viewertest::LandscapeTest;
using viewertest::Red;

class ParticleDrawTest : public LandscapeTest {};

// The burning patch glows orange over a black scene, the haze lies over
// the sea; the heat and lava sets have no buffers and draw nothing. With
// the fire composite's bit the forward pass leaves the particles out.
TEST_F(ParticleDrawTest, TheForwardPassDrawsFireSmokeAndHazeFromTheDrawnSet) {
    viewer->State().simulatorFlags &= ~(1u << 6);  // no water over the haze
    // A second step: the haze starts on odd steps.
    std::thread([&] { world->StepByHand(); }).join();
    viewer->PreRender();
    const meridan::Island& is = world->Terrain();
    LookStraightDown();
    // The quads' size on the screen follows the projection's scales.
    r->projection = mth::Matrix4::Identity();
    r->projection.m[0][0] = r->viewProjection.m[0][0];
    r->projection.m[1][1] = r->viewProjection.m[1][1];
    Z3D_Texture* color = PushTarget(0xFF000000u, r->backBufferDepth);
    ASSERT_TRUE(viewer->RenderPass(1));
    WorldViewerParticles& p = viewer->particles;
    EXPECT_GT(p.QuadsDrawn(WorldViewerParticles::Fire), 0u);
    EXPECT_GT(p.QuadsDrawn(WorldViewerParticles::Haze), 0u);
    EXPECT_EQ(p.QuadsDrawn(WorldViewerParticles::Heat), 0u);
    EXPECT_EQ(p.QuadsDrawn(WorldViewerParticles::Lava), 0u);
    EXPECT_EQ(p.QuadsDrawn(WorldViewerParticles::Fire), viewer->ParticleQuadCount(WorldViewerParticles::Fire));
    const std::vector<uint32_t> px = Pixels(Z3D_GpuOf(color));
    const uint32_t w = r->backBufferDepth->width, h = r->backBufferDepth->height;
    ASSERT_EQ(px.size(), size_t(w) * h);
    // The pixel over the fire's cell (x along +x, rows from the top).
    const uint32_t fx = (2 * is.fireX + 1) * w / (2 * is.w), fy = h - 1 - (2 * is.fireY + 1) * h / (2 * is.h);
    uint32_t orange = 0;
    for (uint32_t y = fy > 2 ? fy - 2 : 0; y <= std::min(h - 1, fy + 2); ++y)
        for (uint32_t x = fx > 2 ? fx - 2 : 0; x <= std::min(w - 1, fx + 2); ++x) {
            const uint32_t c = px[y * w + x];
            orange += Red(c) > Blue(c) + 0x20 && Red(c) > Green(c);
        }
    EXPECT_GT(orange, 0u) << fx << "," << fy;
    r->PopRenderContext();

    viewer->State().simulatorExtendedFlags |= 1u << 3;
    Z3D_Texture* again = PushTarget(0xFF000000u, r->backBufferDepth);
    ASSERT_TRUE(viewer->RenderPass(1));
    EXPECT_EQ(Pixels(Z3D_GpuOf(again)), std::vector<uint32_t>(size_t(w) * h, 0xFF000000u));
    r->PopRenderContext();
}

// SimulatorExtraFlags bit 29: the particles go through the half-size
// buffer, laid over the scene and given back to the pool after the pass
// (at half this target's size the fire's quads fall between the pixels:
// the haze over the sea shows the buffer's way).
TEST_F(ParticleDrawTest, TheLowResolutionBufferCarriesTheParticlesOverTheScene) {
    viewer->State().simulatorFlags &= ~(1u << 6);
    std::thread([&] { world->StepByHand(); }).join();
    viewer->PreRender();
    r->projection = mth::Matrix4::Identity();
    r->projection.m[0][0] = r->viewProjection.m[0][0];
    r->projection.m[1][1] = r->viewProjection.m[1][1];
    uint32_t lit[2] = {};
    std::vector<uint32_t> shown[2];
    for (uint32_t low : {0u, 1u}) {
        if (low) viewer->State().simulatorExtraFlags |= 1u << 29;
        Z3D_Texture* color = PushTarget(0xFF000000u, r->backBufferDepth);
        ASSERT_TRUE(viewer->RenderPass(1));
        shown[low] = Pixels(Z3D_GpuOf(color));
        for (uint32_t c : shown[low]) lit[low] += c != 0xFF000000u;
        r->PopRenderContext();
    }
    EXPECT_GT(lit[0], 0u);
    EXPECT_NE(shown[0], shown[1]) << "the half-size buffer's own picture";
    EXPECT_GT(lit[1] * 2, lit[0]) << "about as much as drawn straight into the target";
    EXPECT_EQ(viewer->State().lowResParticles, nullptr) << "back in the pool";
}

}  // namespace
