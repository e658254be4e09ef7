/*
 * Takes track lists from resolution to their end and puts them into players. Resolving runs once
 * per list: each track's kind resolves its records, reference slots get their objects, then loops
 * among sub-lists are cut. The last release deletes the list, and the destructor frees events and
 * blocks with the same function that empties embedded lists. A borrowed copy points at another
 * list's events and blocks, so it has to be given back, which forgets those pointers before
 * deleting. Switching a player's list frees the old binding while the slot still names the old
 * list.
 */
#include "anim/animation/TrackList.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackListPlay.h"
#include "anim/animation/TrackTime.h"
#include "core/Allocator.h"
#include "kernel/KeyRef.h"
#include "world/Skeleton.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {
bool g_levelOfDetail = false;

// Either excluding flag wins over the has-table flag: 0x21 keeps a table, 0x28 and 0x30 do not.
bool KeepsRefTable(const ANI_TrackList* list) {
    return (list->flags & ANI_ListHasRefTable) && !(list->flags & (ANI_ListLastEventEmpty | ANI_ListNoRefTable));
}

// The sub-lists of one list, one record at a time.
struct SubListWalk {
    ANI_TrackList* list;
    size_t track = 0;
    uint32_t event = 0;
    // Picks up where the last call stopped: event is advanced before the record is returned, and
    // goes back to 0 only when the walk moves on to the next track. Null means the list has no
    // further sub-list.
    ANI_SubAnimEvent* Next() {
        for (; track < list->tracks.size(); ++track, event = 0) {
            ANI_Track& t = list->tracks[track];
            if (t.kind != ANI_KindSkeletonSubAnim && t.kind != ANI_KindSubAnim) continue;
            while (event < t.numEvents) {
                auto* e = ANI_TrackGetRecord<ANI_SubAnimEvent>(&t, event++);
                if (e && e->subList) return e;
            }
        }
        return nullptr;
    }
};

// A list reached again through its own sub-lists (A plays B plays A) would
// nest its players without end and keep the lists alive through each
// other: the event that closes such a loop plays nothing.
void CutSubListLoops(ANI_TrackList* root) {
    // Depth-first walk with its own stack: path holds the chain of lists now being followed. For A
    // plays B plays A the path is A, B when B's event names A, so that event in B is cut and A's
    // event stays.
    std::vector<SubListWalk> path{{root}};
    std::unordered_set<const ANI_TrackList*> explored;
    while (!path.empty()) {
        ANI_SubAnimEvent* e = path.back().Next();
        if (!e) {
            // A list counts as explored only after its last event, when its loops back into the
            // path have been cut; a sub-list shared by several events is thus walked once.
            explored.insert(path.back().list);
            path.pop_back();
            continue;
        }
        ANI_TrackList* sub = e->subList;
        if (!ANI_IsTrackList(sub) || explored.count(sub)) continue;
        const bool onPath =
            std::any_of(path.begin(), path.end(), [sub](const SubListWalk& w) { return w.list == sub; });
        if (!onPath) {
            path.push_back({sub});
            continue;
        }
        WOR_Log("[ANI] Track list $k%08X plays $k%08X, which plays it again; that event plays nothing.\n",
                path.back().list->key, sub->key);
        e->subList = nullptr;
        ANI_TrackListRelease(sub, 0);
    }
}
}  // namespace

ANI_TrackList::~ANI_TrackList() {
    ANI_TrackListFree(this);
    // Blocks of a list that says it has none (flags changed by a holder).
    delete timeline;
    delete refTable;
}

void ANI_TrackListResolve(ANI_TrackList* list) {
    if (!ANI_IsTrackList(list) || (list->flags & ANI_ListResolved)) return;
    // Set before the work, so a call that comes back to this list during its own resolution
    // returns at once.
    list->flags |= ANI_ListResolved;
    for (ANI_Track& t : list->tracks)
        if (auto resolve = ANI_GetKindInfo(t.kind).resolve) resolve(list, &t);
    if (KeepsRefTable(list) && list->refTable)
        for (ANI_KeySlot& s : list->refTable->slots)
            s.object = s.key ? ENG_ResolveObjectKey(s.key, "ANI_TrackList reference") : nullptr;
    CutSubListLoops(list);
}

bool ANI_IsTrackList(const void* object) { return ANI_TrackList::IsLive(object); }

void ANI_TrackListRelease(ANI_TrackList* list, uint32_t embedded) {
    if (!list) return;
    if (embedded) {
        if (ANI_TrackList::IsLive(list)) ANI_TrackListFree(list);
        return;
    }
    // A key from the data may have handed over another kind of object: its
    // reference goes, the object is not freed as a list.
    if (wor::Release(list) && ANI_TrackList::IsLive(list)) delete list;
}

// Lets go of what one record holds; the record's bytes belong to the track's single array, which
// ANI_TrackFree deletes afterwards.
void ANI_TrackEventFree(ANI_TrackList* list, ANI_Track* track, uint32_t index) {
    uint8_t* record = ANI_TrackGetEvent(track, index);
    if (!record) return;
    if (auto release = ANI_GetKindInfo(track->kind).release) release(list, track, record);
}

void ANI_TrackFree(ANI_Track* track, ANI_TrackList* list) {
    if (!track) return;
    if (track->kind == ANI_KindText && track->kindData) {
        if (auto release = ANI_GetKindInfo(track->kind).releaseBlock) release(list, track);
        track->kindData = nullptr;
    }
    if (!track->events) return;
    // Records are released while the array still exists; the null pointer and zero count left
    // behind make a second call do nothing.
    for (uint32_t n = 0; n < track->numEvents; ++n) ANI_TrackEventFree(list, track, n);
    delete[] track->events;
    track->events = nullptr;
    track->numEvents = 0;
}

// Expects a track that owns no block, since the old pointer is overwritten without a release.
// Kinds other than text end up with null.
void ANI_TrackAllocKindBlock(ANI_Track* track) {
    if (!track) return;
    track->kindData = nullptr;
    if (track->kind == ANI_KindText) {
        if (auto alloc = ANI_GetKindInfo(track->kind).allocBlock) track->kindData = alloc();
    }
}

void ANI_TrackListFree(ANI_TrackList* list) {
    if (!list) return;
    for (ANI_Track& t : list->tracks) ANI_TrackFree(&t, list);
    std::vector<ANI_Track>().swap(list->tracks);
    if (list->flags & ANI_ListHasTimeline) {
        list->flags &= ~ANI_ListHasTimeline;
        delete list->timeline;
        list->timeline = nullptr;
    }
    mem::GetAllocator().FreeAligned(list->edgeAnimation);
    list->edgeAnimation = nullptr;
    list->edgeAnimationSize = 0;
    delete list->curveSet;
    list->curveSet = nullptr;
    delete list->boneTable;
    list->boneTable = nullptr;
    // The flags stay as they are; the null pointer is what tells a later free or resolve that the
    // table is gone.
    if (KeepsRefTable(list)) {
        delete list->refTable;
        list->refTable = nullptr;
    }
}

ANI_TrackList* ANI_TrackListBorrow(const ANI_TrackList* shared) {
    if (!ANI_IsTrackList(shared)) return nullptr;
    auto* copy = new (std::nothrow) ANI_TrackList;
    if (!copy) return nullptr;
    copy->key = shared->key;
    // The track structs are copied, so flags and keys can change here alone, but their events
    // pointers still lead to the shared records: an edit to a record shows in both lists.
    copy->tracks = shared->tracks;
    copy->flags = shared->flags;
    copy->frameDelay = shared->frameDelay;
    copy->timeline = shared->timeline;
    copy->version = shared->version;
    copy->length = shared->length;
    copy->version28Value = shared->version28Value;
    copy->boneTable = shared->boneTable;
    copy->curveSet = shared->curveSet;
    copy->edgeAnimation = shared->edgeAnimation;
    copy->edgeAnimationSize = shared->edgeAnimationSize;
    copy->refTable = shared->refTable;
    return copy;
}

void ANI_TrackListGiveBack(ANI_TrackList* borrowed) {
    if (!ANI_IsTrackList(borrowed)) return;
    // Dropped without ANI_TrackFree, which would delete the shared events. With no tracks, zero
    // flags and null pointers, the destructor finds nothing to free.
    std::vector<ANI_Track>().swap(borrowed->tracks);
    borrowed->flags = 0;
    borrowed->timeline = nullptr;
    borrowed->boneTable = nullptr;
    borrowed->curveSet = nullptr;
    borrowed->edgeAnimation = nullptr;
    borrowed->edgeAnimationSize = 0;
    borrowed->refTable = nullptr;
    delete borrowed;
}

void ANI_TrackListDropRefTable(ANI_TrackList* list) {
    if (!list || !KeepsRefTable(list)) return;
    delete list->refTable;
    list->refTable = nullptr;
}

void ANI_SetLevelOfDetail(bool on) { g_levelOfDetail = on; }
bool ANI_LevelOfDetail() { return g_levelOfDetail; }

void ANI_FillChannelBuffers(SKL* skeleton, const ANI_TrackList* list) {
    if (!skeleton || !SKL_PrepareChannelBuffers(skeleton)) return;
    bool cut = false;
    // Indices are stored in 16 signed bits with -1 as the end mark: 65535 would be stored as -1
    // and end the buffer early, so 32767 is the highest one listed.
    auto append = [&cut](SKL_ChannelBuffer* b, size_t index) {
        // Room for the terminator stays; a track past that is not listed.
        if (b->count >= SKL_ChannelBufferCapacity || index > 0x7FFF) {
            cut = true;
            return;
        }
        b->indices[b->count++] = static_cast<int16_t>(index);
    };
    const SKL_Data* d = skeleton->data;
    for (size_t i = 0; list && i < list->tracks.size(); ++i) {
        const ANI_Track& t = list->tracks[i];
        if (t.kind >= ANI_KindPosition && t.kind <= ANI_KindScale) {
            // A transform track drives the bone of its channel, if any.
            const int32_t bone = (d && t.bone < d->channelCount && t.bone < d->channelMap.size())
                                     ? d->channelMap[t.bone]
                                     : -1;
            // A transform track whose channel leads to no bone is left out of all buffers.
            if (bone < 0 || size_t(bone) >= d->bones.size()) continue;
            // A group past the last buffer falls back to buffer 0, where tracks of other kinds go
            // too.
            const uint32_t group = d->bones[bone].lodGroup;
            append(skeleton->channelBuffers[group < SKL_ChannelBufferCount ? group : 0], i);
        } else {
            append(skeleton->channelBuffers[0], i);
        }
    }
    for (SKL_ChannelBuffer* b : skeleton->channelBuffers) b->indices[b->count] = -1;
    if (cut)
        WOR_Log("[ANI] Track list $k%08X puts more than %u tracks in a channel buffer; the rest are not listed.\n",
                list ? list->key : 0, SKL_ChannelBufferCapacity);
}

void ANI_SetTrackList(ANI_TrackListInstance* player, const ANI_TrackList* list, const ANI_TrackList** slot,
                      OBJ* object, SKL* skeleton) {
    if (!player || !slot) return;
    if (g_levelOfDetail && skeleton) ANI_FillChannelBuffers(skeleton, list);
    if (*slot) ANI_TrackListInstanceFree(player, *slot);
    *slot = list;
    if (!list) return;
    ANI_TrackListInstanceInit(player, list, nullptr);
    // Without reordering, the player's positions are the track indices themselves. With no object
    // the player stays initialised but has no targets.
    if (object) ANI_TrackListInstanceBind(object, player, list, false);
}
