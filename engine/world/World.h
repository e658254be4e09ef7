#pragma once

// A loaded world: its objects, world-level components, cameras, lighting
// preset and sector and portal tables. Worlds are shared through the loader
// service under the key of their ".wor" file.

#include <cstdint>
#include <vector>

#include "kernel/EngineKernel.h"

struct OBJ;
class MDF;
class Z3D_LightingPreset;
struct WOR_Sector;
struct WOR_Portal;
class WOR_DataReader;

enum WOR_WorldFlags : uint32_t {
    WOR_Hidden = 0x1,
};

struct World {
    uint32_t key = 0;
    std::vector<OBJ*> objects;       // a slot is null when its object did not load
    std::vector<MDF*> components;    // world-level components (owner: the world)
    std::vector<MDF*> textComponents;  // text components registered during the load
    Z3D_LightingPreset* lightingPreset = nullptr;
    uint32_t initialised = 0;
    WOR_Sector* sectors = nullptr;  // 256 records, or null
    WOR_Portal* portals = nullptr;  // 256 records, or null
    uint32_t portalCount = 0;
    uint32_t reserved = 0;
    uint32_t flags = 0;  // WOR_WorldFlags
    ENG_Viewport viewports[ENG_ViewportCount];  // the cameras stored with the world
};

// ---- construction and destruction ----
World* WOR_NewWorld();                    // allocates and constructs
void WOR_ConstructWorld(World* world);
void WOR_FreeLightingPreset(World* world);
// Frees a world that the loader service never held (a failed read).
void WOR_FreeWorldRecord(World* world);
// Drops the loader's reference; the last one unregisters and frees the
// components, destroys the objects and frees the world.
void WOR_DestroyWorld(World* world, bool delayed);
void WOR_UnloadAllWorlds();

// ---- start ----
void WOR_InitWorld(World* world);
void WOR_RestoreInitialPositions(World* world);
void MDF_InitAllOfHolder(World* world);
void WOR_StartWorldPass1(World* world);
void WOR_StartWorldPass2(World* world);
void WOR_StartWorldPass3(World* world);

// ---- cameras ----
// One stored viewport record (ENG_ReadViewport), checked against the bytes left.
bool WOR_ReadViewport(WOR_DataReader& reader, ENG_Viewport& viewport);
// Reads four stored viewport records (ENG_ReadViewport) and applies each to
// the kernel's viewport (not during a background load).
bool WOR_ReadViewportCameras(World* world, WOR_DataReader& reader);
uint32_t WOR_ApplyViewportCamera(World* world, int n, const mth::Matrix4& camera, float viewAngle,
                                 uint32_t flags);

// ---- lookups of world-level components ----
int32_t WOR_FindComponentIndex(const World* world, uint16_t typeKey, int32_t afterIndex);
MDF* WOR_GetNthObjectOfType(const World* world, uint16_t typeKey, int32_t n);
MDF* WOR_FindComponentById(const World* world, uint16_t typeKey, uint16_t id);
int32_t WOR_GetComponentIndex(const World* world, const MDF* component, int32_t* outCount);

// ---- the kernel's worlds ----
World* WOR_GetCurrentWorld();
int32_t WOR_GetStartedWorldCount();
World* WOR_GetWorld(int32_t index);  // started worlds only
World* WOR_FindWorldByKey(uint32_t key);
