// IO_ keyboard, pad, mouse and motion-controller functions over the input
// layer. The motion controller has no device here: its functions pop their
// arguments and answer 0 (IO_GemInit 1).

#include "script/lib/InputLib.h"

#include <cstring>

#include "platform/Input.h"
#include "script/vm/CoreLibrary.h"
#include "script/vm/KeywordsInternal.h"
#include "script/vm/Vm.h"
#include "script/lib/Adapters.h"
#include "script/lib/Libraries.h"
#include "script/lib/LibraryRows.h"
#include "script/lib/Stubs.h"

using mth::Vector3;

// The remainder lets pad numbers past the last slot wrap round, and it keeps the sign of the pad.
// With the ten slots the header describes, 13 gives 3 and 27 gives 7, while -3 stays -3 and is
// then turned down by InSlots. A negative multiple such as -10 gives 0, which InSlots accepts.
int32_t IO_PadSlot(int32_t pad) { return pad % INP_PadSlotCount; }

// The key code goes to the input layer as it came, and the answer comes back as it is: no range
// check and no reduction to 0 or 1 takes place here. The same holds for the two functions below.
int32_t IO_KeyboardKeyPressed(int32_t key) { return INP_KeyPressed(key); }
int32_t IO_KeyboardKeyJustPressed(int32_t key) { return INP_KeyJustPressed(key); }
int32_t IO_KeyboardKeyJustReleased(int32_t key) { return INP_KeyJustReleased(key); }

namespace {
// Slots that come from IO_PadSlot are below the count already, so the test that decides for them
// is slot >= 0, which stops negative remainders. The pad functions ask this before they hand a
// slot to the input layer.
bool InSlots(int32_t slot) { return slot >= 0 && slot < INP_PadSlotCount; }
// Gives an out vector a defined value on the paths that have no slot or no device to read. A null
// pointer is accepted and then nothing is written.
void Zero(Vector3* out) {
    if (out != nullptr) *out = Vector3();
}
}  // namespace

// The pattern of the pad functions: fold the pad number into a slot, test the slot, and only then
// ask the input layer. Pads 2 and 12 both end at slot 2 when there are ten slots.
int32_t IO_JoystickButtonPressed(int32_t pad, int32_t button) {
    const int32_t s = IO_PadSlot(pad);
    // The conditional evaluates the call only for a slot in range, so a negative slot never
    // reaches the input layer. The script then gets 0, which reads as a button that is not
    // pressed.
    return InSlots(s) ? INP_PadButtonPressed(s, button) : 0;
}
int32_t IO_JoystickButtonJustPressed(int32_t pad, int32_t button) {
    const int32_t s = IO_PadSlot(pad);
    // The button number is not checked here; only the slot is. Without a slot there is no press to
    // report, hence 0.
    return InSlots(s) ? INP_PadButtonJustPressed(s, button) : 0;
}
int32_t IO_JoystickButtonJustReleased(int32_t pad, int32_t button) {
    const int32_t s = IO_PadSlot(pad);
    // Without a slot the answer is 0, so a pad number that designates none never reports a
    // release.
    return InSlots(s) ? INP_PadButtonJustReleased(s, button) : 0;
}
// The stick position comes back through out rather than as a return value. The script rows 113 and
// 140 both lead here, so a change shows under both names.
void IO_JoystickMove(int32_t pad, int32_t stick, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    // The vector is cleared before leaving, so the caller does not read back what an earlier call
    // left in it. Returning Zero(out) is legal because both functions return void.
    if (!InSlots(s)) return Zero(out);
    INP_GetPadStick(s, stick, out);
}
// A setter has no result to carry a refusal, so for a pad without a slot the mask is dropped
// silently. The bits pass through whole and are not interpreted here.
void IO_JoystickSetButtonMask(int32_t pad, int32_t mask) {
    const int32_t s = IO_PadSlot(pad);
    if (InSlots(s)) INP_SetPadButtonMask(s, mask);
}
// The enable value is forwarded as the number the script gave, not reduced to 0 or 1. A pad
// without a slot leaves the stick settings untouched.
void IO_JoystickStickEnable(int32_t pad, int32_t stick, int32_t enable) {
    const int32_t s = IO_PadSlot(pad);
    if (InSlots(s)) INP_SetPadStickEnabled(s, stick, enable);
}
int32_t IO_JoystickHere(int32_t pad) {
    const int32_t s = IO_PadSlot(pad);
    // The second argument is fixed at 0 and a script cannot choose it. A pad without a slot
    // answers 0, that is, not here.
    return InSlots(s) ? INP_IsPadConnected(s, 0) : 0;
}
// Stand-in: no aiming mode is built; the call does nothing.
void IO_JoystickEnableAimingMode(int32_t, int32_t) {}
int32_t IO_JoystickIsAccelEnable(int32_t pad, int32_t sensor) {
    const int32_t s = IO_PadSlot(pad);
    // The && and the != bind tighter than the conditional, so the whole test picks between 1 and
    // 0. A sensor state of 2 from the input layer therefore becomes 1, unlike the button
    // functions, which hand on the raw value. The slot test comes first and keeps a negative slot
    // out of the call.
    return InSlots(s) && INP_IsPadAccelEnabled(s, sensor) != 0 ? 1 : 0;
}
// Follows IO_JoystickMove: out is cleared when the pad has no slot, and otherwise filled by the
// input layer. The sensor number is passed on unchecked.
void IO_JoystickGetAccelMax(int32_t pad, int32_t sensor, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadAccelMax(s, sensor, out);
}
// Uses the same slot and sensor arguments as IO_JoystickGetAccelMax, so the two results for one
// pad and sensor belong together.
void IO_JoystickGetAccel(int32_t pad, int32_t sensor, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadAccel(s, sensor, out);
}
// No pointer and no sample history on this platform.
void IO_JoystickGetPointer(int32_t, Vector3* out) { Zero(out); }
// The answer is -1 and not 0 for every pad. The rows for this function push the same -1 to
// scripts, so both ways in must be changed together.
int32_t IO_JoystickGetPointerState(int32_t) { return -1; }
// Strength and duration go on as given, with no clamping here. For a pad without a slot the
// request is dropped.
void IO_JoystickRumbleSet(int32_t pad, int32_t motor, float strength, float duration) {
    const int32_t s = IO_PadSlot(pad);
    if (InSlots(s)) INP_SetPadRumble(s, motor, strength, duration);
}
int32_t IO_JoystickTypeGet(int32_t pad) {
    const int32_t s = IO_PadSlot(pad);
    // The 0 stands in for the type when the pad has no slot; otherwise the number is whatever the
    // input layer reports, unchanged.
    return InSlots(s) ? INP_GetPadType(s) : 0;
}
// A count of 0 fits the absence of a sample history: a loop that runs up to this count makes no
// sample calls at all.
int32_t IO_JoystickSampleNumberGet(int32_t) { return 0; }
// Called through its native pointer, this reads the input layer for a pad that has a slot. The
// script row 156 does not come through here: its evaluation entry is a stub that pushes a zero
// vector.
void IO_JoystickStickSampleGet(int32_t pad, int32_t stick, int32_t sample, Vector3* out) {
    const int32_t s = IO_PadSlot(pad);
    if (!InSlots(s)) return Zero(out);
    INP_GetPadStickSample(s, stick, sample, out);
}
// The pad, sensor and sample numbers are ignored, so out is cleared even for a pad that is
// connected.
void IO_JoystickAccelSampleGet(int32_t, int32_t, int32_t, Vector3* out) { Zero(out); }
void IO_JoystickPointerSampleGet(int32_t, int32_t, Vector3* out) { Zero(out); }
// Answers -1 like IO_JoystickGetPointerState, so the current and the sampled pointer state agree.
int32_t IO_JoystickPointerStateSampleGet(int32_t, int32_t) { return -1; }
// Stand-ins: pad type switches, requirement and disconnection alerts, extensions,
// pointer states and the home button are not built; the calls do nothing.
void IO_JoystickTwoArgumentStub(int32_t, int32_t) {}
// Kept apart from the two-argument stub because it takes one argument; its row likewise lists a
// single 4.
void IO_JoystickEnableHomeButton(int32_t) {}
// Looks at the stored connection event without consuming it, so repeated calls give the same event
// until it is popped or the input layer changes it. The slot is used as given, without IO_PadSlot,
// and a slot for which there is no word answers 0.
int32_t IO_JoystickPeekLastConnectionEvent(int32_t slot) {
    const int32_t* w = INP_PadConnectionWord(slot);
    return w != nullptr ? *w : 0;
}
// Returns the stored event and clears it in one call. If the word holds 5, a peek gives 5, the
// first pop gives 5, and a second pop gives INP_PadNoEvent unless a new event has arrived between
// them.
int32_t IO_JoystickPopLastConnectionEvent(int32_t slot) {
    int32_t* w = INP_PadConnectionWord(slot);
    if (w == nullptr) return 0;
    // The event must be copied before the reset, because w points at the stored word itself;
    // reading it afterwards would return INP_PadNoEvent.
    const int32_t event = *w;
    *w = INP_PadNoEvent;
    return event;
}

// The mouse functions take no pad number, so there is no slot to fold or test and each is a direct
// call. The out pointer is forwarded without a null test here.
void IO_MouseMove(Vector3* out) { INP_GetMouseMove(out); }
float IO_MouseSensitivityGet() { return INP_GetMouseSensitivity(); }
// The value is stored by the input layer as it decides; no range is imposed at this point.
void IO_MouseSensitivitySet(float sensitivity) { INP_SetMouseSensitivity(sensitivity); }
void IO_MouseButtonMaskSet(int32_t mask) { INP_SetMouseButtonMask(mask); }
int32_t IO_MouseButtonMaskGet() { return INP_GetMouseButtonMask(); }
// As with the stick switch, the script's number is forwarded without being reduced to 0 or 1.
void IO_MouseEnable(int32_t enable) { INP_SetMouseEnabled(enable); }
int32_t IO_MouseButtonPressed(int32_t button) { return INP_MouseButtonPressed(button); }
int32_t IO_MouseButtonJustPressed(int32_t button) { return INP_MouseButtonJustPressed(button); }
int32_t IO_MouseButtonJustReleased(int32_t button) { return INP_MouseButtonJustReleased(button); }
void IO_MousePos(Vector3* out) { INP_GetMousePos(out); }

// Stand-in: no motion controller is built; its init answers 1 all the same.
int32_t IO_GemInit(int32_t) { return 1; }

namespace {

using P = SCR_StubPush;

// Each row ties an index to a script name, an evaluation entry and a native pointer. The id comes
// from the written index, not from the row's position: index 100 becomes 0x0064FFFF, so gaps are
// harmless but a changed index changes the id. Some natives appear under two names, such as
// IO_MousePos at 129 and 141. For the pad stubs each 4 matches one 4-byte argument, and an out
// vector is not listed because the stub pushes it. The pushed value must agree with the native, as
// MinusOne does with -1.
const SCR_LibraryRow kRows[] = {
    {100, "IO_KeyboardKeyPressed", &SCR_Adapt<&IO_KeyboardKeyPressed>, SCR_NativeEntry(&IO_KeyboardKeyPressed)},
    {101, "IO_KeyboardKeyJustPressed", &SCR_Adapt<&IO_KeyboardKeyJustPressed>, SCR_NativeEntry(&IO_KeyboardKeyJustPressed)},
    {102, "IO_KeyboardKeyJustReleased", &SCR_Adapt<&IO_KeyboardKeyJustReleased>, SCR_NativeEntry(&IO_KeyboardKeyJustReleased)},
    {110, "IO_JoystickButtonPressed", &SCR_Adapt<&IO_JoystickButtonPressed>, SCR_NativeEntry(&IO_JoystickButtonPressed)},
    {111, "IO_JoystickButtonJustPressed", &SCR_Adapt<&IO_JoystickButtonJustPressed>,
     SCR_NativeEntry(&IO_JoystickButtonJustPressed)},
    {112, "IO_JoystickButtonJustReleased", &SCR_Adapt<&IO_JoystickButtonJustReleased>,
     SCR_NativeEntry(&IO_JoystickButtonJustReleased)},
    {113, "IO_JoystickMove", &SCR_Adapt<&IO_JoystickMove>, SCR_NativeEntry(&IO_JoystickMove)},
    {114, "IO_JoystickSetButtonMask", &SCR_Adapt<&IO_JoystickSetButtonMask>, SCR_NativeEntry(&IO_JoystickSetButtonMask)},
    {115, "IO_JoystickStickEnable", &SCR_Adapt<&IO_JoystickStickEnable>, SCR_NativeEntry(&IO_JoystickStickEnable)},
    {116, "IO_JoystickHere", &SCR_Adapt<&IO_JoystickHere>, SCR_NativeEntry(&IO_JoystickHere)},
    {117, "IO_JoystickEnableAimingMode", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&IO_JoystickEnableAimingMode)},
    {120, "IO_MouseMove", &SCR_Adapt<&IO_MouseMove>, SCR_NativeEntry(&IO_MouseMove)},
    {121, "IO_MouseSensitivityGet", &SCR_Adapt<&IO_MouseSensitivityGet>, SCR_NativeEntry(&IO_MouseSensitivityGet)},
    {122, "IO_MouseSensitivitySet", &SCR_Adapt<&IO_MouseSensitivitySet>, SCR_NativeEntry(&IO_MouseSensitivitySet)},
    {123, "IO_MouseButtonMaskSet", &SCR_Adapt<&IO_MouseButtonMaskSet>, SCR_NativeEntry(&IO_MouseButtonMaskSet)},
    {124, "IO_MouseButtonMaskGet", &SCR_Adapt<&IO_MouseButtonMaskGet>, SCR_NativeEntry(&IO_MouseButtonMaskGet)},
    {125, "IO_MouseEnable", &SCR_Adapt<&IO_MouseEnable>, SCR_NativeEntry(&IO_MouseEnable)},
    {126, "IO_MouseButtonPressed", &SCR_Adapt<&IO_MouseButtonPressed>, SCR_NativeEntry(&IO_MouseButtonPressed)},
    {127, "IO_MouseButtonJustPressed", &SCR_Adapt<&IO_MouseButtonJustPressed>, SCR_NativeEntry(&IO_MouseButtonJustPressed)},
    {128, "IO_MouseButtonJustReleased", &SCR_Adapt<&IO_MouseButtonJustReleased>, SCR_NativeEntry(&IO_MouseButtonJustReleased)},
    {129, "IO_MousePos", &SCR_Adapt<&IO_MousePos>, SCR_NativeEntry(&IO_MousePos)},
    {130, "IO_JoystickIsAccelEnable", &SCR_Adapt<&IO_JoystickIsAccelEnable>, SCR_NativeEntry(&IO_JoystickIsAccelEnable)},
    {131, "IO_JoystickGetAccelMax", &SCR_Adapt<&IO_JoystickGetAccelMax>, SCR_NativeEntry(&IO_JoystickGetAccelMax)},
    {132, "IO_JoystickGetAccel", &SCR_Adapt<&IO_JoystickGetAccel>, SCR_NativeEntry(&IO_JoystickGetAccel)},
    {133, "IO_JoystickGetPointer", &SCR_eval_Stub<P::ZeroVector, 4>, SCR_NativeEntry(&IO_JoystickGetPointer)},
    {134, "IO_JoystickGetPointerState", &SCR_eval_Stub<P::MinusOne, 4>, SCR_NativeEntry(&IO_JoystickGetPointerState)},
    {135, "IO_JoystickRumbleSet", &SCR_Adapt<&IO_JoystickRumbleSet>, SCR_NativeEntry(&IO_JoystickRumbleSet)},
    {136, "IO_JoystickTypeGet", &SCR_Adapt<&IO_JoystickTypeGet>, SCR_NativeEntry(&IO_JoystickTypeGet)},
    {137, "IO_JoystickTypeEnableSet", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&IO_JoystickTwoArgumentStub)},
    {140, "IO_JoystickStickGet", &SCR_Adapt<&IO_JoystickMove>, SCR_NativeEntry(&IO_JoystickMove)},
    {141, "IO_MousePosGet", &SCR_Adapt<&IO_MousePos>, SCR_NativeEntry(&IO_MousePos)},
    {142, "IO_MouseMoveGet", &SCR_Adapt<&IO_MouseMove>, SCR_NativeEntry(&IO_MouseMove)},
    {143, "IO_JoystickButtonMaskSet", &SCR_Adapt<&IO_JoystickSetButtonMask>, SCR_NativeEntry(&IO_JoystickSetButtonMask)},
    {150, "IO_JoystickAccelMaxGet", &SCR_Adapt<&IO_JoystickGetAccelMax>, SCR_NativeEntry(&IO_JoystickGetAccelMax)},
    {151, "IO_JoystickAccelGet", &SCR_Adapt<&IO_JoystickGetAccel>, SCR_NativeEntry(&IO_JoystickGetAccel)},
    {152, "IO_JoystickPointerGet", &SCR_eval_Stub<P::ZeroVector, 4>, SCR_NativeEntry(&IO_JoystickGetPointer)},
    {153, "IO_JoystickPointerStateGet", &SCR_eval_Stub<P::MinusOne, 4>, SCR_NativeEntry(&IO_JoystickGetPointerState)},
    {155, "IO_JoystickSampleNumberGet", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&IO_JoystickSampleNumberGet)},
    {156, "IO_JoystickStickSampleGet", &SCR_eval_Stub<P::ZeroVector, 4, 4, 4>, SCR_NativeEntry(&IO_JoystickStickSampleGet)},
    {157, "IO_JoystickAccelSampleGet", &SCR_eval_Stub<P::ZeroVector, 4, 4, 4>, SCR_NativeEntry(&IO_JoystickAccelSampleGet)},
    {158, "IO_JoystickPointerSampleGet", &SCR_eval_Stub<P::ZeroVector, 4, 4>, SCR_NativeEntry(&IO_JoystickPointerSampleGet)},
    {159, "IO_JoystickPointerStateSampleGet", &SCR_eval_Stub<P::MinusOne, 4, 4>,
     SCR_NativeEntry(&IO_JoystickPointerStateSampleGet)},
    {160, "IO_JoystickRequired", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&IO_JoystickTwoArgumentStub)},
    {161, "IO_JoystickDisconnectionAlert", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&IO_JoystickTwoArgumentStub)},
    {162, "IO_JoystickExtensionRequired", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&IO_JoystickTwoArgumentStub)},
    {163, "IO_JoystickPointerStateSet", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&IO_JoystickTwoArgumentStub)},
    {164, "IO_JoystickEnableHomeButton", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&IO_JoystickEnableHomeButton)},
    {250, "IO_GemSphereHueSet", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {251, "IO_GemSpherePositionGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {252, "IO_GemSphereSpeedGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {253, "IO_GemSphereAccelGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {254, "IO_GemHandPositionGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {255, "IO_GemHandSpeedGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {256, "IO_GemHandAccelGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {257, "IO_GemOrientationGet", &SCR_eval_StubN<P::Zero, 2, 68>, SCR_NativeEntry(&SCR_NativeZero)},
    {258, "IO_GemAngularSpeedGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {259, "IO_GemIsSphereVisible", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {260, "IO_GemBankingSet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {261, "IO_GemTriggerValueGet", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {262, "IO_GemCalibrate", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {263, "IO_GemDeviceStateGet", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {264, "IO_GemStatusFlagsGet", &SCR_eval_Stub<P::Zero, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {265, "IO_GemInit", &SCR_eval_Stub<P::One, 4>, SCR_NativeEntry(&IO_GemInit)},
    {266, "IO_GemAngularAccelGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {267, "IO_GemRawAccelerometerDataGet", &SCR_eval_StubN<P::Zero, 3, 20>, SCR_NativeEntry(&SCR_NativeZero)},
    {268, "IO_GemRawGyroDataGet", &SCR_eval_StubN<P::Zero, 3, 20>, SCR_NativeEntry(&SCR_NativeZero)},
    {269, "IO_GemSphereImagePositionGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {270, "IO_GemSphereImageRadiusGet", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {271, "IO_GemSphereImageProjectionGet", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {272, "IO_GemSphereImageDistanceGet", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {273, "IO_GemPitchCompute", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {274, "IO_GemYawCompute", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {275, "IO_GemRollCompute", &SCR_eval_Stub<P::Zero, 4, 4>, SCR_NativeEntry(&SCR_NativeZero)},
    {276, "IO_GemMaxYawSet", &SCR_eval_Stub<P::Nothing, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
    {277, "IO_GemPointerAngularCompute", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {278, "IO_GemPointerLaserCompute", &SCR_eval_StubN<P::Zero, 2, 16>, SCR_NativeEntry(&SCR_NativeZero)},
    {279, "IO_JoystickPeekLastConnectionEvent", &SCR_Adapt<&IO_JoystickPeekLastConnectionEvent>,
     SCR_NativeEntry(&IO_JoystickPeekLastConnectionEvent)},
    {280, "IO_JoystickPopLastConnectionEvent", &SCR_Adapt<&IO_JoystickPopLastConnectionEvent>,
     SCR_NativeEntry(&IO_JoystickPopLastConnectionEvent)},
    {281, "IO_GemSphereForceColorSet", &SCR_eval_Stub<P::Nothing, 4, 4>, SCR_NativeEntry(&SCR_NativeNothing)},
};

}  // namespace

// The row count is deduced from the array, so a new row needs no other edit. No library number is
// given, so the default SCR_EngineWideLibrary applies. While the script system is down the call
// registers nothing, so it has to come after that system is up.
void SCR_RegisterInputFunctions() { SCR_RegisterLibraryRows(kRows); }
