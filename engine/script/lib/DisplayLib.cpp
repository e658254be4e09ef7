// Z3D_ renderer settings, ViD_ kernel tables, VID_ExitGame and the two
// SCR_ conversions of the engine library.

#include "script/lib/DisplayLib.h"

#include <algorithm>
#include <cstring>

#include "bigfile/Loader.h"
#include "core/Ptr32.h"
#include "core/math/Transform.h"
#include "kernel/EngineKernel.h"
#include "kernel/RegisteredVariables.h"
#include "platform/Input.h"
#include "render/Renderer.h"
#include "render/TextureProjector.h"
#include "script/CoreLibrary.h"
#include "script/Keywords.h"
#include "script/KeywordsInternal.h"
#include "script/Vm.h"
#include "script/lib/Libraries.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/WorldLog.h"

using mth::Vector3;

int32_t Z3D_LodOffsetSet(int32_t offset) {
    Z3D_GetRenderer()->lodOffset = uint8_t(offset & 0xFF);
    return offset;
}
void Z3D_RatioSet(int32_t code) { Z3D_GetRenderer()->screenFit.ratioKind = uint32_t(code); }
int32_t Z3D_RatioGet() { return int32_t(Z3D_GetRenderer()->screenFit.ratioKind); }
int32_t Z3D_WidthGet() {
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    return int32_t(w);
}
int32_t Z3D_HeightGet() {
    uint32_t w = 0, h = 0;
    Z3D_GetScreenSize(&w, &h);
    return int32_t(h);
}
void Z3D_ClearUncoveredScreenSet(int32_t enable, int32_t colour) {
    Z3D_GetRenderer()->SetFrameClear(enable == 0 ? 1u : 0u, uint32_t(colour));
}

void Z3D_AddTextureProjector(OBJ* object, const Vector3* direction, uint32_t texture, int32_t n, float angle,
                             const Vector3* size, float value) {
    if (object == nullptr || object->transforms == nullptr || direction == nullptr || size == nullptr) return;
    loa::Interface* loader = loa::GetInterface();
    void* loaded = loader != nullptr ? loader->Find(texture) : nullptr;
    OBJ_UpdateTransform(object);
    const float extent[2] = {size->x, size->y};
    const uint32_t sectors = std::min<uint32_t>(object->sectorCount, OBJ_MaxSectors);
    Z3D_CreateTextureProjector(*object->transforms, mth::MTH_Normalized(*direction), loaded, n, angle, extent, value,
                               object->sectors, sectors);
}

namespace {
uint8_t* Storage(int32_t* variable) { return reinterpret_cast<uint8_t*>(variable); }
const void* RunningInstance() {
    return SCR_VM != nullptr ? static_cast<const void*>(SCR_CurrentFrame()->instance) : nullptr;
}
}  // namespace

void ViD_RegisterVariable(int32_t owner, int32_t* variable, int32_t kind, int32_t target) {
    if (variable == nullptr) return;
    ENG_RegisterVariable(uint32_t(owner), Storage(variable), kind, uint32_t(target), RunningInstance());
}
void ViD_UnregisterVariable(int32_t owner, int32_t* variable, int32_t kind, int32_t target) {
    ENG_UnregisterVariable(uint32_t(owner), Storage(variable), kind, uint32_t(target));
}

int32_t ViD_ObjCountGet() {
    const OBJ_KernelState* s = WOR_Objects();
    return s != nullptr ? int32_t(s->registered.Count()) : 0;
}
OBJ* ViD_ObjGetAt(int32_t index) {
    const OBJ_KernelState* s = WOR_Objects();
    if (s == nullptr || index < 0 || size_t(index) >= s->registered.Count()) return nullptr;
    return s->registered[size_t(index)];
}
void ViD_SetViewportVisibility(int32_t viewport, int32_t bits, int32_t mask) {
    ENG_Viewport* v = ENG_GetViewport(viewport);
    if (v == nullptr) return;
    v->visibilityMask = uint32_t(bits) | (v->visibilityMask & ~uint32_t(mask));
}
int32_t ViD_SectoIsApply(int32_t sector) { return sector < 0 ? 0 : ENG_SectorApplyCount(uint32_t(sector)); }
int32_t ViD_SectoUpdateApply(int32_t sector, const Vector3* position) {
    if (position == nullptr) return sector;
    uint32_t local = uint32_t(sector);
    ENG_SectorUpdateApply(&local, *position);
    return int32_t(local);
}
int32_t ViD_SectoByPosGet(const Vector3* position) {
    return position != nullptr ? int32_t(ENG_SectorFromPosition(*position)) : int32_t(ENG_AllSectors);
}
int32_t ViD_PlatformCurrentGet() { return 0; }
void ViD_SectoAddApply(int32_t sector, int32_t delta) {
    if (sector >= 0) ENG_SectorAddApply(uint32_t(sector), delta);
}
int32_t SCR_int2string(int32_t value) { return value; }
int32_t SCR_string2int(int32_t value) { return value; }
int32_t ViD_NoxModeGet() { return 0; }
int32_t VID_ExitGame() { return SYS_PostQuitMessage(); }

namespace {

using scr::Full;
using scr::Next;
using scr::Under;
using P = SCR_StubPush;

template <typename F>
void* N(F* f) {
    return SCR_NativeEntry(f);
}

uintptr_t EvalLodOffsetSet(uint32_t* ip) {
    int32_t offset;
    if (!SCR_PopInt(offset)) return Under(ip);
    Z3D_LodOffsetSet(offset);
    return Next(ip, 1);
}
uintptr_t EvalRatioSet(uint32_t* ip) {
    int32_t code;
    if (!SCR_PopInt(code)) return Under(ip);
    Z3D_RatioSet(code);
    return Next(ip, 1);
}
template <int32_t (*F)()>
uintptr_t ToInt(uint32_t* ip) {
    return SCR_PushInt(F()) ? Next(ip, 1) : Full(ip);
}
uintptr_t EvalClearUncovered(uint32_t* ip) {
    int32_t enable, colour;
    if (!SCR_PopInt(colour) || !SCR_PopInt(enable)) return Under(ip);
    Z3D_ClearUncoveredScreenSet(enable, colour);
    return Next(ip, 1);
}
template <typename T>
bool Pop(T& out) {
    uint8_t* p = SCR_PopValue(sizeof(T));
    if (p == nullptr) return false;
    std::memcpy(&out, p, sizeof(T));
    return true;
}
uintptr_t EvalAddTextureProjector(uint32_t* ip) {
    float value, angle;
    Vector3 size, direction;
    int32_t n;
    uint32_t texture;
    if (!SCR_PopFloat(value) || !Pop(size) || !SCR_PopFloat(angle) || !SCR_PopInt(n) || !SCR_PopWord(texture) ||
        !Pop(direction) || SCR_Stack.count == 0)
        return Under(ip);
    OBJ* object = static_cast<OBJ*>(SCR_PopObjectRef());
    Z3D_AddTextureProjector(object, &direction, texture, n, angle, &size, value);
    return Next(ip, 1);
}
// owner, the variable itself, kind, target.
template <void (*F)(int32_t, int32_t*, int32_t, int32_t)>
uintptr_t EvalVariable(uint32_t* ip) {
    int32_t owner, kind, target;
    if (!SCR_PopInt(target) || !SCR_PopInt(kind)) return Under(ip);
    uint8_t* variable = SCR_PopValue(4);
    if (variable == nullptr || !SCR_PopInt(owner)) return Under(ip);
    F(owner, reinterpret_cast<int32_t*>(variable), kind, target);
    return Next(ip, 1);
}
uintptr_t EvalObjGetAt(uint32_t* ip) {
    int32_t index;
    if (!SCR_PopInt(index)) return Under(ip);
    return SCR_PushWord(PTR32_Encode(ViD_ObjGetAt(index), "kernel object")) ? Next(ip, 1) : Full(ip);
}
uintptr_t EvalViewportVisibility(uint32_t* ip) {
    int32_t viewport, bits, mask;
    if (!SCR_PopInt(mask) || !SCR_PopInt(bits) || !SCR_PopInt(viewport)) return Under(ip);
    if (viewport < 0 || viewport >= ENG_ViewportCount) scr::Warn(ip, "ViD_SetViewportVisibility: no such viewport");
    ViD_SetViewportVisibility(viewport, bits, mask);
    return Next(ip, 1);
}
uintptr_t EvalSectoIsApply(uint32_t* ip) {
    int32_t sector;
    if (!SCR_PopInt(sector)) return Under(ip);
    return SCR_PushInt(ViD_SectoIsApply(sector)) ? Next(ip, 1) : Full(ip);
}
uintptr_t EvalSectoUpdateApply(uint32_t* ip) {
    Vector3 position;
    int32_t sector;
    if (!Pop(position) || !SCR_PopInt(sector)) return Under(ip);
    return SCR_PushInt(ViD_SectoUpdateApply(sector, &position)) ? Next(ip, 1) : Full(ip);
}
uintptr_t EvalSectoByPosGet(uint32_t* ip) {
    Vector3 position;
    if (!Pop(position)) return Under(ip);
    return SCR_PushInt(ViD_SectoByPosGet(&position)) ? Next(ip, 1) : Full(ip);
}
uintptr_t EvalSectoAddApply(uint32_t* ip) {
    int32_t sector, delta;
    if (!SCR_PopInt(delta) || !SCR_PopInt(sector)) return Under(ip);
    ViD_SectoAddApply(sector, delta);
    return Next(ip, 1);
}
// The same 32 bits, read as the other type.
uintptr_t EvalSameBits(uint32_t* ip) {
    uint32_t value;
    if (!SCR_PopWord(value)) return Under(ip);
    return SCR_PushWord(value) ? Next(ip, 1) : Full(ip);
}
uintptr_t EvalExitGame(uint32_t* ip) {
    VID_ExitGame();
    return Next(ip, 1);
}

const SCR_LibraryRow kRows[] = {
    {304, "Z3D_LodOffsetSet", &EvalLodOffsetSet, N(&Z3D_LodOffsetSet)},
    {500, "Z3D_RatioSet", &EvalRatioSet, N(&Z3D_RatioSet)},
    {501, "Z3D_RatioGet", &ToInt<&Z3D_RatioGet>, N(&Z3D_RatioGet)},
    {502, "Z3D_WidthGet", &ToInt<&Z3D_WidthGet>, N(&Z3D_WidthGet)},
    {503, "Z3D_HeightGet", &ToInt<&Z3D_HeightGet>, N(&Z3D_HeightGet)},
    {504, "Z3D_ClearUncoveredScreenSet", &EvalClearUncovered, N(&Z3D_ClearUncoveredScreenSet)},
    {505, "Z3D_AddTextureProjector", &EvalAddTextureProjector, N(&Z3D_AddTextureProjector)},
    {1800, "ViD_RegisterVariable", &EvalVariable<&ViD_RegisterVariable>, N(&ViD_RegisterVariable)},
    {1801, "ViD_UnregisterVariable", &EvalVariable<&ViD_UnregisterVariable>, N(&ViD_UnregisterVariable)},
    {1850, "ViD_ObjCountGet", &ToInt<&ViD_ObjCountGet>, N(&ViD_ObjCountGet)},
    {1851, "ViD_ObjGetAt", &EvalObjGetAt, N(&ViD_ObjGetAt)},
    {1860, "ViD_EditorViewModeSet", &SCR_eval_Stub<P::Nothing, 4>, N(&SCR_NativeNothing)},
    {1861, "ViD_CamLock", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&SCR_NativeNothing)},
    {1862, "ViD_SetViewportVisibility", &EvalViewportVisibility, N(&ViD_SetViewportVisibility)},
    {1900, "ViD_SectoIsRender", &SCR_eval_Stub<P::Zero, 4>, N(&SCR_NativeZero)},
    {1901, "ViD_SectoIsApply", &EvalSectoIsApply, N(&ViD_SectoIsApply)},
    {1902, "ViD_SectoUpdateApply", &EvalSectoUpdateApply, N(&ViD_SectoUpdateApply)},
    {1903, "ViD_SectoByPosGet", &EvalSectoByPosGet, N(&ViD_SectoByPosGet)},
    {1904, "ViD_PlatformCurrentGet", &ToInt<&ViD_PlatformCurrentGet>, N(&ViD_PlatformCurrentGet)},
    {1905, "ViD_SectoAddApply", &EvalSectoAddApply, N(&ViD_SectoAddApply)},
    {1950, "SCR_int2string", &EvalSameBits, N(&SCR_int2string)},
    {1951, "SCR_string2int", &EvalSameBits, N(&SCR_string2int)},
    {2000, "ViD_NoxModeGet", &ToInt<&ViD_NoxModeGet>, N(&ViD_NoxModeGet)},
    {2231, "VID_ExitGame", &EvalExitGame, N(&VID_ExitGame)},
};

}  // namespace

void SCR_RegisterDisplayFunctions() { SCR_RegisterEngineWideRows(kRows); }
