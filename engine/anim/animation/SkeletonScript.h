#pragma once

// What the skeleton script functions do with a skeleton: bones named by
// channel, their transforms read and set in the bone's father frame
// (local), the owner object's frame (owner) or the world (global). Every
// operation first waits for the skeleton's pending pose job; a channel the
// skeleton lacks reads as documented per operation and is never written.

#include <cstdint>

#include "core/math/Transform.h"

class SKL;
struct OBJ;

enum class SKL_Frame { Local, Owner, Global };

// The rank of a channel's bone, -1 when the skeleton has none.
int32_t SKL_RankOfChannel(const SKL* skeleton, int32_t channel);

// The bone's transform in the frame; false for a missing bone, with out
// the identity (local, owner) or the owner object's transform (global).
bool SKL_BoneTransform(SKL* skeleton, int32_t channel, SKL_Frame frame, mth::Transform& out);
// The initial local transform; false (identity) for a missing bone.
bool SKL_BoneInitTransform(SKL* skeleton, int32_t channel, mth::Transform& out);

void SKL_BoneTranslationSet(SKL* skeleton, int32_t channel, SKL_Frame frame, const mth::Vector3& v);
void SKL_BoneRotationSet(SKL* skeleton, int32_t channel, SKL_Frame frame, const mth::Matrix4& m);
void SKL_BoneScaleSet(SKL* skeleton, int32_t channel, SKL_Frame frame, const mth::Matrix4& m);
// Rotation and translation row of the matrix, no scale.
void SKL_BoneMatrixSet(SKL* skeleton, int32_t channel, SKL_Frame frame, const mth::Matrix4& m);
void SKL_BoneRestoreInit(SKL* skeleton, int32_t channel);

int32_t SKL_ChannelCount(const SKL* skeleton);
int32_t SKL_BoneCount(const SKL* skeleton);
// -1 for a missing bone or a root.
int32_t SKL_FatherChannel(const SKL* skeleton, int32_t channel);
// -1 for a rank outside the bones.
int32_t SKL_ChannelOfRank(const SKL* skeleton, int32_t rank);
// The value's low byte into the animation tuning byte of the bound object
// of every bone from rank 2 on.
void SKL_AnimTuningBlend(SKL* skeleton, int32_t value);

// Buffers of up to n items, written unaligned; each stops at the
// skeleton's own count. Matrices are rotation with position.
uint32_t SKL_ChildChannels(const SKL* skeleton, int32_t channel, void* ints, uint32_t n);
void SKL_LocalBufferGet(SKL* skeleton, void* matrices, uint32_t n);
// Rotations keep each bone's scale.
void SKL_LocalBufferSet(SKL* skeleton, const void* matrices, uint32_t n);
void SKL_FatherBufferGet(SKL* skeleton, void* ints, uint32_t n);
void SKL_ChannelBufferGet(const SKL* skeleton, void* ints, uint32_t n);
void SKL_LocalInitBufferGet(const SKL* skeleton, void* matrices, uint32_t n);

// Matrix results: the unscaled rotation with the position as translation
// row, and the scale (identity without one).
mth::Matrix4 SKL_RotationMatrixOf(const mth::Transform& t);
mth::Matrix4 SKL_ScaleMatrixOf(const mth::Transform& t);
