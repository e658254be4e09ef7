/*
 * Turns a zone modifier's fields and its owner's transform into one table entry per update, and
 * fills those fields from a stream, from another zone or at random. Reinit picks a starting
 * strength, and Publish lets it drift before writing the entry. The two script functions that add
 * shapes bypass the modifiers and write to the same table, so they compete with them for the
 * entries of a slot; the offset setter changes the current modifier and shows at its next Publish.
 */
#include "modifiers/physics/GlobalZone.h"

#include <algorithm>
#include <new>

#include "core/Random.h"
#include "kernel/EngineKernel.h"
#include "modifiers/ReadModifier.h"
#include "modifiers/physics/ScriptValues.h"
#include "script/vm/Registry.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldLog.h"

using mth::Vector3;
using namespace phy;

namespace {

// Without a kernel the step is 0, which leaves a drifting strength where it is.
float FrameTime() {
    const EngineKernel* k = ENG_GetKernel();
    return k ? k->frameTime : 0.0f;
}

// Row-vector convention: v x the 3 x 3 part.
Vector3 Turn(const Vector3& v, const mth::Matrix4& m) { return mth::MTH_MulVector3x3(v, m); }

Vector3 UnitOrZero(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{};
}

}  // namespace

Z3D_GlobalZoneTable& GZ_Table() { return Z3D_GetGlobalZones(); }

Z3D_GlobalZone* GZ_AddEntry(uint32_t slot) { return GZ_Table().Add(slot); }

// The timer at 0 makes the first drifting Publish draw a new target and period at once. With
// bounds of -0.1 and 0.1, a table value of 0.25 gives a strength of -0.05.
void GZ::Reinit() {
    timer = 0.0f;
    target = strengthMin + (strengthMax - strengthMin) * MTH_NextRandTableValue();
    strength = target;
}

void GZ::Publish() {
    // A slot number that is too high is pulled to the last slot and stays so in the modifier; the
    // script functions pass theirs on unchanged and have it refused.
    if (slot >= GZ_Slots) slot = GZ_Slots - 1;
    // Leaving here also skips the drift, so the timer and the strength stand still while the slot
    // is full.
    if (GZ_Table().counts[slot] >= GZ_SlotEntries) return;
    if (strengthFlags & GZ_StrengthDrifts) {
        const float dt = FrameTime();
        timer -= dt;
        if (timer <= 0.0f) {
            target = strengthMin + (strengthMax - strengthMin) * MTH_NextRandTableValue();
            timer = periodMin + (periodMax - periodMin) * MTH_NextRandTableValue();
        }
        // Covers a share of the remaining gap: smoothing 1 and a step of 0.02 cover 2 percent. The
        // clamp keeps a long frame from overshooting the target.
        strength += (target - strength) * std::clamp(smoothing * dt, 0.0f, 1.0f);
    }
    OBJ* o = OwnerObject();
    mth::Transform placement;
    mth::MTH_TransformSetIdentity(placement);
    // Without an owner or its transforms the placement stays the identity, and the offset serves
    // as the world position.
    if (o && o->transforms) {
        OBJ_UpdateTransform(o);
        placement = o->Current();
    }
    const Vector3 w = placement.position + Turn(offset, placement.scaled);
    Z3D_GlobalZone* e = GZ_AddEntry(slot);
    if (!e) return;
    if (kind <= GZ_Box) e->kind = kind;
    if (kind == GZ_Sphere || kind == GZ_Capsule) {
        e->value1 = value1;
        if (kind == GZ_Capsule) e->value2 = value2;
        e->direction = UnitOrZero(placement.rotation.Row(2));
    } else if (kind == GZ_Quad) {
        // The corners are relative to w, so they move with the offset as well as with the owner.
        for (int i = 0; i < 4; ++i) e->points[i] = Turn(rect[i], placement.scaled) + w;
    } else if (kind == GZ_Box) {
        // The box is given by the ends of its three edges from w: extents of 2, 3 and 4 in an
        // unturned, unscaled zone at the origin give (2,0,0), (0,3,0) and (0,0,4).
        const Vector3 axes[3] = {{rect[0].x, 0, 0}, {0, rect[0].y, 0}, {0, 0, rect[0].z}};
        for (int i = 0; i < 3; ++i) e->points[i] = Turn(axes[i], placement.scaled) + w;
    }
    e->mask = mask;
    e->position = w;
    e->strengthFlags = strengthFlags, e->strengthParam = strengthParam, e->strength = strength;
}

MDF* GZ::NewInstance(void* o, MDF* existing) { return MDF_NewInstanceOf<GZ>(o, existing); }

MDF* GZ::Clone(void* newOwner, uint32_t, MDF* existing) {
    auto* c = static_cast<GZ*>(NewInstance(newOwner, existing));
    if (!c) return nullptr;
    MDF_CopyBase(this, newOwner, c);
    // The copy goes on with its own timer, so it draws its next target independently of the
    // source.
    const float keepTimer = c->timer;
    c->kind = kind, c->value1 = value1, c->value2 = value2, c->mask = mask, c->slot = slot;
    std::copy(std::begin(rect), std::end(rect), std::begin(c->rect));
    c->strengthFlags = strengthFlags, c->strengthParam = strengthParam, c->strength = strength;
    c->strengthMin = strengthMin, c->strengthMax = strengthMax, c->periodMin = periodMin, c->periodMax = periodMax;
    c->smoothing = smoothing, c->target = target, c->offset = offset;
    c->timer = keepTimer;
    return c;
}

// Fields missing from an older version keep the values they had. The reads follow the order in the
// stream, not the version numbers: the offset of version 5 comes before the strength block of
// version 4. A version 4 body is 16 + 48 + 4 + 28 = 96 bytes.
bool GZ_ReadBody(GZ& z, StreamReader& r, uint16_t v, uint32_t key) {
    auto vec = [&r](Vector3& p) { return r.ReadF32(p.x) && r.ReadF32(p.y) && r.ReadF32(p.z); };
    bool ok = r.ReadU32(z.kind) && r.ReadF32(z.value1) && r.ReadF32(z.value2) && r.ReadU32(z.mask);
    if (ok && v >= 2)
        for (Vector3& p : z.rect) ok = ok && vec(p);
    if (ok && v >= 3) ok = r.ReadU32(z.slot);
    if (ok && v >= 5) ok = vec(z.offset);
    if (ok && v >= 4)
        ok = r.ReadU32(z.strengthFlags) && r.ReadU32(z.strengthParam) && r.ReadF32(z.smoothing) &&
             r.ReadF32(z.strengthMin) && r.ReadF32(z.strengthMax) && r.ReadF32(z.periodMin) && r.ReadF32(z.periodMax);
    if (ok && v == 6) ok = r.Skip(12);
    if (!ok) WOR_Log("[GZ] $k%08X: the global zone's data ends early\n", key);
    return ok;
}

void* GZ_LoadModifier(loa::LoadRequest* request) {
    return MDF_ReadModifier<GZ>(request, [request](GZ& z, StreamReader& r, const ResourceHeader&) {
        return GZ_ReadBody(z, r, z.version, request->key);
    });
}

void GZ::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, GZ_LoadModifier, "GZ_LoadModifier");
}

// ---- the GZ_ functions ----

namespace {

// A mask of 0 selects everything.
uint32_t Mask(int32_t m) { return m == 0 ? 0xFFFFFFFFu : uint32_t(m); }

// The arguments come off the stack last first: a script passes slot, position, radius, mask. A
// refused slot drops the sphere, and the script still goes on.
uintptr_t AddGSphere(uint32_t* ip) {
    int32_t slot = 0, mask = 0;
    float radius = 0;
    Vector3 at;
    if (!SCR_PopInt(mask) || !SCR_PopFloat(radius) || !PopVector(at) || !SCR_PopInt(slot)) return Under(ip);
    if (Z3D_GlobalZone* e = GZ_AddEntry(uint32_t(slot))) {
        e->kind = GZ_Sphere, e->value1 = radius, e->mask = Mask(mask), e->position = at;
        e->strengthFlags = e->strengthParam = 0, e->strength = 0;
    }
    return Next(ip);
}

uintptr_t AddGCapsule(uint32_t* ip) {
    int32_t slot = 0, mask = 0;
    float value1 = 0, value2 = 0;
    Vector3 at, direction;
    if (!SCR_PopInt(mask) || !SCR_PopFloat(value1) || !SCR_PopFloat(value2) || !PopVector(direction) ||
        !PopVector(at) || !SCR_PopInt(slot))
        return Under(ip);
    if (Z3D_GlobalZone* e = GZ_AddEntry(uint32_t(slot))) {
        e->kind = GZ_Capsule, e->value1 = value1, e->value2 = value2, e->mask = Mask(mask), e->position = at;
        e->direction = UnitOrZero(direction);
        e->strengthFlags = e->strengthParam = 0, e->strength = 0;
    }
    return Next(ip);
}

uintptr_t OffsetPosSet(uint32_t* ip) {
    GZ* z = Target<GZ>(GZ_TypeKey);
    Vector3 v;
    // The vector is popped even when the current modifier is no zone, so the stack stays balanced.
    if (!PopVector(v)) return Under(ip);
    if (z) z->offset = v;
    return Next(ip);
}

}  // namespace

void GZ_RegisterLibrary() {
    if (!SCR_IsSystemUp()) return;
    // The function number sits above the type key: 200 and 36 make 0x00C80024.
    SCR_RegisterFunction((200u << 16) | GZ_TypeKey, &AddGSphere, nullptr, 0, SCR_KindFunction, "GZ_AddGSphere");
    SCR_RegisterFunction((201u << 16) | GZ_TypeKey, &AddGCapsule, nullptr, 0, SCR_KindFunction, "GZ_AddGCapsule");
    SCR_RegisterFunction((202u << 16) | GZ_TypeKey, &OffsetPosSet, nullptr, 0, SCR_KindFunction, "GZ_OffsetPosSet");
}

void GZ::RegisterScriptLibrary() { GZ_RegisterLibrary(); }

MDF* GZ_CreatePrototype() { return new (std::nothrow) GZ; }
void GZ_InstallEngineType() { ViD_SetEngineTypeFactory(GZ_TypeKey, &GZ_CreatePrototype); }
