#include "worldviewer/WorldViewer.h"

WorldViewer* g_worldViewer = nullptr;

namespace {
constexpr uint32_t kFlipMarkerFlags = 0x40;
}  // namespace

WorldViewer* WorldViewer::Create() {
    if (g_worldViewer) return g_worldViewer;
    g_worldViewer = new WorldViewer;
    if (MeridanProfiler* p = Z3D_GetSimulationProfiler()) {
        // The profiler's id in the high word, the interface's context word low.
        g_worldViewer->flipMarker.words[1] = p->RegisterMarker("Flip", kFlipMarkerFlags, 0);
        g_worldViewer->flipMarker.words[0] = g_meridanInterface->context;
    }
    return g_worldViewer;
}

void WorldViewer::Destroy() {
    delete g_worldViewer;
    g_worldViewer = nullptr;
}

// Stand-in: the viewer's preparation of its frame (terrain, water, particles).
void WorldViewer::PreRender() {}

// Stand-in: the water and soft-ground composites that draw in this step.
void WorldViewer::Composite(uint32_t) {}
