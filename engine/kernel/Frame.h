#pragma once

// The engine frame: a fixed order of steps, run at most 30 times per second.

#include <cstdint>
#include <vector>

// ---- clock ----
using ENG_ClockFunction = double (*)();
// Seconds from a fixed origin; a test installs its own clock (null restores
// the monotonic clock).
void ENG_SetClock(ENG_ClockFunction clock);
double ENG_Now();

// Duration of the current frame and the time at its start, in seconds.
float ENG_FrameTime();
double ENG_CurrentTime();

// ---- frame limiter: frames are counted per elapsed second ----
class ENG_FrameLimiter {
public:
    static constexpr int DefaultCap = 30;
    explicit ENG_FrameLimiter(int cap = DefaultCap) : m_cap(cap) {}
    // True when a frame may run at time now (and counts it).
    bool Admit(double now);
    int FramesThisSecond() const { return m_count; }

private:
    int m_cap;
    int m_count = 0;
    double m_windowStart = 0.0;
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

// One turn of the main loop's engine part: a frame when the limiter admits
// one, otherwise a short sleep with the engine mutex given up. True when a
// frame ran.
bool ENG_EngineTurn();
