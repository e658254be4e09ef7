#pragma once

// The engine frame: a fixed order of steps, run at most 30 times per second.

#include <cstdint>
#include <vector>

// ---- clock ----
using ENG_ClockFunction = double (*)();
using ENG_SleepFunction = void (*)(double seconds);
// Seconds from a fixed origin; a test installs its own clock (null restores
// the monotonic clock). Installing a clock starts the pacing afresh.
void ENG_SetClock(ENG_ClockFunction clock);
// How a turn waits for its frame; null restores a sleep with the engine
// mutex given up.
void ENG_SetSleep(ENG_SleepFunction sleep);
double ENG_Now();

// Duration of the current frame and the time at its start, in seconds.
float ENG_FrameTime();
double ENG_CurrentTime();

// ---- frame pacing: a frame at most every 1/30 s ----
class ENG_FramePacer {
public:
    static constexpr int DefaultCap = 30;
    static constexpr double Interval = 1.0 / DefaultCap;
    // A frame after a long stall (a load, a lost device) counts as this long,
    // so that timers and motion do not leap.
    static constexpr float MaxFrameTime = 0.166666f;

    // Seconds to wait at time now before the next frame may start; 0 when it
    // may start (the first frame, or a clock that stepped back).
    double Wait(double now) const;
    // Starts a frame at time now; answers its frame time: the time since the
    // previous start, at most MaxFrameTime (the first frame counts 1/30 s).
    float Begin(double now);

private:
    double m_lastStart = 0.0;
    bool m_started = false;
};

// ---- the steps ----
struct ENG_FrameStep {
    const char* name;
    void (*run)();
};

// The order of one frame. With the render thread the render frame runs
// first and the post-update pass last; without it the whole render frame
// runs at the end, before the delayed destruction and the world loads.
const std::vector<ENG_FrameStep>& ENG_FrameSteps(bool threadedRenderer);
bool ENG_RendererThreaded();

// Told the name of each step before it runs (tests and diagnostics).
using ENG_FrameObserver = void (*)(const char* step, void* context);
void ENG_SetFrameObserver(ENG_FrameObserver observer, void* context);

// One engine frame, all steps in order.
void ENG_UpdateFrame();
// The game update: the apply pass, the pending components and the universe.
void ENG_UpdateGame();

// One turn of the main loop's engine part: waits (engine mutex given up)
// until the next frame is due, then runs it. True when a frame ran; false
// when the wait ended early.
bool ENG_EngineTurn();
