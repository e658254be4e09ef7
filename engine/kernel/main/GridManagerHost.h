#pragma once

// The simulation host's side of the grid-manager type: its reader, and the
// simulated world that a loaded grid manager starts and takes down again.

#include <cstdint>

#include "world/GridManager.h"

namespace loa {
struct LoadRequest;
}

class SIM_GridManager final : public TOLGDM_GridManager {
public:
    // From this data version on, six values for the world viewer follow the header.
    static constexpr uint16_t ViewerValuesVersion = 17;

    ~SIM_GridManager() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    // Makes the simulated world (one at a time) and hands the viewer its values.
    void OnLoaded() override;
    void RegisterScriptLibrary() override;

    float viewerValues[6] = {0.25f, 0.25f, 1.1f, 1.1f, 1.1f, 0.25f};
    bool hasViewerValues = false;
    bool ownsWorld = false;
};

// Installs the type's factory; before the engine types are registered.
void SIM_InstallGridManagerType();
// The reader of a grid-manager resource (the loader's callback).
void* SIM_ReadGridManager(loa::LoadRequest* request);

// The TOLGDM_ script library (engine type 55, functions 1-8 in this order)
// and the natives behind it. Init answers 1 when the simulation libraries
// are loaded (and marks the viewer's parameter targets for clearing).
void SIM_RegisterGridManagerLibrary();
int32_t SIM_GridManagerInit();
// new = value | (old & ~mask) on SimulatorFlags, or SimulatorExtendedFlags.
void SIM_SetSimulatorFlags(uint32_t value, uint32_t mask, bool extended);
uint32_t SIM_GetSimulatorFlags(bool extended);
// Colour 0xAARRGGBB; list 0 plain circles, 1 contours.
void SIM_AddDecalCircle(float x, float y, float inner, float outer, uint32_t colour, uint32_t list);
void SIM_AddDecalLine(const float p0[2], const float p1[2], const float p2[2], const float p3[2], float width,
                      uint32_t colour);
