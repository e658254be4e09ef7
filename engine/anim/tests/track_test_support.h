#pragma once
// Hand-made tracks and lists for the playing tests: records zeroed but for
// their start frames.

#include <utility>
#include <vector>

#include "anim/animation/TrackEvents.h"
#include "anim/animation/TrackList.h"
#include "anim/animation/TrackTime.h"

namespace {

// A track of kind-18 records starting at the given frames.
ANI_Track Track(uint8_t kind, std::vector<uint16_t> frames, uint16_t flags = 0, uint8_t bone = ANI_BoneNone) {
    ANI_Track t;
    t.kind = kind;
    t.flags = flags;
    t.bone = bone;
    t.numEvents = uint16_t(frames.size());
    const uint32_t size = ANI_GetKindInfo(kind).size;
    if (!frames.empty()) t.events = new uint8_t[size * frames.size()]();
    for (size_t n = 0; n < frames.size(); ++n) ANI_TrackGetRecord<ANI_EventHeader>(&t, uint32_t(n))->frame = frames[n];
    return t;
}

struct List : ANI_TrackList {
    explicit List(std::vector<ANI_Track> t, float delay = 0.1f) {
        tracks = std::move(t);
        frameDelay = delay;
        length = ANI_TrackEndTime(this, 0);
    }
};

}  // namespace
