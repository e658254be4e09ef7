#pragma once

// The Actions engine type: a kit of up to 512 actions played by an action
// tree onto the owner's skeleton, two play channels and the morph mixer's
// layers.

#include <cstdint>

#include "anim/actions/Actions.h"
#include "anim/actions/DataTree.h"

class StateMdf;
struct StateKitEntry;

struct ACT_Channel {
    uint16_t action = ACT_NoAction;
    uint8_t item = ACT_NoItem;
    ACT_Action* actionPtr = nullptr;
    ACT_Item* itemPtr = nullptr;
    uint32_t repeatCounter = 0;
    float playSpeed = 1.0f;
    uint32_t flags = 2;  // bit 0 time set, bit 1 finished
    const ANI_TrackList* trackList = nullptr;
    ANI_TrackListInstance instance;
    mth::Transform previousRoot = ACT_Identity();
    const ACT_Transition* transition = nullptr;
    uint16_t destination = ACT_NoAction;
    uint8_t transitionFlags = 0;
    uint8_t blendFrames = 0;
    float lowestBlendTime = 0.0f;
    float blendTime = 0.0f;
    float forcedBlendTime = 0.0f;
    uint16_t queuedAction = ACT_NoAction;
    uint16_t queuedFrame = 0xFFFF;
    float queuedTime = 0.0f;
    uint32_t queuedFlags = 0;
    float queuedSpeed = 1.0f;
    float startTime = 0.0f, endTime = 0.0f;  // the item's play range
    SignalSink* sink = nullptr;
    void SetBlendTime(float t) {
        blendTime = t;
        lowestBlendTime = std::min(lowestBlendTime, t);
    }
};

constexpr uint32_t ACT_MorphCapacity = 128;
struct ACT_MorphLayer {
    float fadeElapsed = 0.0f;
    float fadeDuration = 0.0f;
    uint32_t count = 0;
    int32_t ids[ACT_MorphCapacity];
    float weights[ACT_MorphCapacity];
};
struct ACT_MorphList {
    uint32_t count = 0;
    int32_t targets[ACT_MorphCapacity];
    float weights[ACT_MorphCapacity];
};
struct ACT_MorphMixer {
    ACT_MorphMixer();
    bool AddToLayer(uint32_t layer, int32_t expression, float weight);
    void SetLayerFade(uint32_t layer, uint32_t frames);
    void Commit();
    uint32_t dirty = 1;
    ACT_MorphLayer layers[2];
    ACT_MorphList current, previous;
};

constexpr uint32_t ACT_EndOfActionEvent = 0x3E8000F;
constexpr uint32_t ACT_FlagRootActionNode = 0x20000;

class ActionsMdf : public ACT {
public:
    ActionsMdf();
    ~ActionsMdf() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return 0x400001; }
    void RegisterScriptLibrary() override;
    void Update() override;      // the step update
    void PostUpdate() override;  // the object update: the morph commit
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void SetFloat(uint32_t param, float value) override;
    float GetFloat(uint32_t param) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    // The least form's layers: layer 0 is the action tree's root node.
    void PlayAction(uint32_t layer, uint32_t action, uint32_t mode) override;
    // Expression events add their pairs to the mixer's layer 0.
    void TakeExpressions(const int32_t* ids, const float* weights, uint32_t count, uint32_t current) override;

    DataTree* GetTree(int32_t handle);
    ActionNode* RootActionNode() const;
    void MergeKit(ACT_Action* const* slots, bool onlyEmpty);
    void FlashMorph();
    // The current item's time on a channel: clamped to its range, the root
    // applied; without keep the next play step advances by 0.
    void SetItemTime(uint32_t channel, float t, bool keep);
    uint32_t GetItemFrame(uint32_t channel);
    // The play channels: starting an action (with the kit's transitions),
    // chaining items and one play step.
    void ResolveItem(uint32_t channel);
    const ACT_Transition* FindTransition(uint32_t channel, uint32_t action, uint32_t flags);
    void SetChannelAction(uint32_t channel, uint32_t action, uint32_t flags);
    void NextItem(uint32_t channel);
    void Play(uint32_t channel, float dt, uint32_t flags);
    // Event 0x3E8000F to the listeners with the time left; answers the next
    // action (-1: none) and, with one, sets dt to the time it plays.
    int32_t RaiseEndOfAction(float& dt);
    void ResetItem(uint32_t channel);
    void BindItem(uint32_t channel, const ANI_TrackList* list);
    // The morph update: the morph channel's step, the mix and its blend,
    // then the weights written out.
    void UpdateMorph(float dt);
    // The current weights into the visuals' morph channels and the
    // skeleton's expression table, after the last ones are cleared.
    void ApplyMorph();
    void ClearMorphTargets();
    void ApplyGeometryTarget(uint32_t binding, float weight);

    ACT_Kit* kit = nullptr;
    struct ACT_MorphSet* morphSet = nullptr;  // a loader reference
    uint32_t morphSetKey = 0;
    SKL* skeleton = nullptr;
    uint32_t skeletonIndex = 0;
    ACT_Channel channels[2];
    mth::Transform motion = ACT_Identity();
    ACT_Transition defaultTransition;
    uint32_t stateFlags = 0;
    float eventStep = -1.0f;
    DataTree tree;
    SignalList signals;
    int32_t rootActionNode = -1;
    ACT_MorphMixer mixer;
};

const ACT_Transition* ActionsMdf_DefaultTransition(const ActionsMdf* owner);
ActionsMdf* ActionsMdf_From(MDF* component);
MDF* ActionsMdf_CreatePrototype();
void ActionsMdf_InstallEngineType();
void* ActionsMdf_Read(loa::LoadRequest* request);
// The ".aci" payload after the engine-type header; the morph set key only
// from data version 1.
struct ACT_StoredFields {
    uint32_t kitKey = 0, morphSetKey = 0, skeletonIndex = 0;
};
bool ActionsMdf_ReadFields(StreamReader& reader, uint16_t version, ACT_StoredFields& out);
void* ACT_KitLoad(loa::LoadRequest* request);
void ACT_RegisterLibrary();
// The state's kit lookup for its nodes (null owner or name: none).
const StateKitEntry* StateMdf_FindState(const StateMdf* owner, const char* name);
const ACT_Playlist* StateKitEntry_Data(const StateKitEntry* entry);
const char* StateKitEntry_Name(const StateKitEntry* entry);
