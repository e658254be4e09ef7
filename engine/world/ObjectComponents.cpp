// Components of a world object: lookups with the type-to-slot cache,
// attachment, merging, broadcasts, service flags and the per-frame update.

#include <algorithm>

#include "kernel/EngineKernel.h"
#include "kernel/RegisteredVariables.h"
#include "kernel/Requests.h"
#include "sound/system/SoundSystem.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/ObjectSteps.h"

namespace {

// Resetting the count is enough, as lookups read no entry past it. Whatever moves components to
// other slots must call this: a lookup checks only that the cached slot still holds the type, not
// that it is the first slot of that type.
void ClearCache(OBJ* o) { o->typeCacheCount = 0; }

void (*g_departureSink)(const MDF*) = nullptr;

void Depart(const MDF* component) {
    if (g_departureSink) g_departureSink(component);
}

// Null slots are skipped, and a start at or past the end gives -1, so a caller may pass the last
// slot plus one.
int32_t Search(const OBJ* o, uint16_t typeKey, size_t from) {
    for (size_t i = from; i < o->components.size(); ++i) {
        const MDF* c = o->components[i];
        if (c && c->typeKey == typeKey) return static_cast<int32_t>(i);
    }
    return -1;
}

// A type without an engine record gets 255 and so goes behind the types with a smaller order.
uint32_t ComponentOrder(uint16_t typeKey) {
    const ViD_EngineTypeRecord* r = ViD_FindEngineType(typeKey);
    return r ? r->componentOrder : 255;
}

}  // namespace

// ---------------------------------------------------------------- lookups

int32_t OBJ_FindComponentIndex(OBJ* o, uint16_t typeKey, int32_t after) {
    if (!o) return -1;
    // The cache knows only the first slot of a type, so a continued search bypasses it: after = 2
    // scans from slot 3 on.
    if (after >= 0) return Search(o, typeKey, static_cast<size_t>(after) + 1);
    for (uint32_t i = 0; i < o->typeCacheCount; ++i) {
        if (o->typeCache[i].typeKey != typeKey) continue;
        const uint16_t slot = o->typeCache[i].slot;
        // An entry that no longer matches the array (changed behind the
        // cache's back) is dropped, never trusted.
        if (slot < o->components.size() && o->components[slot] && o->components[slot]->typeKey == typeKey)
            return slot;
        // One stale entry means the array has changed, so the others may be stale too. All are
        // dropped, and the search below stores this type afresh.
        ClearCache(o);
        break;
    }
    const int32_t found = Search(o, typeKey, 0);
    // Misses are not cached, and neither are slots that do not fit 16 bits. Once four types are
    // stored, further types are searched for on each call until the cache is cleared.
    if (found >= 0 && found <= 0xFFFF && o->typeCacheCount < OBJ_TypeCacheSize) {
        o->typeCache[o->typeCacheCount].typeKey = typeKey;
        o->typeCache[o->typeCacheCount].slot = static_cast<uint16_t>(found);
        ++o->typeCacheCount;
    }
    return found;
}

MDF* OBJ_GetNthComponent(OBJ* o, uint16_t typeKey, int32_t n) {
    if (!o || n < 0) return nullptr;
    int32_t slot = -1;
    // The first round starts from slot -1 and may use the cache; later rounds scan on from the
    // last hit. With the type in slots 3 and 5, n = 1 finds 3, then searches from 4 and finds 5.
    for (int32_t i = 0; i <= n; ++i) {
        slot = OBJ_FindComponentIndex(o, typeKey, slot);
        if (slot < 0) return nullptr;
    }
    return o->components[static_cast<size_t>(slot)];
}

MDF* OBJ_GetNthComponentAndIndex(OBJ* o, uint16_t typeKey, int32_t n, int32_t* slot) {
    int32_t seen = 0;
    if (o && n >= 0) {
        for (size_t i = 0; i < o->components.size(); ++i) {
            MDF* c = o->components[i];
            if (!c || c->typeKey != typeKey) continue;
            // The rank is compared before it is raised, so n counts from 0 among components of
            // this type only.
            if (seen++ == n) {
                if (slot) *slot = static_cast<int32_t>(i);
                return c;
            }
        }
    }
    // On failure the slot is the array size, one past the last, and not -1. Callers must test the
    // returned pointer or compare the slot with the size.
    if (slot) *slot = o ? static_cast<int32_t>(o->components.size()) : 0;
    return nullptr;
}

MDF* OBJ_FindComponentById(OBJ* o, uint16_t typeKey, uint16_t id) {
    if (!o) return nullptr;
    for (MDF* c : o->components)
        if (c && c->typeKey == typeKey && c->id == id) return c;
    return nullptr;
}

int32_t OBJ_GetComponentIndex(OBJ* o, const MDF* component, int32_t* rankInType) {
    if (!o) {
        if (rankInType) *rankInType = 0;
        return -1;
    }
    return MDF_IndexInArray(o->components.data(), o->components.size(), component, rankInType);
}

int32_t OBJ_CountComponentsOfType(OBJ* o, uint16_t typeKey, int32_t* componentCount) {
    // This total includes null slots, while the returned number counts only live components of the
    // type.
    if (componentCount) *componentCount = o ? static_cast<int32_t>(o->components.size()) : 0;
    if (!o) return 0;
    int32_t n = 0;
    for (const MDF* c : o->components)
        if (c && c->typeKey == typeKey) ++n;
    return n;
}

MDF* OBJ_GetActiveComponent(OBJ* o, uint16_t typeKey) {
    if (!o) return nullptr;
    for (MDF* c : o->components)
        if (c && c->typeKey == typeKey && (c->flags & MDF_ApplyActive)) return c;
    return nullptr;
}

// ---------------------------------------------------------------- attachment

bool OBJ_AddComponent(OBJ* o, MDF* component) {
    if (!o || !component) return false;
    const uint32_t order = ComponentOrder(component->typeKey);
    size_t at = o->components.size();
    // The place is in front of the first component with a strictly greater order, so equal orders
    // keep the sequence in which they were attached. With orders 10, 20, 20, 30, a new 20 goes to
    // slot 3.
    for (size_t i = 0; i < o->components.size(); ++i) {
        const MDF* c = o->components[i];
        if (c && ComponentOrder(c->typeKey) > order) {
            at = i;
            break;
        }
    }
    try {
        o->components.insert(o->components.begin() + static_cast<std::ptrdiff_t>(at), component);
    } catch (const std::bad_alloc&) {
        // The owner is not set yet at this point, so after a failure the component still belongs
        // to the caller.
        return false;
    }
    component->owner = o;
    // An append moves nothing and cannot come before a cached first slot, so the cache stays
    // valid. An insertion further forward shifts the slots behind it.
    if (at + 1 != o->components.size()) ClearCache(o);
    return true;
}

void OBJ_RemoveComponent(OBJ* o, MDF* component) {
    if (!o || !component) return;
    auto it = std::find(o->components.begin(), o->components.end(), component);
    if (it == o->components.end()) return;
    o->components.erase(it);
    ClearCache(o);
    Depart(component);  // its caller may delete it next
}

void OBJ_RemoveAllComponents(OBJ* o) {
    while (!o->components.empty()) {
        // Out of the array before it goes, so that its Unregister cannot see
        // itself or make the walk remove another component.
        MDF* c = o->components.front();
        o->components.erase(o->components.begin());
        // Cleared in each round, before the deletion, so that a lookup made while the component
        // unregisters does not start from shifted slots.
        ClearCache(o);
        OBJ_DeleteComponent(c);
    }
    o->components.shrink_to_fit();
    ClearCache(o);
}

void OBJ_SetDepartureSink(void (*sink)(const MDF* component)) { g_departureSink = sink; }

void OBJ_DeleteComponent(MDF* component) {
    if (!component) return;
    Depart(component);
    component->Unregister(true);
}

void OBJ_CompactComponents(OBJ* o) {
    const size_t before = o->components.size();
    o->components.erase(std::remove(o->components.begin(), o->components.end(), nullptr), o->components.end());
    if (o->components.size() != before) ClearCache(o);
}

// ---------------------------------------------------------------- merging

MDF* OBJ_AddClone(OBJ* o, MDF* component, uint32_t flags) {
    MDF* clone = component->Clone(o, 1, nullptr);
    if (!clone) return nullptr;
    clone->flags |= flags;
    if (!OBJ_AddComponent(o, clone)) {
        // The clone got no slot in the array, so it is deleted here and not left to the object's
        // teardown.
        clone->Unregister(true);
        return nullptr;
    }
    // Comes after the attachment, so that the refresh finds the clone with its owner and its slot.
    MDF_RefreshAll(clone);
    return clone;
}

namespace {
// The merged mark is what the unmerge functions go by; components without it stay when the object
// is unmerged. True only when a clone was really attached, so callers can skip the flag update
// otherwise.
bool MergeOne(OBJ* o, MDF* c, bool filtered) {
    if (!c || (filtered && (c->flags & MDF_NoFilteredMerge))) return false;
    return OBJ_AddClone(o, c, MDF_Merged) != nullptr;
}
}  // namespace

void OBJ_MergeComponents(OBJ* o, OBJ* source, bool filtered) {
    if (!o || !source || o == source) return;
    const std::vector<MDF*> from = source->components;  // the walk must not see the clones
    bool any = false;
    // The or-assignment does not short-circuit, so the remaining components are still merged after
    // the first success. The service flags are then brought up to date once for the whole batch.
    for (MDF* c : from) any |= MergeOne(o, c, filtered);
    if (any) OBJ_UpdateComponentFlags(o);
}

void OBJ_MergeComponent(OBJ* o, MDF* component, bool filtered) {
    if (o && MergeOne(o, component, filtered)) OBJ_UpdateComponentFlags(o);
}

void OBJ_MergeComponentById(OBJ* o, OBJ* source, uint16_t typeKey, uint16_t id) {
    MDF* c = OBJ_FindComponentById(source, typeKey, id);
    if (o && c && MergeOne(o, c, false)) OBJ_UpdateComponentFlags(o);
}

void OBJ_UnmergeComponentById(OBJ* o, uint16_t typeKey, uint16_t id) {
    MDF* c = OBJ_FindComponentById(o, typeKey, id);
    if (!c || !(c->flags & MDF_Merged)) return;
    // The component must leave the array before it is deleted. Both calls tell the departure sink,
    // so a sink has to accept the same component twice.
    OBJ_RemoveComponent(o, c);
    OBJ_DeleteComponent(c);
    OBJ_UpdateComponentFlags(o);
}

void OBJ_UnmergeAll(OBJ* o) {
    if (!o) return;
    bool any = false;
    // The index advances only past components that stay. After an erase the next one has moved
    // into slot i: with merged components in slots 1 and 2, both are removed at i = 1.
    for (size_t i = 0; i < o->components.size();) {
        MDF* c = o->components[i];
        if (c && (c->flags & MDF_Merged)) {
            o->components.erase(o->components.begin() + static_cast<std::ptrdiff_t>(i));
            ClearCache(o);
            OBJ_DeleteComponent(c);
            any = true;
        } else {
            ++i;
        }
    }
    if (any) OBJ_UpdateComponentFlags(o);
}

// ---------------------------------------------------------------- broadcasts

// Every broadcast walks a snapshot of the array: an operation may attach or
// detach components, and the array storage must not move under the walk.
#define OBJ_EACH_COMPONENT(o, c)                              \
    for (MDF* c : OBJ_ComponentSnapshot((o)->components))     \
        if (c)

// Clears the components' own active flags and leaves the object's control flags alone. A component
// is called back only if the object was active in that respect too; otherwise just its flag drops.
// The flag is cleared before the call, so the callback already sees the new state.
void OBJ_StopComponents(OBJ* o, bool partial) {
    OBJ_EACH_COMPONENT(o, c) {
        if (partial && (c->flags & MDF_KeepOnPartialDeactivation)) continue;
        if (c->flags & MDF_RenderActive) {
            c->flags &= ~MDF_RenderActive;
            if (o->control & OBJ_C_RenderActive) c->OnRenderChanged(0);
        }
        if (c->flags & MDF_ApplyActive) {
            c->flags &= ~MDF_ApplyActive;
            if (o->control & OBJ_C_ApplyActive) c->OnApplyChanged(0, 0);
        }
    }
}

void OBJ_OnApplyChanged(OBJ* o, uint32_t active, uint32_t second) {
    if (!active) ENG_DropRequests(2, o);
    // The event is the base plus 1 for active and plus 2 for second: activation through
    // OBJ_SetActive sends base + 3, a plain loss of the apply state sends the base itself.
    SND_SendObjectEvent(SND_EventObjectActivation + (active ? 1 : 0) + (second ? 2 : 0), o);
    OBJ_EACH_COMPONENT(o, c) {
        if (c->flags & MDF_ApplyActive) c->OnApplyChanged(active, second);
        // Unlike the call above, this one also reaches components whose own apply is off.
        c->OnOwnerActivation(active);
    }
}

void OBJ_OnRenderChanged(OBJ* o, uint32_t active) {
    OBJ_UpdateBounds(o, OBJ_R_Visibility);
    if (!active) ENG_DropRequests(3, o);
    OBJ_EACH_COMPONENT(o, c) {
        if (c->flags & MDF_RenderActive) c->OnRenderChanged(active);
    }
}

void OBJ_SetActive(OBJ* o, bool on) {
    const uint32_t before = o->status;
    if (on)
        o->status &= ~OBJ_S_Deactivated;
    else
        o->status |= OBJ_S_Deactivated;
    // Only a real change is broadcast. The activation check calls this again and again with the
    // same answer, and without the comparison each call would send the sound event and notify the
    // components.
    if (before != o->status) OBJ_OnApplyChanged(o, on ? 1 : 0, 1);
}

void OBJ_ReplaceObjectRef(OBJ* o, OBJ* oldObject, OBJ* newObject) {
    OBJ_ReplaceFatherRef(o, oldObject, newObject);
    OBJ_EACH_COMPONENT(o, c) c->OnFatherChanged(oldObject, newObject);
}

void OBJ_SetComponentsViewportVisibility(OBJ* o, uint32_t a, uint32_t b) {
    OBJ_EACH_COMPONENT(o, c) c->SetViewportVisibility(a, b);
}

void OBJ_SyncComponentsToOwner(OBJ* o) {
    OBJ_EACH_COMPONENT(o, c) c->SyncToOwner();
}

void OBJ_NotifyComponents(OBJ* o, uint32_t eventKey, uint32_t argument) {
    OBJ_EACH_COMPONENT(o, c) MDF_NotifyListeners(c, eventKey, argument);
}

void OBJ_RunOnWorldInit(OBJ* o) {
    OBJ_EACH_COMPONENT(o, c) c->OnWorldInit();
}

void OBJ_SetSkinPalette(OBJ* o, Z3D_BonePalette* palette, const MDF* after) {
    // Without `after` all components get the palette, otherwise only those behind it. If `after`
    // is not in the array, none does.
    bool reached = after == nullptr;
    for (MDF* c : OBJ_ComponentSnapshot(o->components)) {
        if (!reached) {
            reached = c == after;
            continue;
        }
        if (c) c->SetSkinPalette(palette);
    }
}

uint32_t OBJ_ComponentsReady(OBJ* o) {
    // Walks the live array, not a snapshot, so the readiness query must not attach or detach
    // components. An object without components is ready.
    for (MDF* c : o->components)
        if (c && !c->IsReadyForDestruction()) return 0;
    return 1;
}

#undef OBJ_EACH_COMPONENT

// ---------------------------------------------------------------- activation

uint32_t WOR_UpdateObjectActivationSlow(OBJ* o) {
    // Returns before OBJ_SetActive, so a pause leaves the deactivated state as it was.
    if (o->status & (OBJ_S_ApplyPaused | OBJ_S_RenderPaused)) return 0;
    // A duplicate waits for its reset to the initial state unless registered.
    if ((o->control & OBJ_C_DuplicateInConstruction) && !(o->status & OBJ_S_Registered)) return 0;
    // Most objects have no sector: the kernel is asked only for the others.
    bool active = (o->control & OBJ_C_Bit40000) || o->sectorCount == 0;
    EngineKernel* k = active ? nullptr : ENG_GetKernel();
    // Without a kernel the object counts as active. The loop below therefore runs only with a
    // valid k, which it uses unchecked.
    if (!active) active = !k || k->noSectorApply;
    // One applying sector is enough, and the walk stops there. With two known sectors whose apply
    // flags are 0 and 1, the object is active; with 0 and 0 it gets deactivated.
    for (uint32_t i = 0; !active && i < o->sectorCount && i < OBJ_MaxSectors; ++i) {
        const uint16_t s = o->sectors[i];
        // An id past the table or a sector no world owns is no known sector.
        active = s >= ENG_SectorCount || !k->sectors[s].owner || k->sectors[s].applyFlags != 0;
    }
    OBJ_SetActive(o, active);
    return (active && (o->control & OBJ_C_ApplyActive)) ? 1 : 0;
}

void OBJ_PerFrameComponents(OBJ* o) {
    const size_t n = o->components.size();
    // Reads the live array, so a component removed by an earlier update is not called. The first
    // bound keeps the walk from running on into a growing array, the second guards against a
    // shrinking one.
    for (size_t i = 0; i < n && i < o->components.size(); ++i) {
        // Asked again before each component, because the update of the previous one may have
        // paused or deactivated the object.
        if (!WOR_UpdateObjectActivation(o)) return;
        MDF* c = o->components[i];
        if (!c || !(c->flags & MDF_ApplyActive)) continue;
        c->owner = o;
        c->UpdateForViewport();
    }
}

void OBJ_PostUpdateComponents(OBJ* o) { OBJ_PostUpdateComponentsStep(o, false); }

// ---------------------------------------------------------------- service flags and states

uint32_t OBJ_CollectRequirements(OBJ* o) {
    // Requirement bits have the values of the matching OBJ_C_ service flags, so callers can mask
    // them against the control word directly.
    uint32_t a = 0;
    for (MDF* c : OBJ_ComponentSnapshot(o->components))
        if (c) a |= c->GetRequirements();
    return a;
}

namespace {

// Brings one list flag of o in line with the components' requirements a: a
// dropped need leaves the list (a table object is in none), a new one joins
// it when o is listed. `joined` runs between the flag and the list.
void SyncListed(OBJ* o, uint32_t a, uint32_t flag, bool table, bool listed, int32_t (*find)(const OBJ*),
                void (*remove)(OBJ*, int32_t), void (*add)(OBJ*), void (*joined)(OBJ*)) {
    const bool has = (o->control & flag) != 0, needs = (a & flag) != 0;
    if (has && !needs) {
        // With no list place to give up, the flag is cleared right here; otherwise the work goes
        // to `remove`.
        const int32_t i = table ? -1 : find(o);
        if (i < 0)
            o->control &= ~flag;
        else
            remove(o, i);
    } else if (!has && needs) {
        o->control |= flag;
        // For the apply list this computes the active state, with its broadcasts, before the
        // object is added. It needs the flag set first.
        if (joined) joined(o);
        if (listed) add(o);
    }
}

}  // namespace

uint32_t OBJ_UpdateComponentFlags(OBJ* o) {
    const uint32_t a = OBJ_CollectRequirements(o);
    const bool table = (o->status & OBJ_S_TableObject) != 0;
    // Destruction does not unregister objects that were never listed: they
    // must be found in no list.
    const bool listed = WOR_InServiceLists(o);

    SyncListed(o, a, OBJ_C_NeedApplyList, table, listed,
               [](const OBJ* x) { return WOR_FindInApplyList(x, x->applyRank); }, &WOR_RemoveFromApplyList,
               &WOR_AddToApplyList, &OBJ_UpdateApplyActive);

    constexpr uint32_t kCopied = OBJ_C_NeedSecondService | OBJ_C_NeedNotifyList;
    // These two bits need no list work here, so they are replaced outright: a bit no component
    // asks for any more is dropped in the same step.
    o->control = (o->control & ~kCopied) | (a & kCopied);

    SyncListed(o, a, OBJ_C_NeedRenderList, table, listed,
               [](const OBJ* x) { return WOR_FindInRenderList(x, x->renderRank); }, &WOR_RemoveFromRenderList,
               &WOR_AddToRenderList, nullptr);
    SyncListed(o, a, OBJ_C_NeedPerFrameList, table, listed, &WOR_FindInPerFrameList, &WOR_RemoveFromPerFrameList,
               &WOR_AddToPerFrameList, nullptr);
    return a;
}

namespace {

// Walks of holder and carrier chains stop after this many steps: a chain
// from bad data must not hang the update.
constexpr int kMaxChain = 1 << 12;

// The first walk goes up through the holders: each holder needs the component flag and its owner
// the object flag. The second, for table objects, does the same along the carriers and ends at the
// first carrier that is not a table object. A chain that ends early, or reaches the step limit,
// vetoes nothing.
bool ChainAllows(OBJ* o, uint32_t componentFlag, uint32_t objectFlag) {
    int steps = 0;
    for (OBJ* p = o; p && p->holder && steps < kMaxChain; ++steps) {
        MDF* h = p->holder;
        if (!(h->flags & componentFlag)) return false;
        OBJ* owner = h->OwnerObject();
        if (!owner) break;
        if (!(owner->control & objectFlag)) return false;
        p = owner;
    }
    if (o->status & OBJ_S_TableObject) {
        steps = 0;
        for (const OBJ* p = o; p && p->link && steps < kMaxChain; ++steps) {
            OBJ* carrier = p->link->carrier;
            if (!carrier) break;
            if (!(carrier->control & objectFlag)) return false;
            if (carrier->link && carrier->link->carrierComponent &&
                !(carrier->link->carrierComponent->flags & componentFlag))
                return false;
            if (!(carrier->status & OBJ_S_TableObject)) break;
            p = carrier;
        }
    }
    return true;
}

// Sets the computed flag from the request and the chain; true when it changed.
bool SetComputed(OBJ* o, uint32_t requested, uint32_t computed, uint32_t componentFlag) {
    // The computed flag is also the one demanded of the owners and carriers, so those must be
    // brought up to date before the objects that depend on them.
    const bool active = (o->control & requested) && ChainAllows(o, componentFlag, computed);
    if (active == ((o->control & computed) != 0)) return false;
    o->control = active ? (o->control | computed) : (o->control & ~computed);
    return true;
}

}  // namespace

void OBJ_UpdateApplyActive(OBJ* o) {
    // An unchanged state ends here, so repeated calls cause no notifications.
    if (!SetComputed(o, OBJ_C_ApplyRequested, OBJ_C_ApplyActive, MDF_ApplyActive)) return;
    const bool active = (o->control & OBJ_C_ApplyActive) != 0;
    if (!active) ENG_NotifyRegisteredVariables(ENG_TargetUnapplied, o);
    OBJ_OnApplyChanged(o, active ? 1 : 0, 0);
}

void OBJ_UpdateRenderActive(OBJ* o) {
    if (SetComputed(o, OBJ_C_RenderRequested, OBJ_C_RenderActive, MDF_RenderActive))
        OBJ_OnRenderChanged(o, (o->control & OBJ_C_RenderActive) ? 1 : 0);
}

// ---------------------------------------------------------------- per-frame update

bool OBJ_InViewerRangeSlow(OBJ* o, MDF* c) {
    const uint32_t nearD = c->applyNear, farD = c->applyFar;
    // A near distance of 0 means no range limit, whatever the far distance is.
    if (nearD == 0) return true;
    EngineKernel* k = ENG_GetKernel();
    if (!k || k->frameViewerCount <= 0) return true;
    // Distances are compared squared, which saves a square root per viewer.
    const float n2 = static_cast<float>(nearD * nearD);
    const float f2 = static_cast<float>(farD * farD);
    const int32_t count = std::min<int32_t>(k->frameViewerCount, ENG_MaxFrameViewers);
    for (int32_t v = 0; v < count; ++v) {
        OBJ* viewer = k->frameViewers[v];
        if (!viewer || !viewer->transforms || !o->transforms) continue;
        // Both positions may be out of date after a move; for clean transforms this costs one bit
        // test each.
        OBJ_UpdateTransform(viewer);
        OBJ_UpdateTransform(o);
        const float d2 = mth::MTH_SqrDistance(viewer->Current().position, o->Current().position);
        // With near 10 and far 30, a component at distance 40 gets the mark (1600 > 900) and is
        // out of range. Back at 20 it is in range because of the mark (400 < 900), while an
        // unmarked one at 20 is not, as 400 is not below 100. Nothing here clears the mark.
        if (d2 > f2) {
            c->flags |= MDF_BeyondFarDistance;
            continue;
        }
        if (d2 < n2) return true;
        if ((c->flags & MDF_BeyondFarDistance) && d2 < f2) return true;
    }
    return false;
}

void OBJ_ActivateModifiers(OBJ* o) { OBJ_ActivateModifiersStep(o); }
