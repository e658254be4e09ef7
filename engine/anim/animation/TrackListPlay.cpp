/*
 * Prepares, binds and clears the state a player keeps for one track list: an entry per track with
 * its target object, second object and skeleton channel. Initialising sizes the entries, binding
 * fills them and freeing returns their runtime blocks; binding does not size them, so it has to
 * follow an initialisation with the same list. Entries stay in track order; putting parents first
 * only permutes a separate order vector, which ANI_InstanceTrackAt reads. Giving an object an
 * animation runs that whole cycle on an instance kept in the caller's slot.
 */
#include "anim/animation/TrackListPlay.h"

#include <algorithm>
#include <new>
#include <utility>

#include "anim/animation/Markers.h"
#include "anim/animation/SubAnimation.h"
#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "world/Group.h"
#include "world/Object.h"
#include "world/Skeleton.h"
#include "world/World.h"
#include "world/WorldLog.h"

namespace {

constexpr uint16_t kSkeletonType = 6;
// Runtime blocks hold the per-entry state of the kinds that need one.
constexpr size_t kRuntimeBytes = 64;

OBJ* SlotObject(const ANI_TrackListInstance* instance, uint32_t slot) {
    const ANI_ObjectTable* table = instance->objTable;
    return (table && slot < table->objects.size()) ? table->objects[slot] : nullptr;
}

// The two flags decide what number means: with both it is an id searched through the started
// worlds, by id alone an id among the target's components, in-world alone the nth object of the
// type in the current world, and with neither the nth component of the target.
MDF* FindSecondObject(OBJ* target, uint16_t flags, uint16_t type, uint16_t number) {
    const bool byId = flags & ANI_TrackRefById, inWorld = flags & ANI_TrackRefInWorld;
    if (byId && inWorld) {
        for (int32_t w = WOR_GetStartedWorldCount() - 1; w >= 0; --w)
            if (MDF* m = WOR_FindComponentById(WOR_GetWorld(w), type, number)) return m;
        return nullptr;
    }
    if (byId) return OBJ_FindComponentById(target, type, number);
    if (inWorld) {
        const World* world = WOR_GetCurrentWorld();
        return world ? WOR_GetNthObjectOfType(world, type, number) : nullptr;
    }
    return OBJ_GetNthComponent(target, type, number);
}

void SwapPositions(std::vector<uint32_t>& order, size_t a, size_t b) {
    if (a < order.size() && b < order.size()) std::swap(order[a], order[b]);
}

}  // namespace

// An empty order means track order, so p comes back unchanged; so does a p past the end, and the
// caller has to check the range.
uint32_t ANI_InstanceTrackAt(const ANI_TrackListInstance* instance, uint32_t p) {
    return (instance && p < instance->order.size()) ? instance->order[p] : p;
}

void ANI_TrackListInstanceInit(ANI_TrackListInstance* instance, const ANI_TrackList* list,
                               const ANI_ObjectTable* objectTable) {
    if (!instance) return;
    // Blocks an earlier playing left are not handed to the new one.
    for (ANI_RuntimeEntry& e : instance->entries) ANI_EntryFreeRuntime(nullptr, &e, nullptr);
    ANI_MarkerStatesDestroy(instance);
    instance->objTable = objectTable;
    instance->owner = nullptr;
    instance->flags = ANI_InstancePrepared;
    for (float& t : instance->times) t = 0.0f;
    instance->order.clear();
    instance->entries.assign(list ? list->tracks.size() : 0, ANI_RuntimeEntry{});
}

void ANI_ResolveTrackTarget(const ANI_TrackList* list, ANI_TrackListInstance* instance, uint32_t i,
                            ANI_RuntimeEntry* entry) {
    if (!list || !instance || !entry || i >= list->tracks.size()) return;
    const ANI_Track& t = list->tracks[i];
    OBJ* object = instance->owner;
    if (OBJ* slot = SlotObject(instance, t.objSlot)) object = slot;
    SKL* skeleton = nullptr;
    GRP* group = nullptr;
    if (object) {
        // A type number may come from another factory: the class decides.
        skeleton = dynamic_cast<SKL*>(OBJ_GetActiveComponent(object, kSkeletonType));
        group = dynamic_cast<GRP*>(OBJ_GetActiveComponent(object, GRP_TypeKey));
    }
    OBJ* target = object;
    // Tried in order: a skeleton channel, then bone 0 as the instance's owner even when the slot
    // names another object, then a group member counted from 1. With four members, bones 1 to 3
    // give members 0 to 2, and bone 4 gives no target.
    if (t.bone != ANI_BoneNone) {
        if (skeleton && skeleton->data && t.bone < skeleton->data->channelCount)
            target = SKL_GetChannelObject(skeleton, t.bone);
        else if (t.bone == 0)
            target = instance->owner;
        else if (group && t.bone < group->members.size())
            target = group->members[t.bone - 1u];  // the last member is never reached
        else
            target = nullptr;
    }
    entry->target = target;
    entry->refObject = nullptr;
    entry->channel = -1;
    // Looked up from the target and not from t.bone, so a track on the object itself also gets a
    // channel if the skeleton has one for that object.
    if (skeleton && target) {
        const uint32_t channel = SKL_GetChannelOfObject(skeleton, target);
        entry->channel = channel == ANI_BoneNone ? -1 : int32_t(channel);
    }
    // For a refKey of 0xC0007 bit 0 is set, the type is 0xC0007 >> 17 = 6 and the number in bits 1
    // to 15 is 3.
    if (target && (t.refKey & 1))
        entry->refObject = FindSecondObject(target, t.flags, uint16_t(t.refKey >> 17), uint16_t((t.refKey >> 1) & 0x7FFF));
}

void ANI_OrderParentsFirst(ANI_TrackListInstance* instance, const ANI_TrackList* list) {
    if (!instance || !list) return;
    const size_t n = std::min(list->tracks.size(), instance->entries.size());
    std::vector<uint32_t>& order = instance->order;
    order.resize(n);
    for (size_t p = 0; p < n; ++p) order[p] = uint32_t(p);
    auto track = [&](size_t p) -> const ANI_Track& { return list->tracks[order[p]]; };
    auto target = [&](size_t p) { return instance->entries[order[p]].target; };

    int64_t pos = -1, rot = -1, scale = -1;
    for (size_t p = 0, others = 0; p < n && others < 3; ++p) {
        const ANI_Track& t = track(p);
        if (t.bone != 0) continue;
        if (t.kind == ANI_KindScale) {
            scale = int64_t(p);
            break;
        }
        if (t.kind == ANI_KindPosition) pos = int64_t(p);
        if (t.kind == ANI_KindRotation) rot = int64_t(p);
        ++others;
    }
    if (pos > 0) SwapPositions(order, size_t(pos), 0);
    if (rot >= 0 && rot != 1) SwapPositions(order, size_t(rot), 1);
    if (scale >= 0 && scale != 2) SwapPositions(order, size_t(scale), 2);

    // A father chain that loops would swap for ever: the swaps are bounded.
    uint64_t budget = uint64_t(n) * n + 16;
    for (bool swapped = true; swapped;) {
        swapped = false;
        // Starts at 3 and swaps only with positions behind i, so these passes leave the first
        // three positions alone.
        for (size_t i = 3; i < n; ++i) {
            OBJ* child = target(i);
            OBJ* parent = child ? OBJ_GetInitFather(child) : nullptr;
            if (!parent) continue;
            int64_t p = -1, r = -1, s = -1;
            for (size_t j = 0, met = 0; j < n && met < 3; ++j) {
                if (target(j) != parent) continue;
                ++met;
                const uint8_t kind = track(j).kind;
                if (kind == ANI_KindPosition) p = int64_t(j);
                if (kind == ANI_KindRotation) r = int64_t(j);
                if (kind == ANI_KindScale) s = int64_t(j);
            }
            if (p < 0) continue;
            int64_t with = -1;
            // The parent's tracks are pulled ahead one at a time. With a child at 3 and the
            // position and rotation of its fatherless parent at 5 and 6, the first swap puts the
            // position at 3 and the child at 5, the second puts the rotation at 5 and the child at
            // 6.
            if (p > int64_t(i))
                with = p;
            else if (r > int64_t(i))
                with = r;
            else if (s > int64_t(i))
                with = s;
            if (with < 0) continue;
            // The budget covers all passes together: 10 tracks allow 10 * 10 + 16 = 116 swaps, and
            // the next one ends the sort, with each track still in the order once.
            if (budget-- == 0) {
                WOR_Log("[ANI] Track list $k%08X: the fathers of its targets loop; the order is left as it is.\n",
                        list->key);
                return;
            }
            SwapPositions(order, i, size_t(with));
            swapped = true;
            // The track just brought to i may itself have a father further back; i is at least 3,
            // so the step back cannot wrap.
            --i;  // position i again
        }
    }
}

void ANI_TrackListInstanceBind(OBJ* owner, ANI_TrackListInstance* instance, const ANI_TrackList* list,
                               bool reorder) {
    if (!instance) return;
    instance->owner = owner;
    instance->flags = ANI_InstancePrepared;
    instance->times[2] = 0.0f;
    instance->times[3] = list ? list->length : 0.0f;
    instance->order.clear();
    ANI_InstanceResetMarkerStates(instance);
    if (!list) return;
    const size_t n = std::min(list->tracks.size(), instance->entries.size());
    for (size_t i = 0; i < n; ++i) {
        ANI_TrackEntryReset(list, &list->tracks[i], &instance->entries[i]);
        ANI_ResolveTrackTarget(list, instance, uint32_t(i), &instance->entries[i]);
    }
    // Needs the targets of the whole loop above, since the order is found by comparing them with
    // each target's father.
    if (reorder) ANI_OrderParentsFirst(instance, list);
}

void ANI_EntryAllocRuntime(ANI_RuntimeEntry* entry) {
    if (!entry || (entry->state & ANI_EntryOwnsRuntime)) return;
    // The block starts zeroed, and the owning bit is set only if the allocation worked: after a
    // failure runtime is null and there is nothing to free.
    entry->runtime = new (std::nothrow) uint8_t[kRuntimeBytes]();
    if (entry->runtime) entry->state |= ANI_EntryOwnsRuntime;
}

void ANI_EntryFreeRuntime(const ANI_TrackList*, ANI_RuntimeEntry* entry, const ANI_Track*) {
    // The owning bit guards the delete: clearing it at the end makes a second call do nothing and
    // lets a new block be allocated.
    if (!entry || !(entry->state & ANI_EntryOwnsRuntime)) return;
    // The state knows what its sub-instance plays: freed without the list.
    ANI_SubAnimStateFree(entry);
    delete[] static_cast<uint8_t*>(entry->runtime);
    entry->runtime = nullptr;
    entry->state &= uint16_t(~ANI_EntryOwnsRuntime);
}

void ANI_TrackListInstanceFree(ANI_TrackListInstance* instance, const ANI_TrackList* list) {
    if (!instance) return;
    // Runs over the entries and not the tracks, so blocks go even when the list is null or
    // shorter.
    for (size_t i = 0; i < instance->entries.size(); ++i) {
        const ANI_Track* t = (list && i < list->tracks.size()) ? &list->tracks[i] : nullptr;
        ANI_EntryFreeRuntime(list, &instance->entries[i], t);
    }
    std::vector<ANI_RuntimeEntry>().swap(instance->entries);
    std::vector<uint32_t>().swap(instance->order);
    instance->owner = nullptr;
    instance->flags = 0;
    instance->objTable = nullptr;
    ANI_MarkerStatesDestroy(instance);
}

void ANI_SetObjectAnimation(OBJ* owner, const ANI_TrackList* currentList, const ANI_TrackList* newList,
                            ANI_TrackListInstance** slot) {
    if (!slot) return;
    if (!*slot) {
        *slot = new (std::nothrow) ANI_TrackListInstance;
        if (!*slot) return;
        currentList = nullptr;
    }
    ANI_TrackListInstance* instance = *slot;
    if (!newList) {
        if (!currentList) return;
        ANI_TrackListInstanceFree(instance, currentList);
        delete instance;
        *slot = nullptr;
        return;
    }
    // Same owner and same list: the state is kept and nothing restarts. The entry count also tells
    // a prepared instance from a freed one, which has no entries.
    if (instance->owner == owner && currentList == newList && instance->entries.size() == newList->tracks.size())
        return;
    ANI_TrackListInstanceFree(instance, currentList);
    ANI_TrackListInstanceInit(instance, newList, nullptr);
    if (owner) ANI_TrackListInstanceBind(owner, instance, newList, true);
}

ANI_TrackList* ANI_ReplaceObject(ANI_TrackListInstance* instance, ANI_TrackList* list, OBJ* oldObject,
                                 OBJ* newObject) {
    if (instance) {
        if (instance->owner == oldObject) instance->owner = newObject;
        for (ANI_RuntimeEntry& e : instance->entries)
            if (e.target == oldObject) e.target = newObject;
    }
    if (!ANI_IsTrackList(list)) return list;
    // Event records are shared with borrowed copies of the list, so the new object shows up in
    // those too.
    for (ANI_Track& t : list->tracks) {
        if (t.kind != ANI_KindOffset) continue;
        for (uint32_t n = 0; n < t.numEvents; ++n) {
            auto* e = ANI_TrackGetRecord<ANI_OffsetEvent>(&t, n);
            if (e && !(e->head.flags & ANI_EventNoValue) && e->reference.object == oldObject)
                e->reference.object = newObject;
        }
    }
    return list;
}

// False for a null instance and for an index without an entry, so callers need no range check.
bool ANI_TrackRunning(const ANI_TrackListInstance* instance, uint32_t i) {
    return instance && i < instance->entries.size() && (instance->entries[i].state & ANI_EntryRunning);
}

loa::LoadCallback ANI_TrackListLoader() { return &ANI_LoadTrackListResource; }
