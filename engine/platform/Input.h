#pragma once
// The input layer: keyboard, mouse and ten pad slots, fed by the window's
// events and read once per frame. A state read in a frame is the state the
// frame began with, so every reader of one frame sees the same answers, and
// a key pressed and released between two frames still reads pressed for one.
// Main thread only.

#include <cstdint>

#include "platform/Vector3.h"

union SDL_Event;

constexpr int32_t INP_PadSlotCount = 10;
constexpr int32_t INP_StickSelectors = 3;  // left stick, right stick, the two triggers

// Connection events of a slot.
enum INP_PadEvent : int32_t { INP_PadNoEvent = 0, INP_PadArrived = 2, INP_PadRemoved = 3 };
// Pad types of a slot.
enum INP_PadType : int32_t { INP_PadNone = 0, INP_PadDirect = 1, INP_PadGameController = 3, INP_PadGone = -1 };

// Mouse button codes.
enum INP_MouseButton : int32_t {
    INP_MouseLeft = 1,
    INP_MouseRight = 2,
    INP_MouseMiddle = 4,
    INP_MouseWheelUp = 8,
    INP_MouseWheelDown = 16,
};

// Pad button bits.
enum INP_PadButton : int32_t {
    INP_PadA = 0x1,
    INP_PadB = 0x2,
    INP_PadX = 0x4,
    INP_PadY = 0x8,
    INP_PadLeftShoulder = 0x10,
    INP_PadRightShoulder = 0x20,
    INP_PadBack = 0x40,
    INP_PadStart = 0x80,
    INP_PadLeftStick = 0x100,
    INP_PadRightStick = 0x200,
    INP_PadUp = 0x400,
    INP_PadDown = 0x800,
    INP_PadLeft = 0x1000,
    INP_PadRight = 0x2000,
    INP_PadGuide = 0x4000,
};

// ---- life ----
// The one-time slot set-up: every slot empty, button mask -1, stick enables
// 1, connection events 0.
void INP_Setup();
// Starts SDL's game-controller subsystem (when nobody did) and places the
// pads already attached; their arrival is not reported. False without it.
bool INP_StartControllers();
// Closes the pads and forgets every state.
void INP_Shutdown();
bool INP_IsUp();
// One window event (keys, mouse, pads arriving and leaving).
void INP_HandleEvent(const SDL_Event& event);
// The client area the mouse position is measured in.
void INP_SetWindowSize(int32_t width, int32_t height);
// Start of a frame: what arrived since the last frame becomes this frame's
// state and edges.
void INP_BeginFrame();

// ---- keyboard: key codes are virtual-key numbers; the low byte indexes
// the translation table ----
int32_t INP_KeyPressed(int32_t key);
int32_t INP_KeyJustPressed(int32_t key);
int32_t INP_KeyJustReleased(int32_t key);
// The keyboard's scancode (SDL_Scancode) of a key code; 0 when no key has it.
int32_t INP_ScancodeOfKey(int32_t key);

// ---- mouse ----
int32_t INP_GetMouseButtonMask();
void INP_SetMouseButtonMask(int32_t mask);
void INP_GetMouseMove(mth::Vector3* out);
// This frame's wheel movement in SDL's steps (positive up).
int32_t INP_GetMouseWheel();
void INP_GetMousePos(mth::Vector3* out);
float INP_GetMouseSensitivity();
void INP_SetMouseSensitivity(float sensitivity);
void INP_SetMouseEnabled(int32_t enable);
int32_t INP_MouseButtonPressed(int32_t button);
int32_t INP_MouseButtonJustPressed(int32_t button);
int32_t INP_MouseButtonJustReleased(int32_t button);

// ---- pads: slots 0..9; other slots answer as empty ones and change nothing ----
int32_t INP_PadButtonPressed(int32_t slot, int32_t button);
int32_t INP_PadButtonJustPressed(int32_t slot, int32_t button);
int32_t INP_PadButtonJustReleased(int32_t slot, int32_t button);
void INP_GetPadStick(int32_t slot, int32_t selector, mth::Vector3* out);
// The platform keeps no history of stick samples: always (0, 0, 0).
void INP_GetPadStickSample(int32_t slot, int32_t selector, int32_t sample, mth::Vector3* out);
void INP_SetPadButtonMask(int32_t slot, int32_t mask);
void INP_SetPadStickEnabled(int32_t slot, int32_t selector, int32_t value);
int32_t INP_GetPadStickEnabled(int32_t slot, int32_t selector);
int32_t INP_IsPadConnected(int32_t slot, int32_t selector);
int32_t INP_IsPadAccelEnabled(int32_t slot, int32_t sensor);
void INP_GetPadAccelMax(int32_t slot, int32_t sensor, mth::Vector3* out);
void INP_GetPadAccel(int32_t slot, int32_t sensor, mth::Vector3* out);
void INP_SetPadRumble(int32_t slot, int32_t motor, float strength, float duration);
int32_t INP_GetPadType(int32_t slot);
// The slot's connection-event word; null outside 0..9.
int32_t* INP_PadConnectionWord(int32_t slot);

// The radial dead zone of the sticks: below 0.15 nothing, above 1 the unit
// direction, else scaled by (length - 0.15) / (length x 0.85).
mth::Vector3 INP_ApplyDeadZone(float x, float y);

// Posts the window-close message; answers whether it was queued.
int32_t SYS_PostQuitMessage();
