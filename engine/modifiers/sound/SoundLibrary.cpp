// The SND_ functions: a bank's entries played and stopped, then the playing
// instance worked on through its handle. A handle that no longer resolves
// is answered with the fixed value of each function.
#include <cstdint>
#include <cstring>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "modifiers/sound/SoundBank.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "sound/data/ModifierRuntime.h"
#include "sound/system/BankTable.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/EventActions.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Instance.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "world/EngineTypeRead.h"
#include "world/Object.h"
#include "world/Skeleton.h"

namespace {

// The reason InstancePause and InstanceResume both hand to the instance. Bit 11 lies inside the
// 0xFFF mask InstanceIsPlaying tests on suspendReasons; a value outside that mask would not count
// there as suspended.
constexpr uint32_t kScriptPause = 0x800;

// Null when the call has no bank as its target, so each caller tests the result before using it.
SNK_SoundBank* CurrentBank() { return SCR_TypeTarget<SNK_SoundBank>(SNK_TypeKey); }

// Filters a handle in three steps: the table lookup, a cast that turns null or an instance of
// another class into null, and the list test below. The handle functions resolve afresh on every
// call, and none of them keeps the pointer for a later one.
snd::SoundInstance* Resolve(uint32_t handle) {
    SND_Instance* i = SND_GetInstanceFromHandle(handle);
    auto* s = dynamic_cast<snd::SoundInstance*>(i);
    // A handle of the system's table that its instance list no longer holds
    // names nothing.
    return s && snd::SND_GetSoundSystem()->InList(s) ? s : nullptr;
}

// A script's object argument: a world object still alive, else none.
OBJ* PopObject() {
    // The reference leaves the stack before it is tested, so the arguments under it can be popped
    // whatever the object's state. The cast from void* relies on the test having passed.
    void* p = SCR_PopObjectRef();
    return p && MDF_IsLoadedObject(p) ? static_cast<OBJ*>(p) : nullptr;
}

// These three helpers push a result and turn the outcome of the push into the handler's return
// value. Handlers without a result return scr::Next(ip, 1), and a failed pop returns
// scr::Under(ip). Signed answers travel through PushWord by their bits, so -1 is pushed as
// 0xFFFFFFFF.
uintptr_t PushWord(uint32_t* ip, uint32_t v) { return scr::Pushed(ip, scr::Push(v)); }
uintptr_t PushFloat(uint32_t* ip, float v) { return scr::Pushed(ip, scr::Push(v)); }
uintptr_t PushVector(uint32_t* ip, const mth::Vector3& v) { return scr::Pushed(ip, scr::Push(v)); }

// Both 0 and SND_NullKey mean "no key" and never reach the lookup. Callers treat null as sound
// data they cannot use.
snd::SoundData* LoadedData(uint32_t key) {
    return key != 0 && key != SND_NullKey ? snd::SND_GetSoundSystem()->FindSoundData(key) : nullptr;
}

// ---- on a sound bank ----

uintptr_t Play(uint32_t* ip) {
    // Arguments come off in reverse: the script pushes entry, source, flags. This order holds
    // throughout the library, so swapping two pops swaps the arguments without any error. The
    // source may be null by the time PlayFromBank gets it, and a call without a bank answers
    // handle 0.
    uint32_t entry = 0, flags = 0;
    if (!SCR_PopWord(flags)) return scr::Under(ip);
    OBJ* source = PopObject();
    if (!SCR_PopWord(entry)) return scr::Under(ip);
    SNK_SoundBank* b = CurrentBank();
    return PushWord(ip, b ? b->PlayFromBank(entry, source, flags) : 0);
}

uintptr_t Stop(uint32_t* ip) {
    // The topmost argument has no effect here, but it must be popped to reach the source and the
    // entry beneath it. The pushed 0 is fixed and does not tell whether anything was stopped.
    uint32_t entry = 0, ignored = 0;
    if (!SCR_PopWord(ignored)) return scr::Under(ip);
    OBJ* source = PopObject();
    if (!SCR_PopWord(entry)) return scr::Under(ip);
    if (SNK_SoundBank* b = CurrentBank()) b->StopFromBank(entry, source);
    return PushWord(ip, 0);
}

// ---- on a skeleton ----

// The skeleton's owner's sound bank number n, and the channel of a bone
// (-1 for a bone past the skeleton's or without a channel).
SNK_SoundBank* OwnersBank(const SKL* k, int32_t n) {
    // A missing skeleton, a skeleton without an owner and a negative n all end in null. The
    // static_cast below is sound because the component was asked for by the bank's own type key.
    OBJ* o = k ? k->OwnerObject() : nullptr;
    MDF* m = o && n >= 0 ? OBJ_GetNthComponent(o, SNK_TypeKey, n) : nullptr;
    return m ? static_cast<SNK_SoundBank*>(m) : nullptr;
}
int32_t BoneChannel(const SKL* k, uint32_t bone) { return SND_SkeletonBoneChannel(k, bone); }

uintptr_t PlayOnBoneOf(uint32_t* ip, bool withBank) {
    // Shared by the two play-on-bone functions. The script pushes bone, then the bank number if
    // there is one, then entry and flags.
    uint32_t bone = 0, entry = 0, flags = 0;
    int32_t bank = 0;
    // The order of the tests is the order of the pops. Without withBank the third test stops
    // before its pop, so bank stays 0 and the owner's bank 0 is used.
    if (!SCR_PopWord(flags) || !SCR_PopWord(entry) || (withBank && !SCR_PopInt(bank)) || !SCR_PopWord(bone))
        return scr::Under(ip);
    SKL* k = SCR_TypeTarget<SKL>(SNK_SkeletonTypeKey);
    SNK_SoundBank* b = OwnersBank(k, bank);
    // OwnersBank gives null for a null skeleton, so a bank here proves k is set, and the bone is
    // turned into a channel only then.
    return PushWord(ip, b ? b->PlayOnBoneFromBank(entry, flags, k, BoneChannel(k, bone)) : 0);
}
uintptr_t PlayOnBone(uint32_t* ip) { return PlayOnBoneOf(ip, false); }
uintptr_t PlayOnBoneWithSnk(uint32_t* ip) { return PlayOnBoneOf(ip, true); }

uintptr_t StopOnBoneOf(uint32_t* ip, bool withBank) {
    // No bone is popped here, unlike in PlayOnBoneOf: the stop goes by entry and by the skeleton's
    // owner as the source, not by bone.
    uint32_t entry = 0, ignored = 0;
    int32_t bank = 0;
    if (!SCR_PopWord(ignored) || !SCR_PopWord(entry) || (withBank && !SCR_PopInt(bank))) return scr::Under(ip);
    SKL* k = SCR_TypeTarget<SKL>(SNK_SkeletonTypeKey);
    // k can be used without a test of its own, since a null k would have given no bank.
    if (SNK_SoundBank* b = OwnersBank(k, bank)) b->StopFromBank(entry, k->OwnerObject());
    // The answer is a null object reference, not a word as in Stop.
    return scr::Pushed(ip, scr::PushObject(nullptr));
}
uintptr_t StopOnBone(uint32_t* ip) { return StopOnBoneOf(ip, false); }
uintptr_t StopOnBoneWithSnk(uint32_t* ip) { return StopOnBoneOf(ip, true); }

uintptr_t FileDurationGet(uint32_t* ip) {
    // Takes a sound data key, so no bank is involved; BankItemDurationGet is the counterpart for a
    // bank's entry.
    uint32_t key = 0;
    if (!SCR_PopWord(key)) return scr::Under(ip);
    const snd::SoundData* d = LoadedData(key);
    const snd::SoundFile* f = d ? d->GetSoundFile() : nullptr;
    // Frames divided by the sample rate: 96000 frames at 48000 per second give 2.0 seconds. The
    // rate test prevents a division by zero, and missing data, a missing file or a zero rate all
    // answer 0.0.
    return PushFloat(ip, f && f->samplesPerSec ? float(f->FrameCount()) / float(f->samplesPerSec) : 0.0f);
}

uintptr_t FileRqPlay(uint32_t* ip) {
    // Plays one sound data by its key, without a bank, a source object or flags from the script.
    // It uses the same start flags as InstanceRqPlay.
    uint32_t key = 0;
    if (!SCR_PopWord(key)) return scr::Under(ip);
    snd::SoundData* d = LoadedData(key);
    snd::SoundInstance* i =
        d ? snd::SND_GetSoundSystem()->CreatePlayingInstance(*d, snd::SoundBankPlayer::kStartFlags) : nullptr;
    // Handle 0 covers both data that was not found and an instance that could not be created.
    return PushWord(ip, i ? i->handle : 0);
}

uintptr_t IsValidIndex(uint32_t* ip) {
    // Without a bank the answer is 0, the same as for an index the bank rejects.
    uint32_t entry = 0;
    if (!SCR_PopWord(entry)) return scr::Under(ip);
    const SNK_SoundBank* b = CurrentBank();
    return PushWord(ip, b && b->IsValidIndex(entry) ? 1 : 0);
}

uintptr_t BankItemDurationGet(uint32_t* ip) {
    uint32_t entry = 0;
    if (!SCR_PopWord(entry)) return scr::Under(ip);
    const SNK_SoundBank* b = CurrentBank();
    return PushFloat(ip, b ? b->BankItemDurationGet(entry) : 0.0f);
}

uintptr_t InstanceRqPlay(uint32_t* ip) {
    // Unlike Play this takes neither a source nor flags. The script gets the handle and can set
    // place, owner and parameters through the instance functions.
    uint32_t entry = 0;
    if (!SCR_PopWord(entry)) return scr::Under(ip);
    SNK_SoundBank* b = CurrentBank();
    snd::SoundInstance* i = b ? b->CreateFromBank(entry, snd::SoundBankPlayer::kStartFlags) : nullptr;
    return PushWord(ip, i ? i->handle : 0);
}

uintptr_t BankMerge(uint32_t* ip) {
    // The mode is popped first and passed to Merge unchanged; the reference beneath it names the
    // bank to merge from, while the call's own bank receives the entries.
    uint32_t mode = 0;
    if (!SCR_PopWord(mode)) return scr::Under(ip);
    void* other = SCR_PopObjectRef();
    SNK_SoundBank* b = CurrentBank();
    // The reference may name any kind of object, or one that is gone, so liveness is tested before
    // typeKey is read, and the type before the cast.
    auto* o = other && MDF_IsLive(other) && static_cast<MDF*>(other)->typeKey == SNK_TypeKey
                  ? static_cast<SNK_SoundBank*>(other)
                  : nullptr;
    // Both sides need a bank list, so a bank holding a single file is left alone. The player is
    // dropped only if Merge reports success; otherwise it goes on over the entries it already has.
    if (b && o && b->bankList && o->bankList && b->bankList->Merge(*o->bankList, mode) && b->playerData)
        b->playerData->DropPlayer();  // the player plays the merged entries from now on
    return scr::Next(ip, 1);
}

uintptr_t BankUnmerge(uint32_t* ip) {
    // Unmerge gives no result that is tested here, so the player is dropped each time and made
    // again from the bank's entries at its next use.
    SNK_SoundBank* b = CurrentBank();
    if (b && b->bankList) {
        b->bankList->Unmerge();
        if (b->playerData) b->playerData->DropPlayer();
    }
    return scr::Next(ip, 1);
}

uintptr_t SingleSourceAdd(uint32_t* ip) {
    // The answer is -1 when the bank, its player data or a loaded object is missing; otherwise it
    // is whatever AddSingleSource returns.
    OBJ* o = PopObject();
    SNK_SoundBank* b = CurrentBank();
    return PushWord(ip, uint32_t(b && b->playerData && o ? b->playerData->AddSingleSource(o) : -1));
}

uintptr_t SingleSourceDel(uint32_t* ip) {
    // A reference that PopObject turns into null leaves the list as it is.
    OBJ* o = PopObject();
    SNK_SoundBank* b = CurrentBank();
    if (b && b->playerData && o) b->playerData->RemoveSingleSource(o);
    return scr::Next(ip, 1);
}

// ---- on a handle ----

uintptr_t InstanceStop(uint32_t* ip) {
    // Asks for a stop through the instance's state request and releases nothing here, so the
    // handle may still resolve after the call.
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    if (snd::SoundInstance* i = Resolve(h)) i->RequestState(snd::kStopRequest);
    return scr::Next(ip, 1);
}

uintptr_t InstanceIsPlaying(uint32_t* ip) {
    // Answers 4 for suspended, 1 for playing or about to play, and 0 for silent or gone.
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    const snd::SoundInstance* i = Resolve(h);
    uint32_t r = 0;
    // The order of the tests matters. Suspension wins over a pending start, and an instance with a
    // start request or a start time set counts as playing before its output is asked. Without the
    // middle test, a script polling right after a play could take the sound for finished.
    if (i && (i->suspendReasons & 0xFFF)) r = 4;
    else if (i && (i->request == snd::kStartRequest || i->startTime > 0.0)) r = 1;
    else if (i) r = i->QueryPlaying() != 0 ? 1 : 0;
    return PushWord(ip, r);
}

uintptr_t InstanceIsAlive(uint32_t* ip) {
    // Tells whether the handle still names an instance, which the 0 of InstanceIsPlaying leaves
    // open.
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    return PushWord(ip, Resolve(h) ? 1 : 0);
}

uintptr_t InstanceParamSet(uint32_t* ip) {
    // The id selects the target: 150 to 181 are the shared variables, 110 to 125 the instance's
    // own parameters, and 46 moves the play position in seconds. Other ids are ignored without an
    // error.
    uint32_t h = 0, id = 0;
    float v = 0;
    if (!SCR_PopFloat(v) || !SCR_PopWord(id) || !SCR_PopWord(h)) return scr::Under(ip);
    snd::SoundInstance* i = Resolve(h);
    // The shared variables are tested first and need no live instance, so a script can set them
    // with any handle. Id 150 maps to slot 0 and 181 to slot 31, the last of the 32; likewise id
    // 112 is the instance's parameter 2.
    if (id >= 150 && id <= 181) SND_GlobalVariables()[id - 150] = v;
    else if (i && id >= 110 && id <= 125) i->SetParam(id - 110, v);
    else if (i && id == 46) i->SeekSeconds(v);
    return scr::Next(ip, 1);
}

uintptr_t InstanceParamGet(uint32_t* ip) {
    // Reads the same ranges InstanceParamSet writes, except that 46 answers 0.0 here; SeekTimeGet
    // reads the position. A dead handle still reads the shared variables.
    uint32_t h = 0, id = 0;
    if (!SCR_PopWord(id) || !SCR_PopWord(h)) return scr::Under(ip);
    const snd::SoundInstance* i = Resolve(h);
    float v = 0.0f;
    if (id >= 150 && id <= 181) v = SND_GlobalVariables()[id - 150];
    else if (i && id >= 110 && id <= 125) v = i->params[id - 110];
    return PushFloat(ip, v);
}

uintptr_t InstanceOwnerSet(uint32_t* ip) {
    // Place and orientation follow the owner independently, each by its own flag.
    uint32_t h = 0, followPos = 0, followOri = 0;
    if (!SCR_PopWord(followOri) || !SCR_PopWord(followPos)) return scr::Under(ip);
    OBJ* owner = PopObject();
    if (!SCR_PopWord(h)) return scr::Under(ip);
    if (snd::SoundInstance* i = Resolve(h)) {
        // Each link is passed as null unless its flag is set and the owner exists, so a null
        // owner, or both flags at zero, asks for no link at all. The owner is followed as a whole,
        // not by one of its bone channels.
        i->Attach(owner && followPos ? owner : nullptr, owner && followOri ? owner : nullptr, SND_ChannelNone);
        // An owner on its way out is forgotten at once.
        if (owner && (owner->status & OBJ_S_Dying)) snd::SND_GetSoundSystem()->ObjectRemoved(owner);
    }
    return scr::Next(ip, 1);
}

uintptr_t InstanceOwnerGet(uint32_t* ip) {
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    const snd::SoundInstance* i = Resolve(h);
    // The object followed for place comes first. The one followed for orientation is the fallback,
    // so an owner set with only the orientation flag is still found.
    return scr::Pushed(ip, scr::PushObject(i ? (i->source ? i->source : i->orient) : nullptr));
}

uintptr_t InstancePosGet(uint32_t* ip) {
    // A dead handle answers a default vector, which a live instance could also hold;
    // InstanceIsAlive tells the two apart.
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    const snd::SoundInstance* i = Resolve(h);
    return PushVector(ip, i ? i->position : mth::Vector3{});
}

uintptr_t InstancePosSet(uint32_t* ip) {
    uint32_t h = 0;
    mth::Vector3 v{};
    if (!scr::Pop(v) || !SCR_PopWord(h)) return scr::Under(ip);
    if (snd::SoundInstance* i = Resolve(h)) i->SetPosition(v);
    return scr::Next(ip, 1);
}

// The rotation the function makes of two axes, in place of m's; m's place
// row stays.
using SetAxes = void (*)(mth::Matrix4&, const mth::Vector3&, const mth::Vector3&);

// m is taken by value, so the caller's matrix is unchanged and the result is a new one. This lets
// MicroAxesSet start from a microphone it holds as const.
mth::Matrix4 WithAxes(mth::Matrix4 m, SetAxes set, const mth::Vector3& first, const mth::Vector3& second) {
    set(m, first, second);
    return m;
}

// The axis function is a template argument, so each axis pair becomes a plain handler of its own
// that fits a table row. The second axis was pushed last and is popped first.
template <SetAxes Set>
uintptr_t InstanceAxesSet(uint32_t* ip) {
    uint32_t h = 0;
    mth::Vector3 first{}, second{};
    if (!scr::Pop(second) || !scr::Pop(first) || !SCR_PopWord(h)) return scr::Under(ip);
    if (snd::SoundInstance* i = Resolve(h)) {
        mth::Vector3 rows[3];
        i->OrientationRows(rows);
        mth::Matrix4 m = mth::Matrix4::Identity();
        // The instance keeps its orientation as three rows, so they are set into an identity
        // matrix for the axis function and read back afterwards. The matrix's place row is only
        // filler and is not copied to the instance.
        for (int k = 0; k < 3; ++k) m.SetRow(k, rows[k]);
        m = WithAxes(m, Set, first, second);
        for (int k = 0; k < 3; ++k) rows[k] = m.Row(k);
        i->SetOrientation(rows);
        i->SetPosition(i->position);
    }
    return scr::Next(ip, 1);
}

// Row r of the instance's orientation; a dead handle answers the sight axis
// for every row.
template <int Row>
uintptr_t InstanceRowGet(uint32_t* ip) {
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    // These rows stand unless a live instance overwrites them. The table uses row 0 for horizon, 1
    // for sight and 2 for banking.
    mth::Vector3 rows[3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
    if (const snd::SoundInstance* i = Resolve(h)) i->OrientationRows(rows);
    return PushVector(ip, rows[Row]);
}

// Bits 0 and 30 of the mask and values switch the instance's marker
// tracking; the other flags are not the script's to set.
uintptr_t InstanceFlagSet(uint32_t* ip) {
    // Either bit alone is enough, on both sides.
    constexpr uint32_t kTracking = 0x1 | 0x40000000;
    uint32_t h = 0, mask = 0, values = 0;
    if (!SCR_PopWord(values) || !SCR_PopWord(mask) || !SCR_PopWord(h)) return scr::Under(ip);
    snd::SoundInstance* i = Resolve(h);
    // The mask decides whether anything changes, the values which way. Mask 0x1 with values 0
    // switches tracking off, mask 0x1 with values 0x40000000 switches it on, and mask 0x2 does
    // nothing.
    if (i && (mask & kTracking)) i->EnableMarkers(0, (values & kTracking) != 0);
    return scr::Next(ip, 1);
}

// The label and number arguments are in and out: the answers land in the
// storage of the values the script pushed, its variables when it passed
// them.
uintptr_t InstanceMarkerGet(uint32_t* ip) {
    // The pops give pointers to the values' storage, not copies. The label is popped only if the
    // number was there, so one null test on the label covers both.
    uint8_t* number = SCR_PopValue(4);
    uint8_t* label = number ? SCR_PopValue(4) : nullptr;
    uint32_t h = 0;
    if (!label || !SCR_PopWord(h)) return scr::Under(ip);
    const snd::SoundInstance* i = Resolve(h);
    // A dead handle answers -1 and leaves the script's label and number untouched.
    if (!i) return PushWord(ip, uint32_t(-1));
    int32_t l = 0, n = 0;
    // The storage is reached as bytes, so memcpy moves the values without assuming alignment for
    // int32_t.
    std::memcpy(&l, label, 4);
    std::memcpy(&n, number, 4);
    const int32_t count = i->QueryMarkers(l, n);
    // Both answers are written back before the count is pushed, so a push that reuses a popped
    // slot cannot be overwritten by them.
    std::memcpy(label, &l, 4);
    std::memcpy(number, &n, 4);
    return PushWord(ip, uint32_t(count));
}

// ---- the source lists of a multi-source instance ----

using Lists = snd::MultiPositionModifierRuntime;
// Answers telling why an instance has no source lists. A dead handle also gives kNotDescriptor,
// because the cast of a null instance fails in the same way.
constexpr int32_t kNotDescriptor = -2, kNotMultiSource = -3;

// The lists of the instance's multi-position modifier, which only slot 0
// of a descriptor can carry; `why` says what is missing without them.
Lists* SourceLists(uint32_t handle, int32_t& why) {
    // `why` is filled in even when the lists are found, so it means something only when null is
    // returned.
    auto* d = dynamic_cast<snd::DescriptorInstance*>(Resolve(handle));
    why = d ? kNotMultiSource : kNotDescriptor;
    return d ? dynamic_cast<Lists*>(d->modifiers.At(0)) : nullptr;
}
Lists* SourceLists(uint32_t handle) {
    // For callers that do nothing without the lists and need no reason.
    int32_t why = 0;
    return SourceLists(handle, why);
}

// The member function is fixed at compile time, giving the add and remove rows a handler each. Its
// int32_t result is dropped, so the script learns the outcome only by asking HasSource.
template <int32_t (Lists::*Change)(OBJ*)>
uintptr_t SourceObjectChange(uint32_t* ip) {
    OBJ* o = PopObject();
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    if (Lists* m = SourceLists(h)) (m->*Change)(o);
    return scr::Next(ip, 1);
}

uintptr_t HasSource(uint32_t* ip) {
    // The reference is taken without PopObject's loaded test, since it serves only as the value to
    // search for. An object no longer loaded can therefore still be looked up.
    void* o = SCR_PopObjectRef();
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    int32_t r = 0;
    const Lists* m = SourceLists(h, r);
    // With lists the answer is FindObject's; without them it is -2 or -3 from SourceLists.
    return PushWord(ip, uint32_t(m ? m->FindObject(static_cast<const OBJ*>(o)) : r));
}

// The counterpart of SourceObjectChange for fixed points, with the point pushed after the handle.
template <int32_t (Lists::*Change)(const mth::Vector3&)>
uintptr_t SourcePointChange(uint32_t* ip) {
    mth::Vector3 v{};
    uint32_t h = 0;
    if (!scr::Pop(v) || !SCR_PopWord(h)) return scr::Under(ip);
    if (Lists* m = SourceLists(h)) (m->*Change)(v);
    return scr::Next(ip, 1);
}

uintptr_t HasSourceVec(uint32_t* ip) {
    mth::Vector3 v{};
    uint32_t h = 0;
    if (!scr::Pop(v) || !SCR_PopWord(h)) return scr::Under(ip);
    int32_t r = 0;
    const Lists* m = SourceLists(h, r);
    // A descriptor without lists answers -1 here, where HasSource answers -3; a handle that is no
    // descriptor answers -2 in both. Scripts comparing the two functions' results depend on this
    // difference.
    return PushWord(ip, uint32_t(m ? m->FindPoint(v) : r == kNotMultiSource ? -1 : r));
}

uintptr_t ClearSources(uint32_t* ip) {
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    if (Lists* m = SourceLists(h)) m->Clear();
    return scr::Next(ip, 1);
}

uintptr_t InstancePause(uint32_t* ip) {
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    // Suspends under the script's own reason, kept apart from the other bits of suspendReasons.
    if (snd::SoundInstance* i = Resolve(h)) i->Suspend(kScriptPause);
    return scr::Next(ip, 1);
}

uintptr_t InstanceResume(uint32_t* ip) {
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    // Must name the same reason as InstancePause. While another reason within 0xFFF remains set,
    // InstanceIsPlaying goes on answering 4.
    if (snd::SoundInstance* i = Resolve(h)) i->Resume(kScriptPause);
    return scr::Next(ip, 1);
}

uintptr_t SeekTimeGet(uint32_t* ip) {
    uint32_t h = 0;
    if (!SCR_PopWord(h)) return scr::Under(ip);
    snd::SoundInstance* i = Resolve(h);
    // 0.0 stands both for a dead handle and for a position at the start.
    return PushFloat(ip, i ? i->GetPositionSeconds() : 0.0f);
}

uintptr_t SeekTimeSet(uint32_t* ip) {
    uint32_t h = 0;
    float seconds = 0;
    if (!SCR_PopFloat(seconds) || !SCR_PopWord(h)) return scr::Under(ip);
    // The same seek as parameter id 46 of InstanceParamSet.
    if (snd::SoundInstance* i = Resolve(h)) i->SeekSeconds(seconds);
    return scr::Next(ip, 1);
}

// ---- the whole system ----

uintptr_t StopAll(uint32_t* ip) {
    // Children of a container are passed over by the filter, which leaves them to their container.
    // Everything else is asked to stop, whatever its priority.
    snd::SND_GetSoundSystem()->StopEach([](const snd::SoundInstance& i) { return !(i.flags & snd::kContainerChild); });
    return scr::Next(ip, 1);
}

uintptr_t StopAllUnderPrio(uint32_t* ip) {
    uint32_t p = 0;
    if (!SCR_PopWord(p)) return scr::Under(ip);
    // The word is unsigned, so the upper cap also catches negative numbers: 100 stays 100, 300
    // becomes 255, and a pushed -1 reads as 0xFFFFFFFF and becomes 255 too.
    snd::SND_GetSoundSystem()->StopUnderPriority(p < 256 ? int32_t(p) : 255);
    return scr::Next(ip, 1);
}

uintptr_t DestroyAllUnderPrio(uint32_t* ip) {
    // Read as signed, without the cap StopAllUnderPrio applies. This function releases the
    // instances instead of stopping them.
    int32_t p = 0;
    if (!SCR_PopInt(p)) return scr::Under(ip);
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    // The count is read again on each pass, and an index may yield null, so the loop does not rely
    // on the list staying the same while instances are released.
    for (uint32_t k = 0; k < s->MainCount(); ++k) {
        snd::SoundInstance* i = s->MainAt(k);
        // The comparison is strict: with p at 100, priority 99 is released and 100 stays. Both
        // kinds of children are skipped, and an instance already asked to release is not released
        // twice.
        if (i && !(i->flags & (snd::kContainerChild | snd::kChild)) && i->priority < p &&
            i->request != snd::kReleaseRequest)
            s->ReleaseInstance(i);
    }
    return scr::Next(ip, 1);
}

uintptr_t GroupOffsetSet(uint32_t* ip) {
    int32_t group = 0;
    float db = 0;
    if (!SCR_PopFloat(db) || !SCR_PopInt(group)) return scr::Under(ip);
    snd::GroupMixer* m = snd::SND_GetSoundSystem()->GetMixer();
    // Only groups 0 to 63 are accepted; another number, or a missing mixer, leaves everything
    // unchanged.
    if (m && group >= 0 && group < 64) {
        // The mixer holds offsets in hundredths of a decibel. Because the integer cast cuts
        // towards zero, half a unit is added away from zero first: -3.456 dB gives -345.6, then
        // -346.1, then -346.
        const double h = double(db) * 100.0;
        const int32_t v = int32_t(h < 0 ? h - 0.5 : h + 0.5);
        // Limits the offset to -100 dB up to +6 dB, so a request for 7.5 dB, which is 750, is
        // stored as 600.
        m->SetGroupOffset(group, v < -10000 ? -10000 : (v > 600 ? 600 : v));
    }
    return scr::Next(ip, 1);
}

uintptr_t GroupOffsetGet(uint32_t* ip) {
    int32_t group = 0;
    if (!SCR_PopInt(group)) return scr::Under(ip);
    const snd::GroupMixer* m = snd::SND_GetSoundSystem()->GetMixer();
    // Turns hundredths back into decibels, so a script reads the rounded and limited value: -3.456
    // set earlier comes back as about -3.46. A bad group or a missing mixer gives 0.0, which is
    // also a valid offset.
    return PushFloat(ip, m && group >= 0 && group < 64 ? float(m->GetGroupOffset(group)) * 0.01f : 0.0f);
}

// ---- prefetching and switches ----

uintptr_t PrefetchRequest(uint32_t* ip) {
    uint32_t key = 0;
    if (!SCR_PopWord(key)) return scr::Under(ip);
    snd::SoundData* d = LoadedData(key);
    if (d) snd::SND_GetSoundSystem()->prefetch.Request(d, 128, 0, 0);
    // 0 says only that the data was found and the request made; PrefetchIsDone tells when it has
    // finished. -1 means the key found no data.
    return PushWord(ip, d ? 0u : uint32_t(-1));
}

uintptr_t PrefetchIsDone(uint32_t* ip) {
    uint32_t key = 0;
    if (!SCR_PopWord(key)) return scr::Under(ip);
    const snd::SoundData* d = LoadedData(key);
    // 0 covers both data that was not found and a prefetch that is not done, so a script waiting
    // on this should first see PrefetchRequest answer 0.
    return PushWord(ip, d && snd::SND_GetSoundSystem()->prefetch.IsPrefetched(d) ? 1 : 0);
}

uintptr_t PrefetchDestroy(uint32_t* ip) {
    uint32_t key = 0;
    if (!SCR_PopWord(key)) return scr::Under(ip);
    snd::SoundData* d = LoadedData(key);
    if (d) snd::SND_GetSoundSystem()->prefetch.Release(d);
    // Answers as PrefetchRequest does: 0 when the data was found, -1 when not.
    return PushWord(ip, d ? 0u : uint32_t(-1));
}

uintptr_t SwitchSetValue(uint32_t* ip) {
    // The script pushes object, id, value. The object may end up null and is passed to the table
    // that way.
    int32_t id = 0, value = 0;
    if (!SCR_PopInt(value) || !SCR_PopInt(id)) return scr::Under(ip);
    OBJ* o = PopObject();
    // The id is checked before it is narrowed; otherwise 65536 would wrap to variable 0. A value
    // outside 0 to 255 is stored as 0, not as the nearest limit, so 256 sets 0 and not 255.
    if (snd::SwitchTable* t = snd::SND_GetSoundSystem()->switchTable.get(); t && id >= 0 && id <= 0xFFFF)
        t->SetValue(o, uint16_t(id), uint8_t(value >= 0 && value <= 255 ? value : 0));
    return scr::Next(ip, 1);
}

uintptr_t SwitchGetValue(uint32_t* ip) {
    int32_t id = 0;
    if (!SCR_PopInt(id)) return scr::Under(ip);
    OBJ* o = PopObject();
    const snd::SwitchTable* t = snd::SND_GetSoundSystem()->switchTable.get();
    // 0 is also the answer without a table or for an id out of range; SwitchIsValid tells whether
    // the variable exists.
    return PushWord(ip, t && id >= 0 && id <= 0xFFFF ? t->GetValue(o, uint16_t(id)) : 0u);
}

uintptr_t SwitchIsValid(uint32_t* ip) {
    int32_t id = 0;
    if (!SCR_PopInt(id)) return scr::Under(ip);
    const snd::SwitchTable* t = snd::SND_GetSoundSystem()->switchTable.get();
    // The range test comes first, so HasVariable never sees an id that was cut to 16 bits.
    return PushWord(ip, t && id >= 0 && id <= 0xFFFF && t->HasVariable(uint16_t(id)) ? 1 : 0);
}

// ---- clustering (the instance of a clustered sound, by its handle) ----

snd::ClusterInstance* ClusterOf(uint32_t handle) { return dynamic_cast<snd::ClusterInstance*>(Resolve(handle)); }

uintptr_t ClusteringRegister(uint32_t* ip) {
    uint32_t h = 0;
    int32_t value = 0;
    mth::Vector3 at{};
    if (!SCR_PopInt(value) || !scr::Pop(at) || !SCR_PopWord(h)) return scr::Under(ip);
    snd::ClusterInstance* c = ClusterOf(h);
    // The answer is AddSource's own, or -1 when the handle names no clustered sound.
    return PushWord(ip, uint32_t(c ? c->AddSource(at, value) : -1));
}

uintptr_t ClusteringUpdate(uint32_t* ip) {
    uint32_t h = 0;
    int32_t element = 0, value = 0;
    mth::Vector3 at{};
    // The pops run value, position, element, handle, the reverse of the script's order; the
    // element sits between handle and position here, while ClusteringRegister has none.
    if (!SCR_PopInt(value) || !scr::Pop(at) || !SCR_PopInt(element) || !SCR_PopWord(h)) return scr::Under(ip);
    if (snd::ClusterInstance* c = ClusterOf(h)) c->MoveSource(element, at, value);
    return scr::Next(ip, 1);
}

uintptr_t ClusteringUnregister(uint32_t* ip) {
    uint32_t h = 0;
    int32_t element = 0;
    if (!SCR_PopInt(element) || !SCR_PopWord(h)) return scr::Under(ip);
    // A handle that resolves to anything but a cluster instance is ignored.
    if (snd::ClusterInstance* c = ClusterOf(h)) c->RemoveSource(element);
    return scr::Next(ip, 1);
}

uintptr_t ClusteringSetReferenceMicro(uint32_t* ip) {
    int32_t micro = 0;
    if (!SCR_PopInt(micro)) return scr::Under(ip);
    // One setting for the whole system's clustering, not for one clustered sound, hence no handle.
    // The number is stored as given.
    if (snd::Clustering* c = snd::SND_GetSoundSystem()->clustering.get()) c->referenceMicro = micro;
    return scr::Next(ip, 1);
}

// ---- microphones (0 to 15 of the micro configuration) ----

snd::Microphone* Micro(int32_t id) {
    // Null without a mixer or before the mixer is ready. A microphone returned here therefore also
    // proves that GetMixer() is not null, and the setters below rely on that when they call it
    // again untested.
    snd::GroupMixer* m = snd::SND_GetSoundSystem()->GetMixer();
    return m && m->Ready() ? m->GetMicro(id) : nullptr;
}

uintptr_t MicroMatrixSet(uint32_t* ip) {
    int32_t id = 0;
    OBJ* o = PopObject();
    if (!SCR_PopInt(id)) return scr::Under(ip);
    // Needs both a loaded object and a usable microphone; otherwise the microphone keeps what it
    // had.
    if (o && Micro(id)) snd::SND_GetSoundSystem()->GetMixer()->SetMicroListener(id, o);
    return scr::Next(ip, 1);
}

uintptr_t MicroPosSet(uint32_t* ip) {
    int32_t id = 0;
    mth::Vector3 v{};
    if (!scr::Pop(v) || !SCR_PopInt(id)) return scr::Under(ip);
    if (Micro(id)) snd::SND_GetSoundSystem()->GetMixer()->SetMicroPosition(id, v);
    return scr::Next(ip, 1);
}

uintptr_t MicroPosGet(uint32_t* ip) {
    int32_t id = 0;
    if (!SCR_PopInt(id)) return scr::Under(ip);
    // The answer is the microphone's work position, or a default vector without a microphone.
    const snd::Microphone* m = Micro(id);
    return PushVector(ip, m ? m->workPosition : mth::Vector3{});
}

// Row r of the microphone's orientation as the game side holds it; the
// default axis without one.
template <int Row>
uintptr_t MicroRowGet(uint32_t* ip) {
    int32_t id = 0;
    if (!SCR_PopInt(id)) return scr::Under(ip);
    const snd::Microphone* m = Micro(id);
    // Builds the unit axis of the wanted row, so row 1 gives (0, 1, 0). This differs from
    // InstanceRowGet, which answers that axis for every row.
    mth::Vector3 v{Row == 0 ? 1.0f : 0.0f, Row == 1 ? 1.0f : 0.0f, Row == 2 ? 1.0f : 0.0f};
    if (m) v = {m->workOrientation.m[Row][0], m->workOrientation.m[Row][1], m->workOrientation.m[Row][2]};
    return PushVector(ip, v);
}

// Works like InstanceAxesSet, but WithAxes starts from the microphone's whole work matrix, so no
// rows have to be carried across.
template <SetAxes Set>
uintptr_t MicroAxesSet(uint32_t* ip) {
    int32_t id = 0;
    mth::Vector3 first{}, second{};
    if (!scr::Pop(second) || !scr::Pop(first) || !SCR_PopInt(id)) return scr::Under(ip);
    // Its place row stays as it is.
    if (const snd::Microphone* m = Micro(id))
        snd::SND_GetSoundSystem()->GetMixer()->SetMicroOrientation(id, WithAxes(m->workOrientation, Set, first, second));
    return scr::Next(ip, 1);
}

// The dynamic-stack functions take their arguments and do nothing; so do
// the insert and flag functions, the sound system having no instance
// inserts to switch nor marker tracking.
template <int Words, bool PushesZero>
uintptr_t Ignore(uint32_t* ip) {
    // The pops keep the script's stack balanced although the arguments are unused: Words must
    // equal the number the script pushes, and PushesZero must match whether the script expects a
    // result.
    for (int i = 0; i < Words; ++i) {
        uint32_t w;
        if (!SCR_PopWord(w)) return scr::Under(ip);
    }
    return PushesZero ? PushWord(ip, 0) : scr::Next(ip, 1);
}

// Binds each function's number and script name to its handler. The numbers rise with gaps and must
// stay unique. For instances and microphones alike, horizon pairs the XZ setter with row 0, sight
// the YZ setter with row 1, and banking the ZY setter with row 2; a changed pairing would make a
// getter return another axis than the one set.
constexpr SCR_LibraryRow kRows[] = {
    {1, "SND_Play", &Play},
    {2, "SND_Stop", &Stop},
    {3, "SND_PlayOnBone", &PlayOnBone},
    {4, "SND_StopOnBone", &StopOnBone},
    {5, "SND_FileDurationGet", &FileDurationGet},
    {6, "SND_FileRqPlay", &FileRqPlay},
    {7, "SND_PlayOnBoneWithSnk", &PlayOnBoneWithSnk},
    {8, "SND_StopOnBoneWithSnk", &StopOnBoneWithSnk},
    {9, "SND_IsValidIndex", &IsValidIndex},
    {10, "SND_BankItemDurationGet", &BankItemDurationGet},
    {61, "SND_InstanceRqPlay", &InstanceRqPlay},
    {62, "SND_InstanceStop", &InstanceStop},
    {63, "SND_InstanceIsPlaying", &InstanceIsPlaying},
    {64, "SND_InstanceIsAlive", &InstanceIsAlive},
    {65, "SND_InstanceParamSet", &InstanceParamSet},
    {66, "SND_InstanceParamGet", &InstanceParamGet},
    {67, "SND_InstanceOwnerSet", &InstanceOwnerSet},
    {68, "SND_InstanceOwnerGet", &InstanceOwnerGet},
    {69, "SND_InstancePosGet", &InstancePosGet},
    {70, "SND_InstancePosSet", &InstancePosSet},
    {71, "SND_InstanceSightSet", &InstanceAxesSet<&mth::MTH_Matrix4SetAxesYZ>},
    {72, "SND_InstanceBankingSet", &InstanceAxesSet<&mth::MTH_Matrix4FromAxesZY>},
    {73, "SND_InstanceHorizonSet", &InstanceAxesSet<&mth::MTH_Matrix4SetAxesXZ>},
    {74, "SND_InstanceSightGet", &InstanceRowGet<1>},
    {75, "SND_InstanceBankingGet", &InstanceRowGet<2>},
    {76, "SND_InstanceHorizonGet", &InstanceRowGet<0>},
    {77, "SND_InstanceInsertActivate", &Ignore<3, false>},
    {78, "SND_InstanceFlagSet", &InstanceFlagSet},
    {79, "SND_BankMerge", &BankMerge},
    {80, "SND_InstanceMarkerGet", &InstanceMarkerGet},
    {81, "SND_InstanceDynPush", &Ignore<3, false>},
    {82, "SND_InstanceDynFlush", &Ignore<1, false>},
    {83, "SND_InstanceDynPop", &Ignore<2, false>},
    {84, "SND_InstanceDynGetCurrentId", &Ignore<1, true>},
    {85, "SND_BankUnmerge", &BankUnmerge},
    {86, "SND_InstancePause", &InstancePause},
    {87, "SND_InstanceResume", &InstanceResume},
    {88, "SND_InstanceSeekTimeGet", &SeekTimeGet},
    {89, "SND_InstanceSeekTimeSet", &SeekTimeSet},
    {90, "SND_StopAll", &StopAll},
    {91, "SND_InstanceAddSource", &SourceObjectChange<&Lists::AddObject>},
    {92, "SND_InstanceRemoveSource", &SourceObjectChange<&Lists::RemoveObject>},
    {93, "SND_InstanceHasSource", &HasSource},
    {94, "SND_InstanceAddSourceVec", &SourcePointChange<&Lists::AddPoint>},
    {95, "SND_InstanceRemoveSourceVec", &SourcePointChange<&Lists::RemovePoint>},
    {96, "SND_InstanceHasSourceVec", &HasSourceVec},
    {97, "SND_InstanceClearSources", &ClearSources},
    {98, "SND_StopAll_UnderPrio", &StopAllUnderPrio},
    {99, "SND_DestroyAll_UnderPrio", &DestroyAllUnderPrio},
    {100, "SND_MicroMatrixSet", &MicroMatrixSet},
    {101, "SND_MicroPosSet", &MicroPosSet},
    {102, "SND_MicroPosGet", &MicroPosGet},
    {103, "SND_MicroHorizonSet", &MicroAxesSet<&mth::MTH_Matrix4SetAxesXZ>},
    {104, "SND_MicroHorizonGet", &MicroRowGet<0>},
    {105, "SND_MicroSightSet", &MicroAxesSet<&mth::MTH_Matrix4SetAxesYZ>},
    {106, "SND_MicroSightGet", &MicroRowGet<1>},
    {107, "SND_MicroBankingSet", &MicroAxesSet<&mth::MTH_Matrix4FromAxesZY>},
    {108, "SND_MicroBankingGet", &MicroRowGet<2>},
    {150, "SND_PrefetchRequest", &PrefetchRequest},
    {151, "SND_PrefetchIsDone", &PrefetchIsDone},
    {152, "SND_PrefetchDestroy", &PrefetchDestroy},
    {160, "SND_SwitchSetValue", &SwitchSetValue},
    {161, "SND_SwitchGetValue", &SwitchGetValue},
    {162, "SND_i_SwitchVariableIsValid", &SwitchIsValid},
    {163, "SND_SingleSourceAddObject", &SingleSourceAdd},
    {164, "SND_SingleSourceDelObject", &SingleSourceDel},
    {180, "SND_GroupOffsetSet", &GroupOffsetSet},
    {181, "SND_GroupOffsetGet", &GroupOffsetGet},
    {191, "SND_ClusteringRegisterElement", &ClusteringRegister},
    {192, "SND_ClusteringUpdateElement", &ClusteringUpdate},
    {193, "SND_ClusteringUnregisterElement", &ClusteringUnregister},
    {194, "SND_ClusteringSetReferenceMicro", &ClusteringSetReferenceMicro},
};

}  // namespace

// All rows go under the bank's type, including the bone functions, which look up a skeleton as
// their target.
void SND_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, SNK_TypeKey); }

void SNK_SoundBank::RegisterScriptLibrary() { SND_RegisterLibrary(); }
