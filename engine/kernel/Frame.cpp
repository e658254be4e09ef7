#include "kernel/Frame.h"

#include <chrono>

#include "core/Sys.h"
#include "kernel/EngineKernel.h"
#include "kernel/LoadingThread.h"
#include "render/Renderer.h"
#include "world/Bounds.h"
#include "world/ObjectKernel.h"
#include "world/ObjectPass.h"
#include "world/WorldPasses.h"
#include "world/WorldLoad.h"

namespace {

ENG_ClockFunction g_clock = &SYS_GetTime;
ENG_FrameObserver g_observer = nullptr;
void* g_observerContext = nullptr;
ENG_FrameLimiter g_limiter;
double g_lastFrameStart = -1.0;

// A turn over the cap sleeps this long with the engine mutex given up, so
// that the loading thread gets the time.
constexpr auto IdleSleep = std::chrono::milliseconds(2);

// ---- the steps, in frame order; a subsystem not built yet leaves its
// step empty ----

void StepFrameStart() {
    EngineKernel* k = ENG_GetKernel();
    double now = ENG_Now();
    float duration = g_lastFrameStart < 0.0 ? 1.0f / ENG_FrameLimiter::DefaultCap
                                            : static_cast<float>(now - g_lastFrameStart);
    g_lastFrameStart = now;
    if (k == nullptr) return;
    k->currentTime = now;
    k->frameTime = duration;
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
    WOR_RenderFrame(FrameWord(), true);
}

void StepInput() {}
void StepJobsAndTasks() {}
void StepTextLists() {}
void StepRenderFrameThreaded() { RenderFrame(); }
void StepCollisionZones() {}
void StepMoviePlayback() {}
void StepDialogTimersAndUiMovies() {}
void StepSound() {}
void StepScriptMessages() {}
void StepScriptLinks() {}
void StepHooks2() { ENG_RunHooks(ENG_HookBeforeGameUpdate, nullptr); }
void StepGameUpdate() { ENG_UpdateGame(); }
void StepSoundWorldUpdate() {}
void StepHooks3() { ENG_RunHooks(ENG_HookAfterGameUpdate, nullptr); }
void StepSavePreviousTransforms() { WOR_SavePreviousTransforms(); }
void StepWorldUpdate() {}
void StepHooks1And4() {
    ENG_RunHooks(ENG_HookAfterWorldUpdate, nullptr);
    ENG_RunHooks(ENG_HookAfterWorldUpdateLate, nullptr);
}
void StepEventTracks() {}
void StepCollisionMaps() {}
void StepSoundCommit() {}
void StepRenderFrame() { RenderFrame(); }
void StepPostUpdatePass() { WOR_PostUpdatePass(); }
void StepDelayedDestruction() { WOR_RunDelayedDestruction(); }
void StepWorldLoads() { WOR_PumpLoadState(); }
void StepSpatialTree() { WOR_StepSpatialRebuild(); }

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
    });
    return steps;
}

}  // namespace

void ENG_SetClock(ENG_ClockFunction clock) {
    g_clock = clock != nullptr ? clock : &SYS_GetTime;
    g_limiter = ENG_FrameLimiter();
    g_lastFrameStart = -1.0;
}

double ENG_Now() { return g_clock(); }

float ENG_FrameTime() {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->frameTime : 0.0f;
}

double ENG_CurrentTime() {
    EngineKernel* k = ENG_GetKernel();
    return k != nullptr ? k->currentTime : ENG_Now();
}

bool ENG_FrameLimiter::Admit(double now) {
    if (!m_started || now - m_windowStart >= 1.0 || now < m_windowStart) {
        m_started = true;
        m_windowStart = now;
        m_count = 0;
    }
    if (m_count >= m_cap) return false;
    ++m_count;
    return true;
}

const std::vector<ENG_FrameStep>& ENG_FrameSteps(bool threadedRenderer) {
    static const std::vector<ENG_FrameStep> inlineSteps = BuildSteps(false);
    static const std::vector<ENG_FrameStep> threadedSteps = BuildSteps(true);
    return threadedRenderer ? threadedSteps : inlineSteps;
}

// The renderer's own mode: the render frame decides from the same switch
// whether it runs the post-update pass itself, so the two must agree or the
// pass would run twice or never.
bool ENG_RendererThreaded() { return Z3D_GetRenderer()->threaded; }

void ENG_SetFrameObserver(ENG_FrameObserver observer, void* context) {
    g_observer = observer;
    g_observerContext = context;
}

void ENG_UpdateFrame() {
    for (const ENG_FrameStep& step : ENG_FrameSteps(ENG_RendererThreaded())) {
        if (g_observer != nullptr) g_observer(step.name, g_observerContext);
        step.run();
    }
}

void ENG_UpdateGame() {
    WOR_ApplyPass();
    WOR_RunPendingComponents();
}

bool ENG_EngineTurn() {
    if (!g_limiter.Admit(ENG_Now())) {
        ENG_SleepWithoutEngineMutex(IdleSleep);
        return false;
    }
    ENG_UpdateFrame();
    return true;
}
