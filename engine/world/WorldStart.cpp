// World construction, one-time initialisation, start passes, cameras,
// lookups of world-level components and destruction.

#include <algorithm>
#include <new>

#include "anim/animation/ObjectRead.h"
#include "bigfile/Loader.h"
#include "platform/UserManager.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/TextureRegistry.h"
#include "render/materials/TextureResources.h"
#include "world/DataReader.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectPass.h"
#include "world/RenderParamBlender.h"
#include "world/Sectors.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/WorldServices.h"

namespace {

template <typename T>
void DropNulls(std::vector<T*>& v) {
    v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
}

// Flag and owner are set before op runs, so op can rely on both. The loop walks the live vector:
// op must not add or remove world components.
template <typename Op>
void RunOnWorldComponents(World* world, Op op) {
    for (MDF* c : world->components) {
        if (!c) continue;
        c->flags |= MDF_WorldLevel;
        c->owner = world;
        op(c);
    }
}

}  // namespace

World* WOR_NewWorld() {
    World* w = new (std::nothrow) World;
    if (w) WOR_ConstructWorld(w);
    return w;
}

// Overwrites lightingPreset without releasing it, so a world that already has one must pass
// through WOR_FreeLightingPreset first. The preset stays null if its allocation fails.
void WOR_ConstructWorld(World* w) {
    w->key = 0;
    w->objects.clear();
    w->components.clear();
    w->textComponents.clear();
    w->lightingPreset = new (std::nothrow) Z3D_LightingPreset;
    w->initialised = 0;
    w->sectors = nullptr;
    w->portals = nullptr;
    w->portalCount = 0;
    w->reserved = 0;
    w->flags = 0;
    for (ENG_Viewport& v : w->viewports) v = ENG_Viewport{};
}

// Clearing the pointer makes a second call harmless.
void WOR_FreeLightingPreset(World* w) {
    if (w->lightingPreset) w->lightingPreset->Release();
    delete w->lightingPreset;
    w->lightingPreset = nullptr;
}

namespace {

// Tears the world down without touching its own loader reference; callers settle that first.
// Components are unregistered while the objects still exist, and the record itself goes last.
void FreeWorld(World* w, bool delayed) {
    for (MDF* c : w->components)
        if (c) c->Unregister(true);
    std::vector<MDF*>().swap(w->components);
    // The loader's records of a big world lie all over its tables: those of
    // the objects a few places on are fetched while this one goes.
    constexpr size_t kAhead = 4;
    // With 10 objects, step 0 prefetches for object 4 and step 5 for object 9; from step 6 on
    // there is nothing left ahead.
    for (size_t i = 0; i < w->objects.size(); ++i) {
        if (i + kAhead < w->objects.size())
            if (const OBJ* next = w->objects[i + kAhead]) LOA_PrefetchRecords(next, next->key);
        OBJ* o = w->objects[i];
        if (!o) continue;
        // An object that outlives this call must not keep a pointer to the world deleted below.
        o->world = nullptr;
        OBJ_Destroy(o, delayed, false);
    }
    std::vector<OBJ*>().swap(w->objects);
    std::vector<MDF*>().swap(w->textComponents);
    WOR_ReleaseSectors(w);
    // The blender may still be forced to this preset; it has to let go before the preset is
    // deleted.
    if (RDP_Blender* b = RDP_GetBlender(); b && w->lightingPreset && b->forced == w->lightingPreset)
        b->forced = nullptr;
    WOR_FreeLightingPreset(w);
    delete w;
}

}  // namespace

// Skips the loader's reference count and the user manager's notification, unlike WOR_DestroyWorld.
void WOR_FreeWorldRecord(World* w) {
    if (w) FreeWorld(w, false);
}

void WOR_DestroyWorld(World* w, bool delayed) {
    if (!w) return;
    // While other references remain the world stays whole, so this test comes before any teardown.
    if (!wor::Release(w)) return;
    QeLUserManagerImplementation::NotifyEvent6(w);
    FreeWorld(w, delayed);
}

// Runs once per world: the mark is set before any callback, so a nested call returns at once.
// World components hear of the load before the objects do.
void WOR_InitWorld(World* w) {
    if (!w || w->initialised) return;
    w->initialised = 1;
    DropNulls(w->components);
    WOR_ClaimSectors(w);
    RunOnWorldComponents(w, [](MDF* c) { c->OnLoaded(); });
    for (OBJ* o : w->objects)
        if (o) OBJ_FinishLoad(o);
    // A second loop, so that each object's world-init step finds all the world's objects through
    // OBJ_FinishLoad.
    for (OBJ* o : w->objects)
        if (o) OBJ_RunOnWorldInit(o);
    // What the components registered is made resident before the first frame.
    if (g_Z3D_TextureRegistry) Z3D_LoadPendingTextures(*g_Z3D_TextureRegistry, 0, 0);
    // Held objects belong to their group; the world drops its reference.
    for (size_t i = 0; i < w->objects.size();) {
        OBJ* o = w->objects[i];
        if (o && o->holder) {
            // The index stays put because the next object slides into the hole: in {A, H, B} with
            // H held, B is looked at next, again at index 1. The pointer leaves the list before
            // OBJ_Destroy can free the object.
            w->objects.erase(w->objects.begin() + static_cast<std::ptrdiff_t>(i));
            OBJ_Destroy(o, false, false);
        } else {
            ++i;
        }
    }
    WOR_RestoreInitialPositions(w);
}

// Marks all the world's objects as due, then restores each one after the fathers it depends on.
// The kernel's parity bit flips once at the end, and not at all if the pass has none.
void WOR_RestoreInitialPositions(World* w) {
    // The initial-placement pass shares the apply pass's bits and parity.
    const WOR_ListPass pass = WOR_ApplyPassRecord();
    if (!pass.kernelParity) return;
    for (OBJ* o : w->objects)
        if (o) WOR_MarkNeedsVisit(o, pass);
    const size_t n = w->objects.size();
    for (size_t i = 0; i < n;) {
        OBJ* o = w->objects[i];
        if (!o) {
            ++i;
            continue;
        }
        // These objects count as visited but keep their current position.
        if (o->status & OBJ_S_TableBound) {
            WOR_MarkVisited(o, pass);
            ++i;
            continue;
        }
        if (!WOR_NeedsVisit(o, pass)) {
            ++i;
            continue;
        }
        // Climbs to the topmost father still due and restores that one first. For C under B under
        // A, all due, the slot of C is handled three times: A, then B, then C.
        OBJ* reached = o;
        bool climbed = false;
        // Bounded: a father chain that loops must not hang the start.
        for (size_t steps = 0; steps <= n; ++steps) {
            OBJ* f = OBJ_GetInitFather(reached);
            if (!f || !(f->status & OBJ_S_InitOnce) || !WOR_NeedsVisit(f, pass)) break;
            reached = f;
            climbed = true;
        }
        // Marked before the restore; this mark is what lets the repeated visits to one slot come
        // to an end, even when fathers form a loop.
        WOR_MarkVisited(reached, pass);
        OBJ_RestoreInitPosition(reached);
        // After a climb the object in this slot is still waiting, so the index does not move.
        if (!climbed) ++i;
    }
    *pass.kernelParity ^= 1u;
}

// Sets the owner again before Reinit but, unlike RunOnWorldComponents, leaves the flags alone.
void MDF_InitAllOfHolder(World* w) {
    for (MDF* c : w->components) {
        if (!c) continue;
        c->owner = w;
        c->Reinit();
    }
}

// In each of the three start passes the world's own components run before those of its objects.
void WOR_StartWorldPass1(World* w) {
    RunOnWorldComponents(w, [](MDF* c) { c->OnWorldStartPass1(); });
    for (OBJ* o : w->objects)
        if (o) OBJ_ComponentsLoadPass1(o);
}

void WOR_StartWorldPass2(World* w) {
    RunOnWorldComponents(w, [](MDF* c) {
        c->OnWorldStartPass2();
        // Event 9 follows each world component's second pass directly; event 10 comes once, after
        // the objects.
        QeLUserManagerImplementation::NotifyEvent9(c);
    });
    for (OBJ* o : w->objects)
        if (o) OBJ_ComponentsLoadPass2(o);
    QeLUserManagerImplementation::NotifyEvent10(w);
}

void WOR_StartWorldPass3(World* w) {
    RunOnWorldComponents(w, [](MDF* c) { c->OnInitialStateReset(); });
    for (OBJ* o : w->objects)
        if (o) OBJ_ComponentsStart(o);
}

bool WOR_ReadViewport(WOR_DataReader& r, ENG_Viewport& v) {
    // The size check comes first, so a truncated record is refused before any field is read.
    return r.Fits(1, ENG_ViewportRecordSize) && ENG_ReadViewport(v, r.Reader());
}

// A failure part way leaves the cameras of the earlier records applied.
bool WOR_ReadViewportCameras(World* w, WOR_DataReader& r) {
    for (int n = 0; n < ENG_ViewportCount; ++n) {
        ENG_Viewport scratch;
        if (!WOR_ReadViewport(r, scratch)) return false;
        WOR_ApplyViewportCamera(w, n, scratch.camMatrix, scratch.fieldOfView, scratch.flags);
    }
    return true;
}

// Returns 1 on every path, so the result does not tell whether the camera was applied. While a
// load is under way the values are dropped, though WOR_ReadViewportCameras has still consumed the
// record.
uint32_t WOR_ApplyViewportCamera(World* w, int n, const mth::Matrix4& camera, float viewAngle, uint32_t flags) {
    (void)w;
    (void)flags;
    if (WOR_GetLoadState() != 0) return 1;
    ENG_Viewport* v = ENG_GetViewport(n);
    if (!v) return 1;
    v->camMatrix = camera;
    v->fieldOfView = ENG_ClampViewAngle(viewAngle);
    return 1;
}

// To walk all matches, pass -1 first and then each result until -1 comes back: after 2 the search
// starts at 3.
int32_t WOR_FindComponentIndex(const World* w, uint16_t typeKey, int32_t after) {
    if (!w) return -1;
    const int32_t n = static_cast<int32_t>(w->components.size());
    for (int32_t i = after < 0 ? 0 : after + 1; i < n; ++i) {
        const MDF* c = w->components[static_cast<size_t>(i)];
        if (c && c->typeKey == typeKey) return i;
    }
    return -1;
}

MDF* WOR_GetNthObjectOfType(const World* w, uint16_t typeKey, int32_t n) {
    if (!w || n < 0) return nullptr;
    for (MDF* c : w->components) {
        // The count drops only on a type match. For types {5, 7, 5}, type 5 and n 1, index 0
        // lowers n to 0, index 1 leaves it and index 2 is returned.
        if (c && c->typeKey == typeKey && n-- == 0) return c;
    }
    return nullptr;
}

MDF* WOR_FindComponentById(const World* w, uint16_t typeKey, uint16_t id) {
    if (!w) return nullptr;
    for (MDF* c : w->components)
        if (c && c->typeKey == typeKey && c->id == id) return c;
    return nullptr;
}

int32_t WOR_GetComponentIndex(const World* w, const MDF* component, int32_t* outCount) {
    if (!w) {
        if (outCount) *outCount = 0;
        return -1;
    }
    return MDF_IndexInArray(w->components, component, outCount);
}

MDF* ENG_FindModifier(uint16_t typeKey, uint16_t id) {
    EngineKernel* k = ENG_GetKernel();
    if (!k) return nullptr;
    // Goes from the last started world to the first, so the later world wins when two hold the
    // same type and id.
    for (int32_t i = k->startedWorldCount - 1; i >= 0; --i) {
        if (MDF* c = WOR_FindComponentById(k->worldTable[i], typeKey, id)) return c;
    }
    return nullptr;
}

World* WOR_GetCurrentWorld() {
    EngineKernel* k = ENG_GetKernel();
    return k ? k->currentWorld : nullptr;
}

int32_t WOR_GetStartedWorldCount() {
    EngineKernel* k = ENG_GetKernel();
    return k ? k->startedWorldCount : 0;
}

World* WOR_GetWorld(int32_t index) {
    EngineKernel* k = ENG_GetKernel();
    if (!k || index < 0 || index >= k->startedWorldCount) return nullptr;
    return k->worldTable[index];
}

World* WOR_FindWorldByKey(uint32_t key) {
    EngineKernel* k = ENG_GetKernel();
    // Key 0 is what WOR_ConstructWorld gives a world, so it cannot identify one.
    if (!k || key == 0) return nullptr;
    for (int32_t i = 0; i < k->startedWorldCount; ++i)
        if (k->worldTable[i] && k->worldTable[i]->key == key) return k->worldTable[i];
    return nullptr;
}

// Stops any load before destroying worlds, then removes dynamic objects no world took along; the
// shells, lists and load state go last because the destructions before them may still use them.
void WOR_UnloadAllWorlds() {
    EngineKernel* k = ENG_GetKernel();
    if (!k) return;
    if (WOR_GetLoadState() != 0) WOR_ForceCancelPreload();
    WOR_ReleaseLoadLists();
    // Worlds of an unfinished load first, then the started ones.
    WOR_ReleasePendingWorlds();
    // The count is reset only after the loop, so each slot is nulled at once: a lookup by key made
    // during a later destruction skips it.
    for (int32_t i = 0; i < k->startedWorldCount; ++i) {
        WOR_DestroyWorld(k->worldTable[i], false);
        k->worldTable[i] = nullptr;
    }
    k->startedWorldCount = 0;
    k->worldSlotCount = 0;
    k->currentWorld = nullptr;
    if (OBJ_KernelState* s = WOR_Objects()) {
        // A destruction moves the last object into the hole, so the place is
        // examined again; walks repeat until one destroys nothing, since a
        // destruction may also free a held object or move others.
        for (bool destroyed = true; destroyed;) {
            destroyed = false;
            for (size_t i = 0; i < s->registered.Count();) {
                OBJ* o = s->registered[i];
                // A held object is left to its holder.
                if (o && (o->status & OBJ_S_Dynamic) && !o->holder) {
                    if (OBJ_IsObjectKey(o->key)) o->key = 0;
                    OBJ_Destroy(o, false, false);
                    destroyed = true;
                } else {
                    ++i;
                }
            }
        }
    }
    WOR_FreeEmptyShells(true);
    WOR_FreeObjectLists(false);
    WOR_FreeLoadState();
}
