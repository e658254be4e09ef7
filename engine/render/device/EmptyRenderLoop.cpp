#include "render/device/EmptyRenderLoop.h"

#include <SDL2/SDL_thread.h>

#include "core/Sys.h"

Z3D_EmptyRenderLoop::Z3D_EmptyRenderLoop(FrameDrawer drawer, void* context) : drawer_(drawer), context_(context) {
    wakeUp_.Create("WakeUp", true);
    wakeUp_.Set();
    EngineThread::Start(this, "EmptyRenderLoop", 1, 3, 0x4000);
}

Z3D_EmptyRenderLoop::~Z3D_EmptyRenderLoop() {
    Stop();
    EngineThread::Stop(this);
    wakeUp_.Close();
}

uint32_t Z3D_EmptyRenderLoop::Run() {
    do {
        if (drawer_ && drawer_(context_)) frames_.fetch_add(1);
        SYS_Sleep(16);
        wakeUp_.Wait(SysEvent::kInfinite);
    } while (!stop_.load());
    // The frames went through SDL on a thread SDL did not make: its
    // per-thread storage would outlive the thread.
    SDL_TLSCleanup();
    return 0;
}

void Z3D_EmptyRenderLoop::Stop() {
    // The flag first: the thread the event releases must see it.
    if (!stop_.exchange(true)) wakeUp_.Set();
}

void Z3D_EmptyRenderLoop::Pause() {
    if (!stop_.load()) wakeUp_.Reset();
}

void Z3D_EmptyRenderLoop::Resume() {
    if (!stop_.load()) wakeUp_.Set();
}

void Z3D_StartEmptyRenderLoop(Z3D_EmptyRenderLoop** slot, Z3D_EmptyRenderLoop::FrameDrawer drawer, void* context) {
    if (*slot == nullptr) *slot = new Z3D_EmptyRenderLoop(drawer, context);
}

void Z3D_PauseEmptyRenderLoop(Z3D_EmptyRenderLoop* loop) {
    if (loop) loop->Pause();
}

void Z3D_ResumeEmptyRenderLoop(Z3D_EmptyRenderLoop* loop) {
    if (loop) loop->Resume();
}

void Z3D_StopEmptyRenderLoop(Z3D_EmptyRenderLoop** slot) {
    if (*slot == nullptr) return;
    (*slot)->Stop();
    EngineThread::Stop(*slot);
    delete *slot;
    *slot = nullptr;
}
