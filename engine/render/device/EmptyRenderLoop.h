#pragma once

// While the device exists but nothing else draws (device set-up until the
// renderer's own set-up, and while a movie opens), a thread presents a black
// frame about every 16 ms so that the window stays alive.

#include <atomic>
#include <cstdint>

#include "core/Thread.h"

class Z3D_EmptyRenderLoop : public EngineThread {
public:
    // Draws one black frame under the device lock; false when there is no
    // device to draw on (the loop then only sleeps and waits).
    using FrameDrawer = bool (*)(void* context);

    Z3D_EmptyRenderLoop(FrameDrawer drawer, void* context);
    ~Z3D_EmptyRenderLoop() override;

    uint32_t Run() override;
    // Wakes a paused loop so that it sees the stop flag.
    void Stop();
    void Pause();
    void Resume();
    bool StopRequested() const { return stop_.load(); }
    // Paused or stopping: a turn that finds it so draws nothing.
    bool Held() const { return stop_.load() || !wakeUp_.IsSet(); }
    uint32_t FramesDrawn() const { return frames_.load(); }

private:
    void OnStopRequested() override { Stop(); }

    std::atomic<bool> stop_{false};
    SysEvent wakeUp_{true, false, "WakeUp"};
    FrameDrawer drawer_;
    void* context_;
    std::atomic<uint32_t> frames_{0};
};

// The device's handling of its one loop (the slot holds none or one).
void Z3D_StartEmptyRenderLoop(Z3D_EmptyRenderLoop** slot, Z3D_EmptyRenderLoop::FrameDrawer drawer, void* context);
void Z3D_PauseEmptyRenderLoop(Z3D_EmptyRenderLoop* loop);
void Z3D_ResumeEmptyRenderLoop(Z3D_EmptyRenderLoop* loop);
void Z3D_StopEmptyRenderLoop(Z3D_EmptyRenderLoop** slot);
