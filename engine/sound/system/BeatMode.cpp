// The beat sequence of the descriptor instance (play mode 8): one child
// streams a whole beat file per clock period (on the DirectSound output,
// which has no clock, the beats follow each other); the beat table's rows
// are the positions, its loop runs positions LB..LE, and a stop moves on
// through the table by the finishing flags.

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
        d.beatStates.push_back({p, d.modeCounter, false});
    }
    if (!file || last) {
        list.push_back({nullptr, 0});
        d.beatListEnded = true;
        d.beatStates.push_back({p, d.modeCounter, true});
    }
}

// Beats queued behind the one being read.
constexpr size_t kBeatsAhead = 2;
}  // namespace

bool DescriptorInstance::BeatListsStart() {
    child->ClearSegmentList(0);
    child->ClearSegmentList(1);
    beatStates.clear();
    std::vector<SegmentEntry> list;
    QueueBeat(*this, list, true);
    if (beatsQueued == 0) return false;
    for (size_t k = 0; k < kBeatsAhead; ++k) QueueBeat(*this, list, false);
    child->SetSegmentList(0, uint32_t(list.size()), list.data());
    beatLists = true;
    return true;
}

void DescriptorInstance::BeatListsRefill() {
    if (!beatLists || beatListEnded || !Live(child)) return;
    // One list that grows at its end: a reader that ran out waits for the
    // next beat (a gap), where a second list could be one it had played
    // already (a repeat).
    child->LockSegments();
    std::vector<SegmentEntry>& playing = child->segmentList[child->segmentCurrent & 1];
    std::vector<SegmentEntry> list;
    while (!beatListEnded && child->segmentConsumed + kBeatsAhead + 1 > playing.size() + list.size())
        QueueBeat(*this, list, false);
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
    if (beatLists) {
        // What was queued beyond the next beat was chosen before the stop:
        // taken back, and the sequence goes on from the next beat.
        child->LockSegments();
        std::vector<SegmentEntry>& playing = child->segmentList[child->segmentCurrent & 1];
        const size_t keep = size_t(child->segmentConsumed) + 2;
        if (keep <= playing.size() && keep <= beatStates.size() && !beatStates[keep - 1].ended) {
            const BeatQueued& next = beatStates[keep - 1];
            beatPosition.store(next.position, std::memory_order_release);
            modeCounter = next.loops;
            beatListEnded = false;
            playing.resize(keep);
            beatStates.resize(keep);
        }
        child->UnlockSegments();
    }
    const int64_t p = beatPosition.load(std::memory_order_acquire);
    const bool atBoundary = p == int64_t(d->bpmLoopBegin) || p == int64_t(d->bpmLoopEnd) + 1;
    if ((d->modeFlags & (kModeStopAtEnd | kStopRestart)) != (kModeStopAtEnd | kStopRestart) &&
        !((d->modeFlags & kStopFinishIntro) && atBoundary))
        return;
    if (!beatLists) {
        SND_SequenceStopAtEnd(*child);
        return;
    }
    if (beatListEnded) return;
    // The beat queued behind the one being read gives way to the end.
    const SegmentEntry end{nullptr, 0};
    child->AppendSegments(1, &end, true);
    beatListEnded = true;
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
