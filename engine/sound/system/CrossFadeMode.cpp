// The random cross-fade (play mode 9): entries picked as in the random
// loop mode, each next one started one cross-fade time before the current
// one ends; over that time the descriptor's curve lowers the outgoing
// entry and, mirrored, raises the incoming one.

#include <algorithm>
#include <cmath>

#include "core/math/Curve.h"
#include "sound/data/ResourceRef.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/Levels.h"
#include "sound/system/LoopRegion.h"
#include "sound/system/SoundFile.h"
#include "sound/system/System.h"

namespace snd {

namespace {

constexpr float kShortestTimer = 1e-4f;

float Timer(float t) { return t <= 0.0f || !std::isfinite(t) ? kShortestTimer : t; }

// Stored times are outside input.
float CrossFadeTime(const SoundDescriptor& d) { return std::isfinite(d.crossFade) ? std::max(d.crossFade, 0.0f) : 0.0f; }

}  // namespace

float DescriptorInstance::CrossFadeEntryLength() {
    const SoundDescriptor* d = Descriptor();
    if (!d || currentEntry < 0) return 0.0f;
    crossElapsed = 0.0f;
    const uint32_t i = uint32_t(currentEntry);
    const SoundData* entry = d->File(i);
    if (!entry) return i < d->fileDescs.size() ? d->fileDescs[i].blankDuration : 0.0f;
    const SoundFile* f = entry->GetSoundFile();
    if (!f || f->samplesPerSec == 0) return 0.0f;
    const float pitch = framePitch > 0.0f && std::isfinite(framePitch) ? framePitch : 1.0f;
    return float(f->FrameCount()) / (float(f->samplesPerSec) * pitch);
}

bool DescriptorInstance::CrossFadeStart() {
    const SoundDescriptor* d = Descriptor();
    if (!d->crossFadeCurve) return false;
    crossNext = -1;
    crossDone = false;
    children.assign(2, nullptr);
    const int32_t pick = RandomLoopFirstPick();
    currentEntry = pick;
    if (pick < 0) return false;
    children[0] = StartEntry(uint32_t(pick), false);
    if (!children[0]) return false;
    crossTimer = Timer(CrossFadeEntryLength() - CrossFadeTime(*d));
    return true;
}

int32_t DescriptorInstance::CrossFadeGain(uint32_t slot) {
    const SoundDescriptor* d = Descriptor();
    if (!d || crossTimer != 0.0f || !d->crossFadeCurve) return 0;
    const mth::Curve* curve = d->crossFadeCurve.Get();
    const float t = CrossFadeTime(*d);
    if (slot == 0) {
        bool ended = false;
        const float db = SND_EvalCurveToEnd(curve, crossElapsed, t, ended);
        if (ended) crossDone = true;
        return SND_Nearest(db * 100.0f);
    }
    // The incoming entry mirrors the outgoing one.
    const float mirrored = std::max(0.0f, curve->xMax * t - crossElapsed);
    return SND_Nearest(SND_EvalCurveClamped(curve, mirrored, t) * 100.0f);
}

void DescriptorInstance::CrossFadeTick() {
    if (!owner || crossTimer != 0.0f) return;
    crossElapsed += owner->tickTime;
    // Also when the outgoing entry ended first and no longer asks the curve.
    if (const SoundDescriptor* d = Descriptor(); d && crossElapsed >= CrossFadeTime(*d)) crossDone = true;
}

void DescriptorInstance::CrossFadeUpdate(bool startedThisTick) {
    const SoundDescriptor* d = Descriptor();
    if (children.size() != 2) return;
    // An entry's delayed start is not part of its length: the time to the
    // next start runs from the tick after the current entry started (the
    // tick it started in may hold a long wait, a world's load).
    const bool waiting = Live(children[0]) && std::fabs(children[0]->startTime) > 1e-7;
    if (crossTimer != 0.0f && !Live(children[1]) && !waiting && !startedThisTick) {
        crossTimer -= owner->tickTime;
        if (crossTimer <= 0.0f) {
            crossElapsed = 0.0f;
            crossTimer = 0.0f;
            if (crossNext == -1) crossNext = playState == kStopping ? RandomLoopStopPick() : RandomLoopNextPick(currentEntry);
            if (crossNext != -1) {
                children[1] = StartEntry(uint32_t(crossNext), false);
                StartChildren();
            }
        }
    }
    SoundInstance* current = children[0];
    const bool ended = !Live(current) || ChildActivity(*current, false) == 0;
    if (!ended || (!crossDone && Live(children[1]))) return;
    DetachChild(current);
    children[0] = nullptr;
    if (!Live(children[1])) return;
    children[0] = children[1];
    children[1] = nullptr;
    currentEntry = crossNext;
    crossNext = playState == kPlaying ? RandomLoopNextPick(currentEntry) : -1;
    crossTimer = Timer(CrossFadeEntryLength() - 2.0f * CrossFadeTime(*d));
    crossDone = false;
}

void DescriptorInstance::CrossFadeStop(bool cut) {
    if (children.size() != 2) return;
    if (!cut) {
        // The next entry, when one is coming, is the stop's to choose.
        if (Live(children[1]) || crossNext != -1) return;
        crossNext = RandomLoopStopPick();
        return;
    }
    for (SoundInstance*& c : children) {
        if (Live(c)) c->Stop();
        DetachChild(c);
        c = nullptr;
    }
    currentEntry = RandomLoopStopPick();
    crossNext = -1;
    crossDone = false;
    if (currentEntry < 0) return;
    children[0] = StartEntry(uint32_t(currentEntry), false);
    crossTimer = Timer(CrossFadeEntryLength() - CrossFadeTime(*Descriptor()));
    StartChildren();
}

}  // namespace snd
