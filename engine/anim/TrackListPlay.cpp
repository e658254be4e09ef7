/*
 * Plays a track list on an instance that moves through init, bind, advance and free. Init must
 * come before bind, since it clears the owner that bind sets. Advance moves the clock while the
 * running bit is set, and free drops the bit with the entries. The key loader is a file-level
 * pointer set apart from all this.
 */
#include "anim/TrackListPlay.h"

#include <algorithm>


namespace {
loa::LoadCallback g_loader = nullptr;
}

void ANI_SetTrackListLoader(loa::LoadCallback loader) { g_loader = loader; }
loa::LoadCallback ANI_TrackListLoader() { return g_loader; }

void ANI_TrackListInstanceInit(ANI_TrackListInstance* instance, const ANI_TrackList* list, uint32_t flag,
                               const void* targets) {
    (void)flag;
    if (!instance) return;
    instance->targets = targets;
    instance->owner = nullptr;
    instance->time = 0.0f;
    instance->entries.assign(list ? list->tracks.size() : 0, ANI_RuntimeEntry{});
    instance->currentFlags = (list && !list->tracks.empty()) ? ANI_InstanceRunning : 0;
}

void ANI_TrackListInstanceBind(OBJ* owner, ANI_TrackListInstance* instance, const ANI_TrackList* list, uint32_t flag) {
    (void)list;
    (void)flag;
    if (instance) instance->owner = owner;
}

void ANI_TrackListAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, float dt, uint32_t flag) {
    (void)flag;
    if (!list || !instance || !(instance->currentFlags & ANI_InstanceRunning)) return;
    instance->time += dt;
    const bool loops = std::any_of(list->tracks.begin(), list->tracks.end(),
                                   [](const ANI_Track& t) { return (t.flags & ANI_TrackLoops) != 0; });
    // A looping track keeps the time growing unwrapped. Otherwise, with length 2, 1.9 plus 0.25
    // gives 2.15 and lands on 2.
    if (loops || instance->time < list->length) return;
    instance->time = list->length;
    instance->currentFlags &= static_cast<uint16_t>(~ANI_InstanceRunning);
}

void ANI_TrackListInstanceFree(ANI_TrackListInstance* instance, const ANI_TrackList* list, uint32_t flag) {
    (void)list;
    (void)flag;
    if (!instance) return;
    // Swapping with a temporary frees the storage, which clear() would keep.
    std::vector<ANI_RuntimeEntry>().swap(instance->entries);
    instance->currentFlags = 0;
    instance->owner = nullptr;
}
