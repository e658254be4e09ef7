#pragma once

// Skeletons: the shared skeleton data of one resource (bones, bind pose,
// channel map) and the per-object skeleton component with its pose, global
// matrices and bone palette.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Transform.h"
#include "world/Mdf.h"

struct OBJ;
class Z3D_Visual;
class Z3D_BonePalette;
struct JobRecord;

struct SKL_BoneRecord {
    OBJ* object = nullptr;
    uint16_t wordA = 1;
    uint16_t lodGroup = 0;  // channel buffer 0 to 4; 5 and above count as 0
    uint32_t channel = 255;
    uint32_t value = 255;
    uint32_t nameKey = 0;
    std::string name;
};

struct SKL_MatrixSetRecord {
    uint16_t id = 0;
    uint16_t flags = 0;
    float vector[3] = {0, 0, 0};
    mth::Matrix4 matrix = mth::Matrix4::Identity();
};

struct SKL_Data {
    uint32_t finished = 0;
    std::vector<int32_t> parents;
    std::vector<mth::Transform> localBind;
    std::vector<mth::Transform> globalBind;
    std::vector<SKL_BoneRecord> bones;
    std::unordered_map<uint32_t, int32_t> nameKeys;
    bool hasMatrixSets = false;
    std::vector<std::vector<SKL_MatrixSetRecord>> matrixSets;
    bool hasExtra = false;
    std::vector<uint8_t> extra;
    uint32_t channelCount = 0;
    std::vector<int32_t> channelMap;
};

// The request's user data is the word handed on to each bone object's load
// (the owner's world).
void* SKL_DataRead(loa::LoadRequest* request);
void SKL_DataFinish(SKL_Data* data);
int32_t SKL_DataFindBone(const SKL_Data* data, uint32_t nameKey);
void SKL_DataRelease(SKL_Data* data);
void SKL_DataBuildIndex(SKL_Data* data);
void SKL_DataRemoveBone(SKL_Data* data, uint32_t bone);
void SKL_DataSwapBones(SKL_Data* data, uint32_t i, uint32_t j);
void SKL_DataSortBones(SKL_Data* data);
// Frees a data record that the loader never held.
void SKL_DataFree(SKL_Data* data);


constexpr uint32_t SKL_ChannelBufferCount = 5;
constexpr uint32_t SKL_ChannelBufferBytes = 512;
// Track indices a channel buffer holds besides its terminator.
constexpr uint32_t SKL_ChannelBufferCapacity = (SKL_ChannelBufferBytes - 8) / 2 - 1;

struct SKL_ChannelBuffer {
    uint32_t count = 0;
    uint32_t flags = 0;  // bit 31 cleared on every rebuild
    int16_t indices[SKL_ChannelBufferCapacity + 1];
};
static_assert(sizeof(SKL_ChannelBuffer) == SKL_ChannelBufferBytes);

// The expression poses a skeleton blends onto its bones (poses are the
// data's matrix sets); a skeleton without a table ignores expressions. It
// is also the skeleton's palette map and morph map (pose, weight pairs).
constexpr uint32_t SKL_ExpressionSlots = 128;
struct SKL_ExpressionTable {
    int32_t ids[SKL_ExpressionSlots];  // pose index, -1 = empty
    float weights[SKL_ExpressionSlots];
    uint32_t count;  // one past the last slot in use
    float strength;
};
// Bone word A bit: the bone takes expression poses.
constexpr uint16_t SKL_BoneTakesExpressions = 0x02;

// Set on every component the skeleton reader builds (the upper half of
// the stored flags is dropped).
constexpr uint32_t SKL_LoadedFlag = 0x20000;

class SKL : public MDF {
public:
    SKL();
    ~SKL() override;

    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedRenderList; }
    void RegisterScriptLibrary() override;
    void PostUpdate() override;
    void Refresh(int32_t flags) override;
    BoundingVolume* GetBoundingVolume() override;
    void SetViewportVisibility(uint32_t a, uint32_t b) override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    SKL_Data* data = nullptr;
    uint32_t componentWord = 0;
    uint32_t reservedWord = 0;
    uint8_t channelBufferFlags[SKL_ChannelBufferCount] = {};
    SKL_ChannelBuffer* channelBuffers[SKL_ChannelBufferCount] = {};
    Z3D_Visual* renderInstance = nullptr;
    std::vector<int32_t> parents;
    std::vector<OBJ*> boneObjects;
    std::vector<mth::Transform> locals;
    std::vector<mth::Transform> globals;
    uint32_t globalsValid = 0;
    Z3D_BonePalette* palette = nullptr;
    SKL_ExpressionTable* expressions = nullptr;
    // The pending pose job (its status turns 1 when it has run) and the
    // leaf record it reads, both the skeleton's to free.
    JobRecord* poseJob = nullptr;
    void* poseJobParameters = nullptr;  // allocated with std::malloc
};

MDF* SKL_NewPrototype();
// The skeleton component at that address while it lives, else null; the
// address is only compared, never followed.
SKL* SKL_FindLive(const void* component);
// Loader callback of skeleton components (request user data: the owner).
void* SKL_ReadComponent(loa::LoadRequest* request);

void SKL_CopyDataArrays(SKL* c);
void SKL_ReloadLocals(SKL* c);
void SKL_ComputeGlobals(SKL* c);
mth::Transform* SKL_GetChannelGlobalMatrix(SKL* c, mth::Transform* destination, uint32_t bone);
OBJ* SKL_GetChannelObject(const SKL* c, uint32_t channel);
int32_t SKL_GetBoneIndex(const SKL* c, const OBJ* object);
uint32_t SKL_GetChannelOfObject(const SKL* c, const OBJ* object);
// Registers a submitted job, after the previous one has run; frees that
// one and its leaf record.
void SKL_SetPoseJob(SKL* c, JobRecord* job, void* parameters);
// Yields until the pending job has run; at once without one.
void SKL_WaitPoseJob(SKL* c);
// Waits for the pending job, then frees it and its leaf record.
void SKL_CancelPoseJob(SKL* c);
void SKL_AttachPalette(SKL* c, OBJ* object);
void SKL_ReleaseRuntime(SKL* c);
void SKL_SubmitPaletteJob(SKL* c);
// Blends the map's poses onto the bones (the animation side's expressions).
void SKL_FillBonePalette(SKL* c);
// Every slot empty, weights, count and strength 0.
void SKL_ResetBonePaletteMap(SKL* c);
// Makes sure the five channel buffers exist and empties them.
bool SKL_PrepareChannelBuffers(SKL* c);

// Transform helpers shared with the animation code.
void SKL_TransformFromQuaternion(mth::Transform& t, const float q[4]);
void SKL_TransformApplyScale(mth::Transform& t, const float scale[9]);
// child x parent, as the bind pose and the global matrices combine.
void SKL_TransformCombine(mth::Transform& out, const mth::Transform& local, const mth::Transform& parent);
