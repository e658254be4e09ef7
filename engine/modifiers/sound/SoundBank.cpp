/*
 * Implements the sound bank component: it reads a bank record, keeps the conditions under which
 * its sounds start, stop and are placed, and drives a player that makes the instances. SNK_Load
 * reads the fields and queues the bank list or single sound; OnLoaded then checks what arrived and
 * turns stored keys into objects, after which Update runs the player. SND_PlayerData owns the
 * triggers, targets and localizers, and the player's run block points into them, so those pointers
 * are set again after a resolve or a copy. The player is built on first use from the data the bank
 * holds then, and dropped when that data or the state must start afresh. Scripts and the sound
 * system can also play entries directly, past the player.
 */
#include "modifiers/sound/SoundBank.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/ResourceHeader.h"
#include "core/Ptr32.h"
#include "core/StreamReader.h"
#include "modifiers/sound/SoundFields.h"
#include "kernel/KeyRef.h"
#include "modifiers/physics/EventZone.h"
#include "script/vm/Trigger.h"
#include "script/vm/TriggerRun.h"
#include "sound/system/BankTable.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/WorldServices.h"

using snd_fields::AsSoundData;
using snd_fields::Fields;

namespace {

// One table for the whole program, not one per bank; parameter ids 150 to 181 map to indices 0 to
// 31.
float g_globals[32] = {};

// Stored localizer words above this are object keys; 0 to 200 are numbers.
constexpr uint32_t kLastPlainNumber = 200;

// Plain numbers and the null key give no object, so callers can pass stored words unchecked: 200
// yields null, while 201 is looked up as a key.
OBJ* ResolveKey(uint32_t key) {
    return key > kLastPlainNumber && key != SND_NullKey ? ENG_ResolveObjectKey(key, "Sound bank localizer") : nullptr;
}

// Replaces the destination block with a new one, or with none when the source is empty. A pointer
// into the old block dangles afterwards, which is why CopyFrom sets the run block's trigger
// pointers again once its copies are done.
void CopyTrigger(std::unique_ptr<SNK_TriggerBlock>& to, const std::unique_ptr<SNK_TriggerBlock>& from) {
    to.reset(from ? new SNK_TriggerBlock(*from) : nullptr);
}

// Puts the live trigger back to the resolved stored one, undoing whatever calls have changed in
// it.
void Rearm(const std::unique_ptr<SNK_TriggerBlock>& b) {
    if (b) b->live = b->stored;
}

// Resolves the stored trigger first and copies it to the live one second, so a later Rearm
// restores a trigger that is already resolved.
void ResolveTrigger(const std::unique_ptr<SNK_TriggerBlock>& b) {
    if (!b) return;
    SCR_TriggerResolve(&b->stored);
    b->live = b->stored;
}

// Both copies must change: if the stored one kept the old object, the next Rearm would bring it
// back into the live trigger.
void ReplaceInTrigger(const std::unique_ptr<SNK_TriggerBlock>& b, OBJ* oldObject, OBJ* newObject) {
    if (!b) return;
    SCR_StockReplaceObject(&b->live.stock, oldObject, newObject);
    SCR_StockReplaceObject(&b->stored.stock, oldObject, newObject);
}

const SCR_Trigger* Live(const std::unique_ptr<SNK_TriggerBlock>& b) { return b ? &b->live : nullptr; }

// The transform is brought up to date before the position is read; the object must not be null.
mth::Vector3 ObjectPlace(OBJ* o) {
    OBJ_UpdateTransform(o);
    return o->Current().position;
}

}  // namespace

// Hands out the table itself, 32 floats, so writes through the pointer are seen at once by
// ReadParam in every bank.
float* SND_GlobalVariables() { return g_globals; }

// ---------------------------------------------------------------- player data

SND_PlayerData::SND_PlayerData(SNK_SoundBank& owner) : bank(owner) {
    // These defaults matter for records that lack the fields: maxInstances, for one, stays 1 when
    // the record's version is below 5.
    run.maxInstances = 1;
    run.stopMode = 1u << 8;  // the stop inversion byte starts at 1
    run.placementTarget = SNK_NoLocalizer;
    run.placementSubTarget = -1;
    run.playRequest = 1.0f;
}

// Goes through DropPlayer so that instances are dealt with while the run block and the bank
// reference are still valid.
SND_PlayerData::~SND_PlayerData() { DropPlayer(); }

void* SND_PlayerData::Owner() const { return bank.OwnerObject(); }

mth::Vector3 SND_PlayerData::OwnerPosition() const {
    OBJ* o = bank.OwnerObject();
    return o ? ObjectPlace(o) : mth::Vector3{};
}

// The zone is the owner's nth zone component. The result alone is ambiguous: false with known
// false means the question could not be answered (no owner, zone, target or position), false with
// known true means the point lies outside.
bool SND_PlayerData::ZoneHolds(uint32_t zone, const void* target, bool* known) const {
    *known = false;
    OBJ* o = bank.OwnerObject();
    MDF* z = o ? OBJ_GetNthComponent(o, ZDE_TypeKey, int32_t(zone)) : nullptr;
    mth::Vector3 p;
    if (!z || !target || !static_cast<const SND_LocalizerTarget*>(target)->PosGet(p)) return false;
    *known = true;
    return static_cast<ZDE*>(z)->ContainsPoint(p);
}

bool SND_PlayerData::TriggerValid(const void* trigger) const {
    return trigger && SCR_IsValidTrigger(&static_cast<const SCR_Trigger*>(trigger)->head);
}

// The run block keeps const pointers, but they lead to the live triggers this object owns as
// mutable data, so the cast is valid for them. The stored copies are not touched by the call.
bool SND_PlayerData::CallTrigger(const void* trigger) {
    return SCR_TriggerCall(const_cast<SCR_Trigger*>(static_cast<const SCR_Trigger*>(trigger)), true) != 0;
}

// The caller supplies the three random numbers, and out is left unwritten when the owner or its
// nth zone is missing.
bool SND_PlayerData::ZoneRandomPoint(uint32_t zone, const float random[3], mth::Vector3* out) const {
    OBJ* o = bank.OwnerObject();
    MDF* z = o ? OBJ_GetNthComponent(o, ZDE_TypeKey, int32_t(zone)) : nullptr;
    if (!z) return false;
    static_cast<ZDE*>(z)->PointAt(*out, random[0], random[1], random[2]);
    return true;
}

OBJ* SND_PlayerData::LocalizerObject(uint32_t reference) const {
    // The player names localizers by their stored word; the objects are
    // kept apart, index for index.
    if (reference == localizerTargetKey && localizerTargetObject) return localizerTargetObject;
    // Keys and objects are parallel arrays. The objects are filled by Resolve, so before that the
    // size test ends the loop early. The first matching word decides the answer, even if its
    // object is null.
    for (size_t i = 0; i < localizerKeys.size() && i < localizerObjects.size(); ++i)
        if (localizerKeys[i] == reference) return localizerObjects[i];
    for (const SND_ChannelLocalizer& c : channels)
        for (size_t i = 0; i < c.keys.size() && i < c.objects.size(); ++i)
            if (c.keys[i] == reference) return c.objects[i];
    return nullptr;
}

bool SND_PlayerData::ObjectPosition(uint32_t reference, int32_t channel, mth::Vector3* out) const {
    (void)channel;  // a skeleton channel's place is not published to components
    OBJ* o = LocalizerObject(reference);
    if (!o) return false;
    *out = ObjectPlace(o);
    return true;
}

// With needFlag8 set, an object whose control bit 0x8 is clear counts as having no position.
bool SND_PlayerData::LocalizerPosition(uint32_t reference, bool needFlag8, mth::Vector3* out) const {
    OBJ* o = LocalizerObject(reference);
    if (!o || (needFlag8 && !(o->control & 0x8))) return false;
    *out = ObjectPlace(o);
    return true;
}

const uint16_t* SND_PlayerData::SwitchTable() const { return nullptr; }

snd::SoundBankPlayer& SND_PlayerData::Player() {
    if (!player_) {
        std::vector<snd::SoundData*> sounds;
        if (bank.bankList) {
            // Entries that are not sound data are skipped, so the player's list can be shorter
            // than the bank's and its indices need not agree with entry numbers. EachAddressed
            // therefore matches instances by their data pointer.
            for (SND_SoundData* d : bank.bankList->entries)
                if (snd::SoundData* s = AsSoundData(d)) sounds.push_back(s);
        } else if (snd::SoundData* s = AsSoundData(bank.singleData)) {
            sounds.push_back(s);
        }
        // The list is gathered once, at construction. A change of the bank's data reaches the
        // player only after DropPlayer has made the next call build a new one.
        player_ = std::make_unique<snd::SoundBankPlayer>(run, *this, std::move(sounds));
    }
    return *player_;
}

void SND_PlayerData::DropPlayer() {
    if (!player_) return;
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    while (player_->PlayingCount() > 0) {
        snd::SoundInstance* i = player_->Playing(0);
        if (i && s->InList(i)) {
            i->endCallback = nullptr;
            i->endCallbackData = nullptr;
            s->ReleaseInstance(i);
        }
        // The ended instance leaves the player's list through its callback;
        // one whose callback was cleared is dropped with the player.
        if (player_->PlayingCount() > 0 && player_->Playing(0) == i) break;
    }
    // The next call to Player() builds a new player from the bank's data at that time.
    player_.reset();
}

void SND_PlayerData::Resolve() {
    // Conditions are resolved only in the modes that use them, while the event triggers are
    // resolved whenever present. ResolveTrigger accepts an empty block.
    if (PlayMode() == snd::SoundPlayer::kTrigger) ResolveTrigger(playCondition);
    ResolveTrigger(playEvent);
    if (StopMode() == snd::SoundPlayer::kTrigger) ResolveTrigger(stopCondition);
    ResolveTrigger(stopEvent);
    if (PlayMode() == snd::SoundPlayer::kZone) playTarget.Resolve();
    if (StopMode() == snd::SoundPlayer::kZone) stopTarget.Resolve();
    // Mode 2 has one target object, modes 3 to 5 a flat list and mode 6 a list per channel. Mode 7
    // is left alone because AddSingleSource stores its objects directly, with no key to look up.
    switch (run.placementMode) {
        case 2:
            localizerTargetObject = ResolveKey(localizerTargetKey);
            break;
        case 3:
        case 4:
        case 5:
            // Sized to the keys first, so that index i names the same localizer in both arrays
            // even when a key resolves to nothing.
            localizerObjects.assign(localizerKeys.size(), nullptr);
            for (size_t i = 0; i < localizerKeys.size(); ++i) localizerObjects[i] = ResolveKey(localizerKeys[i]);
            break;
        case 6:
            for (SND_ChannelLocalizer& c : channels) {
                c.objects.assign(c.keys.size(), nullptr);
                for (size_t i = 0; i < c.keys.size(); ++i) c.objects[i] = ResolveKey(c.keys[i]);
            }
            break;
        default:
            break;
    }
    // The run block gets pointers into this object, or null where the mode has no zone target or
    // the trigger is absent. They must be set after the resolving above and again whenever a block
    // is replaced.
    run.playTarget = PlayMode() == snd::SoundPlayer::kZone ? &playTarget : nullptr;
    run.stopTarget = StopMode() == snd::SoundPlayer::kZone ? &stopTarget : nullptr;
    run.playTrigger = Live(playCondition);
    run.onPlayTrigger = Live(playEvent);
    run.stopTrigger = Live(stopCondition);
    run.onStopTrigger = Live(stopEvent);
}

void SND_PlayerData::Reset() {
    activation = 1;
    run.playRequest = 1.0f;
    DropPlayer();
    // A finished player stays finished here unless its limit scope is 3; from other states it
    // returns to new.
    if (!(run.state == snd::SoundPlayer::kFinished && LimitScope() != 3)) run.state = snd::SoundPlayer::kNew;
    run.playTimer = run.stopTimer = 0;
    // Counts are cleared under scopes 0 and 3 alone. With scope 1, for example, a playCount of 2
    // is still 2 after the reset.
    if (LimitScope() == 0 || LimitScope() == 3) run.playCount = 0;
    if (StopScope() == 0 || StopScope() == 3) run.stopCount = 0;
    Rearm(playCondition);
    Rearm(playEvent);
    Rearm(stopCondition);
    Rearm(stopEvent);
}

// Builds the player if there is none, so Reinit calls this last, once the bank list has its final
// content.
void SND_PlayerData::StartCheck() { Player().Reset(); }

// A null old object is refused, since it would match every unresolved localizer slot and fill it
// with the new object. Placement lists, zone targets and both copies of the triggers are covered,
// leaving no reference to the old object in them.
void SND_PlayerData::ReplaceObject(OBJ* oldObject, OBJ* newObject) {
    if (!oldObject) return;
    std::replace(localizerObjects.begin(), localizerObjects.end(), oldObject, newObject);
    for (SND_ChannelLocalizer& c : channels) std::replace(c.objects.begin(), c.objects.end(), oldObject, newObject);
    if (playTarget.GetObject() == oldObject) playTarget.SetObject(newObject);
    if (stopTarget.GetObject() == oldObject) stopTarget.SetObject(newObject);
    if (localizerTargetObject == oldObject) localizerTargetObject = newObject;
    ReplaceInTrigger(playCondition, oldObject, newObject);
    ReplaceInTrigger(playEvent, oldObject, newObject);
    ReplaceInTrigger(stopCondition, oldObject, newObject);
    ReplaceInTrigger(stopEvent, oldObject, newObject);
}

// Copies settings, not progress: state, timers, counts and the player itself are left as they are
// in this object. bankKey and resourceKey are not taken over either.
void SND_PlayerData::CopyFrom(const SND_PlayerData& from) {
    run.playMode = from.run.playMode;
    run.playParam = from.run.playParam;
    playTarget = from.playTarget;
    stopTarget = from.stopTarget;
    run.stopMode = from.run.stopMode;
    run.stopParam = from.run.stopParam;
    run.stopLatency = from.run.stopLatency;
    run.playLimit = from.run.playLimit;
    run.stopLimit = from.run.stopLimit;
    run.placementMode = from.run.placementMode;
    run.placementFlags = from.run.placementFlags;
    run.placementTarget = from.run.placementTarget;
    run.placementSubTarget = from.run.placementSubTarget;
    run.localizers = from.run.localizers;
    run.channelLocalizers = from.run.channelLocalizers;
    run.localizerValues = from.run.localizerValues;
    localizerTargetKey = from.localizerTargetKey;
    localizerTargetObject = from.localizerTargetObject;
    localizerKeys = from.localizerKeys;
    localizerObjects = from.localizerObjects;
    channels = from.channels;
    CopyTrigger(playCondition, from.playCondition);
    CopyTrigger(playEvent, from.playEvent);
    CopyTrigger(stopCondition, from.stopCondition);
    CopyTrigger(stopEvent, from.stopEvent);
    // The copy starts without latency, with one instance at most and no
    // shared limit key: a fresh record's values.
    run.playLatency = 0.0f;
    // The source's pointers lead into the source, so they serve only to tell whether a target is
    // in use; the copy points at its own targets and triggers. Taking the addresses over would
    // leave them dangling once the source is deleted.
    run.playTarget = from.run.playTarget ? &playTarget : nullptr;
    run.stopTarget = from.run.stopTarget ? &stopTarget : nullptr;
    run.playTrigger = Live(playCondition);
    run.onPlayTrigger = Live(playEvent);
    run.stopTrigger = Live(stopCondition);
    run.onStopTrigger = Live(stopEvent);
}

// Works in placement mode 7 only, the one whose list is built at run time; other modes give -1. On
// success the result is a 32-bit token for the object, not the word the player uses.
int32_t SND_PlayerData::AddSingleSource(OBJ* object) {
    if (run.placementMode != 7) return -1;
    // The words the player names localizers by are their slots' numbers
    // above the plain range, never an address.
    const uint32_t word = kLastPlainNumber + 1 + uint32_t(localizerKeys.size());
    // Four arrays grow together, index for index. RemoveSingleSource relies on this when it erases
    // one index from all of them.
    localizerKeys.push_back(word);
    localizerObjects.push_back(object);
    run.localizers.push_back(word);
    run.localizerValues.push_back(0);
    return int32_t(PTR32_Encode(object, "single source"));
}

void SND_PlayerData::RemoveSingleSource(OBJ* object) {
    if (run.placementMode != 7) return;
    const auto at = std::find(localizerObjects.begin(), localizerObjects.end(), object);
    if (at == localizerObjects.end()) return;
    // The index is taken before the erase, which invalidates the iterator. Only the first entry
    // for the object is removed, so one added twice needs two calls.
    const size_t i = size_t(at - localizerObjects.begin());
    localizerObjects.erase(at);
    localizerKeys.erase(localizerKeys.begin() + std::ptrdiff_t(i));
    run.localizers.erase(run.localizers.begin() + std::ptrdiff_t(i));
    run.localizerValues.erase(run.localizerValues.begin() + std::ptrdiff_t(i));
}

// ---------------------------------------------------------------- the component

MDF* SNK_CreatePrototype() { return new (std::nothrow) SNK_SoundBank; }

namespace {
// What the sound system's bank calls name: a bank component, or nothing.
SNK_SoundBank* AsBank(const void* bank) {
    auto* m = static_cast<MDF*>(const_cast<void*>(bank));
    return m && m->typeKey == SNK_TypeKey ? static_cast<SNK_SoundBank*>(m) : nullptr;
}
// Adapts the sound system's untyped call to a method; a null pointer or another component type
// gives handle 0.
SND_Handle BankPlay(const void* bank, uint32_t entry, void* source, uint32_t playFlags) {
    SNK_SoundBank* b = AsBank(bank);
    return b ? b->PlayFromBank(entry, static_cast<OBJ*>(source), playFlags) : 0;
}
void BankStop(const void* bank, uint32_t entry, void* source) {
    if (SNK_SoundBank* b = AsBank(bank)) b->StopFromBank(entry, static_cast<const OBJ*>(source));
}
constexpr SND_BankCalls kBankCalls{&BankPlay, &BankStop};
}  // namespace

void SNK_InstallEngineType() {
    // A factory already registered is kept, while the bank calls are set on each call. Repeating
    // the installation therefore does no harm.
    if (!ViD_GetEngineTypeFactory(SNK_TypeKey)) ViD_SetEngineTypeFactory(SNK_TypeKey, &SNK_CreatePrototype);
    SND_SetBankCalls(&kBankCalls);
}

SNK_SoundBank::~SNK_SoundBank() { ReleaseData(); }

void SNK_SoundBank::ReleaseData() {
    // The player data goes first: it refers to this bank, and its player's instances use the sound
    // data released below.
    playerData.reset();
    if (bankList) snd::SND_GetSoundSystem()->ReleaseBankTable(bankList);
    // One loader reference each: the data goes with the last one.
    if (singleData) SND_ReleaseSoundData(singleData);
    // Cleared because Unregister releases the data and the destructor then runs this again;
    // without the nulls the references would be given back twice.
    bankList = nullptr;
    singleData = nullptr;
}

void SNK_SoundBank::Unregister(bool deleteSelf) {
    // Nothing is torn down unless Release says this reference was the last.
    if (!wor::Release(this)) return;
    ReleaseData();
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void SNK_SoundBank::Reinit() {
    MDF_ReinitBase(this);
    // The order counts: the old player is dropped before AutoUnmerge may change the bank list, and
    // StartCheck then builds the new player from the list as it stands afterwards.
    if (playerData) playerData->Reset();
    if (bankList) bankList->AutoUnmerge();
    if (playerData) playerData->StartCheck();
}

void SNK_SoundBank::Update() {
    if (!playerData) return;
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    if (!s->isOpen) return;
    // Activation follows playRequest, so code that switches the bank on or off must change the
    // request; a change to activation alone is overwritten here.
    playerData->activation = playerData->run.playRequest != 0.0f ? 1 : 0;
    playerData->Player().Update(*s);
}

MDF* SNK_SoundBank::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SNK_SoundBank>(newOwner, existing);
}

MDF* SNK_SoundBank::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<SNK_SoundBank*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    loa::Interface* loader = loa::GetInterface();
    if (bankList && loader) {
        // The copy shares the loaded data and needs its own loader reference, because its
        // ReleaseData gives one back. Without a loader the copy gets no data, only the key.
        loader->AddRef(bankList);
        copy->bankList = bankList;
    }
    if (singleData && loader) {
        loader->AddRef(singleData);
        copy->singleData = singleData;
    }
    copy->dataKey = dataKey;
    if (playerData) {
        // Built for the copy, not copied whole, since player data is bound to its bank by
        // reference and must answer with the new owner's object.
        copy->playerData = std::make_unique<SND_PlayerData>(*copy);
        copy->playerData->CopyFrom(*playerData);
    }
    return copy;
}

void SNK_SoundBank::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, SNK_Load, "SNK_Load");
}

void SNK_SoundBank::OnLoaded() {
    // A key from data may name something else than what it was read as.
    if (bankList && !snd::BankTable::IsLive(bankList)) {
        // Released through the generic call, not the bank table's own, because the object is not
        // the type the pointer claims. Clearing the pointer keeps later code from using it as one.
        wor::Release(bankList);
        bankList = nullptr;
    }
    if (singleData && !SND_IsSoundData(singleData)) {
        wor::Release(singleData);
        singleData = nullptr;
    }
    if (playerData) {
        // A player made before this point may hold a sound list or trigger pointers that no longer
        // fit, so it goes before Resolve sets them.
        playerData->DropPlayer();
        playerData->Resolve();
    }
}

void SNK_SoundBank::OnApplyChanged(uint32_t active, uint32_t second) {
    if (!playerData) return;
    OBJ* o = OwnerObject();
    if (!o) return;
    // Which test applies depends on second: nonzero requires the owner's control bit 0x400, zero
    // requires that the owner is not deactivated. Otherwise the change is ignored.
    if (second != 0 ? !(o->control & 0x400) : (o->status & OBJ_S_Deactivated) != 0) return;
    playerData->run.stopRequest = 0.0f;
    if (active) {
        playerData->activation = 1;
        playerData->run.playRequest = 1.0f;
        return;
    }
    playerData->activation = 0;
    playerData->run.playRequest = 0.0f;
    playerData->deactivation = 1;
    playerData->run.stopRequest = 1.0f;
    const uint8_t stop = playerData->StopMode();
    // In the request stop modes the player is run forward within this call until its state is 0,
    // 1, 4 or 7. At most ten updates are made; if the tenth has not settled it, Reinit resets it
    // by force, which also bounds the loop when the sound system is closed and Update does
    // nothing.
    if (stop == snd::SoundPlayer::kRequest || stop == snd::SoundPlayer::kRequest2) {
        bool settled = false;
        for (int i = 0; i < 10 && !settled; ++i) {
            Update();
            const uint32_t st = playerData->run.state;
            settled = st == 0 || st == 1 || st == 4 || st == 7;
            if (!settled && i == 9) Reinit();
        }
    }
    // Both signals last for this call only, so the updates in the loop above are the ones that see
    // them.
    playerData->deactivation = 0;
    playerData->run.stopRequest = 0.0f;
}

void SNK_SoundBank::OnFatherChanged(OBJ* oldObject, OBJ* newObject) {
    if (playerData) playerData->ReplaceObject(oldObject, newObject);
}

// ---- entries ----

snd::SoundData* SNK_SoundBank::EntryData(uint32_t n) const {
    // With a bank list the index is checked and a bad one gives null; with a single sound the
    // index is ignored and that sound is returned for every n.
    if (bankList) return n < bankList->Count() ? AsSoundData(bankList->Entry(n)) : nullptr;
    return AsSoundData(singleData);
}

snd::SoundInstance* SNK_SoundBank::CreateFromBank(uint32_t n, uint32_t playFlags) {
    // A bank that is not applied creates nothing, which its callers report as handle 0. The
    // player's start flags are added to whatever the caller asks for.
    if (!(flags & MDF_ApplyActive)) return nullptr;
    snd::SoundData* d = EntryData(n);
    if (!d) return nullptr;
    return snd::SND_GetSoundSystem()->CreatePlayingInstance(*d, playFlags | snd::SoundBankPlayer::kStartFlags);
}

SND_Handle SNK_SoundBank::PlayFromBank(uint32_t n, OBJ* source, uint32_t playFlags) {
    snd::SoundInstance* i = CreateFromBank(n, playFlags);
    if (!i) return 0;
    // Without a source the instance still plays, just unattached.
    if (source) i->Attach(source, source, SND_ChannelNone);
    return i->handle;
}

SND_Handle SNK_SoundBank::PlayOnBoneFromBank(uint32_t n, uint32_t playFlags, MDF* skeleton, int32_t channel) {
    snd::SoundInstance* i = CreateFromBank(n, playFlags);
    if (!i) return 0;
    // The instance is attached to the skeleton's owner, and a negative channel means the object as
    // a whole. A missing skeleton or owner leaves the sound unattached but playing.
    if (OBJ* o = skeleton ? skeleton->OwnerObject() : nullptr) i->Attach(o, o, channel < 0 ? SND_ChannelNone : channel);
    return i->handle;
}

void SNK_SoundBank::StopFromBank(uint32_t n, const OBJ* source) {
    // The sound is named by its resource key, not by its entry, so two entries with the same data
    // are not told apart.
    if (const snd::SoundData* d = EntryData(n)) snd::SND_GetSoundSystem()->RequestStopOf(d->key, source);
}

bool SNK_SoundBank::IsValidIndex(uint32_t n) const {
    // True for bank lists only: a bank with a single sound answers false for every index, although
    // EntryData would return that sound.
    return bankList && n < bankList->Count() && bankList->Entry(n) != nullptr;
}

float SNK_SoundBank::BankItemDurationGet(uint32_t n) const {
    const snd::SoundData* d = EntryData(n);
    const snd::SoundFile* f = d ? d->GetSoundFile() : nullptr;
    // A missing file and a zero rate both give 0, the latter avoiding a division by zero. As an
    // example, 88200 frames at 44100 per second last 2 seconds.
    if (!f || f->samplesPerSec == 0) return 0.0f;
    return float(f->FrameCount()) / float(f->samplesPerSec);
}

// ---- instance parameters ----

namespace {

// The instance's block of 31 gain words, in its declared order.
int32_t* GainWord(snd::SoundInstance& i, uint32_t w) {
    struct Span {
        int32_t* at;
        uint32_t n;
    };
    // The order of the spans defines the parameter ids and must not change. Word 15 (id 85) passes
    // 5 output gains, 4 send gains, the volume and 5 output bases, leaving 0, so it is the first
    // sendBase value. The counts add up to 31, matching ids 70 to 100.
    const Span spans[] = {{i.outputGains, 5}, {i.sendGains, 4},    {&i.volume, 1},     {i.outputBase, 5},
                          {i.sendBase, 4},    {&i.frameGain, 1},   {&i.frameGainExtra, 1}, {i.outputOffset, 5},
                          {i.sendOffset, 4},  {&i.finalGain, 1}};
    for (const Span& s : spans) {
        if (w < s.n) return s.at + w;
        w -= s.n;
    }
    return nullptr;
}

float ReadParam(snd::SoundInstance* i, uint32_t id) {
    // Global variables are answered before the instance is tested, so they can be read while
    // nothing is playing.
    if (id >= 150 && id <= 181) return g_globals[id - 150];
    if (!i) return SNK_NoValue;
    switch (id) {
        case 10: return float(i->volume) * 0.01f;
        case 20: return i->pitch;
        case 30: return i->panX;
        case 40: return i->panY;
        case 45: return i->GetDuration();
        case 46: return i->GetPositionSeconds();
        default: break;
    }
    if (id >= 70 && id <= 100) {
        // The gain words and the volume are integers in hundredths: a stored 250 reads as 2.5.
        const int32_t* w = GainWord(*i, id - 70);
        return w ? float(*w) * 0.01f : SNK_NoValue;
    }
    if (id >= 110 && id <= 125) return i->params[id - 110];
    return SNK_NoValue;
}

// Fewer ids can be written than read: the position in seconds, the 16 instance parameters and the
// globals. Other ids are ignored.
void WriteParam(snd::SoundInstance& i, uint32_t id, float value) {
    if (id == 46) i.SeekSeconds(value);
    else if (id >= 110 && id <= 125) i.SetParam(id - 110, value);
    else if (id >= 150 && id <= 181) g_globals[id - 150] = value;
}

}  // namespace

// Calls fn on the instances that param's high half selects. A valid entry of a bank list picks the
// first playing instance of that sound; otherwise fn runs on every playing one. With 3 entries,
// 0x0002006E addresses entry 2 and 0x0003006E addresses all, both with id 110.
template <typename Fn>
static void EachAddressed(SNK_SoundBank& b, uint32_t param, Fn fn) {
    if (!b.playerData) return;
    snd::SoundBankPlayer& p = b.playerData->Player();
    const uint32_t e = param >> 16;
    if (b.bankList && e < b.bankList->Count()) {
        const SND_SoundData* want = b.bankList->Entry(e);
        for (uint32_t k = 0; k < p.PlayingCount(); ++k)
            if (snd::SoundInstance* i = p.Playing(k); i && want && i->data == want) {
                fn(*i);
                return;
            }
        // A valid entry that is not playing changes nothing; it must not fall through to the loop
        // over all instances.
        return;
    }
    for (uint32_t k = 0; k < p.PlayingCount(); ++k)
        if (snd::SoundInstance* i = p.Playing(k)) fn(*i);
}

void SNK_SoundBank::SetFloat(uint32_t param, float value) {
    const uint32_t id = param & 0xFFFF;
    EachAddressed(*this, param, [&](snd::SoundInstance& i) { WriteParam(i, id, value); });
}

void SNK_SoundBank::SetVector(uint32_t param, const mth::Vector3& value) {
    const uint32_t id = param & 0xFFFF;
    EachAddressed(*this, param, [&](snd::SoundInstance& i) {
        if (id == 50) {
            i.SetPosition(value);
        } else if (id >= 60 && id <= 62) {
            mth::Vector3 rows[3];
            // The orientation is set as a whole, so the current rows are fetched and one is
            // replaced: id 61 changes rows[1] and keeps the other two.
            i.OrientationRows(rows);
            rows[id - 60] = value;
            i.SetOrientation(rows);
        }
    });
}

float SNK_SoundBank::GetFloat(uint32_t param) {
    if (!playerData) return 0.0f;
    snd::SoundBankPlayer& p = playerData->Player();
    // Reads from the first playing instance, whatever entry the high half names. With none playing
    // the result is SNK_NoValue, except for the globals.
    return ReadParam(p.PlayingCount() ? p.Playing(0) : nullptr, param & 0xFFFF);
}

const mth::Vector3* SNK_SoundBank::GetVector(uint32_t param) {
    // The result points here, one vector shared by all banks, so a caller must copy it before the
    // next call.
    static mth::Vector3 shared{};
    if (!playerData) return nullptr;
    snd::SoundBankPlayer& p = playerData->Player();
    snd::SoundInstance* i = p.PlayingCount() ? p.Playing(0) : nullptr;
    if (!i) return nullptr;
    const uint32_t id = param & 0xFFFF;
    if (id == 50) {
        shared = i->position;
    } else if (id >= 60 && id <= 62) {
        mth::Vector3 rows[3];
        i->OrientationRows(rows);
        shared = rows[id - 60];
    }
    return &shared;
}

// ---------------------------------------------------------------- the reader

namespace {

std::unique_ptr<SNK_TriggerBlock> ReadTrigger(Fields& f) {
    auto b = std::make_unique<SNK_TriggerBlock>();
    SCR_TriggerClear(&b->live);
    SCR_TriggerClear(&b->stored);
    // Only the stored trigger is read; the live one stays cleared until ResolveTrigger fills it.
    // After an earlier failure nothing more is loaded, and the empty block is returned anyway.
    f.ok = f.ok && SCR_TriggerLoad(&b->stored, f.r, "SNK trigger");
    return b;
}

void ReadTarget(Fields& f, SND_LocalizerTarget& t, uint32_t version) {
    if (version >= 15) {
        f.ok = f.ok && SND_LocalizerTargetRead(t, f.r);
        return;
    }
    // Older records hold one word: 100 to 200 is a microphone number, anything else an object key.
    // So 150 sets a microphone and 201 an object.
    const uint32_t id = f.U32();
    if (id >= 100 && id <= 200)
        t.SetMicrophone(id);
    else
        t.SetObjectKey(id);
}

// A count of 32-bit pairs must fit in what is left.
bool PairsFit(const StreamReader& r, uint32_t n) { return MDF_CountFits(r, n, 8); }

// Fills the arrays the placement mode needs and returns false when a count cannot fit, before
// looping on it. With 40 bytes left, at most 5 pairs are accepted.
bool ReadLocalizers(Fields& f, SND_PlayerData& p, uint32_t n) {
    switch (p.run.placementMode) {
        case 3:
        case 4:
        case 5:
            if (!PairsFit(f.r, n)) return false;
            for (uint32_t i = 0; i < n && f.ok; ++i) {
                p.localizerKeys.push_back(f.U32());
                p.run.localizerValues.push_back(int32_t(f.U32()));
            }
            // The player's words are the stored keys themselves, which lets LocalizerObject find
            // an object by comparing them.
            p.run.localizers = p.localizerKeys;
            return f.ok;
        case 6:
            // A lower bound: a channel takes at least 8 bytes, its value and its pair count. The
            // pairs are checked against what is left once that count is known.
            if (!MDF_CountFits(f.r, n, 8)) return false;
            for (uint32_t ch = 0; ch < n && f.ok; ++ch) {
                p.run.localizerValues.push_back(int32_t(f.U32()));
                const uint32_t m = f.U32();
                if (!f.ok || !PairsFit(f.r, m)) return false;
                SND_ChannelLocalizer c;
                for (uint32_t i = 0; i < m && f.ok; ++i) {
                    c.keys.push_back(f.U32());
                    c.volumes.push_back(int32_t(f.U32()));
                }
                // The player places the channel by these words.
                p.run.channelLocalizers.push_back({c.keys, c.volumes});
                // The move must come last, because the run block's copy above still needs the keys
                // and volumes.
                p.channels.push_back(std::move(c));
            }
            return f.ok;
        default:
            // Mode 7's list is built by scripts; other modes keep no arrays.
            return true;
    }
}

// The fields are read in record order, and which ones exist depends on the version and the two
// mode bytes, so a skipped or added read shifts everything after it. The player data is handed to
// the bank only at the end, leaving the bank without any if the read fails.
bool ReadPlayer(Fields& f, SNK_SoundBank& bank, uint32_t version, uint32_t playWord, uint32_t key) {
    auto p = std::make_unique<SND_PlayerData>(bank);
    p->run.playMode = playWord;
    p->run.bankKey = key;
    p->resourceKey = key;
    const uint8_t play = uint8_t(playWord & 0xFF);
    if (play == 1) {
        p->run.playParam = f.U32();
        ReadTarget(f, p->playTarget, version);
    }
    if (play == 7) p->run.playParam = f.U32();
    if (play == 2) p->playCondition = ReadTrigger(f);
    // Before version 8 the event trigger is always there; from 8 on a byte tells whether it
    // follows. The short circuit keeps that byte from being read in older records.
    if (version < 8 || f.U8() != 0) p->playEvent = ReadTrigger(f);
    p->run.playLatency = f.F32();
    p->run.playLimit = f.U16();
    p->run.stopLimit = f.U16();
    p->run.stopMode = f.U32();
    const uint8_t stop = uint8_t(p->run.stopMode & 0xFF);
    if (stop == 1) {
        p->run.stopParam = f.U32();
        ReadTarget(f, p->stopTarget, version);
    }
    if (stop == 7) p->run.stopParam = f.U32();
    if (stop == 2) p->stopCondition = ReadTrigger(f);
    if (version < 8 || f.U8() != 0) p->stopEvent = ReadTrigger(f);
    p->run.stopLatency = f.F32();
    if (version >= 12) {
        p->run.placementMode = f.U16();
        p->run.placementFlags = f.U16();
    } else {
        // Older records use one 32-bit word, of which the low half is the mode; 0x00050003 gives
        // mode 3 and flags 0.
        p->run.placementMode = uint16_t(f.U32() & 0xFFFF);
        p->run.placementFlags = 0;
    }
    p->localizerTargetKey = f.U32();
    p->run.placementTarget = p->localizerTargetKey;
    p->run.placementSubTarget = int32_t(f.U32());
    if (version >= 5) p->run.maxInstances = f.U32();
    if (version >= 6) {
        const uint32_t n = f.U32();
        if (f.ok && n > 0 && !ReadLocalizers(f, *p, n)) return false;
    }
    if (!f.ok) return false;
    // With play mode 0 the fields were read just to move past them, and the bank keeps no player.
    if (play != 0) bank.playerData = std::move(p);
    return true;
}

// Record kinds of a single file; the others name a bank list.
bool SingleFileKind(uint32_t k) { return k >= 1 && k <= 11 && k != 4 && k != 8 && k != 9; }

}  // namespace

bool SNK_ReadBody(SNK_SoundBank& c, StreamReader& reader, uint32_t key) {
    Fields f{reader};
    uint32_t version = c.version;
    // A header version of 0 means the body starts with its own version word.
    if (version == 0) version = f.U32();
    if (!f.ok) return false;
    // Such old records count as read, giving a component with neither sounds nor player.
    if (version < 4) return true;
    const uint32_t listKey = f.U32();
    const uint32_t fileKey = f.U32();
    const uint32_t kind = f.U32();
    const uint32_t playWord = f.U32();
    if (!f.ok) return false;
    // From version 8 on, a record with play mode 0 has no player fields; older ones carry them
    // regardless and they must be read.
    if (!((playWord & 0xFF) == 0 && version >= 8) && !ReadPlayer(f, c, version, playWord, key)) return false;
    // Only a whole record asks for its data.
    if (SingleFileKind(kind)) {
        // The queue gets the address of the component's own member, so the component must outlive
        // the request. That is why a record that fails is rejected before this point: SNK_Load
        // deletes it. The kind travels along as the callback's context.
        c.dataKey = fileKey;
        if (fileKey != 0)
            wor::QueueLoad(fileKey, reinterpret_cast<void*>(uintptr_t(kind)), reinterpret_cast<void**>(&c.singleData),
                           SND_OnSoundDataLoaded, "SND_OnSoundDataLoaded");
    } else {
        c.dataKey = listKey;
        if (listKey != 0)
            wor::QueueLoad(listKey, nullptr, reinterpret_cast<void**>(&c.bankList), snd::SND_OnBankListLoaded,
                           "SND_OnBankListLoaded");
    }
    return true;
}

void* SNK_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<SNK_SoundBank>(request, reader, header);
    if (!c) return nullptr;
    const bool ok = SNK_ReadBody(*c, reader, request->key);
    // Closed before the result is looked at, so that success and failure both release the reader.
    MDF_LoadClose(reader);
    if (!ok) {
        std::fprintf(stderr, "[Sound] sound bank %08X: the record ends inside its fields\n", request->key);
        delete c;
        return nullptr;
    }
    return c;
}
