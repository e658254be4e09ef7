#pragma once

// Events (type key 13): an event track list played on the owner every
// frame, and the process-wide table of effects that scripts start on a
// track list without a component of their own.

#include <cstdint>
#include <utility>
#include <vector>

#include "anim/TrackListPlay.h"
#include "bigfile/Loader.h"
#include "world/Mdf.h"

struct OBJ;

constexpr uint16_t EVE_TypeKey = 13;
constexpr uint32_t EVE_MaxEffects = 256;

struct EVE_TargetList {
    std::vector<OBJ*> objects;
};

// {first word, label key}
using EVE_Label = std::pair<uint32_t, uint32_t>;

class EVE_Events : public MDF {
public:
    EVE_Events() { typeKey = EVE_TypeKey; }
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    EVE_TargetList* targets = nullptr;
    std::vector<uint32_t> targetKeys;  // stored keys until resolved
    ANI_TrackList* trackList = nullptr;
    ANI_TrackListInstance player;
    std::vector<EVE_Label> labels;
};

MDF* EVE_CreatePrototype();
void* EVE_Read(loa::LoadRequest* request);

const EVE_Label* EVE_FindLabel(const EVE_Events* c, uint32_t key);
void EVE_CopyTargets(EVE_TargetList* destination, const EVE_TargetList* source);

// Effects: EVE_MaxEffects when the table is full.
uint32_t EVE_StartEffect(OBJ* owner, ANI_TrackList* list);
// Index and track come from scripts: out of range does nothing.
void EVE_SetEffectTrackObject(uint32_t index, uint32_t track, uint32_t value);
void EVE_UpdateEffects(float frameTime);
void EVE_StopAllEffects();
uint32_t EVE_EffectCount();
const ANI_TrackListInstance* EVE_EffectPlayer(uint32_t index);
const ANI_TrackList* EVE_EffectList(uint32_t index);
