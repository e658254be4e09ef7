/*
 * Creates and frees the shared track lists, and puts a list into a player slot. While level of
 * detail is on, setting a list also sorts its track indices into the skeleton's channel buffers.
 * The switch is looked at just when a list is set, so changing it does not refill the buffers of
 * slots already bound.
 */
#include "anim/TrackList.h"

#include <new>

#include "world/Skeleton.h"
#include "world/WorldLog.h"
#include "world/WorldServices.h"

namespace {
bool g_levelOfDetail = false;
}  // namespace

void* ANI_TrackListLoad(loa::LoadRequest* request) {
    // Null stands for a missing entry as well as for a lack of memory. A new list carries its key
    // but no tracks yet.
    if (!wor::Exists(request->key)) return nullptr;
    auto* list = new (std::nothrow) ANI_TrackList;
    if (list) list->key = request->key;
    return list;
}

void ANI_TrackListResolve(ANI_TrackList* list) {
    if (list) list->resolved = 1;
}

bool ANI_IsTrackList(const void* object) { return ANI_TrackList::IsLive(object); }

void ANI_TrackListRelease(ANI_TrackList* list, uint32_t embedded) {
    if (!list) return;
    if (embedded) {
        // The list's own storage belongs to whoever embeds it. Swapping with an empty vector gives
        // the memory back, which clear() need not do.
        if (ANI_TrackList::IsLive(list)) std::vector<ANI_Track>().swap(list->tracks);
        return;
    }
    // A key from the data may have handed over another kind of object: its
    // reference goes, the object is not freed as a list.
    if (wor::Release(list) && ANI_TrackList::IsLive(list)) delete list;
}

void ANI_SetLevelOfDetail(bool on) { g_levelOfDetail = on; }
bool ANI_LevelOfDetail() { return g_levelOfDetail; }

void ANI_FillChannelBuffers(SKL* skeleton, const ANI_TrackList* list) {
    if (!skeleton || !SKL_PrepareChannelBuffers(skeleton)) return;
    bool cut = false;
    auto append = [&cut](SKL_ChannelBuffer* b, size_t index) {
        // Room for the terminator stays; a track past that is not listed.
        if (b->count >= SKL_ChannelBufferCapacity || index > 0x7FFF) {
            cut = true;
            return;
        }
        // The limit of 0x7FFF keeps the index within int16_t and non-negative, so it cannot be
        // mistaken for the closing -1.
        b->indices[b->count++] = static_cast<int16_t>(index);
    };
    const SKL_Data* d = skeleton->data;
    for (size_t i = 0; list && i < list->tracks.size(); ++i) {
        const ANI_Track& t = list->tracks[i];
        // These kinds are matched to a bone by object. A track whose object is null or belongs to
        // no bone of this skeleton is not listed at all.
        if (t.kind >= 2 && t.kind <= 4) {
            int32_t bone = -1;
            for (size_t b = 0; d && b < d->bones.size() && bone < 0; ++b)
                if (d->bones[b].object == t.object && t.object) bone = int32_t(b);
            if (bone < 0) continue;
            // A group without a buffer of its own falls back to buffer 0, which also takes the
            // tracks of all other kinds.
            const uint32_t group = d->bones[bone].lodGroup;
            append(skeleton->channelBuffers[group < SKL_ChannelBufferCount ? group : 0], i);
        } else {
            append(skeleton->channelBuffers[0], i);
        }
    }
    // Also runs for a null list. In a full buffer the -1 lands at index SKL_ChannelBufferCapacity,
    // one past the last track.
    for (SKL_ChannelBuffer* b : skeleton->channelBuffers) b->indices[b->count] = -1;
    if (cut)
        WOR_Log("[ANI] Track list $k%08X puts more than %u tracks in a channel buffer; the rest are not listed.\n",
                list ? list->key : 0, SKL_ChannelBufferCapacity);
}

void ANI_SetTrackList(ANI_PlayerSlot* slot, ANI_TrackList* list, OBJ* object, SKL* skeleton) {
    (void)object;
    if (!slot) return;
    // The slot counts as unbound until the list and buffers are in place, and stays so for a null
    // list. No reference is taken or dropped here.
    slot->instanceBound = 0;
    slot->list = list;
    if (g_levelOfDetail && skeleton) ANI_FillChannelBuffers(skeleton, list);
    slot->instanceBound = list != nullptr;
}
