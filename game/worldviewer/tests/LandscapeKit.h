#pragma once
// The stand-in island stepped once into a viewer on the display's device,
// with the demo shader data, a camera straight down on the grid and a
// target of the display's size to draw into.

#include <algorithm>
#include <cmath>
#include <thread>

#include "StandInWorld.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/tests/DeviceKit.h"
#include "worldviewer/WorldViewer.h"

namespace viewertest {

// The viewer's clock in these tests: each reading a tenth of a second
// later, so that hand-overs stepped faster than frames would come are not
// refused by the rate limit (which the wall clock makes depend on speed).
inline double g_landscapeTime = 0.0;
inline double LandscapeClock() { return g_landscapeTime += 0.1; }

class LandscapeTest : public devicekit::RendererDeviceTest {
protected:
    static constexpr uint32_t kShift = 8;  // the demo's 256 x 256 grid over the 64 x 32 target

    void SetUp() override {
        RendererDeviceTest::SetUp();
        face_.loaded = true;
        g_meridanInterface = &face_;
        viewer = new WorldViewer;
        g_landscapeTime = 0.0;
        viewer->clock = &LandscapeClock;
        MeridanHostLink link;
        link.user = &face_;
        link.stepFinished = [](void* u) { static_cast<MeridanInterface*>(u)->ReportStep(); };
        MeridanWorldDesc d;
        d.shiftA = d.shiftB = kShift;
        d.manual = 1;
        d.seed = 7;
        world = new meridan::StandInWorld(d, link);
        face_.SetWorld(world);
        ASSERT_TRUE(viewer->SyncGrid());
        // The step culls by the camera that the viewer hands over.
        LookStraightDown();
        viewer->RefreshViewMatrices(4);
        std::thread([&] { world->StepByHand(); }).join();
        viewer->PreRender();
        ASSERT_EQ(viewer->BufferIndex(), 1u);
        // The viewer's plants stand over the ground only where a test asks.
        viewer->State().simulatorFlags &= ~(1u << 17);
        LookStraightDown();
    }
    void TearDown() override {
        while (r->RenderContextDepth()) r->PopRenderContext();
        SetCamera(mth::Matrix4::Identity());
        face_.SetWorld(nullptr);
        delete viewer;
        delete world;
        g_meridanInterface = nullptr;
        RendererDeviceTest::TearDown();
    }
    // World x and y from 0 to 1.5 cells (the whole grid by default) over
    // the whole target, depth by height.
    void LookStraightDown(uint32_t cells = 1u << kShift) {
        const float span = 1.5f * float(cells);
        mth::Matrix4 m = mth::Matrix4::Identity();
        m.m[0][0] = 2.0f / span;
        m.m[1][1] = 2.0f / span;
        m.m[2][2] = 0.001f;
        m.m[3][0] = -1.0f;
        m.m[3][1] = -1.0f;
        m.m[3][2] = 0.5f;
        SetCamera(m);
    }
    // The view and projection whose product is `m` (the view the identity).
    void SetCamera(const mth::Matrix4& m) {
        r->view = mth::Matrix4::Identity();
        r->projection = m;
        r->viewProjection = m;
    }
    // A camera at the eye (1.5 units a cell, heights as they are) looking
    // north and down by the tilt, with the projection's scales across and
    // up; D3D depth from 1 to 20,000.
    void LookNorth(const float eye[3], float tilt, float sx, float sy) {
        const float s = std::sin(tilt), c = std::cos(tilt), n = 1.0f, f = 20000.0f;
        const float a = f / (f - n), b = -n * f / (f - n);
        mth::Matrix4 m = mth::Matrix4::Identity();
        const float right[3] = {1, 0, 0}, up[3] = {0, s, c}, ahead[3] = {0, c, -s};
        for (int i = 0; i < 3; ++i) {
            m.m[i][0] = right[i] * sx;
            m.m[i][1] = up[i] * sy;
            m.m[i][2] = ahead[i] * a;
            m.m[i][3] = ahead[i];
        }
        for (int j = 0; j < 4; ++j)
            m.m[3][j] = -(eye[0] * m.m[0][j] + eye[1] * m.m[1][j] + eye[2] * m.m[2][j]) + (j == 2 ? b : 0.0f);
        SetCamera(m);
    }
    // A colour target of the display's size (or the depth target's),
    // cleared to the colour, bound through a pushed context.
    Z3D_Texture* PushTarget(uint32_t clear, Z3D_Texture* depth = nullptr) {
        Z3D_Texture* color = Wrap(depth ? Target(uint16_t(depth->width), uint16_t(depth->height)) : Target(kWidth, kHeight),
                                  0x40000);
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, color, 0, 0);
        if (depth) c->SetDepthTarget(depth);
        r->ApplyRenderContext();
        const uint32_t colours[4] = {clear, 0, 0, 0};
        device->Clear(depth ? 0x31 : 1, colours, 1.0f, 0);
        return color;
    }
    // The ground height under a target pixel (rows top first).
    float GroundAt(uint32_t px, uint32_t py) const { return world->Terrain().At(CellX(px), CellY(py)); }
    // The steepest gradient of the cells around the pixel's.
    float SlopeAt(uint32_t px, uint32_t py) const {
        const meridan::Island& is = world->Terrain();
        float s = 0.0f;
        for (uint32_t y = CellY(py) > 0 ? CellY(py) - 1 : 0; y <= std::min(CellY(py) + 1, is.h - 1); ++y)
            for (uint32_t x = CellX(px) > 0 ? CellX(px) - 1 : 0; x <= std::min(CellX(px) + 1, is.w - 1); ++x)
                s = std::max(s, is.slope[size_t(y) * is.w + x]);
        return s;
    }
    // The lowest and highest ground of the cells under a pixel of a target
    // of tw x th and its eight neighbours.
    void GroundSpan(uint32_t px, uint32_t py, uint32_t tw, uint32_t th, float& lo, float& hi) const {
        const meridan::Island& is = world->Terrain();
        const auto cells = [](uint32_t p, uint32_t pixels, uint32_t n, uint32_t& a, uint32_t& b) {
            a = p > 0 ? (p - 1) * n / pixels : 0;
            b = std::min(n - 1, (p + 2) * n / pixels);
        };
        uint32_t x0, x1, r0, r1;
        cells(px, tw, is.w, x0, x1);
        cells(py, th, is.h, r0, r1);
        lo = 1e9f;
        hi = -1e9f;
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint32_t x = x0; x <= x1; ++x) {
                const float g = is.At(x, is.h - 1 - r);
                lo = std::min(lo, g);
                hi = std::max(hi, g);
            }
    }
    // The cells under the pixels' centres.
    uint32_t CellX(uint32_t px) const { return (2 * px + 1) * world->Terrain().w / (2 * kWidth); }
    uint32_t CellY(uint32_t py) const { return world->Terrain().h - 1 - (2 * py + 1) * world->Terrain().h / (2 * kHeight); }

    WorldViewer* viewer = nullptr;
    meridan::StandInWorld* world = nullptr;

private:
    MeridanInterface face_;
};

inline uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
inline uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
inline uint32_t Blue(uint32_t c) { return c & 0xFF; }

}  // namespace viewertest
