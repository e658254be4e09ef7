// The streamed sequences of the descriptor instance: 2 plays its entries
// in order, 3 picks them by weight. One streamed child plays them all from
// segment lists, so the entries follow each other without a gap; an
// endless sequence keeps two lists and fills the one the child has left.

#include <algorithm>

#include "sound/data/SoundDataKinds.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/LoopRegion.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"

namespace snd {

// The first entry with a sound file gives the format of the whole sequence: QueueEntry measures
// delays and blanks by its rate, channels and granule. Null when no entry has one, and the callers
// then stop the child.
const SoundFile* DescriptorInstance::FirstEntryFile() const {
    const SoundDescriptor* d = Descriptor();
    if (!d) return nullptr;
    for (uint32_t i = 0; i < d->fileCount; ++i)
        if (const SoundData* f = d->File(i))
            if (const SoundFile* file = f->GetSoundFile()) return file;
    return nullptr;
}

// Adds an entry to a segment list and a record of it to queue, which AdvanceSequence matches
// against the play position. A null format adds only the empty end mark; a negative index or an
// empty descriptor adds nothing.
void DescriptorInstance::QueueEntry(std::vector<SegmentEntry>& list, int32_t index, const SoundFile* format) {
    const SoundDescriptor* d = Descriptor();
    if (index < 0 || !d || d->fileCount == 0) return;
    if (!format) {
        list.push_back({nullptr, 0});
        return;
    }
    const uint32_t i = std::min<uint32_t>(uint32_t(index), d->fileCount - 1);
    const FileDesc fd = i < d->fileDescs.size() ? d->fileDescs[i] : FileDesc{};
    const uint32_t rate = format->samplesPerSec, channels = format->channels;
    const uint32_t granule = std::max(1u, format->decoder ? format->decoder->GetGranule() : 2u);
    // Negative times become zero, and the result is cut to whole granules. At a rate of 48000 and
    // a granule of 36, half a second is 48000 bytes, cut to 1333 granules or 47988 bytes.
    auto bytes = [&](float seconds) {
        const int32_t n = std::max(0, SND_Nearest(seconds * float(rate)));
        return uint32_t(n) * 2 / granule * granule;
    };
    SoundData* entry = d->File(i);
    const SoundFile* file = entry ? entry->GetSoundFile() : nullptr;
    uint32_t length = 0;
    if (file) {
        const uint32_t gap = fd.delay != 0.0f ? bytes(EntryDelay(i)) : 0;
        if (gap) list.push_back({nullptr, gap * channels});
        list.push_back({entry, file->length});
        length = file->FrameCount() + gap;
    } else {
        length = bytes(fd.blankDuration);
        list.push_back({nullptr, length * channels});
    }
    // Starts run on from one list to the next: entries of length 1000 and 500 get starts 0 and
    // 1000, and the one after them gets 1500.
    queue.push_back({queueLength, length, int32_t(i)});
    queueLength += length;
}

// Brings the entry fields up to what the child is playing. The entry found leaves the queue too,
// so until the next one begins a call finds nothing and the fields stand.
void DescriptorInstance::AdvanceSequence() {
    const SoundDescriptor* d = Descriptor();
    if (!d || !Live(child) || queue.empty()) return;
    const int64_t p = child->GetPositionSamples(true);
    // Searched from the back, so the latest entry begun wins even when several short ones went by:
    // starts 0, 1000 and 1500 with a position of 1600 give the third.
    auto at = std::find_if(queue.rbegin(), queue.rend(), [&](const QueuedEntry& q) { return int64_t(q.start) <= p; });
    if (at == queue.rend()) return;
    const Region r = RegionOf(*d);
    // 1 is before the loop region, 2 inside it, 3 after it or without a loop. With begin 2 and end
    // 4, indices 1, 3 and 5 give 1, 2 and 3.
    entryRegion = r.loops == 0 ? 3 : at->index < r.begin ? 1 : at->index > r.end ? 3 : 2;
    entryIndex = at->index;
    entryStart = at->start;
    entryLength = at->length;
    const auto passed = at.base();  // one past the entry being played
    // The weights run ahead of the sound, since whole lists are picked before they are heard. An
    // entry leaves remaining only once playback has reached it, and the stop methods pick from
    // that.
    for (auto q = queue.begin(); q != passed; ++q)
        if (uint32_t(q->index) < remaining.size()) remaining[uint32_t(q->index)] = 0.0f;
    queue.erase(queue.begin(), passed);
}

void DescriptorInstance::ClearSequence() {
    queue.clear();
    queueLength = 0;
}

void DescriptorInstance::ForgetPick(int32_t pick) {
    if (pick >= 0 && (Descriptor()->modeFlags & kNoRepeat)) SetEntryWeight(uint32_t(pick), 0.0f);
}

// The range excludes its upper bound, so callers pass r.end + 1. False means that no weight was
// left and nothing was queued.
bool DescriptorInstance::QueueRandomPick(std::vector<SegmentEntry>& list, const SoundFile* format, int32_t& previous,
                                         int32_t from, int32_t to) {
    const SoundDescriptor* d = Descriptor();
    const int32_t pick = Pick(uint32_t(from), uint32_t(to));
    if (pick < 0) return false;
    QueueEntry(list, pick, format);
    ForgetPick(pick);
    if ((d->modeFlags & kModeNoImmediateRepeat) && previous >= 0 && previous != pick)
        SetEntryWeight(uint32_t(previous), d->fileDescs[uint32_t(previous)].chance);
    previous = pick;
    return true;
}

// Adds whole passes of the loop region, one pick for each of its entries, until the list holds
// atLeast segments. Three entries without delays meet a minimum of 20 after seven passes, with 21.
void DescriptorInstance::QueueRandomPasses(std::vector<SegmentEntry>& list, size_t atLeast, const SoundFile* format,
                                           int32_t& previous) {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    for (;;) {
        const size_t before = list.size();
        for (int32_t k = r.begin; k <= r.end && QueueRandomPick(list, format, previous, r.begin, r.end + 1); ++k) {
        }
        // After each pass every file but the last pick is back.
        if (d->modeFlags & kNoRepeat)
            for (int32_t i = r.begin; i <= r.end; ++i)
                if (i != previous) SetEntryWeight(uint32_t(i), d->fileDescs[uint32_t(i)].chance);
        // Weights that give nothing end the list rather than spin.
        if (list.size() >= atLeast || list.size() == before) break;
    }
}

// Starts the child on the first entry, then replaces its segment lists with the planned sequence.
// Without a first pick no child is made here, and a child without a format is stopped.
void DescriptorInstance::StreamStart() {
    SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    entryRegion = 0;
    entryIndex = -1;
    entryStart = entryLength = 0;
    ClearSequence();
    int32_t first = 0;
    if (d->playMode == 3) {
        RefillWeights();
        remaining = weights;
        // As the random loop mode's first pick: from the intro, or the
        // loop region without one.
        first = r.loops == 0 ? Pick(0, uint32_t(r.count)) : Pick(0, uint32_t(r.begin > 0 ? r.begin : r.end + 1));
        if (first < 0) return;
    }
    currentEntry = first;
    child = StartEntry(uint32_t(first), true);
    if (!child) return;
    const SoundFile* format = FirstEntryFile();
    if (!format) {
        child->Stop();
        return;
    }
    child->ClearSegmentList(0);
    child->ClearSegmentList(1);
    const size_t endless = size_t(std::max(20, 2 * r.count));
    std::vector<SegmentEntry> list;
    if (d->playMode == 2) {
        auto run = [&](int32_t from, int32_t to) {
            for (int32_t i = from; i <= to; ++i) QueueEntry(list, i, format);
        };
        if (r.loops == -1) {
            list.reserve(2 * endless + 2);
            // The intro plays once, so only the first list has it. With count 5, begin 1, end 3
            // and no delays, list 0 gets 4 + 6 * 3 = 22 segments and list 1 gets 21.
            run(0, r.end);
            while (list.size() < endless) run(r.begin, r.end);
            child->SetSegmentList(0, uint32_t(list.size()), list.data());
            list.clear();
            while (list.size() < endless) run(r.begin, r.end);
            child->SetSegmentList(1, uint32_t(list.size()), list.data());
            segmentCurrent = 0;
            return;
        }
        if (r.loops == 0) {
            run(0, r.count - 1);
        } else {
            run(0, r.end);
            // The first run already holds one pass, so the region is heard loops + 1 times: count
            // 4, begin 1, end 2 and loops 2 give 0 1 2 1 2 1 2 3.
            for (int32_t k = 0; k < r.loops; ++k) run(r.begin, r.end);
            run(r.end + 1, r.count - 1);
        }
        QueueEntry(list, 0, nullptr);
        child->SetSegmentList(0, uint32_t(list.size()), list.data());
        return;
    }
    // Mode 3: the first pick leads.
    QueueEntry(list, first, format);
    ForgetPick(first);
    int32_t previous = first;
    if (r.loops == 0) {
        while (list.size() < size_t(r.count) && QueueRandomPick(list, format, previous, 0, r.count)) {
        }
    } else if (r.loops > 0) {
        for (int32_t k = 0; k < r.loops; ++k) QueueRandomPick(list, format, previous, r.begin, r.end + 1);
        if (r.end + 1 < r.count)
            if (const int32_t pick = Pick(uint32_t(r.end + 1), uint32_t(r.count)); pick >= 0) QueueEntry(list, pick, format);
    } else {
        QueueRandomPasses(list, endless, format, previous);
        child->SetSegmentList(0, uint32_t(list.size()), list.data());
        list.clear();
        QueueRandomPasses(list, endless, format, previous);
        child->SetSegmentList(1, uint32_t(list.size()), list.data());
        segmentCurrent = 0;
        if (previous >= 0) SetEntryWeight(uint32_t(previous), d->fileDescs[uint32_t(previous)].chance);
        return;
    }
    QueueEntry(list, 0, nullptr);
    child->SetSegmentList(0, uint32_t(list.size()), list.data());
}

// Keeps an endless sequence going and does nothing for a finite one. A list is rebuilt only after
// the child has moved on from it.
void DescriptorInstance::StreamRefill() {
    SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    if (r.loops != -1 || playState != kPlaying || !Live(child)) return;
    AdvanceSequence();
    child->LockSegments();
    const uint32_t playing = child->segmentCurrent & 1;
    child->UnlockSegments();
    // Equal means the child is still on the list last noted. Both start at 0; when the child goes
    // to list 1, list 0 is filled and segmentCurrent becomes 1, and its return to 0 then fills
    // list 1.
    if (playing == (segmentCurrent & 1)) return;
    const SoundFile* format = FirstEntryFile();
    if (!format) {
        child->Stop();
        return;
    }
    std::vector<SegmentEntry> list;
    if (d->playMode == 2) {
        for (int32_t i = r.begin; i <= r.end; ++i) QueueEntry(list, i, format);
    } else {
        int32_t previous = entryIndex;
        QueueRandomPasses(list, size_t(std::max(20, 2 * r.count)), format, previous);
        if (previous >= 0) SetEntryWeight(uint32_t(previous), d->fileDescs[uint32_t(previous)].chance);
    }
    child->SetSegmentList(segmentCurrent & 1, uint32_t(list.size()), list.data());
    segmentCurrent = 1 - (segmentCurrent & 1);
}

// Queues what may still sound after a stop, by the section reached and the stop flags. It reads
// entryRegion and entryIndex, so AdvanceSequence runs before it and a reset of them comes after.
void DescriptorInstance::QueueStopSections(std::vector<SegmentEntry>& list, const SoundFile* format) {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    const uint32_t f = d->modeFlags;
    const int32_t last = entryIndex;
    auto run = [&](int32_t from, int32_t to) {
        for (int32_t i = std::max(from, 0); i <= to; ++i) QueueEntry(list, i, format);
    };
    if (d->playMode == 3) {
        // One loop-region pick, one outro pick, by the section.
        int32_t pick = -1;
        if ((entryRegion == 1 || entryRegion == 2) && (f & kStopLoopOnce)) {
            if ((pick = Pick(uint32_t(r.begin), uint32_t(r.end + 1))) >= 0) {
                QueueEntry(list, pick, format);
                ForgetPick(pick);
            }
        }
        const bool outro = entryRegion == 3 ? (f & (kStopFinishIntro | kStopOutro)) != 0 : (f & kStopOutro) != 0;
        if (entryRegion != 0 && outro && r.end + 1 < r.count)
            if ((pick = Pick(uint32_t(r.end + 1), uint32_t(r.count))) >= 0) {
                QueueEntry(list, pick, format);
                ForgetPick(pick);
            }
        return;
    }
    switch (entryRegion) {
        case 1:
            // With begin 2, end 4, count 6, last 0 and all three flags this queues 1, then 2 3 4,
            // then 5.
            if (f & kStopFinishIntro) run(last + 1, r.begin - 1);
            if (f & kStopLoopOnce) run(r.begin, r.end);
            if (f & kStopOutro) run(r.end + 1, r.count - 1);
            break;
        case 2:
            // The loop pass under way counts as the one loop, so either flag completes it.
            if (f & (kStopFinishIntro | kStopLoopOnce)) run(last + 1, r.end);
            if (f & kStopOutro) run(r.end + 1, r.count - 1);
            break;
        case 3:
            if (f & (kStopFinishIntro | kStopOutro)) run(last + 1, r.count - 1);
            break;
        default:
            break;
    }
}

const SoundFile* DescriptorInstance::StreamStopFormat() {
    if (!Live(child)) return nullptr;
    const SoundFile* format = FirstEntryFile();
    if (!format) child->Stop();
    return format;
}

void DescriptorInstance::StreamStopContinue() {
    const SoundFile* format = StreamStopFormat();
    if (!format) return;
    AdvanceSequence();
    // Picks that were queued but not yet heard become available again for the stop sections.
    if (Descriptor()->playMode == 3) weights = remaining;
    ClearSequence();
    std::vector<SegmentEntry> list;
    QueueStopSections(list, format);
    entryRegion = 0;
    entryIndex = -1;
    entryStart = entryLength = 0;
    QueueEntry(list, 0, nullptr);
    child->AppendSegments(uint32_t(list.size()), list.data(), true);
}

// Drops what was queued and puts the stop sections in its place. With kStopRestart the child is
// stopped and started anew on them; without it only its lists and cursor are replaced.
void DescriptorInstance::StreamStopCut() {
    const SoundFile* format = StreamStopFormat();
    if (!format) return;
    const uint32_t f = Descriptor()->modeFlags;
    AdvanceSequence();
    if (Descriptor()->playMode == 3) weights = remaining;
    if (f & kStopRestart) {
        child->Stop();
        child->ClearSegmentList(0);
        child->ClearSegmentList(1);
        ClearSequence();
    }
    std::vector<SegmentEntry> list;
    QueueStopSections(list, format);
    QueueEntry(list, 0, nullptr);
    if (f & kStopRestart) {
        if (list.size() < 2) return;
        child->SetSegmentList(0, uint32_t(list.size()), list.data());
        child->Start(0);
        return;
    }
    child->ClearSegmentList(0);
    child->ClearSegmentList(1);
    child->LockSegments();
    // The cursor may still point into the lists just emptied, so it is reset under the child's
    // lock before the new list 0 is set.
    child->ResetSegmentCursor();
    child->UnlockSegments();
    segmentCurrent = 0;
    child->SetSegmentList(0, uint32_t(list.size()), list.data());
    child->ResyncWritePosition();
}

}  // namespace snd
