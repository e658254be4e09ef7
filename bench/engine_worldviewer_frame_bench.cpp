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

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchDisplay.h"
#include "QuietWorld.h"
#include "core/Allocator.h"
#include "d3d9.h"
#include "render/Device.h"
#include "render/PacketDrawer.h"
#include "render/RenderContext.h"
#include "render/Renderer.h"
#include "render/ShaderData.h"
#include "testing/DemoShaderData.h"
#include "testing/RendererTestKit.h"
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

constexpr uint32_t kVertexRegisters = 256, kPixelRegisters = 224, kPixelStages = 16, kVertexStages = 4;

// One indexed draw as the device saw it: the draw and the inputs bound for
// it (references held), with the constant registers as they stood.
struct RecordedDraw {
    Z3D_Device::IndexedDraw draw;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexBuffer9* streams[2] = {};
    UINT offsets[2] = {}, strides[2] = {};
    IDirect3DIndexBuffer9* ib = nullptr;
    IDirect3DBaseTexture9* textures[kPixelStages + kVertexStages] = {};
    DWORD cull = D3DCULL_NONE;
    std::vector<float> vsConstants, psConstants;
    void Release() {
        for (IUnknown* u : std::initializer_list<IUnknown*>{vs, ps, decl, streams[0], streams[1], ib})
            if (u) u->Release();
        for (IDirect3DBaseTexture9* t : textures)
            if (t) t->Release();
    }
};

DWORD SamplerOf(uint32_t i) { return i < kPixelStages ? i : D3DVERTEXTEXTURESAMPLER0 + (i - kPixelStages); }

struct Recorder {
    IDirect3DDevice9* d = nullptr;
    std::vector<RecordedDraw> draws;
};

void Record(void* user, const Z3D_Device::IndexedDraw& x) {
    Recorder& rec = *static_cast<Recorder*>(user);
    IDirect3DDevice9* d = rec.d;
    RecordedDraw r;
    r.draw = x;
    d->GetVertexShader(&r.vs);
    d->GetPixelShader(&r.ps);
    d->GetVertexDeclaration(&r.decl);
    for (UINT s = 0; s < 2; ++s) d->GetStreamSource(s, &r.streams[s], &r.offsets[s], &r.strides[s]);
    d->GetIndices(&r.ib);
    for (uint32_t i = 0; i < kPixelStages + kVertexStages; ++i) d->GetTexture(SamplerOf(i), &r.textures[i]);
    d->GetRenderState(D3DRS_CULLMODE, &r.cull);
    r.vsConstants.resize(kVertexRegisters * 4);
    r.psConstants.resize(kPixelRegisters * 4);
    d->GetVertexShaderConstantF(0, r.vsConstants.data(), kVertexRegisters);
    d->GetPixelShaderConstantF(0, r.psConstants.data(), kPixelRegisters);
    rec.draws.push_back(std::move(r));
}

// A run of constant registers to send before a draw.
struct ConstantRun {
    bool pixel;
    uint32_t start, count;
    std::vector<float> values;
};

// The registers of `now` that differ from `before`, as runs.
void ChangedRuns(const std::vector<float>& before, const std::vector<float>& now, bool pixel,
                 std::vector<ConstantRun>& out) {
    const uint32_t registers = uint32_t(now.size() / 4);
    for (uint32_t i = 0; i < registers;) {
        const auto differs = [&](uint32_t r) {
            return before.empty() || std::memcmp(&before[r * 4], &now[r * 4], 16) != 0;
        };
        if (!differs(i)) {
            ++i;
            continue;
        }
        uint32_t j = i;
        while (j < registers && differs(j)) ++j;
        out.push_back({pixel, i, j - i, std::vector<float>(now.begin() + i * 4, now.begin() + j * 4)});
        i = j;
    }
}

// What the plain loop sends for one draw: only the inputs that changed.
struct ReplayStep {
    Z3D_Device::IndexedDraw draw;
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    bool streams = false;
    IDirect3DVertexBuffer9* buffers[2] = {};
    UINT offsets[2] = {}, strides[2] = {};
    IDirect3DIndexBuffer9* ib = nullptr;
    bool setIb = false, setVs = false, setPs = false, setDecl = false, setCull = false;
    DWORD cull = 0;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> textures;
    std::vector<ConstantRun> constants;
};

struct FrameFixture {
    mem::KeepScope driverCaches;
    FrameWorld world;
    MeridanInterface face;
    Z3D_Device* device = nullptr;
    std::unique_ptr<qeltest::ScopedRenderer> renderer;
    WorldViewer* viewer = nullptr;
    Recorder recorder;
    std::vector<ReplayStep> steps;
    std::string error;

    FrameFixture() {
        device = OpenBenchDisplay(64);
        if (!device) {
            error = "no device";
            return;
        }
        char dir[] = "/tmp/qel-bench-shaders-XXXXXX";
        if (!mkdtemp(dir) || !qeltest::WriteDemoShaderData(dir)) {
            error = "no shader data";
            return;
        }
        const std::string shaders = std::string(dir) + "/Shaders", cache = std::string(dir) + "/Cache";
        Z3D_ShaderSystemSettings settings;
        settings.shaderFolder = shaders.c_str();
        settings.cacheFolder = cache.c_str();
        Z3D_InitShaderDataWith(settings);
        renderer = std::make_unique<qeltest::ScopedRenderer>();
        Z3D_Renderer* r = renderer->get();
        if (!r || !r->InitDevice(device->D3D())) {
            error = "no renderer";
            return;
        }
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
        recorder.d = device->D3D();
        device->indexedDrawObserver = &Record;
        device->indexedDrawObserverUser = &recorder;
        Frame();
        device->indexedDrawObserver = nullptr;
        MakePlainSide();
        if (steps.empty()) error = "no draws";
    }
    ~FrameFixture() {
        for (RecordedDraw& r : recorder.draws) r.Release();
        delete viewer;
        g_meridanInterface = nullptr;
        Z3D_Renderer* r = renderer ? renderer->get() : nullptr;
        if (r) r->ReleaseDevice();
        renderer.reset();
        if (device) Z3D_DestroyDisplay();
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
    // The steps of the plain loop, each sending what differs from the
    // draw before it (the first from the device's state after the frame).
    void MakePlainSide() {
        const RecordedDraw* before = nullptr;
        for (const RecordedDraw& r : recorder.draws) {
            ReplayStep st;
            st.draw = r.draw;
            st.vs = r.vs, st.setVs = !before || before->vs != r.vs;
            st.ps = r.ps, st.setPs = !before || before->ps != r.ps;
            st.decl = r.decl, st.setDecl = !before || before->decl != r.decl;
            st.ib = r.ib, st.setIb = !before || before->ib != r.ib;
            st.cull = r.cull, st.setCull = !before || before->cull != r.cull;
            for (int k = 0; k < 2; ++k) {
                st.buffers[k] = r.streams[k], st.offsets[k] = r.offsets[k], st.strides[k] = r.strides[k];
                st.streams |= !before || before->streams[k] != r.streams[k] || before->offsets[k] != r.offsets[k] ||
                              before->strides[k] != r.strides[k];
            }
            for (uint32_t i = 0; i < kPixelStages + kVertexStages; ++i)
                if (!before || before->textures[i] != r.textures[i])
                    st.textures.push_back({SamplerOf(i), r.textures[i]});
            static const std::vector<float> kNone;
            ChangedRuns(before ? before->vsConstants : kNone, r.vsConstants, false, st.constants);
            ChangedRuns(before ? before->psConstants : kNone, r.psConstants, true, st.constants);
            steps.push_back(std::move(st));
            before = &r;
        }
    }
    void Plain() {
        IDirect3DDevice9* d = device->D3D();
        for (const ReplayStep& st : steps) {
            if (st.setVs) d->SetVertexShader(st.vs);
            if (st.setPs) d->SetPixelShader(st.ps);
            if (st.setDecl) d->SetVertexDeclaration(st.decl);
            if (st.streams)
                for (UINT k = 0; k < 2; ++k) d->SetStreamSource(k, st.buffers[k], st.offsets[k], st.strides[k]);
            if (st.setIb) d->SetIndices(st.ib);
            if (st.setCull) d->SetRenderState(D3DRS_CULLMODE, st.cull);
            for (const auto& [sampler, texture] : st.textures) d->SetTexture(sampler, texture);
            for (const ConstantRun& c : st.constants) {
                if (c.pixel) d->SetPixelShaderConstantF(c.start, c.values.data(), c.count);
                else d->SetVertexShaderConstantF(c.start, c.values.data(), c.count);
            }
            const auto& x = st.draw;
            d->DrawIndexedPrimitive(D3DPRIMITIVETYPE(Z3D_PrimitiveType(x.primitive)), x.baseVertex, x.minIndex,
                                    x.vertexCount, x.firstIndex, x.primitiveCount);
        }
    }
};

FrameFixture& GetFrame() {
    static FrameFixture f;
    return f;
}

void Finish(Z3D_Device* d) {
    // Both sides wait for the device's work of the frame, asleep: the CPU
    // time is the calling thread's, and the software device rasterises on
    // threads of its own, so a busy wait would count their work as ours.
    IDirect3DQuery9* q = nullptr;
    if (d->D3D()->CreateQuery(D3DQUERYTYPE_EVENT, &q) != D3D_OK || !q) return;
    q->Issue(D3DISSUE_END);
    while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    q->Release();
}

void BM_ViewerFrameOf2000PatchesAndFullVegetation(benchmark::State& state) {
    FrameFixture& f = GetFrame();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        f.Frame();
        Finish(f.device);
    }
    state.counters["draws"] = double(f.steps.size());
}
BENCHMARK(BM_ViewerFrameOf2000PatchesAndFullVegetation)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopOfTheSameDraws(benchmark::State& state) {
    FrameFixture& f = GetFrame();
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        f.Plain();
        Finish(f.device);
    }
    state.counters["draws"] = double(f.steps.size());
}
BENCHMARK(BM_PlainLoopOfTheSameDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
