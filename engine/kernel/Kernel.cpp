/*
 * Holds the one running kernel, the function that destroys it and the current wiring. Creation
 * publishes the record before running the set-up steps in order, so that a step can already reach
 * it through ENG_GetKernel; a failing step leads straight into the teardown. The wiring is set
 * separately and stays installed when the kernel is freed.
 */
#include "kernel/EngineKernel.h"
#include "kernel/Startup.h"

#include <cstdio>

#include "core/FrameTimer.h"
#include "kernel/Wiring.h"

namespace {

EngineKernel* g_kernel = nullptr;
ENG_KernelDestroyFunction g_destroy = nullptr;
const ENG_Wiring kUnwired;
const ENG_Wiring* g_wiring = &kUnwired;

}  // namespace

// Only the pointer is kept, so the wiring must outlive its use. Null selects kUnwired, so
// ENG_Wired always has something to refer to.
void ENG_SetWiring(const ENG_Wiring* wiring) { g_wiring = wiring != nullptr ? wiring : &kUnwired; }

const ENG_Wiring& ENG_Wired() { return *g_wiring; }

EngineKernel* ENG_GetKernel() { return g_kernel; }

ENG_Viewport* ENG_GetViewport(int n) {
    if (g_kernel == nullptr || n < 0 || n >= ENG_ViewportCount) return nullptr;
    return &g_kernel->viewports[n];
}

void ENG_ResetGame(int32_t full) {
    if (g_kernel == nullptr) return;
    if (g_wiring->resetGame != nullptr) g_wiring->resetGame(full);
}

bool ENG_CreateKernel(EngineKernel* record, const ENG_SetupStep* steps, size_t count,
                      ENG_KernelDestroyFunction destroy) {
    if (g_kernel != nullptr || record == nullptr) return false;
    g_kernel = record;
    g_destroy = destroy;
    SYS_ResetFrameTimer();
    for (size_t i = 0; i < count; ++i) {
        if (!steps[i].run()) {
            std::fprintf(stderr, "[Kernel] set-up step \"%s\" failed\n", steps[i].name);
            // The destroy function gets a record whose later steps never ran, so it must cope with
            // a partial set-up.
            ENG_FreeKernel();
            return false;
        }
    }
    return true;
}

void ENG_FreeKernel() {
    if (g_kernel == nullptr) return;
    // The kernel stays reachable while its teardown runs.
    if (g_destroy != nullptr) g_destroy(g_kernel);
    g_kernel = nullptr;
    g_destroy = nullptr;
}

void ENG_ClearKernelTables(EngineKernel* kernel) {
    kernel->hooks.Clear();
    kernel->handles.Clear();
    kernel->requests.Clear();
}
