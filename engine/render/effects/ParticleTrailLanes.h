#pragma once
// The trail builder's lane code, one piece for every width: the segment
// arithmetic, and a group of runs built a lane each, for the four-lane
// path (ParticleTrails.cpp) and the eight-lane one (ParticleLanesAvx2.cpp).
// Internal to each source, as LaneMath.h.

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "render/effects/LaneMath.h"
#include "render/effects/ParticleElem.h"

namespace particle_lanes {

// One point's turn: its angle's cosine and sine, taken once for the two
// segments that meet at the point.
struct PointTurn {
    bool turns;
    float cosine, sine;
};

// A trail as the builder lays it out: its ring, where it starts and how
// many of its segments it draws, where its vertices and indices go, and
// what runs on from segment to segment.
struct Run {
    const ParticleState* current;
    const ParticleTrailPoint* ring;
    uint32_t k, segments, firstVertex, firstIndex;
    float L, h, own, dist = 0;
    float t1 = 0, vG = 0;  // where the last segment ended along the trail
    bool measured = false, cut = false;
    PointTurn turnO{false, 1, 0};
    mth::Vector3 previousD{0, 0, 0}, S0{0, 0, 0}, S1{0, 0, 0};
};

// Every segment of eight runs, one a lane (AVX2 only).
void BuildEightRuns(Run* const* runs, const PARticuleElem::DrawState& d, ParticleVertex* vertices,
                    uint16_t* indices);

}  // namespace particle_lanes

namespace lanes {
namespace {

using particle_lanes::PointTurn;
using particle_lanes::Run;

inline PointTurn TurnOf(float angle) {
    if (!(std::fabs(angle) > 0.001f)) return {false, 1, 0};
    return {true, std::cos(angle), std::sin(angle)};
}

// One segment of a trail, from point O to point G. In: the reference
// vectors A and B, the points' turns, the previous segment's direction
// (when there is one), the trail's length, widths and the length walked.
// Out: the four corners, the two normals, the right axis, the coordinates
// along the trail, and the side vectors the next segment may reuse.
template <typename T, typename M>
struct Segment {
    V3<T> O, G, A, B, previousD;
    T widthO, widthG, cosO, sinO, cosG, sinG, L, h, own, dist;
    M turnsO, turnsG, measured;
    // Out.
    V3<T> corners[4], N0, N1, right, D, S0, S1;
    T t0, t1, vO, vG, length;
    uint32_t dirO, dirG, rightWord;  // packed, one lane's
};

template <typename T, typename M>
void BuildSegment(Segment<T, M>& s, const PARticuleElem::DrawState& d, bool previous) {
    const V3<T> step = s.G - s.O;
    const T segment = Root(Dot(step, step));
    const T limit = Same<T>(0.001f);
    const M degenerate =
        Both(Both(AtMost(Magnitude(step.x), limit), AtMost(Magnitude(step.y), limit)), AtMost(Magnitude(step.z), limit));
    // The segment's unit direction is also the axis its points turn about,
    // with their own fallbacks when it has no length.
    s.D = Pick(degenerate, Same3<T>(0, 0, 1), step * (Same<T>(1) / segment));
    const V3<T> W = Pick(degenerate, Same3<T>(1, 0, 0), s.D);
    const V3<T> A = Pick(s.turnsO, TurnAbout(W, s.A, s.cosO, s.sinO), s.A);
    const V3<T> B = Pick(s.turnsG, TurnAbout(W, s.B, s.cosG, s.sinG), s.B);
    V3<T> S0 = UnitOf(Cross(A, s.D)), S1 = UnitOf(Cross(B, s.D));
    if (previous) {
        S0 = (S0 + UnitOf(Cross(A, s.previousD))) * Same<T>(0.5f);
        S1 = (S1 + UnitOf(Cross(B, s.previousD))) * Same<T>(0.5f);
    }
    s.N0 = UnitOf(Cross(S0, s.D)), s.N1 = UnitOf(Cross(S1, s.D));
    const T zero = Same<T>(0), one = Same<T>(1);
    // A segment starts where the last one ended: its coordinate is the last
    // one's end, the same division.
    s.t0 = previous ? s.t1 : Pick(s.measured, s.dist / s.L, zero);
    s.t1 = Pick(s.measured, (s.dist + segment) / s.L, zero);
    const T end = Same<T>(d.trailEndWidth), half = Same<T>(0.5f), scale = Same<T>(d.sizeScale);
    const T thin = Same<T>(0.001f);
    T w0 = one, w1 = one;
    switch (d.trailWidthMode) {
    case 0: w0 = s.widthO * scale * half, w1 = s.widthG * scale * half; break;
    case 1: w0 = s.t0 * s.h, w1 = s.t1 * s.h; break;
    case 2: w0 = (one - s.t0) * s.h, w1 = (one - s.t1) * s.h; break;
    case 3: w0 = (one - s.t0) * s.h + s.t0 * end, w1 = (one - s.t1) * s.h + s.t1 * end; break;
    case 4: w0 = s.t0 * end * s.own + (one - s.t0) * s.h, w1 = s.t1 * end * s.own + (one - s.t1) * s.h; break;
    default: break;
    }
    if (d.trailWidthMode == 0) {
        S0 = S0 * w0, S1 = S1 * w1;
    } else if (d.trailWidthMode <= 4) {
        // Modes 1 to 4 need a measured trail; else a thousandth.
        S0 = Pick(s.measured, S0 * w0, S0 * thin), S1 = Pick(s.measured, S1 * w1, S1 * thin);
    }
    s.S0 = S0, s.S1 = S1;
    s.corners[0] = s.O - S0, s.corners[1] = s.O + S0, s.corners[2] = s.G - S1, s.corners[3] = s.G + S1;
    if (d.trailTiled && d.trailTileLength != 0.0f) {
        const T tile = Same<T>(d.trailTileLength);
        s.vO = previous ? s.vG : Pick(s.measured, s.dist / tile, zero);
        s.vG = Pick(s.measured, (s.dist + segment) / tile, zero);
    } else {
        s.vO = s.t0, s.vG = s.t1;
    }
    s.right = UnitOf(s.corners[2] - s.corners[3]);
    s.length = segment;
}

// Runs built segment by segment, one a lane: what stays the same along
// each run, and what runs on from segment to segment. A lane past its
// run's segments goes on with its last points and stores nothing.
template <typename W>
class RunLanes {
    using F = typename W::F;
    using M = typename W::M;
    using I = typename W::I;
    static constexpr uint32_t N = W::N;

public:
    RunLanes(Run* const* runs, const PARticuleElem::DrawState& d) : d_(d) {
        const mth::Vector3 e = d.camera.Row(3);
        eye_ = Same3<F>(e.x, e.y, e.z);
        for (uint32_t l = 0; l < N; ++l) runs_[l] = runs[l], k_[l] = runs[l]->k, most = std::max(most, runs[l]->segments);
        s_.L = W::Each([&](int l) { return runs_[l]->L; }), s_.h = W::Each([&](int l) { return runs_[l]->h; });
        s_.own = W::Each([&](int l) { return runs_[l]->own; });
        s_.measured = W::Mask([&](int l) { return runs_[l]->measured; });
        s_.dist = W::Each([&](int l) { return runs_[l]->dist; });
        s_.cosO = W::Each([&](int l) { return runs_[l]->turnO.cosine; });
        s_.sinO = W::Each([&](int l) { return runs_[l]->turnO.sine; });
        s_.turnsO = W::Mask([&](int l) { return runs_[l]->turnO.turns; });
        s_.previousD = S0_ = S1_ = Same3<F>(0, 0, 0);
        uMinus_ = W::Each([&](int l) { return runs_[l]->measured ? runs_[l]->current->uB : 1.0f; });
        uPlus_ = W::Each([&](int l) { return runs_[l]->measured ? runs_[l]->current->uA : 0.0f; });
    }
    // Every segment, the state in a copy of the group's own: the vertices
    // written are not taken to overwrite it.
    void All(ParticleVertex* vertices, uint16_t* indices) {
        RunLanes local = *this;
        for (uint32_t j = 0; j < most; ++j) local.Step(j, vertices, indices);
    }
    uint32_t most = 0;

private:
    // The points' position, colour and width: the first eight words of
    // each point, turned into lanes.
    void Points(const ParticleTrailPoint* const (&points)[N], V3<F>& at, I& colour, F& width) const {
        static_assert(offsetof(ParticleTrailPoint, colour) == 6 * sizeof(float) &&
                          offsetof(ParticleTrailPoint, width) == 7 * sizeof(float),
                      "position, velocity, colour and width lead the point");
        const void* from[N];
        for (uint32_t l = 0; l < N; ++l) from[l] = &points[l]->position;
        F words[8];
        W::Rows(from, words);
        at = {words[0], words[1], words[2]}, colour = W::Bits(words[6]), width = words[7];
    }

    // The points' colours at t along their trails by the colour mode.
    I Colours(I own, F t) const {
        const uint16_t mode = d_.trailColourMode;
        if (mode != 1 && mode != 2) return own;
        const I blended = BlendColours(W::Word(0), own, mode == 1 ? t : Same<F>(1) - t);
        return W::Choose(s_.measured, blended, own);
    }

    [[gnu::always_inline]] inline void Step(uint32_t j, ParticleVertex* vertices, uint16_t* indices) {
        const PARticuleElem::DrawState& d = d_;
        Segment<F, M>& s = s_;
        const uint32_t n = d.trailNumOlds;
        const ParticleTrailPoint* O[N];
        const ParticleTrailPoint* G[N];
        uint32_t active = 0, last = 0;
        for (uint32_t l = 0; l < N; ++l) {
            O[l] = &runs_[l]->ring[k_[l]];
            G[l] = &runs_[l]->ring[k_[l] + 1 == n ? 0 : k_[l] + 1];
            if (j < runs_[l]->segments) active |= 1u << l;
            if (j + 1 == runs_[l]->segments) last |= 1u << l;
        }
        if (!active) return;
        PointTurn turnG[N];
        for (uint32_t l = 0; l < N; ++l) turnG[l] = TurnOf(G[l]->rotation);
        // A segment starts where the last one ended: only the first one's
        // start is read (the lanes that stopped read nothing they store).
        if (j == 0) Points(O, s.O, colourO_, s.widthO);
        I colourG;
        Points(G, s.G, colourG, s.widthG);
        switch (d.orientation) {
        case 1: s.A = s.B = Same3<F>(1, 0, 0); break;
        case 2: s.A = s.B = Same3<F>(0, 1, 0); break;
        case 3: s.A = s.B = Same3<F>(0, 0, 1); break;
        case 0:
        case 17: s.A = s.B = eye_ - s.G; break;
        default:
            if (j == 0) s.A = s.B = eye_ - s.G;
            else s.A = S0_, s.B = S1_;
            break;
        }
        s.cosG = W::Each([&](int l) { return turnG[l].cosine; }), s.sinG = W::Each([&](int l) { return turnG[l].sine; });
        s.turnsG = W::Mask([&](int l) { return turnG[l].turns; });
        BuildSegment(s, d, j > 0);

        const I cO = Colours(colourO_, s.t0);
        const I dirO = PackUnitVectors(s.N0);
        const I right = W::Or(PackUnitVectors(s.right), W::Word(0xFF000000u));
        // Each segment writes its first pair: the next one's first pair is
        // this one's last, which only a run's last segment writes.
        void* a[N] = {};
        void* b[N] = {};
        for (uint32_t l = 0; l < N; ++l) {
            if (!(active >> l & 1)) continue;
            const uint32_t o = runs_[l]->firstVertex + 2 * j;
            a[l] = &vertices[o], b[l] = &vertices[o + 1];
            uint16_t* to = indices + runs_[l]->firstIndex + 6 * j;
            to[0] = uint16_t(o + 2), to[1] = uint16_t(o + 1), to[2] = uint16_t(o);
            to[3] = uint16_t(o + 2), to[4] = uint16_t(o + 3), to[5] = uint16_t(o + 1);
        }
        StoreVertices(s.corners[0], uMinus_, s.vO, cO, dirO, right, a, active);
        StoreVertices(s.corners[1], uPlus_, s.vO, cO, dirO, right, b, active);
        if (last) {
            const I cG = Colours(colourG, s.t1);
            const I dirG = PackUnitVectors(s.N1);
            void* c[N] = {};
            void* e[N] = {};
            for (uint32_t l = 0; l < N; ++l)
                if (last >> l & 1) {
                    auto* first = static_cast<ParticleVertex*>(a[l]);
                    c[l] = first + 2, e[l] = first + 3;
                }
            StoreVertices(s.corners[2], uMinus_, s.vG, cG, dirG, right, c, last);
            StoreVertices(s.corners[3], uPlus_, s.vG, cG, dirG, right, e, last);
        }
        // On to the next segment, the lanes still drawing.
        const M on = W::Mask([&](int l) { return (active >> l & 1) != 0; });
        s.dist = Pick(on, s.dist + s.length, s.dist);
        s.previousD = Pick(on, s.D, s.previousD);
        S0_ = Pick(on, s.S0, S0_), S1_ = Pick(on, s.S1, S1_);
        s.cosO = Pick(on, s.cosG, s.cosO), s.sinO = Pick(on, s.sinG, s.sinO);
        s.turnsO = W::Choose(on, s.turnsG, s.turnsO);
        s.O = s.G, s.widthO = s.widthG, colourO_ = colourG;
        for (uint32_t l = 0; l < N; ++l)
            if (active >> l & 1) k_[l] = k_[l] + 1 == n ? 0 : k_[l] + 1;
    }

    const PARticuleElem::DrawState& d_;
    Run* runs_[N];
    uint32_t k_[N];
    Segment<F, M> s_{};
    V3<F> S0_, S1_, eye_;
    F uMinus_, uPlus_;
    I colourO_{};
};

}  // namespace
}  // namespace lanes
