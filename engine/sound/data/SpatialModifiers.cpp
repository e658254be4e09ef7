/*
 * Turns the place and motion of a sound relative to the listening microphones into pitch, pan,
 * gain and low-pass cut-off. Each modifier's Run answers events: some prepare state when bound,
 * and all do their work on a frame event with apply set. Results are folded into the instance's
 * frame fields rather than replacing them: pitch multiplies, gains add up and the lowest cut-off
 * wins. Where several microphones listen, pitch, pan and cut-off curves are averaged with nearer
 * microphones counting more, while rolloff and cone take the loudest. The rolloff modifier also
 * registers the source offset function that gives a sound its extent.
 */
#include "sound/data/SpatialModifiers.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/math/Curve.h"
#include "core/math/Matrix4.h"
#include "core/Random.h"
#include "sound/data/Modifiers.h"
#include "sound/data/SoundDataKinds.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundFile.h"

namespace snd {

namespace {

// Below this distance a direction has no meaning and 1 / distance would blow up, so a fixed weight
// stands in. It equals 1 / kNear, which keeps the weights continuous at the border.
constexpr float kNear = 0.00001f;
constexpr float kNearWeight = 100000.0f;

float FirstX(const mth::Curve& c) { return c.xMin; }
float LastX(const mth::Curve& c) { return c.xMax; }
// Converts decibels to the hundredths that gains are kept in: -6.5 becomes -650.
int32_t Level(float decibels) { return SND_Nearest(decibels * 100.0f); }

}  // namespace

// Here frameGainExtra holds the frame's cut-off in hertz, with 0 or less meaning none yet. Calls
// may come in any order: 8000 followed by 12000 stays 8000, and so does the reverse.
void SND_CombineCutOff(SoundInstance& i, int32_t hz) {
    if (i.frameGainExtra > 0) hz = std::min(hz, i.frameGainExtra);
    i.frameGainExtra = std::clamp(hz, 50, 20000);
}

float SND_ClampedCurve(const mth::Curve& c, float x) {
    // The ends are sorted first because std::clamp needs its lower bound not to exceed its upper
    // one.
    const float lo = std::min(c.xMin, c.xMax), hi = std::max(c.xMin, c.xMax);
    return mth::MTH_CurveEvaluate(&c, std::clamp(x, lo, hi));
}

// Channels are stored in the order of the mask's bits, so the centre's index is the number of bits
// set below 0x4. A mask of 0x3F gives 2. Sounds of one or two channels, or without a centre bit,
// give -1.
int32_t SND_CentreChannel(const SoundInstance& i) {
    const SoundFile* f = i.channelCount > 2 ? i.GetFormat() : nullptr;
    if (!f || !(f->channelMask & 0x4)) return -1;
    return std::popcount(f->channelMask & 0x3u);
}

// Without any of the low nine bits the mask takes every channel. Bits 0 to 7 pick channels by
// index, and bit 8 picks the centre wherever the format puts it: 0x100 with the centre at 2 takes
// channel 2 alone.
bool SND_MaskTakesChannel(uint32_t mask, uint32_t channel, int32_t centre) {
    if (!(mask & 0x1FF)) return true;
    if ((mask & 0x100) && centre >= 0 && channel == uint32_t(centre)) return true;
    return channel < 8 && (mask & (1u << channel));
}

// ---- Doppler ----

DopplerModifierRuntime::DopplerModifierRuntime(const DopplerModifier& d) : ModifierRuntime(d, 3) {}

void DopplerModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event != kModFrame || !apply) return;
    const auto& d = static_cast<const DopplerModifier&>(*desc);
    const mth::Curve* pitchCurve = d.pitchCurveRef.Get();
    const mth::Curve* volumeCurve = d.volumeCurveRef.Get();
    const float doppler = i.owner ? i.owner->doppler : 1.0f;
    float weights = 0, factors = 0;
    // Silence is the starting point for the maximum below, so an instance that no microphone hears
    // gets silence added to its gain.
    int32_t volume = SND_LevelSilence;
    SND_ForEachListeningMicro(i, [&](const Microphone& m) {
        const mth::Vector3 dv = i.position - m.publishedPosition;
        const float dist = mth::MTH_Norm(dv);
        float factor = 1.0f, weight = kNearWeight, relative = 0.0f;
        if (dist >= kNear) {
            weight = 1.0f / dist;
            // dv runs from microphone to sound and v is the microphone's velocity relative to the
            // sound, so a positive product means that they are closing in.
            const mth::Vector3 v = m.publishedVelocity - i.velocity;
            const float radial = mth::MTH_Dot(v, dv);
            // This is the full relative speed, with only its sign taken from the approach; it
            // feeds the volume curve. The pitch curve is read at the speed along the line between
            // the two instead.
            relative = radial < 0 ? -mth::MTH_Norm(v) : mth::MTH_Norm(v);
            if (pitchCurve) {
                factor = mth::MTH_CurveEvaluate(pitchCurve, radial / dist);
            } else {
                // Both terms carry a factor of the distance, which cancels in the quotient. A
                // sound 10 away that nears a still microphone at 30 has radial 300 and denominator
                // 3000, so the factor is 1.1 with scale and doppler at 1.
                const float denominator = 300.0f * dist - mth::MTH_Dot(m.publishedVelocity, dv);
                factor = denominator == 0 ? 1.0f + d.scale * doppler : 1.0f + d.scale * doppler * radial / denominator;
            }
            factor = std::clamp(factor, d.minFactor, d.maxFactor);
        }
        weight = SND_ScaleByMicroLevel(m, weight);
        weights += weight;
        factors += weight * factor;
        if (volumeCurve)
            volume = std::max(volume, m.def.level + Level(mth::MTH_CurveEvaluate(volumeCurve, relative)));
        else
            volume = 0;
    });
    // With no weight at all the pitch is left as it was, which also avoids dividing by zero.
    if (weights != 0) {
        const float p = i.framePitch * (factors / weights);
        // Not a number falls to 0 with the negative products.
        i.framePitch = p > 10.0f ? 10.0f : p > 0 ? p : 0.0f;
    }
    i.frameGain += volume;
}

// ---- pan ----

namespace {

constexpr uint32_t kPanByPlace = 0x10000;    // the instance's and channels' flag: pans from places
constexpr uint32_t kPanBase = 0x20000;       // a channel's: its base pan
constexpr uint32_t kPanFarther = 0x80000;    // a channel's: the distance blend turned round
constexpr uint32_t kPanRandom = 0x100000;    // base pans drawn within the random ranges
constexpr uint32_t kPanNoRange = 0x200000;   // the microphones' range inserts passed over

}  // namespace

PanModifierRuntime::PanModifierRuntime(const PanModifier& d) : ModifierRuntime(d, 3) {}

const PanModifier& PanModifierRuntime::Desc() const { return static_cast<const PanModifier&>(*desc); }

// Finds the pan of a point on one microphone axis from the cosine h between the axis and the
// direction to the point. The result u, from -1 to 1, is then mapped to the descriptor's range:
// with a minimum of 0 and a maximum of 1, a u of 0.5 gives 0.75.
PanModifierRuntime::AxisPan PanModifierRuntime::PanOf(const mth::Vector3& p, const Microphone& m, uint32_t k,
                                                      float surround) const {
    // No microphone group carries pan parameters: the descriptor's axes.
    const PanModifier::Axis& a = Desc().axes[k];
    const float half = (a.maximum - a.minimum) * 0.5f, centre = (a.maximum + a.minimum) * 0.5f;
    AxisPan out;
    const mth::Vector3 v = p - m.publishedPosition;
    const float dist = mth::MTH_Norm(v);
    if (dist < kNear) {
        out.weight = kNearWeight;
        return out;
    }
    out.distance = std::min(dist, 100000.0f);
    // Past the distance limit the weight is 0, so such a microphone has no say in the average.
    out.weight = dist > 100000.0f ? 0.0f : 1.0f / dist;
    const float h = mth::MTH_Dot(v * (1.0f / dist), mth::MTH_Normalized(m.publishedOrientation.Row(int(k))));
    const float inside = m.def.panCosInside[k], outside = m.def.panCosOutside[k];
    float u = 0;
    // Inside the inner cosine lies a dead zone, beyond the outer one the pan is full. With 0.2 and
    // 0.8, an h of 0.5 gives 0.5. The division is reached just when h lies strictly between the
    // two, so their difference cannot be 0.
    if (std::fabs(h) <= inside)
        u = 0;
    else if (h >= outside)
        u = 1;
    else if (h <= -outside)
        u = -1;
    else
        u = (h > 0 ? h - inside : h + inside) / (outside - inside);
    u = std::clamp(u * surround * a.spread, -1.0f, 1.0f);
    out.pan = u * half + centre;
    return out;
}

void PanModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    const PanModifier& d = Desc();
    const uint32_t n = std::clamp<uint32_t>(i.channelCount, 1, kChannels);
    // Base pans are settled once per binding. Drawing the random ones in each frame would make the
    // sound jump about.
    if (event == kModBound) {
        std::fill(&current_[0][0], &current_[0][0] + 2 * kChannels, 0.0f);
        i.panXTarget = i.panYTarget = 0;
        i.panXBlend = i.panYBlend = 1;
        for (uint32_t ch = 0; ch < n; ++ch) {
            // A single-channel sound is steered by the descriptor's own flags, a multichannel one
            // by each channel's.
            const uint32_t flags = i.channelCount > 1 ? d.channelFlags[ch] : d.flags;
            if (flags & kPanRandom) {
                base_[0][ch] = d.randomXMin + MTH_NextRandTableValue() * (d.randomXMax - d.randomXMin);
                base_[1][ch] = d.randomYMin + MTH_NextRandTableValue() * (d.randomYMax - d.randomYMin);
            } else {
                base_[0][ch] = d.axes[0].pan[ch];
                base_[1][ch] = d.axes[1].pan[ch];
            }
            if (i.channelCount > 1) {
                SoundChannel& c = i.GetChannel(ch);
                c.panX = c.panY = 0;
            }
        }
        return;
    }
    if (event == kModFrame && apply) Frame(i);
}

void PanModifierRuntime::Frame(SoundInstance& i) {
    const PanModifier& d = Desc();
    const uint32_t n = std::clamp<uint32_t>(i.channelCount, 1, kChannels);
    const float surround = i.owner ? i.owner->surround : 1.0f;
    float weights[kChannels] = {}, sums[2][kChannels] = {};
    SND_ForEachListeningMicro(i, [&](const Microphone& m) {
        const MicroInsert* range = (d.flags & kPanNoRange) ? nullptr : m.def.FindInsert(2);
        const mth::Vector3& at = m.publishedPosition;
        AxisPan whole[2];
        // Worked out once per microphone and shared by the channels that have no position of their
        // own.
        if (d.flags & kPanByPlace)
            for (uint32_t k = 0; k < 2; ++k) whole[k] = PanOf(i.position + i.GetSourceOffset(at, -1), m, k, surround);
        for (uint32_t ch = 0; ch < n; ++ch) {
            const uint32_t flags = i.channelCount > 1 ? d.channelFlags[ch] : d.flags;
            const SoundChannel* c = i.channelCount > 1 ? i.FindChannel(ch) : nullptr;
            const bool own = c && (c->flags & SoundChannel::kOwnPosition);
            float pan[2], weight;
            if (d.flags & kPanByPlace) {
                AxisPan p[2] = {whole[0], whole[1]};
                if (own && (flags & kPanByPlace))
                    for (uint32_t k = 0; k < 2; ++k) p[k] = PanOf(c->position + i.GetSourceOffset(at, int32_t(ch)), m, k, surround);
                // Both axes measure the same point, so their weights are equal and the first one
                // serves for both.
                weight = p[0].weight;
                for (uint32_t k = 0; k < 2; ++k) {
                    const float computed = p[k].pan;
                    // Bits 16 and 17 choose the source of the pan: kPanByPlace alone takes the
                    // computed pan, kPanBase alone the base pan, both together blend the two by
                    // distance, and neither gives 0.
                    switch ((flags >> 16) & 3) {
                        case 1: pan[k] = computed; break;
                        case 2: pan[k] = base_[k][ch]; break;
                        case 3: {
                            const float dist = p[k].distance;
                            // near is the share of the base pan: 1 up to nearDistance, 0 past
                            // farDistance. With 10 and 30, a distance of 20 gives 0.5. If
                            // farDistance does not exceed nearDistance the blend becomes a plain
                            // switch at farDistance, without a division by zero.
                            float near = 1;
                            if (dist > d.farDistance)
                                near = 0;
                            else if (dist > d.nearDistance && d.farDistance > d.nearDistance)
                                near = (d.farDistance - dist) / (d.farDistance - d.nearDistance);
                            if (flags & kPanFarther) near = 1 - near;
                            float blended = computed + near * (base_[k][ch] - computed);
                            // amount sets how far the blend may pull away from the computed pan.
                            // With computed 0.8, base 0 and near 0.5 the blend is 0.4, and an
                            // amount of 0.5 brings it back to 0.6.
                            blended = computed + d.axes[k].amount * (blended - computed);
                            pan[k] = std::clamp(blended, -1.0f, 1.0f);
                            break;
                        }
                        default: pan[k] = 0; break;
                    }
                }
            } else {
                const mth::Vector3 from = (own ? c->position : i.position) + i.GetSourceOffset(at, own ? int32_t(ch) : -1);
                const float dist = mth::MTH_Distance(from, at);
                // Without a range insert distance does not matter here, so microphones differ in
                // weight by their level alone.
                weight = !range || dist < kNear ? kNearWeight : 1.0f / dist;
                for (uint32_t k = 0; k < 2; ++k) pan[k] = (flags & kPanBase) ? base_[k][ch] : 0.0f;
            }
            if (range) range->Apply(pan[0], pan[1]);
            weight = SND_ScaleByMicroLevel(m, weight);
            weights[ch] += weight;
            for (uint32_t k = 0; k < 2; ++k) sums[k][ch] += weight * pan[k];
        }
    });
    bool any = false;
    for (uint32_t ch = 0; ch < n; ++ch) any = any || weights[ch] != 0;
    // When nothing was weighed, the pans of the last frame stay in force. The same holds below for
    // a single channel without weight.
    if (!any) return;
    for (uint32_t ch = 0; ch < n; ++ch)
        if (weights[ch] != 0)
            for (uint32_t k = 0; k < 2; ++k) current_[k][ch] = sums[k][ch] / weights[ch];
    // The instance itself takes the first channel's pan, which is all that a single-channel sound
    // needs.
    i.panXTarget = current_[0][0];
    i.panYTarget = current_[1][0];
    i.panXBlend = i.panYBlend = 1;
    if (i.channelCount <= 1) return;
    for (uint32_t ch = 0; ch < n; ++ch) {
        SoundChannel& c = i.GetChannel(ch);
        c.panX = current_[0][ch];
        c.panY = current_[1][ch];
        c.panXWeight = c.panYWeight = 1;
        c.flags |= SoundChannel::kPanX | SoundChannel::kPanY;
    }
}

// ---- rolloff ----

RolloffModifierRuntime::RolloffModifierRuntime(const RolloffModifier& d) : ModifierRuntime(d, 3) {}

const RolloffModifier& RolloffModifierRuntime::Desc() const { return static_cast<const RolloffModifier&>(*desc); }

// Gives the step from the sound's position to the point of its extent nearest the microphone. Mode
// bit 0 makes the extent a line along the one axis picked by bits 1 to 3; otherwise it is a box.
// self is the runtime that Run registered.
mth::Vector3 RolloffModifierRuntime::SourceOffset(const void* self, const SoundInstance& i, const mth::Vector3& micro,
                                                  int32_t channel) {
    const RolloffModifier& d = static_cast<const RolloffModifierRuntime*>(self)->Desc();
    const SoundChannel* c = channel >= 0 ? i.FindChannel(uint32_t(channel)) : nullptr;
    const mth::Vector3 base = c && (c->flags & SoundChannel::kOwnPosition) ? c->position : i.position;
    mth::Vector3 rows[3];
    i.OrientationRows(rows);
    if (d.mode & 1) {
        if (d.sourceLength == 0) return {};
        const int axis = (d.mode & 2) ? 0 : (d.mode & 4) ? 1 : (d.mode & 8) ? 2 : -1;
        if (axis < 0) return {};
        const float half = std::fabs(d.sourceLength) * 0.5f;
        // On a line of length 10, a microphone 3 along the axis is matched by the point at 3, and
        // one at 8 by the end at 5. This relies on rows of unit length.
        const float e = std::clamp(mth::MTH_Dot(rows[axis], micro - base), -half, half);
        return rows[axis] * e;
    }
    mth::Vector3 offset{};
    for (uint32_t k = 0; k < 3; ++k) {
        // Axes whose bit is set are left out because Attenuation measures them by projection,
        // without the offset.
        if (d.mode & (2u << k)) continue;
        const float reach = std::fabs(d.distances[k][0]);
        offset += rows[k] * std::clamp(mth::MTH_Dot(rows[k], micro - base), -reach, reach);
    }
    return offset;
}

// A curve, if there is one, replaces the formula. Otherwise the level is 0 up to the first
// distance, falls with the logarithm up to the second, and then either holds at a fixed level or
// runs linearly in gain to 0 at the third. In the logarithmic part, rolloff 1 and exponent 2 give
// about -602 for each doubling of the distance.
int32_t RolloffModifierRuntime::AxisAttenuation(uint32_t k, float distance) {
    const RolloffModifier& d = Desc();
    if (const mth::Curve* c = d.curveRefs[k].Get()) return Level(SND_ClampedCurve(*c, distance));
    const float n = d.distances[k][0], e = d.distances[k][1], f = d.distances[k][2];
    // The microphone group's distance weighting would scale these; no
    // group carries one.
    const float g = 1.0f;
    const float rolloff = rolloff_;
    if (distance <= n) return 0;
    if (distance <= e) return SND_Nearest(rolloff * 1000.0f * SND_FastLog10(n / distance) * d.exponents[k] * g);
    if (f <= 0) return SND_LinearToMillibels(d.levels[k]);
    const float K = rolloff * g;
    float gain;
    // The descriptor's stored slope and level fit a rolloff of 1; any other value needs them
    // worked out anew.
    if (std::fabs(K - 1.0f) <= 1e-7f) {
        gain = (e - distance) * d.slopes[k] + d.levels[k];
    } else {
        Far& c = far_[k];
        const float power = d.exponents[k] * K;
        // Written as a negated comparison so that a value that is not a number counts as moved and
        // forces a fresh result.
        auto moved = [](float a, float b) { return !(std::fabs(a - b) <= 1e-7f); };
        if (!c.valid || moved(c.power, power) || moved(c.nearDistance, n) || moved(c.middle, e) || moved(c.far, f)) {
            c = {true, power, n, e, f, 0, 0};
            // Half the power is used because this is a linear gain, where the part before works in
            // levels; the two then meet at the middle distance. With distances 1, 10 and 30 and
            // power 2 the level is 0.1 and the slope 0.005, so the gain at 20 is 0.05.
            c.level = std::pow(n / e, power * 0.5f);
            c.slope = c.level / (f - e);
        }
        gain = (e - distance) * c.slope + c.level;
    }
    return SND_LinearToMillibels(gain);
}

// Bit 0 measures one straight distance with the first axis's settings. Otherwise each axis picked
// by bits 1 to 3 is measured by projection and the levels add up: mode 0x6 with -300 and -600
// gives -900. With none of these bits there is no attenuation.
int32_t RolloffModifierRuntime::Attenuation(const SoundInstance& i, const mth::Vector3& p, const mth::Vector3& offset,
                                            const mth::Vector3& micro) {
    const RolloffModifier& d = Desc();
    if (d.mode & 1) return AxisAttenuation(0, mth::MTH_Distance(micro, p + offset));
    if (!(d.mode & 0xE)) return 0;
    mth::Vector3 rows[3];
    i.OrientationRows(rows);
    int32_t sum = 0;
    for (uint32_t k = 0; k < 3; ++k)
        if (d.mode & (2u << k)) sum += AxisAttenuation(k, std::fabs(mth::MTH_Dot(rows[k], micro - p)));
    return sum;
}

void RolloffModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event == kModBound) {
        i.SetSourceOffsetFunction(&RolloffModifierRuntime::SourceOffset, this);
        return;
    }
    if (event != kModFrame || !apply) return;
    // Has to be set before heard is called, because AxisAttenuation reads it.
    rolloff_ = i.owner ? i.owner->rolloff : 1.0f;
    auto heard = [&](const mth::Vector3& p) {
        int32_t best = SND_LevelSilence;
        SND_ForEachListeningMicro(i, [&](const Microphone& m) {
            const mth::Vector3& at = m.publishedPosition;
            best = std::max(best, m.def.level + Attenuation(i, p, i.GetSourceOffset(at, -1), at));
        });
        return best;
    };
    // The whole level goes on the instance and so reaches every channel; the loop below corrects
    // the channels that need another one. With a whole of -600, a channel that should have -200
    // gets +400, and one outside the selection gets +600 to end at 0.
    const int32_t whole = heard(i.position);
    i.frameGain += whole;
    if (i.channelCount <= 1) return;
    const int32_t centre = SND_CentreChannel(i);
    for (uint32_t ch = 0; ch < i.channelCount; ++ch) {
        const bool taken = SND_MaskTakesChannel(desc->channelMask, ch, centre);
        const SoundChannel* known = i.FindChannel(ch);
        const bool own = known && (known->flags & SoundChannel::kOwnPosition);
        if (taken && !own) continue;
        SoundChannel& c = i.GetChannel(ch);
        // Outside the selection the channel keeps its level; placed on
        // its own, it takes its own distance's.
        c.gain += (taken ? heard(c.position) : 0) - whole;
        c.flags |= SoundChannel::kOwnGain;
    }
}

// ---- distance low-pass ----

DistanceFilterModifierRuntime::DistanceFilterModifierRuntime(const DistanceFilterModifier& d) : ModifierRuntime(d, 3) {}

void DistanceFilterModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    const auto& d = static_cast<const DistanceFilterModifier&>(*desc);
    if (event == kModBound) {
        i.flags |= kLowPassRequested;
        return;
    }
    if (event != kModFrame || !apply) return;
    // Capped before the conversion, since a larger unsigned value would turn negative.
    int32_t r = int32_t(std::min<uint32_t>(d.cutoff, INT32_MAX));
    if (const mth::Curve* c = d.curveRef.Get()) {
        float weights = 0, sum = 0;
        SND_ForEachListeningMicro(i, [&](const Microphone& m) {
            const mth::Vector3& at = m.publishedPosition;
            const float dist = std::max(mth::MTH_Distance(at, i.position + i.GetSourceOffset(at, -1)), kNear);
            const float w = SND_ScaleByMicroLevel(m, 1.0f / dist);
            weights += w;
            // Two microphones of equal level at distances 1 and 3 that read 12000 and 4000 have
            // weights 1 and 1/3, which gives 10000.
            sum += w * SND_ClampedCurve(*c, dist);
        });
        if (weights != 0) r = std::clamp(SND_Nearest(sum / weights), 50, 20000);
    }
    if ((d.channelMask & DistanceFilterModifier::kUseOcclusion) && SoundSystem::occlusionFrequency) {
        const uint32_t q = SoundSystem::occlusionFrequency(&i);
        // An answer of 0 means no occlusion cut-off. Other values are kept from going below the
        // descriptor's lowest: 300 with a lowest of 1000 gives 1000.
        if (q != 0) {
            const int32_t lowest = int32_t(std::min<uint32_t>(d.lowestOcclusionCutoff, 20000));
            SND_CombineCutOff(i, std::clamp(int32_t(std::min<uint32_t>(q, 20000)), lowest, 20000));
        }
    }
    SND_CombineCutOff(i, r);
}

// ---- cone ----

ConeModifierRuntime::ConeModifierRuntime(const ConeModifier& d) : ModifierRuntime(d, 3) {}

void ConeModifierRuntime::AtCosine(float c, int32_t& level, int32_t& cutOff) const {
    const auto& d = static_cast<const ConeModifier&>(*desc);
    const mth::Curve* v = d.volumeCurveRef.Get();
    const mth::Curve* f = d.cutoffCurveRef.Get();
    if (c >= d.innerCos) {
        level = v ? Level(mth::MTH_CurveEvaluate(v, FirstX(*v))) : 0;
        cutOff = f ? SND_Nearest(mth::MTH_CurveEvaluate(f, FirstX(*f))) : 20000;
    } else if (c >= d.outerCos) {
        const float b = std::clamp((c - d.innerCos) / (d.outerCos - d.innerCos), 0.0f, 1.0f);
        level = v ? Level(SND_ClampedCurve(*v, b)) : SND_Nearest(-10000.0f * b);
        cutOff = f ? SND_Nearest(SND_ClampedCurve(*f, b)) : SND_Nearest(20000.0f * (1.0f - b));
    } else {
        level = v ? Level(mth::MTH_CurveEvaluate(v, LastX(*v))) : SND_LevelSilence;
        cutOff = f ? SND_Nearest(mth::MTH_CurveEvaluate(f, LastX(*f))) : 50;
    }
}

void ConeModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    const auto& d = static_cast<const ConeModifier&>(*desc);
    if (event == kModBound) {
        if (d.cutoffCurveRef) i.flags |= kLowPassRequested;
        return;
    }
    if (event != kModFrame || !apply) return;
    mth::Vector3 rows[3];
    i.OrientationRows(rows);
    // The cone's axis is given in the sound's own frame and turned into world space here. It is
    // scaled to unit length because AtCosine expects a true cosine.
    mth::Vector3 axis = rows[0] * d.orientation[0] + rows[1] * d.orientation[1] + rows[2] * d.orientation[2];
    const float length = mth::MTH_Norm(axis);
    if (length > 0) axis = axis * (1.0f / length);
    int32_t result = SND_LevelSilence;
    float weights = 0, cutOffs = 0;
    SND_ForEachListeningMicro(i, [&](const Microphone& m) {
        const mth::Vector3& at = m.publishedPosition;
        const mth::Vector3 v = at - (i.position + i.GetSourceOffset(at, -1));
        const float dist = mth::MTH_Norm(v);
        // A microphone at the source itself has no direction and counts as straight in front.
        float cosine = 1.0f, w = kNearWeight;
        if (dist > kNear) {
            w = 1.0f / dist;
            cosine = mth::MTH_Dot(axis, v) / dist;
        }
        w = SND_ScaleByMicroLevel(m, w);
        int32_t level, cutOff;
        AtCosine(cosine, level, cutOff);
        result = std::max(result, level);
        weights += w;
        cutOffs += w * float(cutOff);
    });
    if (weights != 0) SND_CombineCutOff(i, SND_Nearest(cutOffs / weights));
    i.frameGain += result;
    // With none of the low nine bits set every channel is taken, so there is nothing to undo.
    if (i.channelCount < 2 || !(desc->channelMask & 0x1FF)) return;
    const int32_t centre = SND_CentreChannel(i);
    for (uint32_t ch = 0; ch < i.channelCount; ++ch) {
        if (SND_MaskTakesChannel(desc->channelMask, ch, centre)) continue;
        SoundChannel& c = i.GetChannel(ch);
        // Cancels the cone's gain, already put on the whole instance, for a channel outside the
        // selection.
        c.gain -= result;
        c.flags |= SoundChannel::kOwnGain;
    }
}

// ---- microphone directivity ----

MicDirectivityModifierRuntime::MicDirectivityModifierRuntime(const ModifierDesc& d) : ModifierRuntime(d, 2) {}

void MicDirectivityModifierRuntime::Run(uint32_t event, SoundInstance& i, bool apply) {
    if (event != kModFrame || !apply) return;
    int32_t volume = 0, cutOff = 20000;
    SND_ForEachListeningMicro(i, [&](const Microphone& m) {
        const MicroInsert* insert = m.def.FindInsert(1);
        if (!insert) return;
        const mth::Vector3 d = i.position - m.publishedPosition;
        const float dist = mth::MTH_Norm(d);
        const mth::Vector3 sight = m.publishedOrientation.Row(1);
        const float lengths = dist * mth::MTH_Norm(sight);
        const float theta =
            lengths > 0 ? std::acos(std::clamp(mth::MTH_Dot(sight, d) / lengths, -1.0f, 1.0f)) * 57.29578f : 0.0f;
        const float angle = theta == 0 ? 0.0f : theta >= 180.0f ? 180.0f : -theta;
        const mth::Curve* c[4];
        // The first two curves give level and cut-off by angle, the last two by distance. Each
        // distance curve is used just together with its angle curve: levels add up, while of two
        // cut-offs the lower is taken.
        for (int k = 0; k < 4; ++k) c[k] = insert->curves[k].Get();
        if (c[0]) volume = Level(SND_ClampedCurve(*c[0], angle)) + (c[2] ? Level(SND_ClampedCurve(*c[2], dist)) : 0);
        if (c[1]) {
            i.flags |= kLowPassRequested;
            float hz = SND_ClampedCurve(*c[1], angle);
            if (c[3]) hz = std::min(hz, SND_ClampedCurve(*c[3], dist));
            cutOff = std::clamp(SND_Nearest(hz), 50, 20000);
        }
    });
    i.frameGain += volume;
    SND_CombineCutOff(i, cutOff);
}

}  // namespace snd
