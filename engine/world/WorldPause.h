#pragma once

// Pausing the update or the rendering of the kernel's objects, and hiding
// a loaded world.

#include <cstdint>

// Pause (or resume) the update of every object of the kernel: kind 0 and
// non-zero use separate bits, each with its own exemption; resuming clears
// the bit on every object. The sound system pauses or resumes with it.
void WOR_PauseUpdate(uint32_t kind, bool pause);
// Pause or resume the rendering of the objects of one world (every object
// for world key 0); each touched object's bounds are refreshed.
void WOR_PauseRendering(uint32_t kind, bool pause, uint32_t worldKey);
// Hides or shows the first loaded world with that key and refreshes the
// bounds of its objects; false when no loaded world has the key.
bool WOR_SetWorldHidden(uint32_t worldKey, bool hidden);
// The bounds refresh that pausing the rendering and hiding ask for.
constexpr uint32_t WOR_PauseBoundsRefresh = 0x81;
