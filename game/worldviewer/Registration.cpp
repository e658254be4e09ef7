/*
 * Gives the renderer a table of three hooks; the current viewer is read from the global at each
 * call.
 */
#include "worldviewer/Registration.h"

#include "render/device/WorldViewerInterface.h"
#include "worldviewer/WorldViewer.h"

void WV_RegisterWithRenderer() {
    Z3D_WorldViewerHooks hooks;
    hooks.create = [] { WorldViewer::Create(); };
    hooks.destroy = &WorldViewer::Destroy;
    hooks.current = []() -> Z3D_WorldViewerInterface* { return g_worldViewer; };
    Z3D_RegisterWorldViewer(hooks);
}
