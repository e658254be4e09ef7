/*
 * Turns the start and stop of a sound bank action into calls on the object's sound banks.
 * ANI_CreateEventAction makes the action, Read fills it, and Apply then uses the stored bank,
 * entry and bone. A start prefers the bone's skeleton channel and falls back to the object itself.
 */
#include "sound/system/EventActions.h"

#include "sound/system/SoundSystem.h"
#include "world/DataReader.h"
#include "world/Mdf.h"
#include "world/Object.h"
#include "world/Skeleton.h"

namespace {
constexpr uint16_t kSkeletonType = 6;
constexpr uint16_t kSoundBankType = 22;
constexpr uint32_t kPlayFlags = 4;

// Indices above 0x7FFFFFFF give null, since the component lookup takes a signed index.
MDF* BankOf(OBJ* object, uint32_t n) {
    return object && n <= 0x7FFFFFFFu ? OBJ_GetNthComponent(object, kSoundBankType, int32_t(n)) : nullptr;
}
}  // namespace

bool ANI_EmptyAction::Read(WOR_DataReader& reader) { return reader.U32(value); }

bool ANI_SoundBankAction::Read(WOR_DataReader& reader) {
    return reader.U32(bank) && reader.U32(entry) && reader.U32(bone);
}

void ANI_SoundBankAction::Apply(uint32_t flags, OBJ* object) const {
    // A start wins when both flags are set.
    if (flags & ANI_ActionStart) {
        Start(object);
    } else if (flags & ANI_ActionStop) {
        if (MDF* b = BankOf(object, bank)) SND_StopFromBank(b, entry, object, kPlayFlags);
    }
}

SND_Handle ANI_SoundBankAction::Start(OBJ* object) const {
    MDF* b = BankOf(object, bank);
    if (!b) return 0;
    auto* skeleton = static_cast<SKL*>(OBJ_GetNthComponent(object, kSkeletonType, 0));
    OBJ* owner = skeleton ? skeleton->OwnerObject() : nullptr;
    const int32_t channel = SND_SkeletonBoneChannel(skeleton, bone);
    // The bone route needs both a skeleton with an owner object and a mapped channel; the sound is
    // then played on that owner and attached to the channel.
    if (owner && channel >= 0) {
        const SND_Handle h = SND_PlayFromBank(b, entry, owner, kPlayFlags);
        if (SND_Instance* i = h ? SND_GetInstanceFromHandle(h) : nullptr) i->Attach(owner, owner, channel);
        return h;
    }
    return SND_PlayFromBank(b, entry, object, kPlayFlags);
}

std::shared_ptr<ANI_EventAction> ANI_CreateEventAction(uint32_t kind) {
    switch (kind) {
        case 0:
            return std::make_shared<ANI_EmptyAction>();
        case 1:
            return std::make_shared<ANI_SoundBankAction>();
        default:
            return nullptr;
    }
}

int32_t SND_SkeletonBoneChannel(const SKL* k, uint32_t bone) {
    if (!k || !k->data || bone >= k->data->bones.size()) return -1;
    const uint32_t c = k->data->bones[bone].channel;
    // Channels from SND_ChannelNone upwards count as unmapped.
    return c >= uint32_t(SND_ChannelNone) ? -1 : int32_t(c);
}
