/*
 * Declares the ray functions that native code can call directly, as a plain family and an async
 * one. The plain getters take neither a hit nor a handle, so what they report is state kept
 * outside their arguments and shared by their callers. The async functions name their cast by an
 * integer handle instead. RAY_HitMaterialFloat and RAY_HitMaterialInt work from a hit the caller
 * already holds.
 */
#pragma once
// Natives of the RAY_ functions, for native libraries and tests.

#include <cstdint>

#include "core/math/Vector3.h"

// Names alone are enough here because the header uses these types through pointers and references;
// code that reads their fields must include the definitions.
class MDF;
struct OBJ;
struct RAY_Hit;
struct RAY_ReaperParams;

// Game-material and sound-material values of a hit (the rules of
// RAY_GMat_Getf and RAY_GMat_Geti).
float RAY_HitMaterialFloat(const RAY_Hit& hit, int32_t index);
int32_t RAY_HitMaterialInt(const RAY_Hit& hit, int32_t index);

MDF* RAY_CastWorld(const mth::Vector3* start, const mth::Vector3* direction, int32_t flags);
MDF* RAY_CastObject(OBJ* object, const mth::Vector3* start, const mth::Vector3* direction, int32_t flags);
void RAY_PosGet(mth::Vector3* out);
void RAY_NormalGet(mth::Vector3* out);
int32_t RAY_ElementGet();
int32_t RAY_TriangleGet();
int32_t RAY_ShapeGet();
int32_t RAY_MatIdGet();
int32_t RAY_NodeGet();
float RAY_GMat_Getf(int32_t index);
int32_t RAY_GMat_Geti(int32_t index);
int32_t RAY_ReaperCast(OBJ* object, const mth::Vector3* u, const mth::Vector3* w, int32_t source);
void RAY_MeshReaperCast(OBJ* object, const mth::Vector3* u, const mth::Vector3* w, int32_t source,
                        mth::Vector3* out);
// The integers are declared in the order i0, i2, i1. All three have the same type, so a call that
// passes them in numeric order still compiles, with two values exchanged.
void RAY_MeshReaper(OBJ* object, const mth::Vector3* u, const mth::Vector3* w, int32_t source, float f0, float f1,
                    int32_t i0, int32_t i2, int32_t i1, mth::Vector3* out);
void RAY_MeshReaperParamSetF(int32_t condition, float value);
void RAY_MeshReaperParamSetI(int32_t condition, int32_t value);
// Unlike the mesh setters, this pair takes a third argument, the flag.
void RAY_ReaperParamSetF(int32_t condition, float value, int32_t flag);
void RAY_ReaperParamSetI(int32_t condition, int32_t value, int32_t flag);
void RAY_MeshReaperPosGet(mth::Vector3* out);
void RAY_MeshReaperNormalGet(mth::Vector3* out);
void RAY_MeshReaperNextNormalGet(mth::Vector3* out);

int32_t RAY_AsyncWorldCast(const mth::Vector3* start, const mth::Vector3* direction, int32_t flags,
                           const RAY_ReaperParams* params, float recycle);
int32_t RAY_AsyncUpdate(int32_t handle, const mth::Vector3* start, const mth::Vector3* direction);
int32_t RAY_AsyncCancel(int32_t handle);
int32_t RAY_AsyncStateGet(int32_t handle);
void RAY_AsyncPosGet(int32_t handle, mth::Vector3* out);
void RAY_AsyncNormalGet(int32_t handle, mth::Vector3* out);
int32_t RAY_AsyncElementGet(int32_t handle);
int32_t RAY_AsyncTriangleGet(int32_t handle);
int32_t RAY_AsyncShapeGet(int32_t handle);
MDF* RAY_AsyncMdfGet(int32_t handle);
float RAY_AsyncGMat_Getf(int32_t handle, int32_t index);
int32_t RAY_AsyncGMat_Geti(int32_t handle, int32_t index);
