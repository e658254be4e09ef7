// The TRG_ functions: each queues one command on the current trail
// generator's visual, which applies it when the renderer runs its list
// (a command for another kind than the visual's is ignored there).
#include <cstdint>

#include "core/math/Vector3.h"
#include "modifiers/visual/TrailModifier.h"
#include "render/effects/TrailKinds.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"

namespace {

// The result can be null, which QueueKind and QueueBone check, so a handler need not test it
// before it pops its arguments.
TRG_TrailModifier* Current() { return SCR_TypeTarget<TRG_TrailModifier>(TRG_TypeKey); }

// A kind command; the whole typed record goes out (the list keeps its
// records aligned for their header's pointer), unused arguments 0.
void QueueKind(TRG_TrailModifier* m, uint32_t command, int32_t a = 0, int32_t b = 0) {
    // Without a generator nothing is queued, but the caller has popped its arguments by then, so
    // the script's stack stays level either way.
    if (!m) return;
    Z3D_TrailKindCommand c;
    // Queue gets just the header and fills in its target. The size therefore has to count the
    // whole record, or a and b would lie outside it.
    c.header = {nullptr, command, 0, sizeof c};
    c.a = a;
    c.b = b;
    m->Queue(c.header);
}

void QueueBone(TRG_TrailModifier* m, uint32_t command, uint32_t bone, const mth::Vector3& v = {0, 0, 0},
               float value = 0) {
    if (!m) return;
    Z3D_TrailBoneCommand c;
    c.header = {nullptr, command, 0, sizeof c};
    // The vector and the value go out with each bone command and stay 0 where the caller gives
    // none.
    c.trail = bone;
    c.vector = v;
    c.value = value;
    m->Queue(c.header);
}

// The command is a template argument, so one body serves several rows of kRows: KindNoArgument<3>
// queues command 3 for row 1.
template <uint32_t Command>
uintptr_t KindNoArgument(uint32_t* ip) {
    QueueKind(Current(), Command);
    return scr::Next(ip, 1);
}

template <uint32_t Command>
uintptr_t KindOneArgument(uint32_t* ip) {
    TRG_TrailModifier* m = Current();
    int32_t v = 0;
    // A missing argument ends the call before anything is queued.
    if (!SCR_PopInt(v)) return scr::Under(ip);
    QueueKind(m, Command, v);
    return scr::Next(ip, 1);
}

// Both kill functions send command 4 with the id in a. The flag in b tells them apart: 1 for row
// 6, the first match, and 0 for row 7, all matches.
template <int32_t FirstOnly>
uintptr_t Kill(uint32_t* ip) {
    TRG_TrailModifier* m = Current();
    int32_t id = 0;
    if (!SCR_PopInt(id)) return scr::Under(ip);
    QueueKind(m, 4, id, FirstOnly);
    return scr::Next(ip, 1);
}

uintptr_t LinkToObjSet(uint32_t* ip) {
    SCR_TakeTargetComponent();
    (void)SCR_PopObjectRef();
    return scr::Next(ip, 1);
}

uintptr_t LinkToObjUnSet(uint32_t* ip) {
    SCR_TakeTargetComponent();
    return scr::Next(ip, 1);
}

template <uint32_t Command>
uintptr_t BoneVector(uint32_t* ip) {
    TRG_TrailModifier* m = Current();
    mth::Vector3 v{0, 0, 0};
    int32_t bone = 0;
    // Arguments come off in reverse order: the script gives the bone first and the vector last.
    if (!scr::Pop(v) || !SCR_PopInt(bone)) return scr::Under(ip);
    QueueBone(m, Command, uint32_t(bone), v);
    return scr::Next(ip, 1);
}

uintptr_t BoneLength(uint32_t* ip) {
    TRG_TrailModifier* m = Current();
    float length = 0;
    int32_t bone = 0;
    if (!SCR_PopFloat(length) || !SCR_PopInt(bone)) return scr::Under(ip);
    // Command 9 carries its length in value, so the vector is passed as zeros just to reach that
    // parameter.
    QueueBone(m, 9, uint32_t(bone), {0, 0, 0}, length);
    return scr::Next(ip, 1);
}

template <uint32_t Command>
uintptr_t BoneOnly(uint32_t* ip) {
    TRG_TrailModifier* m = Current();
    int32_t bone = 0;
    if (!SCR_PopInt(bone)) return scr::Under(ip);
    QueueBone(m, Command, uint32_t(bone));
    return scr::Next(ip, 1);
}

// Scripts get no value from it: the argument is taken and nothing pushed.
uintptr_t GetBoneMode(uint32_t* ip) {
    SCR_TakeTargetComponent();
    int32_t bone = 0;
    if (!SCR_PopInt(bone)) return scr::Under(ip);
    return scr::Next(ip, 1);
}

// The first number is the script index, not the command: row 2 queues command 5. With type key 39,
// row 1 gets the id (1 << 16) | 39 = 65575.
constexpr SCR_LibraryRow kRows[] = {
    {1, "TRG_Rect_CreateRectangle", &KindNoArgument<3>, nullptr},
    {2, "TRG_Rect_SetRecomputeNormal", &KindOneArgument<5>, nullptr},
    {3, "TRG_Skid_Update", &KindNoArgument<1>, nullptr},
    {4, "TRG_Skid_StartStop", &KindOneArgument<6>, nullptr},
    {5, "TRG_Skid_ClearAllPos", &KindNoArgument<2>, nullptr},
    {6, "TRG_Rect_KillFirstId", &Kill<1>, nullptr},
    {7, "TRG_Rect_KillAllSameID", &Kill<0>, nullptr},
    {8, "TRG_Rect_LinkToObjSet", &LinkToObjSet, nullptr},
    {9, "TRG_Rect_LinkToObjUnSet", &LinkToObjUnSet, nullptr},
    {10, "TRG_Quorl_SetOffsetToBone", &BoneVector<7>, nullptr},
    {11, "TRG_Quorl_SetDirToBone", &BoneVector<8>, nullptr},
    {12, "TRG_Quorl_SetLengthToBone", &BoneLength, nullptr},
    {13, "TRG_Quorl_RunBone", &BoneOnly<10>, nullptr},
    {14, "TRG_Quorl_StopBone", &BoneOnly<11>, nullptr},
    {15, "TRG_Quorl_HideBone", &BoneOnly<12>, nullptr},
    {16, "TRG_Quorl_GetBoneMode", &GetBoneMode, nullptr},
};

}  // namespace

void TRG_RegisterLibrary() {
    SCR_RegisterLibraryRows(kRows, TRG_TypeKey);
}

void TRG_TrailModifier::RegisterScriptLibrary() { TRG_RegisterLibrary(); }
