// The renderer's frame: fog flags at its start, the order of command lists
// and views, a renderer that is not ready, and the frame state reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceKit.h"
#include "core/FrameTimer.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/PtrSet.h"
#include "render/materials/MultiMaterial.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/RendererStartup.h"
#include "render/device/UvTransform.h"
#include "render/scene/ViewDesc.h"
#include "render/visibility/VisibilityManager.h"

namespace {

// Logs the renderer's frame and view counters when its record runs, and
// discarded records.
struct CounterLogger : EngineObject {
    CounterLogger(Z3D_Renderer* r, std::vector<std::string>* l) : renderer(r), log(l) {}
    // The counters are read when the record runs, not when it is queued, so each log entry tells
    // at which point of the frame the renderer reached it. Parameter 4 run at frame 7, view 3 logs
    // "4 frame 7 view 3".
    uint32_t ExecuteCommand(const void* record) override {
        const auto* c = static_cast<const Z3D_CommandRecord*>(record);
        log->push_back(std::to_string(c->parameter) + " frame " + std::to_string(renderer->frameCounter) + " view " +
                       std::to_string(renderer->viewCounter));
        return 1;
    }
    // The leading minus keeps a dropped record apart from one that ran: parameter 10 gives "-10".
    void DiscardCommand(const void* record) override {
        log->push_back("-" + std::to_string(static_cast<const Z3D_CommandRecord*>(record)->parameter));
    }
    // Both pointers are borrowed, so the renderer and the log must outlive the logger.
    Z3D_Renderer* renderer;
    std::vector<std::string>* log;
};

// Builds a record that is a bare header. The record holds the target as a raw pointer, so the
// target has to live until the record has run or been discarded.
Z3D_CommandRecord Record(EngineObject* target, uint32_t parameter) {
    Z3D_CommandRecord r{};
    r.target = target;
    r.parameter = parameter;
    // No payload follows the header, so the size is the header's alone.
    r.size = sizeof(Z3D_CommandRecord);
    return r;
}

TEST(RendererFrame, FogIsFlaggedForDeferredShadingOnlyAndAChangeAdvancesTheShaderStamps) {
    Z3D_Renderer r;
    struct Step {
        bool fog, forward;
        uint32_t active;
        bool advanced;
    };
    // The rows run in order on one renderer, so "advanced" depends on the row before: it is true
    // just where the active flag differs from the last one. Rows three to five all give 0, so only
    // the third advances the stamps, and the sixth does so again by going from 0 to 1.
    const Step steps[] = {
        {true, false, 1, true},
        {true, false, 1, false},  // no change, no new stamp
        {true, true, 0, true},    // forward shading keeps the flags off
        {false, true, 0, false},
        {false, false, 0, false},
        {true, false, 1, true},
        {false, false, 0, true},
    };
    for (const Step& s : steps) {
        r.CurrentLightingPreset().fog.flags = s.fog ? 1 : 0;
        r.forwardShading = s.forward ? 1 : 0;
        // The stamps are globals that other tests move too, so each row compares with a value
        // saved just before the call instead of a fixed number.
        const uint32_t shader = Z3D_ShaderStamp, material = Z3D_MaterialStamp, frame = r.frameCounter;
        r.BeginFrame();
        EXPECT_EQ(r.fogActive[0], s.active);
        EXPECT_EQ(r.fogActive[1], s.active);
        EXPECT_EQ(Z3D_ShaderStamp != shader, s.advanced) << s.fog << s.forward;
        EXPECT_EQ(Z3D_MaterialStamp != material, s.advanced) << s.fog << s.forward;
        EXPECT_EQ(r.frameCounter, frame + 1);
    }
}

TEST(RendererFrame, ANewRendererStartsWithItsDefaultWordsAndNoShaderIds) {
    Z3D_Renderer r;
    EXPECT_EQ(r.featureFlags, 0x14e42f5u);
    EXPECT_EQ(r.sceneClearColor, 0xffffffu);
    EXPECT_EQ(r.frameClearMode, 1u);
    EXPECT_EQ(r.frameClearColor, 0u);
    EXPECT_EQ(r.maxViewDistance, 100000.0f);
    EXPECT_EQ(r.frameCounter, 1u);
    EXPECT_EQ(r.viewCounter, 1u);
    EXPECT_EQ(r.viewMode, 0u);
    EXPECT_EQ(r.notReady, 0u);
    EXPECT_EQ(r.forwardShading, 0u);
    EXPECT_EQ(r.utilsEffect, 255u);
    EXPECT_EQ(r.msaaEffect, 255u);
    for (uint8_t t : r.utilsTechniques) EXPECT_EQ(t, 143u);
    // An id of 0 would name a real technique of whatever effect resolves.
    for (uint8_t t : r.msaaTechniques) EXPECT_EQ(t, 143u);
}

// Only the device-independent half: every device operation answers "none".
class BareRenderer final : public Z3D_RendererBase {
public:
    uint32_t Init(void*, uint32_t, uint32_t) override { return 0; }
    void Release() override {}
    uint32_t ApplyDisplaySettings(uint32_t) override { return 0; }
    uint32_t IsDeviceReady() const override { return 0; }
    void SetWindow(uint32_t, void*) override {}
    bool Present() override { return false; }
    void DrawDebugText(float, float, uint32_t, uint32_t, const char*, ...) override {}
    float GetDebugTextLineHeight() const override { return 0.0f; }
    bool CopyTextureToGeometry(Z3D_Texture*, Z3D_GeometryBuffer*) override { return false; }
    void CreateBackBufferCopy() override {}
    void ReleaseBackBufferCopy() override {}
    void CopyTexture(Z3D_Texture*, Z3D_Texture*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    bool ReadTexture(Z3D_Texture*, void*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool) override {
        return false;
    }
};

TEST(RendererFrame, TheBaseFrameStartOnlyCountsAndTheRendererAddsItsStepsThroughTheBase) {
    BareRenderer bare;
    Z3D_Renderer full;
    struct Case {
        Z3D_RendererBase* renderer;
        uint32_t fogActive;  // with the preset's fog on and deferred shading
    } cases[] = {{&bare, 0}, {&full, 1}};
    for (const Case& c : cases) {
        // Both renderers get the same preset flag, so a different fogActive can come only from
        // what each one does at its frame start.
        c.renderer->CurrentLightingPreset().fog.flags = 1;
        const uint32_t frame = c.renderer->frameCounter;
        c.renderer->BeginFrame();
        EXPECT_EQ(c.renderer->frameCounter, frame + 1);
        EXPECT_EQ(c.renderer->fogActive[0], c.fogActive);
        EXPECT_EQ(c.renderer->fogActive[1], c.fogActive);
    }
    // The base is the command target: the renderer's stamp record and
    // nothing else.
    struct Record {
        // The header comes first so that a pointer to the whole struct can be read as a pointer to
        // a command record. Within this test the name hides the helper function Record above.
        Z3D_CommandRecord header;
        uint32_t bits;
    };
    const uint32_t packets = Z3D_PacketStamp;
    // The size counts the header and the bits after it. This record and the next differ only in
    // their parameter, 1 against 0, so that alone decides whether the base handles the record and
    // returns 1 or refuses it and returns 0.
    Record stamp{{&bare, 1, Z3D_CommandRecord::OpSet, sizeof(Record)}, 2};
    EXPECT_EQ(bare.ExecuteCommand(&stamp), 1u);
    EXPECT_NE(Z3D_PacketStamp, packets);
    Record other{{&bare, 0, Z3D_CommandRecord::OpSet, sizeof(Record)}, 2};
    EXPECT_EQ(bare.ExecuteCommand(&other), 0u);
}

TEST(RendererFrame, TheFrameEndAdvancesTheShaderTimeAndClearsTheCountersOfAFrameThatRan) {
    Z3D_Renderer r;
    // The shader time is global and adds up over frames, so it has to start from zero for the sums
    // below to hold.
    g_Z3D_ShaderTime.Reset();
    struct Step {
        float frameTime;
        float shaderTime;
        uint32_t counter;  // statistics[3] after the frame end
    };
    // The time is a running sum: 0.25, then 0.25 + 0 = 0.25, then 0.25 + 0.5 = 0.75. The middle
    // frame took no time, so its counter keeps the 9. These values are exact in binary, which is
    // why plain equality works on the floats.
    const Step steps[] = {{0.25f, 0.25f, 0}, {0.0f, 0.25f, 9}, {0.5f, 0.75f, 0}};
    for (const Step& s : steps) {
        SYS_FrameTimer().frameTime = s.frameTime;
        // Set again in each step, as a frame end with a nonzero time clears it.
        r.statistics[3] = 9;
        r.EndFrame();
        EXPECT_EQ(g_Z3D_ShaderTime.seconds, s.shaderTime) << s.frameTime;
        EXPECT_EQ(g_Z3D_ShaderTime.vector[3], s.shaderTime) << s.frameTime;
        EXPECT_EQ(r.shaderTime, s.shaderTime) << s.frameTime;  // the next views copy it
        EXPECT_EQ(r.statistics[3], s.counter) << s.frameTime;
    }
    SYS_ResetFrameTimer();
    g_Z3D_ShaderTime.Reset();
}

TEST(RendererFrame, TheFrameStateResetDiscardsEveryListAndAdvancesEveryStamp) {
    Z3D_Renderer r;
    // No device is set up in this test, so the lists are made by hand here and destroyed by hand
    // at the end.
    r.CreateCommandLists();
    std::vector<std::string> log;
    CounterLogger target(&r, &log);
    for (uint32_t list = 0; list < Z3D_Renderer::CommandListCount; ++list) {
        // The parameter names the list, 10 for list 0 up to 14 for list 4, so the log shows both
        // that each list was discarded and in which order.
        const Z3D_CommandRecord rec = Record(&target, 10 + list);
        ASSERT_TRUE(r.AppendCommand(&rec, list));
    }
    r.statistics[0] = 5;
    r.statistics[31] = 7;
    g_Z3D_ShaderTime.Advance(2.5f);
    r.shaderTime = 2.5f;
    // A stamp at its last value goes on to 1, never 0.
    Z3D_PacketStamp = 0xFFFFFFFFu;
    const uint32_t shader = Z3D_ShaderStamp, material = Z3D_MaterialStamp, mesh = Z3D_MeshPacketStamp;
    r.ResetFrameState();
    EXPECT_EQ(log, (std::vector<std::string>{"-10", "-11", "-12", "-13", "-14"}));
    for (uint32_t list = 0; list < Z3D_Renderer::CommandListCount; ++list)
        EXPECT_EQ(r.CommandList(0, list).Used(), 0u) << list;
    EXPECT_EQ(Z3D_PacketStamp, 1u);
    EXPECT_NE(Z3D_ShaderStamp, shader);
    EXPECT_NE(Z3D_MaterialStamp, material);
    EXPECT_NE(Z3D_MeshPacketStamp, mesh);
    EXPECT_EQ(r.statistics[0], 0u);
    EXPECT_EQ(r.statistics[31], 0u);
    EXPECT_EQ(g_Z3D_ShaderTime.seconds, 0.0f);
    EXPECT_EQ(r.shaderTime, 0.0f);
    r.DestroyCommandLists();
}

class RendererFrameDeviceTest : public devicekit::RendererDeviceTest {
protected:
    // GoogleTest runs this even when an ASSERT ended the test early, so a test may leave the
    // renderer not ready or with its own clear colour. The base's step comes last because the
    // lines before it still use the renderer.
    void TearDown() override {
        r->notReady = 0;
        // Mode 1 and colour 0 are the values a new renderer starts with.
        r->SetFrameClear(1, 0);
        r->ClearCommandLists();
        RendererDeviceTest::TearDown();
    }
};

TEST_F(RendererFrameDeviceTest, TheFrameListRunsFirstThenEachViewsListBeforeItsViewAndViewsRenderOnce) {
    std::vector<std::string> log;
    CounterLogger target(r, &log);
    // Each parameter equals the list its record goes to, so the first number of a log entry is the
    // list.
    const Z3D_CommandRecord frameRecord = Record(&target, 4), first = Record(&target, 0), second = Record(&target, 1);
    ASSERT_TRUE(r->AppendCommand(&frameRecord, 4));
    ASSERT_TRUE(r->AppendCommand(&first, 0));
    ASSERT_TRUE(r->AppendCommand(&second, 1));
    Z3D_ViewDesc view;
    ASSERT_TRUE(r->QueueView(view));
    ASSERT_TRUE(r->QueueView(view));
    const uint32_t frame = r->frameCounter, views = r->viewCounter;
    r->SubmitFrame(0, 0);  // drawn inline
    const auto at = [](uint32_t list, uint32_t f, uint32_t v) {
        return std::to_string(list) + " frame " + std::to_string(f) + " view " + std::to_string(v);
    };
    // With frame 7 and view 3 at the start, the log reads 4 at frame 7 view 3, 0 at frame 8 view
    // 3, 1 at frame 8 view 4. The frame list still sees the old frame number because it runs
    // before the count goes up, and a view's list runs before that view is counted.
    EXPECT_EQ(log, (std::vector<std::string>{at(4, frame, views), at(0, frame + 1, views), at(1, frame + 1, views + 1)}));
    EXPECT_EQ(r->viewCounter, views + 2);
    EXPECT_EQ(r->viewCount, 0u);
    EXPECT_EQ(r->RenderContextDepth(), 0u);  // each view's context popped
    // The next frame without a new submission has no views.
    r->RenderFrame();
    // The frame counter moves on without views, the view counter does not.
    EXPECT_EQ(r->viewCounter, views + 2);
    EXPECT_EQ(r->frameCounter, frame + 2);
    EXPECT_EQ(r->submittedViews.size(), 2u);
}

struct FrameTimed final : Z3D_TimedObject {
    void UpdateTime(float seconds) override { given.push_back(seconds); }
    std::vector<float> given;
};

// Kept outside the test because the clock lambda captures nothing and can reach only variables
// like this one.
double g_frameClock = 0;

TEST_F(RendererFrameDeviceTest, EachFrameGivesTheTimedObjectsTheFrameTimeAndAdvancesTheClock) {
    ASSERT_NE(g_Z3D_PtrSet, nullptr);
    FrameTimed timed;
    ASSERT_TRUE(g_Z3D_PtrSet->Add(&timed));
    g_frameClock = 0;
    // Turns seconds into microseconds: two frames of 0.125 s add 125000 each, 250000 in all.
    Z3D_SetMicroClock([](double seconds) { g_frameClock += seconds * 1e6; });
    const float kept = SYS_FrameTimer().frameTime;
    SYS_FrameTimer().frameTime = 0.125f;
    r->RenderFrame();
    r->RenderFrame();
    SYS_FrameTimer().frameTime = kept;
    Z3D_SetMicroClock(nullptr);
    // The set holds a pointer to a local object, so it must be taken out before the test returns,
    // or a later frame would call an object that is gone.
    g_Z3D_PtrSet->Remove(&timed);
    EXPECT_EQ(timed.given, (std::vector<float>{0.125f, 0.125f}));
    EXPECT_DOUBLE_EQ(g_frameClock, 250000.0);
}

TEST_F(RendererFrameDeviceTest, ARendererThatIsNotReadyLeavesTheShownFrameAsItWas) {
    r->SetFrameClear(0, 0xFF204060u);
    ASSERT_TRUE(Z3D_RenderDeviceFrame());
    EXPECT_EQ(Pixel(BackBuffer(), kWidth / 2, kHeight / 2), 0xFF204060u);
    r->notReady = 1;
    EXPECT_EQ(r->IsReady(), 0u);
    // A new colour is set while the renderer is not ready. Without it, a frame that was drawn
    // after all would look the same as one that was skipped.
    r->SetFrameClear(0, 0xFF608040u);
    // The call still reports success when the renderer is not ready; only the pixel shows that
    // nothing was drawn.
    ASSERT_TRUE(Z3D_RenderDeviceFrame());
    EXPECT_EQ(Pixel(BackBuffer(), kWidth / 2, kHeight / 2), 0xFF204060u);
    r->notReady = 0;
    // The colour set while not ready was kept, so this frame shows it without another
    // SetFrameClear.
    ASSERT_TRUE(Z3D_RenderDeviceFrame());
    EXPECT_EQ(Pixel(BackBuffer(), kWidth / 2, kHeight / 2), 0xFF608040u);
}

TEST_F(RendererFrameDeviceTest, TheWorkingMemoryAndTheHandOffsPartsLiveWithTheDevice) {
    for (uint8_t* b : r->smallScratch) EXPECT_NE(b, nullptr);
    for (uint8_t* b : r->largeScratch) {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
    }
    EXPECT_EQ(r->currentScratch[0], r->largeScratch[0]);
    EXPECT_EQ(r->currentScratch[1], r->largeScratch[1]);
    // Every byte is usable (the sanitizer build checks the bounds).
    r->smallScratch[1][Z3D_Renderer::SmallScratchBytes - 1] = 1;
    r->largeScratch[2][Z3D_Renderer::LargeScratchBytes - 1] = 1;
    // The hand-off's events, open and not signalled, and its two arrays of views.
    for (SysEvent* e : {&r->startJob, &r->finishJob}) {
        EXPECT_TRUE(e->IsOpen());
        EXPECT_FALSE(e->IsSet());
    }
    ASSERT_NE(r->viewArrays[0], nullptr);
    ASSERT_NE(r->viewArrays[1], nullptr);
    EXPECT_NE(r->viewArrays[0], r->viewArrays[1]);
    // Writes to the last element to show that the array really has ViewArraySize views.
    r->viewArrays[1][Z3D_Renderer::ViewArraySize - 1].target.kind = 4;
    ASSERT_NE(g_Z3D_PtrSet, nullptr);
    EXPECT_EQ(g_Z3D_PtrSet->Count(), 0u);
    FrameTimed timed;
    EXPECT_TRUE(g_Z3D_PtrSet->Add(&timed));
    // A second add of the same object is refused, so it is held once.
    EXPECT_FALSE(g_Z3D_PtrSet->Add(&timed));
    EXPECT_TRUE(g_Z3D_PtrSet->Contains(&timed));
    // One empty layer until the default material is asked for.
    ASSERT_NE(r->defaultMaterial, nullptr);
    EXPECT_EQ(r->defaultMaterial->LayerCount(), 1u);
    EXPECT_EQ(r->defaultMaterial->Layer(0), nullptr);
    EXPECT_EQ(r->defaultMaterial->alpha, 1.0f);
    r->GetDefaultMaterial();  // a layer to free with it
    // The timed object is still in the set here. It needs no removal, since the set goes away with
    // the device.
    r->ReleaseDevice();
    for (uint8_t* b : r->largeScratch) EXPECT_EQ(b, nullptr);
    EXPECT_EQ(r->currentScratch[0], nullptr);
    EXPECT_FALSE(r->startJob.IsOpen());
    EXPECT_FALSE(r->finishJob.IsOpen());
    EXPECT_EQ(r->viewArrays[0], nullptr);
    EXPECT_EQ(r->viewArrays[1], nullptr);
    EXPECT_EQ(g_Z3D_PtrSet, nullptr);
    EXPECT_EQ(r->defaultMaterial, nullptr);
    // Sets the device up again so that TearDown gets a renderer in the state it expects.
    ASSERT_TRUE(r->InitDevice(device->D3D()));
}

}  // namespace
