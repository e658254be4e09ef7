/*
 * Carries out the per-tick life of the two snapshot kinds and of silences. Bind attaches data and
 * sets the priority or the remaining time, Start and Stop move the fade state, ComputeGains
 * advances it by one tick, and Apply hands the result to the group mixer. ComputeGains has to run
 * before Apply in a tick, because Apply uses the weight or fade factor it left behind. A group
 * snapshot keeps two results: weight for the mixer's groups, and fadeFactor for the output buses.
 */
#include "sound/system/MixInstances.h"

#include <algorithm>

#include "sound/data/SoundDataKinds.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/System.h"

namespace snd {

namespace {
bool Running(const SoundInstance& i) { return i.playState == kPlaying || i.playState == kStopping; }
}  // namespace

// ---- group sets ----

GroupSet* GroupInstance::Set() const { return dynamic_cast<GroupSet*>(data); }

bool GroupInstance::Bind(SoundSystem& system, SoundData& d) {
    auto* set = dynamic_cast<GroupSet*>(&d);
    if (!set || (system.GetMixer() && system.GetMixer()->GetSceneMix() == set)) return false;
    // The priority is limited to 0..255 before bit 0x2000 is set, so bound group snapshots rank
    // above that whole range: 300 becomes 255 and then 0x20FF. Micro sets are bound without the
    // bit.
    priority = int16_t(std::clamp(set->GetPriority(), 0, 255) | 0x2000);
    pendingPriority = -1;
    remaining = set->time;
    fadeState = kFadeIdle;
    return true;
}

void GroupInstance::Start(int32_t loop) {
    MarkPlaying(loop);
    fadeState = kFadingIn;
}

// With a fade-out curve the instance stays in kStopping until ComputeGains reaches the end of the
// curve and marks it stopped; without one it ends here. The early return keeps a repeated stop
// from starting the fade over.
void GroupInstance::Stop() {
    if (playState == kStopped || playState == kStopping) return;
    const GroupSet* set = Set();
    if (set && set->FadeOutCurve()) {
        fadeState = kFadingOut;
        playState = kStopping;
    } else {
        MarkStopped();
        fadeState = kFadeIdle;
    }
    fadeElapsed = 0.0f;
    if (set) remaining = set->time;
}

float GroupInstance::GetDuration() {
    const GroupSet* set = Set();
    return set && set->time != 0.0f ? set->time : -1.0f;
}

const EffectParams* GroupInstance::GetInsertBlock(int32_t n) const {
    const GroupSet* set = Set();
    return set ? set->InsertBlock(n) : nullptr;
}

void GroupInstance::ComputeGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    weight = 0.0f;
    const GroupSet* set = Set();
    if (!Running(*this) || !set) return;
    // A time of 0 means no limit, which is why this tests for exactly 0. Expiry only requests a
    // stop, so the fade-out still runs: with 0.02 left and a tick of 0.03, remaining is set to 0
    // and the stop is requested.
    if (remaining != 0.0f) {
        remaining -= system.frameTime;
        if (remaining <= 0.0f) {
            remaining = 0.0f;
            RequestState(kStopRequest);
        }
    }
    bool done = false;
    switch (fadeState) {
        case kFadeIdle:
            fadeElapsed = 0.0f;
            fadeOutLevel = 0;
            fadeInLevel = set->FadeInLevel(0.0f, done);
            fadeFactor = 0.0f;
            break;
        case kFadingIn:
            // The curve is read before the tick's time is added, so the first tick of a fade sees
            // its very start.
            fadeInLevel = set->FadeInLevel(fadeElapsed, done);
            fadeFactor = set->FadeInFactor(fadeElapsed);
            fadeElapsed += system.frameTime;
            if (done) fadeState = kFadeSteady;
            break;
        case kFadeSteady:
            fadeElapsed = 0.0f;
            fadeInLevel = fadeOutLevel = 0;
            fadeFactor = 1.0f;
            break;
        default:
            fadeOutLevel = set->FadeOutLevel(fadeElapsed, done);
            fadeFactor = set->FadeOutFactor(fadeElapsed);
            fadeElapsed += system.frameTime;
            if (done) {
                MarkStopped();
                fadeState = kFadeIdle;
            }
            break;
    }
    // The order matters: the bus factor takes the gain without the fade levels, as it already
    // holds the fade from its own curve, and weight takes the gain with them. With frameGain -300,
    // volume -200 and fadeInLevel -1000, the factor is scaled by level -500 while weight comes
    // from -1500.
    fadeFactor *= SND_MillibelsToLinear(SND_ClampLevel(frameGain + volume));
    frameGain += fadeInLevel + fadeOutLevel;
    weight = SND_MillibelsToLinear(SND_ClampLevel(frameGain + volume));
}

void GroupInstance::Apply(SoundSystem& system) {
    GroupMixer* mixer = system.GetMixer();
    const GroupSet* set = Set();
    if (!mixer || !set || !Running(*this) || weight <= 0.0f) return;
    for (const auto& g : set->groups)
        if (g) mixer->ApplyGroupDefinition(*g, uint32_t(set->GetPriority()), weight, this);
}

// ---- micro sets ----

MicroSet* MicroSetInstance::Set() const { return dynamic_cast<MicroSet*>(data); }

bool MicroSetInstance::Bind(SoundSystem& system, SoundData& d) {
    auto* set = dynamic_cast<MicroSet*>(&d);
    // The set already active as the system's micro configuration is refused; a key of 0 is exempt
    // from that test.
    if (!set || (set->key != 0 && set->key == system.microConfigKey)) return false;
    priority = int16_t(std::clamp(set->GetPriority(), 0, 255));
    pendingPriority = -1;
    fadeState = kFadeIdle;
    return true;
}

void MicroSetInstance::Start(int32_t loop) {
    MarkPlaying(loop);
    fadeState = kFadingIn;
}

void MicroSetInstance::Stop() {
    if (playState == kStopped || playState == kStopping) return;
    MarkStopped();
    fadeState = kFadeIdle;
    fadeElapsed = 0.0f;
}

void MicroSetInstance::ComputeGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    switch (fadeState) {
        case kFadingIn:
            fadeState = kFadeSteady;
            fadeFactor = 1.0f;
            break;
        case kFadingOut:
            RequestState(kStopRequest);
            fadeFactor = 0.0f;
            break;
        default:
            fadeElapsed = 0.0f;
            fadeFactor = 1.0f;
            break;
    }
    // This replaces the gain the base class computed, so a micro snapshot's level depends on its
    // fade factor alone.
    frameGain = SND_LinearToMillibels(fadeFactor);
}

void MicroSetInstance::Apply(SoundSystem& system) {
    GroupMixer* mixer = system.GetMixer();
    const MicroSet* set = Set();
    // An inactive instance still applies its micros while it is suspended, has a start time set or
    // waits on a start request.
    const bool idle = suspendReasons == 0 && startTime == 0.0 && request != kStartRequest && QueryActivity() == 0;
    if (!mixer || !set || idle) return;
    for (const MicroDef& m : set->micros) mixer->ApplyMicroDefinition(m, fadeFactor, uint32_t(set->GetPriority()));
}

// ---- silences ----

bool SilenceInstance::Bind(SoundSystem&, SoundData& d) {
    auto* s = dynamic_cast<SilenceData*>(&d);
    // Other kinds of data are accepted too, as a silence of length 0 that ends on its first active
    // tick.
    remaining = s ? s->duration : 0.0f;
    return true;
}

void SilenceInstance::ComputeGains(SoundSystem& system) {
    SoundInstance::ComputeGains(system);
    if (!active) return;
    remaining -= system.frameTime;
    if (remaining <= 0.0f) {
        remaining = 0.0f;
        // The end shows only through active, which QueryPlaying and QueryActivity report.
        active = false;
    }
}

}  // namespace snd
