#pragma once

// Job procedures the renderer hands to the job system: the skinning palette
// of one skinned instance and the signal of a completion event.

#include "core/Job.h"

// Slots: inputs 0 bind matrices (64 bytes a bone), 1 node indices (16-bit),
// 2 the 256-byte index map, 3 the palette's node matrices (or null); value
// 4 the bone count; output 5 three rows of four floats a bone.
void Z3D_BonePaletteJob(JobRunRecord* run);
// Value slot 0: the SysEvent to signal.
void Z3D_SignalEventJob(JobRunRecord* run);

// The ranges of a bone palette job into a record laid out for one
// (JOB_AllocJob counts 1, 4, 1, 0).
void Z3D_SetBonePaletteRanges(JobRecord& job, const float* bindMatrices, const uint16_t* nodeIndices,
                              const uint8_t* indexMap, const float* nodeMatrices, uint32_t nodeMatrixCount,
                              uint32_t boneCount, float* outRows);
// A bone palette job over the ranges (null when no record can be had).
JobRecord* Z3D_CreateBonePaletteJob(const float* bindMatrices, const uint16_t* nodeIndices, const uint8_t* indexMap,
                                    const float* nodeMatrices, uint32_t nodeMatrixCount, uint32_t boneCount,
                                    float* outRows);
