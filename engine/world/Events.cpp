/*
 * Plays animation track lists in two ways: through the component EVE_Events, and as loose effects
 * in a fixed table. For the component, EVE_Read fills the stored keys and queues the track list,
 * OnLoaded turns the keys into pointers and binds the player, and Update advances it by the frame
 * time. The play, stop and set-time calls then change the player's entries. An effect has no
 * component: EVE_StartEffect fills a table slot and EVE_UpdateEffects drives it until its first
 * track stops. Lists are shared by reference count, while a player belongs to one component or
 * effect.
 */
#include "world/Events.h"

#include <algorithm>
#include <array>

#include "anim/animation/TrackAdvance.h"
#include "anim/animation/TrackTime.h"
#include "kernel/Frame.h"
#include "kernel/KeyRef.h"
#include "world/DataReader.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/TypeScriptLibraries.h"
#include "world/WorldLog.h"

namespace {

// Slots 0 to count - 1 are in use without gaps, players[i] playing lists[i]. To keep them packed,
// the last effect moves into the slot of one that ended, so an index names the same effect only
// until the next EVE_UpdateEffects or EVE_StopAllEffects.
struct EffectTable {
    uint32_t count = 0;
    std::array<ANI_TrackListInstance, EVE_MaxEffects> players;
    std::array<ANI_TrackList*, EVE_MaxEffects> lists{};
};
EffectTable g_effects;

// The player goes first, because freeing it still takes the list. count is left alone, so the
// caller has to refill or drop the slot.
void FreeEffect(uint32_t i) {
    ANI_TrackListInstanceFree(&g_effects.players[i], g_effects.lists[i]);
    ANI_TrackListRelease(g_effects.lists[i], 0);
    g_effects.lists[i] = nullptr;
}

}  // namespace

MDF* EVE_CreatePrototype() { return new (std::nothrow) EVE_Events; }

void EVE_Events::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    // The slot may hold something that is no track list; it must be emptied before the calls below
    // treat it as one.
    MDF_KeepIfKind(trackList);
    MDF_Unregister(this);
    if (trackList) {
        ANI_TrackListInstanceFree(&player, trackList);
        ANI_TrackListRelease(trackList, 0);
        trackList = nullptr;
    }
    std::vector<EVE_Label>().swap(labels);
    std::vector<uint32_t>().swap(targetKeys);
    std::vector<uint32_t>().swap(extraKeys);
    std::vector<void*>().swap(extraResources);
    delete targets;
    targets = nullptr;
    if (deleteSelf) delete this;
}

void EVE_Events::Reinit() {
    MDF_ReinitBase(this);
    if (trackList) ANI_TrackListInstanceBind(OwnerObject(), &player, trackList, false);
}

// The script registry is not part of the engine yet.
void EVE_Events::RegisterScriptLibrary() { EVE_RegisterLibrary(); }

void EVE_Events::Update() {
    if (trackList) ANI_EventTracksUpdate(trackList, &player, ENG_FrameTime());
}

MDF* EVE_Events::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<EVE_Events>(newOwner, existing);
}

MDF* EVE_Events::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<EVE_Events*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    copy->trackList = trackList;
    // The copy shares the list and so takes a reference of its own. Targets and labels are copied,
    // so changing them on one component leaves the other alone.
    if (trackList) wor::AddRef(trackList);
    copy->targets = new (std::nothrow) EVE_TargetList;
    if (copy->targets) EVE_CopyTargets(copy->targets, targets);
    ANI_TrackListInstanceInit(&copy->player, copy->trackList, copy->targets);
    copy->labels = labels;
    MDF_CopyBase(this, newOwner, copy);
    return copy;
}

void EVE_Events::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    if (targets) std::replace(targets->objects.begin(), targets->objects.end(), oldObject, newObject);
    if (player.owner == oldObject) player.owner = newObject;
}

void EVE_Events::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, EVE_Read, "EVE_Read");
}

void EVE_Events::OnLoaded() {
    // The order matters: the kind check comes before the list is used, the targets are filled
    // before the player is initialised with them, and binding comes last because it needs the
    // initialised player.
    MDF_KeepIfKind(trackList);
    ANI_TrackListResolve(trackList);
    if (!targets) targets = new (std::nothrow) EVE_TargetList;
    if (targets) {
        targets->objects.resize(targetKeys.size());
        // A zero key keeps its place as a null entry: keys 5, 0, 7 give three targets with the
        // middle one null, so later positions do not shift.
        for (size_t i = 0; i < targetKeys.size(); ++i)
            // An object not loaded yet is its placeholder, which its load fills.
            targets->objects[i] = targetKeys[i] ? ENG_ResolveObjectKey(targetKeys[i], "po_Events->objects") : nullptr;
        // Events stored without objects of their own (all before version 3)
        // address the objects of the list's reference table.
        const ANI_RefTable* refs = trackList && (trackList->flags & ANI_ListHasRefTable) ? trackList->refTable : nullptr;
        if (targets->objects.empty() && refs)
            for (const ANI_KeySlot& s : refs->slots) targets->objects.push_back(static_cast<OBJ*>(s.object));
    }
    ANI_TrackListInstanceInit(&player, trackList, targets);
    // The owner's objects are in place once it loaded: the tracks start
    // now, not at the next reinit, which a world start may never run.
    if (trackList && OwnerObject()) ANI_TrackListInstanceBind(OwnerObject(), &player, trackList, false);
    extraResources.resize(extraKeys.size());
    for (size_t i = 0; i < extraKeys.size(); ++i) extraResources[i] = wor::Find(extraKeys[i]);
}

namespace {

constexpr uint32_t kLabelBytes = 4 + 4 + 32 + 4;  // time, id, then 36 bytes not used

// Reads a count and that many 32-bit keys. The count is tested before the resize, so a damaged
// value cannot ask for a huge vector: with 16 bytes left, a count of 5 fails because 4 keys fit.
bool ReadKeys(WOR_DataReader& r, std::vector<uint32_t>& keys) {
    uint32_t n = 0;
    if (!r.U32(n) || !r.Fits(n, 4)) return false;
    keys.resize(n);
    for (uint32_t& k : keys)
        if (!r.U32(k)) return false;
    return true;
}

}  // namespace

bool EVE_ReadFields(EVE_Events* c, StreamReader& reader, const ResourceHeader& header, uint32_t& trackListKey) {
    WOR_DataReader r(reader);
    r.SetEnd(header.GetPayloadStart() + header.GetPayloadSize());
    uint32_t n = 0;
    if (!r.U32(trackListKey) || !r.U32(n) || !r.Fits(n, kLabelBytes)) return false;
    c->labels.resize(n);
    for (EVE_Label& l : c->labels)
        if (!r.F32(l.time) || !r.U32(l.id) || !r.Skip(32) || !r.Skip(4)) return false;
    // Version 1 ends after the labels, version 2 adds the extra keys, and version 3 puts the
    // target keys in front of them. c->version must therefore be set before this is called.
    if (c->version >= 3 && !ReadKeys(r, c->targetKeys)) return false;
    if (c->version >= 2 && !ReadKeys(r, c->extraKeys)) return false;
    return true;
}

void* EVE_Read(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<EVE_Events>(request, reader, header);
    if (!c) return nullptr;
    uint32_t listKey = 0;
    const bool ok = EVE_ReadFields(c, reader, header, listKey);
    // Closed before the result is looked at, so success and failure both leave the stream closed.
    MDF_LoadClose(reader);
    if (!ok) {
        WOR_Log("[EVE] Events $k%08X (version %u) is cut short or damaged; it is not loaded.\n", request->key,
                c->version);
        delete c;
        return nullptr;
    }
    // Queued last, because the loader is given the address of c->trackList: a component deleted
    // for bad data must not have a load pointing into it.
    if (loa::LoadCallback loader = ANI_TrackListLoader())
        wor::QueueLoad(listKey, nullptr, reinterpret_cast<void**>(&c->trackList), loader, "ANI_TrackListLoad");
    return c;
}

const EVE_Label* EVE_FindLabel(const EVE_Events* c, uint32_t key) {
    if (!c) return nullptr;
    // With duplicate ids the first label in stored order wins.
    for (const EVE_Label& l : c->labels)
        if (l.id == key) return &l;
    return nullptr;
}

namespace {

// The entry of a track both the list and the instance have, else null.
ANI_RuntimeEntry* EntryOf(EVE_Events* c, int32_t track) {
    if (!c || !c->trackList || track < 0) return nullptr;
    const auto i = size_t(track);
    return i < c->trackList->tracks.size() && i < c->player.entries.size() ? &c->player.entries[i] : nullptr;
}

enum class When { Start, End, At };

// Checks neither c nor i; SetAll and SetOne do that first. The time argument counts only for
// When::At, as the start is 0 and the end is asked of the track.
void SetTrackTime(EVE_Events* c, uint32_t i, When when, float time, bool byScript) {
    ANI_RuntimeEntry& e = c->player.entries[i];
    if (byScript) e.state |= ANI_EntryScriptTime;
    const float at = when == When::Start ? 0.0f : when == When::End ? ANI_TrackEndTime(c->trackList, i) : time;
    ANI_TrackSetTime(c->trackList, &c->player, i, at, true, false);
}

void SetAll(EVE_Events* c, When when, float time, int32_t onlyRunning, bool byScript) {
    if (!c || !c->trackList) return;
    // Only indices present in both arrays are touched: 5 tracks and 3 entries give 0 to 2. An
    // onlyRunning of 0 takes them all, any other value just those with the running bit.
    const size_t n = std::min(c->trackList->tracks.size(), c->player.entries.size());
    for (size_t i = 0; i < n; ++i)
        if (onlyRunning == 0 || (c->player.entries[i].state & ANI_EntryRunning))
            SetTrackTime(c, uint32_t(i), when, time, byScript);
}

void SetOne(EVE_Events* c, int32_t track, When when, float time) {
    if (EntryOf(c, track)) SetTrackTime(c, uint32_t(track), when, time, true);
}

void SetRunning(EVE_Events* c, bool on) {
    if (!c || !c->trackList) return;
    // Just the running bit changes, so stopping and playing again does not rewind a track.
    for (ANI_RuntimeEntry& e : c->player.entries)
        e.state = on ? uint16_t(e.state | ANI_EntryRunning) : uint16_t(e.state & ~ANI_EntryRunning);
}

}  // namespace

void EVE_PlayAll(EVE_Events* c) { SetRunning(c, true); }
void EVE_StopAll(EVE_Events* c) { SetRunning(c, false); }

void EVE_ReinitAll(EVE_Events* c) {
    if (c && c->trackList) ANI_TrackListInstanceBind(c->OwnerObject(), &c->player, c->trackList, true);
}

void EVE_PlayTrack(EVE_Events* c, int32_t track) {
    if (ANI_RuntimeEntry* e = EntryOf(c, track)) e->state |= ANI_EntryRunning;
}

void EVE_StopTrack(EVE_Events* c, int32_t track) {
    if (ANI_RuntimeEntry* e = EntryOf(c, track)) e->state &= uint16_t(~ANI_EntryRunning);
}

void EVE_ReinitTrack(EVE_Events* c, int32_t track) {
    if (ANI_RuntimeEntry* e = EntryOf(c, track)) ANI_TrackEntryReset(c->trackList, &c->trackList->tracks[size_t(track)], e);
}

int32_t EVE_IsTrackRunning(EVE_Events* c, int32_t track) {
    const ANI_RuntimeEntry* e = EntryOf(c, track);
    return e && (e->state & ANI_EntryRunning) ? 1 : 0;
}

// A negative or too large track index does nothing, as SetOne asks EntryOf first. These three mark
// the entry with ANI_EntryScriptTime, while EVE_SetBegAll and EVE_SetEndAll do not.
void EVE_SetBegTrack(EVE_Events* c, int32_t track) { SetOne(c, track, When::Start, 0.0f); }
void EVE_SetEndTrack(EVE_Events* c, int32_t track) { SetOne(c, track, When::End, 0.0f); }
void EVE_SetTimeTrack(EVE_Events* c, int32_t track, float time) { SetOne(c, track, When::At, time); }
void EVE_SetBegAll(EVE_Events* c, int32_t onlyRunning) { SetAll(c, When::Start, 0.0f, onlyRunning, false); }
void EVE_SetEndAll(EVE_Events* c, int32_t onlyRunning) { SetAll(c, When::End, 0.0f, onlyRunning, false); }
void EVE_SetTimeAll(EVE_Events* c, float time, int32_t onlyRunning) { SetAll(c, When::At, time, onlyRunning, true); }

void EVE_SetTimeAllToLabel(EVE_Events* c, int32_t label, int32_t onlyRunning) {
    // The cast keeps the bits, so label -1 looks for id 0xFFFFFFFF. An unknown label changes
    // nothing.
    if (const EVE_Label* l = EVE_FindLabel(c, uint32_t(label))) SetAll(c, When::At, l->time, onlyRunning, true);
}

int32_t EVE_GetCurrentFrameNumber(EVE_Events* c) {
    if (!c || !c->trackList) return 0;
    uint16_t best = 0;
    const size_t n = std::min(c->trackList->tracks.size(), c->player.entries.size());
    // The furthest running track decides: frames 12 and 40 running with 90 stopped give 40, and no
    // running track gives 0.
    for (size_t i = 0; i < n; ++i)
        if (c->player.entries[i].state & ANI_EntryRunning)
            best = std::max(best, uint16_t(ANI_TrackGetFrame(c->trackList, &c->player, uint32_t(i))));
    return best;
}

void EVE_CopyTargets(EVE_TargetList* destination, const EVE_TargetList* source) {
    if (!destination) return;
    if (source)
        destination->objects = source->objects;
    else
        std::vector<OBJ*>().swap(destination->objects);
}

// ---------------------------------------------------------------- effects

uint32_t EVE_StartEffect(OBJ* owner, ANI_TrackList* list) {
    // The list word comes from a script: anything but a live list starts nothing.
    if (!ANI_IsTrackList(list) || g_effects.count >= EVE_MaxEffects) return EVE_MaxEffects;
    // The flags are written into the list itself, not the player. Looping has to be off because
    // EVE_UpdateEffects gives a slot back only once track 0 stops.
    for (ANI_Track& t : list->tracks) t.flags = static_cast<uint16_t>((t.flags | ANI_TrackAutoStart) & ~ANI_TrackLoops);
    wor::AddRef(list);
    const uint32_t i = g_effects.count;
    g_effects.lists[i] = list;
    ANI_TrackListInstanceInit(&g_effects.players[i], list, nullptr);
    ANI_TrackListInstanceBind(owner, &g_effects.players[i], list, true);
    ++g_effects.count;
    return i;
}

// An EVE_MaxEffects returned by a refused start can be passed on here: it is never below count, so
// the call does nothing.
void EVE_SetEffectTrackObject(uint32_t index, uint32_t track, OBJ* object) {
    if (index >= g_effects.count) return;
    ANI_TrackListInstance& p = g_effects.players[index];
    if (track >= p.entries.size()) return;
    p.entries[track].target = object;
}

void EVE_UpdateEffects(float frameTime) {
    for (uint32_t i = 0; i < g_effects.count; ++i) {
        ANI_EventTracksUpdate(g_effects.lists[i], &g_effects.players[i], frameTime);
        if (ANI_TrackRunning(&g_effects.players[i], 0)) continue;
        FreeEffect(i);
        const uint32_t last = --g_effects.count;
        if (i != last) {
            g_effects.players[i] = std::move(g_effects.players[last]);
            g_effects.lists[i] = g_effects.lists[last];
            // The reference moved along with the pointer, so the old slot is cleared without a
            // release.
            g_effects.lists[last] = nullptr;
            g_effects.players[last] = ANI_TrackListInstance{};
        }
    }
}

void EVE_StopAllEffects() {
    for (uint32_t i = 0; i < g_effects.count; ++i) FreeEffect(i);
    g_effects.count = 0;
}

uint32_t EVE_EffectCount() { return g_effects.count; }
const ANI_TrackListInstance* EVE_EffectPlayer(uint32_t index) {
    return index < g_effects.count ? &g_effects.players[index] : nullptr;
}
const ANI_TrackList* EVE_EffectList(uint32_t index) {
    return index < g_effects.count ? g_effects.lists[index] : nullptr;
}
