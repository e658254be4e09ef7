/*
 * Holds the single timer instance; SYS_EndFrameTime adds whatever SYS_BeginFrameTime last stored,
 * so a timed frame calls them in that order.
 */
#include "core/FrameTimer.h"

namespace {
SYS_FrameTimerValues g_timer;
}

SYS_FrameTimerValues& SYS_FrameTimer() { return g_timer; }

void SYS_ResetFrameTimer() { g_timer = SYS_FrameTimerValues(); }

float SYS_BeginFrameTime(float raw) {
    g_timer.frameTime = raw * g_timer.scriptFactor * g_timer.engineFactor;
    return g_timer.frameTime;
}

void SYS_EndFrameTime() {
    if (g_timer.suspended == 0) g_timer.gameTime += g_timer.frameTime;
}
