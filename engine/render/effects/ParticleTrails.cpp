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
#include "render/effects/ParticleQuadLanes.h"
#include "render/effects/ParticleTrailLanes.h"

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

// Gives null without a generator, before the first sample, or when the slot's ring would run past
// the storage. With 8 points a ring, slot 2 covers points 16 to 23 and needs at least 24 in
// trailRings_. The pointer is good only until trailRings_ is next resized.
ParticleTrailPoint* PARticuleElem::TrailRing(const Particle& p) {
    if (!generator_ || !p.hasTrail) return nullptr;
    const size_t n = generator_->mu32_TrailNumOlds;
    if ((size_t(p.trailSlot) + 1) * n > trailRings_.size()) return nullptr;
    return &trailRings_[size_t(p.trailSlot) * n];
}

// Records the particle's present point. trailStart is the oldest point and trailEnd the newest,
// both below n; the newest is rewritten each step until the timer passes mf32_TrailOldTimer, and
// then it stays while the next slot takes over. slot has to be below particles.size(), which the
// storage is sized from.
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
        // Two equal points make a first segment of zero length, so the next step has a neighbour
        // to measure from.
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
        // The ring is full when the end meets the start. The oldest segment has to be measured
        // before ring[trailEnd] is overwritten below, as that is its first point. With n = 4,
        // start 0 and end 3, the end moves to 0, segment 0-1 comes off the sum and the start
        // becomes 1, which leaves points 1, 2, 3, 0.
        if (p.trailEnd == p.trailStart) {
            sum -= length(p.trailStart, (p.trailStart + 1) % n);
            p.trailStart = uint16_t((p.trailStart + 1) % n);
        }
    } else {
        sum -= length((p.trailEnd + n - 1) % n, p.trailEnd);
    }
    ring[p.trailEnd] = now;
    // StepTrail and SmoothTrailHead move points without updating trailLength, so what is taken off
    // can differ from what was added; the clamp keeps the sum from going negative.
    p.trailLength = std::max(0.0f, sum + length((p.trailEnd + n - 1) % n, p.trailEnd));
    if (g.mu32_TrailMode == 1) SmoothTrailHead(p);
}

// Moves the recorded points except the newest, which StepTrailHistory rewrites from the particle.
// A point's velocity acts for one step and is then cleared; displacement comes on top when follow
// is set.
void PARticuleElem::StepTrail(Particle& p, const Vector3& displacement, bool follow, float dt) {
    const uint32_t n = generator_->mu32_TrailNumOlds;
    ParticleTrailPoint* ring = TrailRing(p);
    // The loop below ends only on meeting trailEnd, so an end outside the ring would keep it
    // running for ever.
    if (!ring || p.trailEnd >= n) return;
    for (uint32_t k = p.trailStart % n; k != p.trailEnd; k = (k + 1) % n) {
        ParticleTrailPoint& point = ring[k];
        if (point.velocity.x != 0.0f || point.velocity.y != 0.0f || point.velocity.z != 0.0f)
            point.position = point.position + point.velocity * dt;
        if (follow) point.position = point.position + displacement;
        point.velocity = {0, 0, 0};
    }
}

// Replaces the oldest part of the trail by a cubic curve that leaves the emitter at B along the
// birth velocity and arrives at the recorded point F heading for its neighbour G. mf32_TrailTgtBeg
// and mf32_TrailTgtFixed set the tangent lengths. A run that wraps round the ring is left alone.
void PARticuleElem::SmoothTrailHead(Particle& p) {
    const ParticleGenerator& g = *generator_;
    const uint32_t n = g.mu32_TrailNumOlds;
    ParticleTrailPoint* ring = TrailRing(p);
    if (n < 2 || !ring || p.trailEnd < p.trailStart) return;
    // Rounds down: start 2, end 12 and a factor of 0.55 give 5, so points 2 to 6 are rewritten and
    // point 7 is F.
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
    // Cubic Hermite coefficients: J = 0 gives B with slope t0, J = 1 gives F with slope t1. J
    // stays below 1, so F itself is not rewritten.
    const Vector3 c2 = FB * 3.0f - t0 * 2.0f - t1, c3 = t0 + t1 - FB * 2.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = (p.trailStart + i) % n;
        if (k == p.trailEnd) break;
        const float J = float(i) / float(count);
        ring[k].position = B + t0 * J + c2 * (J * J) + c3 * (J * J * J);
    }
}

namespace {

// The packed words of one lane's normals and right axis.
void Pack(Segment<float, bool>& s) {
    const float r4[4] = {s.right.x, s.right.y, s.right.z, 1.0f};
    s.rightWord = Z3D_PackVector4(r4);
    s.dirO = Z3D_PackUnitVector3({s.N0.x, s.N0.y, s.N0.z});
    s.dirG = Z3D_PackUnitVector3({s.N1.x, s.N1.y, s.N1.z});
}

V3<float> Of(const Vector3& v) { return {v.x, v.y, v.z}; }

// The vertices and indices of segment j of a run from the lane's results.
void StoreSegment(const Segment<float, bool>& s, const PARticuleElem::DrawState& d, Run& run, uint32_t j,
                  ParticleVertex* vertices, uint16_t* indices) {
    // Neighbouring segments share a pair of vertices, hence the step of two. With firstVertex 10
    // and j = 3 the corners go to 16 to 19 and the triangles are 18, 17, 16 and 18, 19, 17.
    // Corners 0 and 1 lie at O, 2 and 3 at G.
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
        // S0 and S1 are left by StepRun after the segment before, so the first has none to use,
        // and a run must be built in order.
        if (j == 0) A = B = eye - G.position;
        else A = run.S0, B = run.S1;
        break;
    }
}

// Hands a finished segment's results to the next one. It has to come after StoreSegment, which
// still finds its two points through run.k.
void StepRun(Run& run, const Segment<float, bool>& s, const PARticuleElem::DrawState& d) {
    run.dist += s.length;
    run.t1 = s.t1, run.vG = s.vG;
    run.previousD = {s.D.x, s.D.y, s.D.z};
    run.S0 = {s.S0.x, s.S0.y, s.S0.z}, run.S1 = {s.S1.x, s.S1.y, s.S1.z};
    run.k = run.k + 1 == d.trailNumOlds ? 0 : run.k + 1;
}

// The lane's inputs for segment j of a run.
void SegmentOf(const Run& run, uint32_t j, const PARticuleElem::DrawState& d, PointTurn& turnG,
               Segment<float, bool>& s) {
    const ParticleTrailPoint& O = run.ring[run.k];
    const ParticleTrailPoint& G = run.ring[run.k + 1 == d.trailNumOlds ? 0 : run.k + 1];
    // The caller makes this the next segment's turnO once the present one is stored, so a shared
    // point's rotation is not worked out twice.
    turnG = TurnOf(G.rotation);
    Vector3 A, B;
    References(d, run, G, j, A, B);
    s.O = Of(O.position), s.G = Of(G.position), s.A = Of(A), s.B = Of(B), s.previousD = Of(run.previousD);
    s.widthO = O.width, s.widthG = G.width;
    s.cosO = run.turnO.cosine, s.sinO = run.turnO.sine, s.cosG = turnG.cosine, s.sinG = turnG.sine;
    s.L = run.L, s.h = run.h, s.own = run.own, s.dist = run.dist, s.t1 = run.t1, s.vG = run.vG;
    s.turnsO = run.turnO.turns, s.turnsG = turnG.turns, s.measured = run.measured;
}

// The ribbons from whole particles or from the render side's copy of them.
template <typename Record>
uint32_t BuildRibbons(const std::vector<Record>& source, const std::vector<ParticleTrailPoint>& rings,
                      const PARticuleElem::DrawState& d, std::vector<ParticleVertex>& out,
                      std::vector<uint16_t>& indices) {
    // Two passes: the first gives each trail its own range of vertices and indices, the second
    // fills them, so runs can be built side by side. The result counts the particles visited with
    // a stage of zero or more, including those that get no ribbon.
    const uint32_t n = d.trailNumOlds;
    if (!d.visible || n < 2 || source.empty()) {
        out.clear();
        indices.clear();
        return 0;
    }
    // Past 16-bit indices fewer particles are visited this frame; the pool
    // itself is left as it is.
    uint32_t limit = uint32_t(source.size());
    // 10922 is 65535 / 6 rounded down. With n = 16 the limit is 682 particles, or 682 * 16 * 6 =
    // 65472 indices.
    if (uint64_t(limit) * n * 6 > 65535) limit = 10922 / n;
    // A Run keeps a pointer to its ring, so this has to outlive the second pass. Mode 2 fills it
    // once and then leaves the loop.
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
            // Rings are found by the place in source, not by trailSlot, so they have to be laid
            // out in source order.
            if (!p.hasTrail || (size_t(i) + 1) * n > rings.size()) continue;
            ring = &rings[size_t(i) * n];
        }
        if (s >= n || e >= n || s == e) {
            if (d.trailMode == 2) break;
            continue;
        }
        // The modulo counts segments across the wrap: n = 8, s = 6 and e = 2 give 4, through
        // points 6, 7, 0, 1 and 2.
        Run run{&p.current, ring, s, (e + n - s) % n, count, indexCount, L, h, own};
        run.measured = L > 0.001f;
        run.turnO = TurnOf(ring[s].rotation);
        // The first segment needs four vertices and each later one two more. At count 65530 there
        // is room for 2, which fill vertices 65530 to 65535.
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
    // Taken after the resizes, which can move the storage.
    ParticleVertex* vertices = out.data();
    uint16_t* index = indices.data();
    // Eight or four runs at once, in lanes, segment by segment; the rest
    // one by one.
    size_t next = 0;
    if (particle_lanes::WideLanes())
        for (; next + 8 <= runs.size(); next += 8) {
            Run* group[8];
            for (size_t l = 0; l < 8; ++l) group[l] = &runs[next + l];
            particle_lanes::BuildEightRuns(group, d, vertices, index);
        }
    for (; next + 4 <= runs.size(); next += 4) {
        Run* const group[4] = {&runs[next], &runs[next + 1], &runs[next + 2], &runs[next + 3]};
        RunLanes<Four>(group, d).All(vertices, index);
    }
    for (; next < runs.size(); ++next) {
        Run& run = runs[next];
        for (uint32_t j = 0; j < run.segments; ++j) {
            PointTurn turnG{false, 1, 0};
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
            // If the run has segments, this pair is also the far end of its last one, so clearing
            // it has to wait until the runs are built.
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
