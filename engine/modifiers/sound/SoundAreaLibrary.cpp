// The SNF_ functions: where the listener stands in each slot of a sound
// area, the links of a bind, the occlusion filter's settings, bank merges
// into a slot and a bind's aperture. A slot outside 0..1 reads as none.
#include <cmath>
#include <cstdint>

#include "modifiers/readers/AreaShape.h"
#include "modifiers/sound/SoundAreaModifier.h"
#include "modifiers/sound/SoundBank.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"
#include "sound/system/BankTable.h"
#include "world/EngineTypeRead.h"

namespace {

// The area the running script call is aimed at; the SNF_ functions below take null for none.
SNF_SoundArea* Current() { return SCR_TypeTarget<SNF_SoundArea>(SNF_TypeKey); }

uintptr_t PushInt(uint32_t* ip, int32_t v) { return scr::Pushed(ip, scr::Push(uint32_t(v))); }
uintptr_t PushFloat(uint32_t* ip, float v) { return scr::Pushed(ip, scr::Push(v)); }

}  // namespace

// bindId means a region or a bind according to bindType, so this answers -1 while the slot holds a
// bind, as it does for no area or no data.
int32_t SNF_AreaGetExt(SNF_SoundArea* a, uint32_t slot) {
    if (!a || !a->hasAreaData || slot > 1) return -1;
    const snd::SoundAreaSlot& s = a->slots[slot];
    return s.bindType == snd::SoundAreaSlot::kRegion ? int32_t(s.bindId) : -1;
}

// The same bindId, given while the slot is bound to a transition or a follower.
int32_t SNF_BindGetExt(SNF_SoundArea* a, uint32_t slot) {
    if (!a || !a->hasAreaData || slot > 1) return -1;
    const snd::SoundAreaSlot& s = a->slots[slot];
    return s.bindType == snd::SoundAreaSlot::kTransition || s.bindType == snd::SoundAreaSlot::kFollower
               ? int32_t(s.bindId)
               : -1;
}

// Unlike the id getters this does not ask for area data; a missing area or a slot past 1 gives 0.
float SNF_ProgressionGetExt(SNF_SoundArea* a, uint32_t slot) {
    return a && slot <= 1 ? a->slots[slot].progression : 0.0f;
}

int32_t SNF_TargetNbGetExt(SNF_SoundArea* a, uint32_t slot, uint32_t bind) {
    const SNF_Target* b = a && a->hasAreaData ? SNF_AreaDataFindBind(a->area, bind, slot) : nullptr;
    if (!b) return 0;
    // Linking turns the ids into pointers and empties linkIds, so the count comes from whichever
    // list is in use. The slot is known to be 0 or 1 here, because SNF_AreaDataFindBind returns
    // null for others.
    return int32_t(a->area.slots[slot].linked ? b->links.size() : b->linkIds.size());
}

int32_t SNF_TargetGetExt(SNF_SoundArea* a, uint32_t slot, uint32_t bind, uint32_t n) {
    const SNF_Target* b = a && a->hasAreaData ? SNF_AreaDataFindBind(a->area, bind, slot) : nullptr;
    if (!b) return -1;
    // n counts from 0; past the end, or on an empty link, the script gets -1.
    if (a->area.slots[slot].linked) return n < b->links.size() && b->links[n] ? int32_t(b->links[n]->id) : -1;
    return n < b->linkIds.size() ? int32_t(b->linkIds[n]) : -1;
}

bool SNF_BankMerge(SNF_SoundArea* a, MDF* bank, uint32_t slot, uint32_t mode) {
    if (!a || slot > 1 || !a->banks[slot].list) return false;
    // A script can pass an object of another type, so liveness and type key are checked before the
    // cast.
    auto* other = bank && MDF_IsLive(bank) && bank->typeKey == SNK_TypeKey ? static_cast<SNK_SoundBank*>(bank) : nullptr;
    if (!other || !other->bankList) return false;
    const bool merged = a->banks[slot].list->Merge(*other->bankList, mode);
    // The slot keeps its own list of the bank's entries, which would still show the state before
    // the merge.
    if (merged) a->RefreshSoundList(slot);
    return merged;
}

void SNF_BankUnmerge(SNF_SoundArea* a, uint32_t slot) {
    if (!a || slot > 1 || !a->banks[slot].list) return;
    a->banks[slot].list->Unmerge();
    a->RefreshSoundList(slot);
}

void SNF_BindApertureSet(SNF_SoundArea* a, uint32_t slot, uint32_t bind, float aperture) {
    SNF_Target* b = a && a->hasAreaData ? SNF_AreaDataFindBind(a->area, bind, slot) : nullptr;
    snd::AreaShape* s = b ? b->FirstShape() : nullptr;
    if (!s) return;
    // The stored shape takes the clamped value first, because ApertureChanged reads it back from
    // there for the published transition. With 1.5 both end at 1.
    s->SetAperture(aperture);
    a->ApertureChanged(slot, *b);
}

// Truncated through 64 bits, the low half kept; the run time clamps it.
void SNF_OcclusionFreqSet(float f) {
    // Converting a float beyond the range of int64_t is undefined, so infinities, NaN and huge
    // values become 0 first. 4294967808 (2^32 + 512) keeps 512, and -1.5 gives -1.
    const int64_t wide = std::isfinite(f) && std::fabs(f) < 9.2e18f ? int64_t(f) : 0;
    snd::SND_SetOcclusionFrequency(int32_t(uint32_t(uint64_t(wide))));
}

float SNF_OcclusionFreqGet() { return float(snd::SND_GetOcclusionFrequency()); }

namespace {

// The slot is fixed by the template argument, so scripts calling these pass no slot.
template <uint32_t Slot>
uintptr_t AreaGet(uint32_t* ip) { return PushInt(ip, SNF_AreaGetExt(Current(), Slot)); }
template <uint32_t Slot>
uintptr_t BindGet(uint32_t* ip) { return PushInt(ip, SNF_BindGetExt(Current(), Slot)); }
template <uint32_t Slot>
uintptr_t ProgressionGet(uint32_t* ip) { return PushFloat(ip, SNF_ProgressionGetExt(Current(), Slot)); }
template <uint32_t Slot>
uintptr_t TargetNbGet(uint32_t* ip) {
    uint32_t bind = 0;
    if (!SCR_PopWord(bind)) return scr::Under(ip);
    return PushInt(ip, SNF_TargetNbGetExt(Current(), Slot, bind));
}
template <uint32_t Slot>
uintptr_t TargetGet(uint32_t* ip) {
    uint32_t bind = 0, n = 0;
    // Arguments come off the stack last first: the script gave bind, then n.
    if (!SCR_PopWord(n) || !SCR_PopWord(bind)) return scr::Under(ip);
    return PushInt(ip, SNF_TargetGetExt(Current(), Slot, bind, n));
}

uintptr_t AreaGetExt(uint32_t* ip) {
    uint32_t slot = 0;
    if (!SCR_PopWord(slot)) return scr::Under(ip);
    // The slot is the script's own number; SNF_AreaGetExt turns one past 1 into -1.
    return PushInt(ip, SNF_AreaGetExt(Current(), slot));
}
uintptr_t BindGetExt(uint32_t* ip) {
    uint32_t slot = 0;
    if (!SCR_PopWord(slot)) return scr::Under(ip);
    return PushInt(ip, SNF_BindGetExt(Current(), slot));
}
uintptr_t ProgressionGetExt(uint32_t* ip) {
    uint32_t slot = 0;
    if (!SCR_PopWord(slot)) return scr::Under(ip);
    return PushFloat(ip, SNF_ProgressionGetExt(Current(), slot));
}
// The script gives the bind before the slot.
uintptr_t TargetNbGetExt(uint32_t* ip) {
    uint32_t bind = 0, slot = 0;
    if (!SCR_PopWord(slot) || !SCR_PopWord(bind)) return scr::Under(ip);
    return PushInt(ip, SNF_TargetNbGetExt(Current(), slot, bind));
}
uintptr_t TargetGetExt(uint32_t* ip) {
    uint32_t bind = 0, n = 0, slot = 0;
    // Given as bind, n, slot and popped in reverse; changing this order would mix up the arguments
    // of existing scripts.
    if (!SCR_PopWord(slot) || !SCR_PopWord(n) || !SCR_PopWord(bind)) return scr::Under(ip);
    return PushInt(ip, SNF_TargetGetExt(Current(), slot, bind, n));
}

uintptr_t OcclusionFreqSet(uint32_t* ip) {
    float f = 0;
    if (!SCR_PopFloat(f)) return scr::Under(ip);
    (void)Current();
    SNF_OcclusionFreqSet(f);
    // Setters leave no result on the stack.
    return scr::Next(ip, 1);
}
uintptr_t OcclusionFreqGet(uint32_t* ip) {
    (void)Current();
    return PushFloat(ip, SNF_OcclusionFreqGet());
}
uintptr_t OcclusionPeriodSet(uint32_t* ip) {
    int32_t p = 0;
    if (!SCR_PopInt(p)) return scr::Under(ip);
    (void)Current();
    snd::SND_SetOcclusionUpdatePeriod(p);
    return scr::Next(ip, 1);
}
uintptr_t OcclusionPeriodGet(uint32_t* ip) {
    (void)Current();
    return PushInt(ip, snd::SND_GetOcclusionUpdatePeriod());
}

uintptr_t BankMerge(uint32_t* ip) {
    // The script gave bank, slot, mode, so the object reference comes off last. Whether the merge
    // took place is not told to the script.
    uint32_t mode = 0, slot = 0;
    if (!SCR_PopWord(mode) || !SCR_PopWord(slot)) return scr::Under(ip);
    void* bank = SCR_PopObjectRef();
    SNF_BankMerge(Current(), static_cast<MDF*>(bank), slot, mode);
    return scr::Next(ip, 1);
}
uintptr_t BankUnmerge(uint32_t* ip) {
    uint32_t slot = 0;
    if (!SCR_PopWord(slot)) return scr::Under(ip);
    SNF_BankUnmerge(Current(), slot);
    return scr::Next(ip, 1);
}
uintptr_t BindApertureSet(uint32_t* ip) {
    uint32_t slot = 0, bind = 0;
    float aperture = 0;
    // Here the script gives slot, bind, aperture: the slot comes first, unlike in the target
    // getters.
    if (!SCR_PopFloat(aperture) || !SCR_PopWord(bind) || !SCR_PopWord(slot)) return scr::Under(ip);
    SNF_BindApertureSet(Current(), slot, bind, aperture);
    return scr::Next(ip, 1);
}

// The index is part of a function's id, index << 16 | type key, so a row must keep its number: row
// 18 has 0x0012 in the upper half. Rows 1 to 5 are the slot 0 functions of rows 6 to 10 under
// names without a digit.
constexpr SCR_LibraryRow kRows[] = {
    {1, "SNF_AreaGet", &AreaGet<0>},
    {2, "SNF_BindGet", &BindGet<0>},
    {3, "SNF_ProgressionGet", &ProgressionGet<0>},
    {4, "SNF_TargetNbGet", &TargetNbGet<0>},
    {5, "SNF_TargetGet", &TargetGet<0>},
    {6, "SNF_AreaGet0", &AreaGet<0>},
    {7, "SNF_BindGet0", &BindGet<0>},
    {8, "SNF_ProgressionGet0", &ProgressionGet<0>},
    {9, "SNF_TargetNbGet0", &TargetNbGet<0>},
    {10, "SNF_TargetGet0", &TargetGet<0>},
    {11, "SNF_AreaGet1", &AreaGet<1>},
    {12, "SNF_BindGet1", &BindGet<1>},
    {13, "SNF_ProgressionGet1", &ProgressionGet<1>},
    {14, "SNF_TargetNbGet1", &TargetNbGet<1>},
    {15, "SNF_TargetGet1", &TargetGet<1>},
    {18, "SNF_AreaGetExt", &AreaGetExt},
    {19, "SNF_BindGetExt", &BindGetExt},
    {20, "SNF_ProgressionGetExt", &ProgressionGetExt},
    {21, "SNF_TargetNbGetExt", &TargetNbGetExt},
    {22, "SNF_TargetGetExt", &TargetGetExt},
    {30, "SNF_OcclusionFreqSet", &OcclusionFreqSet},
    {31, "SNF_OcclusionFreqGet", &OcclusionFreqGet},
    {32, "SNF_OcclusionUpdatePeriodSet", &OcclusionPeriodSet},
    {33, "SNF_OcclusionUpdatePeriodGet", &OcclusionPeriodGet},
    {34, "SNF_BankMerge", &BankMerge},
    {35, "SNF_BankUnmerge", &BankUnmerge},
    {36, "SNF_BindApertureSet", &BindApertureSet},
};

}  // namespace

void SNF_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, SNF_TypeKey); }

void SNF_SoundArea::RegisterScriptLibrary() { SNF_RegisterLibrary(); }
