/*
 * Keeps one process-wide manager pointer; setting another replaces it without deleting the old
 * one.
 */
#include "render/VisibilityManager.h"

namespace {
Z3D_VisibilityManager_Interface* g_manager = nullptr;
}

Z3D_VisibilityManager_Interface* Z3D_GetVisibilityManager() { return g_manager; }
void Z3D_SetVisibilityManager(Z3D_VisibilityManager_Interface* manager) { g_manager = manager; }
