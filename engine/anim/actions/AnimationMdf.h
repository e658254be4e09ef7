#pragma once

// The Animation engine type: up to three track lists played one after the
// other in a cycle on the owner's skeleton (moving the owner by their root
// motion when its flags ask), and a second cycle of three through the
// generic track-list player.

#include <cstdint>

#include "anim/actions/TrackPlayer.h"
#include "world/Mdf.h"

constexpr uint16_t AnimationMdf_TypeKey = 14;
constexpr uint32_t ANI_MoveByRoot = 0x10000, ANI_TurnByRoot = 0x20000, ANI_ScaleByRoot = 0x40000;

class AnimationMdf : public MDF {
public:
    AnimationMdf();
    ~AnimationMdf() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void Update() override;  // the step update
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    void StepSkeletal(float x);
    void StepGeneric(float x);

    ANI_TrackList* skeletal[3] = {};
    ANI_TrackListInstance skeletalInstances[3];
    ANI_TrackList* generic[3] = {};
    ANI_TrackListInstance genericInstances[3];
    SKL* skeleton = nullptr;
    uint32_t skeletonIndex = 0;
    mth::Transform motion = ACT_Identity();
    uint32_t skeletalCursor = 0;
    uint32_t genericCursor = 0;
    mth::Transform previousRoot = ACT_Identity();
    ACT_TrackPlayer player;
};

// The owner's transform moved by the motion: translation turned by its
// rotation, rotation composed, scale taken, each when asked.
mth::Transform ACT_ApplyRootMotion(OBJ* owner, const mth::Transform& motion, bool translate, bool rotate, bool scale);
MDF* AnimationMdf_CreatePrototype();
void* AnimationMdf_Read(loa::LoadRequest* request);
// The ".ani" payload after the engine-type header: three skeletal keys, the
// generic ones from data version 3, the skeleton index, and 36 reserved
// bytes with versions 2 and 3.
bool AnimationMdf_ReadFields(StreamReader& reader, uint16_t version, uint32_t (&keys)[6], uint32_t& skeletonIndex);
