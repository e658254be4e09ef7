#include "kernel/Frame.h"

#include <algorithm>
#include <chrono>

#include "core/FrameTimer.h"
#include "core/Sys.h"
#include "kernel/EngineKernel.h"
#include "kernel/LoadingThread.h"
#include "kernel/MoviePlayer.h"
#include "kernel/Wiring.h"
#include "platform/Input.h"
#include "platform/UserManager.h"

namespace {

// The loading thread gets the main thread's wait for the next frame.
void SleepWithoutEngineMutex(double seconds) {
    ENG_SleepWithoutEngineMutex(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

ENG_ClockFunction g_clock = &SYS_GetTime;
ENG_SleepFunction g_sleep = &SleepWithoutEngineMutex;
ENG_FrameObserver g_observer = nullptr;
void* g_observerContext = nullptr;
ENG_FramePacer g_pacer;

// ---- the steps, in frame order; a subsystem not built yet leaves its
// step empty, and the subsystems above the kernel come through the
// program's wiring ----

const ENG_Wiring& W() { return ENG_Wired(); }

void StepFrameStart() {
    EngineKernel* k = ENG_GetKernel();
    const double now = ENG_Now();
    const float duration = g_pacer.Begin(now);
    if (k == nullptr) return;
    k->currentTime = now;
    k->frameTime = SYS_BeginFrameTime(duration);
    k->frameViewerCount = 0;
    ++k->frameCount;
}

uint32_t FrameWord() {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->frameCount : 0;
}

// The main thread's turn ends around the renderer's frame wait.
void RenderFrame() {
    ENG_YieldEngineMutex();
    if (W().renderFrame) W().renderFrame(FrameWord());
}

void StepInput() { INP_BeginFrame(); }
void StepJobsAndTasks() {}
// The frame's event comes after the text lists.
void StepTextLists() { QeLUserManagerImplementation::NotifyEvent4(); }
void StepRenderFrameThreaded() { RenderFrame(); }
void StepCollisionZones() {
    if (W().collisionZones) W().collisionZones();
}
// Finished movies leave the player once a frame; the current one's
// picture takes the frame's place.
void StepMoviePlayback() {
    ENG_MoviePlayer& movies = ENG_GetMoviePlayer();
    movies.Reap();
    EngineKernel* k = ENG_GetKernel();
    movies.Draw(k != nullptr ? &k->movieFlag : nullptr);
}
void StepDialogTimersAndUiMovies() {
    const float frame = ENG_FrameTime();
    if (W().dialogTimers) W().dialogTimers(frame);
    if (W().uiMovieFrame) W().uiMovieFrame(frame);
    if (W().screenStringTimers) W().screenStringTimers(frame);
}
void StepSound() {
    if (W().soundBeginFrame) W().soundBeginFrame();
}
void StepScriptMessages() {
    if (W().scriptMessages) W().scriptMessages();
}
void StepScriptLinks() {
    if (W().scriptLinks) W().scriptLinks();
}
void StepHooks2() { ENG_RunHooks(ENG_HookBeforeGameUpdate, nullptr); }
void StepGameUpdate() { ENG_UpdateGame(); }
void StepSoundWorldUpdate() {
    if (W().soundAreas) W().soundAreas();
}
void StepHooks3() { ENG_RunHooks(ENG_HookAfterGameUpdate, nullptr); }
void StepSavePreviousTransforms() {
    if (W().savePreviousTransforms) W().savePreviousTransforms();
}
// The world update: the fixed-step components first, so that their
// placement changes are heard in the same frame.
void StepWorldUpdate() {
    QeLUserManagerImplementation::NotifyEvent12();
    if (W().clearBlenderOffers) W().clearBlenderOffers();
    ENG_RunFixedStepComponents();
    if (W().notifyList) W().notifyList();
    if (W().uiMovieWorldUpdate) W().uiMovieWorldUpdate();
    QeLUserManagerImplementation::NotifyEvent13();
}
void StepHooks1And4() {
    ENG_RunHooks(ENG_HookAfterWorldUpdate, nullptr);
    ENG_RunHooks(ENG_HookAfterWorldUpdateLate, nullptr);
}
void StepEventTracks() {
    if (W().eventTracks) W().eventTracks(ENG_FrameTime());
}
void StepCollisionMaps() {
    if (W().navigationStep) W().navigationStep();
}
void StepSoundCommit() {
    if (W().soundCommit) W().soundCommit();
}
void StepRenderFrame() { RenderFrame(); }
void StepPostUpdatePass() {
    if (W().postUpdatePass) W().postUpdatePass();
}
void StepDelayedDestruction() {
    if (W().delayedDestruction) W().delayedDestruction();
}
void StepWorldLoads() {
    if (W().worldLoads) W().worldLoads();
}
void StepSpatialTree() {
    if (W().spatialTree) W().spatialTree();
}

std::vector<ENG_FrameStep> BuildSteps(bool threaded) {
    std::vector<ENG_FrameStep> steps = {
        {"frame start", &StepFrameStart},
        {"input", &StepInput},
        {"jobs and task queues", &StepJobsAndTasks},
        {"text lists", &StepTextLists},
    };
    if (threaded) steps.push_back({"render frame", &StepRenderFrameThreaded});
    steps.insert(steps.end(), {
        {"collision zones", &StepCollisionZones},
        {"movie playback", &StepMoviePlayback},
        {"dialog timers and UI movies", &StepDialogTimersAndUiMovies},
        {"sound", &StepSound},
        {"script messages", &StepScriptMessages},
        {"script links", &StepScriptLinks},
        {"hooks 2", &StepHooks2},
        {"game update", &StepGameUpdate},
        {"sound world update", &StepSoundWorldUpdate},
        {"hooks 3", &StepHooks3},
        {"save previous transforms", &StepSavePreviousTransforms},
        {"world update", &StepWorldUpdate},
        {"hooks 1 and 4", &StepHooks1And4},
        {"event tracks", &StepEventTracks},
        {"collision maps", &StepCollisionMaps},
        {"sound commit", &StepSoundCommit},
    });
    if (threaded)
        steps.push_back({"post-update pass", &StepPostUpdatePass});
    else
        steps.push_back({"render frame", &StepRenderFrame});
    steps.insert(steps.end(), {
        {"delayed destruction", &StepDelayedDestruction},
        {"world loads", &StepWorldLoads},
        {"spatial tree", &StepSpatialTree},
        {"deferred requests", &ENG_DeferredRequests},
    });
    return steps;
}

}  // namespace

void ENG_SetClock(ENG_ClockFunction clock) {
    g_clock = clock != nullptr ? clock : &SYS_GetTime;
    g_pacer = ENG_FramePacer();
}

void ENG_SetSleep(ENG_SleepFunction sleep) { g_sleep = sleep != nullptr ? sleep : &SleepWithoutEngineMutex; }

double ENG_Now() { return g_clock(); }

float ENG_FrameTime() {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->frameTime : 0.0f;
}

double ENG_CurrentTime() {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->currentTime : ENG_Now();
}

namespace {
// A wait shorter than this is no wait: clock sums are not exact.
constexpr double PaceTolerance = 1e-6;
}  // namespace

double ENG_FramePacer::Wait(double now) const {
    if (!m_started || now < m_lastStart) return 0.0;
    const double wait = m_lastStart + Interval - now;
    return wait > PaceTolerance ? wait : 0.0;
}

float ENG_FramePacer::Begin(double now) {
    const bool fresh = !m_started || now < m_lastStart;
    const float duration =
        fresh ? static_cast<float>(Interval) : std::min(static_cast<float>(now - m_lastStart), MaxFrameTime);
    m_started = true;
    m_lastStart = now;
    return duration;
}

const std::vector<ENG_FrameStep>& ENG_FrameSteps(bool threadedRenderer) {
    static const std::vector<ENG_FrameStep> inlineSteps = BuildSteps(false);
    static const std::vector<ENG_FrameStep> threadedSteps = BuildSteps(true);
    return threadedRenderer ? threadedSteps : inlineSteps;
}

// The renderer's own mode: the render frame decides from the same switch
// whether it runs the post-update pass itself, so the two must agree or the
// pass would run twice or never.
bool ENG_RendererThreaded() { return W().rendererThreaded != nullptr && W().rendererThreaded(); }

void ENG_SetFrameObserver(ENG_FrameObserver observer, void* context) {
    g_observer = observer;
    g_observerContext = context;
}

void ENG_UpdateFrame() {
    for (const ENG_FrameStep& step : ENG_FrameSteps(ENG_RendererThreaded())) {
        if (g_observer != nullptr) g_observer(step.name, g_observerContext);
        step.run();
    }
    SYS_EndFrameTime();
}

void ENG_UpdateGame() {
    if (W().applyPass) W().applyPass();
    if (W().pendingComponents) W().pendingComponents();
    if (W().scriptUniverse) W().scriptUniverse();
}

void ENG_RunFixedStepComponents() {
    EngineKernel* k = ENG_GetKernel();
    std::vector<MDF*>* queued = W().fixedStepQueue ? W().fixedStepQueue() : nullptr;
    if (k == nullptr || queued == nullptr || W().fixedStepUpdate == nullptr) return;
    const float frame = k->frameTime;
    const float step = k->fixedStep < 1e-4f ? frame : k->fixedStep;
    int32_t steps = 0;
    if (step > 0.0f) {
        k->fixedStepTime += frame;
        while (steps < k->maxFixedSteps && k->fixedStepTime + PaceTolerance >= step) {
            k->fixedStepTime -= step;
            ++steps;
        }
        // Time past the cap is dropped: a slow frame must not leave a backlog
        // that makes the next frames slower still.
        if (k->fixedStepTime >= step || k->fixedStepTime < 0.0) k->fixedStepTime = 0.0;
    }
    std::vector<MDF*>& queue = *queued;
    for (int32_t n = 0; n < steps; ++n) {
        k->frameTime = step;
        // Index walk: an update may empty slots (WOR_DropFixedStep).
        for (size_t i = 0; i < queue.size(); ++i) {
            MDF* c = queue[i];
            if (c == nullptr) continue;
            W().fixedStepUpdate(c);
        }
        k->frameTime = frame;
    }
    queue.clear();
}

bool ENG_EngineTurn() {
    // A sleep that wakes a little early is topped up once.
    for (int i = 0; i < 2; ++i) {
        const double wait = g_pacer.Wait(ENG_Now());
        if (wait <= 0.0) break;
        g_sleep(wait);
    }
    if (g_pacer.Wait(ENG_Now()) > 0.0) return false;
    ENG_UpdateFrame();
    return true;
}
