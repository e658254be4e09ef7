#include "navigation/RayCast.h"

#include <vector>

#include "world/Bounds.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectKernel.h"

void RAY_ClearCache(RAY_Hit* p) {
    if (!p) return;
    p->cachedComponent = nullptr;
    p->cachedDetail[0] = p->cachedDetail[1] = -1;
}

void RAY_HitInit(RAY_Hit* h, uint32_t flags, const mth::Vector3* direction, bool clearCache) {
    if (!h) return;
    h->position = h->normal = h->third = mth::Vector3{};
    h->length = direction ? MTH_Norm(*direction) : 0.0f;
    h->options = flags;
    h->shape = h->hitDetail[0] = h->hitDetail[1] = -1;
    h->gameMaterial = h->soundMaterial = nullptr;
    h->hitComponent = nullptr;
    if (clearCache) {
        RAY_ClearCache(h);
        h->hitMaterialIndex = -1;
    }
}

void RAY_HitReset(RAY_Hit* h) {
    if (h) *h = RAY_Hit{};
}

void RAY_ReaperReset(RAY_ReaperParams* p) {
    if (!p) return;
    for (auto& c : p->ints) c = {0, 0};
    p->floats[0] = {0, 0.5f};
    for (int i = 1; i < 5; ++i) p->floats[i] = {0, -1.0f};
    p->setting3 = -1;
    p->setting4 = 100;
}

RAY_Record* RAY_KernelRecord() {
    static RAY_Record record;
    return &record;
}

RAY_Hit* RAY_KernelReaper() { return &RAY_KernelRecord()->hit; }

void RAY_ResetKernelRecord() {
    RAY_Record* r = RAY_KernelRecord();
    r->params = RAY_ReaperParams{};
    RAY_ReaperReset(&r->params);
    RAY_HitReset(&r->hit);
    r->reaper = RAY_ReaperResult{};
}

namespace {
void ForgetIn(RAY_Hit* p, const MDF* component) {
    if (p->cachedComponent == component) RAY_ClearCache(p);
    if (p->hitComponent == component) {
        p->hitComponent = nullptr;
        p->hitDetail[0] = p->hitDetail[1] = -1;
    }
}
}  // namespace

void RAY_ForgetComponent(const MDF* component) {
    if (!component) return;
    ForgetIn(RAY_KernelReaper(), component);
    RAY_CastSlot* slots = RAY_CastSlots();
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) ForgetIn(&slots[i].hit, component);
}

bool ENG_RayCastObjects(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* p,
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

// ---- the mesh reaper ----

int32_t RAY_ReaperWalk(OBJ* object, mth::Vector3* out, const mth::Vector3& u, const mth::Vector3& w,
                       int32_t source) {
    (void)object;
    RAY_Record* r = RAY_KernelRecord();
    // The walk's directions steer a walk over a collision mesh, which no
    // engine type of this build provides.
    (void)u;
    (void)w;
    if (out) *out = mth::Vector3{};
    mth::Vector3 position, normal;
    switch (source) {
        case RAY_FromLastCast:
            position = r->hit.position;
            normal = r->hit.normal;
            break;
        case RAY_FromLastWalk:
            position = r->reaper.endPosition;
            normal = r->reaper.endNormal;
            break;
        default:
            // Ground and wall contacts come from a dynamics component, which
            // no engine type of this build provides; other sources name nothing.
            return 0;
    }
    RAY_ReaperParams& p = r->params;
    const float upper = p.floats[0].value == -1.0f ? 0.5f : p.floats[0].value;
    const float lower = p.floats[4].value;
    const bool inside = normal.z <= upper && normal.z >= lower;
    int32_t result = 0;
    if (p.ints[1].setting != 0 && inside)
        result = p.ints[1].flag;
    else if (p.ints[2].setting != 0 && !inside)
        result = p.ints[2].flag;
    // Without a collision mesh under the start the walk has nowhere to go:
    // it ends where it began.
    r->reaper.endPosition = position;
    r->reaper.endNormal = normal;
    r->reaper.nextNormal = normal;
    r->reaper.result = result;
    r->reaper.steps = 0;
    if (out) *out = position;
    return result;
}

// ---- asynchronous casts ----

namespace {
RAY_CastSlot g_slots[RAY_CastSlotCount];
constexpr uint32_t kSerialModulus = 0xFFFFF;
constexpr float kRecycleCeiling = 100.0f;
}  // namespace

RAY_CastSlot* RAY_CastSlots() { return g_slots; }

void RAY_ResetCastSlots() {
    for (RAY_CastSlot& s : g_slots) s = RAY_CastSlot{};
}

RAY_CastSlot* RAY_CastSlotOf(int32_t handle) {
    const uint32_t index = uint32_t(handle) & 0xFFF;
    if (index >= RAY_CastSlotCount) return nullptr;
    RAY_CastSlot& s = g_slots[index];
    return (uint32_t(handle) >> 12) == s.serial ? &s : nullptr;
}

int32_t RAY_QueueWorldCast(const mth::Vector3& start, const mth::Vector3& direction, uint32_t flags,
                           const RAY_ReaperParams& params, float recycle) {
    RAY_CastSlot local;
    local.start = start;
    local.direction = direction;
    local.flags = flags;
    local.recycle = recycle;
    local.state = RAY_CastQueued;
    local.handle = -1;
    local.filterValue = COB_GetRayCastType();
    local.params = params;
    RAY_HitInit(&local.hit, flags, &direction, true);
    WOR_CopyObjectFilter(&local.filter, WOR_DefaultObjectFilter());
    WOR_ResetObjectFilter(nullptr);  // and the ray-cast type with it

    int32_t chosen = -1, recycled = -1;
    float best = kRecycleCeiling;
    for (uint32_t i = 0; i < RAY_CastSlotCount; ++i) {
        const RAY_CastSlot& s = g_slots[i];
        if (s.state == RAY_CastFree) {
            chosen = int32_t(i);
            break;
        }
        if (s.state == RAY_CastDone && s.recycle < best) {
            best = s.recycle;
            recycled = int32_t(i);
        }
    }
    if (chosen < 0) chosen = recycled;
    if (chosen < 0) return -1;
    RAY_CastSlot& slot = g_slots[chosen];
    local.serial = (slot.serial + 1) % kSerialModulus;
    local.handle = int32_t((local.serial << 12) | uint32_t(chosen));
    slot = local;
    return local.handle;
}
