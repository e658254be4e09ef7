#pragma once

// The single table of engine types: identity strings and one prototype per
// type number. Filled once at kernel set-up, read-only afterwards.

#include <cstdint>

class MDF;

struct ViD_EngineTypeRecord {
    uint32_t typeNumber = 0;
    const char* idString = nullptr;     // "ViD_ENGTYPE_" + name
    const char* code = nullptr;         // also the script prefix
    const char* displayName = nullptr;
    const char* extension = nullptr;
    const char* category = nullptr;
    MDF* prototype = nullptr;           // none when its allocation failed
    uint32_t componentOrder = 255;
    uint32_t typeFlags = 0;
    int32_t reserved = -1;
    int32_t listOrder = -1;
};

constexpr uint32_t ViD_FallbackEngineType = 17;  // the bare MDF
// The event zone's: navigation networks and sound banks, which the zones'
// folder may not include or need not, test components for it.
constexpr uint16_t ZDE_TypeKey = 19;
constexpr uint32_t ViD_EngineTypeCount = 45;

// Constructs the prototype of one type. A type's own code installs its
// factory before ViD_RegisterEngineTypes; types without one get a bare MDF
// carrying their type number.
using ViD_PrototypeFactory = MDF* (*)();
void ViD_SetEngineTypeFactory(uint32_t typeNumber, ViD_PrototypeFactory factory);
// The factory installed for a type, or null.
ViD_PrototypeFactory ViD_GetEngineTypeFactory(uint32_t typeNumber);

void ViD_RegisterEngineTypes();
void ViD_RegisterEngineTypeLibraries();
void ViD_DestroyEngineTypes();

// The record of a type number; unregistered numbers give record 17. Null
// only before registration.
const ViD_EngineTypeRecord* ViD_FindEngineType(uint32_t typeNumber);
// The record itself, or null when the number is not registered.
const ViD_EngineTypeRecord* ViD_FindEngineTypeExact(uint32_t typeNumber);
uint32_t ViD_EngineTypeRecordCount();
const ViD_EngineTypeRecord* ViD_EngineTypeAt(uint32_t index);
