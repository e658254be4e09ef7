#pragma once

// The generic MDF_ script library and the cinematic component array that
// the apply-for-cinematics script function fills.

#include <cstdint>

class MDF;

void MDF_RegisterLibrary();

void MDF_CinematicAdd(MDF* component);
// Removes every occurrence (last element moved into the gap).
void MDF_CinematicRemove(MDF* component);
void MDF_CinematicClear();
uint32_t MDF_CinematicCount();
