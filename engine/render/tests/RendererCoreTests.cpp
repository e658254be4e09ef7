// The renderer core's own parts: the lock's per-thread count, the frame
// resources and the render thread's stop, the material template manager
// and the default material, the frame start's device and shader steps, the
// texture registry's steps in the frame operations and the instance-data
// texture pair.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DeviceKit.h"
#include "MaterialKit.h"
#include "render/materials/BasicOpaque.h"
#include "core/Allocator.h"
#include "render/device/InstanceData.h"
#include "render/visuals/LevelOfDetail.h"
#include "render/materials/Material.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/MeshGeometry.h"
#include "render/device/PacketDrawer.h"
#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"
#include "render/scene/TextureRegistry.h"
#include "render/scene/ViewDesc.h"
#include "render/visibility/VisibilityManager.h"
#include "render/visuals/VisualClass.h"
#include "testing/TempDir.h"

namespace {

using namespace std::chrono_literals;

TEST(RendererCore, TheLockCountsItsRecursionOnTheCallingThreadOnly) {
    Z3D_Renderer r;
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 0u);
    r.Lock();
    r.Lock();
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 2u);
    uint32_t other = 99;
    std::thread([&] { other = Z3D_Renderer::ThreadSlot(0); }).join();
    EXPECT_EQ(other, 0u);
    r.Unlock();
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 1u);
    r.Unlock();
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 0u);

    // The frame resources start both slots of the thread again; an unlock
    // the count does not know of still lets the mutex go.
    r.Lock();
    Z3D_Renderer::ThreadSlot(1) = 5;
    ASSERT_TRUE(r.CreateFrameResources());
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 0u);
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(1), 0u);
    r.Unlock();
    EXPECT_EQ(Z3D_Renderer::ThreadSlot(0), 0u);
    auto taken = std::async(std::launch::async, [&] {
        r.Lock();
        const uint32_t depth = Z3D_Renderer::ThreadSlot(0);
        r.Unlock();
        return depth;
    });
    if (taken.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the mutex is still held";
        r.Unlock();
    }
    EXPECT_EQ(taken.get(), 1u);
    r.ReleaseBase();
}

TEST(RendererCore, TheReleaseStopsARenderThreadThroughItsStopFlagAndTheStartEvent) {
    Z3D_Renderer r;
    ASSERT_TRUE(r.CreateFrameResources());
    struct Loop {
        Z3D_Renderer* renderer;
        SysThread* thread;
        uint32_t turns = 0;
    } loop{&r, new SysThread};
    // Renders nothing: waits for a frame until it is told to stop.
    const SysThread::Procedure procedure = [](void* argument) -> uint32_t {
        auto* l = static_cast<Loop*>(argument);
        for (int i = 0; i < 3; ++i) {
            l->renderer->startJob.Wait(5000);
            if (l->thread->IsStopRequested()) return 7;
            ++l->turns;
        }
        return 0;
    };
    ASSERT_TRUE(loop.thread->Start(procedure, "Z3D_Render", &loop, -1, SYS_PriorityNormal, 0x40000, false));
    r.renderThread = loop.thread;
    r.ReleaseBase();
    EXPECT_EQ(r.renderThread, nullptr);
    EXPECT_EQ(loop.turns, 0u);  // woken once, by the release, and stopped
    EXPECT_FALSE(r.startJob.IsOpen());
    EXPECT_FALSE(r.finishJob.IsOpen());
    // Without a thread the step does nothing.
    r.ReleaseBase();
}

TEST(RendererCore, TheDefaultMaterialGetsOneBasicOpaqueLayerOnceTheClassesResolved) {
    // Resolved with every other class before the layer is made.
    materialkit::KitTemplate probe("Z3D_material_KitResolveProbe");
    Z3D_Renderer r;
    ASSERT_TRUE(r.CreateFrameResources());
    ASSERT_TRUE(Z3D_PublishMatTemplateManager());
    Z3D_MatTemplateManager* manager = Z3D_GetMatTemplateManager();
    ASSERT_NE(manager, nullptr);
    Z3D_MultiMaterial* m = r.defaultMaterial;
    ASSERT_NE(m, nullptr);
    m->flagMask = 0xFF;  // stale until the layer is made
    EXPECT_EQ(r.GetDefaultMaterial(), m);
    ASSERT_NE(m->Layer(0), nullptr);
    EXPECT_EQ(&m->Layer(0)->GetTemplate(), &Z3D_BasicOpaqueTemplate());
    EXPECT_EQ(m->flagMask, 0x8000062u) << "the layer's flags and the base flags' bit 1";
    EXPECT_EQ(probe.resolves, 1u);
    Z3D_Material* const layer = m->Layer(0);
    EXPECT_EQ(r.GetDefaultMaterial(7), m);
    EXPECT_EQ(m->Layer(0), layer);
    EXPECT_EQ(probe.resolves, 1u);
    r.ReleaseBase();
    EXPECT_EQ(r.defaultMaterial, nullptr);
    Z3D_ReleaseMatTemplateManager();
}

TEST(RendererCore, TheTemplateManagerIsPublishedOnceAndGoesWhicheverShutDownComesFirst) {
    com::ClassRecord* record = Z3D_MatTemplateManager::ClassRecord();
    enum Order { RendererFirst, ServicesFirst, SomeoneElses };
    for (Order order : {RendererFirst, ServicesFirst, SomeoneElses}) {
        Z3D_MatTemplateManager* theirs = nullptr;
        if (order == SomeoneElses) {
            theirs = new Z3D_MatTemplateManager;
            ASSERT_TRUE(com::ClassManager::Get().Publish(theirs, Z3D_MatTemplateManager::InterfaceName));
        }
        ASSERT_TRUE(Z3D_PublishMatTemplateManager());
        Z3D_MatTemplateManager* published = Z3D_GetMatTemplateManager();
        ASSERT_NE(published, nullptr);
        if (theirs) {
            EXPECT_EQ(published, theirs) << "a second manager was published";
        }
        ASSERT_TRUE(Z3D_PublishMatTemplateManager());
        EXPECT_EQ(Z3D_GetMatTemplateManager(), published) << order;
        EXPECT_EQ(record->instance, published);
        EXPECT_STREQ(record->interfaceName, Z3D_MatTemplateManager::InterfaceName);
        if (order == ServicesFirst) com::ClassManager::Get().ReleaseServices();
        Z3D_ReleaseMatTemplateManager();  // never a second delete (the sanitizer build checks)
        if (order == SomeoneElses) {
            EXPECT_EQ(Z3D_GetMatTemplateManager(), theirs) << "someone else's manager was taken away";
            com::ClassManager::Get().Unpublish(Z3D_MatTemplateManager::InterfaceName);
            delete theirs;
        }
        EXPECT_EQ(Z3D_GetMatTemplateManager(), nullptr) << order;
        EXPECT_EQ(record->instance, nullptr) << order;
        if (order == RendererFirst) {
            EXPECT_EQ(record->interfaceName, nullptr);
        }
    }
}

class RendererCoreDeviceTest : public devicekit::RendererDeviceTest {
protected:
    void TearDown() override {
        Z3D_ReleaseMatTemplateManager();
        RendererDeviceTest::TearDown();
    }
    void Frame() { ASSERT_TRUE(Z3D_RenderDeviceFrame()); }
};

TEST_F(RendererCoreDeviceTest, EachFrameStartResolvesTheUnresolvedTemplatesAndFreesTheLastFramesQueries) {
    // Without an effect file a class stays unresolved and is asked again.
    materialkit::KitTemplate unresolved("Z3D_material_KitFrame");
    ASSERT_TRUE(Z3D_PublishMatTemplateManager());
    ASSERT_TRUE(Z3D_GetMatTemplateManager()->Register(&unresolved));
    for (uint32_t frame = 1; frame <= 3; ++frame) {
        const int32_t first = device->AllocOcclusionQuery(), second = device->AllocOcclusionQuery();
        ASSERT_GE(first, 0);
        EXPECT_NE(second, first);
        Frame();
        EXPECT_EQ(unresolved.resolves, frame);
        // Free again: the next one taken is the highest index once more.
        EXPECT_EQ(device->AllocOcclusionQuery(), first) << frame;
        device->ResetOcclusionQueries();
    }
    Z3D_ReleaseMatTemplateManager();  // before the template goes
}

TEST_F(RendererCoreDeviceTest, InitTakesTheGlobalDeviceWithItsTargetCapabilitiesAndRendersInline) {
    r->ReleaseDevice();
    Z3D_Device* const global = g_Z3DDevice;
    g_Z3DDevice = nullptr;
    EXPECT_EQ(r->Init(nullptr, 0, 1), 0u);
    EXPECT_EQ(r->Device(), nullptr);
    g_Z3DDevice = global;
    r->independentBitDepths = 7;
    r->readableDepth = 7;
    ASSERT_EQ(r->Init(nullptr, 0, 1), 1u);
    EXPECT_EQ(r->Device(), device->D3D());
    // The adapter writes colour targets of different depths in one set.
    EXPECT_TRUE(device->HasIndependentRtBitDepths());
    EXPECT_EQ(r->independentBitDepths, 1u);
    ASSERT_NE(r->targetPool, nullptr);
    EXPECT_EQ(r->readableDepth, uint32_t(r->targetPool->support[0][13]));
    EXPECT_FALSE(r->threaded);
}

TEST_F(RendererCoreDeviceTest, TheUtilityEffectIsLookedUpEveryFrameAndItsTechniquesOnce) {
    // As at the first frame of the run.
    r->utilsLookedUp = false;
    std::memset(r->utilsTechniques, kZ3D_TechniqueNotFound, sizeof r->utilsTechniques);
    r->utilsMrt1 = 0;
    r->utilsEffect = kZ3D_EffectNotFound;
    const uint8_t effect = Z3D_FindEffect("core/utils.fx");
    ASSERT_NE(effect, kZ3D_EffectNotFound);
    Frame();
    EXPECT_EQ(r->utilsEffect, effect);
    EXPECT_TRUE(r->utilsLookedUp);
    EXPECT_EQ(r->utilsTechniques[Z3D_Renderer::TechCopy], Z3D_FindTechnique(effect, "tech_Copy"));
    EXPECT_NE(r->utilsTechniques[Z3D_Renderer::TechCopy], kZ3D_TechniqueNotFound);
    EXPECT_EQ(r->utilsTechniques[Z3D_Renderer::TechFillConst], Z3D_FindTechnique(effect, "tech_FillConst"));
    EXPECT_EQ(r->utilsTechniques[Z3D_Renderer::TechMulAdd], kZ3D_TechniqueNotFound);  // not in this data
    EXPECT_EQ(r->utilsMrt1, Z3D_ShaderDefine::Find(effect, "USE_MRT1"));
    EXPECT_NE(r->utilsMrt1, 0u);

    // The effect id is taken again at every frame, the techniques are not.
    const uint8_t marked = 99;
    r->utilsTechniques[Z3D_Renderer::TechMulAdd] = marked;
    r->utilsEffect = 200;
    Frame();
    EXPECT_EQ(r->utilsEffect, effect);
    EXPECT_EQ(r->utilsTechniques[Z3D_Renderer::TechMulAdd], marked);
}

class NoShaderDataTest : public RendererCoreDeviceTest {
protected:
    bool WithShaderData() const override { return false; }
};

TEST_F(NoShaderDataTest, WithoutTheUtilityEffectNothingIsLookedUpAndFramesStillDraw) {
    ASSERT_EQ(Z3D_FindEffect("core/utils.fx"), kZ3D_EffectNotFound);
    for (int frame = 0; frame < 2; ++frame) {
        Frame();
        EXPECT_EQ(r->utilsEffect, kZ3D_EffectNotFound);
        EXPECT_FALSE(r->utilsLookedUp);
        for (uint8_t t : r->utilsTechniques) EXPECT_EQ(t, kZ3D_TechniqueNotFound);
        EXPECT_EQ(r->utilsMrt1, 0u);
    }
}

TEST_F(RendererCoreDeviceTest, ProjectOneLocksWithoutTheDeviceAndOtherProjectsTakeItWhenMultithreaded) {
    struct Case {
        int32_t project;
        uint32_t forward;
        bool threaded;  // and so the device lock taken by the renderer's
    };
    for (const Case c : {Case{1, 1, false}, Case{3, 1, true}, Case{2, 0, true}}) {
        r->forwardShading = 0;
        r->threaded = true;  // as the program asks
        r->SetupForProject(c.project);
        EXPECT_EQ(r->forwardShading, c.forward) << c.project;
        EXPECT_EQ(r->threaded, c.threaded) << c.project;
        const auto deviceFree = [&] {
            bool free = false;
            std::thread([&] {
                free = device->TryLock();
                if (free) device->Unlock();
            }).join();
            return free;
        };
        r->Lock();
        EXPECT_EQ(deviceFree(), !c.threaded) << c.project;
        r->Unlock();
        EXPECT_TRUE(deviceFree()) << c.project;
        r->ReleaseWorldViewer();  // its textures live on this test's device
    }
    r->threaded = false;
    r->forwardShading = 0;
}

TEST_F(RendererCoreDeviceTest, ProjectOneMarksItsGpuWaitsAndTheGpuIsAwaitedOnceAFrameUnlessForced) {
    // Without a host nothing is registered and the markers stay empty.
    r->gpuFinishMarker = r->occlusionQueriesMarker = {};
    r->SetupForProject(1);
    EXPECT_EQ(r->gpuFinishMarker.Id(), 0u);
    EXPECT_EQ(r->occlusionQueriesMarker.Id(), 0u);
    r->ReleaseWorldViewer();

    devicekit::RecordingHost host(0x77);
    devicekit::RecordingProfiler& profiler = host.profiler;
    r->SetupForProject(3);
    EXPECT_TRUE(profiler.names.empty()) << "only project 1 marks its waits";
    r->SetupForProject(1);
    // No world viewer is registered here: its own markers are the game's
    // (the world viewer's tests count them).
    ASSERT_EQ(profiler.names.size(), 2u);
    EXPECT_EQ(r->gpuFinishMarker.Id(), uint64_t(8) << 32 | 0x77);
    EXPECT_EQ(r->occlusionQueriesMarker.Id(), uint64_t(9) << 32 | 0x77);
    const int64_t gpuFinish = int64_t(r->gpuFinishMarker.Id());

    struct Call {
        bool newFrame, force;
        bool waits;
    };
    const Call calls[] = {
        {true, true, true},    // forced: whatever the last wait was
        {false, false, false},  // again in the same frame
        {false, true, true},    // forced again
        {true, false, true},    // the next frame
        {false, false, false},
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        if (calls[i].newFrame) ++r->frameCounter;
        profiler.calls.clear();
        device->Lock();
        r->WaitGpuFinish(calls[i].force);
        d3d9compat::DetachContext(device->D3D());
        device->Unlock();
        // The scope opens and closes around the wait.
        const std::vector<int64_t> scope = calls[i].waits ? std::vector<int64_t>{gpuFinish, -gpuFinish}
                                                          : std::vector<int64_t>{};
        EXPECT_EQ(profiler.calls, scope) << "call " << i;
    }
    r->ReleaseWorldViewer();
    r->threaded = false;
    r->forwardShading = 0;
    r->gpuFinishMarker = r->occlusionQueriesMarker = {};
}

// The renderer as the program makes it: created, initialised on the
// display's device, shut down.
class RendererLifeTest : public devicekit::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        r = Z3D_CreateRenderer();
        ASSERT_EQ(Z3D_InitRenderer(nullptr, 0, 1), 1u);
    }
    void TearDown() override {
        if (!shutDown_) Z3D_ShutdownRenderer();
        DisplayTest::TearDown();
    }
    void ShutDown() {
        Z3D_ShutdownRenderer();
        shutDown_ = true;
    }
    void Frame(uint32_t views) {
        Z3D_ViewDesc view;
        for (uint32_t i = 0; i < views; ++i) ASSERT_TRUE(r->QueueView(view));
        r->SubmitFrame(0, 0);  // drawn inline
        ASSERT_TRUE(r->presentedSinceReset);
    }
    Z3D_Renderer* r = nullptr;
    bool shutDown_ = false;
};

// The renderer lives from its creation to its shut-down, on the engine heap,
// held by both globals; a second life begins as the first did.
TEST(RendererGlobals, CreationSetsBothGlobalsAndShutDownClearsThemLifeAfterLife) {
    ASSERT_EQ(Z3D_GetRenderer(), nullptr);
    for (int life = 0; life < 2; ++life) {
        SCOPED_TRACE(life);
        Z3D_Renderer* r = Z3D_CreateRenderer();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(g_Z3DRenderer, r);
        EXPECT_EQ(g_Z3DRendererBase, static_cast<Z3D_RendererBase*>(r));
        EXPECT_EQ(Z3D_GetRenderer(), r);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(r) % 16, 0u);
        EXPECT_TRUE(mem::GetAllocator().Owns(r));
        EXPECT_GE(mem::GetAllocator().BlockSize(r), sizeof(Z3D_Renderer));
        // A fresh object each life, not what the last life left.
        EXPECT_EQ(r->lodOffset, 0u);
        r->lodOffset = 3;
        EXPECT_EQ(Z3D_CreateRenderer(), r);  // the one renderer stays the one
        EXPECT_NE(g_Z3D_TextureRegistry, nullptr);
        Z3D_ShutdownRenderer();
        EXPECT_EQ(g_Z3DRenderer, nullptr);
        EXPECT_EQ(g_Z3DRendererBase, nullptr);
        EXPECT_EQ(Z3D_GetRenderer(), nullptr);
        EXPECT_EQ(g_Z3D_TextureRegistry, nullptr);
        Z3D_ShutdownRenderer();  // nothing left to shut down
        Z3D_DestroyRenderer();
    }
}

// Before the renderer is made and after it is gone, its callers answer as
// for an empty screen and change nothing.
TEST(RendererGlobals, CallersWithoutARendererDoNothingHarmful) {
    ASSERT_EQ(Z3D_GetRenderer(), nullptr);
    Z3D_SetCommandList(2);
    { Z3D_RendererLock lock; }
    uint32_t w = 7, h = 7;
    Z3D_GetScreenSize(&w, &h);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    float uv[4] = {};
    Z3D_GetScreenUvScaleOffset(uv, true);
    EXPECT_EQ((std::vector<float>(uv, uv + 4)), (std::vector<float>{0.5f, -0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(Z3D_ChooseLod(1, 0xFF), 1);  // no offset
    // No screen: a viewport of one pixel at the origin.
    Z3D_Viewport viewport;
    viewport.SetRect(0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ((std::vector<uint32_t>{viewport.rect.x, viewport.rect.y, viewport.rect.width, viewport.rect.height}),
              (std::vector<uint32_t>{0, 0, 1, 1}));
    EXPECT_EQ(Z3D_InitRenderer(nullptr, 0, 1), 0u);
    EXPECT_FALSE(Z3D_RenderDeviceFrame());
    EXPECT_FALSE(Z3D_ApplyWindowSize(64, 32));
    EXPECT_EQ(Z3D_GetRenderer(), nullptr);
}

TEST_F(RendererLifeTest, TheTextureRegistryStepsComeWithTheViewsTheResetAndTheShutDown) {
    Z3D_TextureRegistry* registry = g_Z3D_TextureRegistry;
    ASSERT_NE(registry, nullptr);
    EXPECT_GE(registry->slots.Capacity(), 200u);
    EXPECT_EQ(registry->slots.Count(), 0u);
    struct Step {
        const char* what;
        uint32_t views;  // a frame of that many views, or
        bool reset;      // the frame state reset
        bool paused;
        uint32_t updates, resets;  // the steps that ran
    };
    const Step steps[] = {
        {"three views", 3, false, false, 3, 0},
        {"no views", 0, false, false, 0, 0},
        {"frame state reset", 0, true, false, 0, 1},
        {"paused", 2, false, true, 0, 0},
        {"one view", 1, false, false, 1, 0},
    };
    for (const Step& s : steps) {
        registry->paused = s.paused;
        const uint32_t updates = registry->animationUpdates, resets = registry->animationResets;
        if (s.reset) r->ResetFrameState();
        else Frame(s.views);
        EXPECT_EQ(registry->animationUpdates - updates, s.updates) << s.what;
        EXPECT_EQ(registry->animationResets - resets, s.resets) << s.what;
    }

    // At shut-down a texture's own GPU data goes; an alias's target is not
    // its to release.
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = d.height = 4;
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, 0);
    Z3D_Texture own, alias;
    own.gpuTexture = Z3D_CreateGpuTexture(d);
    ASSERT_NE(own.gpuTexture, nullptr);
    alias.flags = Z3D_TextureRegistry::RenderTargetAlias;
    Z3D_GpuTexture* target = Z3D_GpuOf(r->backBufferColor);
    ASSERT_NE(target, nullptr);
    alias.gpuTexture = target;
    target->AddReference();
    ASSERT_TRUE(registry->slots.Push(&own));
    ASSERT_TRUE(registry->slots.Push(nullptr));  // a released slot
    ASSERT_TRUE(registry->slots.Push(&alias));
    ShutDown();
    EXPECT_EQ(g_Z3D_TextureRegistry, nullptr);
    EXPECT_EQ(own.gpuTexture, nullptr);
    EXPECT_EQ(alias.gpuTexture, nullptr);
    EXPECT_EQ(target->refCount, 1u);  // only the reference taken above is left
    target->DropReference();
}

TEST_F(RendererLifeTest, ASecondRendererAfterTheShutDownInitialisesAndDrawsOnTheSameDisplay) {
    Frame(1);
    ShutDown();
    ASSERT_EQ(Z3D_GetRenderer(), nullptr);
    EXPECT_FALSE(Z3D_RenderDeviceFrame());  // no renderer, no frame
    r = Z3D_CreateRenderer();
    ASSERT_NE(r, nullptr);
    shutDown_ = false;
    ASSERT_EQ(Z3D_InitRenderer(nullptr, 0, 1), 1u);
    EXPECT_EQ(r->Device(), device->D3D());
    Frame(2);
    EXPECT_EQ(r->submittedFrames, 1u);
}

TEST_F(RendererLifeTest, ThePacketDrawerGoesWithTheRendererAndANewOneLooksItsShadersUpAgain) {
    Z3D_PacketDrawer* drawer = Z3D_GetPacketDrawer();
    ASSERT_NE(drawer->trilinear, nullptr);  // made by the initialisation
    EXPECT_EQ(drawer->trilinear->desc.filter, 6u);
    // As if the depth pre-pass effect had been found.
    drawer->depthEffect = 7;
    drawer->fast.technique = 2;
    ShutDown();
    // The sampler lived in the device's caches, the ids in the shader data.
    EXPECT_EQ(drawer->trilinear, nullptr);
    EXPECT_EQ(drawer->depthEffect, 255u);
    EXPECT_EQ(drawer->fast.technique, 143u);
    drawer->depthEffect = 7;
    EXPECT_EQ(Z3D_PacketDrawer::Create(), drawer);
    EXPECT_EQ(drawer->depthEffect, 255u);
    Z3D_PacketDrawer::Destroy();
}

TEST_F(RendererLifeTest, TheThreeServicesLiveWithTheRendererAndTheVisibilityFrameHearsOfEveryView) {
    struct Service {
        const char* interfaceName;
        com::ClassRecord* record;
    };
    const Service services[] = {
        {Z3D_VisibilityManager::InterfaceName, Z3D_VisibilityManager::ClassRecord()},
        {Z3D_MatTemplateManager::InterfaceName, Z3D_MatTemplateManager::ClassRecord()},
        {Z3D_VisualManager::InterfaceName, Z3D_VisualManager::ClassRecord()},
    };
    for (const Service& s : services) {
        com::Object* published = com::ClassManager::Get().FindService(s.interfaceName);
        ASSERT_NE(published, nullptr) << s.interfaceName;
        EXPECT_EQ(s.record->instance, published) << s.interfaceName;
        EXPECT_STREQ(s.record->interfaceName, s.interfaceName);
    }
    EXPECT_STREQ(Z3D_VisualManager::InterfaceName, "Z3D_VisualManager_Interface");
    EXPECT_STREQ(Z3D_VisibilityManager::InterfaceName, "Z3D_VisibilityManager_Interface");
    // The visual manager took the registered classes, the kernel's sectors
    // reach the published visibility manager.
    ASSERT_NE(Z3D_GetVisualManager(), nullptr);
    EXPECT_EQ(Z3D_GetVisualManager()->ClassCount(), Z3D_VisualClassCount());
    auto* visibility = dynamic_cast<Z3D_VisibilityManager*>(
        com::ClassManager::Get().FindService(Z3D_VisibilityManager::InterfaceName));
    ASSERT_NE(visibility, nullptr);
    EXPECT_EQ(&Z3D_BuiltInVisibility(), visibility);
    Z3D_SectorDesc sector;
    sector.number = 5;
    Z3D_GetVisibilityManager()->AddSector(sector);
    ASSERT_EQ(visibility->Sectors().size(), 1u);
    EXPECT_EQ(visibility->Sectors()[0].number, 5);

    Z3D_VisibilityFrame* frame = r->visibilityFrame;
    ASSERT_NE(frame, nullptr);
    const uint32_t views = frame->views;
    Frame(3);
    EXPECT_EQ(frame->views, views + 3);
    Frame(0);
    EXPECT_EQ(frame->views, views + 3);

    ShutDown();
    EXPECT_EQ(Z3D_GetRenderer(), nullptr);
    for (const Service& s : services) {
        EXPECT_EQ(com::ClassManager::Get().FindService(s.interfaceName), nullptr) << s.interfaceName;
        EXPECT_EQ(s.record->instance, nullptr) << s.interfaceName;
        EXPECT_EQ(s.record->interfaceName, nullptr) << s.interfaceName;
    }
    EXPECT_NE(&Z3D_BuiltInVisibility(), static_cast<Z3D_SectorVisibility*>(visibility));
}

// Float4 texels of a texture as the GPU has them: blitted into a float
// target and read back from there.
std::vector<float> TexelsOnTheGpu(Z3D_Renderer* r, Z3D_Texture* source, uint32_t width, uint32_t height) {
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::RenderTarget | Z3D_TextureDesc::Sampled;
    d.width = uint16_t(width);
    d.height = uint16_t(height);
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, Z3D_InstanceDataTextures::FormatCode);
    Z3D_Texture target;
    target.flags = 0x40000;  // render target
    target.AttachGpuTexture(Z3D_CreateGpuTexture(d));
    std::vector<float> out(size_t(width) * height * 4, -1.0f);
    auto* texture = static_cast<IDirect3DTexture9*>(Z3D_GpuOf(source)->object);
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = Z3D_GpuOf(&target) ? Z3D_GpuOf(&target)->GetSurface() : nullptr;
    g_Z3DDevice->Lock();
    if (texture && to && texture->GetSurfaceLevel(0, &from) == D3D_OK) {
        EXPECT_EQ(g_Z3DDevice->D3D()->StretchRect(from, nullptr, to, nullptr, D3DTEXF_NONE), D3D_OK);
        from->Release();
        EXPECT_TRUE(r->ReadTexture(&target, out.data(), width * 16, width, height, 0, 0, false));
    }
    d3d9compat::DetachContext(g_Z3DDevice->D3D());
    g_Z3DDevice->Unlock();
    if (Z3D_GpuOf(&target)) Z3D_GpuOf(&target)->DropReference();
    return out;
}

TEST_F(RendererLifeTest, TheInstanceDataPairAlternatesAtEachFrameEndAndItsTexelsReachTheGpu) {
    Z3D_InstanceDataTextures* pair = g_Z3D_InstanceData;
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->width, 3u * 35u);
    EXPECT_EQ(pair->height, 150u);
    for (Z3D_Texture* t : pair->textures) {
        ASSERT_NE(Z3D_GpuOf(t), nullptr);
        EXPECT_EQ(Z3D_GpuOf(t)->Width(), pair->width);
        EXPECT_EQ(Z3D_GpuOf(t)->Height(), pair->height);
        EXPECT_EQ(Z3D_GpuOf(t)->FormatCode(), Z3D_InstanceDataTextures::FormatCode);
    }
    EXPECT_NE(pair->textures[0], pair->textures[1]);

    // Instance i of frame f: its three texels hold (f, i, row, 0.5).
    const auto value = [](uint32_t frame, uint32_t instance, uint32_t texel, uint32_t channel) {
        const float v[4] = {float(frame), float(instance), float(texel), 0.5f};
        return v[channel];
    };
    const uint32_t instances = 40;  // past the first texture row
    const auto write = [&](uint32_t frame) {
        uint32_t pitch = 0;
        g_Z3DDevice->Lock();
        float* texels = pair->Map(&pitch);
        ASSERT_NE(texels, nullptr);
        ASSERT_GE(pitch, pair->width * 16);
        uint32_t again = 0;
        EXPECT_EQ(pair->Map(&again), nullptr) << "mapped twice";
        for (uint32_t i = 0; i < instances; ++i) {
            auto* at = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(texels) + (i / 35) * pitch) + (i % 35) * 12;
            for (uint32_t t = 0; t < 3; ++t)
                for (uint32_t c = 0; c < 4; ++c) at[t * 4 + c] = value(frame, i, t, c);
        }
        pair->Unmap(instances);
        d3d9compat::DetachContext(g_Z3DDevice->D3D());
        g_Z3DDevice->Unlock();
        EXPECT_EQ(pair->written, instances);
    };
    Z3D_Texture* written[2] = {};
    for (uint32_t f = 0; f < 3; ++f) {
        EXPECT_EQ(pair->slot, f % 2) << f;
        EXPECT_EQ(pair->written, 0u) << f;
        if (f == 2) break;
        written[f] = pair->Current();
        write(f);
        const uint32_t frames = pair->frameCount;
        Frame(0);
        EXPECT_EQ(pair->frameCount, frames + 1);
    }
    EXPECT_EQ(written[0], pair->textures[0]);
    EXPECT_EQ(written[1], pair->textures[1]);
    for (uint32_t s = 0; s < 2; ++s) {
        const std::vector<float> gpu = TexelsOnTheGpu(r, written[s], pair->width, pair->height);
        for (uint32_t i = 0; i < instances; ++i)
            for (uint32_t t = 0; t < 3; ++t)
                for (uint32_t c = 0; c < 4; ++c) {
                    const size_t at = (size_t(i / 35) * pair->width + (i % 35) * 3 + t) * 4 + c;
                    ASSERT_NEAR(gpu[at], value(s, i, t, c), 1e-4) << "slot " << s << " instance " << i;
                }
    }
    ShutDown();
    EXPECT_EQ(g_Z3D_InstanceData, nullptr);
}

// A mesh's instance data: `count` instances, instance i's three texels
// (i, row, 2.5, 1) from the texel pointer it is given.
struct InstanceList {
    uint32_t count;
    uint32_t answered;  // what the mesh says it wrote
};

TEST_F(RendererLifeTest, AMeshWritesItsInstanceDataIntoThisFramesTextureAndTheGpuHasIt) {
    Z3D_InstanceDataTextures* pair = g_Z3D_InstanceData;
    ASSERT_NE(pair, nullptr);
    const uint32_t perRow = pair->width / 3, capacity = perRow * pair->height;
    Z3D_MeshGeometry mesh;
    mesh.writeInstanceData = [](Z3D_MeshGeometry&, const void* data, float* texels, uint32_t pitch,
                                uint32_t limit) -> uint32_t {
        const auto* list = static_cast<const InstanceList*>(data);
        const uint32_t perRow = g_Z3D_InstanceData->width / 3;
        for (uint32_t i = 0; i < list->count && i < limit; ++i) {
            auto* at = reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(texels) + (i / perRow) * pitch) +
                       (i % perRow) * 12;
            for (uint32_t t = 0; t < 3; ++t) {
                const float v[4] = {float(i), float(t), 2.5f, 1.0f};
                std::memcpy(at + t * 4, v, sizeof v);
            }
        }
        return list->answered;
    };
    struct Case {
        const char* what;
        InstanceList list;
        uint32_t written;
    };
    const Case cases[] = {
        {"past the first row", {40, 40}, 40},
        {"more than the texture holds", {2, capacity + 5}, capacity},
    };
    for (const Case& c : cases) {
        g_Z3DDevice->Lock();
        r->PrepareMeshInstanceData(&mesh, &c.list);
        d3d9compat::DetachContext(g_Z3DDevice->D3D());
        g_Z3DDevice->Unlock();
        EXPECT_EQ(pair->written, c.written) << c.what;
        const std::vector<float> gpu = TexelsOnTheGpu(r, pair->Current(), pair->width, pair->height);
        for (uint32_t i = 0; i < c.list.count; ++i)
            for (uint32_t t = 0; t < 3; ++t) {
                const size_t at = (size_t(i / perRow) * pair->width + (i % perRow) * 3 + t) * 4;
                ASSERT_EQ(gpu[at], float(i)) << c.what << " instance " << i;
                ASSERT_EQ(gpu[at + 1], float(t)) << c.what << " instance " << i;
                ASSERT_EQ(gpu[at + 2], 2.5f) << c.what << " instance " << i;
            }
        // The texture is free for the next mesh.
        uint32_t pitch = 0;
        g_Z3DDevice->Lock();
        EXPECT_NE(pair->Map(&pitch), nullptr) << c.what;
        pair->Unmap(0);
        d3d9compat::DetachContext(g_Z3DDevice->D3D());
        g_Z3DDevice->Unlock();
    }
}

}  // namespace
