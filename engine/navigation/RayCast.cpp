#include "navigation/RayCast.h"

#include <vector>

#include "world/Bounds.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectKernel.h"

void RAY_ClearCache(RAY_ReaperParams* p) {
    if (!p) return;
    p->cachedComponent = nullptr;
    p->cachedDetail[0] = p->cachedDetail[1] = -1;
}

void RAY_ReaperReset(RAY_ReaperParams* p) {
    if (p) *p = RAY_ReaperParams{};
}

RAY_ReaperParams* RAY_KernelReaper() {
    static RAY_ReaperParams reaper;
    return &reaper;
}

void RAY_ForgetComponent(const MDF* component) {
    if (!component) return;
    RAY_ReaperParams* p = RAY_KernelReaper();
    if (p->cachedComponent == component) RAY_ClearCache(p);
    if (p->hitComponent == component) {
        p->hitComponent = nullptr;
        p->hitDetail[0] = p->hitDetail[1] = -1;
    }
}

bool ENG_RayCastObjects(const mth::Vector3& start, const mth::Vector3& direction, RAY_ReaperParams* p,
                        ENG_ObjectFilter* filter) {
    if (!p) return false;
    OBJ_KernelState* s = WOR_Objects();
    if (!s) return false;
    bool hit = false;
    OBJ* cachedOwner = p->cachedComponent ? p->cachedComponent->OwnerObject() : nullptr;
    if (cachedOwner && WOR_ObjectPassesFilter(cachedOwner, filter)) {
        hit = OBJ_RayCast(cachedOwner, start, direction, p, filter);
        if (hit && (p->options & RAY_FirstHit)) return true;
    }
    std::vector<OBJ*> candidates;
    if (s->spatialTreeState != WOR_TreeActive) {
        for (OBJ* o : s->registered.items)
            if (o->ComponentCount() > 0 && !(o->control & OBJ_C_NoSpatialTree)) candidates.push_back(o);
    } else {
        ENG_SpatialTreeQuerySegment(start, start + direction * p->length, candidates);
    }
    for (OBJ* o : candidates) {
        if (o == cachedOwner || !WOR_ObjectPassesFilter(o, filter)) continue;
        if (OBJ_RayCast(o, start, direction, p, filter)) {
            hit = true;
            if (p->options & RAY_FirstHit) break;
        }
    }
    return hit;
}

namespace {
uint16_t& RayCastType() {
    if (OBJ_KernelState* s = WOR_Objects()) return s->rayCastType;
    static uint16_t none = 0;
    return none;
}
}  // namespace

uint16_t COB_GetRayCastType() { return RayCastType(); }
void COB_RayCastTypeSet(uint16_t type) { RayCastType() = type; }
