#pragma once

// Ray queries over world objects: the hit record shared by the object ray
// cast and the components' RayCast, the mesh reaper's stop conditions, the
// kernel's one ray record and its queue of asynchronous cast slots.

#include <cstdint>

#include "core/math/Vector3.h"
#include "world/ObjectFilter.h"

class MDF;
struct OBJ;

constexpr uint32_t RAY_FirstHit = 0x1;  // cast flags: stop at the first hit

// One hit (or one query in progress): what the components' ray tests read
// and fill.
struct RAY_Hit {
    mth::Vector3 position;
    mth::Vector3 normal;
    mth::Vector3 third;
    float length = 0.0f;       // maximum distance: only nearer hits count
    int32_t shape = -1;
    uint32_t options = 0;      // cast flags (RAY_FirstHit); handed to the ray tests
    int32_t hitDetail[2] = {-1, -1};     // element and triangle of the hit
    const uint32_t* gameMaterial = nullptr;   // game-material record, by 32-bit word
    const uint32_t* soundMaterial = nullptr;  // sound-material record, by 32-bit word
    int32_t hitMaterialIndex = -1;            // material id
    MDF* hitComponent = nullptr;
    MDF* cachedComponent = nullptr;
    int32_t cachedDetail[2] = {-1, -1};
    void* hitMaterialList = nullptr;     // material words filled by visual ray casts
    uint32_t hitMaterialWord = 0;
};

// The mesh reaper's stop conditions, a script value of 22 words: three int
// conditions {flag, setting}, four words the reaper keeps, five float
// conditions {flag, value}, two int settings.
struct RAY_ReaperParams {
    struct IntCondition {
        int32_t flag;
        int32_t setting;
    };
    struct FloatCondition {
        int32_t flag;
        float value;
    };
    IntCondition ints[3];
    uint32_t kept[4];
    FloatCondition floats[5];
    int32_t setting3;  // contact record of the dynamics component (-1: the first)
    int32_t setting4;  // most steps of a walk
};
static_assert(sizeof(RAY_ReaperParams) == 88);

// Where the last walk ended: the map walked and the triangle the walk ended
// on (or the one beyond the stop), -1 when none.
struct RAY_ReaperResult {
    mth::Vector3 endPosition;
    mth::Vector3 endNormal;
    mth::Vector3 nextNormal;  // the surface beyond the end
    int32_t result = 0;
    int32_t steps = 0;
    MDF* map = nullptr;
    int32_t element = -1;
    int32_t triangle = -1;
};

// The kernel's one ray record: stop conditions, the hit of the last world
// or object cast, the end of the last walk.
struct RAY_Record {
    RAY_ReaperParams params;
    RAY_Hit hit;
    RAY_ReaperResult reaper;
};
RAY_Record* RAY_KernelRecord();
// Its hit block.
RAY_Hit* RAY_KernelReaper();
// Everything of the record at its defaults (kernel set-up).
void RAY_ResetKernelRecord();

// The stop conditions' defaults; the four kept words stay as they are.
void RAY_ReaperReset(RAY_ReaperParams* params);
// A hit record as a new query starts it: position, normals and distance
// cleared, flags stored, shape, element and triangle -1, no materials and no
// hit; the distance is the direction's length when one is given; with
// clearCache the cache and the material id are emptied as well.
void RAY_HitInit(RAY_Hit* hit, uint32_t flags, const mth::Vector3* direction, bool clearCache);
// A hit record at its defaults.
void RAY_HitReset(RAY_Hit* hit);
// Clears the cache of a record: no cached component, details -1.
void RAY_ClearCache(RAY_Hit* params);
// A component that goes away leaves the kernel's record (its cache and its
// last hit) and the asynchronous casts' hits, which outlive worlds.
void RAY_ForgetComponent(const MDF* component);

// Kernel ray cast over the world objects: the cached component first, then
// the spatial tree (after the moved nodes are updated) or, while the tree is
// not active, every registered object with components. True on a hit.
bool ENG_RayCastObjects(const mth::Vector3& start, const mth::Vector3& direction, RAY_Hit* params,
                        ENG_ObjectFilter* filter);

// Mesh-reaper sources.
enum RAY_ReaperSource : int32_t {
    RAY_FromLastCast = 0,
    RAY_FromGroundContact = 1,
    RAY_FromWallContact = 2,
    RAY_FromLastWalk = 4,
};
// Walks the surface of a collision map from the start that source names
// (the last cast's hit or the last walk's end), under the kernel record's
// stop conditions, into the record's reaper result; out gets the start
// position. u and w steer it: the one nearer the surface normal is the
// guide, the other the heading. Sources 1 and 2 (a dynamics component's
// contacts) name nothing in this build; they and any other source answer 0.
// The answer is the reaper's result.
class COB;
// The walk itself over a collision map from a triangle of its mesh.
int32_t RAY_MeshReaperWalk(COB* map, const mth::Vector3& start, const mth::Vector3& dirA, const mth::Vector3& dirB,
                           int32_t element, int32_t triangle, RAY_ReaperResult& out);
int32_t RAY_ReaperWalk(OBJ* object, mth::Vector3* out, const mth::Vector3& u, const mth::Vector3& w,
                       int32_t source);

// The collision-map ray-cast type (script COB_RayCastTypeSet); cleared with
// the default object filter.
uint16_t COB_GetRayCastType();
void COB_RayCastTypeSet(uint16_t type);

// ---- asynchronous casts ----
constexpr uint32_t RAY_CastSlotCount = 128;
enum RAY_CastState : int32_t { RAY_CastFree = 0, RAY_CastQueued = 1, RAY_CastDone = 3, RAY_CastInvalid = 5 };

struct RAY_CastSlot {
    mth::Vector3 start;
    mth::Vector3 direction;  // with its length
    int32_t handle = 0;
    uint32_t serial = 0;
    int32_t state = RAY_CastFree;
    uint32_t flags = 0;
    uint16_t filterValue = 0;  // the ray-cast type at queue time
    float recycle = 0.0f;      // among done slots the smallest is reused first
    ENG_ObjectFilter filter;   // copy of the default filter at queue time
    RAY_ReaperParams params{};
    RAY_Hit hit;
};

// The kernel's slots; zeroed at set-up and by the per-world reset.
RAY_CastSlot* RAY_CastSlots();
void RAY_ResetCastSlots();
// The slot a handle names, or null when the handle is not valid.
RAY_CastSlot* RAY_CastSlotOf(int32_t handle);
// Queues a world cast; its handle, or -1 when no slot can be had.
int32_t RAY_QueueWorldCast(const mth::Vector3& start, const mth::Vector3& direction, uint32_t flags,
                           const RAY_ReaperParams& params, float recycle);
