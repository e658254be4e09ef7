/*
 * Plays one sound entry at a time and moves between entries along transitions that have fades, an
 * optional sound of their own and a sync point in the outgoing sound. SNL_Load reads a linker and
 * queues its SNL_Data, which in turn queues its sounds and curves once the whole body has been
 * read. Start either plays an entry straight away or sets up a transition, and Update then drives
 * the clock, the gains and the handover from currentGroup to nextGroup. During a transition, time
 * counts seconds from the sync point and is negative before it. Instances may end on their own, so
 * OnInstanceEnd empties the slots that held them and Known is asked before a held instance is used
 * later.
 */
#include "modifiers/sound/SoundLinker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "core/math/Curve.h"
#include "modifiers/sound/SoundFields.h"
#include "sound/system/Instance.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"
#include "world/EngineTypeRead.h"
#include "world/CurveLoad.h"
#include "world/EngineTypes.h"
#include "world/WorldServices.h"

using snd_fields::AsSoundData;
using snd_fields::Fields;

namespace {

void ReleaseData(SND_SoundData*& d) {
    if (d) SND_ReleaseSoundData(d);
    d = nullptr;
}

void QueueSound(uint32_t key, uint32_t kind, SND_SoundData** into) {
    // Both 0 and 0xFFFFFFFF stand for no sound, and the slot is then left as it is. For any other
    // key the slot's address is handed to the loader, so the slot must stay in place until the
    // load is done.
    if (key != 0xFFFFFFFFu && key != 0)
        wor::QueueLoad(key, reinterpret_cast<void*>(uintptr_t(kind)), reinterpret_cast<void**>(into), SND_OnSoundDataLoaded,
                       "SND_OnSoundDataLoaded");
}

}  // namespace

// ---------------------------------------------------------------- the data

SNL_Data::~SNL_Data() { Clear(); }

void SNL_Data::Clear() {
    for (SNL_Entry& e : entries) {
        ReleaseData(e.first);
        ReleaseData(e.second);
    }
    entries.clear();
    // A transition may be null, because old data drops one and a failed read leaves the rest of
    // the list unfilled.
    for (SNL_Transition* t : transitions) {
        if (!t) continue;
        ReleaseData(t->sound);
        for (mth::Curve** c : {&t->fadeOutCurve, &t->fadeInCurve, &t->secondFadeOutCurve}) WOR_ReleaseCurve(*c);
        delete t;
    }
    transitions.clear();
    idIndex.clear();
}

// A row holds, for each target entry, an index into transitions. Any index past the end means no
// transition, so 0xFFFFFFFF needs no test of its own. With three transitions and a row of
// {0xFFFFFFFF, 2}, b = 1 gives the third transition and b = 0 gives null. An entry never has a
// transition to itself.
const SNL_Transition* SNL_Data::GetTransition(uint32_t a, uint32_t b) const {
    if (a >= entries.size() || b >= entries.size() || a == b) return nullptr;
    const std::vector<uint32_t>& row = entries[a].transitionIdx;
    const uint32_t i = b < row.size() ? row[b] : 0xFFFFFFFFu;
    return i < transitions.size() ? transitions[i] : nullptr;
}

int32_t SNL_Data::Find(uint32_t id) const {
    // The index is sorted by id and then by entry, so searching for (id, 0) lands on the lowest
    // entry with that id. With {(5,0), (5,3), (9,1)}, id 5 gives entry 0, and id 7 lands on (9,1)
    // and gives -1.
    auto it = std::lower_bound(idIndex.begin(), idIndex.end(), std::make_pair(id, 0u));
    return it != idIndex.end() && it->first == id ? int32_t(it->second) : -1;
}

void SNL_DataRelease(SNL_Data* data) {
    if (data && wor::Release(data)) delete data;
}

bool SNL_DataReadBody(SNL_Data& data, StreamReader& reader) {
    SNL_Data* d = &data;
    Fields f{reader};
    const uint32_t v = f.U32();
    const uint32_t n = f.U32();
    // An entry takes at least its kind, key and row.
    bool ok = f.ok && v < 7 && MDF_CountFits(reader, n, 8) && (n == 0 || MDF_CountFits(reader, n, 4 * n));
    // Sound requests are gathered during the read and issued only after it succeeds. Each one
    // points into an entry or a transition. The entry list is sized once, before the first pointer
    // is taken, and must not grow afterwards or those pointers would dangle.
    struct Pending {
        uint32_t key, kind;
        SND_SoundData** into;
    };
    std::vector<Pending> sounds;
    if (ok) d->entries.resize(n);
    for (uint32_t i = 0; ok && i < n; ++i) {
        SNL_Entry& e = d->entries[i];
        // Data before version 1 stores no ids, so an entry's index serves as its id.
        e.id = i;
        const uint32_t kind = f.U32();
        sounds.push_back({f.U32(), kind, &e.first});
        if (v >= 5) sounds.push_back({f.U32(), 5, &e.second});
        if (v >= 1) e.id = f.U32();
        // Checked before the row is resized, so that a damaged count cannot ask for more memory
        // than the resource could fill.
        ok = f.ok && MDF_CountFits(reader, n, 4);
        if (!ok) break;
        e.transitionIdx.resize(n);
        for (uint32_t& t : e.transitionIdx) t = f.U32();
        ok = f.ok;
    }
    const uint32_t count = ok ? f.U32() : 0;
    ok = ok && f.ok && MDF_CountFits(reader, count, 16);
    if (ok) d->transitions.assign(count, nullptr);
    for (uint32_t i = 0; ok && i < count; ++i) {
        auto* t = new SNL_Transition;
        // Stored in the list before its fields are read, so that if the read fails, Clear finds it
        // and frees it.
        d->transitions[i] = t;
        t->word0 = f.U16();
        if (v >= 6) t->resume = f.U16();
        t->syncMode = f.U16();
        t->markerModulo = f.U16();
        t->markerId = f.U32();
        t->fadeOutCurveKey = f.U32();
        if (v >= 4) t->fadeOutDuration = f.F32();
        t->fadeOutStart = f.F32();
        t->word32 = f.F32();
        if (v >= 5) {
            t->chainReturn = f.F32();
            t->chainFadeOut = f.F32();
        }
        t->fadeInCurveKey = f.U32();
        if (v >= 4) t->fadeInDuration = f.F32();
        t->nextStart = f.F32();
        t->secondFadeOutCurveKey = f.U32();
        if (v >= 4) t->secondFadeOutDuration = f.F32();
        t->secondFadeOutStart = f.F32();
        t->soundKind = f.U32();
        sounds.push_back({f.U32(), t->soundKind, &t->sound});
        t->soundStart = f.F32();
        ok = f.ok;
    }
    // Old data: index 1 of a row means no transition.
    if (ok && v < 2 && d->transitions.size() >= 2) {
        // The slot is set to null rather than erased, so the indices of the later transitions
        // still hold and index 1 yields null from GetTransition. A plain delete is enough here,
        // since neither its sound nor its curves have been requested yet.
        SNL_Transition* dropped = d->transitions[1];
        // Its sound is not asked for: the load would write into it once freed.
        std::erase_if(sounds, [&](const Pending& p) { return p.into == &dropped->sound; });
        delete dropped;
        d->transitions[1] = nullptr;
    }
    // Versions 3 to 5 may carry a further table of m rows of n 16-bit values, which is skipped.
    // The size is worked out in 64 bits because it can pass 32: m = n = 70000 gives 9.8 billion
    // bytes. It must fit in what remains before it is narrowed for Skip.
    if (ok && v >= 3 && v <= 5) {
        const uint32_t word = f.U32();
        if (f.ok && word != 0) {
            const uint32_t m = f.U32();
            ok = f.ok && uint64_t(m) * n * 2 <= reader.Remaining() && reader.Skip(uint32_t(uint64_t(m) * n * 2));
        }
        ok = ok && f.ok;
    }
    if (!ok) return false;
    // Only whole data asks for its sounds and curves.
    for (const Pending& p : sounds) QueueSound(p.key, p.kind, p.into);
    for (SNL_Transition* t : d->transitions)
        if (t) {
            WOR_RequestCurve(t->fadeOutCurveKey, &t->fadeOutCurve);
            WOR_RequestCurve(t->fadeInCurveKey, &t->fadeInCurve);
            WOR_RequestCurve(t->secondFadeOutCurveKey, &t->secondFadeOutCurve);
        }
    // Built last, when all ids are known. Find relies on this order for its binary search.
    for (uint32_t i = 0; i < d->entries.size(); ++i) d->idIndex.push_back({d->entries[i].id, i});
    std::sort(d->idIndex.begin(), d->idIndex.end());
    return true;
}

void* SNL_DataLoad(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    Stream* stream = wor::OpenResource(request->key, "Sound linker data", reader, header);
    if (!stream) return nullptr;
    auto* d = new (std::nothrow) SNL_Data;
    if (!d) {
        wor::CloseEntry(stream);
        return nullptr;
    }
    d->key = request->key;
    const bool ok = SNL_DataReadBody(*d, reader);
    wor::CloseEntry(stream);
    if (!ok) {
        std::fprintf(stderr, "[Sound] sound linker data %08X: the resource does not read\n", request->key);
        // Deleting is sound at this point because a failed body has queued no loads, so nothing
        // will write into the freed object later.
        delete d;
        return nullptr;
    }
    return d;
}

// ---------------------------------------------------------------- the linker

namespace {

// A fade's length: its duration, or the curve's input maximum for 0.
float FadeLength(float duration, const mth::Curve* curve) { return duration != 0.0f ? duration : curve->xMax; }

}  // namespace

// With a duration, the curve is read at the fraction t / duration; with 0, at t itself. The
// curve's value is multiplied by 100 and rounded: t = 0.5 with duration 2 reads the curve at 0.25,
// and a value of -6.02 there gives -602. Without a curve the gain is 0 and the fade counts as
// ended.
SNL_Gain SNL_CurveGain(float t, float duration, const mth::Curve* curve) {
    if (!curve) return {0, true};
    float u = duration != 0.0f ? t / duration : t;
    bool ended = false;
    if (!(u >= curve->xMin)) {
        u = curve->xMin;  // below the range, and a position that is no number
    } else if (u > curve->xMax) {
        u = curve->xMax;
        ended = true;
    }
    const float db = mth::MTH_CurveEvaluate(curve, u) * 100.0f;
    // The limits keep the rounded value within int32_t. A result that is no number passes through
    // the clamp and becomes 0 on the next line.
    const float held = std::clamp(db, -1e9f, 1e9f);
    return {int32_t(std::lround(std::isfinite(held) ? held : 0.0f)), ended};
}

MDF* SNL_CreatePrototype() { return new (std::nothrow) SNL_SoundLinker; }

void SNL_InstallEngineType() {
    // A factory already set for this key is kept, so calling this again changes nothing.
    if (!ViD_GetEngineTypeFactory(SNL_TypeKey)) ViD_SetEngineTypeFactory(SNL_TypeKey, &SNL_CreatePrototype);
}

SNL_SoundLinker::~SNL_SoundLinker() { ReleaseAll(); }

bool SNL_SoundLinker::Known(const snd::SoundInstance* i) const {
    snd::SoundSystem* s = snd::SND_FindSoundSystem();
    return i && s && s->InList(i);
}

// Paused, waiting to start or playing.
bool SNL_SoundLinker::Active(const snd::SoundInstance* i) const {
    // Known must come first: the fields after it are read only once the sound system has confirmed
    // that it lists the instance.
    return Known(i) && (i->playState == snd::kBound || i->playState == snd::kPlaying || i->QueryPlaying() != 0);
}

// Receives the linker that Create passed along. All four groups are searched because an instance
// changes group when a transition completes. The slots are only emptied here, not released.
void SNL_SoundLinker::OnInstanceEnd(snd::SoundInstance* instance, void* p) {
    auto* l = static_cast<SNL_SoundLinker*>(p);
    for (Group* g : {&l->currentGroup, &l->nextGroup, &l->soundGroup, &l->queuedGroup}) {
        if (g->first == instance) g->first = nullptr;
        if (g->second == instance) g->second = nullptr;
    }
}

snd::SoundInstance* SNL_SoundLinker::Create(SND_SoundData* d) {
    snd::SoundData* s = AsSoundData(d);
    snd::SoundSystem* sys = snd::SND_GetSoundSystem();
    if (!s || !sys || !sys->isOpen) return nullptr;
    snd::SoundInstance* i = sys->CreatePlayingInstance(*s, creationFlags, &OnInstanceEnd, this);
    // A new instance starts at the linker's last position; Place keeps it there afterwards.
    if (i) i->fixedPosition = i->position = position;
    return i;
}

void SNL_SoundLinker::ReleaseGroup(Group& g) {
    snd::SoundSystem* s = snd::SND_FindSoundSystem();
    for (snd::SoundInstance** i : {&g.first, &g.second}) {
        if (Known(*i)) {
            (*i)->endCallback = nullptr;
            (*i)->endCallbackData = nullptr;
            // The end callback is cleared first, so that releasing an instance cannot call back
            // into this linker. The system pointer is not null here, since Known has just found
            // the same system.
            s->ReleaseInstance(*i);
        }
        *i = nullptr;
    }
    g.gainOffset = 0;
}

// The slots stay filled, so a sound that takes time to stop is still tracked. Update releases the
// current and next groups once their first instance is no longer active.
void SNL_SoundLinker::StopGroup(Group& g) {
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    for (snd::SoundInstance* i : {g.first, g.second})
        if (Active(i)) s->StopInstance(i, i == g.second);
}

void SNL_SoundLinker::ReleaseAll() {
    // Instances go before the data, because they were created from sounds that the data holds.
    for (Group* g : {&currentGroup, &nextGroup, &soundGroup, &queuedGroup}) ReleaseGroup(*g);
    if (data) SNL_DataRelease(data);
    data = nullptr;
}

// Goes on only when wor::Release reports that the object may go. ReleaseAll leaves empty slots and
// a null data pointer, so the second call from the destructor finds nothing to do.
void SNL_SoundLinker::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    ReleaseAll();
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

// Returns to idle but keeps the data, so Start can be called again without a new load.
void SNL_SoundLinker::Reinit() {
    MDF_ReinitBase(this);
    for (Group* g : {&currentGroup, &nextGroup, &soundGroup, &queuedGroup}) ReleaseGroup(*g);
    state = kIdle;
    time = 0;
    targetSample = sampleAtTiming = 0;
    markerTable = nullptr;
    current = next = queued = -1;
}

namespace {

// A zero id or modulo puts no limit on the marker. With a modulo of 4, labels 0, 4 and 8 qualify
// and 6 does not.
bool Qualifies(const snd::CuePoint& c, const SNL_Transition& t) {
    return (t.markerId == 0 || snd::SND_LabelWord(c) == t.markerId) &&
           (t.markerModulo == 0 || c.labelNumber % t.markerModulo == 0);
}

}  // namespace

// Seconds (at most 0) from the current entry's play position to the next
// qualifying marker at least the lead away (round the loop when the entry
// loops), or to the end of the sound; other modes at once.
float SNL_SoundLinker::TimeToSyncPoint(const SNL_Transition& t) {
    snd::SoundInstance* i = currentGroup.first;
    if (!Known(i) || (t.syncMode != 1 && t.syncMode != 2)) return 0;
    const snd::SoundFile* f = i->GetFormat();
    const int64_t at = i->GetPositionSamples(false);
    if (!f || f->samplesPerSec == 0 || at < 0) return 0;
    const uint32_t p = uint32_t(std::min<int64_t>(at, 0xFFFFFFFF));
    const float rate = float(f->samplesPerSec);
    const uint32_t length = f->FrameCount();
    // Records what SyncToMarker needs to follow the sync point later. The paths that return 0 skip
    // this, which is fine because Start then goes straight to kCrossing and never waits.
    const auto syncAt = [&](uint32_t sample, uint64_t distance) {
        targetSample = sample;
        sampleAtTiming = p;
        markerTable = f;
        return -float(distance) / rate;
    };
    if (t.syncMode == 2) return p < length ? syncAt(length, length - p) : 0.0f;
    // A negative start means a sound begins before the sync point, so the marker must leave room
    // for the earlier of the two. With starts of -0.2 and 0 the lead is -0.2: a marker 0.1 seconds
    // away is passed over, and one 0.5 seconds away is taken.
    const float lead = std::min(t.nextStart, t.soundStart);
    for (size_t k = f->FirstCueAtOrAfter(p); k < f->cueOrder.size(); ++k) {
        const snd::CuePoint* c = f->CueInOrder(k);
        if (c && Qualifies(*c, t) && -float(c->position - p) / rate <= lead) return syncAt(c->position, c->position - p);
    }
    if (!i->looping) return 0;
    for (size_t k = 0; k < f->cueOrder.size(); ++k) {
        const snd::CuePoint* c = f->CueInOrder(k);
        if (!c || !Qualifies(*c, t)) continue;
        // The rest of the sound plus the marker's place after the loop. With length 100000,
        // position 90000 and a marker at 5000, the distance is 15000. The target then lies below
        // the starting position, which is how SyncToMarker knows that the loop has to come round
        // first.
        const uint64_t distance = uint64_t(length) + c->position - std::min(p, length);
        if (-float(distance) / rate <= lead) return syncAt(c->position, distance);
    }
    return 0;
}

// A frame that carries the position over the sync point (a long frame, or
// the loop coming round) counts as reaching it, so that the move is never
// put off for a whole turn of the sound.
void SNL_SoundLinker::SyncToMarker(float& dt) {
    snd::SoundInstance* i = currentGroup.first;
    const snd::SoundFile* f = i->GetFormat();
    const int64_t at = i->GetPositionSamples(false);
    const auto crossNow = [&] {
        time = 0;
        dt = 0;
        state = kCrossing;
    };
    if (!f || f->samplesPerSec == 0 || at < 0) return crossNow();
    const float rate = float(f->samplesPerSec);
    // The samples this frame covers: 0.02 seconds at 48000 is 960, so a target 900 samples ahead
    // is crossed now.
    const int64_t p = at, step = std::llround(double(dt) * rate);
    const int64_t length = int64_t(f->FrameCount());
    if (targetSample < sampleAtTiming) {
        // The sync point lies behind the loop's end.
        if (p >= int64_t(sampleAtTiming)) {
            time = -float(length - p + int64_t(targetSample)) / rate;
            return;
        }
        // The loop has come round, so the target is now simply ahead. Should the instance have a
        // different sound file from the one timed, the sample numbers no longer compare and the
        // move happens at once.
        if (f != markerTable || int64_t(targetSample) - p <= step) return crossNow();
        time = -float(int64_t(targetSample) - p) / rate;
        return;
    }
    if (f != markerTable || p < int64_t(sampleAtTiming) || int64_t(targetSample) - p <= step) return crossNow();
    time = -float(int64_t(targetSample) - p) / rate;
}

// A null result is not always a failure: an entry without a first sound becomes current or next
// all the same. Null also comes back when the id is unknown, no transition leads to the entry, or
// an instance cannot be created.
snd::SoundInstance* SNL_SoundLinker::Start(uint32_t id) {
    if (!data) return nullptr;
    const int32_t c = data->Find(id);
    if (c < 0) return nullptr;
    // A state outside the known range is reset to idle and this request is dropped; the next one
    // starts normally.
    if (state > kReturning) {
        state = kIdle;
        return nullptr;
    }
    // Nothing to move away from, so the entry starts without a transition. After Stop, sounds that
    // are still dying away are cut here.
    if (state == kIdle || state == kStopped) {
        ReleaseGroup(currentGroup);
        ReleaseGroup(nextGroup);
        const SNL_Entry& e = data->entries[size_t(c)];
        if (e.first) {
            currentGroup.first = Create(e.first);
            if (!currentGroup.first) return nullptr;
            currentGroup.first->EnableMarkers(0, true);
            if (e.second) currentGroup.second = Create(e.second);
        }
        current = c;
        time = 0;
        next = -1;
        state = kPlaying;
        return currentGroup.first;
    }
    if (state == kWaiting || state == kCrossing) {
        // A request during a transition: the move in progress completes at
        // once and the new one starts from there.
        if (c != current) {
            ReleaseGroup(currentGroup);
            currentGroup = nextGroup;
            // The instances now belong to currentGroup. Left in both groups, they would be
            // released along with either one.
            nextGroup = {};
            current = next;
        } else {
            ReleaseGroup(nextGroup);
        }
        // Completed at once, the fades are over: the current entry at its own gain.
        currentGroup.gainOffset = 0;
        ReleaseGroup(soundGroup);
        next = -1;
        state = kPlaying;
    }
    const SNL_Transition* t = current >= 0 ? data->GetTransition(uint32_t(current), uint32_t(c)) : nullptr;
    if (!t) return nullptr;
    ReleaseGroup(nextGroup);
    time = TimeToSyncPoint(*t);
    const SNL_Entry& e = data->entries[size_t(c)];
    if (e.first) {
        nextGroup.first = Create(e.first);
        if (!nextGroup.first) return nullptr;
        nextGroup.first->EnableMarkers(0, true);
        if (e.second) nextGroup.second = Create(e.second);
        // The delay runs from now to the entry's start relative to the sync point. With time -0.5
        // and nextStart -0.2 it is 0.3 seconds; a start already past gives 0.
        for (snd::SoundInstance* i : {nextGroup.first, nextGroup.second})
            if (i) i->SetStartDelay(std::max(0.0f, t->nextStart - time));
        // Heard from this frame on, not only from the next update.
        nextGroup.gainOffset = SNL_CurveGain(time - t->nextStart, t->fadeInDuration, t->fadeInCurve).gain;
        nextGroup.first->frameGain += nextGroup.gainOffset;
    }
    next = c;
    // The transition's own sound is optional, and the move goes on even if its instance cannot be
    // created.
    if (t->sound) {
        soundGroup.first = Create(t->sound);
        if (soundGroup.first) soundGroup.first->SetStartDelay(std::max(0.0f, t->soundStart - time));
    }
    state = time < 0 ? kWaiting : kCrossing;
    return nextGroup.first;
}

void SNL_SoundLinker::Stop() {
    // Cleared even when nothing plays. Update later sees the stopped groups end and returns the
    // linker to idle.
    current = next = queued = -1;
    if (!data || state == kIdle || state == kStopped) return;
    StopGroup(currentGroup);
    StopGroup(nextGroup);
    StopGroup(queuedGroup);
    ReleaseGroup(soundGroup);
    state = kStopped;
}

// Gives 0 for idle, 1 while an entry is current or still stopping, 2 during a transition and -1
// for an unknown state.
int32_t SNL_SoundLinker::StatusGet() const {
    switch (state) {
        case kIdle: return 0;
        case kPlaying:
        case kStopped:
        case kReturning: return 1;
        case kWaiting:
        case kCrossing: return 2;
        default: return -1;
    }
}

void SNL_SoundLinker::Place() {
    for (Group* g : {&currentGroup, &nextGroup, &soundGroup, &queuedGroup})
        for (snd::SoundInstance* i : {g->first, g->second})
            if (Known(i)) i->SetPosition(position);
}

void SNL_SoundLinker::SetPosition(const mth::Vector3& v) {
    // Kept as well as applied, since Create places later instances from it.
    position = v;
    Place();
}

void SNL_SoundLinker::Update() {
    snd::SoundSystem* s = snd::SND_GetSoundSystem();
    if (!data || !s || !s->isOpen) return;
    if (soundGroup.first && !Active(soundGroup.first)) ReleaseGroup(soundGroup);
    if (state == kWaiting || state == kCrossing) {
        const SNL_Transition* t =
            current >= 0 && next >= 0 ? data->GetTransition(uint32_t(current), uint32_t(next)) : nullptr;
        // Without its transition a move can neither fade nor finish, so everything is released and
        // the linker goes idle.
        if (!t) {
            Reinit();
            return;
        }
        float dt = s->frameTime;
        // While waiting, the outgoing sound itself is the clock. Once it is gone, frame time takes
        // over, so the transition still completes.
        if (state == kWaiting && Known(currentGroup.first)) {
            SyncToMarker(dt);
            // The incoming sounds keep their start in step with the sync point.
            for (snd::SoundInstance* i : {nextGroup.first, nextGroup.second})
                if (Known(i) && std::fabs(i->startTime) > 1e-7) i->SetStartDelay(std::max(0.0f, t->nextStart - time + dt));
            if (Known(soundGroup.first) && std::fabs(soundGroup.first->startTime) > 1e-7)
                soundGroup.first->SetStartDelay(std::max(0.0f, t->soundStart - time + dt));
        } else {
            // Past the sync point, or the current entry gone: the clock.
            time += dt;
            if (time >= 0) state = kCrossing;
        }
        // The outgoing entry follows its fade-out curve and ends with it;
        // without one it ends at its fade-out start. The incoming one
        // follows its fade-in curve and takes over when that is over.
        if (currentGroup.first) {
            // With fadeOutStart -0.5 and a duration of 2, the fade begins half a second before the
            // sync point and the outgoing group is released at time 1.5.
            const SNL_Gain out = SNL_CurveGain(time - t->fadeOutStart, t->fadeOutDuration, t->fadeOutCurve);
            currentGroup.gainOffset = out.gain;
            const bool over = t->fadeOutCurve ? FadeLength(t->fadeOutDuration, t->fadeOutCurve) <= time - t->fadeOutStart
                                              : time >= t->fadeOutStart;
            if (over) ReleaseGroup(currentGroup);
        }
        bool fadedIn = time > t->nextStart;
        if (nextGroup.first) {
            nextGroup.gainOffset = SNL_CurveGain(time - t->nextStart, t->fadeInDuration, t->fadeInCurve).gain;
            if (t->fadeInCurve) fadedIn = time - t->nextStart > FadeLength(t->fadeInDuration, t->fadeInCurve);
        }
        // The handover needs both ends done: the outgoing group gone and the fade-in over. Copying
        // the group carries its gainOffset along, so the final fade-in gain stays on the entry
        // while it plays.
        if (!currentGroup.first && fadedIn) {
            currentGroup = nextGroup;
            nextGroup = {};
            current = next;
            next = -1;
            state = kPlaying;
        }
    } else {
        // A group lives as long as its first instance; the second is released with it. In kPlaying
        // the entry stays current after its sound ends, so a later Start still finds the
        // transition leading away from it.
        for (Group* g : {&currentGroup, &nextGroup})
            if (g->first && !Active(g->first)) ReleaseGroup(*g);
        if ((state == kStopped || state == kReturning) && !currentGroup.first && !nextGroup.first) Reinit();
    }
    // The groups' gains hold for the sound frame they are heard in.
    for (Group* g : {&currentGroup, &nextGroup})
        if (g->gainOffset != 0 && Known(g->first)) g->first->frameGain += g->gainOffset;
    Place();
}

MDF* SNL_SoundLinker::NewInstance(void* newOwner, MDF* existing) {
    return MDF_NewInstanceOf<SNL_SoundLinker>(newOwner, existing);
}

MDF* SNL_SoundLinker::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* copy = static_cast<SNL_SoundLinker*>(NewInstance(newOwner, existing));
    if (!copy) return nullptr;
    MDF_CopyBase(this, newOwner, copy);
    copy->dataKey = dataKey;
    if (data) {
        // The copy shares the data, so it takes its own reference, which ReleaseAll gives back.
        // Playback state is not copied.
        wor::AddRef(data);
        copy->data = data;
    }
    return copy;
}

void SNL_SoundLinker::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, SNL_Load, "SNL_Load");
}

void SNL_SoundLinker::OnLoaded() {
    if (!data) return;
    // Only the first sound of each entry is prefetched, not second sounds or those of transitions.
    for (const SNL_Entry& e : data->entries)
        if (e.first) SND_PrefetchSoundData(e.first);
}

void* SNL_Load(loa::LoadRequest* request) {
    StreamReader reader;
    ResourceHeader header;
    auto* c = MDF_ReadBegin<SNL_SoundLinker>(request, reader, header);
    if (!c) return nullptr;
    Fields f{reader};
    // Version 0 has one more word before the key. It must be consumed, or it would be taken for
    // the key.
    if (c->version == 0) (void)f.U32();  // the version does not change the layout
    c->dataKey = f.U32();
    MDF_LoadClose(reader);
    // Checked before the data is queued, because that load writes into the linker and must not
    // outlive a deleted one. Until the data arrives, Start returns null and Update does nothing.
    if (!f.ok) {
        delete c;
        return nullptr;
    }
    if (c->dataKey != 0xFFFFFFFFu)
        wor::QueueLoad(c->dataKey, nullptr, reinterpret_cast<void**>(&c->data), SNL_DataLoad, "SNL_DataLoad");
    return c;
}
