// Particle trails (render mode 1): each particle's ring of recent points,
// kept on the main thread, and the ribbons the render side builds from the
// published copy of particles and rings.

#include <algorithm>
#include <cmath>

#include "core/math/Color.h"
#include "core/math/VectorOps.h"
#include "render/device/RenderUtil.h"
#include "render/effects/LaneMath.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"

using mth::Vector3;
using namespace lanes;

namespace {

Vector3 Unit(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{0, 0, 0};
}

template <typename Record>
ParticleTrailPoint PointOf(const Record& p) {
    ParticleTrailPoint t;
    t.position = p.position;
    t.colour = p.current.colour;
    t.width = p.current.size[0];
    t.rotation = p.angles.x;
    return t;
}

}  // namespace

ParticleTrailPoint* PARticuleElem::TrailRing(const Particle& p) {
    if (!generator_ || !p.hasTrail) return nullptr;
    const size_t n = generator_->mu32_TrailNumOlds;
    if ((size_t(p.trailSlot) + 1) * n > trailRings_.size()) return nullptr;
    return &trailRings_[size_t(p.trailSlot) * n];
}

void PARticuleElem::StepTrailHistory(Particle& p, uint32_t slot, float dt) {
    const ParticleGenerator& g = *generator_;
    const uint32_t n = g.mu32_TrailNumOlds;
    if (n < 2) return;
    if (trailRings_.size() < size_t(particles.size()) * n) trailRings_.resize(size_t(particles.size()) * n);
    ParticleTrailPoint* ring = &trailRings_[size_t(slot) * n];
    const ParticleTrailPoint now = PointOf(p);
    auto length = [&](uint32_t from, uint32_t to) { return mth::MTH_Norm(ring[to].position - ring[from].position); };
    if (!p.hasTrail) {
        p.hasTrail = true;
        p.trailSlot = slot;
        ring[0] = ring[1] = now;
        p.trailStart = 0, p.trailEnd = 1;
        p.trailTimer = 0, p.trailLength = 0;
        return;
    }
    p.trailTimer += dt;
    // The running sum is the length up to the newest point, which moves.
    float sum = p.trailLength;
    if (g.mf32_TrailOldTimer < p.trailTimer) {
        p.trailTimer = 0;
        p.trailEnd = uint16_t((p.trailEnd + 1) % n);
        if (p.trailEnd == p.trailStart) {
            sum -= length(p.trailStart, (p.trailStart + 1) % n);
            p.trailStart = uint16_t((p.trailStart + 1) % n);
        }
    } else {
        sum -= length((p.trailEnd + n - 1) % n, p.trailEnd);
    }
    ring[p.trailEnd] = now;
    p.trailLength = std::max(0.0f, sum + length((p.trailEnd + n - 1) % n, p.trailEnd));
    if (g.mu32_TrailMode == 1) SmoothTrailHead(p);
}

void PARticuleElem::StepTrail(Particle& p, const Vector3& displacement, bool follow, float dt) {
    const uint32_t n = generator_->mu32_TrailNumOlds;
    ParticleTrailPoint* ring = TrailRing(p);
    if (!ring || p.trailEnd >= n) return;
    for (uint32_t k = p.trailStart % n; k != p.trailEnd; k = (k + 1) % n) {
        ParticleTrailPoint& point = ring[k];
        if (point.velocity.x != 0.0f || point.velocity.y != 0.0f || point.velocity.z != 0.0f)
            point.position = point.position + point.velocity * dt;
        if (follow) point.position = point.position + displacement;
        point.velocity = {0, 0, 0};
    }
}

void PARticuleElem::SmoothTrailHead(Particle& p) {
    const ParticleGenerator& g = *generator_;
    const uint32_t n = g.mu32_TrailNumOlds;
    ParticleTrailPoint* ring = TrailRing(p);
    if (n < 2 || !ring || p.trailEnd < p.trailStart) return;
    const auto count = uint32_t(float(p.trailEnd - p.trailStart) * g.mf32_TrailFixedFactor);
    if (count == 0) return;
    const Vector3 F = ring[(p.trailStart + count) % n].position;
    const Vector3 G = ring[(p.trailStart + count + 1) % n].position;
    const Vector3 t1 = Unit(G - F) * g.mf32_TrailTgtFixed;
    const mth::Matrix4& m = world.scaled;
    auto turn = [&](const Vector3& v) { return m.Row(0) * v.x + m.Row(1) * v.y + m.Row(2) * v.z; };
    const Vector3 t0 = Unit(turn(p.birthVelocityWorld)) * g.mf32_TrailTgtBeg;
    const Vector3 B = turn(p.emitterOffset) + world.position;
    const Vector3 FB = F - B;
    const Vector3 c2 = FB * 3.0f - t0 * 2.0f - t1, c3 = t0 + t1 - FB * 2.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = (p.trailStart + i) % n;
        if (k == p.trailEnd) break;
        const float J = float(i) / float(count);
        ring[k].position = B + t0 * J + c2 * (J * J) + c3 * (J * J * J);
    }
}

namespace {

// One point's turn: its angle's cosine and sine, taken once for the two
// segments that meet at the point.
struct PointTurn {
    explicit PointTurn(float angle) : turns(std::fabs(angle) > 0.001f) {
        if (turns) cosine = std::cos(angle), sine = std::sin(angle);
    }
    bool turns;
    float cosine = 1, sine = 0;
};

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

// The packed words of one lane's normals and right axis.
void Pack(Segment<float, bool>& s) {
    const float r4[4] = {s.right.x, s.right.y, s.right.z, 1.0f};
    s.rightWord = Z3D_PackVector4(r4);
    s.dirO = Z3D_PackUnitVector3({s.N0.x, s.N0.y, s.N0.z});
    s.dirG = Z3D_PackUnitVector3({s.N1.x, s.N1.y, s.N1.z});
}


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
    s.t0 = Pick(s.measured, s.dist / s.L, zero), s.t1 = Pick(s.measured, (s.dist + segment) / s.L, zero);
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
    s.vO = s.t0, s.vG = s.t1;
    if (d.trailTiled && d.trailTileLength != 0.0f) {
        const T tile = Same<T>(d.trailTileLength);
        s.vO = Pick(s.measured, s.dist / tile, zero), s.vG = Pick(s.measured, (s.dist + segment) / tile, zero);
    }
    s.right = UnitOf(s.corners[2] - s.corners[3]);
    s.length = segment;
}

V3<float> Of(const Vector3& v) { return {v.x, v.y, v.z}; }

// A trail as the builder lays it out: its ring, where it starts and how
// many of its segments it draws, where its vertices and indices go, and
// what runs on from segment to segment.
struct Run {
    const ParticleState* current;
    const ParticleTrailPoint* ring;
    uint32_t k, segments, firstVertex, firstIndex;
    float L, h, own, dist = 0;
    bool measured = false, cut = false;
    PointTurn turnO{0};
    Vector3 previousD{0, 0, 0}, S0{0, 0, 0}, S1{0, 0, 0};
};

// The vertices and indices of segment j of a run from the lane's results.
void StoreSegment(const Segment<float, bool>& s, const PARticuleElem::DrawState& d, Run& run, uint32_t j,
                  ParticleVertex* vertices, uint16_t* indices) {
    const uint32_t o = run.firstVertex + 2 * j;
    const uint16_t base[6] = {2, 1, 0, 2, 3, 1};
    for (int i = 0; i < 6; ++i) indices[run.firstIndex + 6 * j + uint32_t(i)] = uint16_t(o + base[i]);
    const ParticleTrailPoint& O = run.ring[run.k];
    const ParticleTrailPoint& G = run.ring[run.k + 1 == d.trailNumOlds ? 0 : run.k + 1];
    uint32_t cO = O.colour, cG = G.colour;
    if (run.measured && d.trailColourMode == 1) {
        cO = mth::MTH_BlendColor(0, O.colour, s.t0), cG = mth::MTH_BlendColor(0, G.colour, s.t1);
    } else if (run.measured && d.trailColourMode == 2) {
        cO = mth::MTH_BlendColor(0, O.colour, 1 - s.t0), cG = mth::MTH_BlendColor(0, G.colour, 1 - s.t1);
    }
    const uint32_t rightWord = s.rightWord, dirO = s.dirO, dirG = s.dirG;
    const float uMinus = run.measured ? run.current->uB : 1.0f;
    const float uPlus = run.measured ? run.current->uA : 0.0f;
    for (int c = 0; c < 4; ++c) {
        ParticleVertex& v = vertices[o + uint32_t(c)];
        v.position[0] = s.corners[c].x, v.position[1] = s.corners[c].y, v.position[2] = s.corners[c].z;
        v.u = (c % 2 == 0) ? uMinus : uPlus;
        v.v = c < 2 ? s.vO : s.vG;
        v.colour = c < 2 ? cO : cG;
        v.direction = c < 2 ? dirO : dirG;
        v.right = rightWord;
    }
}

// The reference vectors of a segment by the orientation mode: fixed axes,
// towards the camera, or (other modes) the last side vectors carried on,
// the first segment facing the camera.
void References(const PARticuleElem::DrawState& d, const Run& run, const ParticleTrailPoint& G, uint32_t j, Vector3& A,
                Vector3& B) {
    const Vector3 eye = d.camera.Row(3);
    switch (d.orientation) {
    case 1: A = B = {1, 0, 0}; break;
    case 2: A = B = {0, 1, 0}; break;
    case 3: A = B = {0, 0, 1}; break;
    case 0:
    case 17: A = B = eye - G.position; break;
    default:
        if (j == 0) A = B = eye - G.position;
        else A = run.S0, B = run.S1;
        break;
    }
}

// Every segment of four runs, one a lane.
void BuildFourRuns(Run* const* runs, const PARticuleElem::DrawState& d, ParticleVertex* vertices, uint16_t* indices);

void StepRun(Run& run, const Segment<float, bool>& s, const PARticuleElem::DrawState& d) {
    run.dist += s.length;
    run.previousD = {s.D.x, s.D.y, s.D.z};
    run.S0 = {s.S0.x, s.S0.y, s.S0.z}, run.S1 = {s.S1.x, s.S1.y, s.S1.z};
    run.k = run.k + 1 == d.trailNumOlds ? 0 : run.k + 1;
}

// The lane's inputs for segment j of a run.
void SegmentOf(const Run& run, uint32_t j, const PARticuleElem::DrawState& d, PointTurn& turnG,
               Segment<float, bool>& s) {
    const ParticleTrailPoint& O = run.ring[run.k];
    const ParticleTrailPoint& G = run.ring[run.k + 1 == d.trailNumOlds ? 0 : run.k + 1];
    turnG = PointTurn(G.rotation);
    Vector3 A, B;
    References(d, run, G, j, A, B);
    s.O = Of(O.position), s.G = Of(G.position), s.A = Of(A), s.B = Of(B), s.previousD = Of(run.previousD);
    s.widthO = O.width, s.widthG = G.width;
    s.cosO = run.turnO.cosine, s.sinO = run.turnO.sine, s.cosG = turnG.cosine, s.sinG = turnG.sine;
    s.L = run.L, s.h = run.h, s.own = run.own, s.dist = run.dist;
    s.turnsO = run.turnO.turns, s.turnsG = turnG.turns, s.measured = run.measured;
}

// The ribbons from whole particles or from the render side's copy of them.
template <typename Record>
uint32_t BuildRibbons(const std::vector<Record>& source, const std::vector<ParticleTrailPoint>& rings,
                      const PARticuleElem::DrawState& d, std::vector<ParticleVertex>& out,
                      std::vector<uint16_t>& indices) {
    const uint32_t n = d.trailNumOlds;
    if (!d.visible || n < 2 || source.empty()) {
        out.clear();
        indices.clear();
        return 0;
    }
    // Past 16-bit indices fewer particles are visited this frame; the pool
    // itself is left as it is.
    uint32_t limit = uint32_t(source.size());
    if (uint64_t(limit) * n * 6 > 65535) limit = 10922 / n;
    std::vector<ParticleTrailPoint> built;
    std::vector<Run> runs;
    uint32_t visited = 0;
    // First where each trail goes: two vertices a point (the next segment's
    // first pair overwrites the last one's), six indices a segment, no
    // segment past 65,536 vertices (the pair the cut leaves is empty).
    uint32_t count = 0, indexCount = 0;
    for (uint32_t i = 0; i < limit && i < source.size(); ++i) {
        const Record& p = source[i];
        if (p.stage < 0) continue;
        ++visited;
        const ParticleTrailPoint* ring = nullptr;
        uint32_t s = p.trailStart, e = p.trailEnd;
        float L = p.trailLength;
        float h = p.current.size[0] * d.sizeScale * 0.5f;
        const float own = h;
        if (d.trailMode == 2) {
            // One ribbon through the particles themselves.
            const uint32_t m = std::min<uint32_t>(n - 1, uint32_t(source.size()) - i - 1);
            built.assign(n, ParticleTrailPoint{});
            L = 0;
            for (uint32_t k = 0; k <= m; ++k) built[k] = PointOf(source[i + k]);
            for (uint32_t k = m; k >= 1; --k)
                L += mth::MTH_Norm(source[i + k].position - source[i + k - 1].position);
            ring = built.data();
            s = 0, e = m;
            h = source.back().current.size[0] * d.sizeScale * 0.5f;
        } else {
            if (!p.hasTrail || (size_t(i) + 1) * n > rings.size()) continue;
            ring = &rings[size_t(i) * n];
        }
        if (s >= n || e >= n || s == e) {
            if (d.trailMode == 2) break;
            continue;
        }
        Run run{&p.current, ring, s, (e + n - s) % n, count, indexCount, L, h, own};
        run.measured = L > 0.001f;
        run.turnO = PointTurn(ring[s].rotation);
        const uint32_t room = count + 4 > 65536 ? 0 : (65536 - count - 4) / 2 + 1;
        if (run.segments > room) run.segments = room, run.cut = true;
        count += run.segments ? 2 * run.segments + 2 : 0;
        if (run.cut) count = run.segments ? count - 2 : count, count = count + 2 <= 65536 ? count + 2 : count;
        indexCount += 6 * run.segments;
        runs.push_back(run);
        if (d.trailMode == 2) break;
    }
    // The vectors keep last frame's size: they only grow (and are cleared)
    // where this frame writes more, and are cut to what it wrote at the end.
    if (out.size() < count) out.resize(count);
    if (indices.size() < indexCount) indices.resize(indexCount);
    ParticleVertex* vertices = out.data();
    uint16_t* index = indices.data();
    // Four runs at once, in lanes, segment by segment; the rest one by one.
    size_t next = 0;
    for (; next + 4 <= runs.size(); next += 4) {
        Run* const group[4] = {&runs[next], &runs[next + 1], &runs[next + 2], &runs[next + 3]};
        BuildFourRuns(group, d, vertices, index);
    }
    for (; next < runs.size(); ++next) {
        Run& run = runs[next];
        for (uint32_t j = 0; j < run.segments; ++j) {
            PointTurn turnG{0};
            Segment<float, bool> s;
            SegmentOf(run, j, d, turnG, s);
            BuildSegment(s, d, j > 0);
            Pack(s);
            StoreSegment(s, d, run, j, vertices, index);
            StepRun(run, s, d);
            run.turnO = turnG;
        }
    }
    for (const Run& run : runs)
        if (run.cut) {
            const uint32_t o = run.firstVertex + 2 * run.segments;
            if (o + 2 <= 65536) vertices[o] = vertices[o + 1] = ParticleVertex{};
        }
    out.resize(count);
    indices.resize(indexCount);
    return visited;
}

}  // namespace

uint32_t PARticuleElem::BuildTrailsFrom(const std::vector<Particle>& source,
                                        const std::vector<ParticleTrailPoint>& rings, const DrawState& d,
                                        std::vector<ParticleVertex>& out, std::vector<uint16_t>& indices) {
    return BuildRibbons(source, rings, d, out, indices);
}

uint32_t PARticuleElem::BuildTrailsFrom(const std::vector<ParticleDrawn>& source,
                                        const std::vector<ParticleTrailPoint>& rings, const DrawState& d,
                                        std::vector<ParticleVertex>& out, std::vector<uint16_t>& indices) {
    return BuildRibbons(source, rings, d, out, indices);
}

namespace {

// Four runs, one a lane, built segment by segment: what stays the same
// along each run, and what runs on from segment to segment. A lane past
// its run's segments goes on with its last points and stores nothing.
class FourRuns {
public:
    FourRuns(Run* const* runs, const PARticuleElem::DrawState& d) : d_(d), eye_(Eye(d)) {
        for (int l = 0; l < 4; ++l) runs_[l] = runs[l], k_[l] = runs[l]->k, most = std::max(most, runs[l]->segments);
        s_.L = Each([&](int l) { return runs_[l]->L; }), s_.h = Each([&](int l) { return runs_[l]->h; });
        s_.own = Each([&](int l) { return runs_[l]->own; });
        s_.measured = Mask([&](int l) { return runs_[l]->measured; });
        s_.dist = Each([&](int l) { return runs_[l]->dist; });
        s_.cosO = Each([&](int l) { return runs_[l]->turnO.cosine; });
        s_.sinO = Each([&](int l) { return runs_[l]->turnO.sine; });
        s_.turnsO = Mask([&](int l) { return runs_[l]->turnO.turns; });
        s_.previousD = S0_ = S1_ = Same3<F4>(0, 0, 0);
        uMinus_ = Each([&](int l) { return runs_[l]->measured ? runs_[l]->current->uB : 1.0f; });
        uPlus_ = Each([&](int l) { return runs_[l]->measured ? runs_[l]->current->uA : 0.0f; });
    }
    void Step(uint32_t j, ParticleVertex* vertices, uint16_t* indices);
    // Every segment, the state in a copy of the group's own: the vertices
    // written are not taken to overwrite it.
    void All(ParticleVertex* vertices, uint16_t* indices) {
        FourRuns local = *this;
        for (uint32_t j = 0; j < most; ++j) local.Step(j, vertices, indices);
    }
    uint32_t most = 0;

private:
    static V3<F4> Eye(const PARticuleElem::DrawState& d) {
        const Vector3 e = d.camera.Row(3);
        return Same3<F4>(e.x, e.y, e.z);
    }
    template <typename F>
    static F4 Each(F field) {
        return F4{_mm_setr_ps(field(0), field(1), field(2), field(3))};
    }
    template <typename F>
    static M4 Mask(F field) {
        return M4{_mm_castsi128_ps(
            _mm_setr_epi32(field(0) ? -1 : 0, field(1) ? -1 : 0, field(2) ? -1 : 0, field(3) ? -1 : 0))};
    }

    // The points' colours at t along their trails by the colour mode.
    __m128i Colours(const ParticleTrailPoint* const (&points)[4], F4 t) const {
        const __m128i own = _mm_setr_epi32(int32_t(points[0]->colour), int32_t(points[1]->colour),
                                           int32_t(points[2]->colour), int32_t(points[3]->colour));
        const uint16_t mode = d_.trailColourMode;
        if (mode != 1 && mode != 2) return own;
        const __m128i blended = BlendColours(_mm_setzero_si128(), own, mode == 1 ? t : Same<F4>(1) - t);
        const __m128i measured = _mm_castps_si128(s_.measured.v);
        return _mm_or_si128(_mm_and_si128(measured, blended), _mm_andnot_si128(measured, own));
    }

    const PARticuleElem::DrawState& d_;
    Run* runs_[4];
    uint32_t k_[4];
    Segment<F4, M4> s_;
    V3<F4> S0_, S1_, eye_;
    F4 uMinus_, uPlus_;
};

[[gnu::always_inline]] inline void FourRuns::Step(uint32_t j, ParticleVertex* vertices, uint16_t* indices) {
    const PARticuleElem::DrawState& d = d_;
    Segment<F4, M4>& s = s_;
    const uint32_t n = d.trailNumOlds;
    const ParticleTrailPoint* O[4];
    const ParticleTrailPoint* G[4];
    uint32_t active = 0, last = 0;
    for (int l = 0; l < 4; ++l) {
        O[l] = &runs_[l]->ring[k_[l]];
        G[l] = &runs_[l]->ring[k_[l] + 1 == n ? 0 : k_[l] + 1];
        if (j < runs_[l]->segments) active |= 1u << l;
        if (j + 1 == runs_[l]->segments) last |= 1u << l;
    }
    if (!active) return;
    const PointTurn turnG[4] = {PointTurn(G[0]->rotation), PointTurn(G[1]->rotation), PointTurn(G[2]->rotation),
                                PointTurn(G[3]->rotation)};
    // A segment starts where the last one ended: only the first one's
    // start is read (the lanes that stopped read nothing they store).
    if (j == 0) {
        s.O = {Each([&](int l) { return O[l]->position.x; }), Each([&](int l) { return O[l]->position.y; }),
               Each([&](int l) { return O[l]->position.z; })};
        s.widthO = Each([&](int l) { return O[l]->width; });
    }
    s.G = {Each([&](int l) { return G[l]->position.x; }), Each([&](int l) { return G[l]->position.y; }),
           Each([&](int l) { return G[l]->position.z; })};
    switch (d.orientation) {
    case 1: s.A = s.B = Same3<F4>(1, 0, 0); break;
    case 2: s.A = s.B = Same3<F4>(0, 1, 0); break;
    case 3: s.A = s.B = Same3<F4>(0, 0, 1); break;
    case 0:
    case 17: s.A = s.B = eye_ - s.G; break;
    default:
        if (j == 0) s.A = s.B = eye_ - s.G;
        else s.A = S0_, s.B = S1_;
        break;
    }
    s.widthG = Each([&](int l) { return G[l]->width; });
    s.cosG = Each([&](int l) { return turnG[l].cosine; }), s.sinG = Each([&](int l) { return turnG[l].sine; });
    s.turnsG = Mask([&](int l) { return turnG[l].turns; });
    BuildSegment(s, d, j > 0);

    const __m128i cO = Colours(O, s.t0);
    const __m128i dirO = PackUnitVectors(s.N0);
    const __m128i right = _mm_or_si128(PackUnitVectors(s.right), _mm_set1_epi32(int32_t(0xFF000000u)));
    // Each segment writes its first pair: the next one's first pair is
    // this one's last, which only a run's last segment writes.
    void* a[4] = {};
    void* b[4] = {};
    for (int l = 0; l < 4; ++l) {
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
        const __m128i cG = Colours(G, s.t1);
        const __m128i dirG = PackUnitVectors(s.N1);
        void* c[4] = {};
        void* e[4] = {};
        for (int l = 0; l < 4; ++l)
            if (last >> l & 1) {
                auto* first = static_cast<ParticleVertex*>(a[l]);
                c[l] = first + 2, e[l] = first + 3;
            }
        StoreVertices(s.corners[2], uMinus_, s.vG, cG, dirG, right, c, last);
        StoreVertices(s.corners[3], uPlus_, s.vG, cG, dirG, right, e, last);
    }
    // On to the next segment, the lanes still drawing.
    const M4 on = Mask([&](int l) { return (active >> l & 1) != 0; });
    s.dist = Pick(on, s.dist + s.length, s.dist);
    s.previousD = Pick(on, s.D, s.previousD);
    S0_ = Pick(on, s.S0, S0_), S1_ = Pick(on, s.S1, S1_);
    s.cosO = Pick(on, s.cosG, s.cosO), s.sinO = Pick(on, s.sinG, s.sinO);
    s.turnsO = M4{_mm_or_ps(_mm_and_ps(on.v, s.turnsG.v), _mm_andnot_ps(on.v, s.turnsO.v))};
    s.O = s.G, s.widthO = s.widthG;
    for (int l = 0; l < 4; ++l)
        if (active >> l & 1) k_[l] = k_[l] + 1 == n ? 0 : k_[l] + 1;
}

void BuildFourRuns(Run* const* runs, const PARticuleElem::DrawState& d, ParticleVertex* vertices, uint16_t* indices) {
    FourRuns group(runs, d);
    group.All(vertices, indices);
}

}  // namespace
