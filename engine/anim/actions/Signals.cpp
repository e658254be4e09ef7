/*
 * Turns timeline markers crossed by a playback step into signals. SignalSink_Raise tests each
 * marker against the step, adds a signal to the shared SignalList when the marker starts, and
 * remembers it in the sink's running map until it ends. State bit 1 means started and bit 2 ended;
 * Purge later frees the ended ones. The map holds plain pointers into the list, so a signal has to
 * leave the map when bit 2 is set.
 */
#include "anim/actions/Signals.h"

#include <new>

#include "anim/actions/TrackPlayer.h"

// The returned pointer stays good while the lists grow, because each signal is allocated
// separately.
Signal* SignalList::Add(int32_t key, const ANI_Marker& event, uintptr_t value) {
    SignalEntry* entry = FindEntry(key);
    if (!entry) {
        entries_.push_back(SignalEntry{key, {}});
        entry = &entries_.back();
    }
    auto s = std::make_unique<Signal>();
    s->time = event.start;
    s->length = event.length;
    s->mask = event.word;
    s->type = event.payloadKind;
    s->source = event.payload;
    s->value = value;
    entry->signals.push_back(std::move(s));
    return entry->signals.back().get();
}

SignalEntry* SignalList::FindEntry(int32_t key) {
    for (SignalEntry& e : entries_)
        if (e.key == key) return &e;
    return nullptr;
}

// Removes by moving the last element into the gap, so order is not kept and the index stays put to
// test the moved element.
void SignalList::Purge() {
    size_t i = 0;
    while (i < entries_.size()) {
        auto& v = entries_[i].signals;
        for (size_t k = 0; k < v.size();) {
            if (v[k]->state & 2) {
                v[k] = std::move(v.back());
                v.pop_back();
            } else {
                ++k;
            }
        }
        if (v.empty()) {
            if (i + 1 != entries_.size()) entries_[i] = std::move(entries_.back());
            entries_.pop_back();
        } else {
            ++i;
        }
    }
}

// Returns null if allocation fails; the other sink functions accept that.
SignalSink* SignalSink_Create(SignalList* list, uintptr_t owner) {
    SignalSink* s = new (std::nothrow) SignalSink;
    if (s) {
        s->list = list;
        s->owner = owner;
    }
    return s;
}

void SignalSink_Destroy(SignalSink* sink) { delete sink; }

void SignalSink_EndRunning(SignalSink* sink) {
    if (!sink) return;
    for (auto& [key, signal] : sink->running) signal->state |= 2;
    sink->running.clear();
}

// The step covers times after a up to and including b, so adjoining steps start a marker once. A
// start at 0 also counts when a is 0.
void SignalSink_Raise(SignalSink* sink, const ANI_TimelineChannel& channel, const ACT_SignalContext* context,
                      float a, float b) {
    if (!sink || !sink->list) return;
    for (uint32_t m = 0; m < channel.markers.size(); ++m) {
        const ANI_Marker& marker = channel.markers[m];
        const float end = marker.start + marker.length;
        const auto key = std::make_pair(channel.id, m);
        auto running = sink->running.find(key);
        if (running != sink->running.end()) {
            // A step that runs backwards, as after a loop, ends the signal too. For start 1 and
            // length 0.5, a step from 1.4 to 1.6 ends it.
            if (b >= end || b < a) {
                Signal* s = running->second;
                s->state |= 2;
                sink->running.erase(running);
                // The marker's end reaches its action as a stop.
                if (s->source) s->source->Apply(ANI_ActionStop & s->mask, reinterpret_cast<OBJ*>(sink->owner));
            }
            continue;
        }
        const bool starts = (marker.start > a || (a == 0.0f && marker.start == 0.0f)) && marker.start <= b;
        if (!starts) continue;
        Signal* s = sink->list->Add(int32_t(channel.id), marker, sink->owner);
        const bool over = end <= b;
        // A marker that starts and ends within one step gets both bits and never enters the
        // running map.
        s->state = over ? 3 : 1;
        s->currentTime = b;
        if (context) {
            s->weight = context->weight;
            s->invokingAction = context->invokingAction;
            s->animHandle = over ? 0xFFFF : context->animHandle;
        }
        if (!over) sink->running[key] = s;
        // Its start reaches its action (a marker that also ended in the
        // step only starts it).
        if (s->source) s->source->Apply(s->state & s->mask, reinterpret_cast<OBJ*>(sink->owner));
    }
}
