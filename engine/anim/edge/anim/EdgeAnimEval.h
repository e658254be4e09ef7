#pragma once

// Evaluation of blend trees of EDGE animations into one pose, inside one
// block of scratch memory the caller hands over: a ring of local pose
// slots that spills into the worker's external storage when the tree is
// deeper, a command list built from the tree, and the blends. Allocates
// nothing; one evaluation context belongs to one job on one thread.

#include <cstdint>

#include "anim/edge/anim/EdgeAnim.h"

constexpr uint32_t EDGE_MaxWorkers = 6;
constexpr uint16_t EDGE_ChildBranch = 0x4000;
constexpr uint16_t EDGE_ChildLeaf = 0x8000;

struct EdgeAnimBlendBranch {
    uint16_t operation;  // 0 blend, 1-4 additive, 5-6 subtractive
    uint16_t first, second;
    uint8_t flags;  // bit 0: mirror the result
    uint8_t unused;
    float factor;
    uint32_t reserved;
};
static_assert(sizeof(EdgeAnimBlendBranch) == 16);

// The animation (or, for a pose leaf, a ready pose) is held by pointer in
// memory: the stored 32-bit address field has no room for one here.
// The block's size rides along so that the evaluation never reads past it.
struct EdgeAnimBlendLeaf {
    const uint8_t* animation;
    uint32_t blockSize;
    uint16_t headerSize;
    uint8_t flags;  // bit 0 mirror; bits 1-2 not both 0: a pose leaf
    uint8_t unused;
    float time;
    uint32_t lodLevel;
};

// The skeleton as the evaluation needs it: joint and user-channel counts,
// bind pose, joint name hashes and user-channel flags.
struct EdgeAnimSkeleton {
    uint32_t jointCount = 0;
    uint32_t userCount = 0;
    const EdgeAnimJoint* bindPose = nullptr;
    const uint8_t* nameHashes = nullptr;  // a little-endian u32 per joint, on no particular boundary
    const uint8_t* userFlags = nullptr;  // bit 0 clamp to 0..1, bit 1 keep the larger value
};

// Each worker's external pose storage.
struct EdgeAnimSharedContext {
    struct Entry {
        uint32_t size;
        uint8_t* storage;
    } poseCache[EDGE_MaxWorkers];
};
uint32_t EdgeAnim_ExternalStorageSize(uint32_t workers, uint32_t mask, uint32_t perWorker);
bool EdgeAnim_InitSharedContext(EdgeAnimSharedContext* shared, uint32_t workers, uint32_t mask, uint32_t perWorker,
                                uint8_t* block);

struct EdgePoseView {
    EdgeAnimJoint* joints;
    float* user;
    uint32_t* flags;
    uint8_t* jointWeights;
    uint8_t* userWeights;
};
constexpr uint32_t EDGE_PoseJointWeights = 0x1;
constexpr uint32_t EDGE_PoseUserWeights = 0x2;
constexpr uint32_t EDGE_PoseCarried = 0x4;

struct EdgeAnimContext {
    uint32_t worker = 0;
    uint8_t* scratch[3] = {};
    uint32_t scratchSize = 0;
    uint8_t* localPoses = nullptr;
    uint32_t localCount = 0;
    uint8_t* externalPoses = nullptr;
    uint32_t externalCount = 0;
    uint32_t poseSize = 0;
    uint32_t jointBytes = 0, userBytes = 0, weightBytes = 0;
    uint32_t jointCount = 0, userCount = 0;
    uint32_t depth = 0;
    uint32_t top = 0;  // local slot of the pose on top
};

// False when the scratch memory (16-byte aligned) holds fewer than three
// poses beside its three scratch slots.
bool EdgeAnim_InitContext(EdgeAnimContext* c, const EdgeAnimSharedContext* shared, uint32_t worker, uint8_t* storage,
                          uint32_t storageSize, uint32_t jointCount, uint32_t userCount, uint32_t scratchRequest);
bool EdgeAnim_GetPose(const EdgeAnimContext* c, uint32_t depth, EdgePoseView& out);
bool EdgeAnim_PushPose(EdgeAnimContext* c);
bool EdgeAnim_PopPose(EdgeAnimContext* c);

// Evaluates the tree at root into the pose on top of the stack; false (and
// a reason) when the tree or an animation breaks a limit.
bool EdgeAnim_ProcessBlendTree(EdgeAnimContext* c, uint16_t root, const EdgeAnimBlendBranch* branches,
                               uint32_t branchCount, const EdgeAnimBlendLeaf* leaves, uint32_t leafCount,
                               const EdgeAnimSkeleton& skeleton, const char** why = nullptr);

// Spherical interpolation on the shorter arc, linear (not normalised) for
// nearly equal rotations.
void ANI_QuatSlerp(float out[4], float f, const float q0[4], const float q1[4]);
