#pragma once

// Events (type key 13): an event track list played on the owner every
// frame, and the process-wide table of effects that scripts start on a
// track list without a component of their own.

#include <cstdint>
#include <vector>

#include "anim/animation/TrackListPlay.h"
#include "bigfile/Loader.h"
#include "world/Mdf.h"

struct OBJ;
class ResourceHeader;
class StreamReader;

constexpr uint16_t EVE_TypeKey = 13;
constexpr uint32_t EVE_MaxEffects = 256;

// The events' own objects: the table their tracks' slots name.
using EVE_TargetList = ANI_ObjectTable;

// A named time of the track list.
struct EVE_Label {
    float time = 0.0f;  // seconds
    uint32_t id = 0;
};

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
    // Resources the events need loaded: their stored keys, and what the
    // keys name once resolved (null for a key not loaded).
    std::vector<uint32_t> extraKeys;
    std::vector<void*> extraResources;
};

MDF* EVE_CreatePrototype();
void* EVE_Read(loa::LoadRequest* request);
// The fields behind the common header, by the component's version, in the
// reader's byte order; false when the payload is cut short or claims more
// than it holds. The track-list key is not loaded here.
bool EVE_ReadFields(EVE_Events* c, StreamReader& reader, const ResourceHeader& header, uint32_t& trackListKey);

const EVE_Label* EVE_FindLabel(const EVE_Events* c, uint32_t key);

// What scripts do to the tracks of one component. Track indices come from
// scripts: one past the list's tracks does nothing (and answers 0). Times
// set from a script stop the track's event stepping for the update; the
// "All" forms without onlyRunning == 0 leave stopped tracks alone.
void EVE_PlayAll(EVE_Events* c);
void EVE_StopAll(EVE_Events* c);
void EVE_ReinitAll(EVE_Events* c);
void EVE_PlayTrack(EVE_Events* c, int32_t track);
void EVE_StopTrack(EVE_Events* c, int32_t track);
void EVE_ReinitTrack(EVE_Events* c, int32_t track);
int32_t EVE_IsTrackRunning(EVE_Events* c, int32_t track);
void EVE_SetBegTrack(EVE_Events* c, int32_t track);
void EVE_SetEndTrack(EVE_Events* c, int32_t track);
void EVE_SetTimeTrack(EVE_Events* c, int32_t track, float time);
void EVE_SetBegAll(EVE_Events* c, int32_t onlyRunning);
void EVE_SetEndAll(EVE_Events* c, int32_t onlyRunning);
void EVE_SetTimeAll(EVE_Events* c, float time, int32_t onlyRunning);
// A label the component lacks changes nothing.
void EVE_SetTimeAllToLabel(EVE_Events* c, int32_t label, int32_t onlyRunning);
// The largest current frame of the running tracks, 0 when none runs.
int32_t EVE_GetCurrentFrameNumber(EVE_Events* c);
void EVE_CopyTargets(EVE_TargetList* destination, const EVE_TargetList* source);

// Effects: EVE_MaxEffects when the table is full.
uint32_t EVE_StartEffect(OBJ* owner, ANI_TrackList* list);
// Index and track come from scripts: out of range does nothing.
void EVE_SetEffectTrackObject(uint32_t index, uint32_t track, OBJ* object);
void EVE_UpdateEffects(float frameTime);
void EVE_StopAllEffects();
uint32_t EVE_EffectCount();
const ANI_TrackListInstance* EVE_EffectPlayer(uint32_t index);
const ANI_TrackList* EVE_EffectList(uint32_t index);
