/*
 * Runs the sound events of an animation track. A stream event creates one sound instance, follows
 * it across runs through a record in the entry's runtime block, and releases or replaces it as the
 * event or its data changes. A bank event keeps no such record: it plays or stops an entry of a
 * bank component found through the owner's skeleton.
 */
#include "anim/animation/SoundEvents.h"

#include <cstring>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackTime.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundSystem.h"
#include "world/Mdf.h"
#include "world/Object.h"

namespace {

constexpr uint16_t kSkeletonType = 6;
constexpr uint16_t kSoundBankType = 22;
constexpr uint32_t kBankMode = 4;

// The runtime block holds the event + 1, so that a fresh (zeroed) block
// remembers no event, and the instance's handle: freed memory comes back
// for new instances, and the serial tells another instance at the address.
struct Stored {
    SND_Instance* instance;
    int32_t eventPlusOne;
    SND_Handle handle;
};
static_assert(sizeof(Stored) <= 64, "fits the entry's runtime block");

Stored Load(const ANI_RuntimeEntry* e) {
    Stored s{nullptr, 0, 0};
    // The same block can hold a sub-animation's state pointer instead; the flag tells which, and
    // such a block reads as empty.
    if (e && e->runtime && !(e->state & ANI_EntryHoldsSubAnim)) std::memcpy(&s, e->runtime, sizeof s);
    return s;
}

void Mark(SND_Instance* instance) {
    instance->flags |= SND_InstanceFromTrack;
    instance->streamOrigin = SND_OriginEventTrack;
}

}  // namespace

ANI_SoundStreamState ANI_SoundStreamStateOf(const ANI_RuntimeEntry* entry) {
    const Stored s = Load(entry);
    // A zeroed block gives 0 - 1 = -1, the value for no event.
    return {s.instance, s.eventPlusOne - 1};
}

void ANI_SoundStreamEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.entry) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindSoundStream || c.entry->event >= track.numEvents) return;
    ANI_EntryAllocRuntime(c.entry);
    // Tested again after the allocation: it may have failed, and a block in use by a sub-animation
    // must not be overwritten below.
    if (!c.entry->runtime || (c.entry->state & ANI_EntryHoldsSubAnim)) return;
    const auto* ev = ANI_TrackGetRecord<ANI_SoundStreamEvent>(&track, c.entry->event);
    const int32_t self = int32_t(c.entry->event);
    SND_System* system = SND_GetSystem();
    Stored s = Load(c.entry);
    // Registration is tested first, so the handle is not read through a pointer the system no
    // longer knows. A differing handle means the address now belongs to another instance.
    if (s.instance && (!system->IsRegistered(s.instance) || s.instance->handle != s.handle)) s.instance = nullptr;
    const bool remembered = s.eventPlusOne - 1 == self;
    const auto* data = SND_IsSoundData(ev->data.object) ? static_cast<const SND_SoundData*>(ev->data.object) : nullptr;
    if (data) {
        if (s.instance) {
            if (s.instance->dataKey == data->key) {
                Mark(s.instance);
                // The same sound under a new event is stopped here and created afresh below.
                if (!remembered) {
                    system->Stop(s.instance, 1);
                    s.instance = nullptr;
                }
            } else {
                s.instance = nullptr;  // another sound: it plays on, forgotten
            }
        }
        if (!remembered) {
            SND_InstanceParams params;
            params.mode = 4;
            if (SND_Instance* made = system->CreateInstance(data, params)) {
                Mark(made);
                made->Attach(c.entry->target, c.entry->target, SND_ChannelNone);
                s.instance = made;
            }
            // The event is remembered even when no instance could be made, so the creation is not
            // tried again on each run.
            s.eventPlusOne = self + 1;
        }
        // A finished instance is let go while its event stays remembered, so the sound does not
        // restart within the same event. Runs with a zero step release nothing.
        if (s.eventPlusOne - 1 == self && c.step != 0.0f && s.instance && s.instance->State() == 0) {
            system->ReleaseInstance(s.instance);
            s.instance = nullptr;
        }
    } else {
        if (s.instance) system->Stop(s.instance, 0);
        s.instance = nullptr;
        s.eventPlusOne = self + 1;
    }
    s.handle = s.instance ? s.instance->handle : 0;
    std::memcpy(c.entry->runtime, &s, sizeof s);
}

void ANI_SoundBankEventRun(const ANI_EventContext& c) {
    if (!c.list || c.track >= c.list->tracks.size() || !c.instance || !c.instance->owner) return;
    const ANI_Track& track = c.list->tracks[c.track];
    if (track.kind != ANI_KindSoundBank || !c.entry || c.entry->event >= track.numEvents) return;
    const auto* ev = ANI_TrackGetRecord<ANI_SoundBankEvent>(&track, c.entry->event);
    MDF* skeleton = OBJ_GetNthComponent(c.instance->owner, kSkeletonType, 0);
    if (!skeleton || (skeleton->flags & MDF_WorldLevel) || !skeleton->owner) return;
    // The bank is looked up on the object that owns the skeleton, and that object is also the
    // source of the sound.
    OBJ* source = static_cast<OBJ*>(skeleton->owner);
    MDF* bank = OBJ_GetNthComponent(source, kSoundBankType, int32_t(ev->component));
    if (!bank) return;
    switch (ev->operation) {
        case 3:
            c.instance->flags |= ANI_InstanceBankMarked;
            [[fallthrough]];
        case 1:
            // Operation 3 is operation 1 plus the mark on the instance. A zero handle means there
            // is nothing to attach.
            if (const SND_Handle h = SND_PlayFromBank(bank, ev->entry, source, kBankMode))
                if (SND_Instance* i = SND_GetInstanceFromHandle(h)) i->Attach(source, source, track.bone);
            break;
        case 2:
            SND_StopFromBank(bank, ev->entry, source, kBankMode);
            break;
        default:
            break;
    }
}
