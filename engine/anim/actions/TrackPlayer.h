#pragma once

// Evaluating one track list at an instance's play position onto a
// skeleton's bones, and the small transform and item-timing helpers the
// trees and channels share.

#include <cstdint>
#include <vector>

#include "anim/animation/TrackListPlay.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"

class SKL;
struct ACT_Item;
struct ACT_Action;
struct SignalSink;

struct ACT_SignalContext {
    float weight = 1.0f;
    uint16_t invokingAction = 0xFFFF;
    int32_t animHandle = -1;
};

struct ACT_BonePose {
    mth::Vector3 translation{0, 0, 0};
    mth::Quaternion rotation{};
    float scale[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// Track cursors: the instance's runtime entries (event = key index,
// eventTime = time into the key, eventDuration = the key's duration).
class ACT_TrackPlayer {
public:
    void SetSkeleton(SKL* skeleton);
    void Bind(const ANI_TrackList* list, ANI_TrackListInstance* instance) {
        list_ = list;
        instance_ = instance;
    }
    bool UsesEdge() const;
    void SetTime(float t);
    // The time left over past the end of track 0; -1 without a list.
    float Advance(float dt, uint32_t flags);
    // Flags bit 0 root only, bit 1 no re-rooting of parentless bones.
    void Apply(uint32_t flags);
    // What the next Advance raises its signals with (null: none raised).
    void SetSignalContext(const ACT_SignalContext* context, SignalSink* sink) {
        context_ = context;
        sink_ = sink;
    }
    SKL* Skeleton() const { return skeleton_; }
    const std::vector<ACT_BonePose>& Poses() const { return poses_; }

    static void ResetPose(ACT_BonePose& pose) { pose = ACT_BonePose{}; }
    static mth::Transform PoseToTransform(const ACT_BonePose& pose);

private:
    void EvaluateTrack(uint32_t i);
    void RaiseSignals(float a, float b);

    SKL* skeleton_ = nullptr;
    const ANI_TrackList* list_ = nullptr;
    ANI_TrackListInstance* instance_ = nullptr;
    const ACT_SignalContext* context_ = nullptr;
    SignalSink* sink_ = nullptr;
    std::vector<ACT_BonePose> poses_;
    std::vector<uint8_t> written_;  // bits 0 translation, 1 rotation, 2 scale
    std::vector<int32_t> parents_;
};

// The current time of track i (key frame x frame delay + time into key);
// 0 without list, instance or events.
float ACT_TrackTime(const ANI_TrackList* list, const ANI_TrackListInstance* instance, uint32_t i);
// The key holding frame f (the last whose frame is at most f, never past
// count - 2); `inside` when f lies strictly after that key's frame.
uint32_t ACT_FindKey(const ANI_Track* track, uint32_t f, bool* inside);
// A key's translation, (0, 0, 0) for a key without value; its flags word.
uint32_t ACT_KeyTranslation(mth::Vector3& out, const ANI_Track* track, uint32_t key);
void ACT_KeyRotation(mth::Matrix4& out, const ANI_Track* track, uint32_t key);

// Frees the slot's binding, takes the list and prepares the instance.
void ACT_BindTrackList(OBJ* owner, const ANI_TrackList* list, const ANI_TrackList** slot,
                       ANI_TrackListInstance* instance, SKL* skeleton);
void ACT_UnbindTrackLists(uint32_t count, ANI_TrackList** slots, ANI_TrackListInstance* instances, bool release);

void ACT_BlendTransforms(mth::Transform& out, const mth::Transform& from, const mth::Transform& to, float t,
                         bool blendTranslation = true, bool blendRotation = true, bool blendScale = true);
void ACT_ComposeTransforms(mth::Transform& out, const mth::Transform& a, const mth::Transform& b);
const mth::Transform& ACT_Identity();

// Frames of a time at a frame delay: rounded half away from zero, pulled
// 0.0001 toward it, as 16 bits.
uint16_t ACT_TimeToFrames(float t, float frameDelay);
void ACT_ItemFrameRange(const ACT_Item* item, float& start, float& end);
void ACT_ItemFrameRangeFrames(const ACT_Item* item, uint32_t& startFrame, uint32_t& endFrame);
float ACT_ItemDuration(const ACT_Item* item);
uint16_t ACT_ItemFrameCount(const ACT_Item* item);
float ACT_ActionDuration(const ACT_Action* action);
float ACT_ItemMotionSpeed(const ACT_Item* item);
// The distance per second of bone 0's translation track over [start, end]
// seconds of a list (0 when it cannot be measured).
float ACT_ListMotionSpeed(const ANI_TrackList* list, float start, float end);
