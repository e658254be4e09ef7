/*
 * Declares plain C++ functions through which scripts, or native callers, read and set the input
 * devices. Queries return an int32_t or float, while vectors come back through an out pointer.
 * Most pad functions fold their pad number with IO_PadSlot first, and the connection events are
 * the exception: they take a slot directly. An event stays stored while it is peeked at and is
 * cleared when popped.
 */
#pragma once
// Natives of the input functions: the script's pad number p designates the
// slot p - 10 x trunc(p / 10); a negative number designates none and reads
// as an empty slot.

#include <cstdint>

#include "core/math/Vector3.h"

// The result can be negative, so it needs a range test before it is used as a slot: -3 stays -3.
int32_t IO_PadSlot(int32_t pad);

int32_t IO_KeyboardKeyPressed(int32_t key);
int32_t IO_KeyboardKeyJustPressed(int32_t key);
int32_t IO_KeyboardKeyJustReleased(int32_t key);

int32_t IO_JoystickButtonPressed(int32_t pad, int32_t button);
int32_t IO_JoystickButtonJustPressed(int32_t pad, int32_t button);
int32_t IO_JoystickButtonJustReleased(int32_t pad, int32_t button);
void IO_JoystickMove(int32_t pad, int32_t stick, mth::Vector3* out);
void IO_JoystickSetButtonMask(int32_t pad, int32_t mask);
void IO_JoystickStickEnable(int32_t pad, int32_t stick, int32_t enable);
int32_t IO_JoystickHere(int32_t pad);
void IO_JoystickEnableAimingMode(int32_t pad, int32_t enable);
int32_t IO_JoystickIsAccelEnable(int32_t pad, int32_t sensor);
void IO_JoystickGetAccelMax(int32_t pad, int32_t sensor, mth::Vector3* out);
void IO_JoystickGetAccel(int32_t pad, int32_t sensor, mth::Vector3* out);
// Gives a cleared vector whatever the pad, since there is no pointer to read.
void IO_JoystickGetPointer(int32_t pad, mth::Vector3* out);
int32_t IO_JoystickGetPointerState(int32_t pad);
void IO_JoystickRumbleSet(int32_t pad, int32_t motor, float strength, float duration);
int32_t IO_JoystickTypeGet(int32_t pad);
int32_t IO_JoystickSampleNumberGet(int32_t pad);
void IO_JoystickStickSampleGet(int32_t pad, int32_t stick, int32_t sample, mth::Vector3* out);
void IO_JoystickAccelSampleGet(int32_t pad, int32_t sensor, int32_t sample, mth::Vector3* out);
void IO_JoystickPointerSampleGet(int32_t pad, int32_t sample, mth::Vector3* out);
int32_t IO_JoystickPointerStateSampleGet(int32_t pad, int32_t sample);
void IO_JoystickTwoArgumentStub(int32_t, int32_t);
void IO_JoystickEnableHomeButton(int32_t);
// Slot numbers 0..9 only (no reduction); other numbers answer 0.
int32_t IO_JoystickPeekLastConnectionEvent(int32_t slot);
// Clears the event it returns, so one event reaches only one caller; use the peek to leave it in
// place.
int32_t IO_JoystickPopLastConnectionEvent(int32_t slot);

void IO_MouseMove(mth::Vector3* out);
float IO_MouseSensitivityGet();
void IO_MouseSensitivitySet(float sensitivity);
void IO_MouseButtonMaskSet(int32_t mask);
int32_t IO_MouseButtonMaskGet();
void IO_MouseEnable(int32_t enable);
int32_t IO_MouseButtonPressed(int32_t button);
int32_t IO_MouseButtonJustPressed(int32_t button);
int32_t IO_MouseButtonJustReleased(int32_t button);
void IO_MousePos(mth::Vector3* out);

int32_t IO_GemInit(int32_t);
