/*
 * Records the paths of a set of moving points in ring buffers and turns each ring into a textured
 * ribbon. Load reads the settings and Prepare clamps them and allocates the rings, without which
 * Step and FillGeometry do nothing. Each Step writes one sample a trail, a pair of edge points,
 * and ages the fades; FillGeometry joins the samples from the oldest, at writeIndex, to the
 * newest. The trails share writeIndex, the timing and the flags, but each has its own state, which
 * Step and TrailCommand change.
 */
#include "render/effects/TrailBone.h"

#include <algorithm>
#include <cmath>

#include "core/StreamReader.h"
#include "render/device/RenderUtil.h"

using mth::Vector3;

namespace {

uint8_t AlphaByte(float a) {
    if (a >= 1.0f) return 255;
    if (a <= 0.0f) return 0;
    return uint8_t(std::lround(a * 255.0f));
}

Z3D_TRGBoneSample Mix(const Z3D_TRGBoneSample& p, float wp, const Z3D_TRGBoneSample& q, float wq) {
    return {p.a * wp + q.a * wq, p.b * wp + q.b * wq};
}

}  // namespace

// Below version 8 nothing is read and the object stays as it was. The count is checked before
// anything is allocated from it. A false return can leave the fields partly filled; after a true
// one Prepare is still needed to create the rings.
bool Z3D_TRGQuorlData::Load(StreamReader& r, uint32_t version) {
    if (version < 8) return true;
    uint32_t count = 0;
    if (!r.ReadU32(flags) || !r.ReadF32(samplePeriod) || !r.ReadU32(exponent) || !r.ReadU32(count) ||
        !r.ReadU32(directionMode) || !r.ReadU32(colour))
        return false;
    if (count > MaxTrails) return false;
    trailCount = count;
    if (trailCount != 0) AllocateTrails();
    if (version > 11 && (!r.ReadF32(globalFadeLength) || !r.ReadF32(segmentFadeLength) || !r.ReadF32(mappingScale)))
        return false;
    if (version > 12 && !r.ReadU32(mappingMode)) return false;
    if (version > 13 && !r.ReadF32(widthScaleFactor)) return false;
    for (Z3D_TRGBoneTrail& t : trails) {
        if (!r.ReadU32(t.bone) || !r.ReadF32(t.width)) return false;
        if (version > 8) {
            for (float* f : {&t.offset.x, &t.offset.y, &t.offset.z, &t.direction.x, &t.direction.y, &t.direction.z})
                if (!r.ReadF32(*f)) return false;
        }
    }
    return true;
}

void Z3D_TRGQuorlData::AllocateTrails() { trails.assign(trailCount, Z3D_TRGBoneTrail{}); }

void Z3D_TRGQuorlData::AllocateSamples() {
    samples.assign(size_t(trailCount) * MaxSamples, {});
    lengths.assign(size_t(trailCount) * MaxSamples, 0.0f);
    segmentAlphas.assign(size_t(trailCount) * MaxSamples, 0.0f);
    smoothed.assign(size_t(trailCount) * MaxSmoothed, {});
}

void Z3D_TRGQuorlData::FreeSamples() {
    samples.clear();
    lengths.clear();
    segmentAlphas.clear();
    smoothed.clear();
}

// Restarts the global fade from the colour's top byte, at a rate that reaches zero after
// globalFadeLength. A top byte of 128 gives 0.502, and a length of 2 then a rate of 0.251. With a
// length of zero the alpha does not fall.
void Z3D_TRGQuorlData::RecomputeGlobal() {
    globalAlpha = float(colour >> 24) / 255.0f;
    globalFadeRate = globalFadeLength != 0 ? globalAlpha / globalFadeLength : 0.0f;
}

// Discards the recorded samples and sends the trails back to Starting. writeIndex is not reset and
// may lie past a smaller ring, which is why Step and FillGeometry take it modulo n.
void Z3D_TRGQuorlData::Prepare() {
    trailCount = std::clamp(trailCount, 1u, MaxTrails);
    exponent = std::clamp(exponent, 1u, 8u);
    if (trails.size() != trailCount) trails.resize(trailCount);
    FreeSamples();
    AllocateSamples();
    for (Z3D_TRGBoneTrail& t : trails) {
        t.frozenSlot = 0;
        t.state = Z3D_TRGBoneTrail::Starting;
        t.frozen = {};
    }
    RecomputeGlobal();
    segmentFadeRate = segmentFadeLength != 0 ? 1.0f / segmentFadeLength : 0.0f;
}

// Gives the trail's point in world space and the direction its width runs in. Modes 3 to 6 cross
// an axis with the movement since previous, which sets the width at right angles to the path; the
// others use the axis itself. Mode 3 takes its axis from the camera, so world does not turn it.
void Z3D_TRGQuorlData::TrailPoint(const Z3D_TRGBoneTrail& t, Vector3& p, Vector3& d, const Vector3& previous) const {
    switch (directionMode) {
    case 0:
    case 6: d = {0, 0, 1}; break;
    case 1:
    case 5: d = {0, 1, 0}; break;
    case 3: d = camera.Row(2); break;  // the view axis
    case 7: d = mth::MTH_Normalized(t.direction); break;
    default: d = {1, 0, 0}; break;
    }
    p = mth::MTH_MulVector3x3(t.offset, world) + world.Translation();
    if (directionMode != 3) d = mth::MTH_MulVector3x3(d, world);
    if (directionMode >= 3 && directionMode <= 6) d = mth::MTH_Normalized(mth::MTH_Cross(d, p - previous));
}

void Z3D_TRGQuorlData::Step(float dt) {
    if (trailCount == 0 || samples.empty()) return;
    const uint32_t n = RingSize();
    ++stepCounter;
    if (flags & FlagGlobalFade) globalAlpha = std::max(0.0f, globalAlpha - globalFadeRate * dt);
    // After a gap in the steps the ring restarts at slot 0. The huge sinceKept gets past the
    // period test, and the end of Step copies the new sample over the whole ring, so no streak is
    // left from the old place.
    const bool consecutive = previousStep == stepCounter - 1;
    if (!consecutive) {
        sinceKept = 1e13f;
        writeIndex = 0;
    }
    samplePeriod = std::max(samplePeriod, 0.0005f);
    sinceKept += dt;
    uint32_t S = writeIndex % n;
    // Until samplePeriod has passed, the newest sample is overwritten and so follows the moving
    // point. With a period of 0.05 and dt 0.02, sinceKept runs 0.02, 0.04, 0.06, and every third
    // step takes a new slot.
    if (samplePeriod > sinceKept) {
        S = (writeIndex + n - 1) % n;
    } else {
        sinceKept = 0;
    }
    const uint32_t R = (S + n - 1) % n;
    if (flags & FlagSegmentFade)
        for (float& a : segmentAlphas) a = std::max(0.0f, a - segmentFadeRate * dt);
    if (widthScaleFactor != 1.0f) {
        // The factor applies per unit of time, half to each edge: 4 with dt 0.5 gives a power of 2
        // and e = 0.5, which doubles the width.
        const float e = (std::pow(widthScaleFactor, dt) - 1.0f) * 0.5f;
        for (Z3D_TRGBoneSample& s : samples) {
            const Vector3 a = s.a, b = s.b;
            s.a = a - (b - a) * e;
            s.b = b + (b - a) * e;
        }
    }
    for (uint32_t k = 0; k < trailCount; ++k) {
        Z3D_TRGBoneTrail& t = trails[k];
        float* len = lengths.data() + size_t(k) * MaxSamples;
        float* alpha = segmentAlphas.data() + size_t(k) * MaxSamples;
        if (t.state == Z3D_TRGBoneTrail::Frozen) {
            // frozenSlot lies just before the slot where the trail stopped, so it is the last to
            // be overwritten as the writes come round. Once it holds the frozen point, the ribbon
            // has shrunk to that point and can be hidden.
            if (t.frozen.a == Sample(k, uint32_t(t.frozenSlot) % n).a) t.state = Z3D_TRGBoneTrail::Hidden;
            Sample(k, S) = t.frozen;
            alpha[S] = 0;
            continue;
        }
        Vector3 p, d;
        TrailPoint(t, p, d, Sample(k, R).a);
        Z3D_TRGBoneSample s;
        if (directionMode == 3) {
            s = {p, p};
        } else if (flags & FlagCentred) {
            s = {p - d * (t.width / 2), p + d * (t.width / 2)};
        } else {
            s = {p, p + d * t.width};
        }
        Sample(k, S) = s;
        alpha[S] = 1.0f;
        len[S] = len[R] + mth::MTH_Norm(s.a - Sample(k, R).a);
        if (t.state == Z3D_TRGBoneTrail::Starting) {
            // The whole ring starts at the first sample, so the ribbon does not stretch from the
            // cleared slots.
            for (uint32_t i = 0; i < n; ++i) Sample(k, i) = s;
            t.state = Z3D_TRGBoneTrail::Running;
        } else if (t.state == Z3D_TRGBoneTrail::Stopping) {
            t.frozen = s;
            t.frozenSlot = int32_t(R);
            t.state = Z3D_TRGBoneTrail::Frozen;
        }
    }
    if (consecutive) {
        writeIndex = (S + 1) % n;
    } else {
        for (uint32_t k = 0; k < trailCount; ++k)
            for (uint32_t i = 1; i < n; ++i) Sample(k, i) = Sample(k, 0);
        sinceKept = 1e13f;
        writeIndex = 0;
    }
    previousStep = stepCounter;
    if (directionMode != 3) return;
    const Vector3 view{camera.m[2][0], camera.m[2][1], camera.m[2][2]};
    for (uint32_t k = trailCount; k-- > 0;) {
        const Z3D_TRGBoneTrail& t = trails[k];
        // The sides of the whole ring are worked out again each step, as the view axis may have
        // turned. Centred samples still hold last step's edges, so their middle is recovered
        // first; a new sample has a equal to b and averages to itself.
        std::vector<Vector3> middle(n);
        for (uint32_t i = 0; i < n; ++i) {
            Z3D_TRGBoneSample& s = Sample(k, i);
            if (flags & FlagCentred) s.a = (s.a + s.b) * 0.5f;
            middle[i] = s.a;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // writeIndex is now the oldest slot, and the one before it in the ring is the newest
            // sample, so the oldest takes its direction from the slot after it.
            const Vector3 motion = i == writeIndex ? middle[(i + 1) % n] - middle[i] : middle[i] - middle[(i + n - 1) % n];
            Sample(k, i).b = mth::MTH_Normalized(mth::MTH_Cross(view, motion));
        }
        for (uint32_t i = 0; i < n; ++i) {
            Z3D_TRGBoneSample& s = Sample(k, i);
            const Vector3 side = s.b;
            if (flags & FlagCentred) s = {middle[i] - side * (t.width / 2), middle[i] + side * (t.width / 2)};
            else s.b = s.a + side * t.width;
        }
    }
}

// Halves the spacing between filled places; n has to be a multiple of spacing. With spacing 4,
// place 6 becomes the mean of 4 and 8, and place 4 takes a quarter of 0, half of itself and a
// quarter of 8. The copy keeps smoothed values out of the neighbours' sums.
void Z3D_TRGQuorlData::Subdivide(Z3D_TRGBoneSample* ring, uint32_t n, uint32_t spacing) {
    const uint32_t half = spacing / 2;
    std::vector<Z3D_TRGBoneSample> old(ring, ring + n);
    for (uint32_t p = 0; p < n; p += spacing) {
        const Z3D_TRGBoneSample& prev = old[(p + n - spacing) % n];
        const Z3D_TRGBoneSample& next = old[(p + spacing) % n];
        ring[(p + half) % n] = Mix(old[p], 0.5f, next, 0.5f);
        // Smooth: a quarter of each neighbour and half of itself.
        ring[p] = Mix(Mix(prev, 0.25f, old[p], 0.5f), 1.0f, next, 0.25f);
    }
}

void Z3D_TRGQuorlData::FillGeometry(std::vector<Z3D_EffectVertex>& out, std::vector<uint16_t>& indices) {
    out.clear();
    indices.clear();
    if (samples.empty()) return;
    const uint32_t n = RingSize();
    const bool smooth = flags & FlagSmooth;
    const uint32_t subs = smooth ? 4 : 1, places = n * subs;
    const uint32_t oldest = writeIndex % n, newest = (writeIndex + n - 1) % n;
    const float tangent[4] = {1, 0, 0, 1};
    const uint32_t packedNormal = Z3D_PackUnitVector3({0, 0, 1}), packedTangent = Z3D_PackVector4(tangent);
    std::vector<Z3D_TRGBoneSample> ring(places);
    std::vector<float> us(places);
    std::vector<uint32_t> colours(places);
    for (uint32_t k = trailCount; k-- > 0;) {
        if (trails[k].state == Z3D_TRGBoneTrail::Hidden) continue;
        const float* len = lengths.data() + size_t(k) * MaxSamples;
        const float* alpha = segmentAlphas.data() + size_t(k) * MaxSamples;
        const float lOld = len[oldest], lNew = len[newest];
        // Mode 1 ties u to the running length, mode 2 to the distance back from the newest sample,
        // and the others spread mappingScale over the whole ribbon. With lengths from 10 to 30, l
        // = 12 and a scale of 0.5 they give 6, 9 and 0.05.
        auto uOf = [&](float l) {
            if (mappingMode == 1) return l * mappingScale;
            if (mappingMode == 2) return (lNew - l) * mappingScale;
            return lNew != lOld ? (l - lOld) * mappingScale / (lNew - lOld) : 0.0f;
        };
        for (uint32_t i = 0; i < n; ++i) {
            const float a = (flags & FlagSegmentFade) ? alpha[i] * globalAlpha : globalAlpha;
            const uint32_t c = (colour & 0x00FFFFFFu) | (uint32_t(AlphaByte(a)) << 24);
            const float u0 = uOf(len[i]), u1 = uOf(len[(i + 1) % n]);
            for (uint32_t j = 0; j < subs; ++j) {
                ring[i * subs + j] = Sample(k, i);
                us[i * subs + j] = u0 + (u1 - u0) * float(j) / float(subs);
                colours[i * subs + j] = c;
            }
        }
        if (smooth) {
            Subdivide(ring.data(), places, 4);
            Subdivide(ring.data(), places, 2);
        }
        const auto base = uint32_t(out.size());
        for (uint32_t p = 0; p < places; ++p) {
            const Z3D_TRGBoneSample& s = ring[p];
            out.push_back({{s.a.x, s.a.y, s.a.z}, us[p], 0.0f, colours[p], packedNormal, packedTangent});
            out.push_back({{s.b.x, s.b.y, s.b.z}, us[p], 1.0f, colours[p], packedNormal, packedTangent});
        }
        // Every pair of neighbours in ring order but those from the newest
        // sample on to the oldest.
        for (uint32_t c = 0; c < places; ++c) {
            const uint32_t p = (c + places - 1) % places;
            // Joining these would close the ribbon into a loop. With n = 8, smoothing on and
            // newest = 2, places 8 to 11 are skipped, which leaves 28 of 32 quads.
            if (p >= newest * subs && p < newest * subs + subs) continue;
            const auto bc = uint16_t(base + 2 * c), bp = uint16_t(base + 2 * p);
            for (uint16_t i : {bc, uint16_t(bc + 1), uint16_t(bp + 1), bc, uint16_t(bp + 1), bp}) indices.push_back(i);
        }
    }
}

void Z3D_TRGQuorlData::TrailCommand(uint32_t command, uint32_t trail, const Vector3& vector, float value) {
    if (trail >= trailCount || trail >= trails.size()) return;
    Z3D_TRGBoneTrail& t = trails[trail];
    switch (command) {
    case 7: t.offset = vector; break;
    case 8:
        t.direction = vector;
        // The mode is shared, so this changes the direction of the other trails as well.
        directionMode = 7;
        break;
    case 9: t.width = value; break;
    case 10: t.state = Z3D_TRGBoneTrail::Running; break;
    case 11:
        // A trail in another state ignores the command. Step turns Stopping into Frozen, then
        // Hidden once the ring has drained.
        if (t.state == Z3D_TRGBoneTrail::Running) t.state = Z3D_TRGBoneTrail::Stopping;
        break;
    case 12: t.state = Z3D_TRGBoneTrail::Hidden; break;
    default: break;
    }
}

// Setting 13 or 17 also puts the global alpha back to the colour's own, and 19 loses the recorded
// samples through Prepare. False means an unknown id.
bool Z3D_TRGQuorlData::SetParameter(uint32_t id, float value) {
    switch (id) {
    case 13: globalFadeLength = value; RecomputeGlobal(); return true;
    case 14: segmentFadeLength = value; segmentFadeRate = value != 0 ? 1.0f / value : 0.0f; return true;
    case 15: mappingScale = value; return true;
    case 17:
        flags = value != 0 ? flags | FlagGlobalFade : flags & ~FlagGlobalFade;
        globalAlpha = float(colour >> 24) / 255.0f;
        return true;
    case 18: flags = value != 0 ? flags | FlagSegmentFade : flags & ~FlagSegmentFade; return true;
    case 19:
        // Rounds down, then clamps: 2.9 gives 3 and 20 gives 8. Negative values become 0 first, as
        // converting them to unsigned is undefined.
        exponent = std::clamp(uint32_t(std::max(value, 0.0f)), 3u, 8u);
        Prepare();
        return true;
    case 20: mappingMode = uint32_t(std::max(value, 0.0f)); return true;
    case 21: widthScaleFactor = value; return true;
    default: return false;
    }
}

void Z3D_TRGQuorlData::SetColour(uint32_t value) {
    colour = value;
    RecomputeGlobal();
}

// An unknown id gives 0, which a known one can give as well.
float Z3D_TRGQuorlData::GetParameter(uint32_t id) const {
    switch (id) {
    case 13: return globalFadeLength;
    case 14: return segmentFadeLength;
    case 15: return mappingScale;
    case 17: return (flags & FlagGlobalFade) ? 1.0f : 0.0f;
    case 18: return (flags & FlagSegmentFade) ? 1.0f : 0.0f;
    case 19: return float(exponent);
    case 20: return float(mappingMode);
    case 21: return widthScaleFactor;
    default: return 0.0f;
    }
}
