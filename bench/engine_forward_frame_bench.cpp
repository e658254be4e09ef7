// The CPU side of a forward-lit view: 3,000 objects (four grid shapes, each
// with three opaque materials of the demo's shaders) and five omni lights,
// drawn by the renderer's view passes, against a plain loop replaying the
// same indexed draws, recorded from that view, straight through the
// translation layer (see DrawReplay.h). No present; both sides wait for the
// device's work asleep. The visibility manager hands the view every object,
// so the cull is not measured. Offscreen on the software GL device.
#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderer.h"
#include "DrawReplay.h"
#include "core/Allocator.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/materials/BasicOpaque.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/RenderList.h"

namespace {

constexpr uint32_t kObjects = 3000, kLights = 5, kShapes = 4, kMaterials = 3;
constexpr uint32_t kForwardLit = 0x40;  // the object's drawing mode: lit by the lights that touch it

// n x n quads over the unit square at z 0, facing +z, material 0.
Z3D_geometric* Grid(uint16_t n) {
    auto* g = new Z3D_geometric;
    const uint16_t side = uint16_t(n + 1);
    for (uint16_t y = 0; y < side; ++y)
        for (uint16_t x = 0; x < side; ++x) {
            g->points.push_back({float(x) / n, float(y) / n, 0});
            g->uvs.push_back(float(x) / n);
            g->uvs.push_back(float(y) / n);
        }
    g->normals = {{0, 0, 1}};
    Z3D_GeometryElement e;
    e.material = 0;
    for (uint16_t y = 0; y < n; ++y)
        for (uint16_t x = 0; x < n; ++x) {
            const uint16_t a = uint16_t(y * side + x), b = uint16_t(a + 1), c = uint16_t(a + side + 1),
                           d = uint16_t(a + side);
            for (const auto& corners : {std::array<uint16_t, 3>{a, b, c}, std::array<uint16_t, 3>{a, c, d}}) {
                Z3D_Triangle t;
                for (int k = 0; k < 3; ++k) t.points[k] = t.uvs[k] = t.vertices[k] = corners[size_t(k)];
                e.triangles.push_back(t);
            }
        }
    g->elements = {e};
    return g;
}

// The view gets every object and light.
class EveryVisual final : public Z3D_SectorVisibility {
public:
    void CullView(uint32_t layer, ThreeOpBase& set) override {
        // The cull starts the set: without it every frame adds to the last.
        Z3D_SectorVisibility::CullView(layer, set);
        for (Z3D_Visual* v : visuals) set.AddVisual(v);
    }
    std::vector<Z3D_Visual*> visuals;
};

struct ForwardFixture {
    mem::KeepScope driverCaches;
    BenchRenderer display{64};
    Z3D_Device* device = nullptr;
    std::vector<Z3D_BasicOpaqueMaterial*> materials;
    std::vector<Z3D_geometric*> geometries;  // shape s with material m at s * kMaterials + m
    std::vector<std::unique_ptr<Z3D_GeometricObject>> objects;
    std::vector<std::unique_ptr<Z3D_Light>> lights;
    EveryVisual manager;
    drawreplay::Recorder recorder;
    std::vector<drawreplay::ReplayStep> steps;
    mth::Matrix4 view = mth::Matrix4::Identity(), projection;
    std::string error;

    ForwardFixture() {
        if (!display.error.empty() || !g_Z3D_DeferredRenderer) {
            error = display.error.empty() ? "no deferred renderer" : display.error;
            return;
        }
        Z3D_Renderer* r = display.get();
        device = display.device;
        r->projectId = 1;
        Z3D_GetGeometricObjectServices().passState = 1;
        Z3D_BasicOpaqueTemplate().ResolveShaders();
        for (uint32_t m = 0; m < kMaterials; ++m) {
            auto* material = new Z3D_BasicOpaqueMaterial;
            material->blocks.diffuse.color[m] = 0.5f;
            materials.push_back(material);
        }
        for (uint32_t s = 0; s < kShapes; ++s)
            for (uint32_t m = 0; m < kMaterials; ++m) {
                Z3D_geometric* g = Grid(uint16_t(1 + 2 * s));
                auto* list = new Z3D_MaterialList;
                list->SetCount(1);
                list->Slot(0)->SetLayerCount(1);
                list->Slot(0)->Layer(0) = materials[m];
                list->UpdateMaterials();
                list->UpdateFlags();
                g->SetMaterialList(list);
                geometries.push_back(g);
            }
        // A 60 x 50 wall of objects 40 units ahead, the camera looking down +z.
        for (uint32_t i = 0; i < kObjects; ++i) {
            auto o = std::make_unique<Z3D_GeometricObject>();
            o->SetGeometry(geometries[(i * 7) % geometries.size()]);
            mth::Matrix4 m = mth::Matrix4::Identity();
            m.SetTranslation({float(i % 60) - 30.0f, float(i / 60) - 25.0f, -40.0f});
            o->SetMatrix(m);
            o->stateFlags |= kForwardLit;
            o->UpdateFlags();
            o->UpdateBounds();
            manager.visuals.push_back(o.get());
            objects.push_back(std::move(o));
        }
        for (uint32_t i = 0; i < kLights; ++i) {
            auto l = std::make_unique<Z3D_Light>();
            l->lightKind = Z3D_LightOmni;
            l->AllocParams(false);
            auto* p = l->Params<Z3D_LightOmniParams>();
            p->nearSphere.radius = 4.0f;
            p->farSphere.radius = 14.0f;
            mth::Matrix4 m = mth::Matrix4::Identity();
            m.SetTranslation({float(i) * 14.0f - 28.0f, float(i % 2) * 10.0f - 5.0f, -38.0f});
            l->SetMatrix(m);
            l->UpdateFlags();
            l->UpdateBounds();
            manager.visuals.push_back(l.get());
            lights.push_back(std::move(l));
        }
        Z3D_SetVisibilityManager(&manager);
        mth::Matrix4 fitted;
        Z3D_ComputeProjectionPair(1.2f, 1.0f, 0.5f, 200.0f, projection, fitted);
        // Far beside the wall: every triangle is clipped, so that neither
        // side pays for pixels.
        view.SetTranslation({1.0e6f, 0, 0});
        // The first view makes the objects' packets, which the next ones sort by.
        Frame();
        {
            drawreplay::Recording recording(device, recorder);
            Frame();
        }
        steps = drawreplay::PlainSteps(recorder.draws);
        if (steps.empty()) error = "no draws";
    }
    ~ForwardFixture() {
        for (drawreplay::RecordedDraw& d : recorder.draws) d.Release();
        Z3D_SetVisibilityManager(nullptr);
        Z3D_GetGeometricObjectServices().passState = 0;
        objects.clear();
        lights.clear();
        // A list owns its layers and these share the three materials:
        // they leave the lists before the lists go.
        for (Z3D_geometric* g : geometries) {
            if (g->materialList) g->materialList->Slot(0)->Layer(0) = nullptr;
            g->Release();
        }
        for (Z3D_BasicOpaqueMaterial* m : materials) m->Destroy(false);
        Z3D_BasicOpaqueTemplate().Init();
        if (Z3D_Renderer* r = display.get()) r->projectId = -1;
    }
    // A frame of one view on the back buffer, without its present.
    void Frame() {
        Z3D_Renderer* r = Z3D_GetRenderer();
        r->BeginFrame();
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(r->backBufferDepth);
        c->SetView(view);
        c->SetProjection(projection, projection);
        r->ApplyRenderContext();
        r->ApplyRenderContextMatrices();
        g_Z3D_DeferredRenderer->BeginView(0);
        g_Z3D_DeferredRenderer->RenderView(g_Z3D_DeferredRenderer->mainCollector);
        while (r->RenderContextDepth()) r->PopRenderContext();
        r->ApplyRenderContext();
        r->EndFrame();
    }
};

ForwardFixture& GetFixture() {
    static ForwardFixture f;
    return f;
}

void BM_ForwardFrameOf3000ObjectsAnd5Lights(benchmark::State& state) {
    ForwardFixture& f = GetFixture();
    drawreplay::RunFrames(state, f, [&] { f.Frame(); });
}
BENCHMARK(BM_ForwardFrameOf3000ObjectsAnd5Lights)->Unit(benchmark::kMillisecond);

void BM_PlainLoopOfTheForwardFramesDraws(benchmark::State& state) {
    ForwardFixture& f = GetFixture();
    drawreplay::RunFrames(state, f, [&] { drawreplay::Replay(f.device->D3D(), f.steps); });
}
BENCHMARK(BM_PlainLoopOfTheForwardFramesDraws)->Unit(benchmark::kMillisecond);

}  // namespace
