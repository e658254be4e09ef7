// The CPU side of the world viewer's frame over 2,000 patches and full
// vegetation tables against a plain loop sending the same indexed draws,
// recorded from that frame, through the same device: one shader pair, one
// declaration, one buffer of each kind. The camera looks away, so that
// neither side pays for pixels. Offscreen on the software GL device.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "BenchDisplay.h"
#include "QuietWorld.h"
#include "core/Allocator.h"
#include "d3d9.h"
#include "render/Device.h"
#include "render/RenderContext.h"
#include "render/Renderer.h"
#include "render/ShaderData.h"
#include "testing/DemoShaderData.h"
#include "testing/RendererTestKit.h"
#include "testing/Sm3Assembler.h"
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

// The frame's indexed draws, as sent.
void Record(void* user, const Z3D_Device::IndexedDraw& d) {
    static_cast<std::vector<Z3D_Device::IndexedDraw>*>(user)->push_back(d);
}

struct FrameFixture {
    mem::KeepScope driverCaches;
    FrameWorld world;
    MeridanInterface face;
    Z3D_Device* device = nullptr;
    std::unique_ptr<qeltest::ScopedRenderer> renderer;
    WorldViewer* viewer = nullptr;
    std::vector<Z3D_Device::IndexedDraw> draws;
    // The plain side: one shader pair, one declaration, one vertex and one
    // index buffer large enough for every recorded draw.
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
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
        device->indexedDrawObserver = &Record;
        device->indexedDrawObserverUser = &draws;
        Frame();
        device->indexedDrawObserver = nullptr;
        if (!MakePlainSide()) error = "no plain side";
    }
    ~FrameFixture() {
        for (IUnknown* u : std::initializer_list<IUnknown*>{vs, ps, decl, vb, ib})
            if (u) u->Release();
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
    bool MakePlainSide() {
        IDirect3DDevice9* d = device->D3D();
        // Indices run up to 65,535 past the largest base vertex.
        uint32_t base = 0, indices = 3;
        for (const auto& x : draws) {
            base = std::max<uint32_t>(base, uint32_t(std::max(x.baseVertex, 0)));
            indices = std::max<uint32_t>(indices, x.firstIndex + 3 * x.primitiveCount);
        }
        const uint32_t vertices = base + 65536;
        const std::vector<uint32_t> vsCode = testing_sm3::Assemble(
            "vs_3_0\ndcl_position v0\ndcl_position o0\nadd o0, v0, c0\n");
        const std::vector<uint32_t> psCode = testing_sm3::Assemble("ps_3_0\ndef c0, 1, 0, 0, 1\nmov oC0, c0\n");
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
        if (d->CreateVertexShader(reinterpret_cast<const DWORD*>(vsCode.data()), &vs) != D3D_OK ||
            d->CreatePixelShader(reinterpret_cast<const DWORD*>(psCode.data()), &ps) != D3D_OK ||
            d->CreateVertexDeclaration(elements, &decl) != D3D_OK ||
            d->CreateVertexBuffer(vertices * 16, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr) != D3D_OK ||
            d->CreateIndexBuffer(indices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr) != D3D_OK)
            return false;
        void* p = nullptr;
        if (vb->Lock(0, 0, &p, 0) != D3D_OK) return false;
        std::memset(p, 0, size_t(vertices) * 16);
        vb->Unlock();
        if (ib->Lock(0, 0, &p, 0) != D3D_OK) return false;
        // Every index its own vertex, as the meshes' are.
        auto* index = static_cast<uint16_t*>(p);
        for (uint32_t i = 0; i < indices; ++i) index[i] = uint16_t(i);
        ib->Unlock();
        return true;
    }
    void Plain() {
        IDirect3DDevice9* d = device->D3D();
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        d->SetVertexDeclaration(decl);
        d->SetStreamSource(0, vb, 0, 16);
        d->SetIndices(ib);
        const float away[4] = {1.0e6f, 0, 0, 0};
        d->SetVertexShaderConstantF(0, away, 1);
        for (const auto& x : draws)
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, x.baseVertex, x.minIndex, x.vertexCount, x.firstIndex,
                                    x.primitiveCount);
    }
};

FrameFixture& GetFrame() {
    static FrameFixture f;
    return f;
}

void Finish(Z3D_Device* d) {
    // Both sides wait for the device's work of the frame.
    IDirect3DQuery9* q = nullptr;
    if (d->D3D()->CreateQuery(D3DQUERYTYPE_EVENT, &q) != D3D_OK || !q) return;
    q->Issue(D3DISSUE_END);
    while (q->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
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
    state.counters["draws"] = double(f.draws.size());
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
    state.counters["draws"] = double(f.draws.size());
}
BENCHMARK(BM_PlainLoopOfTheSameDraws)->Unit(benchmark::kMicrosecond);

}  // namespace
