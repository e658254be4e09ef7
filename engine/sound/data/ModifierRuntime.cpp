/*
 * Runs a sound descriptor's modifiers for one playing instance: each adds to or replaces the
 * instance's gain, pitch, pan, send and speaker values for the frame. ModifierSet::Bind makes the
 * runtimes in descriptor order and sends them the bound event; Notify then passes on starts, stops
 * and frames. Starts and frames are applied once per frame serial, with the instance's values
 * recorded before and after. Replay uses those records to take the contribution out again, winds
 * the runtimes back and runs them anew. Runtimes therefore have to keep whatever changes from
 * frame to frame where Keep and Restore reach it.
 */
#include "sound/data/ModifierRuntime.h"

#include <algorithm>
#include <cmath>

#include "core/Random.h"
#include "core/math/Curve.h"
#include "sound/data/Modifiers.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/data/SpatialModifiers.h"
#include "sound/system/DescriptorInstance.h"
#include "sound/system/GroupMixer.h"
#include "sound/system/Levels.h"
#include "sound/system/System.h"
#include "world/Object.h"

namespace snd {

namespace {

// Flags of a parameter curve modifier, above the low byte, which names the input source.
constexpr uint32_t kStartOnStart = 0x10000;
constexpr uint32_t kResetOnStop = 0x20000;
constexpr uint32_t kResetToCurveStart = 0x40000;
constexpr uint32_t kResetFreezes = 0x80000;
constexpr uint32_t kWrap = 0x100000;
constexpr uint32_t kStopAtEnd = 0x200000;
constexpr uint32_t kRampOut = 0x400000;
constexpr uint32_t kClamp = 0x800000;
constexpr uint32_t kStartOnStop = 0x1000000;

// Sources 3 to 18 are the instance's own parameters and 19 to 50 the system's global ones; each
// constant is the first number of its range.
constexpr uint32_t kSourceTime = 1, kSourceSpeed = 2, kSourceParams = 3, kSourceGlobals = 19, kSourceDistance = 51;
// Targets step by 0x100, so the four sends lie at 0x500, 0x600, 0x700 and 0x800.
constexpr uint32_t kTargetPanX = 0x300, kTargetPanY = 0x400, kTargetSend0 = 0x500, kTargetSend3 = 0x800,
                   kTargetCutoff = 0x1100;

// A curve may run from a higher x to a lower one, so the ends are ordered before any range test.
float Lo(const mth::Curve& c) { return std::min(c.xMin, c.xMax); }
float Hi(const mth::Curve& c) { return std::max(c.xMin, c.xMax); }

}  // namespace

// Both the type number and the class of the description have to fit, or the result is null.
// ModifierSet keeps such a null in its list and passes over it.
std::unique_ptr<ModifierRuntime> SND_CreateModifierRuntime(uint32_t type, const ModifierDesc& desc, SoundSystem* system) {
    if (type == 28) return std::make_unique<MultiPositionModifierRuntime>(desc, system);
    if (type >= 8 && type <= 23)
        if (const auto* c = dynamic_cast<const ParameterCurveModifier*>(&desc))
            return std::make_unique<CurveModifierRuntime>(*c);
    if (type == 7)
        if (const auto* w = dynamic_cast<const WordModifier*>(&desc)) return std::make_unique<VolumeModifierRuntime>(*w);
    if (type == 1)
        if (const auto* r = dynamic_cast<const RandomPitchModifier*>(&desc))
            return std::make_unique<RandomPitchModifierRuntime>(*r);
    if (type == 3 || type == 4)
        if (const auto* e = dynamic_cast<const EnvelopeModifier*>(&desc)) {
            if (type == 3) return std::make_unique<FadeInModifierRuntime>(*e);
            return std::make_unique<ReleaseModifierRuntime>(*e);
        }
    if (type == 25)
        if (const auto* x = dynamic_cast<const ExtraLevelModifier*>(&desc)) return std::make_unique<ExtraLevelModifierRuntime>(*x);
    if (type == 30)
        if (const auto* l = dynamic_cast<const SpeakerLevelsModifier*>(&desc))
            return std::make_unique<SpeakerLevelsModifierRuntime>(*l);
    if (type == 2)
        if (const auto* p = dynamic_cast<const DopplerModifier*>(&desc)) return std::make_unique<DopplerModifierRuntime>(*p);
    if (type == 5)
        if (const auto* p = dynamic_cast<const PanModifier*>(&desc)) return std::make_unique<PanModifierRuntime>(*p);
    if (type == 6)
        if (const auto* r = dynamic_cast<const RolloffModifier*>(&desc)) return std::make_unique<RolloffModifierRuntime>(*r);
    if (type == 24)
        if (const auto* f = dynamic_cast<const DistanceFilterModifier*>(&desc))
            return std::make_unique<DistanceFilterModifierRuntime>(*f);
    if (type == 26)
        if (const auto* c = dynamic_cast<const ConeModifier*>(&desc)) return std::make_unique<ConeModifierRuntime>(*c);
    if (type == 27) return std::make_unique<MicDirectivityModifierRuntime>(desc);
    return nullptr;
}

// ---- volume, random pitch and fade-in ----

VolumeModifierRuntime::VolumeModifierRuntime(const WordModifier& d) : ModifierRuntime(d, 2), level_(d.value) {}

void VolumeModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    // The frame gain collects the levels of all modifiers in hundredths, which is why this adds
    // and does not assign.
    if (event == kModFrame && apply) i.frameGain += level_;
}

RandomPitchModifierRuntime::RandomPitchModifierRuntime(const RandomPitchModifier& d) : ModifierRuntime(d, 3) {}

void RandomPitchModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event == kModBound) {
        const auto& d = static_cast<const RandomPitchModifier&>(*desc);
        // Drawn once at binding, so the pitch stays the same while the sound plays and a replay
        // gives the same result. With base 1, range 0.9 to 1.1 and a table value of 0.5 the factor
        // is 1.0.
        factor_ = d.base * (d.minimum + MTH_NextRandTableValue() * (d.maximum - d.minimum));
        if (!std::isfinite(factor_)) factor_ = 1.0f;
    } else if (event == kModFrame && apply) {
        // The limit applies to the product so far, which includes the pitch of modifiers that ran
        // earlier.
        i.framePitch = std::clamp(i.framePitch * factor_, 0.001f, 100.0f);
    }
}

EnvelopeModifierRuntime::EnvelopeModifierRuntime(const EnvelopeModifier& d, uint32_t mask) : ModifierRuntime(d, mask) {}

const EnvelopeModifier& EnvelopeModifierRuntime::Desc() const { return static_cast<const EnvelopeModifier&>(*desc); }

float EnvelopeModifierRuntime::FirstX() const {
    const mth::Curve* c = Desc().curveRef.Get();
    return c ? c->xMin : 0.0f;
}

float EnvelopeModifierRuntime::LastX() const {
    const mth::Curve* c = Desc().curveRef.Get();
    return c ? c->xMax : 0.0f;
}

void EnvelopeModifierRuntime::ValueAt(float x) {
    const mth::Curve* c = Desc().curveRef.Get();
    now_.x = x;
    // Curves give whole units and the mixer's gains count hundredths, so -6 becomes -600. Without
    // a curve the envelope adds nothing.
    now_.value = c ? SND_Nearest(mth::MTH_CurveEvaluate(c, x) * 100.0f) : 0;
}

float EnvelopeModifierRuntime::Stepped(const SoundInstance& i) const {
    const float dt = i.owner ? i.owner->frameTime : 0.0f;
    const float duration = Desc().duration;
    const float step = duration == 0.0f ? dt : (LastX() - FirstX()) / duration * dt;
    // A stored duration that is no number ends it at once.
    const float x = std::isfinite(step) ? now_.x + step : LastX();
    return std::min(x, LastX());
}

// State 0 waits, 1 runs and 2 has finished. The curve's first value is applied at once, so the
// sound does not begin at full level before its first frame.
void EnvelopeModifierRuntime::Bound(SoundInstance& i, bool apply) {
    now_.state = 0;
    ValueAt(FirstX());
    if (apply) i.frameGain += now_.value;
}

FadeInModifierRuntime::FadeInModifierRuntime(const EnvelopeModifier& d) : EnvelopeModifierRuntime(d, 3) {}

void FadeInModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event == kModBound) {
        Bound(i, apply);
        return;
    }
    if (event != kModFrame) return;
    if (i.playState == kPlaying) {
        if (now_.state == 0) {
            // The first playing frame stays on the curve's start, and x begins to move with the
            // next one.
            now_.state = 1;
            ValueAt(FirstX());
        } else if (now_.state == 1) {
            const float x = Stepped(i);
            if (x >= LastX()) now_.state = 2;
            ValueAt(x);
        }
    } else if (i.playState != kDead) {
        // Anything but playing or dead arms the fade again, so the next time the sound plays it
        // fades in from the start. Until then the last value goes on being added below.
        now_.state = 0;
    }
    if (apply) i.frameGain += now_.value;
}

ReleaseModifierRuntime::ReleaseModifierRuntime(const EnvelopeModifier& d) : EnvelopeModifierRuntime(d, 7) {}

namespace {

// The children of a stopping container play on (3), or stop with it.
void TellChildren(SoundInstance& i, bool playOn) {
    // An instance that is no container has no children to tell, so the cast decides whether
    // anything happens.
    auto* d = dynamic_cast<DescriptorInstance*>(&i);
    if (!d) return;
    if (playOn)
        d->RequestChildren(3);
    else
        d->StopNow();
}

}  // namespace

void ReleaseModifierRuntime::Begin(SoundInstance& i) {
    now_.state = 1;
    // The release starts from the curve's first value. The children are asked to play on, since
    // the fade would otherwise have nothing left to sound.
    ValueAt(FirstX());
    TellChildren(i, true);
}

void ReleaseModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event == kModBound) {
        Bound(i, apply);
        return;
    }
    if (event == kModStopped) {
        // A second stop while releasing changes nothing.
        if (now_.state == 0) Begin(i);
        return;
    }
    if (event != kModFrame) return;
    if (i.playState == kStopping) {
        if (now_.state == 2) return;
        // A stopping instance may get here without a stop event having begun the release, so the
        // frame begins it. In that case x starts to move with the next frame.
        if (now_.state == 0) {
            Begin(i);
        } else {
            const float x = Stepped(i);
            const mth::Curve* c = Desc().curveRef.Get();
            // The level at the curve's end is the goal. A curve that ends at -60 gives -6000, and
            // the release is over as soon as the value is that low, even with time left.
            const int32_t end = c ? SND_Nearest(mth::MTH_CurveEvaluate(c, LastX()) * 100.0f) : 0;
            ValueAt(x);
            if (x >= LastX() || now_.value <= end) {
                // Position and level are set to the exact end, so the last gain added does not
                // depend on how far the frame overshot.
                now_.x = LastX();
                now_.value = end;
                now_.state = 2;
                TellChildren(i, false);
            } else {
                TellChildren(i, true);
            }
        }
    } else if (i.playState != kDead) {
        // Playing again arms the release for a later stop.
        now_.state = 0;
    }
    if (apply) i.frameGain += now_.value;
}

ExtraLevelModifierRuntime::ExtraLevelModifierRuntime(const ExtraLevelModifier& d) : ModifierRuntime(d, 3) {}

void ExtraLevelModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    const auto& d = static_cast<const ExtraLevelModifier&>(*desc);
    // Output 0 belongs to this modifier; the speaker levels modifier uses outputs 1 to 4.
    if (event == kModBound) {
        i.outputBase[0] = 0;
        return;
    }
    if (event != kModFrame || !apply) return;
    // Flag bit 0 chooses between the stored level and the value at the curve's end. With the bit
    // set and no curve, nothing is added.
    if (!(d.flags & 1)) {
        i.outputOffset[0] += d.level;
    } else if (const mth::Curve* c = d.curveRef.Get()) {
        i.outputOffset[0] += SND_Nearest(mth::MTH_CurveEvaluate(c, c->xMax) * 100.0f);
    }
}

SpeakerLevelsModifierRuntime::SpeakerLevelsModifierRuntime(const SpeakerLevelsModifier& d) : ModifierRuntime(d, 3) {}

void SpeakerLevelsModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    const auto& d = static_cast<const SpeakerLevelsModifier&>(*desc);
    const bool bound = event == kModBound;
    if (!bound && (event != kModFrame || !apply)) return;
    const bool pannerOff = (d.flags & kPannerOff) != 0;
    // A sound with one channel keeps its levels on the instance itself; one with more keeps a set
    // of four for each channel.
    if (i.channelCount <= 1) {
        i.flags |= kSpeakerLevelsInUse | (pannerOff ? kSpeakersSilent : 0);
        for (int f = 1; f < 5; ++f) {
            if (bound)
                i.outputBase[f] = 0;
            else
                i.outputOffset[f] += d.gains[f - 1];
        }
        return;
    }
    for (uint32_t ch = 0; ch < std::min<uint32_t>(i.channelCount, kChannels); ++ch) {
        SoundChannel& c = i.GetChannel(ch);
        c.flags |= SoundChannel::kOwnSpeakers | (pannerOff ? uint32_t(SoundChannel::kPannerOff) : 0u);
        for (int f = 1; f < 5; ++f) {
            if (bound)
                c.speakerBase[f] = 0;
            else
                c.speakerOffset[f] += d.gains[ch * 4 + f - 1];
        }
    }
}

// ---- the curve-driven types ----

CurveModifierRuntime::CurveModifierRuntime(const ParameterCurveModifier& d) : ModifierRuntime(d, 23) {}

const ParameterCurveModifier& CurveModifierRuntime::Desc() const { return static_cast<const ParameterCurveModifier&>(*desc); }

// Source 5 reads params[2] and source 21 reads globalParams[2]. Time and distance are worked out
// by the callers and would give 0 here, as does any number outside the ranges.
float CurveModifierRuntime::Source(const SoundInstance& i) const {
    const uint32_t source = Desc().flags & 0xFF;
    if (source == kSourceSpeed) return mth::MTH_Norm(i.velocity);
    if (source >= kSourceParams && source < kSourceGlobals) return i.params[source - kSourceParams];
    if (source >= kSourceGlobals && source < kSourceDistance)
        return i.owner ? i.owner->globalParams[source - kSourceGlobals] : 0.0f;
    return 0.0f;
}

void CurveModifierRuntime::Start() {
    // Starts from idle, ramping or holding. A frozen runtime stays frozen, and the input is not
    // rewound: that is left to Reset.
    if (now_.state == kIdle || now_.state == kRamping || now_.state == kHolding) now_.state = kRunning;
}

void CurveModifierRuntime::Reset() {
    const ParameterCurveModifier& d = Desc();
    now_.state = kIdle;
    if ((d.flags & kResetToCurveStart) && d.curveRef) {
        const mth::Curve& c = *d.curveRef.Get();
        now_.input = now_.smoothedInput = c.xMin;
        now_.output = mth::MTH_CurveEvaluate(&c, c.xMin);
    }
    // Frozen is set last, so it replaces idle. Start does not leave that state and Run does
    // nothing in it, so flags 0xA0000 silence the modifier for good at the first stop.
    if (d.flags & kResetFreezes) now_.state = kFrozen;
}

void CurveModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    const ParameterCurveModifier& d = Desc();
    const mth::Curve* c = d.curveRef.Get();
    if (!c) return;
    switch (event) {
        case kModBound: {
            if ((d.flags & 0xFF) == kSourceDistance) {
                // Binding measures the distance without evaluating the curve for each microphone.
                // With none to hear the sound, the input is 0 before the clamp.
                float last = 0;
                EvaluateDistance(i, &last, true);
                now_.input = last;
            } else {
                now_.input = (d.flags & 0xFF) == kSourceTime ? 0.0f : Source(i);
            }
            now_.input = std::clamp(now_.input, Lo(*c), Hi(*c));
            // Smoothing starts at the current input, so the first frames do not glide up from 0.
            now_.smoothedInput = now_.input;
            now_.output = mth::MTH_CurveEvaluate(c, now_.input);
            const uint32_t target = d.Target();
            if (desc->channelMask & 0xFF && (target == ParameterCurveModifier::kTargetVolume || target == kTargetPanX ||
                                             target == kTargetPanY))
                for (uint32_t ch = 0; ch < std::min<uint32_t>(i.channelCount, 8); ++ch)
                    if (desc->channelMask & (1u << ch)) i.GetChannel(ch);
            return;
        }
        case kModStopped:
            // Resetting on a stop takes precedence over starting on one when both flags are set.
            // Stop and start events then go on to the state step below, as a frame does.
            if (d.flags & kResetOnStop)
                Reset();
            else if (d.flags & kStartOnStop)
                Start();
            break;
        case kModStarted:
            if (d.flags & kStartOnStart) Start();
            break;
        case kModFrame: break;
        default: return;
    }
    switch (now_.state) {
        case kRunning: Advance(i, apply); break;
        case kRamping: {
            const float dt = i.owner ? i.owner->frameTime : 0.0f;
            // The output moves in a straight line, and the sign of the speed tells which side of
            // the target counts as arrived. On arrival it is set to the exact target and held.
            now_.output += dt * now_.rampSpeed;
            if ((now_.rampSpeed > 0 && now_.output >= d.rampTarget) || (now_.rampSpeed < 0 && now_.output <= d.rampTarget) ||
                now_.rampSpeed == 0) {
                now_.output = d.rampTarget;
                now_.state = kHolding;
            }
            if (apply) Apply(i);
            break;
        }
        case kHolding:
            if (apply) Apply(i);
            break;
        default: break;
    }
}

void CurveModifierRuntime::Advance(SoundInstance& i, bool apply) {
    const ParameterCurveModifier& d = Desc();
    const uint32_t source = d.flags & 0xFF;
    // Distance takes no smoothing: EvaluateDistance has already run the curve for each microphone
    // and left the mean in the output. If that turned the state to idle, nothing is applied.
    if (source == kSourceDistance) {
        float last = 0;
        EvaluateDistance(i, &last, false);
        now_.input = last;
        if (apply && now_.state != kIdle) Apply(i);
        return;
    }
    if (source == kSourceTime)
        now_.input += i.owner ? i.owner->frameTime : 0.0f;
    else
        now_.input = Source(i);
    // The smoothed input covers a fixed share of the gap each frame, whatever the frame time. With
    // 0.25 and a jump from 0 to 1 it reads 0.25, then 0.4375; with 1 it follows at once.
    now_.smoothedInput += (now_.input - now_.smoothedInput) * d.smoothing;
    const int32_t before = now_.state;
    Evaluate(now_.smoothedInput, i, apply);
    // Below the range with the stop flag the evaluation applied already.
    if (apply && now_.state != kIdle && !(before == kRunning && now_.state == kHolding && now_.smoothedInput < Lo(*d.curveRef.Get())))
        Apply(i);
}

// Inside the range, ends included, the curve is simply read. Outside it the first matching flag
// decides, in the order clamp, wrap, stop, ramp; with none of them the runtime goes idle and stays
// silent until Start.
void CurveModifierRuntime::Evaluate(float x, SoundInstance& i, bool apply) {
    const ParameterCurveModifier& d = Desc();
    const mth::Curve* c = d.curveRef.Get();
    const float lo = Lo(*c), hi = Hi(*c), span = hi - lo;
    if (x >= lo && x <= hi) {
        now_.output = mth::MTH_CurveEvaluate(c, x);
        return;
    }
    const bool above = x > hi;
    if (d.flags & kClamp) {
        now_.smoothedInput = above ? hi : lo;
        now_.output = mth::MTH_CurveEvaluate(c, now_.smoothedInput);
    } else if ((d.flags & kWrap) && span > 0) {
        // Whole spans at once: a large input must not loop for long.
        x = lo + std::fmod(x - lo, span);
        // The fmod result keeps the sign of the input, so an x below the range needs one span
        // added. In a range of 0 to 4, 9.5 becomes 1.5 and -1 becomes 3.
        if (x < lo) x += span;
        now_.output = mth::MTH_CurveEvaluate(c, x);
    } else if (d.flags & kStopAtEnd) {
        // Unlike the clamp, this ends in the holding state: later input is ignored and the end
        // value stays until a start or a reset.
        now_.smoothedInput = above ? hi : lo;
        now_.output = mth::MTH_CurveEvaluate(c, now_.smoothedInput);
        if (!above && apply) Apply(i);
        now_.state = kHolding;
    } else if (d.flags & kRampOut) {
        // A rate of 0 never arrives: it holds where it is.
        if (d.rampRate == 0.0f || !std::isfinite(d.rampRate)) {
            now_.state = kHolding;
            return;
        }
        // The rate works as a duration: going from 1 to 0 with a rate of 2 gives a speed of -0.5,
        // which arrives after 2 units of frame time.
        now_.rampSpeed = (d.rampTarget - now_.output) / d.rampRate;
        now_.state = kRamping;
    } else {
        now_.state = kIdle;
    }
}

// Averages the curve's output over the microphones that hear the group, nearer ones weighing more.
// It returns whether there was one, and `last` gets the distance to the last of them, not the
// nearest.
bool CurveModifierRuntime::EvaluateDistance(SoundInstance& i, float* last, bool measureOnly) {
    GroupMixer* mixer = i.owner ? i.owner->GetMixer() : nullptr;
    if (!mixer) return false;
    const int32_t mask = i.owner->MapMicro(i.groupId);
    float weights = 0, sum = 0;
    bool any = false;
    int32_t cursor = 0;
    // Evaluate overwrites the output for each microphone, so the old value is kept for the case
    // that no weight was gathered.
    const float saved = now_.output;
    while (const Microphone* m = mixer->NextActiveMicro(cursor)) {
        if (!SND_MaskHearsMicro(mask, *m)) continue;
        const float dist = mth::MTH_Distance(i.position, m->publishedPosition);
        *last = dist;
        any = true;
        if (measureOnly) continue;
        // At distances 2 and 4 the weights before level scaling are 0.5 and 0.25. The fixed 100000
        // replaces the division when the sound sits on the microphone.
        const float w = SND_ScaleByMicroLevel(*m, dist < 0.00001f ? 100000.0f : 1.0f / dist);
        // Nothing is applied per microphone; Advance applies the mean once.
        Evaluate(dist, i, false);
        weights += w;
        sum += w * now_.output;
    }
    if (measureOnly) return any;
    now_.output = weights != 0 ? sum / weights : saved;
    return any;
}

void CurveModifierRuntime::Apply(SoundInstance& i) const {
    const ParameterCurveModifier& d = Desc();
    const uint32_t target = d.Target();
    // Levels are scaled to hundredths, so -3.5 gives -350. Pitch, pan and cutoff take the output
    // unscaled.
    const int32_t mB = SND_Nearest(now_.output * 100.0f);
    if (target == kTargetCutoff) i.flags |= kLowPassRequested;
    // With a channel mask the volume and pan go to the chosen channels and the instance's own
    // values stay untouched; other targets have no form for single channels and end here.
    if (desc->channelMask & 0xFF) {
        for (uint32_t ch = 0; ch < std::min<uint32_t>(i.channelCount, 8); ++ch) {
            if (!(desc->channelMask & (1u << ch))) continue;
            if (target == ParameterCurveModifier::kTargetVolume) {
                i.AddChannelGain(ch, mB);
            } else if (target == kTargetPanX || target == kTargetPanY) {
                SoundChannel& s = i.GetChannel(ch);
                (target == kTargetPanX ? s.panX : s.panY) = now_.output;
                (target == kTargetPanX ? s.panXWeight : s.panYWeight) = 1.0f;
                s.flags |= target == kTargetPanX ? SoundChannel::kPanX : SoundChannel::kPanY;
            }
        }
        return;
    }
    switch (target) {
        case ParameterCurveModifier::kTargetVolume: i.frameGain += mB; break;
        case ParameterCurveModifier::kTargetPitch: i.framePitch *= now_.output; break;
        case kTargetPanX:
            i.panXTarget = now_.output;
            i.panXBlend = 1.0f;
            break;
        case kTargetPanY:
            i.panYTarget = now_.output;
            i.panYBlend = 1.0f;
            break;
        case kTargetCutoff: SND_CombineCutOff(i, SND_Nearest(now_.output)); break;
        default:
            // The send's index comes from the step of 0x100: target 0x700 gives (0x700 - 0x500) >>
            // 8 = 2.
            if (target >= kTargetSend0 && target <= kTargetSend3) i.sendOffset[(target - kTargetSend0) >> 8] += mB;
            break;
    }
}

// ---- several places ----

namespace {

// A tracked object's world place, brought up to date; none for an object
// that left the world.
bool ObjectPlace(OBJ* o, mth::Vector3& out) {
    // The pool test comes before the others, so neither the dying test nor the transform update
    // runs on a pointer that fails it.
    if (!o || !OBJ_IsPoolObject(o) || OBJ_IsDying(o)) return false;
    OBJ_UpdateTransform(o);
    out = o->Current().position;
    return true;
}

}  // namespace

MultiPositionModifierRuntime::MultiPositionModifierRuntime(const ModifierDesc& d, SoundSystem* system)
    : ModifierRuntime(d, 10), system_(system) {}

// The references taken on tracked objects have to be given back to the system, which Clear does by
// removing each object.
MultiPositionModifierRuntime::~MultiPositionModifierRuntime() { Clear(); }

int32_t MultiPositionModifierRuntime::AddObject(OBJ* o) {
    // An object is listed once and holds one source reference, so null and duplicates are turned
    // away before the reference is taken.
    if (!o || std::find(objects_.begin(), objects_.end(), o) != objects_.end()) return 0;
    objects_.push_back(o);
    if (system_) system_->AddSourceRef(o);
    return 1;
}

int32_t MultiPositionModifierRuntime::RemoveObject(OBJ* o) {
    const auto at = std::find(objects_.begin(), objects_.end(), o);
    if (!o || at == objects_.end()) return 0;
    objects_.erase(at);
    // Matches the reference taken in AddObject, and is reached only for an object that was in the
    // list.
    if (system_) system_->DropSourceRef(o);
    return 1;
}

int32_t MultiPositionModifierRuntime::AddPoint(const mth::Vector3& p) {
    points_.push_back(p);
    return 1;
}

int32_t MultiPositionModifierRuntime::RemovePoint(const mth::Vector3& p) {
    const auto at = std::find_if(points_.begin(), points_.end(), [&](const mth::Vector3& q) {
        // Removal allows 1e-4 of difference on each axis, while FindPoint compares exactly. The
        // first match goes; points added twice are stored twice.
        return std::fabs(q.x - p.x) <= 1e-4f && std::fabs(q.y - p.y) <= 1e-4f && std::fabs(q.z - p.z) <= 1e-4f;
    });
    if (at != points_.end()) points_.erase(at);
    return 1;
}

void MultiPositionModifierRuntime::Clear() {
    // RemoveObject erases from objects_, so the loop has to walk a copy.
    for (OBJ* o : std::vector<OBJ*>(objects_)) RemoveObject(o);
    points_.clear();
}

int32_t MultiPositionModifierRuntime::FindObject(const OBJ* o) const {
    const auto at = std::find(objects_.begin(), objects_.end(), o);
    return at == objects_.end() ? -1 : int32_t(at - objects_.begin());
}

int32_t MultiPositionModifierRuntime::FindPoint(const mth::Vector3& p) const {
    const auto at = std::find_if(points_.begin(), points_.end(),
                                 [&](const mth::Vector3& q) { return q.x == p.x && q.y == p.y && q.z == p.z; });
    return at == points_.end() ? -1 : int32_t(at - points_.begin());
}

MultiPositionModifierRuntime::Centroid MultiPositionModifierRuntime::ComputeCentroid(const mth::Vector3& m) const {
    Centroid c;
    mth::Vector3 sum{};
    float weights = 0;
    auto count = [&](const mth::Vector3& p) {
        const float d = mth::MTH_Distance(p, m);
        // Places weigh by the inverse square of their distance. With places at 1 and 2 along a
        // line from the microphone the weights are 1 and 0.25, and the centre lies at 1.5 / 1.25 =
        // 1.2. Below 1e-5 the weight is 1e10, the value at that very distance.
        const float w = d < 1e-5f ? 1e10f : 1.0f / (d * d);
        sum = sum + p * w;
        weights += w;
        c.counted = true;
    };
    for (OBJ* o : objects_) {
        mth::Vector3 p;
        if (ObjectPlace(o, p))
            count(p);
        else
            c.complete = false;
    }
    for (const mth::Vector3& p : points_) count(p);
    // Without a counted place the weights sum to 0, so this returns before the division.
    if (!c.counted) return c;
    c.at = sum * (1.0f / weights);
    const float d = mth::MTH_Distance(c.at, m);
    c.weight = d < 1e-5f ? 100000.0f : 1.0f / d;
    return c;
}

bool MultiPositionModifierRuntime::Apply(SoundInstance& i) {
    GroupMixer* mixer = i.owner ? i.owner->GetMixer() : nullptr;
    const int32_t mask = i.owner ? i.owner->MapMicro(i.groupId) : 0;
    bool ok = true, contributed = false;
    mth::Vector3 sum{};
    float weights = 0;
    int32_t cursor = 0;
    while (const Microphone* m = mixer ? mixer->NextActiveMicro(cursor) : nullptr) {
        if (!SND_MaskHearsMicro(mask, *m)) continue;
        const Centroid c = ComputeCentroid(m->publishedPosition);
        if (!c.counted) continue;
        // A centre that lacks one of its objects is not used, and the false result makes Update
        // drop the objects that are gone.
        if (!c.complete) {
            ok = false;
            continue;
        }
        // The centre of each microphone counts by its inverse distance, scaled by the microphone's
        // level, so the final place leans towards the one that hears the sound best.
        const float w = SND_ScaleByMicroLevel(*m, c.weight);
        sum = sum + c.at * w;
        weights += w;
        contributed = true;
    }
    if (contributed && weights != 0) {
        i.fixedPosition = sum * (1.0f / weights);
        return ok;
    }
    i.fixedPosition = {};
    // No microphone gave a place to play from, so the gain falls by 10000 hundredths, which makes
    // the sound practically silent.
    if (!contributed) i.frameGain -= 10000;
    return ok;
}

void MultiPositionModifierRuntime::Update(SoundInstance& i) {
    if (Apply(i)) return;
    // Objects that left the world go, so that the next tick succeeds.
    for (OBJ* o : std::vector<OBJ*>(objects_)) {
        mth::Vector3 p;
        if (!ObjectPlace(o, p)) RemoveObject(o);
    }
}

void MultiPositionModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event == kModFrame && apply) Update(i);
}

// ---- the set of one instance ----

void ModifierSet::Bind(const SoundDescriptor& d, SoundInstance& instance) {
    // Runtimes and the record of the last applied frame belong to the previous descriptor, so both
    // go before the new modifiers are bound.
    runtimes_.clear();
    applied_ = false;
    instance.SetSourceOffsetFunction(nullptr, nullptr);
    for (const auto& m : d.modifiers) {
        // A null modifier ends the list: those after it get no runtime.
        if (!m) break;
        runtimes_.push_back(SND_CreateModifierRuntime(m->type, *m, instance.owner));
    }
    RunAll(kModBound, instance, true);
}

void ModifierSet::RunAll(uint32_t event, SoundInstance& instance, bool apply) {
    for (auto& r : runtimes_)
        if (r && r->Wants(event)) r->Run(event, instance, apply);
}

// A start is its frame's gain computation: a runtime that does not want
// the start takes its frame event.
void ModifierSet::RunFrame(uint32_t event, SoundInstance& instance) {
    for (auto& r : runtimes_) {
        if (!r) continue;
        if (r->Wants(event))
            r->Run(event, instance, true);
        else if (event == kModStarted && r->Wants(kModFrame))
            r->Run(kModFrame, instance, true);
    }
}

// Records the values that modifiers may change. Of the flags it keeps just the low-pass request,
// since Replay must not touch the others.
ModifierSet::Frame ModifierSet::Take(const SoundInstance& i) {
    Frame f;
    f.frameGain = i.frameGain;
    f.frameGainExtra = i.frameGainExtra;
    f.framePitch = i.framePitch;
    f.panXTarget = i.panXTarget;
    f.panXBlend = i.panXBlend;
    f.panYTarget = i.panYTarget;
    f.panYBlend = i.panYBlend;
    std::copy(i.sendOffset, i.sendOffset + 4, f.sendOffset);
    std::copy(i.outputOffset, i.outputOffset + 5, f.outputOffset);
    f.lowPass = i.flags & kLowPassRequested;
    f.channels = i.channels;
    return f;
}

void ModifierSet::Notify(uint32_t event, SoundInstance& instance, uint32_t frameSerial) {
    if (runtimes_.empty()) return;
    const bool frameRun = event == kModFrame || event == kModStarted;
    if (!frameRun) {
        // Other events, such as a stop, run at once and stay out of the before and after records,
        // so Replay does not undo them.
        RunAll(event, instance, true);
        return;
    }
    if (applied_ && appliedSerial_ == frameSerial) {
        // This frame's values are already in the instance. A start still has to reach the runtimes
        // that want it, so they change state without adding their values a second time.
        if (event == kModStarted) RunAll(event, instance, false);
        return;
    }
    // Each runtime saves its state before the run, so that Replay can begin the same frame again
    // from the same point.
    for (auto& r : runtimes_)
        if (r) r->Keep();
    before_ = Take(instance);
    RunFrame(event, instance);
    after_ = Take(instance);
    applied_ = true;
    appliedSerial_ = frameSerial;
    appliedEvent_ = event;
}

void ModifierSet::Replay(SoundInstance& i) {
    if (!applied_) return;
    // What the run added is taken back; what came after it stays.
    i.frameGain -= after_.frameGain - before_.frameGain;
    // Offsets are undone by difference. If the run took an offset from 0 to -600 and something
    // later made it -700, -100 remains.
    for (int k = 0; k < 4; ++k) i.sendOffset[k] -= after_.sendOffset[k] - before_.sendOffset[k];
    for (int k = 0; k < 5; ++k) i.outputOffset[k] -= after_.outputOffset[k] - before_.outputOffset[k];
    // Pitch is a product, so it is undone by ratio: before 1, after 2 and now 3 leaves 1.5. An
    // after value of 0 cannot be divided out and is left alone.
    if (after_.framePitch != 0.0f) i.framePitch = i.framePitch / after_.framePitch * before_.framePitch;
    // Pan targets and blends are assigned by the modifiers, not added up, so the values from
    // before are put back whole.
    i.panXTarget = before_.panXTarget;
    i.panXBlend = before_.panXBlend;
    i.panYTarget = before_.panYTarget;
    i.panYBlend = before_.panYBlend;
    i.frameGainExtra = before_.frameGainExtra;
    i.flags = (i.flags & ~kLowPassRequested) | before_.lowPass;
    for (SoundChannel& c : i.channels) {
        int32_t added[6] = {};  // gain, then the five feed offsets
        auto count = [&](const std::vector<SoundChannel>& list, int32_t sign) {
            for (const SoundChannel& a : list) {
                // Channels are matched by index, not by position in the list. One that appeared
                // during the run has no entry before it, so its whole gain counts as added.
                if (a.index != c.index) continue;
                added[0] += sign * a.gain;
                for (int k = 0; k < 5; ++k) added[1 + k] += sign * a.speakerOffset[k];
            }
        };
        count(after_.channels, 1);
        count(before_.channels, -1);
        c.gain -= added[0];
        for (int k = 0; k < 5; ++k) c.speakerOffset[k] -= added[1 + k];
    }
    // Winding back keeps time-driven modifiers from moving on twice within one frame.
    for (auto& r : runtimes_)
        if (r) r->Restore();
    // Fresh records are taken around the new run, so a further Replay in the same frame undoes
    // this one. The original event is used again, so a start is replayed as a start.
    before_ = Take(i);
    RunFrame(appliedEvent_, i);
    after_ = Take(i);
}

}  // namespace snd
