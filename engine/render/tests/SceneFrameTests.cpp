// The per-view frame without a device: which bucket each visual lands in,
// how buckets sort, and the order of the frame's steps and pass runs per
// lighting mode and view flag.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "render/scene/DeferredRenderer.h"
#include "PoolFactoryKit.h"
#include "ViewerKit.h"
#include "render/scene/Light.h"
#include "render/scene/ShadowMaps.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/visibility/VisibilityManager.h"
#include "render/materials/Visual.h"
#include "render/scene/RenderPasses.h"
#include "render/materials/TextureResources.h"
#include "render/scene/ViewDesc.h"
#include "render/visuals/SceneHook.h"
#include "render/visuals/RenderList.h"

namespace {

using B = Z3D_VisualCollector;
using S = Z3D_FrameStep;

// The frame's events in order: steps by name, pass runs as "pN", and a
// visual drawn by a pass as "dN".
std::vector<std::string>* g_events = nullptr;

void Event(const std::string& e) {
    if (g_events) g_events->push_back(e);
}

const char* StepName(S s) {
    switch (s) {
        case S::Cull: return "cull";
        case S::SortBuckets: return "sort";
        case S::ShadowViews: return "shadowViews";
        case S::SceneHooksPre: return "hooksPre";
        case S::SceneHooksPost: return "hooksPost";
        case S::MsaaContext: return "msaa";
        case S::ShadowMaps: return "shadowMaps";
        case S::GBufferTargets: return "gbuffer";
        case S::GBufferEnd: return "gbufferEnd";
        case S::DrawLights: return "lights";
        case S::SunLightingShadow: return "sunShadow";
        case S::MsaaClear: return "msaaClear";
        case S::EndLitStage: return "endLit";
        case S::ResolveDepth: return "resolveDepth";
        case S::CopyBackBuffer: return "copy";
        case S::ResolveColour: return "resolveColour";
        case S::ReleaseBackBufferCopy: return "releaseCopy";
        case S::PostProcess: return "post";
        case S::InterfaceOverlay: return "overlay";
        default: return nullptr;  // steps every row shares
    }
}

void Trace(void*, S step, uint32_t slot) {
    if (step == S::PassRun) {
        Event("p" + std::to_string(slot));
        return;
    }
    if (const char* n = StepName(step)) Event(n);
}

// A visual without elements: the pass that draws it says so.
class Probe final : public Z3D_Visual, public Z3D_SceneHook {
public:
    explicit Probe(uint32_t flags, uint32_t state = 0) : Z3D_Visual(flags) { stateFlags = state; }
    void DrawWithoutElements(void* pass) override {
        for (uint32_t s = 0; s < Z3D_PassSlotCount; ++s)
            if (g_Z3D_DeferredRenderer->passes[s] == pass) Event("d" + std::to_string(s));
    }
    void PreScene() override { Event("pre"); }
    void PostScene() override { Event("postHook"); }
    uint32_t GetSortKey(mth::Vector3&, float direction, float, uint32_t& aux) override {
        aux = 0;
        return direction < 0 ? 1000 - key : key;
    }
    uint32_t key = 0;
};

// The visibility manager answers with the test's visuals.
class ListManager final : public Z3D_SectorVisibility {
public:
    void CullView(uint32_t layer, ThreeOpBase& set) override {
        Z3D_SectorVisibility::CullView(layer, set);
        for (Z3D_Visual* v : visuals) set.AddVisual(v);
    }
    uint32_t EyeSectors(uint16_t out[MaxEyeSectors]) const override {
        std::copy(eye.begin(), eye.end(), out);
        return uint32_t(eye.size());
    }
    std::vector<Z3D_Visual*> visuals;
    std::vector<uint16_t> eye;
};

struct Frame {
    Frame() {
        previous = g_Z3DRenderer;
        g_Z3DRenderer = &r;
        created = r.CreateFrameResources();
        r.CreateDefaultPass();
        r.backBufferDepth = &depth;
        Z3D_SetVisibilityManager(&manager);
        deferred = new Z3D_DeferredRenderer;
        deferred->trace = &Trace;
        g_events = &events;
    }
    ~Frame() {
        g_events = nullptr;
        delete deferred;
        Z3D_SetVisibilityManager(nullptr);
        r.backBufferDepth = nullptr;
        r.DestroyDefaultPass();
        r.ReleaseBase();
        g_Z3DRenderer = previous;
    }
    // The events after the cull, from the first that the row cares for.
    std::vector<std::string> Run() {
        events.clear();
        deferred->RenderView(deferred->mainCollector);
        return events;
    }
    Z3D_Renderer r;
    Z3D_Texture depth;
    Z3D_Renderer* previous;
    ListManager manager;
    Z3D_DeferredRenderer* deferred;
    std::vector<std::string> events;
    bool created = false;
};

std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& e : v) s += (s.empty() ? "" : " ") + e;
    return s;
}

// One visual per bucket the frame runs a pass on, and a scene hook.
std::vector<Z3D_Visual*> EveryBucket(std::vector<std::unique_ptr<Probe>>& store) {
    static constexpr uint32_t kFlags[] = {0x20, 0x200, 0x1000, 0x800, 0x08, 0x20000, 0x2000000, 0x800000};
    store.clear();
    for (uint32_t f : kFlags) store.push_back(std::make_unique<Probe>(f));
    store.push_back(std::make_unique<Probe>(0, B::InterfaceStateFlag));
    std::vector<Z3D_Visual*> v;
    for (auto& p : store) v.push_back(p.get());
    return v;
}

TEST(SceneFrame, StepsAndPassesRunInTheFrameOrderPerModeAndViewFlag) {
    struct Case {
        const char* name;
        int32_t project;
        bool msaa;
        uint32_t viewMode;
        const char* events;
    };
    // Shared: cull, sort, shadow views and the scene hooks before the
    // geometry; the slot-28 interface pass has no object here. The outline
    // kinds (0x800000) have a list (L24) in the game's project only, so
    // project 5's outline pass (19) draws nothing.
    const Case cases[] = {
        {"deferred", 5, false, 0,
         "cull sort shadowViews hooksPre pre p8 d8 hooksPost postHook shadowMaps gbuffer p6 p13 d13 gbufferEnd "
         "p16 lights p7 p14 d14 endLit p15 d15 p28 p10 d10 p10 d10 post p19 overlay"},
        {"forward", 1, false, 0,
         "cull sort shadowViews hooksPre pre p26 d26 hooksPost postHook sunShadow p7 p16 p14 d14 endLit p15 d15 "
         "p28 p10 d10 p10 d10 post p19 d19 d19 overlay"},
        {"forward msaa", 1, true, 0,
         "cull sort shadowViews hooksPre pre msaa sunShadow p26 d26 hooksPost postHook p7 p16 p14 d14 endLit p15 "
         "d15 p28 resolveDepth p10 d10 p10 d10 resolveColour post p19 d19 d19 overlay"},
        {"deferred off-screen", 5, false, Z3D_Renderer::FlagOffscreen,
         "cull sort shadowViews hooksPre pre p8 d8 hooksPost postHook shadowMaps gbuffer p6 p13 d13 gbufferEnd "
         "p16 lights p7 p14 d14 endLit p15 d15 p28 p10 d10 p19 overlay"},
        {"forward capture", 1, false, Z3D_ModeCapture,
         "cull sort shadowViews hooksPre pre p26 d26 hooksPost postHook sunShadow p7 p16 p14 d14 endLit p15 d15 "
         "p10 d10 p19"},
        {"deferred mirrored", 5, false, Z3D_ModeMirrored,
         "cull sort shadowViews hooksPre pre p8 d8 hooksPost postHook shadowMaps gbuffer p6 p13 gbufferEnd "
         "p16 lights p7 p14 endLit p15 d15 p10 d10 p10 d10 post p19"},
    };
    for (const Case& c : cases) {
        Frame f;
        ASSERT_TRUE(f.created);
        std::vector<std::unique_ptr<Probe>> store;
        f.manager.visuals = EveryBucket(store);
        f.r.projectId = c.project;
        f.r.msaaOn = c.msaa;
        f.r.viewMode = c.viewMode;
        EXPECT_EQ(Join(f.Run()), c.events) << c.name;
        EXPECT_EQ(f.r.sceneNesting, 0u) << c.name;
        EXPECT_EQ(f.r.RenderContextDepth(), 0u) << c.name;
    }
}

// With a registered world viewer the game project's view runs the viewer's
// steps at their places in the frame; another project's view only those
// that need no game project: the scene step, the late bucket and the debug
// overlay. (The test above has no viewer registered.)
TEST(SceneFrame, TheViewersStepsRunAtTheirPlacesInTheFrame) {
    struct Case {
        const char* name;
        int32_t project;
        bool msaa;
        uint32_t viewMode;
        uint32_t simulatorFlags;
        uint8_t presetFlags;
        bool debugView;
        const char* events;
        bool profiler = false;
    };
    const Case cases[] = {
        {"forward", 1, false, 0, 0, 0, false,
         "cull viewerHook sort shadowViews hooksPre pre p26 d26 hooksPost postHook lava softGround fog sunShadow "
         "litBuckets fog p7 p16 sceneStep5 p14 d14 endLit p15 d15 p28 afterOpaque decals softComposite p10 d10 "
         "p10 d10 post p19 d19 d19 overlay"},
        {"forward, scene step 0, late bucket, debug view", 1, false, 0, Z3D_WorldViewerInterface::FlagSceneStepZero,
         0x80, true,
         "cull viewerHook sort shadowViews hooksPre pre p26 d26 hooksPost postHook lava softGround fog sunShadow "
         "litBuckets fog p7 p16 sceneStep0 p14 d14 endLit p15 d15 p28 afterOpaque decals softComposite p10 d10 "
         "p10 d10 late post p19 d19 d19 overlay debug"},
        {"forward msaa", 1, true, 0, 0, 0, false,
         "cull viewerHook sort shadowViews hooksPre pre msaa sunShadow p26 d26 hooksPost postHook lava softGround "
         "fog litBuckets fog p7 p16 sceneStep5 p14 d14 endLit p15 d15 p28 resolveDepth afterOpaque decals "
         "softComposite p10 d10 p10 d10 resolveColour post p19 d19 d19 overlay"},
        // A capture draws no decals and no late bucket.
        {"forward capture", 1, false, Z3D_ModeCapture, 0, 0x80, false,
         "cull viewerHook sort shadowViews hooksPre pre p26 d26 hooksPost postHook lava softGround fog sunShadow "
         "litBuckets fog p7 p16 sceneStep5 p14 d14 endLit p15 d15 afterOpaque softComposite p10 d10 p19"},
        {"deferred", 5, false, 0, 0, 0x80, true,
         "cull sort shadowViews hooksPre pre p8 d8 hooksPost postHook shadowMaps gbuffer p6 p13 d13 gbufferEnd "
         "p16 lights p7 sceneStep5 p14 d14 endLit p15 d15 p28 p10 d10 p10 d10 late post p19 overlay debug"},
        // The profiler's picture comes last, in the game's main view only.
        {"forward, profiler shown", 1, false, 0, 0, 0, true,
         "cull viewerHook sort shadowViews hooksPre pre p26 d26 hooksPost postHook lava softGround fog sunShadow "
         "litBuckets fog p7 p16 sceneStep5 p14 d14 endLit p15 d15 p28 afterOpaque decals softComposite p10 d10 "
         "p10 d10 post p19 d19 d19 overlay debug profiler",
         true},
        {"forward capture, profiler shown", 1, false, Z3D_ModeCapture, 0, 0, false,
         "cull viewerHook sort shadowViews hooksPre pre p26 d26 hooksPost postHook lava softGround fog sunShadow "
         "litBuckets fog p7 p16 sceneStep5 p14 d14 endLit p15 d15 afterOpaque softComposite p10 d10 p19",
         true},
        {"forward mirrored, profiler shown", 1, false, Z3D_ModeMirrored, 0, 0, false,
         "cull viewerHook sort shadowViews hooksPre pre p26 d26 hooksPost postHook lava softGround fog sunShadow "
         "litBuckets fog p7 p16 sceneStep5 p14 endLit p15 d15 afterOpaque decals softComposite p10 d10 "
         "p10 d10 post p19 d19 d19",
         true},
        {"deferred, profiler shown", 5, false, 0, 0, 0, false,
         "cull sort shadowViews hooksPre pre p8 d8 hooksPost postHook shadowMaps gbuffer p6 p13 d13 gbufferEnd "
         "p16 lights p7 sceneStep5 p14 d14 endLit p15 d15 p28 p10 d10 p10 d10 post p19 overlay",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        ASSERT_TRUE(f.created);
        viewerkit::ScopedViewerHooks hooks;
        viewerkit::FakeViewer viewer;
        viewer.onCall = [](const std::string& e) { Event(e); };
        viewer.simulatorFlags = c.simulatorFlags;
        viewer.presetFlags = c.presetFlags;
        viewer.debugView = c.debugView;
        viewer.profilerDisplay = c.profiler;
        hooks.Publish(&viewer);
        std::vector<std::unique_ptr<Probe>> store;
        f.manager.visuals = EveryBucket(store);
        f.r.projectId = c.project;
        f.r.msaaOn = c.msaa;
        f.r.viewMode = c.viewMode;
        EXPECT_EQ(Join(f.Run()), c.events);
        EXPECT_EQ(f.r.sceneNesting, 0u);
        EXPECT_EQ(f.r.RenderContextDepth(), 0u);
    }
}

// The renderer keeps the eye's sectors of the view's cull, not of the
// shadow or capture culls that follow it.
TEST(SceneFrame, TheRendererCopiesTheEyeSectorsOfTheViewsCull) {
    for (const std::vector<uint16_t>& eye : {std::vector<uint16_t>{4, 9, 2}, std::vector<uint16_t>{}}) {
        Frame f;
        ASSERT_TRUE(f.created);
        f.r.eyeSectorCount = 7;
        f.manager.eye = eye;
        f.Run();
        ASSERT_EQ(f.r.eyeSectorCount, eye.size());
        EXPECT_EQ(std::vector<uint16_t>(f.r.eyeSectors, f.r.eyeSectors + f.r.eyeSectorCount), eye);
    }
}

// The view's water-blob list is its world-viewer water bucket (flag 0x4 in
// the game's project), drawn by the water pass of slot 21; a bucket of
// visuals without geometry is refused.
TEST(SceneFrame, TheWaterBlobListIsTheViewsWaterBucketDrawnByTheWaterPass) {
    for (int32_t project : {1, 5}) {
        Frame f;
        ASSERT_TRUE(f.created);
        Probe water(0x04), other(0x20), second(0x04);
        f.manager.visuals = {&water, &other, &second};
        f.r.projectId = project;
        f.Run();
        const Z3D_BlobList& list = f.deferred->waterBlobs;
        EXPECT_EQ(list.count, project == 1 ? 2u : 0u) << project;
        EXPECT_FALSE(list.WouldDraw()) << project;
        f.events.clear();
        list.Draw();
        EXPECT_EQ(Join(f.events), project == 1 ? "d21 d21" : "") << project;
    }
}

TEST(SceneFrame, ABackBufferCopyIsMadeOnlyForAViewThatAsksAndIsNeitherCaptureNorOffScreen) {
    struct Case {
        uint32_t flags, viewMode;
        bool copied;
    };
    const Case cases[] = {
        {0x40000 | 0x08, 0, true},
        {0x08, 0, false},
        {0x40000 | 0x08, Z3D_ModeCapture, false},
        {0x40000 | 0x08, Z3D_Renderer::FlagOffscreen, false},
    };
    for (const Case& c : cases) {
        Frame f;
        Probe v(c.flags);
        f.manager.visuals = {&v};
        f.r.projectId = 5;
        f.r.viewMode = c.viewMode;
        const std::string e = Join(f.Run());
        EXPECT_EQ(e.find("copy") != std::string::npos, c.copied) << e;
        EXPECT_EQ(e.find("releaseCopy") != std::string::npos, c.copied) << e;
    }
}

TEST(SceneFrame, AnEmptyOpaqueBucketClearsTheMultisampledTargetFirstInForwardMode) {
    for (const bool withOpaque : {false, true}) {
        Frame f;
        Probe v(withOpaque ? 0x20u : 0x08u);
        f.manager.visuals = {&v};
        f.r.projectId = 1;
        f.r.msaaOn = true;
        const std::string e = Join(f.Run());
        EXPECT_EQ(e.find("msaaClear sunShadow p26") != std::string::npos, !withOpaque) << e;
    }
}

TEST(SceneFrame, AMultisampledCaptureGivesItsContextBack) {
    Frame f;
    f.r.projectId = 5;
    f.r.msaaOn = true;
    f.r.viewMode = Z3D_ModeCapture;
    const uint32_t before = f.r.RenderContextDepth();
    f.Run();
    EXPECT_EQ(f.r.RenderContextDepth(), before);
}

// The cull's lights are the forward lighting's list; the first sun among
// them is the view's sun, the others of its kind are only lights.
TEST(SceneFrame, TheCulledLightsBecomeTheForwardListAndTheFirstSunTheViewsSun) {
    Frame f;
    f.r.projectId = 1;
    Z3D_Light omni, sun, secondSun;
    omni.lightKind = Z3D_LightOmni;
    sun.lightKind = secondSun.lightKind = Z3D_LightSun;
    Probe opaque(0x20);
    f.manager.visuals = {&omni, &opaque, &sun, &secondSun};
    f.deferred->BeginView(0);
    f.Run();
    EXPECT_EQ(f.deferred->sun, &sun);
    ASSERT_EQ(Z3D_ForwardLighting::Global(), &f.deferred->forwardLights);
    const Z3D_ForwardLighting& fl = f.deferred->forwardLights;
    ASSERT_EQ(fl.activeCount, 3u);
    EXPECT_EQ(fl.activeLights[0], &omni);
    EXPECT_EQ(fl.activeLights[1], &sun);
    EXPECT_EQ(fl.activeLights[2], &secondSun);
    EXPECT_EQ(fl.sun, &sun);
    // The next view starts without a sun and takes its own first one.
    f.manager.visuals = {&secondSun};
    f.deferred->BeginView(0);
    f.Run();
    EXPECT_EQ(f.deferred->sun, &secondSun);
    ASSERT_EQ(fl.activeCount, 1u);
    EXPECT_EQ(fl.sun, &secondSun);
}

// The view's casting lights get their maps and prepared projections before
// the geometry; the forward frame's sun step draws the sun's map.
TEST(SceneFrame, CastingLightsOfTheViewGetPreparedShadowMaps) {
    TestPoolFactory factory;
    factory.supports = [](uint32_t, uint32_t) { return true; };
    Z3D_RenderTargetPool pool;
    pool.Init(&factory);
    Frame f;
    f.r.projectId = 1;
    f.r.targetPool = &pool;
    Z3D_Light spot, sun, omni;
    spot.lightKind = Z3D_LightSpot;
    sun.lightKind = Z3D_LightSun;
    omni.lightKind = Z3D_LightOmni;
    for (Z3D_Light* l : {&spot, &sun, &omni}) {
        l->AllocParams(false);
        l->record.flags |= Z3D_Light::FlagCastsShadows;
    }
    spot.Params<Z3D_LightSpotParams>()->bigAlpha = 0.4f;
    spot.Params<Z3D_LightSpotParams>()->farSphere.radius = 30.0f;
    auto* block = sun.Params<Z3D_LightSunParams>();
    block->cascadeCount = 2;
    block->maxShadowDist = 50.0f;
    block->cascadeFactor = 3.0f;
    for (float& v : block->cascadeVP) v = 1.0f;
    f.manager.visuals = {&spot, &sun, &omni};
    f.deferred->BeginView(0);
    f.Run();
    auto* spotMap = static_cast<Z3D_ShadowMap*>(spot.shadowMap);
    ASSERT_NE(spotMap, nullptr);
    EXPECT_TRUE(spotMap->flags & Z3D_ShadowMap::Prepared);
    EXPECT_FLOAT_EQ(spotMap->slices[0].fieldOfView, 0.8f);
    ASSERT_EQ(sun.shadowMap, &f.deferred->shadowMaps->sunMap);
    EXPECT_EQ(f.deferred->shadowMaps->sunMap.SliceCount(), 2u);
    EXPECT_EQ(omni.shadowMap, nullptr) << "omni lights cast no mapped shadow";
    delete f.deferred;  // gives its maps' targets back to the test's pool
    f.deferred = nullptr;
    EXPECT_EQ(spot.shadowMap, nullptr);
    f.r.targetPool = nullptr;
}

TEST(SceneFrame, TheLitStageGivesBackItsTargetsUnlessTheSunKeepsTheShadow) {
    Frame f;
    Z3D_Texture a, b, c;
    f.r.projectId = 5;
    for (const bool keeps : {false, true}) {
        Z3D_Light sun;
        sun.record.flags = keeps ? 0x800000u : 0u;
        f.deferred->sun = &sun;
        f.deferred->lightParameters = &a;
        f.deferred->albedoParameters = &b;
        f.deferred->lightingShadow = &c;
        f.deferred->EndLitStage();
        EXPECT_EQ(f.deferred->lightParameters, nullptr);
        EXPECT_EQ(f.deferred->albedoParameters, nullptr);
        EXPECT_EQ(f.deferred->lightingShadow != nullptr, keeps);
        EXPECT_EQ(f.r.currentPass, f.r.defaultPass);
        f.deferred->sun = nullptr;
        f.deferred->lightingShadow = nullptr;
    }
}

// The forward passes' sun shadow defines: only in the forward mode and for
// a casting sun that samples its map in the passes; the pixel side adds
// the variance or soft-filter choice, the fades and the cascade count.
// The renderer-wide defines as bits 20 on while a test lives, then as they were.
struct NumberedGlobalDefines {
    uint64_t saved[Z3D_GlobalDefineCount];
    NumberedGlobalDefines() {
        std::copy(g_Z3D_GlobalDefines, g_Z3D_GlobalDefines + Z3D_GlobalDefineCount, saved);
        for (uint32_t i = 0; i < Z3D_GlobalDefineCount; ++i) g_Z3D_GlobalDefines[i] = Bit(Z3D_GlobalDefine(i));
    }
    ~NumberedGlobalDefines() { std::copy(saved, saved + Z3D_GlobalDefineCount, g_Z3D_GlobalDefines); }
    static uint64_t Bit(Z3D_GlobalDefine d) { return uint64_t(1) << (uint32_t(d) + 20); }
    // What every casting sun adds.
    static uint64_t Base() { return Bit(Z3D_UseShadowForward) | Bit(Z3D_UseSun) | Bit(Z3D_UseSunShadow); }
};

TEST(SceneFrame, TheForwardSunShadowDefinesFollowTheSunsFlagsAndItsCascades) {
    Frame f;
    NumberedGlobalDefines defines;
    const auto bit = &NumberedGlobalDefines::Bit;
    const uint64_t base = NumberedGlobalDefines::Base();
    Z3D_ShadowMap map;
    struct Case {
        const char* name;
        int32_t project;
        uint32_t flags, slices, mapFlags;
        uint64_t vertex, pixel;
    };
    const uint32_t direct = 0x800040;
    const Case cases[] = {
        {"deferred mode", 5, direct, 2, 0, 0, 0},
        {"not sampled in the passes", 1, 0x40, 2, 0, 0, 0},
        {"not casting", 1, 0x800000, 2, 0, 0, 0},
        {"four cascades, soft filter", 1, direct, 4, 0, base, base | bit(Z3D_SoftPcf)},
        {"two cascades", 2, direct, 2, 0, base, base | bit(Z3D_SoftPcf) | bit(Z3D_SunShadow2Viewports)},
        {"three cascades", 3, direct, 3, 0, base, base | bit(Z3D_SoftPcf) | bit(Z3D_SunShadow3Viewports)},
        {"variance", 1, direct | 0x400000, 1, Z3D_ShadowMap::HasVariance, base, base | bit(Z3D_UseVsm)},
        {"fades", 1, direct | 0x300000, 1, 0, base,
         base | bit(Z3D_SoftPcf) | bit(Z3D_EnableCascadedViewportFade) | bit(Z3D_EnableFarShadowsFade)},
    };
    for (const Case& c : cases) {
        f.r.projectId = c.project;
        Z3D_Light sun;
        sun.lightKind = Z3D_LightSun;
        sun.record.flags = c.flags;
        map.flags = (c.slices << Z3D_ShadowMap::SliceShift) | c.mapFlags;
        sun.shadowMap = &map;
        f.deferred->sun = &sun;
        uint64_t vertex = 1, pixel = 1;
        f.deferred->GetForwardSunShadowDefines(vertex, pixel);
        EXPECT_EQ(vertex, c.vertex) << c.name;
        EXPECT_EQ(pixel, c.pixel) << c.name;
        EXPECT_EQ(f.deferred->GetForwardSunShadowDefines(), c.pixel) << c.name;
        sun.shadowMap = nullptr;
        f.deferred->sun = nullptr;
    }
}

// Forward-lit draws while the deferred lighting runs (the plants): a casting
// sun puts the three base defines in both masks and its filter, fades and
// cascade count in the second only; a sun that casts nothing adds none.
TEST(SceneFrame, TheForwardLightingDefinesPutTheSunsShadowChoicesInTheSecondMask) {
    Frame f;
    NumberedGlobalDefines defines;
    const auto bit = &NumberedGlobalDefines::Bit;
    const uint64_t base = NumberedGlobalDefines::Base();
    Z3D_ShadowMap map;
    struct Case {
        const char* name;
        uint32_t flags, slices, mapFlags;
        uint64_t first, second;
    };
    const Case cases[] = {
        {"not casting", 0, 2, 0, 0, 0},
        {"soft filter", 0x40, 4, 0, base, base | bit(Z3D_SoftPcf)},
        {"two cascades", 0x40, 2, 0, base, base | bit(Z3D_SoftPcf) | bit(Z3D_SunShadow2Viewports)},
        {"three cascades", 0x40, 3, 0, base, base | bit(Z3D_SoftPcf) | bit(Z3D_SunShadow3Viewports)},
        {"variance", 0x400040, 1, Z3D_ShadowMap::HasVariance, base, base | bit(Z3D_UseVsm)},
        {"fades", 0x300040, 1, 0, base,
         base | bit(Z3D_SoftPcf) | bit(Z3D_EnableCascadedViewportFade) | bit(Z3D_EnableFarShadowsFade)},
    };
    f.r.projectId = 5;
    for (const Case& c : cases) {
        Z3D_Light sun;
        sun.lightKind = Z3D_LightSun;
        sun.record.flags = c.flags;
        map.flags = (c.slices << Z3D_ShadowMap::SliceShift) | c.mapFlags;
        sun.shadowMap = &map;
        f.deferred->sun = &sun;
        const uint64_t own = uint64_t(1) << 2;  // what the pass had already
        uint64_t first = own, second = own;
        f.deferred->AddForwardLightingDefines(first, second);
        EXPECT_EQ(first, own | c.first) << c.name;
        EXPECT_EQ(second, own | c.second) << c.name;
        sun.shadowMap = nullptr;
        f.deferred->sun = nullptr;
    }
}

// The sun term's mini targets: a quarter of the side rounded up to a
// multiple of 16, never 0.
TEST(SceneFrame, TheSunTermsMiniTargetsAreAQuarterRoundedUpToSixteen) {
    const uint32_t rows[][2] = {{1000, 256}, {1280, 320}, {57, 16}, {65, 16}, {68, 32}, {3, 1}, {0, 1}};
    for (const auto& row : rows) EXPECT_EQ(Z3D_SunMiniSide(row[0]), row[1]) << row[0];
}

TEST(RenderPasses, TheTableHoldsEachPassWithItsMaskIdAndDrawMode) {
    struct Row {
        uint32_t slot, mask;
        int32_t id;
        uint8_t drawMode;
    };
    const Row rows[] = {
        {6, 0x40, -1, 4},       {7, 0x100, -1, 4},      {8, 0x20, 1, 0},        {9, 0x2, 1, 1},
        {10, 0x808, -1, 6},     {11, 0x4000010, -1, 4}, {13, 0x600, -1, 3},     {14, 0x1400, -1, 2},
        {15, 0x20000, -1, 7},   {16, 0x1000, -1, 7},    {17, 0x100000, -1, 2},  {18, 0x80000, -1, 2},
        {19, 0xa00000, -1, 2},  {20, 0x2000, -1, 2},    {21, 0x4, -1, 2},       {22, 0x200000, -1, 2},
        {23, 0x800000, -1, 2},  {26, 0x20, 1, 0},       {27, 0x8000000, 32, 3},
    };
    Frame f;
    for (const Row& row : rows) {
        Z3D_RenderPass* p = f.deferred->passes[row.slot];
        ASSERT_NE(p, nullptr) << row.slot;
        EXPECT_EQ(p->selectionMask, row.mask) << row.slot;
        EXPECT_EQ(p->passId, row.id) << row.slot;
        EXPECT_EQ(p->stateWord, 0x64803002u) << row.slot;
        ASSERT_NE(p->packet, nullptr) << row.slot;
        EXPECT_EQ(p->packet->transformKind, row.drawMode) << row.slot;
        EXPECT_EQ(p->packet->layerMask, row.mask) << row.slot;
    }
    // The reflection pass has no block; 24 and 25 are not the table's.
    ASSERT_NE(f.deferred->passes[12], nullptr);
    EXPECT_EQ(f.deferred->passes[12]->packet, nullptr);
    EXPECT_EQ(f.deferred->passes[24], nullptr);
    EXPECT_EQ(f.deferred->passes[25], nullptr);
}

TEST(RenderPasses, OnlyThePassesWithoutAPerRunSetUpKeepTheirFlag) {
    Frame f;
    f.deferred->PreparePasses();
    for (uint32_t slot = 6; slot <= 27; ++slot) {
        Z3D_RenderPass* p = f.deferred->passes[slot];
        if (!p) continue;
        EXPECT_EQ(p->setUpDone, slot == 15 || slot == 16 ? 1u : 0u) << slot;
    }
}

TEST(RenderPasses, TheOpaquePassAfterLightingDrawsForwardLitOnlyInForwardMode) {
    struct Case {
        int32_t project;
        uint32_t layerBit, flagBit;
        uint8_t drawMode;
        uint8_t outputs;
    };
    const Case cases[] = {{1, 0x40, 0x2, 5, 0}, {2, 0x40, 0x2, 5, 0}, {5, 0, 0, 4, 3}};
    for (const Case& c : cases) {
        Frame f;
        f.r.projectId = c.project;
        Probe v(0);
        Z3D_Visual* items[] = {&v};
        Z3D_RenderPass* p = f.deferred->passes[Z3D_SlotOpaqueAfterLighting];
        p->Render(items, 1);
        EXPECT_EQ(p->packet->layerMask & 0x40, c.layerBit) << c.project;
        EXPECT_EQ(p->packet->flags & 0x2, c.flagBit) << c.project;
        EXPECT_EQ(p->packet->transformKind, c.drawMode) << c.project;
        EXPECT_EQ(p->extra, c.outputs) << c.project;
        EXPECT_EQ(p->selectionMask & 0x40, c.layerBit) << c.project;
    }
}

TEST(RenderPasses, TheZPrepassWithAnEmptyBucketNeitherClearsNorSwitchesPass) {
    Frame f;
    Z3D_RenderPass* p = f.deferred->passes[Z3D_SlotZPrepass];
    f.r.currentPass = f.r.defaultPass;
    p->Render(nullptr, 0);
    EXPECT_EQ(f.r.currentPass, f.r.defaultPass);
    Probe v(0x20);
    Z3D_Visual* items[] = {&v};
    p->Render(items, 1);
    EXPECT_EQ(f.r.currentPass, p);
    EXPECT_EQ(f.r.viewMode & Z3D_ModeZPrepass, 0u);
    EXPECT_EQ(f.events, (std::vector<std::string>{"d8"}));
}

// An off-screen view keeps its target while size and kind stay; a new one
// is taken when the kind turns to a cube. A view with an alias texture has
// the alias share each target it takes and draws into the alias, and the
// renderer's texture stamps tell users of the old one to look again.
TEST(ViewTarget, AViewpointTargetIsKeptWhileItFitsAndItsAliasSharesEachNewOne) {
    struct GpuFactory : TestPoolFactory {
        Z3D_Texture* Create(const Z3D_PoolTextureDesc& d, uint32_t w, uint32_t h, uint32_t f, uint32_t flags,
                            uint32_t levels) override {
            Z3D_Texture* t = TestPoolFactory::Create(d, w, h, f, flags, levels);
            if (t) t->gpuTexture = &gpu[made++ % 4];
            return t;
        }
        int gpu[4] = {};
        uint32_t made = 0;
    } factory;
    factory.supports = [](uint32_t, uint32_t) { return true; };
    Z3D_RenderTargetPool pool;
    pool.Init(&factory);
    Z3D_Renderer r;
    r.targetPool = &pool;
    Z3D_ViewDesc v;
    v.flags = Z3D_ViewDesc::Offscreen;
    v.target.words[0] = v.target.words[1] = 32;
    Z3D_Texture alias;
    alias.flags = Z3D_Texture::SharesTarget;
    v.target.alias = &alias;

    const uint32_t stamp = r.textureStamps[0], materials = Z3D_MaterialStamp;
    r.PrepareTarget(v);
    Z3D_Texture* first = v.target.slot;
    EXPECT_NE(Z3D_MaterialStamp, materials) << "the materials' passes bind the alias's new texture";
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(v.target.resolved, &alias);
    EXPECT_EQ(alias.gpuTexture, first->gpuTexture);
    EXPECT_EQ(alias.width, 32u);
    EXPECT_EQ(r.textureStamps[0], stamp + 1);
    EXPECT_EQ(r.textureStamps[1], r.textureStamps[0]);

    r.PrepareTarget(v);
    EXPECT_EQ(v.target.slot, first) << "same size and kind";
    EXPECT_EQ(r.textureStamps[0], stamp + 1);

    v.target.kind = Z3D_ViewTarget::KindCube;
    r.PrepareTarget(v);
    ASSERT_NE(v.target.slot, nullptr);
    EXPECT_NE(v.target.slot->flags & Z3D_Texture::Cube, 0u);
    EXPECT_EQ(alias.gpuTexture, v.target.slot->gpuTexture);
    EXPECT_NE(alias.flags & Z3D_Texture::Cube, 0u);
    EXPECT_EQ(r.textureStamps[0], stamp + 2);

    // Without an alias the target itself is drawn into.
    v.target.alias = nullptr;
    r.PrepareTarget(v);
    EXPECT_EQ(v.target.resolved, v.target.slot);
    pool.GiveBack(&v.target.slot);

    // A view made anew each frame keeps its target in its holder: the next
    // frame's copy of the view finds it there.
    Z3D_Texture* kept = nullptr;
    Z3D_ViewDesc frame1;
    frame1.flags = Z3D_ViewDesc::Offscreen;
    frame1.target.words[0] = frame1.target.words[1] = 16;
    frame1.target.alias = &alias;
    frame1.target.holder = &kept;
    Z3D_ViewDesc frame2 = frame1;
    r.PrepareTarget(frame1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(frame1.target.slot, nullptr) << "the view's own slot stays empty";
    const uint32_t made = factory.made;
    r.PrepareTarget(frame2);
    EXPECT_EQ(kept->width, 16u);
    EXPECT_EQ(factory.made, made) << "no target made for the second frame";
    EXPECT_EQ(alias.gpuTexture, kept->gpuTexture);
    // Let go, the alias shows the target no more.
    Z3D_UnshareTarget(alias);
    EXPECT_EQ(alias.gpuTexture, nullptr);
    pool.GiveBack(&kept);
    r.targetPool = nullptr;
}

// The cloud layer's scroll in a mix: the frame time, or while the world
// viewer's simulation stands still the time lerped between the sides whose
// scroll runs by itself.
TEST(LightingPresetOverlay, WhileTheSimulationStandsStillOnlyLayersWhoseScrollRunsMove) {
    struct Case {
        const char* name;
        bool viewer, still;
        uint32_t flagsA, flagsB;
        float t, rate;
    };
    const Case cases[] = {
        {"no world viewer", false, false, 1, 1, 0.25f, 1.0f},
        {"simulation running", true, false, 1, 1, 0.25f, 1.0f},
        {"still, both scroll", true, true, 3, 3, 0.25f, 1.0f},
        {"still, only the first scrolls", true, true, 3, 1, 0.25f, 0.75f},
        {"still, only the second scrolls", true, true, 1, 3, 0.25f, 0.25f},
        {"still, neither scrolls", true, true, 1, 1, 0.25f, 0.0f},
    };
    viewerkit::ScopedViewerHooks hooks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewerkit::FakeViewer viewer;
        if (c.still) viewer.simulatorFlags |= Z3D_WorldViewerInterface::FlagSimulationStill;
        hooks.Publish(c.viewer ? &viewer : nullptr);
        Z3D_LightingPreset a, b, mixed;
        a.overlayFlags = c.flagsA;
        b.overlayFlags = c.flagsB;
        for (Z3D_LightingPreset* p : {&a, &b}) {
            p->overlayVectorB[0] = 2.0f;
            p->overlayVectorB[1] = 4.0f;
            p->overlayVectorB[2] = p->overlayVectorB[3] = 100.0f;
        }
        mixed.BlendOverlay(a, b, c.t, 0.5f);
        hooks.Publish(nullptr);
        EXPECT_FLOAT_EQ(mixed.overlayScroll[0], 2.0f * 0.5f * c.rate);
        EXPECT_FLOAT_EQ(mixed.overlayScroll[1], 4.0f * 0.5f * c.rate);
    }
}

// Making a view current hands its preset's values to the renderer and the
// deferred renderer before it keeps the copy: a face the sun does not reach
// is lit by the preset's ambient colour, not left black.
TEST(SceneFrame, MakingAViewCurrentGivesTheRendererThePresetsAmbientFogDistanceAndDeferredValues) {
    Frame f;
    Z3D_ViewDesc v;
    Z3D_LightingPreset& p = v.preset;
    p.ambientColor = 0x00405060;
    p.thirdColor = 0x00ABCDEF;
    p.deferredSwitch = 1;
    p.deferredValue = 0.3f;
    p.lightWord = 0;
    p.viewDistance = 750.0f;
    p.fog.flags = 1;
    p.fog.density = 2.0f;
    p.fog.start = 0.25f;
    p.fog.end = 0.75f;
    f.deferred->SetLightBlockValue(1);
    f.r.MakeCurrent(v);
    EXPECT_EQ(f.r.ambientColor, 0x00405060u);
    EXPECT_EQ(f.r.fogEnabled, 1u);
    EXPECT_FLOAT_EQ(f.r.fog.density, 2.0f);
    EXPECT_FLOAT_EQ(f.r.fog.end, 0.75f);
    EXPECT_FLOAT_EQ(f.r.maxViewDistance, 750.0f);
    EXPECT_EQ(f.deferred->ambientOcclusion, 1u);
    EXPECT_FLOAT_EQ(f.deferred->ambientOcclusionValue, 0.3f);
    EXPECT_EQ(f.deferred->lightBlockValue, 0u);
    EXPECT_EQ(f.r.CurrentLightingPreset().thirdColor, 0x00ABCDEFu);
    // The next view's preset replaces every value, fog switched off again.
    Z3D_ViewDesc next;
    f.r.MakeCurrent(next);
    EXPECT_EQ(f.r.ambientColor, next.preset.ambientColor);
    EXPECT_EQ(f.r.fogEnabled, 0u);
    EXPECT_EQ(f.deferred->lightBlockValue, 1u);
    EXPECT_FLOAT_EQ(f.deferred->ambientOcclusionValue, 0.55f);
}

// The sun of a mix keeps the first side's colour, flags and intensity and
// the second side's cascade counts and switch; its level and every distance
// and bias are faded, the level truncated.
TEST(LightingPresetBlend, TheSunFadesItsLevelAndDistancesAndTakesEachSidesOwnFields) {
    Z3D_LightingPreset a, b, mixed;
    a.sun.color = 0x112233;
    a.sun.intensity = 2.0f;
    a.sun.shadows = 0;
    a.sun.level = 100;
    a.sun.cascadeCount = 1;
    a.sun.maxShadowDistance = 100.0f;
    a.sun.perViewport[4][5] = 2.0f;
    a.sun.vsmLightBleedingScale = 0.0f;
    b.sun.color = 0x445566;
    b.sun.intensity = 8.0f;
    b.sun.level = 201;
    b.sun.cascadeCount = 3;
    b.sun.cascadeStart = 2;
    b.sun.maxShadowDistance = 300.0f;
    b.sun.volumeMax[2] = 400.0f;
    b.sun.perViewport[4][5] = 4.0f;
    b.sun.vsmLightBleedingScale = 1.0f;
    b.sun.enabled = 1;
    mixed.BlendSun(a, b, 0.5f);
    const Z3D_SunParams& s = mixed.sun;
    EXPECT_EQ(s.level, 150) << "150.5, truncated";
    EXPECT_EQ(s.color, 0x112233u);
    EXPECT_FLOAT_EQ(s.intensity, 2.0f);
    EXPECT_EQ(s.shadows, 0);
    EXPECT_EQ(s.cascadeCount, 3);
    EXPECT_EQ(s.cascadeStart, 2);
    EXPECT_EQ(s.enabled, 1u);
    EXPECT_FLOAT_EQ(s.maxShadowDistance, 200.0f);
    EXPECT_FLOAT_EQ(s.volumeMax[2], 300.0f);
    EXPECT_FLOAT_EQ(s.perViewport[4][5], 3.0f);
    EXPECT_FLOAT_EQ(s.vsmLightBleedingScale, 0.5f);
}

// The sky of a mix: its word from the second side, every colour, shape and
// layer value faded, and the mixed offsets advanced by the faded speeds
// times the frame time, keeping only their fraction.
TEST(LightingPresetBlend, TheSkyFadesItsValuesAndItsScrollOffsetsStayWithinOneTurn) {
    struct Case {
        const char* name;
        float speedA, speedB, t, frameTime, start, offset;
    };
    const Case cases[] = {
        {"half way between two speeds", 1.0f, 3.0f, 0.5f, 0.1f, 0.0f, 0.2f},
        {"past a whole turn", 4.0f, 4.0f, 1.0f, 0.3f, 0.0f, 0.2f},
        {"backwards past a whole turn", -4.0f, -4.0f, 0.0f, 0.3f, -0.5f, -0.7f},
        {"a long frame", 100.0f, 100.0f, 1.0f, 10.25f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Z3D_LightingPreset a, b, mixed;
        a.sky.layers[2][1] = c.speedA;
        b.sky.layers[2][1] = c.speedB;
        b.skyWord = 1;
        a.sky.firstColor[0] = 0.0f;
        b.sky.firstColor[0] = 1.0f;
        a.sky.horizonValue = 2.0f;
        b.sky.horizonValue = 4.0f;
        mixed.sky.scrollOffsets[2][1] = c.start;
        mixed.BlendSky(a, b, c.t, c.frameTime);
        EXPECT_EQ(mixed.skyWord, 1u);
        EXPECT_FLOAT_EQ(mixed.sky.firstColor[0], c.t);
        EXPECT_FLOAT_EQ(mixed.sky.horizonValue, 2.0f + 2.0f * c.t);
        EXPECT_FLOAT_EQ(mixed.sky.layers[2][1], c.speedA + c.t * (c.speedB - c.speedA));
        EXPECT_NEAR(mixed.sky.scrollOffsets[2][1], c.offset, 1e-4f);
        for (const auto& layer : mixed.sky.scrollOffsets)
            for (float o : layer) {
                EXPECT_GT(o, -1.0f);
                EXPECT_LT(o, 1.0f);
            }
    }
}

// The overlay textures and the environment table are the second side's whole.
TEST(LightingPresetBlend, OverlayTexturesAndTheEnvironmentTableComeFromTheSecondSide) {
    Z3D_LightingPreset a, b, mixed;
    Z3D_Texture cube;
    for (uint32_t i = 0; i < 4; ++i) {
        a.overlayTextures[i] = 0x0A000000 + i;
        b.overlayTextures[i] = 0x0B000000 + i;
        a.environmentColors[i] = 0xAA;
        b.environmentColors[i] = 0xB0 + i;
        a.environmentTextures[i] = 0x0C000000;
    }
    a.environmentCount = 4;
    b.environmentCount = 1;
    b.environmentTextures[0] = 0x0D000000;
    b.environmentImages[0] = &cube;
    mixed.CopyOverlayTextures(a, b, 0.25f);
    mixed.CopyEnvironmentTable(a, b, 0.25f);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mixed.overlayTextures[i], 0x0B000000 + i);
        EXPECT_EQ(mixed.environmentColors[i], 0xB0 + i);
    }
    EXPECT_EQ(mixed.environmentCount, 1u);
    EXPECT_EQ(mixed.environmentTextures[0], 0x0D000000u);
    EXPECT_EQ(mixed.environmentTextures[1], 0u);
    EXPECT_EQ(mixed.environmentImages[0], &cube);
}

}  // namespace
