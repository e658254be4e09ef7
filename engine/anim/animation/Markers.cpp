/*
 * Turns the time range of each step into marker state records. A marker whose start falls inside
 * the range gets a record from the factory; later updates find it in the map by channel id and
 * index, refresh its time and take it out when its end is reached. The map holds plain pointers,
 * so removing an entry never deletes a record, and its state bits still tell a reader how it
 * ended.
 */
#include "anim/animation/Markers.h"

#include "anim/animation/TrackListPlay.h"

namespace {
constexpr float kTouch = 0.0000001f;
}

const ANI_TimelineChannel* ANI_TimelineFindChannel(const ANI_Timeline* timeline, uint32_t id) {
    if (!timeline) return nullptr;
    for (const ANI_TimelineChannel& c : timeline->channels)
        if (c.id == id) return &c;
    return nullptr;
}

void ANI_MarkerBegin(ANI_MarkerStates* map, const ANI_MarkerKey& key, const ANI_Marker& marker,
                     const ANI_MarkerParams& params, float b) {
    if (!map || !map->factory) return;
    uint32_t state = ANI_MarkerBegan;
    // A marker from 1.0 with length 0.5 begins and ends at once in a step from 0.9 to 1.6, so both
    // bits are set. It then never enters the map.
    if (b >= marker.start + marker.length) state |= ANI_MarkerEnded;
    ANI_MarkerState* s = map->factory->Create(key.first, marker, map->owner);
    // A marker the factory refuses is not tried again, since the next range starts past its
    // beginning.
    if (!s) return;
    s->state = state;
    s->params = params;
    s->time = b;
    if (state & ANI_MarkerEnded) {
        s->params.p3 = ANI_MarkerNoParam3;
        return;
    }
    map->active[key] = s;
}

void ANI_MarkerStatesUpdate(ANI_MarkerStates* map, uint32_t channelId, const std::vector<ANI_Marker>& markers,
                            const ANI_MarkerParams& params, float a, float b) {
    if (!map) return;
    for (uint32_t i = 0; i < markers.size(); ++i) {
        const ANI_Marker& m = markers[i];
        if (!(m.start <= b && a < m.start + m.length)) continue;
        const ANI_MarkerKey key{channelId, i};
        // A marker that starts exactly at a is neither begun here nor later.
        if (m.start > a) {
            ANI_MarkerBegin(map, key, m, params, b);
            continue;
        }
        auto it = map->active.find(key);
        // Not in the map means it was never begun here, for instance because play jumped into its
        // middle, or that it was already ended.
        if (it == map->active.end()) continue;
        ANI_MarkerState* s = it->second;
        s->time = b;
        if (b + kTouch >= s->marker.start + s->marker.length) {
            s->params.p3 = ANI_MarkerNoParam3;
            s->state = ANI_MarkerEnded;
            map->active.erase(it);
        } else {
            // Clears the began bit, which therefore lasts for one update only.
            s->state = 0;
        }
    }
}

ANI_MarkerState* ANI_MarkerStateFind(const ANI_MarkerStates* map, const ANI_MarkerKey& key) {
    if (!map) return nullptr;
    auto it = map->active.find(key);
    return it == map->active.end() ? nullptr : it->second;
}

void ANI_MarkerStatesEndAll(ANI_MarkerStates* map) {
    if (!map) return;
    for (auto& [key, s] : map->active) {
        // The extra bit tells a marker cut short from one that ran to its end.
        s->state = ANI_MarkerEnded | ANI_MarkerEndedByReset;
        s->params.p3 = ANI_MarkerNoParam3;
    }
    map->active.clear();
}

void ANI_MarkerStatesClear(ANI_MarkerStates* map) {
    if (map) map->active.clear();
}

void ANI_InstanceAttachMarkerStates(ANI_TrackListInstance* instance, ANI_MarkerStates* map) {
    // Attaching the map already in place must do nothing, as the next line would delete it.
    if (!instance || instance->markerStates == map) return;
    ANI_MarkerStatesDestroy(instance);
    instance->markerStates = map;
}

void ANI_InstanceResetMarkerStates(ANI_TrackListInstance* instance) {
    if (!instance || !instance->markerStates) return;
    ANI_MarkerStatesEndAll(instance->markerStates);
    ANI_MarkerStatesClear(instance->markerStates);
    // The map survives a reset, but records created from now on get the instance's present owner.
    instance->markerStates->owner = instance->owner;
}

void ANI_MarkerStatesDestroy(ANI_TrackListInstance* instance) {
    if (!instance || !instance->markerStates) return;
    ANI_MarkerStatesEndAll(instance->markerStates);
    ANI_MarkerStatesClear(instance->markerStates);
    delete instance->markerStates;
    instance->markerStates = nullptr;
}
