#pragma once

// The part of track lists that their players rely on: tracks with their
// flags, a length, and an instance that plays a list on an owner with one
// runtime entry per track. Reading and evaluating the tracks' keys belongs
// to the track-list reader, which installs its loader callback here.

#include <cstdint>
#include <vector>

#include "anim/TrackList.h"

constexpr uint16_t ANI_TrackAutoStart = 0x100;  // plays without being started
constexpr uint16_t ANI_TrackLoops = 0x200;
constexpr uint16_t ANI_InstanceRunning = 0x1;  // bit 0 of the instance's current data flags

struct ANI_RuntimeEntry {
    uint32_t words[4] = {0, 0, 0, 0};  // the third is the track's target value
};

struct ANI_TrackListInstance {
    std::vector<ANI_RuntimeEntry> entries;
    const void* targets = nullptr;
    OBJ* owner = nullptr;
    float time = 0.0f;
    uint16_t currentFlags = 0;
};

void ANI_TrackListInstanceInit(ANI_TrackListInstance* instance, const ANI_TrackList* list, uint32_t flag,
                               const void* targets);
void ANI_TrackListInstanceBind(OBJ* owner, ANI_TrackListInstance* instance, const ANI_TrackList* list, uint32_t flag);
// Advances the instance by dt seconds; it stops at the list's end unless a
// track loops.
void ANI_TrackListAdvance(const ANI_TrackList* list, ANI_TrackListInstance* instance, float dt, uint32_t flag);
void ANI_TrackListInstanceFree(ANI_TrackListInstance* instance, const ANI_TrackList* list, uint32_t flag);

// The loader callback of track-list keys; none until the reader installs
// it, and a list key then loads nothing.
void ANI_SetTrackListLoader(loa::LoadCallback loader);
loa::LoadCallback ANI_TrackListLoader();
