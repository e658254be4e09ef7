// The per-view frame on the device: where the G-buffer passes draw, what
// the lit stage gives back, and the outline pass's private target.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Box.h"
#include "render/scene/DeferredRenderer.h"
#include "render/device/GpuResource.h"
#include "render/scene/Light.h"
#include "render/scene/LightingPreset.h"
#include "render/device/ShaderData.h"
#include "render/device/RenderContext.h"
#include "render/device/RenderTargetPool.h"
#include "render/visibility/VisibilityManager.h"
#include "render/device/Renderer.h"
#include "render/materials/Visual.h"
#include "render/scene/RenderPasses.h"
#include "render/scene/ShadowMaps.h"
#include "render/scene/ShadowViews.h"
#include "render/scene/ViewDesc.h"
#include "render/strings/StringModule.h"
#include "render/tests/FontKit.h"
#include "testing/RendererTestKit.h"

namespace {

struct Bound {
    uint32_t slot;
    Z3D_Texture* colors[3];
    uint32_t deviceColors;
};

void UnitSlices(Z3D_ShadowMap& map, uint32_t n);

class SceneFrameDeviceTest : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        dr->trace = &Record;
        dr->traceUser = this;
    }
    void TearDown() override {
        dr->trace = nullptr;
        r->projectId = -1;
        while (r->RenderContextDepth()) r->PopRenderContext();
        RendererDeviceTest::TearDown();
    }
    static void Record(void* user, Z3D_FrameStep step, uint32_t slot) {
        if (step != Z3D_FrameStep::PassRun) return;
        auto* t = static_cast<SceneFrameDeviceTest*>(user);
        const Z3D_RenderContext* c = t->r->CurrentRenderContext();
        Bound b{slot, {}, t->device->CurrentTargets().colorCount};
        for (uint32_t i = 0; i < 3; ++i) b.colors[i] = c ? c->colors[i] : nullptr;
        t->bound.push_back(b);
    }
    const Bound* At(uint32_t slot) const {
        for (const Bound& b : bound)
            if (b.slot == slot) return &b;
        return nullptr;
    }
    // A view context on the back buffer, as the frame loop gives one.
    void ViewContext() {
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(r->backBufferDepth);
        r->ApplyRenderContext();
    }
    // The sun map with one unit slice, drawn in a view on the back buffer.
    void StartOneSlice(Z3D_ShadowMap& map) {
        r->projectId = 1;
        ViewContext();
        UnitSlices(map, 1);
    }
    void EndOneSlice(Z3D_ShadowMap& map) {
        dr->subCollectors[0].Begin(1, 1);
        dr->subCollectorsUsed = 0;
        map.slices[0].viewRecord = -1;
        map.ReleaseTargets();
        map.flags &= ~Z3D_ShadowMap::SliceMask;
    }
    // The G-buffer's receiver: a plane at view depth 1 seen by a camera at
    // the origin (fov 1.2, aspect 4/3).
    bool ReceiverAtDepthOne() {
        mth::Matrix4 fitted;
        Z3D_ComputeProjectionPair(1.2f, 4.0f / 3.0f, 0.05f, 100.0f, r->projection, fitted);
        dr->cameraMatrix = dr->viewMatrix = mth::Matrix4::Identity();
        dr->CreateGBufferTargets();
        if (!dr->normalPosition) return false;
        const uint32_t depthOne[4] = {0xFF000000u, 0, 0, 0};  // view depth 1 in w
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, dr->normalPosition, 0, 0);
        c->SetDepthTarget(nullptr);
        r->ApplyRenderContext();
        device->Clear(1, depthOne, 1.0f, 0);
        r->PopRenderContext();
        r->ApplyRenderContext();
        return true;
    }
    // A forward-lit view (project 2) of the receiver with the screen's
    // targets, not the smaller back buffer's depth.
    bool ForwardViewOfTheReceiver() {
        r->projectId = 2;
        ViewContext();
        r->EditRenderContext()->SetDepthTarget(nullptr);
        r->ApplyRenderContext();
        return ReceiverAtDepthOne();
    }
    // The map far everywhere but for a caster at depth 0.25 over its left
    // half, or none.
    void CasterOverLeftHalf(Z3D_ShadowMap& map, uint32_t height, bool caster = true) {
        const uint32_t none[4] = {};
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, dr->shadowMaps->GetSecondaryTarget(map.Type()), 0, 0);
        c->SetDepthTarget(map.depth);
        r->ApplyRenderContext();
        device->Clear(0x10, none, 1.0f, 0);
        if (caster) {
            r->EditRenderContext()->SetViewport(0, 0, int32_t(map.width / 2), int32_t(height), 0.0f, 1.0f);
            r->ApplyRenderContext();
            device->Clear(0x10, none, 0.25f, 0);
        }
        r->PopRenderContext();
        r->ApplyRenderContext();
    }
    // The lighting-shadow term: 0 over the screen's left half, 1 over its right.
    void ExpectLeftShadowedRightLit() {
        auto* term = static_cast<Z3D_GpuTexture*>(dr->lightingShadow->gpuTexture);
        const std::vector<uint32_t> pixels = Pixels(term);
        ASSERT_FALSE(pixels.empty());
        const uint32_t w = dr->lightingShadow->width, h = dr->lightingShadow->height;
        auto red = [&](uint32_t x, uint32_t y) { return pixels[size_t(y) * w + x] >> 16 & 0xFF; };
        for (uint32_t y : {h / 4, h / 2, 3 * h / 4}) {
            EXPECT_LT(red(w / 4, y), 0x20u) << "in the shadow at row " << y;
            EXPECT_GT(red(3 * w / 4, y), 0xE0u) << "lit at row " << y;
        }
    }
    // A shadow-casting sun whose one cascade covers the receiver, its map
    // (null when none could be made) left for the caller to fill.
    Z3D_ShadowMap* SunOverTheReceiver(Z3D_Light& sun) {
        sun.lightKind = Z3D_LightSun;
        sun.AllocParams(false);
        sun.record.flags = 0x41;
        Z3D_ShadowMap* map = dr->shadowMaps->AcquireMap(Z3D_ShadowMap::SunType, Z3D_ShadowMapManager::PerFrame, &sun);
        if (!map || !map->depth) return nullptr;
        map->flags = (map->flags & ~Z3D_ShadowMap::SliceMask) | (1u << Z3D_ShadowMap::SliceShift);
        // Light space is view space with depth halved: the receiver at light
        // depth 0.5, its x and y into the first cascade's square around
        // (0.5, 1/8) of the stacked map.
        map->lightView = mth::Matrix4::Identity();
        map->lightView.m[2][2] = 0.5f;
        Z3D_ShadowSlice& slice = map->slices[0];
        const float rows = float(map->width) / float(map->height);
        slice.lightToTextureScale[0] = 0.25f;
        slice.lightToTextureScale[1] = -0.4f * rows;
        slice.lightToTextureOffset[0] = 0.5f;
        slice.lightToTextureOffset[1] = rows * 0.5f;
        slice.negatedTextureOffset[0] = -0.5f;
        slice.negatedTextureOffset[1] = -rows * 0.5f;
        return map;
    }
    Z3D_DeferredRenderer* dr = nullptr;
    std::vector<Bound> bound;
};

TEST_F(SceneFrameDeviceTest, DeferredModeFillsTheGBufferTargetsTogetherAndLetsThemGoAfterTheLitStage) {
    r->projectId = 5;
    ViewContext();
    dr->RenderView(dr->mainCollector);
    const Bound* g = At(Z3D_SlotGBuffer);
    const Bound* second = At(Z3D_SlotSecondGBuffer);
    const Bound* after = At(Z3D_SlotOpaqueAfterLighting);
    ASSERT_TRUE(g && second && after);
    ASSERT_NE(dr->normalPosition, nullptr);
    EXPECT_EQ(g->colors[0], dr->normalPosition);
    EXPECT_NE(g->colors[1], nullptr);
    EXPECT_NE(g->colors[2], nullptr);
    EXPECT_NE(g->colors[1], g->colors[2]);
    EXPECT_EQ(g->deviceColors, 3u);
    EXPECT_EQ(second->colors[0], dr->normalPosition);
    // After the G-buffer the view's own context again, which the lights
    // drew into: one target bound, none of the G-buffer's.
    EXPECT_EQ(after->colors[0], r->backBufferColor);
    EXPECT_EQ(after->deviceColors, 1u);
    EXPECT_EQ(dr->lightParameters, nullptr);
    EXPECT_EQ(dr->albedoParameters, nullptr);
    // The normal/position target stays to the view's end.
    dr->ReleaseFrameTargets();
    EXPECT_EQ(dr->normalPosition, nullptr);
}

TEST_F(SceneFrameDeviceTest, ForwardModeTakesNoLightingTargets) {
    r->projectId = 1;
    ViewContext();
    dr->RenderView(dr->mainCollector);
    EXPECT_EQ(At(Z3D_SlotGBuffer), nullptr);
    const Bound* z = At(Z3D_SlotForwardZ);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->colors[0], r->backBufferColor);
    // The z and normal pass keeps the normal/position target it made.
    EXPECT_NE(dr->normalPosition, nullptr);
    EXPECT_EQ(dr->lightParameters, nullptr);
    dr->ReleaseFrameTargets();
}

// After the opaque passes the linear-depth target holds the scene's depth
// in both lighting modes, whatever it held before the view: the depth laid
// before an empty z-prepass, or the far plane the forward z pass clears to.
TEST_F(SceneFrameDeviceTest, TheViewLeavesTheScenesDepthInTheLinearDepthTarget) {
    struct Mode {
        const char* name;
        int32_t project;
        float depth;
    } modes[] = {{"deferred", 5, 0.25f}, {"forward", 2, 1.0f}};
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        r->projectId = m.project;
        ViewContext();
        ASSERT_NE(dr->linearDepth, nullptr);
        const uint32_t stale[4] = {0x3F400000u, 0, 0, 0};  // 0.75
        Z3D_RenderContext* c = r->PushRenderContextCopy();
        c->SetColorTarget(0, dr->linearDepth, 0, 0);
        c->SetDepthTarget(nullptr);
        r->ApplyRenderContext();
        device->Clear(1, stale, 1.0f, 0);
        r->PopRenderContext();
        r->ApplyRenderContext();
        const uint32_t black[4] = {};
        device->Clear(0x10, black, 0.25f, 0);
        dr->RenderView(dr->mainCollector);
        const std::vector<uint32_t> texels = Pixels(Z3D_GpuOf(dr->linearDepth));
        ASSERT_EQ(texels.size(), size_t(dr->linearDepth->width) * dr->linearDepth->height);
        for (uint32_t bits : {texels.front(), texels[texels.size() / 2], texels.back()}) {
            float value = 0;
            std::memcpy(&value, &bits, 4);
            EXPECT_NEAR(value, m.depth, 1e-3f);
        }
        dr->ReleaseFrameTargets();
        while (r->RenderContextDepth()) r->PopRenderContext();
    }
}

// The texts that follow objects are drawn by the frame whether their group
// is a debug group or not; an off-screen view, so that no post-process
// stands between the texts and the target.
TEST_F(SceneFrameDeviceTest, TheFrameDrawsTheWorldTextsOfDebugGroupsAndOfTheOthers) {
    str::Module& m = str::GlobalModule();
    const bool ours = !m.Initialised();
    if (ours) m.Init();
    fontkit::DeviceFont font(device->D3D());
    ASSERT_EQ(m.SetFont(&font.list), 1);
    r->projectId = 2;
    r->viewMode = Z3D_Renderer::FlagOffscreen;
    ViewContext();
    // Looking along +y from the origin at a 64-pixel-wide view: two letters
    // of 12.8 across and down from x = -12.8, z = 6.4, at y = 60.
    mth::Matrix4 fitted;
    Z3D_ComputeProjectionPair(1.2f, 4.0f / 3.0f, 0.5f, 400.0f, r->projection, fitted);
    r->view = qeltest::YawView({0, 0, 0}, 0.0f);
    r->EditRenderContext()->SetView(r->view);
    r->EditRenderContext()->SetProjection(r->projection, fitted);
    r->ApplyRenderContext();
    r->screenFit.viewport.rect.width = 64;
    r->screenFit.viewport.rect.height = 48;
    mth::Transform anchor;
    anchor.scaled = anchor.rotation = mth::Matrix4::Identity();
    anchor.position = {-12.8f, 60.0f, 6.4f};
    const std::u16string text = u"/C00FF00/AB";
    struct Row {
        const char* what;
        bool debugGroup;
    };
    for (const Row row : {Row{"a plain group", false}, Row{"a debug group", true}}) {
        SCOPED_TRACE(row.what);
        m.SetDebugGroupMask(row.debugGroup ? 1u << 3 : 0, row.debugGroup ? 0 : 1u << 3);
        const int32_t slot = m.SetText(-1, text.c_str(), {0, 0, 0}, 0, 0, 3, 0, 0);
        ASSERT_GE(slot, 0);
        m.Set3D(slot, &anchor, 0);
        const uint32_t red[4] = {0xFFFF0000u, 0, 0, 0};
        device->Clear(0x31, red, 1.0f, 0);
        dr->RenderView(dr->mainCollector);
        const std::vector<uint32_t> px = Pixels(static_cast<Z3D_GpuTexture*>(r->backBufferColor->gpuTexture));
        const size_t green = size_t(std::count_if(px.begin(), px.end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0x00FF00u; }));
        EXPECT_GT(green, 0u);
        dr->ReleaseFrameTargets();
        m.DeleteSlot(slot);
    }
    r->viewMode = 0;
    m.SetFont(nullptr);
    if (ours) m.Shutdown();
}

// A visual without elements that counts its draws and what was bound then.
class Counted final : public Z3D_Visual {
public:
    Counted() : Z3D_Visual(0x800000) {}
    void DrawWithoutElements(void*) override {
        const Z3D_RenderContext* c = Z3D_GetRenderer()->CurrentRenderContext();
        targets.push_back(c ? c->colors[0] : nullptr);
    }
    std::vector<Z3D_Texture*> targets;
};

TEST_F(SceneFrameDeviceTest, TheOutlinePassDrawsEachItemIntoOnePrivateTargetThenOverTheView) {
    r->projectId = 5;
    ViewContext();
    dr->SetSceneTarget(r->backBufferDepth);
    Counted items[3];
    Z3D_Visual* list[] = {&items[0], &items[1], &items[2]};
    dr->passes[Z3D_SlotOutline]->Render(list, 3);
    Z3D_Texture* privateTarget = items[0].targets.at(0);
    ASSERT_NE(privateTarget, nullptr);
    for (const Counted& c : items) {
        ASSERT_EQ(c.targets.size(), 2u);
        EXPECT_EQ(c.targets[0], privateTarget);
        EXPECT_EQ(c.targets[1], r->backBufferColor);
    }
    // Given back once: the pool hands the same texture out again.
    Z3D_Texture* again = r->targetPool->Acquire("engine/x", 0, privateTarget->width, privateTarget->height, 0, 1,
                                                0x10000, nullptr);
    EXPECT_EQ(again, privateTarget);
    r->targetPool->GiveBack(&again);
}

}  // namespace

namespace {

// Frames drawn on the render thread, then the game thread's own device
// work between them: the context goes where the work is.
TEST_F(SceneFrameDeviceTest, FramesOnTheRenderThreadAndTheGameThreadShareTheContext) {
    r->projectId = 5;
    r->threaded = true;
    for (uint32_t frame = 0; frame < 3; ++frame) {
        Z3D_ViewDesc v;
        v.viewportId = 0;
        ASSERT_TRUE(r->QueueView(v));
        r->SubmitFrame(frame, 0);
        r->WaitFrameEnd();
        EXPECT_TRUE(frame == 0 || r->presentedSinceReset) << frame;
        // Game-side work on the device between frames, under the lock.
        r->presentedSinceReset = false;
        r->Lock();
        Z3D_GpuTexture* t = Target(4, 4);
        ASSERT_NE(t, nullptr);
        t->DropReference();
        r->Unlock();
    }
    EXPECT_NE(r->renderThread, nullptr);
    r->StopRenderThread();
    r->threaded = false;
}

}  // namespace

namespace {

// A shadow caster without elements that records the passes it is drawn with.
class Caster final : public Z3D_Visual {
public:
    explicit Caster(uint32_t flags) : Z3D_Visual(flags) {}
    void DrawWithoutElements(void* pass) override { passes.push_back(pass); }
    std::vector<void*> passes;
};

// The sun map with its targets and n orthographic unit slices stacked
// down it, none skipped.
void UnitSlices(Z3D_ShadowMap& map, uint32_t n) {
    map.CreateTargets(false, false);
    map.flags = (map.flags & ~Z3D_ShadowMap::SliceMask) | (n << Z3D_ShadowMap::SliceShift);
    for (uint32_t i = 0; i < n; ++i) {
        Z3D_ShadowSlice& s = map.slices[i];
        const uint32_t viewport[4] = {0, i * 512, 512, 512};
        std::copy(viewport, viewport + 4, s.viewport);
        s.perspective = 0;
        s.left = s.bottom = -1.0f;
        s.right = s.top = 1.0f;
        s.nearDistance = 0.0f;
        s.farDistance = 1.0f;
        map.cascadeSkip[i] = 0;
    }
}

// Each slice draws the casters of the record its cull filled in this
// view; an index left from another view, or a map the records could not
// take, draws none.
TEST_F(SceneFrameDeviceTest, ShadowSlicesDrawTheCastersOfTheirOwnRecordAndSkipStaleOnes) {
    r->projectId = 1;
    ViewContext();
    Z3D_ShadowMap& map = dr->shadowMaps->sunMap;
    UnitSlices(map, 3);
    ASSERT_NE(map.depth, nullptr);
    // Too few records left: nothing is culled and no slice keeps an index.
    dr->subCollectorsUsed = Z3D_DeferredRenderer::SubCollectorCount - 2;
    map.slices[0].viewRecord = 4;
    EXPECT_EQ(dr->CullShadowSlices(&map), 0u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(map.slices[i].viewRecord, -1) << i;

    Caster first(0x2), second(0x2), stale(0x2), notCasting(0x20);
    for (uint32_t k : {0u, 1u, 5u}) dr->subCollectors[k].Begin(1, 1);
    dr->subCollectors[0].AddVisual(&first);
    dr->subCollectors[0].AddVisual(&notCasting);
    dr->subCollectors[1].AddVisual(&second);
    dr->subCollectors[5].AddVisual(&stale);  // filled in an earlier view
    dr->subCollectorsUsed = 2;
    map.slices[0].viewRecord = 0;
    map.slices[1].viewRecord = 1;
    map.slices[2].viewRecord = 5;
    dr->DrawShadowMap(nullptr, &map);
    ASSERT_EQ(first.passes.size(), 1u);
    EXPECT_EQ(first.passes[0], dr->passes[Z3D_SlotShadowMap]);
    EXPECT_EQ(second.passes.size(), 1u);
    EXPECT_TRUE(stale.passes.empty());
    EXPECT_TRUE(notCasting.passes.empty());
    for (uint32_t k : {0u, 1u, 5u}) dr->subCollectors[k].Begin(1, 1);
    dr->subCollectorsUsed = 0;
    map.ReleaseTargets();
    map.flags &= ~Z3D_ShadowMap::SliceMask;
}

// A map that keeps its casters across frames (a static target, or a light
// with cached maps only) draws the static casters, first mode byte below
// 2; a map drawn over its cached copy draws only the moving ones.
TEST_F(SceneFrameDeviceTest, CachedMapsDrawTheStaticCastersAndMapsOverACopyTheMovingOnes) {
    Z3D_ShadowMap& map = dr->shadowMaps->sunMap;
    StartOneSlice(map);
    ASSERT_NE(map.depth, nullptr);
    Z3D_ShadowSlice& s = map.slices[0];
    Caster lying(0x2), placed(0x2), moving(0x2), loose(0x2);
    lying.modes[0] = 0;
    placed.modes[0] = 1;
    moving.modes[0] = 2;
    loose.modes[0] = 3;
    Z3D_ShadowMap seed;
    struct Case {
        const char* name;
        uint8_t shadowMode;
        bool hasStatic, seeded;
        bool drawn[4];
    };
    const Case cases[] = {
        {"per frame", 2, false, false, {true, true, true, true}},
        {"cached only", 1, false, false, {true, true, false, false}},
        {"static target", 0, true, false, {true, true, false, false}},
        {"over the cached copy", 0, false, true, {false, false, true, true}},
        {"static target wins over a copy", 0, true, true, {true, true, false, false}},
    };
    Caster* casters[4] = {&lying, &placed, &moving, &loose};
    for (const Case& c : cases) {
        Z3D_Light light;
        light.shadowMode = c.shadowMode;
        map.flags = c.hasStatic ? (map.flags | Z3D_ShadowMap::HasStatic) : (map.flags & ~Z3D_ShadowMap::HasStatic);
        map.seed = c.seeded ? &seed : nullptr;
        dr->subCollectors[0].Begin(1, 1);
        for (Caster* k : casters) {
            k->passes.clear();
            dr->subCollectors[0].AddVisual(k);
        }
        dr->subCollectorsUsed = 1;
        s.viewRecord = 0;
        dr->DrawShadowMap(&light, &map);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(!casters[i]->passes.empty(), c.drawn[i]) << c.name << " " << i;
    }
    map.seed = nullptr;
    map.flags &= ~Z3D_ShadowMap::HasStatic;
    EndOneSlice(map);
}

// A shadow view culls with its slice's far-culling distance as the key
// threshold: a caster whose view distance falls short of it stays out of
// that slice's record, not out of a nearer slice's.
TEST_F(SceneFrameDeviceTest, AShadowViewLeavesOutCastersWhoseViewDistanceFallsShortOfItsSlice) {
    ASSERT_NE(dynamic_cast<Z3D_VisibilityManager*>(Z3D_GetVisibilityManager()), nullptr);
    r->projectId = 1;
    ViewContext();
    Z3D_ShadowMap& map = dr->shadowMaps->sunMap;
    UnitSlices(map, 2);
    ASSERT_NE(map.depth, nullptr);
    map.lightView = mth::Matrix4::Identity();
    for (uint32_t i = 0; i < 2; ++i) map.slices[i].lightView = mth::Matrix4::Identity();
    map.slices[0].farCulling = 0.0f;
    map.slices[1].farCulling = 100.0f;
    Caster small(0x2), large(0x2);
    small.viewDistance = 50.0f;
    large.viewDistance = 1000.0f;
    mth::Box box;
    box.centre = {0.0f, 0.0f, 0.5f};
    box.minimum = {-0.2f, -0.2f, 0.3f};
    box.maximum = {0.2f, 0.2f, 0.7f};
    for (Caster* c : {&small, &large}) {
        c->worldMatrix = mth::Matrix4::Identity();
        BoundingVolume* bv = BV_NewAABox(box);
        c->SetBoundingVolume(bv);
        BV_Release(bv);
        Z3D_FileVisual(c, nullptr, 0);
    }
    dr->subCollectorsUsed = 0;
    EXPECT_EQ(dr->CullShadowSlices(&map), 2u);
    auto holds = [&](uint32_t slice, const Z3D_Visual* v) {
        const int32_t k = map.slices[slice].viewRecord;
        if (k < 0) return false;
        const Z3D_RenderList& list = dr->subCollectors[k].list;
        for (uint32_t i = 0; i < list.Count(); ++i)
            if (list[i] == v) return true;
        return false;
    };
    EXPECT_TRUE(holds(0, &small));
    EXPECT_TRUE(holds(0, &large));
    EXPECT_FALSE(holds(1, &small));
    EXPECT_TRUE(holds(1, &large));
    for (Caster* c : {&small, &large}) Z3D_UnfileVisual(c);
    for (uint32_t k = 0; k < 2; ++k) dr->subCollectors[k].Begin(1, 1);
    dr->subCollectorsUsed = 0;
    map.InvalidateSlices();
    for (uint32_t i = 0; i < 2; ++i) map.slices[i].farCulling = 0.0f;
    map.ReleaseTargets();
    map.flags &= ~Z3D_ShadowMap::SliceMask;
}

// The casters of a slice are drawn with its four depth biases k0-k3 in the
// pass's block and, for an orthographic slice, the light direction k8-k10.
TEST_F(SceneFrameDeviceTest, CastersAreDrawnWithTheSlicesBiasesAndLightDirectionInThePassBlock) {
    Z3D_ShadowMap& map = dr->shadowMaps->sunMap;
    StartOneSlice(map);
    ASSERT_NE(map.depth, nullptr);
    Z3D_ShadowSlice& s = map.slices[0];
    s.bias[0] = 0.01f;
    s.bias[1] = 0.02f;
    s.bias[2] = 0.03f;
    map.lightDirection = {0.0f, -0.6f, 0.8f};
    auto* pass = static_cast<Z3D_ShadowMapPass*>(dr->passes[Z3D_SlotShadowMap]);
    ASSERT_NE(pass, nullptr);
    ASSERT_NE(pass->packet, nullptr);
    float k[12];
    mth::Matrix4 projection, view;
    Z3D_ComputeSliceMatrices(projection, view, map, s, pass->depthTextures, k);
    Caster caster(0x2);
    dr->subCollectors[0].Begin(1, 1);
    dr->subCollectors[0].AddVisual(&caster);
    dr->subCollectorsUsed = 1;
    s.viewRecord = 0;
    dr->DrawShadowMap(nullptr, &map);
    ASSERT_EQ(caster.passes.size(), 1u);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(pass->packet->shadowBias[i], k[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(pass->packet->lightDirection[i], k[8 + i]) << i;
    EXPECT_FLOAT_EQ(pass->packet->lightDirection[1], -0.6f);
    for (float& b : s.bias) b = 0.0f;
    EndOneSlice(map);
}

// The forward frame's sun term of a sun that leaves its map to this term
// (no direct sampling), filtered at a quarter of the size and refined
// along its edges: the receiver, a plane one unit before the camera, goes
// dark where the map holds a caster between it and the sun (the left
// half) and stays lit elsewhere.
TEST_F(SceneFrameDeviceTest, TheSunsScreenTermDarkensTheReceiverWhereTheCasterShadowsIt) {
    // Forward lighting; the sun keeps the flags it has.
    ASSERT_TRUE(ForwardViewOfTheReceiver());
    Z3D_Light sun;
    Z3D_ShadowMap* map = SunOverTheReceiver(sun);
    ASSERT_NE(map, nullptr);
    CasterOverLeftHalf(*map, map->width);

    dr->sun = &sun;
    const uint32_t depth = r->RenderContextDepth();
    dr->DrawSunLightingShadow();
    EXPECT_EQ(r->RenderContextDepth(), depth);
    ASSERT_NE(dr->lightingShadow, nullptr);
    ExpectLeftShadowedRightLit();
    dr->sun = nullptr;
    dr->shadowMaps->ReleaseAllAssignments();
    dr->EndLitStage();
    dr->ReleaseFrameTargets();
}

// A spot light's term, drawn when the deferred lights prepare its shadow:
// the spot sits at the camera looking the same way, so the caster over
// its map's left half shadows the receiver's left half; the term starts
// white, so a term never drawn leaves it lit.
TEST_F(SceneFrameDeviceTest, ASpotLightsScreenTermDarkensTheReceiverWhereTheCasterShadowsIt) {
    ASSERT_TRUE(ForwardViewOfTheReceiver());
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    dr->lightingShadow = r->targetPool->Acquire("engine/RenderTargetID_DS2LightingShadow", 0, w, h, 0, 1, 0, nullptr);
    ASSERT_NE(dr->lightingShadow, nullptr);
    const uint32_t white[4] = {0xFFFFFFFFu, 0, 0, 0};
    Z3D_RenderContext* c = r->PushRenderContextCopy();
    c->SetColorTarget(0, dr->lightingShadow, 0, 0);
    r->ApplyRenderContext();
    device->Clear(1, white, 1.0f, 0);
    r->PopRenderContext();
    r->ApplyRenderContext();

    Z3D_Light spot;
    spot.lightKind = Z3D_LightSpot;
    spot.AllocParams(false);
    spot.record.flags = Z3D_Light::FlagEnabled | Z3D_Light::FlagCastsShadows;
    Z3D_ShadowMap* map = dr->shadowMaps->AcquireMap(2, Z3D_ShadowMapManager::PerFrame, &spot);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->depth, nullptr);
    map->flags = (map->flags & ~Z3D_ShadowMap::SliceMask) | (1u << Z3D_ShadowMap::SliceShift);
    Z3D_ShadowSlice& slice = map->slices[0];
    slice.perspective = 1;
    slice.fieldOfView = 1.2f;
    slice.aspect = 1.0f;
    slice.nearDistance = 0.05f;
    slice.farDistance = 10.0f;
    slice.lightView = mth::Matrix4::Identity();
    slice.textureMatrix = mth::Matrix4::Identity();
    slice.textureMatrix.m[0][0] = slice.textureMatrix.m[3][0] = slice.textureMatrix.m[3][1] = 0.5f;
    slice.textureMatrix.m[1][1] = -0.5f;
    CasterOverLeftHalf(*map, map->height);

    const float whole[4] = {0, 0, 1, 1};
    const uint32_t depth = r->RenderContextDepth();
    EXPECT_TRUE(dr->PrepareShadow(&spot, whole, false));
    EXPECT_EQ(r->RenderContextDepth(), depth);
    ExpectLeftShadowedRightLit();
    dr->shadowMaps->ReleaseAllAssignments();
    r->targetPool->GiveBack(&dr->lightingShadow);
    dr->ReleaseFrameTargets();
}

}  // namespace

namespace {

// The cloud layer of the current preset over the sun's term: the receiver
// lies in no shadow, so the term is lit everywhere (red), and the layer,
// mapped by the receiver's world x, covers the screen's left half; the
// term's alpha loses its cover times the layer's strength there. A layer
// switched off or without a texture leaves the term as it was.
TEST_F(SceneFrameDeviceTest, TheCloudLayerTakesItsCoverOffTheSunTermsAlphaWhereItLiesOverTheReceiver) {
    ASSERT_TRUE(ForwardViewOfTheReceiver());
    Z3D_Light sun;
    Z3D_ShadowMap* map = SunOverTheReceiver(sun);
    ASSERT_NE(map, nullptr);
    CasterOverLeftHalf(*map, map->width, false);
    // Cloud (no light through) on the left texel, clear sky on the right.
    Z3D_Texture* layer = Wrap(Picture(2, 1, {0xFF000000u, 0xFFFFFFFFu}), Z3D_Texture::NotLoaded);
    ASSERT_NE(layer->gpuTexture, nullptr);

    Z3D_LightingPreset& preset = r->CurrentLightingPreset();
    const Z3D_LightingPreset saved = preset;
    struct Case {
        const char* name;
        uint32_t flags;
        bool texture;
        float strength;
        uint32_t leftAlpha;  // expected, +- 0x20
    };
    const Case cases[] = {
        {"on", 1, true, 1.0f, 0x00},
        {"half strength", 3, true, 0.5f, 0x80},
        {"off", 2, true, 1.0f, 0xFF},
        {"no texture", 1, false, 1.0f, 0xFF},
    };
    for (const Case& k : cases) {
        preset.overlayFlags = k.flags;
        preset.overlayImage = k.texture ? layer : nullptr;
        preset.overlayVectorA[0] = k.strength;
        // World x of -0.9 to 0.9 across the screen onto 0.05 to 0.95 of the layer.
        preset.overlayVectorB[2] = 256.0f;
        preset.overlayVectorB[3] = 0.0f;
        preset.overlayScroll[0] = preset.overlayScroll[1] = 0.5f;
        dr->sun = &sun;
        const uint32_t depth = r->RenderContextDepth();
        dr->DrawSunLightingShadow();
        EXPECT_EQ(r->RenderContextDepth(), depth) << k.name;
        ASSERT_NE(dr->lightingShadow, nullptr);
        const std::vector<uint32_t> pixels = Pixels(static_cast<Z3D_GpuTexture*>(dr->lightingShadow->gpuTexture));
        ASSERT_FALSE(pixels.empty());
        const uint32_t w = dr->lightingShadow->width, h = dr->lightingShadow->height;
        for (uint32_t y : {h / 4, 3 * h / 4}) {
            const uint32_t left = pixels[size_t(y) * w + w / 8], right = pixels[size_t(y) * w + 7 * w / 8];
            EXPECT_GT(left >> 16 & 0xFF, 0xE0u) << k.name << ": the term itself stays lit";
            EXPECT_NEAR(double(left >> 24), double(k.leftAlpha), 32.0) << k.name << " row " << y;
            EXPECT_GT(right >> 24, 0xE0u) << k.name << ": clear sky on the right, row " << y;
        }
    }
    preset = saved;
    dr->sun = nullptr;
    dr->shadowMaps->ReleaseAllAssignments();
    dr->EndLitStage();
    dr->ReleaseFrameTargets();
}

// A variance map's mip chain: each level the mean of the four texels above
// it, down to one texel, from a first level of four quadrant colours.
TEST_F(SceneFrameDeviceTest, AVarianceMapsLevelsAreEachTheMeanOfTheLevelAbove) {
    Z3D_ShadowMap& map = dr->shadowMaps->sunMap;
    ASSERT_NE(dr->shadowMaps->effect, kZ3D_EffectNotFound);
    Z3D_Texture* chain = r->targetPool->Acquire("engine/test mips", 0, 16, 16, 0, 0, 0, nullptr);
    ASSERT_NE(chain, nullptr);
    const uint32_t levels = static_cast<Z3D_GpuTexture*>(chain->gpuTexture)->BaseTexture()->GetLevelCount();
    ASSERT_EQ(levels, 5u);
    // Quadrants: red 0x40 / 0xC0 left and right, green 0x00 / 0x80 top and bottom.
    const uint32_t quadrant[4] = {0xFF400000u, 0xFFC00000u, 0xFF408000u, 0xFFC08000u};
    for (uint32_t q = 0; q < 4; ++q) {
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, chain, 0, 0);
        r->ApplyRenderContext();
        r->EditRenderContext()->SetViewport(int32_t(q % 2) * 8, int32_t(q / 2) * 8, 8, 8, 0.0f, 1.0f);
        r->ApplyRenderContext();
        const uint32_t colour[4] = {quadrant[q], 0, 0, 0};
        device->Clear(1, colour, 1.0f, 0);
        r->PopRenderContext();
    }
    r->ApplyRenderContext();
    // The colours as the read-back gives them.
    const std::vector<uint32_t> first = Level(chain, 0);
    uint32_t read[4];
    for (uint32_t q = 0; q < 4; ++q) read[q] = first[size_t(q / 2) * 8 * 16 + (q % 2) * 8];
    ASSERT_NE(read[0], read[3]);
    Z3D_Texture* kept = map.variance;
    map.variance = chain;
    map.GenerateVsmMips();
    // Levels 1-2 (8 and 4 wide) keep the quadrants; 3 (2 wide) too; 4 is the mean.
    for (uint32_t level = 1; level < levels; ++level) {
        const std::vector<uint32_t> texels = Level(chain, level);
        const uint32_t side = 16u >> level;
        ASSERT_EQ(texels.size(), size_t(side) * side);
        auto near = [](uint32_t got, uint32_t want) {
            for (int shift : {16, 8, 0})
                if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 2) return false;
            return true;
        };
        if (side == 1) {
            uint32_t mean = 0;
            for (int shift : {16, 8, 0}) {
                uint32_t sum = 0;
                for (uint32_t c : read) sum += c >> shift & 0xFF;
                mean |= (sum / 4) << shift;
            }
            EXPECT_TRUE(near(texels[0], mean)) << std::hex << texels[0] << " " << mean;
            continue;
        }
        for (uint32_t q = 0; q < 4; ++q) {
            const uint32_t x = (q % 2) * side / 2, y = (q / 2) * side / 2;
            EXPECT_TRUE(near(texels[size_t(y) * side + x], read[q]))
                << "level " << level << " quadrant " << q << ": " << std::hex << texels[size_t(y) * side + x];
        }
    }
    map.variance = kept;
    r->targetPool->GiveBack(&chain);
}

}  // namespace
