#pragma once
// The engine-wide script libraries (library number 0xFFFF) and the parts
// they are made of. Each part registers its own functions; the kernel calls
// the four library routines in its set-up order.

#include <cstdint>

constexpr uint32_t SCR_EngineWideLibrary = 0xFFFF;
constexpr uint32_t SCR_EngineWideId(uint32_t index) { return (index << 16) | SCR_EngineWideLibrary; }

void SCR_RegisterEngineLibrary();
void SCR_RegisterWorldLibrary();
void SCR_RegisterObjectLibrary();
void SCR_RegisterOnlineLibrary();

// Parts of the engine library.
void SCR_RegisterInputFunctions();    // IO_ keyboard, pads, mouse, motion controller
void SCR_RegisterFileFunctions();     // IO_ files
void SCR_RegisterDisplayFunctions();  // Z3D_, ViD_, VID_ExitGame, SCR_int2string, SCR_string2int
void SCR_RegisterRayFunctions();      // RAY_, with the asynchronous casts
