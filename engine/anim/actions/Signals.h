#pragma once

// The signals an object's animations raise while they play: copies of
// timeline markers with the time they were raised, the weight of the node
// that played them, its action and its id. Gathered per key in the list of
// the engine type that owns the trees; ended ones go at the next purge.

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "anim/animation/TrackList.h"
#include "sound/system/EventActions.h"

struct ACT_SignalContext;

struct Signal {
    float time = 0.0f;
    float length = 0.0f;
    uint32_t mask = 0;
    uint32_t type = 0;
    std::shared_ptr<const ANI_EventAction> source;
    // The sink's owner, an address: it does not fit the stored 32-bit word.
    uintptr_t value = 0;
    uint32_t state = 0;  // 1 running, 3 raised after its end; bit 1 ended
    float currentTime = 0.0f;
    float weight = 1.0f;
    uint16_t invokingAction = 0xFFFF;
    int32_t animHandle = -1;
    // The id the payload carries (its first word).
    int32_t PayloadId() const { return source ? int32_t(source->FirstWord()) : 0; }
};

struct SignalEntry {
    int32_t key = 0;
    std::vector<std::unique_ptr<Signal>> signals;
};

class SignalList {
public:
    Signal* Add(int32_t key, const ANI_Marker& event, uintptr_t value);
    // Null when no entry has the key.
    SignalEntry* FindEntry(int32_t key);
    void Purge();
    size_t EntryCount() const { return entries_.size(); }
    const std::vector<SignalEntry>& Entries() const { return entries_; }

private:
    std::vector<SignalEntry> entries_;
};

// What a playing track list raises its signals into.
struct SignalSink {
    SignalList* list = nullptr;
    uintptr_t owner = 0;
    // (signal key, marker index) -> the running signal.
    std::map<std::pair<uint32_t, uint32_t>, Signal*> running;
};
SignalSink* SignalSink_Create(SignalList* list, uintptr_t owner);
void SignalSink_Destroy(SignalSink* sink);
// A jump in play time: what was running is ended (purged at the next
// frame) and forgotten, so that passing a marker again raises it again.
void SignalSink_EndRunning(SignalSink* sink);
// Raises the markers of a channel that start in (a, b] (or at a when a is
// 0) and marks the running ones whose end the step passed.
void SignalSink_Raise(SignalSink* sink, const ANI_TimelineChannel& channel, const ACT_SignalContext* context,
                      float a, float b);
