#pragma once

// The simulation host's side of the grid-manager type: its reader, and the
// simulated world that a loaded grid manager starts and takes down again.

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

    float viewerValues[6] = {0.25f, 0.25f, 1.1f, 1.1f, 1.1f, 0.25f};
    bool hasViewerValues = false;
    bool ownsWorld = false;
};

// Installs the type's factory; before the engine types are registered.
void SIM_InstallGridManagerType();
// The reader of a grid-manager resource (the loader's callback).
void* SIM_ReadGridManager(loa::LoadRequest* request);
