#pragma once

// The program's side of the kernel's calls into the subsystems
// (kernel/Wiring.h).

#include <cstdint>

#include "core/math/Vector3.h"

struct EngineKernel;
struct OBJ;

// Installs the program's table; the kernel's set-up does it first.
void ENG_WireProgram();

namespace program {

// Key references (KeyRefs.cpp).
void ResolveKeyRef(EngineKernel* kernel, uint32_t* word);
bool IsWorldObject(const OBJ* object);
void FreePlaceholders(EngineKernel* kernel);

// Sectors (Sectors.cpp).
void SectorAddApply(uint32_t sector, int32_t delta);
int32_t SectorApplyCount(uint32_t sector);
uint32_t SectorFromPosition(const mth::Vector3& position);
void RefreshSectorApply(uint32_t sector);
void RebuildVisibilitySectors();

// The game reset after a world load (Startup.cpp).
void ResetGame(int32_t full);

}  // namespace program
