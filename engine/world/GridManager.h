#pragma once

// The grid-manager type (type key 55): the terrain-simulation settings that
// a world hands to the simulation host. Only the object and its
// construction defaults live here; the simulation host reads and uses them.

#include <cstdint>

#include "world/Mdf.h"

constexpr uint16_t TOLGDM_TypeKey = 55;

// The simulation-side record; deleted through its own destructor.
class TOLGDM_SimDescription {
public:
    virtual ~TOLGDM_SimDescription() = default;
};

struct TOLGDM_IndexPair {
    uint16_t index;
    uint8_t value;
};

class TOLGDM_GridManager : public MDF {
public:
    TOLGDM_GridManager();  // TOLGDM_Construct
    ~TOLGDM_GridManager() override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList | MDF_NeedBoundsRefresh; }
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;

    uint32_t simFlags = 0;
    TOLGDM_SimDescription* simDescription = nullptr;
    uint8_t bytesA[2] = {0, 0};
    void* slotsA[16] = {};
    uint8_t bytesB[2] = {0, 0};
    void* slotsB[16] = {};
    void* layerSlots[16][4] = {};
    void* layerResourceSlots[4][16][4] = {};
    float scaleSets[16][4];
    TOLGDM_IndexPair indexSets[16][4];
    uint32_t firstLimit = 0x00FFFFFF;
    int32_t limits[15];
    uint32_t word = 0xCD2C2A35;
    uint8_t layerMasks[16][4][16];
    uint32_t simHandles[2] = {0, 0};
    uint32_t* values = nullptr;  // aligned allocation
    uint32_t valueCount = 0;
    uint32_t valueCapacity = 0;
    uint32_t resourceSlots[5] = {};
};

MDF* TOLGDM_CreatePrototype();
