/*
 * Owns the one command queue of the UI movie system and passes the kernel's per-frame calls to the
 * movie manager, with seconds turned into whole microseconds.
 */
#include "world/UiMovieHooks.h"

#include <new>

#include "ui/Movie.h"

namespace {
VSK_CommandQueue* g_queue = nullptr;

int64_t Microseconds(float seconds) { return static_cast<int64_t>(double(seconds) * 1000000.0); }
}  // namespace

void VSK_CreateCommandQueue() {
    if (!g_queue) g_queue = new (std::nothrow) VSK_CommandQueue;
}

void VSK_DestroyCommandQueue() {
    if (g_queue) g_queue->Free();
    delete g_queue;
    g_queue = nullptr;
}

VSK_CommandQueue* VSK_GetCommandQueue() { return g_queue; }

void VSK_FrameUpdate(float frameTime) {
    VSK_Manager* m = VSK_PeekManager();
    if (!m) return;
    // Queued commands run before the manager gets its time; without a manager they stay queued.
    if (g_queue) g_queue->Run(frameTime);
    m->SetTime(Microseconds(frameTime));
}

void VSK_RenderAdvance(float seconds) {
    if (VSK_Manager* m = VSK_PeekManager()) m->AdvanceMovies(Microseconds(seconds));
}

void VSK_WorldUpdate() {
    if (VSK_Manager* m = VSK_PeekManager()) m->UpdatePlayers();
}
