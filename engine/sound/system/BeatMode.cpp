// The beat sequence of the descriptor instance (play mode 8): one child
// streams a whole beat file per clock period (on the DirectSound output,
// which has no clock, the beats follow each other); the beat table's rows
// are the positions, its loop runs positions LB..LE, and a stop moves on
// through the table by the finishing flags.

#include <algorithm>

#include "sound/data/SoundDataKinds.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/LoopRegion.h"
#include "sound/system/SoundFile.h"
#include "sound/system/StreamPlayer.h"
#include "sound/system/System.h"

namespace snd {

bool DescriptorInstance::BeatSequenceStart() {
    if (const StreamPlayer* p = SND_GetStreamPlayer(); p && p->Paused()) return false;
    beatPosition.store(0, std::memory_order_release);
    beatStopping.store(false, std::memory_order_release);
    modeCounter = 0;
    beatLists = beatListEnded = false;
    beatsQueued = 0;
    child = StartEntry(0, true, true);
    if (!child) return false;
    if (SND_PrepareSequenceStream(*child, *this)) return true;
    if (owner && owner->GetOutputKind() == 0 && BeatListsStart()) return true;
    // Nothing to play: the child is stopped before its start request comes due.
    child->RequestState(kStopRequest);
    child->ApplyRequest();
    DetachChild(child);
    return false;
}

namespace {
// The next beat into `list` (a beat without a file ends it), the end
// record after the last; the sequence's state after each entry with it.
void QueueBeat(DescriptorInstance& d, std::vector<SegmentEntry>& list, bool first) {
    if (d.beatListEnded) return;
    bool last = false;
    SoundData* entry = d.NextBeatEntry(first, last);
    const SoundFile* file = entry ? entry->GetSoundFile() : nullptr;
    const int64_t p = d.beatPosition.load(std::memory_order_acquire);
    if (file) {
        list.push_back({entry, file->length});
        ++d.beatsQueued;
        const double seconds = file->samplesPerSec ? double(file->FrameCount()) / file->samplesPerSec : 0.0;
        d.beatStates.push_back({p, d.modeCounter, false, seconds});
    }
    if (!file || last) {
        list.push_back({nullptr, 0});
        d.beatListEnded = true;
        d.beatStates.push_back({p, d.modeCounter, true, 0.0});
    }
}

// The queued entries from `from` on are taken back: no longer counted.
void TakeBackBeats(DescriptorInstance& d, size_t from) {
    for (size_t k = from; k < d.beatStates.size(); ++k)
        if (!d.beatStates[k].ended && d.beatsQueued > 0) --d.beatsQueued;
    if (from < d.beatStates.size()) d.beatStates.resize(from);
}

// Queued behind the beat being read: at least two beats and this long,
// so that frames of several seconds leave no gap, and never more than
// kMostBeatsAhead entries (short beats).
constexpr double kSecondsAhead = 8.0;
constexpr size_t kLeastBeatsAhead = 2, kMostBeatsAhead = 64;
}  // namespace

bool DescriptorInstance::BeatListsStart() {
    child->ClearSegmentList(0);
    child->ClearSegmentList(1);
    beatStates.clear();
    std::vector<SegmentEntry> list;
    QueueBeat(*this, list, true);
    if (beatsQueued == 0) return false;
    child->SetSegmentList(0, uint32_t(list.size()), list.data());
    beatLists = true;
    BeatListsRefill();
    return true;
}

void DescriptorInstance::BeatListsRefill() {
    if (!beatLists || beatListEnded || !Live(child)) return;
    // One list that grows at its end: a reader that ran out waits for the
    // next beat (a gap), where a second list could be one it had played
    // already (a repeat).
    child->LockSegments();
    std::vector<SegmentEntry>& playing = child->segmentList[child->segmentCurrent & 1];
    const size_t reading = child->segmentConsumed;
    size_t behind = playing.size() > reading + 1 ? playing.size() - reading - 1 : 0;
    double seconds = 0;
    for (size_t k = reading + 1; k < beatStates.size(); ++k) seconds += beatStates[k].seconds;
    std::vector<SegmentEntry> list;
    while (!beatListEnded && behind < kMostBeatsAhead && (behind < kLeastBeatsAhead || seconds < kSecondsAhead)) {
        const size_t before = list.size();
        QueueBeat(*this, list, false);
        behind += list.size() - before;
        for (size_t k = beatStates.size() - (list.size() - before); k < beatStates.size(); ++k)
            seconds += beatStates[k].seconds;
    }
    playing.insert(playing.end(), list.begin(), list.end());
    child->UnlockSegments();
}

void DescriptorInstance::BeatSequenceStopCut() {
    beatStopping.store(true, std::memory_order_release);
    StopChildren();
}

void DescriptorInstance::BeatSequenceStopContinue() {
    beatStopping.store(true, std::memory_order_release);
    const SoundDescriptor* d = Descriptor();
    if (!d || !Live(child)) return;
    if (!beatLists) {
        const int64_t p = beatPosition.load(std::memory_order_acquire);
        const bool atBoundary = p == int64_t(d->bpmLoopBegin) || p == int64_t(d->bpmLoopEnd) + 1;
        if ((d->modeFlags & (kModeStopAtEnd | kStopRestart)) == (kModeStopAtEnd | kStopRestart) ||
            ((d->modeFlags & kStopFinishIntro) && atBoundary))
            SND_SequenceStopAtEnd(*child);
        return;
    }
    child->LockSegments();
    std::vector<SegmentEntry>& playing = child->segmentList[child->segmentCurrent & 1];
    // What was queued beyond the next beat was chosen before the stop:
    // taken back, and the sequence goes on from the next beat.
    const size_t keep = size_t(child->segmentConsumed) + 2;
    if (keep <= playing.size() && keep <= beatStates.size() && !beatStates[keep - 1].ended) {
        const BeatQueued& next = beatStates[keep - 1];
        beatPosition.store(next.position, std::memory_order_release);
        modeCounter = next.loops;
        beatListEnded = false;
        playing.resize(keep);
        TakeBackBeats(*this, keep);
    }
    const int64_t p = beatPosition.load(std::memory_order_acquire);
    const bool atBoundary = p == int64_t(d->bpmLoopBegin) || p == int64_t(d->bpmLoopEnd) + 1;
    const bool endNow = (d->modeFlags & (kModeStopAtEnd | kStopRestart)) == (kModeStopAtEnd | kStopRestart) ||
                        ((d->modeFlags & kStopFinishIntro) && atBoundary);
    if (endNow && !beatListEnded) {
        // The beat queued behind the one being read gives way to the end.
        const size_t kept = std::min(playing.size(), size_t(child->segmentConsumed) + 1);
        playing.resize(kept);
        playing.push_back({nullptr, 0});
        TakeBackBeats(*this, kept);
        beatStates.push_back({p, modeCounter, true, 0.0});
        beatListEnded = true;
    }
    child->UnlockSegments();
}

SoundData* DescriptorInstance::NextBeatEntry(bool first, bool& last) {
    const SoundDescriptor* d = Descriptor();
    if (!d) return nullptr;
    // Stored words are outside input: compared wide, never wrapped.
    const int64_t count = int64_t(d->loopPoints.size());
    const int64_t begin = int64_t(d->bpmLoopBegin), end = int64_t(d->bpmLoopEnd);
    const int64_t loops = d->bpmLoopCount;
    const uint32_t f = d->modeFlags;
    int64_t p = beatPosition.load(std::memory_order_acquire);
    if (!first && !(loops != 0 && end == 0)) ++p;
    auto answer = [&](bool any) -> SoundData* {
        beatPosition.store(p, std::memory_order_release);
        if (!any || p >= count) return nullptr;
        if (modeCounter == loops && p == count - 1) last = true;
        const StreamPlayer* player = SND_GetStreamPlayer();
        const int32_t variant = player ? player->StreamMode() : 0;
        return d->BeatFile(uint64_t(p), variant > 0 ? uint32_t(variant) : 0);
    };
    if (beatStopping.load(std::memory_order_acquire)) {
        if (!(f & kStopLoopOnce)) {
            if ((f & kStopFinishIntro) && !(f & kStopOutro)) {
                if (p + 1 == begin || p == end) last = true;
            } else if (f & kStopFinishIntro) {
                if (p == begin) p = end + 1;
            } else if (f & kModeStopAtEnd) {
                if (!(f & kStopOutro)) return answer(false);
                if (p < end + 1) p = end + 1;
            }
        } else if (!(f & kStopOutro) && p >= end + 2) {
            return answer(false);
        }
    } else if (loops != 0 && p == end + 1) {
        if (loops < 0) {
            p = begin;
        } else if (modeCounter < loops) {
            ++modeCounter;
            p = begin;
        }
    }
    return answer(true);
}

}  // namespace snd
