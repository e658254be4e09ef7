/*
 * Runs the engine's frame on a clock and a sleep the tests control, and checks what ran, in which
 * order and with which frame time. The frame observer, the recording hooks, the test components
 * and their listeners append to one shared list of strings, so a single comparison shows both the
 * steps and what happened inside them. The fixtures build on each other: the first sets up the
 * kernel with the fake clock, the next adds the fake sleep, the last adds resource services and
 * objects. Tests call ENG_UpdateFrame for a frame straight away, or ENG_EngineTurn for one that
 * first waits out the rest of the interval.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/EngineKernel.h"
#include "kernel/Frame.h"
#include "kernel/Startup.h"
#include "render/device/Renderer.h"
#include "sound/data/SoundArea.h"
#include "sound/system/System.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"

namespace {

// A global because the kernel takes the clock as a plain function pointer, which can carry no
// state of its own. Time stands still unless a test or FakeSleep moves it.
double g_fakeNow = 0.0;
double FakeClock() { return g_fakeNow; }

std::vector<std::string> g_record;
void Observe(const char* step, void*) { g_record.push_back(step); }

// The kind is a template argument so that each instance is a separate function that knows its own
// kind without looking at the hook it is handed.
template <int Kind>
void HookRan(ENG_Hook*, SCR_Stock*) { g_record.push_back("hook " + std::to_string(Kind)); }

class FrameFixture : public ::testing::Test {
protected:
    // The kernel must exist before the clock and the observer are installed. The record is cleared
    // before observing starts, so nothing an earlier test left in it counts.
    void SetUp() override {
        ASSERT_TRUE(ENG_SetupKernel());
        g_fakeNow = 100.0;
        ENG_SetClock(&FakeClock);
        g_record.clear();
        ENG_SetFrameObserver(&Observe, nullptr);
    }
    // The observer and the clock are taken out before the kernel goes, so its destruction neither
    // adds to the record nor reads the fake time.
    void TearDown() override {
        ENG_SetFrameObserver(nullptr, nullptr);
        ENG_SetClock(nullptr);
        ENG_DestroyKernel();
    }
    // The first place of the entry in the record. A missing entry gives SIZE_MAX, so it compares
    // as later than everything that was recorded.
    static size_t IndexOf(const std::string& name) {
        auto it = std::find(g_record.begin(), g_record.end(), name);
        return it == g_record.end() ? SIZE_MAX : static_cast<size_t>(it - g_record.begin());
    }
};

std::vector<std::string> Names(bool threaded) {
    std::vector<std::string> names;
    for (const ENG_FrameStep& s : ENG_FrameSteps(threaded)) names.push_back(s.name);
    return names;
}

TEST_F(FrameFixture, HooksRunInsideTheirStepsAndEveryStepRunsOncePerFrame) {
    ENG_AddHook(1, &HookRan<1>, nullptr, 0, 0);
    ENG_AddHook(2, &HookRan<2>, nullptr, 0, 0);
    ENG_AddHook(3, &HookRan<3>, nullptr, 0, 0);
    ENG_AddHook(4, &HookRan<4>, nullptr, 0, 0);
    ENG_AddHook(5, &HookRan<5>, nullptr, 0, 0);
    ENG_UpdateFrame();

    // The expected record starts as the bare step names for the mode the renderer is in, and the
    // hooks are then inserted into it.
    std::vector<std::string> expected = Names(ENG_RendererThreaded());
    // Inserts directly after the step's name, because the observer reports a step before its hooks
    // run. The ASSERT leaves only this lambda; the comparison below then fails as well.
    auto put = [&](const std::string& after, std::vector<std::string> hooks) {
        auto it = std::find(expected.begin(), expected.end(), after);
        ASSERT_NE(it, expected.end());
        expected.insert(it + 1, hooks.begin(), hooks.end());
    };
    put("hooks 2", {"hook 2"});
    put("hooks 3", {"hook 3"});
    put("hooks 1 and 4", {"hook 1", "hook 4"});
    // Kind 5 runs once per viewport the render frame draws: the set-up
    // leaves viewport 0 alone on.
    put("render frame", {"hook 5"});
    // Comparing the whole record catches a step that is missing, repeated or out of place; the
    // lines after it pin the orderings that must hold even if the step table itself changes.
    EXPECT_EQ(g_record, expected);
    EXPECT_EQ(IndexOf("script links") + 1, IndexOf("hooks 2"));
    EXPECT_LT(IndexOf("sound"), IndexOf("script links"));
    EXPECT_LT(IndexOf("render frame"), IndexOf("delayed destruction"));
    EXPECT_LT(IndexOf("delayed destruction"), IndexOf("world loads"));
}

// The frame places the render frame by the renderer's mode, and the render
// frame runs the post-update pass itself only when the renderer is not
// threaded: in both modes the pass (which flips its parity) runs once.
TEST_F(FrameFixture, TheRenderersModePlacesTheRenderFrameAndThePostUpdatePassRunsOnce) {
    Z3D_Renderer* renderer = Z3D_GetRenderer();
    // The test overwrites the renderer's mode, so the old one is kept and put back before the
    // fixture destroys the kernel.
    const bool saved = renderer->threaded;
    EngineKernel* k = ENG_GetKernel();
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded renderer" : "inline renderer");
        renderer->threaded = threaded;
        EXPECT_EQ(ENG_RendererThreaded(), threaded);
        g_record.clear();
        const uint32_t parity = k->postUpdateParity;
        ENG_UpdateFrame();
        // The parity flips on each run of the pass, so two runs would leave it as it was, just
        // like none.
        EXPECT_NE(k->postUpdateParity, parity) << "the post-update pass ran twice or never";
        // No hooks are added here, so the record is exactly the step names.
        EXPECT_EQ(g_record, Names(threaded));
    }
    renderer->threaded = saved;
}

TEST_F(FrameFixture, FrameTimeIsTheTimeBetweenFramesAndViewersEmptyEachFrame) {
    EngineKernel* k = ENG_GetKernel();
    ENG_UpdateFrame();
    EXPECT_FLOAT_EQ(ENG_FrameTime(), 1.0f / 30) << "the first frame counts as one frame at the cap";
    EXPECT_DOUBLE_EQ(ENG_CurrentTime(), 100.0);
    // Stands in for viewers gathered during a frame; the next frame has to start again from none.
    k->frameViewerCount = 3;
    g_fakeNow = 100.1;
    ENG_UpdateFrame();
    EXPECT_FLOAT_EQ(ENG_FrameTime(), 0.1f);
    EXPECT_DOUBLE_EQ(ENG_CurrentTime(), 100.1);
    EXPECT_EQ(k->frameViewerCount, 0);
    EXPECT_EQ(k->frameCount, 2u);
}

constexpr double kInterval = 1.0 / 30;

double g_slept = 0.0;
int g_sleeps = 0;
// Moves the fake clock by what was asked, so the limiter finds its wait over when it looks at the
// time again.
void FakeSleep(double seconds) {
    g_slept += seconds;
    ++g_sleeps;
    g_fakeNow += seconds;
}
// Leaves the clock alone, as a sleep that returns too early would.
void SleepThatWakesAtOnce(double) { ++g_sleeps; }

// Adds a counted, instant sleep, so pacing is tested without real waiting. The totals are globals
// and have to be zeroed for each test.
class PacedTurns : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        g_slept = 0.0;
        g_sleeps = 0;
        ENG_SetSleep(&FakeSleep);
    }
    void TearDown() override {
        ENG_SetSleep(nullptr);
        FrameFixture::TearDown();
    }
};

// Thirty turns in a row are thirty frames spread over the second, each
// timed one interval, never a burst of frames timed near zero.
TEST_F(PacedTurns, BackToBackTurnsAreSpreadEvenly) {
    std::vector<double> starts;
    std::vector<float> times;
    for (int turn = 0; turn < 30; ++turn) {
        ASSERT_TRUE(ENG_EngineTurn()) << "turn " << turn;
        starts.push_back(ENG_CurrentTime());
        times.push_back(ENG_FrameTime());
    }
    EXPECT_EQ(ENG_GetKernel()->frameCount, 30u);
    EXPECT_EQ(std::count(g_record.begin(), g_record.end(), std::string("frame start")), 30);
    for (size_t i = 1; i < starts.size(); ++i) {
        EXPECT_NEAR(starts[i] - starts[i - 1], kInterval, 1e-6) << "frame " << i;
        EXPECT_NEAR(times[i], kInterval, 1e-5) << "frame " << i;
    }
    // The first turn has no frame before it and does not wait; the other 29 wait a full interval
    // each, since no work moves the clock between them.
    EXPECT_NEAR(g_slept, 29 * kInterval, 1e-6);
}

TEST_F(PacedTurns, WorkThatTakesLongerThanTheIntervalIsNotWaitedFor) {
    ASSERT_TRUE(ENG_EngineTurn());
    g_fakeNow += 0.05;  // the frame's own work
    ASSERT_TRUE(ENG_EngineTurn());
    EXPECT_EQ(g_sleeps, 0);
    EXPECT_FLOAT_EQ(ENG_FrameTime(), 0.05f);
    g_fakeNow += 0.01;
    ASSERT_TRUE(ENG_EngineTurn());
    // The last frame started at 100.05 and the clock is at 100.06, so about 0.0233 s of the 0.0333
    // s interval is left to sleep.
    EXPECT_NEAR(g_slept, kInterval - 0.01, 1e-9) << "only the rest of the interval";
    EXPECT_NEAR(ENG_FrameTime(), kInterval, 1e-6);
}

TEST_F(PacedTurns, ATurnWhoseWaitEndsEarlyRunsNoFrame) {
    ASSERT_TRUE(ENG_EngineTurn());
    ENG_SetSleep(&SleepThatWakesAtOnce);
    EXPECT_FALSE(ENG_EngineTurn());
    EXPECT_EQ(g_sleeps, 2) << "topped up once, then the turn gives up";
    EXPECT_EQ(ENG_GetKernel()->frameCount, 1u);
    // With a whole interval gone by, the next turn is due at once and runs its frame even though
    // the sleep still does nothing.
    g_fakeNow += kInterval;
    EXPECT_TRUE(ENG_EngineTurn());
    EXPECT_EQ(ENG_GetKernel()->frameCount, 2u);
}

// ---- the world update: fixed-step components and the component-notify list ----

// Reports what it was asked, with the step that was running.
class StepComp : public MDF {
public:
    explicit StepComp(std::string nameIn) : name(std::move(nameIn)) { typeKey = 3; }
    uint32_t GetRequirements() override { return OBJ_C_NeedApplyList; }
    void Update() override {
        g_record.push_back(name + ":Update");
        frameTimes.push_back(ENG_FrameTime());
        // Clearing the flag from inside the update is what keeps the "after" event from being sent
        // for it.
        if (quitsApply) flags &= ~MDF_ApplyActive;
    }
    void OnPlacementChanged() override { g_record.push_back(name + ":OnPlacementChanged"); }
    std::string name;
    std::vector<float> frameTimes;
    bool quitsApply = false;  // its update ends its apply
};

// Listeners record the events around an update as "<name>:before" and
// "<name>:after"; the first payload word picks the name.
std::vector<std::string> g_listenerNames;
void HeardUpdateEvent(MDF_Listener* record, uint32_t) {
    const std::string& name = g_listenerNames.at(record->payload[0]);
    g_record.push_back(name + (record->eventKey == MDF_EventBeforeUpdate ? ":before" : ":after"));
}
void ListenAroundUpdates(StepComp* c) {
    // Taken before the name is added, so it is the position the name is about to get; it travels
    // in the listener's first payload word.
    const auto index = static_cast<uint32_t>(g_listenerNames.size());
    g_listenerNames.push_back(c->name);
    for (uint32_t event : {MDF_EventBeforeUpdate, MDF_EventAfterUpdate})
        MDF_AddListener(c, &HeardUpdateEvent, event, index, 0, 0, 0, 0);
}

class WorldUpdate : public PacedTurns {
protected:
    // The resource services come up before the kernel and, in TearDown, go down after it; the
    // objects are destroyed first, while both still exist.
    void SetUp() override {
        ASSERT_TRUE(ENG_CreateResourceServices());
        PacedTurns::SetUp();
    }
    void TearDown() override {
        for (OBJ* o : made_) OBJ_Destroy(o, false, true);
        PacedTurns::TearDown();
        ENG_DestroyResourceServices();
    }
    // An apply-listed object with one component.
    StepComp* Listed(const std::string& name, bool fixedStep) {
        OBJ* o = OBJ_Create();
        EXPECT_EQ(OBJ_InitEmpty(o, 0), 1u);
        made_.push_back(o);
        // Both apply flags are set before the component is added and the object registered, so the
        // object is already asking for updates when the world learns of it.
        o->control |= OBJ_C_ApplyRequested | OBJ_C_ApplyActive;
        auto* c = new StepComp(name);
        if (fixedStep) c->flags |= MDF_FixedStep;
        EXPECT_TRUE(OBJ_AddComponent(o, c));
        WOR_RegisterObject(o);
        return c;
    }
    static size_t Count(const std::string& entry) {
        return static_cast<size_t>(std::count(g_record.begin(), g_record.end(), entry));
    }
    std::vector<OBJ*> made_;
};

TEST_F(WorldUpdate, FixedStepComponentsRunInWholeStepsOfTheFrameTimeAndTheQueueEmpties) {
    StepComp* fixed = Listed("fixed", true);
    Listed("direct", false);
    EngineKernel* k = ENG_GetKernel();
    ASSERT_FLOAT_EQ(k->fixedStep, 1.0f / 60);
    // The time each frame takes before the next, and the fixed updates it
    // brings: the rest of a step carries over; a stall runs at most the cap.
    struct Frame {
        double gap;
        size_t updates;
    } frames[] = {{kInterval, 2}, {0.025, 1}, {0.025, 2}, {0.0, 0}, {2.0, 4}, {kInterval, 2}};
    // In steps of 1/60 s: the first frame counts as 1/30 s and gives 2. Then 0.025 s is 1.5 steps,
    // so 1 runs and half a step is kept; the next 0.025 s makes that 2. The 2 s stall runs 4, and
    // the 2 after it show that the rest of the stall was dropped, as otherwise the cap would be
    // reached again.
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.gap);
        g_fakeNow += f.gap;
        g_record.clear();
        fixed->frameTimes.clear();
        ENG_UpdateFrame();
        EXPECT_EQ(Count("direct:Update"), 1u);
        EXPECT_EQ(Count("fixed:Update"), f.updates);
        for (float t : fixed->frameTimes) EXPECT_FLOAT_EQ(t, 1.0f / 60) << "the step is the frame time meanwhile";
        EXPECT_TRUE(WOR_Objects()->fixedStep.empty());
        // None of the gaps is 1/60 s, so finding that value here would mean the step had been left
        // in place of the frame time.
        EXPECT_NE(ENG_FrameTime(), 1.0f / 60) << "the frame time comes back";
    }
    // A fixed step below 1e-4 is the frame time: one update a frame.
    k->fixedStep = 0.0f;
    g_fakeNow += 0.05;
    g_record.clear();
    fixed->frameTimes.clear();
    ENG_UpdateFrame();
    ASSERT_EQ(fixed->frameTimes.size(), 1u);
    EXPECT_FLOAT_EQ(fixed->frameTimes[0], 0.05f);
}

// The component comes in as the hook's data pointer. It is taken off its object first and
// unregistered after that.
void UnregisterComponentHook(ENG_Hook* hook, SCR_Stock*) {
    auto* c = static_cast<MDF*>(hook->data);
    OBJ_RemoveComponent(c->OwnerObject(), c);
    c->Unregister(true);
}

TEST_F(WorldUpdate, AFixedStepComponentThatGoesAwayAfterItWasQueuedIsNotRun) {
    StepComp* doomed = Listed("doomed", true);
    Listed("kept", true);
    // This hook runs after the components were queued for their fixed steps and before the world
    // update runs the queue, which is the gap the test is about.
    ENG_AddHook(ENG_HookAfterGameUpdate, &UnregisterComponentHook, doomed, 0, 0);
    ENG_UpdateFrame();
    EXPECT_EQ(Count("doomed:Update"), 0u);
    // The first frame lasts 1/30 s, two steps, so the other component loses nothing when its
    // neighbour drops out of the queue.
    EXPECT_EQ(Count("kept:Update"), 2u);
}

TEST_F(WorldUpdate, TheWorldUpdateRunsTheQueuedStepsWithTheirEventsThenTheNotifyList) {
    StepComp* moved = Listed("moved", true);
    StepComp* quits = Listed("quits", true);
    quits->quitsApply = true;
    ListenAroundUpdates(moved);
    ListenAroundUpdates(quits);
    WOR_AddToNotifyList(moved->OwnerObject());
    ENG_UpdateFrame();
    const size_t world = IndexOf("world update");
    const size_t next = IndexOf("hooks 1 and 4");
    ASSERT_LT(world, next);
    // Two steps of 1/60 s in the first frame; no "after" once apply is off.
    const std::vector<std::string> oneStep = {"moved:before", "moved:Update", "moved:after", "quits:before",
                                              "quits:Update"};
    std::vector<std::string> expected = {"world update"};
    // Each step goes through all the queued components before the next step begins. "quits"
    // appears in the second step too: ending its apply silences its "after" event but does not
    // take it out of the steps already queued.
    for (int step = 0; step < 2; ++step) expected.insert(expected.end(), oneStep.begin(), oneStep.end());
    expected.push_back("moved:OnPlacementChanged");
    // The slice runs from the world update's own entry up to, but not including, the next step, so
    // anything unexpected in between shows.
    EXPECT_EQ(std::vector<std::string>(g_record.begin() + long(world), g_record.begin() + long(next)), expected);
    EXPECT_EQ(WOR_Objects()->notify.Count(), 0u);
    EXPECT_FALSE(moved->OwnerObject()->status & OBJ_S_InNotifyList);
    g_record.clear();
    g_fakeNow += kInterval;
    ENG_UpdateFrame();
    EXPECT_EQ(Count("moved:OnPlacementChanged"), 0u) << "told once per placement change";
}

// The program's kernel runs the sound areas: its set-up gives the sound
// system the occlusion answer, its frame binds the global areas that
// registered, its destruction takes the answer back.
struct GroundArea : snd::SoundArea {
    bool ListenerPosition(mth::Vector3* out) const override {
        *out = {0, 0, 0};
        return true;
    }
    bool ListenerMatrix(mth::Matrix4*) const override { return false; }
    bool RayTest(const mth::Vector3&, const mth::Vector3&, float, snd::SoundAreaHit* hit) const override {
        // The region the ray reports; the test expects it back as the slot's bindId.
        hit->region[0] = 4;
        return true;
    }
};

TEST_F(FrameFixture, TheFrameBindsTheGlobalSoundAreasThatRegistered) {
    EXPECT_EQ(snd::SoundSystem::occlusionFrequency, &snd::SND_OcclusionFrequencyFor);
    snd::SoundAreaData data;
    GroundArea area;
    area.data = &data;
    area.flags = snd::SoundArea::kGlobal;
    // Being flagged global is not enough: the first frame must leave the area unbound until it is
    // registered.
    ENG_UpdateFrame();
    EXPECT_EQ(area.slots[0].bindType, snd::SoundAreaSlot::kUnbound) << "not registered";
    snd::SND_RegisterSoundArea(&area);
    ENG_UpdateFrame();
    EXPECT_EQ(area.slots[0].bindType, snd::SoundAreaSlot::kRegion);
    EXPECT_EQ(area.slots[0].bindId, 4);
    ENG_DestroyKernel();
    EXPECT_EQ(snd::SoundSystem::occlusionFrequency, nullptr);
    // The kernel was destroyed above to see the answer taken back, so a new one is set up for
    // TearDown to destroy.
    ASSERT_TRUE(ENG_SetupKernel());
}

}  // namespace
