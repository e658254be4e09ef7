#pragma once

// Online replication (type key 45): marks a world object for replication
// and carries its settings. Nothing replicates in this build; the settings
// are loaded, cloned and re-initialised like any engine type's.

#include <cstdint>

#include "bigfile/Loader.h"
#include "core/StreamReader.h"
#include "world/Mdf.h"

constexpr uint16_t REP_TypeKey = 45;
// The requested and active bit of each of the five pairs of the flag word.
constexpr uint32_t REP_PairCount = 5;
constexpr uint32_t REP_RequestedBit(uint32_t pair) { return 0x10000u << (2 * pair); }
constexpr uint32_t REP_ActiveBit(uint32_t pair) { return 0x20000u << (2 * pair); }
// The event the last release of an instance raises on its listeners.
constexpr uint32_t REP_ReleaseEvent = (3000u << 16) | REP_TypeKey;

class REP_Replication : public MDF {
public:
    REP_Replication();
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void RegisterScriptLibrary() override;

    // Draws the random byte and phase from the engine's shared seed (the
    // phase from the period as it is now).
    void DrawRandoms();

    int32_t switchA = 0;
    int32_t switchB = 0;
    int32_t valueV = 0;
    int32_t wordD = 0;
    int32_t wordE = 1;
    int32_t wordF = 0;
    uint8_t byteG = 1;
    int32_t periodH = 50;
    uint8_t randomJ = 0;
    float phaseK = 0.0f;
    int32_t valueL = 1;
    int32_t valueM = -1;
    void (*callback)(REP_Replication*) = nullptr;
    int32_t countN = 4;
    int32_t words[4] = {0, 0, 0, 0};
    int32_t countP = 32;
    REP_Replication* self = nullptr;
};

MDF* REP_CreatePrototype();
void* REP_Read(loa::LoadRequest* request);
// The fields behind the common header, by the header's version (the
// reader's swap flag says whether the data is big-endian).
void REP_ReadFields(REP_Replication* replication, StreamReader& reader);
// The REP_ script library (the type's RegisterScriptLibrary).
void REP_RegisterLibrary(uint16_t typeKey);
