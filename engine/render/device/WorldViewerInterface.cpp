/*
 * Keeps one copy of the registered hooks and forwards each call to them; an unset hook does
 * nothing or yields null.
 */
#include "render/device/WorldViewerInterface.h"

namespace {
Z3D_WorldViewerHooks g_hooks;
}  // namespace

void Z3D_RegisterWorldViewer(const Z3D_WorldViewerHooks& hooks) { g_hooks = hooks; }

Z3D_WorldViewerInterface* Z3D_GetWorldViewer() { return g_hooks.current ? g_hooks.current() : nullptr; }

void Z3D_CreateWorldViewer() {
    if (g_hooks.create) g_hooks.create();
}

void Z3D_DestroyWorldViewer() {
    if (g_hooks.destroy) g_hooks.destroy();
}
