// IO_ keyboard, pad, mouse and motion-controller functions over the input
// layer. The motion controller has no device here: its functions pop their
// arguments and answer 0 (IO_GemInit 1).

#include "script/lib/InputLib.h"

#include <cstring>

#include "platform/Input.h"
#include "script/CoreLibrary.h"
#include "script/KeywordsInternal.h"
#include "script/Vm.h"
#include "script/lib/Libraries.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"

using mth::Vector3;

int32_t IO_PadSlot(int32_t pad) { return pad % INP_PadSlotCount; }

int32_t IO_KeyboardKeyPressed(int32_t key) { return INP_KeyPressed(key); }
int32_t IO_KeyboardKeyJustPressed(int32_t key) { return INP_KeyJustPressed(key); }
int32_t IO_KeyboardKeyJustReleased(int32_t key) { return INP_KeyJustReleased(key); }

namespace {
bool InSlots(int32_t slot) { return slot >= 0 && slot < INP_PadSlotCount; }
void Zero(Vector3* out) {
    if (out != nullptr) *out = Vector3();
}
}  // namespace

int32_t IO_JoystickButtonPressed(int32_t pad, int32_t button) {
    const int32_t s = IO_PadSlot(pad);
    return InSlots(s) ? INP_PadButtonPressed(s, button) : 0;
}
int32_t IO_JoystickButtonJustPressed(int32_t pad, int32_t button) {
    const int32_t s = IO_PadSlot(pad);
    return InSlots(s) ? INP_PadButtonJustPressed(s, button) : 0;
}
int32_t IO_JoystickButtonJustReleased(int32_t pad, int32_t button) {
    const int32_t s = IO_PadSlot(pad);
    return InSlots(s) ? INP_PadButtonJustReleased(s, button) : 0;
}
void IO_JoystickMove(int32_t pad, int32_t stick, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadStick(s, stick, out);
}
void IO_JoystickSetButtonMask(int32_t pad, int32_t mask) {
    const int32_t s = IO_PadSlot(pad);
    if (InSlots(s)) INP_SetPadButtonMask(s, mask);
}
void IO_JoystickStickEnable(int32_t pad, int32_t stick, int32_t enable) {
    const int32_t s = IO_PadSlot(pad);
    if (InSlots(s)) INP_SetPadStickEnabled(s, stick, enable);
}
int32_t IO_JoystickHere(int32_t pad) {
    const int32_t s = IO_PadSlot(pad);
    return InSlots(s) ? INP_IsPadConnected(s, 0) : 0;
}
void IO_JoystickEnableAimingMode(int32_t, int32_t) {}
int32_t IO_JoystickIsAccelEnable(int32_t pad, int32_t sensor) {
    const int32_t s = IO_PadSlot(pad);
    return InSlots(s) && INP_IsPadAccelEnabled(s, sensor) != 0 ? 1 : 0;
}
void IO_JoystickGetAccelMax(int32_t pad, int32_t sensor, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadAccelMax(s, sensor, out);
}
void IO_JoystickGetAccel(int32_t pad, int32_t sensor, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadAccel(s, sensor, out);
}
// No pointer and no sample history on this platform.
void IO_JoystickGetPointer(int32_t, Vector3* out) { Zero(out); }
int32_t IO_JoystickGetPointerState(int32_t) { return -1; }
void IO_JoystickRumbleSet(int32_t pad, int32_t motor, float strength, float duration) {
    const int32_t s = IO_PadSlot(pad);
    if (InSlots(s)) INP_SetPadRumble(s, motor, strength, duration);
}
int32_t IO_JoystickTypeGet(int32_t pad) {
    const int32_t s = IO_PadSlot(pad);
    return InSlots(s) ? INP_GetPadType(s) : 0;
}
int32_t IO_JoystickSampleNumberGet(int32_t) { return 0; }
void IO_JoystickStickSampleGet(int32_t pad, int32_t stick, int32_t sample, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadStickSample(s, stick, sample, out);
}
void IO_JoystickAccelSampleGet(int32_t, int32_t, int32_t, Vector3* out) { Zero(out); }
void IO_JoystickPointerSampleGet(int32_t, int32_t, Vector3* out) { Zero(out); }
int32_t IO_JoystickPointerStateSampleGet(int32_t, int32_t) { return -1; }
void IO_JoystickTwoArgumentStub(int32_t, int32_t) {}
void IO_JoystickEnableHomeButton(int32_t) {}
int32_t IO_JoystickPeekLastConnectionEvent(int32_t slot) {
    const int32_t* w = INP_PadConnectionWord(slot);
    return w != nullptr ? *w : 0;
}
int32_t IO_JoystickPopLastConnectionEvent(int32_t slot) {
    int32_t* w = INP_PadConnectionWord(slot);
    if (w == nullptr) return 0;
    const int32_t event = *w;
    *w = INP_PadNoEvent;
    return event;
}

void IO_MouseMove(Vector3* out) { INP_GetMouseMove(out); }
float IO_MouseSensitivityGet() { return INP_GetMouseSensitivity(); }
void IO_MouseSensitivitySet(float sensitivity) { INP_SetMouseSensitivity(sensitivity); }
void IO_MouseButtonMaskSet(int32_t mask) { INP_SetMouseButtonMask(mask); }
int32_t IO_MouseButtonMaskGet() { return INP_GetMouseButtonMask(); }
void IO_MouseEnable(int32_t enable) { INP_SetMouseEnabled(enable); }
int32_t IO_MouseButtonPressed(int32_t button) { return INP_MouseButtonPressed(button); }
int32_t IO_MouseButtonJustPressed(int32_t button) { return INP_MouseButtonJustPressed(button); }
int32_t IO_MouseButtonJustReleased(int32_t button) { return INP_MouseButtonJustReleased(button); }
void IO_MousePos(Vector3* out) { INP_GetMousePos(out); }

int32_t IO_GemInit(int32_t) { return 1; }

namespace {

using scr::Full;
using scr::Next;
using scr::Under;
using P = SCR_StubPush;

uintptr_t PushVector(uint32_t* ip, const Vector3& v) {
    uint8_t* p = SCR_PushResult(12);
    if (p == nullptr) return Full(ip);
    std::memcpy(p, &v, 12);
    return Next(ip, 1);
}

// Adapters by shape: the arguments popped last first, the native called
// with them in the script's order.
template <int32_t (*F)(int32_t)>
uintptr_t IntToInt(uint32_t* ip) {
    int32_t a;
    if (!SCR_PopInt(a)) return Under(ip);
    return SCR_PushInt(F(a)) ? Next(ip, 1) : Full(ip);
}
template <int32_t (*F)(int32_t, int32_t)>
uintptr_t IntIntToInt(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    return SCR_PushInt(F(a, b)) ? Next(ip, 1) : Full(ip);
}
template <void (*F)(int32_t, int32_t)>
uintptr_t IntIntToNothing(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    F(a, b);
    return Next(ip, 1);
}
template <void (*F)(int32_t, int32_t, Vector3*)>
uintptr_t IntIntToVector(uint32_t* ip) {
    int32_t a, b;
    if (!SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    Vector3 v;
    F(a, b, &v);
    return PushVector(ip, v);
}
template <void (*F)(Vector3*)>
uintptr_t ToVector(uint32_t* ip) {
    Vector3 v;
    F(&v);
    return PushVector(ip, v);
}
template <void (*F)(int32_t)>
uintptr_t IntToNothing(uint32_t* ip) {
    int32_t a;
    if (!SCR_PopInt(a)) return Under(ip);
    F(a);
    return Next(ip, 1);
}
template <int32_t (*F)()>
uintptr_t ToInt(uint32_t* ip) {
    return SCR_PushInt(F()) ? Next(ip, 1) : Full(ip);
}

uintptr_t EvalStickEnable(uint32_t* ip) {
    int32_t pad, stick, enable;
    if (!SCR_PopInt(enable) || !SCR_PopInt(stick) || !SCR_PopInt(pad)) return Under(ip);
    IO_JoystickStickEnable(pad, stick, enable);
    return Next(ip, 1);
}
uintptr_t EvalRumbleSet(uint32_t* ip) {
    int32_t pad, motor;
    float strength, duration;
    if (!SCR_PopFloat(duration) || !SCR_PopFloat(strength) || !SCR_PopInt(motor) || !SCR_PopInt(pad))
        return Under(ip);
    IO_JoystickRumbleSet(pad, motor, strength, duration);
    return Next(ip, 1);
}
uintptr_t EvalSensitivityGet(uint32_t* ip) { return SCR_PushFloat(IO_MouseSensitivityGet()) ? Next(ip, 1) : Full(ip); }
uintptr_t EvalSensitivitySet(uint32_t* ip) {
    float s;
    if (!SCR_PopFloat(s)) return Under(ip);
    IO_MouseSensitivitySet(s);
    return Next(ip, 1);
}


template <typename F>
void* N(F* f) {
    return SCR_NativeEntry(f);
}

const SCR_LibraryRow kRows[] = {
    {100, "IO_KeyboardKeyPressed", &IntToInt<&IO_KeyboardKeyPressed>, N(&IO_KeyboardKeyPressed)},
    {101, "IO_KeyboardKeyJustPressed", &IntToInt<&IO_KeyboardKeyJustPressed>, N(&IO_KeyboardKeyJustPressed)},
    {102, "IO_KeyboardKeyJustReleased", &IntToInt<&IO_KeyboardKeyJustReleased>, N(&IO_KeyboardKeyJustReleased)},
    {110, "IO_JoystickButtonPressed", &IntIntToInt<&IO_JoystickButtonPressed>, N(&IO_JoystickButtonPressed)},
    {111, "IO_JoystickButtonJustPressed", &IntIntToInt<&IO_JoystickButtonJustPressed>,
     N(&IO_JoystickButtonJustPressed)},
    {112, "IO_JoystickButtonJustReleased", &IntIntToInt<&IO_JoystickButtonJustReleased>,
     N(&IO_JoystickButtonJustReleased)},
    {113, "IO_JoystickMove", &IntIntToVector<&IO_JoystickMove>, N(&IO_JoystickMove)},
    {114, "IO_JoystickSetButtonMask", &IntIntToNothing<&IO_JoystickSetButtonMask>, N(&IO_JoystickSetButtonMask)},
    {115, "IO_JoystickStickEnable", &EvalStickEnable, N(&IO_JoystickStickEnable)},
    {116, "IO_JoystickHere", &IntToInt<&IO_JoystickHere>, N(&IO_JoystickHere)},
    {117, "IO_JoystickEnableAimingMode", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&IO_JoystickEnableAimingMode)},
    {120, "IO_MouseMove", &ToVector<&IO_MouseMove>, N(&IO_MouseMove)},
    {121, "IO_MouseSensitivityGet", &EvalSensitivityGet, N(&IO_MouseSensitivityGet)},
    {122, "IO_MouseSensitivitySet", &EvalSensitivitySet, N(&IO_MouseSensitivitySet)},
    {123, "IO_MouseButtonMaskSet", &IntToNothing<&IO_MouseButtonMaskSet>, N(&IO_MouseButtonMaskSet)},
    {124, "IO_MouseButtonMaskGet", &ToInt<&IO_MouseButtonMaskGet>, N(&IO_MouseButtonMaskGet)},
    {125, "IO_MouseEnable", &IntToNothing<&IO_MouseEnable>, N(&IO_MouseEnable)},
    {126, "IO_MouseButtonPressed", &IntToInt<&IO_MouseButtonPressed>, N(&IO_MouseButtonPressed)},
    {127, "IO_MouseButtonJustPressed", &IntToInt<&IO_MouseButtonJustPressed>, N(&IO_MouseButtonJustPressed)},
    {128, "IO_MouseButtonJustReleased", &IntToInt<&IO_MouseButtonJustReleased>, N(&IO_MouseButtonJustReleased)},
    {129, "IO_MousePos", &ToVector<&IO_MousePos>, N(&IO_MousePos)},
    {130, "IO_JoystickIsAccelEnable", &IntIntToInt<&IO_JoystickIsAccelEnable>, N(&IO_JoystickIsAccelEnable)},
    {131, "IO_JoystickGetAccelMax", &IntIntToVector<&IO_JoystickGetAccelMax>, N(&IO_JoystickGetAccelMax)},
    {132, "IO_JoystickGetAccel", &IntIntToVector<&IO_JoystickGetAccel>, N(&IO_JoystickGetAccel)},
    {133, "IO_JoystickGetPointer", &SCR_eval_Stub<P::ZeroVector, 4>, N(&IO_JoystickGetPointer)},
    {134, "IO_JoystickGetPointerState", &SCR_eval_Stub<P::MinusOne, 4>, N(&IO_JoystickGetPointerState)},
    {135, "IO_JoystickRumbleSet", &EvalRumbleSet, N(&IO_JoystickRumbleSet)},
    {136, "IO_JoystickTypeGet", &IntToInt<&IO_JoystickTypeGet>, N(&IO_JoystickTypeGet)},
    {137, "IO_JoystickTypeEnableSet", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&IO_JoystickTwoArgumentStub)},
    {140, "IO_JoystickStickGet", &IntIntToVector<&IO_JoystickMove>, N(&IO_JoystickMove)},
    {141, "IO_MousePosGet", &ToVector<&IO_MousePos>, N(&IO_MousePos)},
    {142, "IO_MouseMoveGet", &ToVector<&IO_MouseMove>, N(&IO_MouseMove)},
    {143, "IO_JoystickButtonMaskSet", &IntIntToNothing<&IO_JoystickSetButtonMask>, N(&IO_JoystickSetButtonMask)},
    {150, "IO_JoystickAccelMaxGet", &IntIntToVector<&IO_JoystickGetAccelMax>, N(&IO_JoystickGetAccelMax)},
    {151, "IO_JoystickAccelGet", &IntIntToVector<&IO_JoystickGetAccel>, N(&IO_JoystickGetAccel)},
    {152, "IO_JoystickPointerGet", &SCR_eval_Stub<P::ZeroVector, 4>, N(&IO_JoystickGetPointer)},
    {153, "IO_JoystickPointerStateGet", &SCR_eval_Stub<P::MinusOne, 4>, N(&IO_JoystickGetPointerState)},
    {155, "IO_JoystickSampleNumberGet", &SCR_eval_Stub<P::Zero, 4>, N(&IO_JoystickSampleNumberGet)},
    {156, "IO_JoystickStickSampleGet", &SCR_eval_Stub<P::ZeroVector, 4, 4, 4>, N(&IO_JoystickStickSampleGet)},
    {157, "IO_JoystickAccelSampleGet", &SCR_eval_Stub<P::ZeroVector, 4, 4, 4>, N(&IO_JoystickAccelSampleGet)},
    {158, "IO_JoystickPointerSampleGet", &SCR_eval_Stub<P::ZeroVector, 4, 4>, N(&IO_JoystickPointerSampleGet)},
    {159, "IO_JoystickPointerStateSampleGet", &SCR_eval_Stub<P::MinusOne, 4, 4>,
     N(&IO_JoystickPointerStateSampleGet)},
    {160, "IO_JoystickRequired", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&IO_JoystickTwoArgumentStub)},
    {161, "IO_JoystickDisconnectionAlert", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&IO_JoystickTwoArgumentStub)},
    {162, "IO_JoystickExtensionRequired", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&IO_JoystickTwoArgumentStub)},
    {163, "IO_JoystickPointerStateSet", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&IO_JoystickTwoArgumentStub)},
    {164, "IO_JoystickEnableHomeButton", &SCR_eval_Stub<P::Nothing, 4>, N(&IO_JoystickEnableHomeButton)},
    {250, "IO_GemSphereHueSet", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {251, "IO_GemSpherePositionGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {252, "IO_GemSphereSpeedGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {253, "IO_GemSphereAccelGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {254, "IO_GemHandPositionGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {255, "IO_GemHandSpeedGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {256, "IO_GemHandAccelGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {257, "IO_GemOrientationGet", &SCR_eval_StubN<P::Zero, 2, 68>, N(&SCR_NativeZero)},
    {258, "IO_GemAngularSpeedGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {259, "IO_GemIsSphereVisible", &SCR_eval_Stub<P::Zero, 4>, N(&SCR_NativeZero)},
    {260, "IO_GemBankingSet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {261, "IO_GemTriggerValueGet", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {262, "IO_GemCalibrate", &SCR_eval_Stub<P::Zero, 4>, N(&SCR_NativeZero)},
    {263, "IO_GemDeviceStateGet", &SCR_eval_Stub<P::Zero, 4>, N(&SCR_NativeZero)},
    {264, "IO_GemStatusFlagsGet", &SCR_eval_Stub<P::Zero, 4>, N(&SCR_NativeZero)},
    {265, "IO_GemInit", &SCR_eval_Stub<P::One, 4>, N(&IO_GemInit)},
    {266, "IO_GemAngularAccelGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {267, "IO_GemRawAccelerometerDataGet", &SCR_eval_StubN<P::Zero, 3, 20>, N(&SCR_NativeZero)},
    {268, "IO_GemRawGyroDataGet", &SCR_eval_StubN<P::Zero, 3, 20>, N(&SCR_NativeZero)},
    {269, "IO_GemSphereImagePositionGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {270, "IO_GemSphereImageRadiusGet", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {271, "IO_GemSphereImageProjectionGet", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {272, "IO_GemSphereImageDistanceGet", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {273, "IO_GemPitchCompute", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {274, "IO_GemYawCompute", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {275, "IO_GemRollCompute", &SCR_eval_Stub<P::Zero, 4, 4>, N(&SCR_NativeZero)},
    {276, "IO_GemMaxYawSet", &SCR_eval_Stub<P::Nothing, 4>, N(&SCR_NativeNothing)},
    {277, "IO_GemPointerAngularCompute", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {278, "IO_GemPointerLaserCompute", &SCR_eval_StubN<P::Zero, 2, 16>, N(&SCR_NativeZero)},
    {279, "IO_JoystickPeekLastConnectionEvent", &IntToInt<&IO_JoystickPeekLastConnectionEvent>,
     N(&IO_JoystickPeekLastConnectionEvent)},
    {280, "IO_JoystickPopLastConnectionEvent", &IntToInt<&IO_JoystickPopLastConnectionEvent>,
     N(&IO_JoystickPopLastConnectionEvent)},
    {281, "IO_GemSphereForceColorSet", &SCR_eval_Stub<P::Nothing, 4, 4>, N(&SCR_NativeNothing)},
};

}  // namespace

void SCR_RegisterInputFunctions() { SCR_RegisterEngineWideRows(kRows); }
