#pragma once
// The material functions of the visual library (registered with it), as
// natives: handles in and out, the neutral values for what names nothing.

#include <cstdint>

#include "core/math/Vector3.h"

class VIS_VisualModifier;
struct OBJ;

int32_t MAT_ConstantGet(uint32_t list, uint32_t entry);
// A layer's byte setting (2 local alpha, 3 alpha threshold); 255 for an
// entry or layer the list lacks.
int32_t MAT_LevelByteGet(uint32_t list, uint32_t entry, uint32_t layer, uint32_t setting);
int32_t MAT_SubCountGet(uint32_t list);
int32_t MAT_SubLevelCountGet(uint32_t list, uint32_t entry);
// A list's or a multi-material's key; 0xFFFFFFFF for neither.
uint32_t MAT_KeyGet(uint32_t resource);
uint32_t MAT_SoundTypeIdGet(uint32_t list, uint32_t entry);
void MAT_ActivateMaterialMask(uint32_t material, int32_t layer, uint32_t mask);

// The loaded list of the key (only a live material list) and its entry,
// given a fresh source copy on the render side.
uint32_t MATANIM_CreateGlobalAnim(uint32_t listKey, uint32_t entry);
// The visual's own copy of the sub-material: the one it holds already, or
// a new one queued for it; 0 without a geometry, for an entry the list
// lacks, or when the copy cannot be named (it is dropped then).
uint32_t MATANIM_CreateInstanceAnim(VIS_VisualModifier* v, uint32_t subMaterial);
void MATANIM_ReflectSource(uint32_t material);
void MATANIM_ProcessChanges(uint32_t material);
void MATANIM_SetFloat(uint32_t material, int32_t layer, uint32_t id, float v);
void MATANIM_SetFloat2(uint32_t material, int32_t layer, uint32_t id, float x, float y);
void MATANIM_SetFloat4(uint32_t material, int32_t layer, uint32_t id, float x, float y, float z, float w);
void MATANIM_SetInt(uint32_t material, int32_t layer, uint32_t id, int32_t v);
// Read now, the layer clamped; -1 for no material or no layers.
int32_t MATANIM_GetInt(uint32_t material, int32_t layer, uint32_t id);
float MATANIM_GetFloat(uint32_t material, int32_t layer, uint32_t id);
// array: a script memory handle; copies stored up to its room.
int32_t MATANIM_CreateInstanceAnimWithOutlines(VIS_VisualModifier* v, uint32_t array);
void MATANIM_OutlinesSet(uint32_t array, uint32_t count, uint32_t op, uint32_t id, uint32_t value);
int32_t MATANIM_Hole(uint32_t material, int32_t layer, OBJ* object, const mth::Vector3& direction,
                     const mth::Vector3& position, float size, uint32_t second, uint32_t mode, uint32_t extra);

uint32_t VIS_MaterialGet(const VIS_VisualModifier* v);
// A word naming no live list is ignored.
void VIS_MaterialSet(VIS_VisualModifier* v, uint32_t list);
uint32_t VIS_SubMaterialGet(VIS_VisualModifier* v, uint32_t subMesh);

void VIS_RegisterMaterialRows();
