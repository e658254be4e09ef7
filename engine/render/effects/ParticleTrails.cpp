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

// Segment j of up to four runs, one a lane; lanes past a run's segments
// repeat another lane's and store nothing.
template <uint32_t Lanes4>
void BuildSegments(Run* const* runs, uint32_t count, uint32_t j, const PARticuleElem::DrawState& d,
                   ParticleVertex* vertices, uint16_t* indices);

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
        Run* group[4] = {&runs[next], &runs[next + 1], &runs[next + 2], &runs[next + 3]};
        uint32_t most = 0;
        for (Run* r : group) most = std::max(most, r->segments);
        for (uint32_t j = 0; j < most; ++j) BuildSegments<4>(group, 4, j, d, vertices, index);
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

template <uint32_t Lanes4>
void BuildSegments(Run* const* runs, uint32_t count, uint32_t j, const PARticuleElem::DrawState& d,
                   ParticleVertex* vertices, uint16_t* indices) {
    Segment<float, bool> lane[4];
    PointTurn turnG[4] = {PointTurn{0}, PointTurn{0}, PointTurn{0}, PointTurn{0}};
    uint32_t live = 0;
    for (uint32_t l = 0; l < count; ++l)
        if (j < runs[l]->segments) live = l;
    for (uint32_t l = 0; l < count; ++l) {
        const uint32_t from = j < runs[l]->segments ? l : live;
        SegmentOf(*runs[from], j, d, turnG[l], lane[l]);
    }
    Segment<F4, M4> s;
    auto f4 = [&](auto field) { return Lanes(field(lane[0]), field(lane[1]), field(lane[2]), field(lane[3])); };
    auto v4 = [&](auto field) {
        return V3<F4>{f4([&](const Segment<float, bool>& x) { return field(x).x; }),
                      f4([&](const Segment<float, bool>& x) { return field(x).y; }),
                      f4([&](const Segment<float, bool>& x) { return field(x).z; })};
    };
    auto m4 = [&](auto field) {
        return M4{_mm_castsi128_ps(_mm_setr_epi32(field(lane[0]) ? -1 : 0, field(lane[1]) ? -1 : 0,
                                                  field(lane[2]) ? -1 : 0, field(lane[3]) ? -1 : 0))};
    };
    using L = const Segment<float, bool>&;
    s.O = v4([](L x) { return x.O; }), s.G = v4([](L x) { return x.G; });
    s.A = v4([](L x) { return x.A; }), s.B = v4([](L x) { return x.B; });
    s.previousD = v4([](L x) { return x.previousD; });
    s.widthO = f4([](L x) { return x.widthO; }), s.widthG = f4([](L x) { return x.widthG; });
    s.cosO = f4([](L x) { return x.cosO; }), s.sinO = f4([](L x) { return x.sinO; });
    s.cosG = f4([](L x) { return x.cosG; }), s.sinG = f4([](L x) { return x.sinG; });
    s.L = f4([](L x) { return x.L; }), s.h = f4([](L x) { return x.h; });
    s.own = f4([](L x) { return x.own; }), s.dist = f4([](L x) { return x.dist; });
    s.turnsO = m4([](L x) { return x.turnsO; }), s.turnsG = m4([](L x) { return x.turnsG; });
    s.measured = m4([](L x) { return x.measured; });
    BuildSegment(s, d, j > 0);
    // Back into the lanes.
    alignas(16) float t[4];
    auto back = [&](F4 value, auto set) {
        _mm_store_ps(t, value.v);
        for (uint32_t l = 0; l < 4; ++l) set(lane[l], t[l]);
    };
    auto back3 = [&](const V3<F4>& value, auto member) {
        back(value.x, [&](Segment<float, bool>& x, float f) { (x.*member).x = f; });
        back(value.y, [&](Segment<float, bool>& x, float f) { (x.*member).y = f; });
        back(value.z, [&](Segment<float, bool>& x, float f) { (x.*member).z = f; });
    };
    using S = Segment<float, bool>;
    for (int c = 0; c < 4; ++c) {
        back(s.corners[c].x, [c](S& x, float f) { x.corners[c].x = f; });
        back(s.corners[c].y, [c](S& x, float f) { x.corners[c].y = f; });
        back(s.corners[c].z, [c](S& x, float f) { x.corners[c].z = f; });
    }
    back3(s.D, &S::D);
    back3(s.S0, &S::S0), back3(s.S1, &S::S1);
    back(s.t0, [](S& x, float f) { x.t0 = f; }), back(s.t1, [](S& x, float f) { x.t1 = f; });
    back(s.vO, [](S& x, float f) { x.vO = f; }), back(s.vG, [](S& x, float f) { x.vG = f; });
    back(s.length, [](S& x, float f) { x.length = f; });
    // The right axis' w of 1 packs as 255.
    alignas(16) uint32_t words[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words[0]), PackUnitVectors(s.N0));
    _mm_store_si128(reinterpret_cast<__m128i*>(words[1]), PackUnitVectors(s.N1));
    _mm_store_si128(reinterpret_cast<__m128i*>(words[2]),
                    _mm_or_si128(PackUnitVectors(s.right), _mm_set1_epi32(int32_t(0xFF000000u))));
    for (uint32_t l = 0; l < 4; ++l) lane[l].dirO = words[0][l], lane[l].dirG = words[1][l], lane[l].rightWord = words[2][l];
    for (uint32_t l = 0; l < count; ++l) {
        Run& run = *runs[l];
        if (j >= run.segments) continue;
        StoreSegment(lane[l], d, run, j, vertices, indices);
        StepRun(run, lane[l], d);
        run.turnO = turnG[l];
    }
}

}  // namespace
