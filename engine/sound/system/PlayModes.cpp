// The loop-region play modes of the descriptor instance: 5 plays its
// entries in order, 6 picks them by weight; both go through an intro
// (files 0..B-1), a loop region (B..E) and an outro (E+1..N-1), one child
// at a time, and a stop moves on only through the sections its mode flags
// allow.

#include <algorithm>

#include "sound/data/SoundDataKinds.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/LoopRegion.h"

namespace snd {

void DescriptorInstance::SetEntryWeight(uint32_t index, float value) {
    if (index < weights.size()) weights[index] = value;
}

// The descriptor's own weights are used only if they cover every file. Otherwise the weights come
// from the file descriptions, and files without one keep 0: 4 files with 2 descriptions give two
// chances followed by two zeros.
void DescriptorInstance::RefillWeights() {
    const SoundDescriptor* d = Descriptor();
    if (!d) return;
    if (d->weights.size() >= d->fileCount) {
        weights.assign(d->weights.begin(), d->weights.begin() + d->fileCount);
        return;
    }
    weights.assign(d->fileCount, 0.0f);
    for (uint32_t i = 0; i < d->fileCount && i < d->fileDescs.size(); ++i) weights[i] = d->fileDescs[i].chance;
}

// The range excludes end, so callers pass r.end + 1 to include the last loop entry. A negative
// result means nothing could be picked.
int32_t DescriptorInstance::Pick(uint32_t start, uint32_t end) const {
    return SND_PickWeightedRandom(weights.data(), start, std::min<uint32_t>(end, uint32_t(weights.size())));
}

void DescriptorInstance::StartPick(int32_t index) {
    // Stored even when negative: an entry of -1 marks the sequence as over, and the stop
    // continuations return on it.
    currentEntry = index;
    if (index < 0) return;
    child = StartEntry(uint32_t(index), false);
}

int32_t DescriptorInstance::LoopPick(int32_t previous) {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    int32_t pick = Pick(uint32_t(r.begin), uint32_t(r.end + 1));
    if (pick >= 0) return pick;
    // The region's weights are used up, as happens when kNoRepeat zeroes each pick. After the
    // refill the previous entry is zeroed so that it does not play twice in a row, except in a
    // region of one entry, where that would leave nothing to pick. For region 2..4 played as 3, 2,
    // 4, the next pick is 2 or 3.
    RefillWeights();
    if (r.begin != r.end && (d->modeFlags & kNoRepeat) && previous >= 0) SetEntryWeight(uint32_t(previous), 0.0f);
    return Pick(uint32_t(r.begin), uint32_t(r.end + 1));
}

// ---- mode 5: the sequence with a loop region ----

void DescriptorInstance::SequenceStart() {
    const Region r = RegionOf(*Descriptor());
    modeCounter = 0;
    // Regions are 0 for no loop, 1 for the intro, 2 for the loop and 3 for the outro.
    entryRegion = r.loops == 0 ? 0 : r.begin > 0 ? 1 : 2;
    StartPick(0);
}

// Works out the entry after the current one. With begin 1, end 2, 4 files and loops 1, the order
// is 0, 1, 2, 1, 2, 3. Loops of -1 wraps to begin forever, so the outro is then reached only
// through a stop.
void DescriptorInstance::SequenceNext() {
    const Region r = RegionOf(*Descriptor());
    int32_t next = currentEntry + 1;
    if (r.loops == -1) {
        if (next > r.end) next = r.begin;
        if (next >= r.begin) entryRegion = 2;
    } else if (r.loops > 0 && entryRegion == 1) {
        if (next >= r.begin) entryRegion = 2;
    } else if (r.loops > 0 && entryRegion == 2) {
        if (next > r.end) {
            next = r.begin;
            // The loop region plays L + 1 passes.
            if (++modeCounter > r.loops) {
                next = r.end + 1;
                entryRegion = 3;
            }
        }
    }
    StartPick(next < r.count ? next : -1);
    StartChildren();
}

void DescriptorInstance::SequenceStop() {
    // With kModeStopAtEnd the child plays out: the continuation returns while it is live, and
    // AdvanceLoopMode calls it again later.
    if (!(Descriptor()->modeFlags & kModeStopAtEnd)) DetachChild(child);
    SequenceStopContinue();
}

void DescriptorInstance::SequenceStopContinue() {
    if (Live(child) || currentEntry < 0) return;
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    const uint32_t f = d->modeFlags;
    const int32_t after = currentEntry + 1;
    // Stays -1, which ends the sequence, unless a mode flag allows another entry.
    int32_t next = -1;
    auto outro = [&] {
        entryRegion = 3;
        return r.end + 1;
    };
    // The flags are tried in playing order. With begin 3, a stop during entry 1 and both
    // kStopFinishIntro and kStopOutro set, entry 2 plays first and then the entry at end + 1.
    if (entryRegion == 1) {
        if ((f & kStopFinishIntro) && after < r.begin) {
            next = after;
        } else if (f & kStopLoopOnce) {
            next = r.begin;
            entryRegion = 2;
        } else if (f & kStopOutro) {
            next = outro();
        }
    } else if (entryRegion == 2) {
        // Either flag finishes the current pass but does not wrap: in region 2..4 a stop during
        // entry 3 still plays 4.
        if ((f & (kStopFinishIntro | kStopLoopOnce)) && after <= r.end)
            next = after;
        else if (f & kStopOutro)
            next = outro();
    } else if (entryRegion == 3) {
        if ((f & (kStopFinishIntro | kStopOutro)) && after < r.count) next = after;
    }
    // Without an outro, end + 1 equals the file count, and this test turns it into the end.
    StartPick(next < r.count ? next : -1);
    StartChildren();
}

// ---- mode 6: random picks with a loop region ----

int32_t DescriptorInstance::RandomLoopFirstPick() {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    RefillWeights();
    modeCounter = 0;
    entryRegion = 0;
    int32_t pick;
    if (r.loops != 0) {
        entryRegion = r.begin > 0 ? 1 : 2;
        // The intro gives a single pick from the files before begin; without an intro the first
        // pick already belongs to the loop region.
        pick = Pick(0, uint32_t(r.begin > 0 ? r.begin : r.end + 1));
    } else {
        // This first pick counts as one of the N, so with 3 files the counter allows two more.
        modeCounter = 1;
        pick = Pick(0, uint32_t(r.count));
    }
    if (pick >= 0 && (d->modeFlags & kNoRepeat)) SetEntryWeight(uint32_t(pick), 0.0f);
    return pick;
}

void DescriptorInstance::RandomLoopStart() { StartPick(RandomLoopFirstPick()); }

int32_t DescriptorInstance::RandomLoopNextPick(int32_t previous) {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    int32_t pick = -1;
    switch (entryRegion) {
        case 0:
            // N entries in all.
            if (++modeCounter <= r.count) pick = Pick(0, uint32_t(r.count));
            break;
        case 1:
            entryRegion = 2;
            pick = LoopPick(previous);
            break;
        case 2:
            if (r.loops == -1) {
                pick = LoopPick(previous);
            } else if (++modeCounter >= r.loops) {
                if (r.end + 1 < r.count) {
                    entryRegion = 3;
                    pick = Pick(uint32_t(r.end + 1), uint32_t(r.count));
                }
            } else {
                pick = LoopPick(previous);
            }
            break;
        default: break;
    }
    if (pick >= 0 && (d->modeFlags & kNoRepeat)) SetEntryWeight(uint32_t(pick), 0.0f);
    return pick;
}

void DescriptorInstance::RandomLoopNext() {
    StartPick(RandomLoopNextPick(currentEntry));
    StartChildren();
}

int32_t DescriptorInstance::RandomLoopStopPick() {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    int32_t pick = -1;
    if (entryRegion == 1 && (d->modeFlags & kStopLoopOnce)) {
        entryRegion = 2;
        pick = Pick(uint32_t(r.begin), uint32_t(r.end + 1));
    }
    // Also reached when the loop pick above found nothing, so a stop can still go on to the outro.
    if (pick < 0 && (entryRegion == 1 || entryRegion == 2) && (d->modeFlags & kStopOutro) && r.end + 1 != r.count) {
        entryRegion = 3;
        pick = Pick(uint32_t(r.end + 1), uint32_t(r.count));
    }
    return pick;
}

void DescriptorInstance::RandomLoopStopContinue() {
    if (Live(child) || currentEntry < 0) return;
    StartPick(RandomLoopStopPick());
    StartChildren();
}

void DescriptorInstance::RandomLoopStopCut() {
    DetachChild(child);
    RandomLoopStopContinue();
}

void DescriptorInstance::AdvanceLoopMode() {
    const uint32_t mode = Descriptor()->playMode;
    // While stopping, only the stop flags decide what follows; the normal order applies only while
    // playing. Any mode other than 5 is handled as mode 6.
    if (playState == kStopping) {
        if (mode == 5)
            SequenceStopContinue();
        else
            RandomLoopStopContinue();
    } else if (playState == kPlaying) {
        if (mode == 5)
            SequenceNext();
        else
            RandomLoopNext();
    }
}

float DescriptorInstance::LoopRegionDuration(int32_t passes) const {
    const SoundDescriptor* d = Descriptor();
    const Region r = RegionOf(*d);
    // An endless loop has no length and reports -1. Without a loop each entry counts once.
    if (r.loops == -1) return -1.0f;
    auto sum = [&](int32_t from, int32_t to) {
        float t = 0.0f;
        for (int32_t i = std::max(from, 0); i < std::min(to, r.count); ++i) t += EntryLength(uint32_t(i));
        return t;
    };
    if (r.loops == 0) return sum(0, r.count);
    return sum(0, r.begin) + float(passes) * sum(r.begin, r.end) + sum(r.end, r.count);
}

}  // namespace snd
