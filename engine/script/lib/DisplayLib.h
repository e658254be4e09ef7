#pragma once
// Natives of the engine and display functions (Z3D_, ViD_, VID_ExitGame and
// the two SCR_ conversions).

#include <cstdint>

#include "core/math/Vector3.h"

struct OBJ;

int32_t Z3D_LodOffsetSet(int32_t offset);
void Z3D_RatioSet(int32_t code);
int32_t Z3D_RatioGet();
int32_t Z3D_WidthGet();
int32_t Z3D_HeightGet();
void Z3D_ClearUncoveredScreenSet(int32_t enable, int32_t colour);
void Z3D_AddTextureProjector(OBJ* object, const mth::Vector3* direction, uint32_t texture, int32_t n, float angle,
                             const mth::Vector3* size, float value);

void ViD_RegisterVariable(int32_t owner, int32_t* variable, int32_t kind, int32_t target);
void ViD_UnregisterVariable(int32_t owner, int32_t* variable, int32_t kind, int32_t target);
int32_t ViD_ObjCountGet();
// Null for an index outside the array.
OBJ* ViD_ObjGetAt(int32_t index);
// Viewports outside 0..3 are left alone.
void ViD_SetViewportVisibility(int32_t viewport, int32_t bits, int32_t mask);
int32_t ViD_SectoIsApply(int32_t sector);
int32_t ViD_SectoUpdateApply(int32_t sector, const mth::Vector3* position);
int32_t ViD_SectoByPosGet(const mth::Vector3* position);
int32_t ViD_PlatformCurrentGet();
void ViD_SectoAddApply(int32_t sector, int32_t delta);
int32_t SCR_int2string(int32_t value);
int32_t SCR_string2int(int32_t value);
int32_t ViD_NoxModeGet();
int32_t VID_ExitGame();
