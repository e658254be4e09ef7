/*
 * Registers the grid-manager type, reads its resource and ties the simulated world to the loaded
 * object's lifetime. The reader stores the viewer values in the object, OnLoaded passes them on
 * and makes the world, and the destructor releases it.
 */
#include "kernel/main/GridManagerHost.h"

#include <cstdio>

#include "kernel/SimulationHost.h"
#include "render/device/Renderer.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "worldviewer/WorldViewer.h"

namespace {

MDF* CreatePrototype() { return new (std::nothrow) SIM_GridManager; }

}  // namespace

void SIM_InstallGridManagerType() { ViD_SetEngineTypeFactory(TOLGDM_TypeKey, &CreatePrototype); }

SIM_GridManager::~SIM_GridManager() {
    // Only the instance whose OnLoaded made the world releases it, so destroying another grid
    // manager leaves the running world alone.
    if (!ownsWorld) return;
    // The renderer may be drawing the world on its own thread.
    Z3D_RendererLock lock;
    SIM_ReleaseWorld();
}

MDF* SIM_GridManager::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SIM_GridManager>(newOwner, existing);
}

void SIM_GridManager::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, SIM_ReadGridManager, "SIM_ReadGridManager");
}

void SIM_GridManager::OnLoaded() {
    // An existing world is kept: a second grid manager returns here, hands over no values and owns
    // nothing.
    if (!g_meridanInterface || !g_meridanInterface->IsLoaded() || g_meridanInterface->world) return;
    Z3D_RendererLock lock;
    if (hasViewerValues && g_worldViewer)
        for (int i = 0; i < 6; ++i) g_worldViewer->State().gridManagerValues[i] = viewerValues[i];
    ownsWorld = SIM_CreateWorld(MeridanWorldDesc{}) != nullptr;
    if (!ownsWorld) std::fprintf(stderr, "[Simulation] the grid manager's world could not be made\n");
}

void* SIM_ReadGridManager(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* g = MDF_ReadBegin<SIM_GridManager>(request, reader, header);
    if (!g) return nullptr;
    // Older data keeps the default values and leaves hasViewerValues false, so OnLoaded does not
    // touch the viewer's state.
    if (g->version >= SIM_GridManager::ViewerValuesVersion) {
        float values[6];
        bool whole = true;
        // Once a read fails, && skips the remaining reads. The values are taken over all six or
        // not at all, and the object is still returned.
        for (float& v : values) whole = whole && reader.ReadF32(v);
        if (whole) {
            for (int i = 0; i < 6; ++i) g->viewerValues[i] = values[i];
            g->hasViewerValues = true;
        }
    }
    MDF_LoadClose(reader);
    return g;
}
