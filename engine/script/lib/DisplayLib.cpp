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
#include "render/device/Renderer.h"
#include "render/visuals/TextureProjectorVisual.h"
#include "script/vm/Component.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/Keywords.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/Adapters.h"
#include "script/lib/Libraries.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"
#include "world/Object.h"
#include "world/ObjectKernel.h"
#include "world/WorldLog.h"

using mth::Vector3;

// Without a renderer the setters keep nothing and the getters answer 0.
int32_t Z3D_LodOffsetSet(int32_t offset) {
    // Only the low byte is kept, so 300 is stored as 44 and -1 as 255, while the function returns
    // the offset it was given.
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->lodOffset = uint8_t(offset & 0xFF);
    return offset;
}
void Z3D_RatioSet(int32_t code) {
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->screenFit.ratioKind = uint32_t(code);
}
int32_t Z3D_RatioGet() {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return r ? int32_t(r->screenFit.ratioKind) : 0;
}
int32_t Z3D_WidthGet() {
    // Both start at 0, so that is the answer if no size is written to them.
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
    // The flag is passed inverted: an enable of 0 becomes 1, and anything else becomes 0.
    if (Z3D_Renderer* r = Z3D_GetRenderer()) r->SetFrameClear(enable == 0 ? 1u : 0u, uint32_t(colour));
}

// The unnamed int and float are not used, but they keep their places so that the arguments after
// them line up with what scripts pass.
void Z3D_AddTextureProjector(OBJ* object, const Vector3* direction, uint32_t texture, int32_t, float,
                             const Vector3* size, float distance) {
    if (object == nullptr || object->transforms == nullptr || direction == nullptr || size == nullptr) return;
    loa::Interface* loader = loa::GetInterface();
    // The key must name a texture, since the cast doesn't check the type. Without a loader the
    // pointer is null and is still passed on to the projector call.
    auto* loaded = static_cast<Z3D_Texture*>(loader != nullptr ? loader->Find(texture) : nullptr);
    // Must come before the matrix is read, or the projector could be placed by an outdated
    // transform.
    OBJ_UpdateTransform(object);
    mth::Matrix4 world;
    mth::MTH_TransformGetMatrix(world, *object->transforms);
    // Keeps the count within the object's sector array.
    const uint32_t sectors = std::min<uint32_t>(object->sectorCount, OBJ_MaxSectors);
    Z3D_CreateTextureProjector(world, *direction, loaded, size->x, size->y, distance, object->sectors, sectors);
}

namespace {
uint8_t* Storage(int32_t* variable) { return reinterpret_cast<uint8_t*>(variable); }
// Null when no VM exists or the current frame belongs to no instance; Lasting then accepts only
// the locals and the stack.
const SCR_Component* RunningInstance() { return SCR_VM != nullptr ? SCR_CurrentFrame()->instance : nullptr; }
bool Inside(const uint8_t* p, const uint8_t* base, size_t size) {
    // All 4 bytes of the variable must fit: an area of 16 bytes accepts offsets 0 to 12 and
    // refuses 13.
    return base != nullptr && p >= base && p + 4 <= base + size;
}
// The kernel writes into the variable long after the call: it must be
// storage that lives as long as its entry, the running script's own
// variables (their entry goes with the script), its locals or the stack.
bool Lasting(const uint8_t* p, const SCR_Component* instance) {
    return (instance != nullptr && Inside(p, instance->currentArea, instance->areaSize)) ||
           Inside(p, SCR_Locals, SCR_LocalsBytes) || Inside(p, SCR_Stack.buffer, SCR_StackBytes);
}
}  // namespace

void ViD_RegisterVariable(int32_t owner, int32_t* variable, int32_t kind, int32_t target) {
    if (variable == nullptr) return;
    // The running instance is handed over so that the entry can be tied to the script.
    // Unregistering names the same owner, address, kind and target, but no instance.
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
    // The negative test has to come before the cast, which would turn -1 into a huge index.
    if (s == nullptr || index < 0 || size_t(index) >= s->registered.Count()) return nullptr;
    return s->registered[size_t(index)];
}
void ViD_SetViewportVisibility(int32_t viewport, int32_t bits, int32_t mask) {
    ENG_Viewport* v = ENG_GetViewport(viewport);
    if (v == nullptr) return;
    // Bits under the mask are replaced and the others kept: old 0xF3, mask 0x0F and bits 0x05 give
    // 0xF5. The new bits are not masked themselves, so one set outside the mask is added too.
    v->visibilityMask = uint32_t(bits) | (v->visibilityMask & ~uint32_t(mask));
}
int32_t ViD_SectoIsApply(int32_t sector) { return sector < 0 ? 0 : ENG_SectorApplyCount(uint32_t(sector)); }
int32_t ViD_SectoUpdateApply(int32_t sector, const Vector3* position) {
    if (position == nullptr) return sector;
    // The kernel updates the sector in place, so a local copy is passed and returned. The script
    // has to store the result; with a null position it gets its own sector back.
    uint32_t local = uint32_t(sector);
    ENG_SectorUpdateApply(&local, *position);
    return int32_t(local);
}
int32_t ViD_SectoByPosGet(const Vector3* position) {
    // A null position answers ENG_AllSectors rather than a particular sector.
    return position != nullptr ? int32_t(ENG_SectorFromPosition(*position)) : int32_t(ENG_AllSectors);
}
int32_t ViD_PlatformCurrentGet() { return 0; }
void ViD_SectoAddApply(int32_t sector, int32_t delta) {
    if (sector >= 0) ENG_SectorAddApply(uint32_t(sector), delta);
}
// Both conversions hand the 32-bit word back unchanged; no digits are formatted or parsed.
int32_t SCR_int2string(int32_t value) { return value; }
int32_t SCR_string2int(int32_t value) { return value; }
// Stand-in: the mode is not built and reads as off.
int32_t ViD_NoxModeGet() { return 0; }
int32_t VID_ExitGame() { return SYS_PostQuitMessage(); }

namespace {

using scr::Next;
using scr::Under;
using P = SCR_StubPush;

// owner, the variable itself, kind, target.
template <void (*F)(int32_t, int32_t*, int32_t, int32_t)>
uintptr_t EvalVariable(uint32_t* ip) {
    int32_t owner, kind, target;
    // The arguments are popped last first. The variable is taken as storage rather than as an
    // integer, because the kernel needs its address and not its current value.
    if (!SCR_PopInt(target) || !SCR_PopInt(kind)) return Under(ip);
    uint8_t* variable = SCR_PopValue(4);
    if (variable == nullptr || !SCR_PopInt(owner)) return Under(ip);
    // Only registering is checked, as it leaves the kernel with an address to write to later. By
    // now all four arguments are popped, so a refused call warns and the script continues with a
    // balanced stack.
    if (F == &ViD_RegisterVariable && !Lasting(variable, RunningInstance())) {
        scr::Warn(ip, "ViD_RegisterVariable: a value that is no variable of the script, refused");
        return Next(ip, 1);
    }
    F(owner, reinterpret_cast<int32_t*>(variable), kind, target);
    return Next(ip, 1);
}
// Rows using SCR_AdaptNoResult belong to functions that return a value in C++ which the script
// doesn't receive, such as the offset from Z3D_LodOffsetSet.
const SCR_LibraryRow kRows[] = {
    {304, "Z3D_LodOffsetSet", &SCR_AdaptNoResult<&Z3D_LodOffsetSet>, SCR_NativeEntry(&Z3D_LodOffsetSet)},
    {500, "Z3D_RatioSet", &SCR_Adapt<&Z3D_RatioSet>, SCR_NativeEntry(&Z3D_RatioSet)},
    {501, "Z3D_RatioGet", &SCR_Adapt<&Z3D_RatioGet>, SCR_NativeEntry(&Z3D_RatioGet)},
    {502, "Z3D_WidthGet", &SCR_Adapt<&Z3D_WidthGet>, SCR_NativeEntry(&Z3D_WidthGet)},
    {503, "Z3D_HeightGet", &SCR_Adapt<&Z3D_HeightGet>, SCR_NativeEntry(&Z3D_HeightGet)},
    {504, "Z3D_ClearUncoveredScreenSet", &SCR_Adapt<&Z3D_ClearUncoveredScreenSet>, SCR_NativeEntry(&Z3D_ClearUncoveredScreenSet)},
    {505, "Z3D_AddTextureProjector", &SCR_Adapt<&Z3D_AddTextureProjector>, SCR_NativeEntry(&Z3D_AddTextureProjector)},
    {1800, "ViD_RegisterVariable", &EvalVariable<&ViD_RegisterVariable>, SCR_NativeEntry(&ViD_RegisterVariable)},
    {1801, "ViD_UnregisterVariable", &EvalVariable<&ViD_UnregisterVariable>, SCR_NativeEntry(&ViD_UnregisterVariable)},
    {1850, "ViD_ObjCountGet", &SCR_Adapt<&ViD_ObjCountGet>, SCR_NativeEntry(&ViD_ObjCountGet)},
    {1851, "ViD_ObjGetAt", &SCR_Adapt<&ViD_ObjGetAt>, SCR_NativeEntry(&ViD_ObjGetAt)},
    {1860, "ViD_EditorViewModeSet", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {1861, "ViD_CamLock", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {1862, "ViD_SetViewportVisibility", &SCR_Adapt<&ViD_SetViewportVisibility>, SCR_NativeEntry(&ViD_SetViewportVisibility)},
    {1900, "ViD_SectoIsRender", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {1901, "ViD_SectoIsApply", &SCR_Adapt<&ViD_SectoIsApply>, SCR_NativeEntry(&ViD_SectoIsApply)},
    {1902, "ViD_SectoUpdateApply", &SCR_Adapt<&ViD_SectoUpdateApply>, SCR_NativeEntry(&ViD_SectoUpdateApply)},
    {1903, "ViD_SectoByPosGet", &SCR_Adapt<&ViD_SectoByPosGet>, SCR_NativeEntry(&ViD_SectoByPosGet)},
    {1904, "ViD_PlatformCurrentGet", &SCR_Adapt<&ViD_PlatformCurrentGet>, SCR_NativeEntry(&ViD_PlatformCurrentGet)},
    {1905, "ViD_SectoAddApply", &SCR_Adapt<&ViD_SectoAddApply>, SCR_NativeEntry(&ViD_SectoAddApply)},
    {1950, "SCR_int2string", &SCR_Adapt<&SCR_int2string>, SCR_NativeEntry(&SCR_int2string)},
    {1951, "SCR_string2int", &SCR_Adapt<&SCR_string2int>, SCR_NativeEntry(&SCR_string2int)},
    {2000, "ViD_NoxModeGet", &SCR_Adapt<&ViD_NoxModeGet>, SCR_NativeEntry(&ViD_NoxModeGet)},
    {2231, "VID_ExitGame", &SCR_AdaptNoResult<&VID_ExitGame>, SCR_NativeEntry(&VID_ExitGame)},
};

}  // namespace

// No type key is passed here, unlike the text library, which hands its own to the same call.
void SCR_RegisterDisplayFunctions() { SCR_RegisterLibraryRows(kRows); }
