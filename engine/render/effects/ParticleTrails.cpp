// Particle trails (render mode 1): each particle's ring of recent points,
// kept on the main thread, and the ribbons the render side builds from the
// published copy of particles and rings.

#include <algorithm>
#include <cmath>

#include "core/math/Color.h"
#include "core/math/VectorOps.h"
#include "render/device/RenderUtil.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"

using mth::Vector3;

namespace {

bool NearZero(const Vector3& v) {
    return std::fabs(v.x) <= 0.001f && std::fabs(v.y) <= 0.001f && std::fabs(v.z) <= 0.001f;
}

Vector3 Unit(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    return n > 0.0f ? v * (1.0f / n) : Vector3{0, 0, 0};
}

ParticleTrailPoint PointOf(const Particle& p) {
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

}  // namespace

uint32_t PARticuleElem::BuildTrailsFrom(const std::vector<Particle>& source,
                                        const std::vector<ParticleTrailPoint>& rings, const DrawState& d,
                                        std::vector<ParticleVertex>& out, std::vector<uint16_t>& indices) {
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
    const Vector3 eye = d.camera.Row(3);
    std::vector<ParticleTrailPoint> built;
    uint32_t visited = 0;
    // The vectors keep last frame's size: they only grow (and are cleared)
    // where this frame writes more, and are cut to what it wrote at the end.
    uint32_t count = 0, indexCount = 0;
    for (uint32_t i = 0; i < limit && i < source.size(); ++i) {
        const Particle& p = source[i];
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
        const uint32_t segments = (e + n - s) % n;
        if (out.size() < size_t(count) + 2 * segments + 2) out.resize(size_t(count) + 2 * segments + 2);
        if (indices.size() < size_t(indexCount) + 6 * segments) indices.resize(size_t(indexCount) + 6 * segments);
        ParticleVertex* vertices = out.data();
        uint16_t* index = indices.data();
        const bool measured = L > 0.001f;
        const float uMinus = measured ? p.current.uB : 1.0f, uPlus = measured ? p.current.uA : 0.0f;
        Vector3 S0{0, 0, 0}, S1{0, 0, 0}, previousD{0, 0, 0};
        PointTurn turnO(ring[s].rotation);
        float dist = 0;
        for (uint32_t k = s, j = 0;; ++j) {
            const uint32_t next = k + 1 == n ? 0 : k + 1;
            const uint32_t o = count;
            if (o + 4 > 65536) {
                // The pair the cut leaves is empty.
                if (o + 2 <= 65536) {
                    if (out.size() < size_t(o) + 2) out.resize(size_t(o) + 2), vertices = out.data();
                    vertices[o] = vertices[o + 1] = ParticleVertex{};
                    count = o + 2;
                }
                break;
            }
            const uint16_t base[6] = {2, 1, 0, 2, 3, 1};
            for (uint16_t b : base) index[indexCount++] = uint16_t(o + b);
            const ParticleTrailPoint& O = ring[k];
            const ParticleTrailPoint& G = ring[next];
            const PointTurn turnG(G.rotation);
            Vector3 A, Bv;
            switch (d.orientation) {
            case 1: A = Bv = {1, 0, 0}; break;
            case 2: A = Bv = {0, 1, 0}; break;
            case 3: A = Bv = {0, 0, 1}; break;
            case 0:
            case 17: A = Bv = eye - G.position; break;
            default:
                // Other modes carry the last side vectors on; the first
                // segment faces the camera.
                if (j == 0) A = Bv = eye - G.position;
                else A = S0, Bv = S1;
                break;
            }
            // The segment's unit direction is also the axis its points turn
            // about, with their own fallbacks when it has no length.
            const Vector3 step = G.position - O.position;
            const float segment = mth::MTH_Norm(step);
            const bool degenerate = NearZero(step);
            const Vector3 D = degenerate ? Vector3{0, 0, 1} : step * (1.0f / segment);
            if (turnO.turns || turnG.turns) {
                const mth::MTH_TurnAxis W(degenerate ? Vector3{1, 0, 0} : D);
                if (turnO.turns) A = W.Turn(A, turnO.cosine, turnO.sine);
                if (turnG.turns) Bv = W.Turn(Bv, turnG.cosine, turnG.sine);
            }
            S0 = Unit(mth::MTH_Cross(A, D));
            S1 = Unit(mth::MTH_Cross(Bv, D));
            if (j > 0) {
                S0 = (S0 + Unit(mth::MTH_Cross(A, previousD))) * 0.5f;
                S1 = (S1 + Unit(mth::MTH_Cross(Bv, previousD))) * 0.5f;
            }
            const Vector3 N0 = Unit(mth::MTH_Cross(S0, D)), N1 = Unit(mth::MTH_Cross(S1, D));
            const float t0 = measured ? dist / L : 0.0f, t1 = measured ? (dist + segment) / L : 0.0f;
            if (d.trailWidthMode == 0) {
                S0 = S0 * (O.width * d.sizeScale * 0.5f);
                S1 = S1 * (G.width * d.sizeScale * 0.5f);
            } else if (d.trailWidthMode <= 4 && !measured) {
                S0 = S0 * 0.001f;
                S1 = S1 * 0.001f;
            } else if (d.trailWidthMode == 1) {
                S0 = S0 * (t0 * h), S1 = S1 * (t1 * h);
            } else if (d.trailWidthMode == 2) {
                S0 = S0 * ((1 - t0) * h), S1 = S1 * ((1 - t1) * h);
            } else if (d.trailWidthMode == 3) {
                S0 = S0 * ((1 - t0) * h + t0 * d.trailEndWidth), S1 = S1 * ((1 - t1) * h + t1 * d.trailEndWidth);
            } else if (d.trailWidthMode == 4) {
                S0 = S0 * (t0 * d.trailEndWidth * own + (1 - t0) * h);
                S1 = S1 * (t1 * d.trailEndWidth * own + (1 - t1) * h);
            }
            const Vector3 corners[4] = {O.position - S0, O.position + S0, G.position - S1, G.position + S1};
            float vO = 0, vG = 0;
            if (measured) {
                vO = t0, vG = t1;
                if (d.trailTiled && d.trailTileLength != 0.0f)
                    vO = dist / d.trailTileLength, vG = (dist + segment) / d.trailTileLength;
            }
            uint32_t cO = O.colour, cG = G.colour;
            if (measured && d.trailColourMode == 1) {
                cO = mth::MTH_BlendColor(0, O.colour, t0), cG = mth::MTH_BlendColor(0, G.colour, t1);
            } else if (measured && d.trailColourMode == 2) {
                cO = mth::MTH_BlendColor(0, O.colour, 1 - t0), cG = mth::MTH_BlendColor(0, G.colour, 1 - t1);
            }
            const Vector3 r = Unit(corners[2] - corners[3]);
            const float r4[4] = {r.x, r.y, r.z, 1.0f};
            const uint32_t rightWord = Z3D_PackVector4(r4);
            const uint32_t dirO = Z3D_PackUnitVector3(N0), dirG = Z3D_PackUnitVector3(N1);
            for (int c = 0; c < 4; ++c) {
                ParticleVertex& v = vertices[o + uint32_t(c)];
                v.position[0] = corners[c].x, v.position[1] = corners[c].y, v.position[2] = corners[c].z;
                v.u = (c % 2 == 0) ? uMinus : uPlus;
                v.v = c < 2 ? vO : vG;
                v.colour = c < 2 ? cO : cG;
                v.direction = c < 2 ? dirO : dirG;
                v.right = rightWord;
            }
            dist += segment;
            // The next segment's first pair overwrites this one's last.
            count = o + 4;
            if (next == e) break;
            count = o + 2;
            previousD = D;
            turnO = turnG;
            k = next;
        }
        if (d.trailMode == 2) break;
    }
    out.resize(count);
    indices.resize(indexCount);
    return visited;
}
