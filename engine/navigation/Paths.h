#pragma once
// Navigation paths held by other systems (script tasks keep one by id).

#include <cstdint>

// Frees the path's items and returns its slot (low 16 bits of the id);
// ignored while the navigation system is off, for an id out of range or a
// free slot.
void NAV_ReleasePath(int32_t pathId);
// Whether the navigation system runs (its path slots exist).
bool NAV_IsRunning();
