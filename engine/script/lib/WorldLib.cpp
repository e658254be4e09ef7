// WOR_: world loads and preloads, pauses, hiding, the loaded worlds, and
// the lighting of the current preset, with the fog and HDR value types.

#include "script/lib/WorldLib.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "kernel/EngineKernel.h"
#include "render/scene/LightingPreset.h"
#include "script/vm/Keywords.h"
#include "script/vm/Registry.h"
#include "script/lib/LibValues.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Libraries.h"
#include "world/RenderParamBlender.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/WorldPause.h"
#include "world/WorldServices.h"

using scr::Pop;
using scr::Push;
using scr::Pushed;
using scr::Under;

// FogSet and FogGet copy WOR_FogSize bytes straight between a script value and the block, so a
// size mismatch must stop the build instead of overrunning either side.
static_assert(sizeof(Z3D_FogBlock) == WOR_FogSize, "the fog value is the preset's fog block");

namespace {

// Null when there is no blender. The getters below test for it and fall back to 0 or to a default
// block, so scripts may ask before any preset exists.
Z3D_LightingPreset* CurrentPreset() {
    RDP_Blender* b = RDP_GetBlender();
    return b ? b->Editable() : nullptr;
}

// The field argument is a small function that picks one member of a preset. It goes to the blender
// together with the new value, so the setters leave the writing to Set and do not go through
// CurrentPreset. Without a blender the value is dropped silently.
template <typename Field, typename T>
void SetPreset(Field&& field, const T& value) {
    if (RDP_Blender* b = RDP_GetBlender()) b->Set(field, value);
}
using P = Z3D_LightingPreset;

// The HDR value keeps its four-float vectors on 16-byte boundaries: twelve
// bytes of padding follow the thirteen scalar words.
constexpr size_t kHdrScalarBytes = 52;
// 52 rounded up to the next multiple of 16.
constexpr size_t kHdrVectorOffset = 64;
// The block is 172 bytes, and the 12 bytes of padding bring the script value to 184. A field added
// to the block breaks this until WOR_HdrSize follows.
static_assert(sizeof(Z3D_HdrBlock) + (kHdrVectorOffset - kHdrScalarBytes) == WOR_HdrSize);
// The two-part copies below split the block here, so blueShift must be the first member after the
// scalars.
static_assert(offsetof(Z3D_HdrBlock, blueShift) == kHdrScalarBytes);

void HdrToValue(const Z3D_HdrBlock& block, uint8_t* value) {
    const auto* b = reinterpret_cast<const uint8_t*>(&block);
    // Clears the padding at bytes 52 to 63, which neither copy below writes, so the script never
    // receives leftover memory.
    std::memset(value, 0, WOR_HdrSize);
    std::memcpy(value, b, kHdrScalarBytes);
    // Block bytes 52 to 171 land at value bytes 64 to 183, which fills the value exactly.
    std::memcpy(value + kHdrVectorOffset, b + kHdrScalarBytes, sizeof block - kHdrScalarBytes);
}

// The inverse of HdrToValue: the padding is skipped, so whatever a script left there has no
// effect. The two must change together.
void HdrFromValue(Z3D_HdrBlock& block, const uint8_t* value) {
    auto* b = reinterpret_cast<uint8_t*>(&block);
    std::memcpy(b, value, kHdrScalarBytes);
    std::memcpy(b + kHdrScalarBytes, value + kHdrVectorOffset, sizeof block - kHdrScalarBytes);
}

// Pause words hold kind + 1 (0: none), in unsigned arithmetic so that any
// script kind is defined.
uint32_t PauseWord(int32_t kind) { return uint32_t(kind) + 1u; }

}  // namespace

namespace worlib {

int32_t LoadList(uint32_t key, int32_t preload) { return WOR_LoadList(key, preload != 0); }
void Reinit() {
    // Only raises a request flag in the kernel; nothing is reinitialised during the call, so the
    // script that asked goes on running. Without a kernel the request is lost.
    if (EngineKernel* k = ENG_GetKernel()) k->reinitRequest = 1;
}
// Returns 0 when there is no current world.
uint32_t GetKey() {
    const World* w = WOR_GetCurrentWorld();
    return w ? w->key : 0;
}

// Without a preset the answer is 0, which a script cannot tell from a stored colour of 0. The
// other two colour getters do the same.
uint32_t AmbiantGet() {
    const Z3D_LightingPreset* p = CurrentPreset();
    return p ? p->ambientColor : 0;
}
void AmbiantSet(uint32_t colour) {
    SetPreset([](P& p) -> uint32_t& { return p.ambientColor; }, colour);
}
// The second ambient colour lives in the preset's thirdColor; the getter and the setter must name
// the same member.
uint32_t Ambiant2Get() {
    const Z3D_LightingPreset* p = CurrentPreset();
    return p ? p->thirdColor : 0;
}
void Ambiant2Set(uint32_t colour) {
    SetPreset([](P& p) -> uint32_t& { return p.thirdColor; }, colour);
}
uint32_t BackColorGet() {
    const Z3D_LightingPreset* p = CurrentPreset();
    return p ? p->clearColor : 0;
}
void BackColorSet(uint32_t colour) {
    SetPreset([](P& p) -> uint32_t& { return p.clearColor; }, colour);
}
void FogSet(const void* fog) {
    Z3D_FogBlock block;
    // Copied byte by byte into a local block, so the script's pointer needs no particular
    // alignment.
    std::memcpy(&block, fog, WOR_FogSize);
    SetPreset([](P& p) -> Z3D_FogBlock& { return p.fog; }, block);
}
void FogGet(void* out) {
    const Z3D_LightingPreset* p = CurrentPreset();
    // Used when there is no preset: the script then gets the block's own default values, and out
    // is filled in either case.
    const Z3D_FogBlock defaults;
    std::memcpy(out, p ? &p->fog : &defaults, WOR_FogSize);
}
void HdrSet(const void* hdr) {
    Z3D_HdrBlock block;
    HdrFromValue(block, static_cast<const uint8_t*>(hdr));
    SetPreset([](P& p) -> Z3D_HdrBlock& { return p.hdr; }, block);
}
void HdrGet(void* out) {
    const Z3D_LightingPreset* p = CurrentPreset();
    // The default block is a temporary that lives until the call ends, long enough for HdrToValue
    // to copy from it.
    HdrToValue(p ? p->hdr : Z3D_HdrBlock{}, static_cast<uint8_t*>(out));
}

// With now set, the pause takes effect within the call. Otherwise it is left in the kernel as a
// word of kind + 1, so kind 0 is stored as 1 and stays distinct from 0, no request.
void PauseApply(int32_t kind, int32_t now) {
    if (now != 0) {
        WOR_PauseUpdate(uint32_t(kind), true);
    } else if (EngineKernel* k = ENG_GetKernel()) {
        k->deferredPause = PauseWord(kind);
        // A deferred pause cancels a deferred resume still waiting, and UnPauseApply does the
        // reverse, so the last request wins. There is one word for each direction, so a second
        // deferred pause of another kind replaces the first.
        k->deferredResume = 0;
    }
}
void UnPauseApply(int32_t kind, int32_t now) {
    if (now != 0) {
        WOR_PauseUpdate(uint32_t(kind), false);
    } else if (EngineKernel* k = ENG_GetKernel()) {
        k->deferredResume = PauseWord(kind);
        k->deferredPause = 0;
    }
}
int32_t IsLoading() { return WOR_GetLoadState(); }
int32_t CountGet() { return WOR_GetStartedWorldCount(); }
int32_t LoadListMask(uint32_t key, int32_t preload, const uint32_t* masks, int32_t count) {
    // A zero or negative count becomes a null list of length 0. Without this, -1 would turn into
    // 4294967295 entries when made unsigned.
    return WOR_LoadListMask(key, preload != 0, count > 0 ? masks : nullptr, count > 0 ? uint32_t(count) : 0);
}
// World key 0 is passed when the script names no world; the ForKey variants below pass the
// script's key in its place.
void PauseRender(int32_t kind) { WOR_PauseRendering(uint32_t(kind), true, 0); }
void UnPauseRender(int32_t kind) { WOR_PauseRendering(uint32_t(kind), false, 0); }
void RenderParamWorldChange(uint32_t key) { RDP_ForceWorldPreset(key); }
void MaxAsyncDelObjSet(int32_t count) { WOR_MaxAsyncDelObjSet(uint32_t(count)); }
void PauseRenderForKey(int32_t kind, uint32_t world) { WOR_PauseRendering(uint32_t(kind), true, world); }
void UnPauseRenderForKey(int32_t kind, uint32_t world) { WOR_PauseRendering(uint32_t(kind), false, world); }
int32_t PreloadList(uint32_t key, uint32_t extra) { return WOR_PreloadGroup(key, extra); }
// The result is always 1 and says nothing about what was flushed; the two cancel functions below
// answer the same way.
int32_t FlushList() {
    WOR_FlushList();
    return 1;
}
void Show(uint32_t world) { WOR_SetWorldHidden(world, false); }
void Hide(uint32_t world) { WOR_SetWorldHidden(world, true); }
int32_t PreloadListAndKeep(uint32_t key) { return WOR_PreloadListAndKeepCurrentWorldUntilLoaded(key); }
int32_t CancelPreload() {
    WOR_CancelPreload();
    return 1;
}
int32_t ForceCancelPreload() {
    WOR_ForceCancelPreload();
    return 1;
}
// Resolves the key to its resource, then looks for that same pointer in the kernel's world table.
// The answer is the lowest matching slot, or -1 when the key is unknown, there is no kernel, or
// the world has no slot.
int32_t GetIndexFromKey(uint32_t key) {
    const void* resource = wor::Find(key);
    EngineKernel* k = ENG_GetKernel();
    if (!resource || !k) return -1;
    for (int32_t i = 0; i < k->worldSlotCount; ++i)
        if (k->worldTable[i] && k->worldTable[i] == resource) return i;
    return -1;
}
int32_t LoadGroupAppendMode(uint32_t key) { return WOR_LoadGroupAppendMode(key); }
int32_t LoadDynamicGroup(const uint32_t* keys, int32_t count, int32_t preload) {
    // An empty list is refused before the count is made unsigned, so the loader always gets at
    // least one key.
    if (!keys || count <= 0) return 0;
    return WOR_LoadDynamicGroup(keys, uint32_t(count), preload != 0) ? 1 : 0;
}

}  // namespace worlib

namespace {

using namespace worlib;

// Moves past the one-word instruction of a function call that pushes nothing or has already filled
// its result.
uintptr_t Done(uint32_t* ip) { return scr::Next(ip, 1); }

const uint32_t* PopArray(uint32_t& words) { return reinterpret_cast<const uint32_t*>(scr::PopArray(words)); }
// The count a script gives for an array, held to the array's words.
int32_t HeldCount(uint32_t* ip, int32_t count, uint32_t words) {
    // The sign is tested first, so a negative count is not mistaken for a huge unsigned one. It is
    // returned as it is, and Copy turns it into an empty list. A count of 10 on a 4-word array
    // warns and becomes 4.
    if (count > 0 && uint32_t(count) > words) {
        scr::Warn(ip, "array count beyond the array: only its own entries are used");
        return int32_t(words);
    }
    return count;
}
// Keys and masks in the script's storage may lie unaligned: the loader gets a copy.
std::vector<uint32_t> Copy(const uint32_t* p, int32_t count) {
    std::vector<uint32_t> out(count > 0 ? size_t(count) : 0);
    // An empty vector may have a null data pointer, so the copy is skipped for it.
    if (!out.empty()) std::memcpy(out.data(), p, out.size() * 4);
    return out;
}

// The adapters take the native function as a template argument, so each table row gets its own
// instance and the compiler checks the signature. Arguments are popped in reverse: the script
// pushes the key first and the integer last.
template <int32_t (*F)(uint32_t, int32_t)>
uintptr_t EvalKeyInt(uint32_t* ip) {
    int32_t b;
    uint32_t key;
    if (!SCR_PopInt(b) || !SCR_PopWord(key)) return Under(ip);
    return Pushed(ip, SCR_PushInt(F(key, b)));
}
template <int32_t (*F)(uint32_t, uint32_t)>
uintptr_t EvalKeyKey(uint32_t* ip) {
    uint32_t a, b;
    // b was pushed last and comes off first; swapping the two pops would exchange key and extra in
    // PreloadList without any compile error, as both are words.
    if (!SCR_PopWord(b) || !SCR_PopWord(a)) return Under(ip);
    return Pushed(ip, SCR_PushInt(F(a, b)));
}
template <int32_t (*F)(uint32_t)>
uintptr_t EvalKeyToInt(uint32_t* ip) {
    uint32_t key;
    if (!SCR_PopWord(key)) return Under(ip);
    return Pushed(ip, SCR_PushInt(F(key)));
}
template <int32_t (*F)()>
uintptr_t EvalInt(uint32_t* ip) {
    return Pushed(ip, SCR_PushInt(F()));
}
template <uint32_t (*F)()>
uintptr_t EvalWord(uint32_t* ip) {
    return Pushed(ip, SCR_PushWord(F()));
}
template <void (*F)(uint32_t)>
uintptr_t EvalSetWord(uint32_t* ip) {
    uint32_t v;
    // On a short stack the function is not called, so the setting keeps its value.
    if (!SCR_PopWord(v)) return Under(ip);
    F(v);
    return Done(ip);
}
template <void (*F)(int32_t)>
uintptr_t EvalSetInt(uint32_t* ip) {
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    F(v);
    return Done(ip);
}
template <void (*F)(int32_t, int32_t)>
uintptr_t EvalIntInt(uint32_t* ip) {
    int32_t a, b;
    // For PauseApply, a is the kind and b is now. Both are integers, so the pop order alone keeps
    // them apart.
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    F(a, b);
    return Done(ip);
}
template <void (*F)(int32_t, uint32_t)>
uintptr_t EvalIntKey(uint32_t* ip) {
    int32_t a;
    uint32_t key;
    if (!SCR_PopWord(key) || !SCR_PopInt(a)) return Under(ip);
    F(a, key);
    return Done(ip);
}
uintptr_t EvalReinit(uint32_t* ip) {
    Reinit();
    return Done(ip);
}
uintptr_t EvalFogSet(uint32_t* ip) {
    // Null means the stack does not hold the 80 bytes of a fog value.
    const uint8_t* fog = SCR_PopValue(WOR_FogSize);
    if (!fog) return Under(ip);
    FogSet(fog);
    return Done(ip);
}
uintptr_t EvalFogGet(uint32_t* ip) {
    // The place for the result is taken on the stack first and FogGet writes straight into it.
    // FogGet fills all of it even without a preset, so no stale bytes remain.
    uint8_t* out = SCR_PushResult(WOR_FogSize);
    if (!out) return scr::Full(ip);
    FogGet(out);
    return Done(ip);
}
uintptr_t EvalHdrSet(uint32_t* ip) {
    const uint8_t* hdr = SCR_PopValue(WOR_HdrSize);
    if (!hdr) return Under(ip);
    HdrSet(hdr);
    return Done(ip);
}
uintptr_t EvalHdrGet(uint32_t* ip) {
    uint8_t* out = SCR_PushResult(WOR_HdrSize);
    if (!out) return scr::Full(ip);
    HdrGet(out);
    return Done(ip);
}
uintptr_t EvalLoadListMask(uint32_t* ip) {
    int32_t count, preload;
    uint32_t key, words = 0;
    // Scripts push the key, preload, the mask array, then the count, so the count is known before
    // the array that limits it.
    if (!SCR_PopInt(count)) return Under(ip);
    const uint32_t* masks = PopArray(words);
    if (!masks || !SCR_PopInt(preload) || !SCR_PopWord(key)) return Under(ip);
    // The size of the copy, not the script's count, goes to the loader, so pointer and length
    // always agree.
    const std::vector<uint32_t> copy = Copy(masks, HeldCount(ip, count, words));
    return Pushed(ip, SCR_PushInt(LoadListMask(key, preload, copy.data(), int32_t(copy.size()))));
}
uintptr_t EvalLoadDynamicGroup(uint32_t* ip) {
    int32_t preload, count;
    uint32_t words = 0;
    // The order differs from the mask version: here the array is pushed first, then the count,
    // then preload.
    if (!SCR_PopInt(preload) || !SCR_PopInt(count)) return Under(ip);
    const uint32_t* keys = PopArray(words);
    if (!keys) return Under(ip);
    const std::vector<uint32_t> copy = Copy(keys, HeldCount(ip, count, words));
    // An empty copy makes LoadDynamicGroup answer 0 without reaching the loader.
    return Pushed(ip, SCR_PushInt(LoadDynamicGroup(copy.data(), int32_t(copy.size()), preload)));
}

// The literal of a value type stays in the code; its item points at it.
template <uint32_t Size>
uintptr_t EvalLiteral(uint32_t* ip) {
    // The jump skips the instruction word and the literal after it: 1 + 80 / 4 = 21 words for fog
    // and 1 + 184 / 4 = 47 for HDR. Size must be a multiple of 4.
    return SCR_PushRef(ip + 1, Size) ? scr::Next(ip, 1 + Size / 4) : scr::Full(ip);
}

// Each row pairs a script number and name with its stack adapter and its native entry, and both
// must lead to the same function. Some natives serve two numbers: LoadList is both 10000 and
// 10028, PreloadList both 10024 and 10029, and PreloadListAndKeep both 10030 and 10031.
const SCR_LibraryRow kFunctions[] = {
    {10000, "WOR_LoadList", &EvalKeyInt<&LoadList>, SCR_NativeEntry(&LoadList)},
    {10001, "WOR_Reinit", &EvalReinit, SCR_NativeEntry(&Reinit)},
    {10002, "WOR_GetKey", &EvalWord<&GetKey>, SCR_NativeEntry(&GetKey)},
    {10005, "WOR_AmbiantSet", &EvalSetWord<&AmbiantSet>, SCR_NativeEntry(&AmbiantSet)},
    {10006, "WOR_AmbiantGet", &EvalWord<&AmbiantGet>, SCR_NativeEntry(&AmbiantGet)},
    {10007, "WOR_Ambiant2Set", &EvalSetWord<&Ambiant2Set>, SCR_NativeEntry(&Ambiant2Set)},
    {10008, "WOR_Ambiant2Get", &EvalWord<&Ambiant2Get>, SCR_NativeEntry(&Ambiant2Get)},
    {10009, "WOR_BackColorSet", &EvalSetWord<&BackColorSet>, SCR_NativeEntry(&BackColorSet)},
    {10010, "WOR_BackColorGet", &EvalWord<&BackColorGet>, SCR_NativeEntry(&BackColorGet)},
    {10011, "WOR_FogSet", &EvalFogSet, SCR_NativeEntry(&FogSet)},
    {10012, "WOR_FogGet", &EvalFogGet, SCR_NativeEntry(&FogGet)},
    {10013, "WOR_PauseApply", &EvalIntInt<&PauseApply>, SCR_NativeEntry(&PauseApply)},
    {10014, "WOR_UnPauseApply", &EvalIntInt<&UnPauseApply>, SCR_NativeEntry(&UnPauseApply)},
    {10015, "WOR_IsLoading", &EvalInt<&IsLoading>, SCR_NativeEntry(&IsLoading)},
    {10016, "WOR_CountGet", &EvalInt<&CountGet>, SCR_NativeEntry(&CountGet)},
    {10017, "WOR_LoadListMask", &EvalLoadListMask, SCR_NativeEntry(&LoadListMask)},
    {10018, "WOR_PauseRender", &EvalSetInt<&PauseRender>, SCR_NativeEntry(&PauseRender)},
    {10019, "WOR_UnPauseRender", &EvalSetInt<&UnPauseRender>, SCR_NativeEntry(&UnPauseRender)},
    {10020, "WOR_RenderParamWorldChange", &EvalSetWord<&RenderParamWorldChange>, SCR_NativeEntry(&RenderParamWorldChange)},
    {10021, "WOR_MaxAsyncDelObjSet", &EvalSetInt<&MaxAsyncDelObjSet>, SCR_NativeEntry(&MaxAsyncDelObjSet)},
    {10022, "WOR_PauseRenderForKey", &EvalIntKey<&PauseRenderForKey>, SCR_NativeEntry(&PauseRenderForKey)},
    {10023, "WOR_UnPauseRenderForKey", &EvalIntKey<&UnPauseRenderForKey>, SCR_NativeEntry(&UnPauseRenderForKey)},
    {10024, "WOR_PreloadList", &EvalKeyKey<&PreloadList>, SCR_NativeEntry(&PreloadList)},
    {10025, "WOR_FlushList", &EvalInt<&FlushList>, SCR_NativeEntry(&FlushList)},
    {10026, "WOR_Show", &EvalSetWord<&Show>, SCR_NativeEntry(&Show)},
    {10027, "WOR_Hide", &EvalSetWord<&Hide>, SCR_NativeEntry(&Hide)},
    {10028, "WOR_LoadGroup", &EvalKeyInt<&LoadList>, SCR_NativeEntry(&LoadList)},
    {10029, "WOR_PreloadGroup", &EvalKeyKey<&PreloadList>, SCR_NativeEntry(&PreloadList)},
    {10030, "WOR_PreloadListAndKeepCurrentWorldUntilLoaded", &EvalKeyToInt<&PreloadListAndKeep>,
     SCR_NativeEntry(&PreloadListAndKeep)},
    {10031, "WOR_PreloadGroupAndKeepCurrentWorldUntilLoaded", &EvalKeyToInt<&PreloadListAndKeep>,
     SCR_NativeEntry(&PreloadListAndKeep)},
    {10032, "WOR_CancelPreload", &EvalInt<&CancelPreload>, SCR_NativeEntry(&CancelPreload)},
    {10033, "WOR_ForceCancelPreload", &EvalInt<&ForceCancelPreload>, SCR_NativeEntry(&ForceCancelPreload)},
    {10034, "WOR_GetIndexFromKey", &EvalKeyToInt<&GetIndexFromKey>, SCR_NativeEntry(&GetIndexFromKey)},
    {10037, "WOR_LoadGroupAppendMode", &EvalKeyToInt<&LoadGroupAppendMode>, SCR_NativeEntry(&LoadGroupAppendMode)},
    {10038, "WOR_LoadDynamicGroup", &EvalLoadDynamicGroup, SCR_NativeEntry(&LoadDynamicGroup)},
    {10100, "WOR_HdrGet", &EvalHdrGet, SCR_NativeEntry(&HdrGet)},
    {10102, "WOR_HdrSet", &EvalHdrSet, SCR_NativeEntry(&HdrSet)},
};

// The field keywords of the two value types: these runs of indices.
constexpr uint32_t kFieldRuns[][2] = {{12000, 12014}, {12020, 12032}};

}  // namespace

void SCR_RegisterWorldLibrary() {
    // Registers nothing while the script system is down, so it must be called after the system is
    // up.
    if (!SCR_IsSystemUp()) return;
    SCR_RegisterFunction(SCR_EngineWideId(WOR_FogTypeIndex), &EvalLiteral<WOR_FogSize>, nullptr, WOR_ValueTypeExtra,
                         SCR_KindValueType, "TYPE_Fog");
    SCR_RegisterFunction(SCR_EngineWideId(WOR_HdrTypeIndex), &EvalLiteral<WOR_HdrSize>, nullptr, WOR_ValueTypeExtra,
                         SCR_KindValueType, "TYPE_Hdr");
    // Both ends of a run are included: 12000 to 12014 is 15 fields and 12020 to 12032 is 13. They
    // share one handler and one name, so only the index tells them apart.
    for (const auto& run : kFieldRuns)
        for (uint32_t i = run[0]; i <= run[1]; ++i)
            SCR_RegisterFunction(SCR_EngineWideId(i), &SCR_eval_KEYWORD_field, nullptr, 0, SCR_KindField,
                                 "SCR_eval_KEYWORD_field");
    SCR_RegisterLibraryRows(kFunctions);
}
