#pragma once

// Ray queries over world objects: the query record shared by the object
// ray cast and the components' RayCast, and the kernel's object ray cast.

#include <cstdint>

#include "core/math/Vector3.h"

class MDF;
struct ENG_ObjectFilter;

constexpr uint32_t RAY_FirstHit = 0x1;  // options: stop at the first hit

struct RAY_ReaperParams {
    float length = 0.0f;       // extent of the ray along its direction
    uint32_t options = 0;      // RAY_FirstHit
    int32_t hitDetail[2] = {-1, -1};     // element and triangle of the hit
    MDF* hitComponent = nullptr;
    MDF* cachedComponent = nullptr;
    int32_t cachedDetail[2] = {-1, -1};
    void* hitMaterialList = nullptr;     // material words filled by visual ray casts
    uint32_t hitMaterialWord = 0;
    int32_t hitMaterialIndex = -1;
};

// Clears the record (set-up right after the script system).
void RAY_ReaperReset(RAY_ReaperParams* params);
// The kernel's record of object ray casts.
RAY_ReaperParams* RAY_KernelReaper();
// Clears the cache of a record: no cached component, details -1.
void RAY_ClearCache(RAY_ReaperParams* params);
// A component that goes away leaves the kernel's record (its cache and its
// last hit), which outlives worlds.
void RAY_ForgetComponent(const MDF* component);

// Kernel ray cast over the world objects: the cached component first, then
// the spatial tree (after the moved nodes are updated) or, while the tree is
// not active, every registered object with components. True on a hit.
bool ENG_RayCastObjects(const mth::Vector3& start, const mth::Vector3& direction, RAY_ReaperParams* params,
                        ENG_ObjectFilter* filter);

// The collision-map ray-cast type (script COB_RayCastTypeSet); cleared with
// the default object filter.
uint16_t COB_GetRayCastType();
void COB_RayCastTypeSet(uint16_t type);
