#pragma once
// Natives of the VIS_ functions that reach the geometry's modifiers and the
// viewports: the component first, then the script's arguments. A null
// component, or a modifier word that names none of its own geometries'
// modifiers of the right kind, does nothing and answers the neutral value.

#include <cstdint>

#include "core/math/Vector3.h"

class VIS_VisualModifier;
class Z3D_GeometryModifier;

// The local box placed by the owner, projected into one of the kernel's
// viewports: min and max receive the smallest and largest x, y and depth;
// 1 when a corner lies inside the view in front of the camera.
int32_t VIS_BVView3Dto2DRect(VIS_VisualModifier* v, int32_t viewport, mth::Vector3* min, mth::Vector3* max);
uint32_t VIS_GetElementMaskFromName(const VIS_VisualModifier* v, const char* name);
// The n-th modifier of the type on the geometry of a level (-1: current).
Z3D_GeometryModifier* VIS_GOMGetIdLOD(const VIS_VisualModifier* v, int32_t type, int32_t n, int32_t level);
Z3D_GeometryModifier* VIS_GOMIdGet(const VIS_VisualModifier* v, int32_t type, int32_t n);
void VIS_GOMMorphFactorSet(VIS_VisualModifier* v, const void* gom, float factor);
float VIS_GOMMorphFactorGet(VIS_VisualModifier* v, const void* gom);
// A channel outside 0-127 writes nothing.
void VIS_GOMMorphTargetSet(VIS_VisualModifier* v, const void* gom, int32_t channel, int32_t target, float weight);
uint32_t VIS_GOMMorphNbTargetsGet(const VIS_VisualModifier* v, const void* gom);
uint32_t VIS_GOMFFDSizeGet(const VIS_VisualModifier* v, const void* gom, int32_t axis);
// Point (i, j, k) of the lattice; the zero vector (get) or nothing (set)
// outside it.
mth::Vector3 VIS_GOMFFDCtrlPointGet(const VIS_VisualModifier* v, const void* gom, int32_t i, int32_t j, int32_t k);
void VIS_GOMFFDCtrlPointSet(const VIS_VisualModifier* v, const void* gom, int32_t i, int32_t j, int32_t k,
                            const mth::Vector3& point);
