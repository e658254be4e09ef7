#pragma once

// Timeline markers as the action trees play them: each step hands over the
// time range just played; markers that begin in it get a state record from
// the action trees' factory, kept in the instance's map while they run.

#include <cstdint>
#include <map>
#include <utility>

#include "anim/animation/TrackList.h"

struct ANI_TrackListInstance;

constexpr uint32_t ANI_MarkerBegan = 0x01;
constexpr uint32_t ANI_MarkerEnded = 0x02;
constexpr uint32_t ANI_MarkerEndedByReset = 0x04;
constexpr uint32_t ANI_MarkerNoParam3 = 0xFFFF;

// What the caller passes with every update; its meanings are the caller's.
struct ANI_MarkerParams {
    float p1 = 1.0f;
    uint16_t p2 = 0;
    uint32_t p3 = 0;
};

struct ANI_MarkerState {
    ANI_Marker marker;  // a copy holding one more reference to the payload
    OBJ* owner = nullptr;
    uint32_t state = 0;
    float time = 0.0f;
    ANI_MarkerParams params;
};

// The records belong to the factory; the map only points at them.
class ANI_MarkerStateFactory {
public:
    virtual ~ANI_MarkerStateFactory() = default;
    virtual ANI_MarkerState* Create(uint32_t channelId, const ANI_Marker& marker, OBJ* owner) = 0;
};

using ANI_MarkerKey = std::pair<uint32_t, uint32_t>;  // channel id, marker index
struct ANI_MarkerStates {
    ANI_MarkerStateFactory* factory = nullptr;
    std::map<ANI_MarkerKey, ANI_MarkerState*> active;
    OBJ* owner = nullptr;
};

const ANI_TimelineChannel* ANI_TimelineFindChannel(const ANI_Timeline* timeline, uint32_t id);
// Plays the channel's markers over (a, b].
void ANI_MarkerStatesUpdate(ANI_MarkerStates* map, uint32_t channelId, const std::vector<ANI_Marker>& markers,
                            const ANI_MarkerParams& params, float a, float b);
void ANI_MarkerBegin(ANI_MarkerStates* map, const ANI_MarkerKey& key, const ANI_Marker& marker,
                     const ANI_MarkerParams& params, float b);
ANI_MarkerState* ANI_MarkerStateFind(const ANI_MarkerStates* map, const ANI_MarkerKey& key);
void ANI_MarkerStatesEndAll(ANI_MarkerStates* map);
void ANI_MarkerStatesClear(ANI_MarkerStates* map);
// The map is the instance's from then on (created with new).
void ANI_InstanceAttachMarkerStates(ANI_TrackListInstance* instance, ANI_MarkerStates* map);
void ANI_InstanceResetMarkerStates(ANI_TrackListInstance* instance);
void ANI_MarkerStatesDestroy(ANI_TrackListInstance* instance);
