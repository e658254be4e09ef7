// The profiler's picture over the view, from the textures the viewer lends
// the simulation's profiler, and the particles' step in the refraction
// effect, both drawn on the display's device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LandscapeKit.h"
#include "StandInProfiler.h"
#include "render/device/Device.h"
#include "render/device/GpuResource.h"
#include "render/scene/DeferredRenderer.h"
#include "worldviewer/Particles.h"

namespace {

using viewertest::Green;
using viewertest::LandscapeTest;
using viewertest::Red;

class OverlayTest : public LandscapeTest {
protected:
    void SetUp() override {
        LandscapeTest::SetUp();
        g_meridanInterface->profiler = &profiler;
        g_meridanInterface->ShowProfiler(true);
    }
    void TearDown() override {
        g_meridanInterface->ShowProfiler(false);
        g_meridanInterface->profiler = nullptr;
        LandscapeTest::TearDown();
    }
    void Step() {
        std::thread([&] { world->StepByHand(); }).join();
    }
    // The overlay drawn into a black target of w x h; its pixels.
    std::vector<uint32_t> Overlay(uint16_t w, uint16_t h) {
        Z3D_Texture* colour = Wrap(Target(w, h), 0x40000);
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, colour, 0, 0);
        c->SetDepthTarget(nullptr);
        r->ApplyRenderContext();
        const uint32_t black[4] = {0xFF000000u, 0, 0, 0};
        device->Clear(1, black, 1.0f, 0);
        viewer->DrawProfilerOverlay();
        std::vector<uint32_t> p = Pixels(Z3D_GpuOf(colour));
        r->PopRenderContext();
        return p;
    }
    meridan::StandInProfiler profiler;
};

bool White(uint32_t c) { return Red(c) > 0xF0 && Green(c) > 0xF0 && (c & 0xFF) > 0xF0; }
bool Black(uint32_t c) { return (c & 0xFFFFFF) == 0; }

// Where the picture's frame (4 texels wide along its edges) must show in a
// view of w x h, and just inside and outside it: stretched over a view of
// 1024 x 512 or less, centred at its own size over a larger one.
struct Frame {
    uint16_t w, h;
    uint32_t left, right, top, bottom;  // the outermost pixels the frame covers
    uint32_t width;                     // its lines' width in pixels
};

void ExpectFrame(const std::vector<uint32_t>& p, const Frame& f) {
    ASSERT_EQ(p.size(), size_t(f.w) * f.h);
    const auto at = [&](uint32_t x, uint32_t y) { return p[size_t(y) * f.w + x]; };
    const uint32_t midX = (f.left + f.right) / 2, midY = (f.top + f.bottom) / 2;
    for (uint32_t i = 0; i < f.width; ++i) {
        EXPECT_TRUE(White(at(f.left + i, midY))) << "left line " << i << ": " << std::hex << at(f.left + i, midY);
        EXPECT_TRUE(White(at(f.right - i, midY))) << "right line " << i << ": " << std::hex << at(f.right - i, midY);
        EXPECT_TRUE(White(at(midX, f.top + i))) << "top line " << i << ": " << std::hex << at(midX, f.top + i);
        EXPECT_TRUE(White(at(midX, f.bottom - i))) << "bottom line " << i << ": " << std::hex << at(midX, f.bottom - i);
    }
    // Inside the frame the picture is transparent: the view shows through.
    EXPECT_TRUE(Black(at(f.left + f.width + 1, midY))) << std::hex << at(f.left + f.width + 1, midY);
    EXPECT_TRUE(Black(at(f.right - f.width - 1, midY))) << std::hex << at(f.right - f.width - 1, midY);
    EXPECT_TRUE(Black(at(midX, f.bottom - f.width - 1))) << std::hex << at(midX, f.bottom - f.width - 1);
    // Outside it nothing is drawn.
    if (f.left > 0) {
        EXPECT_TRUE(Black(at(f.left - 1, midY))) << std::hex << at(f.left - 1, midY);
    }
    if (f.right + 1 < f.w) {
        EXPECT_TRUE(Black(at(f.right + 1, midY))) << std::hex << at(f.right + 1, midY);
    }
    if (f.top > 0) {
        EXPECT_TRUE(Black(at(midX, f.top - 1))) << std::hex << at(midX, f.top - 1);
    }
    if (f.bottom + 1 < f.h) {
        EXPECT_TRUE(Black(at(midX, f.bottom + 1))) << std::hex << at(midX, f.bottom + 1);
    }
}

const Frame kFrames[] = {
    {512, 256, 0, 511, 0, 255, 2},         // stretched: two texels a pixel
    {1024, 512, 0, 1023, 0, 511, 4},       // its own size, whole
    {1280, 720, 128, 1151, 104, 615, 4},   // centred, both ways larger
    {1280, 400, 128, 1151, 0, 399, 3},     // centred across, stretched up and down (1.28 texels a row)
};

// The profiler draws into the texture it is lent and gives it back at the
// end of its frame; the viewer shows a texture only once it came back (the
// upload waits for the next pre-render), and while the next one is lent it
// keeps showing the last one given back.
TEST_F(OverlayTest, ThePictureShowsOnceGivenBackStretchedOverASmallViewAndCentredOverALargeOne) {
    const std::vector<uint32_t> nothing(size_t(512) * 256, 0xFF000000u);
    Step();  // the first texture lent
    EXPECT_EQ(Overlay(512, 256), nothing) << "the lent texture is not shown; the other one is empty";
    Step();  // its picture drawn and given back; nothing lent until the pre-render takes it
    EXPECT_EQ(profiler.Pictures(), 1u);
    EXPECT_EQ(Overlay(512, 256), nothing) << "not yet taken back";
    viewer->PreRender();
    for (const Frame& f : kFrames) {
        SCOPED_TRACE(testing::Message() << f.w << " x " << f.h);
        ExpectFrame(Overlay(f.w, f.h), f);
    }
    Step();  // the other texture lent: the picture stays
    SCOPED_TRACE("while the next texture is lent");
    ExpectFrame(Overlay(512, 256), kFrames[0]);
}

TEST(ProfilerPlacement, TheQuadsOffsetAndScaleFollowTheViewsSize) {
    struct Case {
        uint32_t w, h;
        float want[4];
    };
    const Case cases[] = {
        {800, 400, {0.0f, 0.0f, 1.0f, -1.0f}},
        {1024, 512, {0.0f, 0.0f, 1.0f, -1.0f}},
        {2048, 1024, {0.5f, 0.5f, 0.5f, -0.5f}},
        {1280, 300, {0.125f, 0.0f, 0.8f, -1.0f}},
    };
    for (const Case& c : cases) {
        float got[4];
        WorldViewer::ProfilerPlacement(c.w, c.h, got);
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << c.w << " x " << c.h << " " << i;
    }
}

class RefractionStepTest : public LandscapeTest {};

// The refraction effect's step sets the particles' constants and draws the
// lava and heat sets, which have no buffers: whatever the simulation
// counts, the target keeps what the refracting objects left. Without water
// blobs queued or without a world the step does nothing.
TEST_F(RefractionStepTest, TheParticlesStepSetsItsConstantsButNeitherHeatNorLavaDrawsWhateverTheCounts) {
    struct Case {
        const char* name;
        uint32_t waterBlobs;
        bool world, reached;
    };
    const Case cases[] = {
        {"water blobs and a world", 2, true, true},
        {"no water blobs", 0, true, false},
        {"no world", 2, false, false},
    };
    Z3D_DeferredRenderer* deferred = g_Z3D_DeferredRenderer;
    ASSERT_NE(deferred, nullptr);
    viewer->State().groundTint[0] = 3.0f;
    viewer->State().groundTint[1] = 1.0f;
    viewer->State().gridManagerValues[0] = 0.5f;
    viewer->particles.moduleValue = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deferred->waterBlobs.count = c.waterBlobs;
        g_meridanInterface->SetWorld(c.world ? world : nullptr);
        world->particleQuads[WorldViewerParticles::Heat] = 500;
        world->particleQuads[WorldViewerParticles::Lava] = 9000;
        // The reference point: a half turn about z, then moved by (6, 2, 1).
        const float matrix[16] = {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 6, 2, 1, 1};
        std::memcpy(world->particleMatrix, matrix, sizeof matrix);
        const float marker[4] = {-7.0f, -7.0f, -7.0f, -7.0f};
        device->SetVertexShaderConstants(0, marker, 1);
        device->SetPixelShaderConstants(50, marker, 1);
        const uint32_t neutral = 0xFF7F7F00u;  // as cleared: alpha, blue, green, red
        Z3D_Texture* colour = PushTarget(neutral);
        viewer->DrawRefraction();
        const std::vector<uint32_t> p = Pixels(Z3D_GpuOf(colour));
        r->PopRenderContext();
        for (uint32_t v : p) ASSERT_EQ(v, 0xFF007F7Fu) << std::hex << v;
        EXPECT_EQ(viewer->particles.QuadsDrawn(WorldViewerParticles::Heat), 0u);
        EXPECT_EQ(viewer->particles.QuadsDrawn(WorldViewerParticles::Lava), 0u);
        float c0[4], c50[4];
        device->D3D()->GetVertexShaderConstantF(0, c0, 1);
        device->D3D()->GetPixelShaderConstantF(50, c50, 1);
        if (c.reached) {
            EXPECT_FLOAT_EQ(c0[0], 6.0f) << "the rigid inverse's translation";
            EXPECT_FLOAT_EQ(c0[1], 2.0f);
            EXPECT_FLOAT_EQ(c0[2], -1.0f);
            EXPECT_FLOAT_EQ(c50[0], -(3.0f - 1.0f) * 0.5f);
            EXPECT_FLOAT_EQ(c50[1], 0.5f);
            EXPECT_FLOAT_EQ(c50[3], 0.25f);
        } else {
            EXPECT_FLOAT_EQ(c0[0], -7.0f);
            EXPECT_FLOAT_EQ(c50[0], -7.0f);
        }
    }
    g_meridanInterface->SetWorld(world);
    deferred->waterBlobs.count = 0;
}

}  // namespace
