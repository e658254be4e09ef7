// The CPU side of the world viewer's frame over 2,000 patches and full
// vegetation tables against a plain loop replaying the same indexed draws,
// recorded from that frame, on the same device with the same inputs: each
// draw's shader pair, declaration, streams, index buffer, textures, cull
// mode and the constant registers that changed since the draw before, sent
// only when they differ. The camera looks away, so that neither side pays
// for pixels. CPU time is the benchmark thread's: the viewer's code and
// the device's work on that thread (the translation layer, the software
// driver's vertex programs), not the driver's rasteriser threads.
// Offscreen on the software GL device.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchRenderer.h"
#include "DrawReplay.h"
#include "testing/QuietWorld.h"
#include "core/Allocator.h"
#include "d3d9.h"
#include "render/device/Device.h"
#include "render/device/PacketDrawer.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "worldviewer/WorldViewer.h"

namespace {

double g_time = 0.0;
double Clock() { return g_time; }

}  // namespace

namespace {

// A world whose lists the frame reads: 1,000 ground and 1,000 water patches
// (level 2, the whole grid over and over) and, for both of the viewer's
// plants at every level and variant, 64 instances in each of the eight
// counts of a record.
struct FrameWorld : QuietWorld {
    std::vector<uint8_t> patches;
    std::vector<uint32_t> counts, firsts;
    std::vector<uint8_t> records;
    static constexpr uint32_t kPatchesPerList = 1000, kPerCount = 64;

    FrameWorld() {
        shiftA = shiftB = 8;
        patches.assign(size_t(kMeridanPatchSections) * kMeridanPatchSectionBytes, 0);
        for (uint32_t section : {0u, 1u}) {
            uint8_t* p = patches.data() + size_t(section) * kMeridanPatchSectionBytes;
            const auto word = [&p](uint32_t v) {
                std::memcpy(p, &v, 4);
                p += 4;
            };
            word(2);
            word(kPatchesPerList);
            for (uint32_t i = 0; i < kPatchesPerList; ++i) {
                const uint8_t entry[4] = {uint8_t(i % 16), uint8_t(i / 16 % 16), 0, 0};
                std::memcpy(p, entry, 4);
                p += 4;
            }
            for (int run = 1; run < 9; ++run) word(2), word(0);
            word(0xFFFFFFFFu);
        }
        patchList = patches.data();
        counts.assign(4 * 256 * 8, 0);
        firsts.assign(4 * 256 * 8, 0);
        for (uint32_t v = 0; v < 4; ++v)
            for (uint32_t n = 0; n < 3; ++n)
                for (uint32_t k : {4u, 5u})
                    for (uint32_t i = 0; i < 8; ++i) counts[(v * 256 + n * 64 + k) * 8 + i] = kPerCount;
        records.assign(size_t(kPerCount) * kMeridanInstanceBytes, 0);
        vegetationCount = kPerCount;
        vegetationCounts = counts.data();
        firstInstance = firsts.data();
        instances = records.data();
    }
};

struct FrameFixture {
    mem::KeepScope driverCaches;
    FrameWorld world;
    MeridanInterface face;
    BenchRenderer display{64};
    Z3D_Device* device = nullptr;
    WorldViewer* viewer = nullptr;
    drawreplay::Recorder recorder;
    std::vector<drawreplay::ReplayStep> steps;
    std::string error;

    FrameFixture() {
        if (!display.error.empty()) {
            error = display.error;
            return;
        }
        Z3D_Renderer* r = display.get();
        device = display.device;
        face.loaded = true;
        face.SetWorld(&world);
        g_meridanInterface = &face;
        viewer = new WorldViewer;
        viewer->clock = &Clock;
        if (!viewer->SyncGrid()) {
            error = "no grid";
            return;
        }
        // Far beside the grid: every triangle is clipped.
        mth::Matrix4 m = mth::Matrix4::Identity();
        m.m[3][0] = 1.0e6f;
        r->viewProjection = m;
        {
            drawreplay::Recording recording(device, recorder);
            Frame();
        }
        steps = drawreplay::PlainSteps(recorder.draws);
        if (steps.empty()) error = "no draws";
    }
    ~FrameFixture() {
        for (drawreplay::RecordedDraw& r : recorder.draws) r.Release();
        delete viewer;
        g_meridanInterface = nullptr;
    }
    // The passes of one frame: the hand-over's pre-render, the depth pass,
    // shadows, the deferred ground and plants, then the forward pass.
    void Frame() {
        Z3D_Renderer* r = Z3D_GetRenderer();
        g_time += 1.0;
        viewer->PreRender();
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(r->backBufferDepth);
        r->ApplyRenderContext();
        for (uint32_t kind : {4u, 3u, 5u, 1u}) viewer->RenderPass(kind);
        r->PopRenderContext();
        r->ApplyRenderContext();
    }
    void Plain() { drawreplay::Replay(device->D3D(), steps); }
};

FrameFixture& GetFrame() {
    static FrameFixture f;
    return f;
}

void BM_ViewerFrameOf2000PatchesAndFullVegetation(benchmark::State& state) {
    FrameFixture& f = GetFrame();
    drawreplay::RunFrames(state, f, [&] { f.Frame(); });
}
BENCHMARK(BM_ViewerFrameOf2000PatchesAndFullVegetation)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopOfTheSameDraws(benchmark::State& state) {
    FrameFixture& f = GetFrame();
    drawreplay::RunFrames(state, f, [&] { f.Plain(); });
}
BENCHMARK(BM_PlainLoopOfTheSameDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
