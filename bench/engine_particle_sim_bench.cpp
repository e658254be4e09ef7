// The particle emitters' main-thread work, each beside a plain loop doing
// the least of the same job in the same run:
// - 20 emitters of 1000 particles (two stages, every appearance curve on)
//   stepped through 60 s of 1/30 s frames, against a structure-of-arrays
//   Euler loop over 20,000 particles; the figure is time a particle-step;
// - the separation constraint on 1000 particles, against a brute-force
//   pair loop over the same particles (both give the same velocities:
//   checked once before timing);
// - the depth sort of 1000 particles, against std::sort of (key, index)
//   (the same order: checked once before timing).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/Random.h"
#include "core/math/Curve.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"

namespace {

constexpr uint32_t kEmitters = 20, kParticles = 1000;
constexpr float kStep = 1.0f / 30.0f;
constexpr uint32_t kStepsPerRun = 60 * 30;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "reference check failed: %s\n", what);
    std::abort();
}

// A straight curve from y0 to y1 over 0..1.
mth::Curve* Line(float y0, float y1) {
    const uint32_t linear = mth::MTH_ShapeLinear;
    float shape;
    std::memcpy(&shape, &linear, 4);
    const float keys[] = {0, 0, 0, 0, shape, 1, 1, 0, 0, shape};
    return mth::MTH_CurveCreate(0, 1, y0, y1, keys, 10);
}

// A fountain: an upward cone under gravity, two stages of a second each
// whose colour, alpha and size blend along curves, key curves on colour
// and alpha, size curves on both axes. Emitting faster than the pool
// empties keeps it full.
void FillFountain(ParticleGenerator& g, uint32_t particles) {
    g.mu32_MaxPart = particles;
    g.mu32_SpeedDirMode = 2;
    g.mf32_SpeedMin = 4.0f, g.mf32_SpeedMax = 6.0f;
    g.mf32_SpeedAngle1 = g.mf32_SpeedAngle2 = 0.3f;
    g.mt_AccMin = g.mt_AccMax = {0, 0, -9.8f};
    g.mf32_NbPerSecInit = g.mf32_NbPerSec = 1.2f * float(particles) / 2.0f;
    g.AllocStages(2, true);
    const uint32_t colours[2][2] = {{0xFFFFC040u, 0xFF4080FFu}, {0x80FF8000u, 0x20808080u}};
    for (uint32_t i = 0; i < 2; ++i) {
        ParticleStage& s = g.stages[i];
        s.mf32_LifeMin = s.mf32_LifeMax = 1.0f;
        s.mf32_SizeMinX = s.mf32_SizeMinY = 0.1f;
        s.mf32_SizeMaxX = s.mf32_SizeMaxY = 0.3f;
        s.mau32_ColorKeysA[0] = s.mau32_ColorKeysB[0] = colours[i][0];
        for (uint32_t k = 1; k < ParticleStage::ColorKeys; ++k) s.mau32_ColorKeysA[k] = colours[i][k & 1];
        s.mu16_StageFlags = 0x1 | 0x2 | 0x4;
        // Blends (0 colour, 1 size, 2 alpha), keys (3 colour, 4 alpha), sizes (5, 6).
        const float ends[7][2] = {{0, 1}, {0, 1}, {0.2f, 1}, {0, 7}, {0, 7}, {1, 0.5f}, {0.5f, 1}};
        for (uint32_t c = 0; c < 7; ++c) s.mat_StageCurves[c].curve = Line(ends[c][0], ends[c][1]);
        s.PrepareCurves();
    }
}

struct Fountains {
    Fountains() {
        MTH_FillRandomTable();
        ENG_RandomSeed = ENG_RandomSeedStart;
        for (uint32_t i = 0; i < kEmitters; ++i) {
            auto& g = generators.emplace_back(std::make_unique<ParticleGenerator>());
            FillFountain(*g, kParticles);
            auto& e = emitters.emplace_back(std::make_unique<PARticuleElem>());
            e->Bind(g.get());
            e->local.position = {float(i) * 3.0f, 0, 0};
            e->world = e->local;
        }
        // Three seconds first: every pool full and dying as fast as it fills.
        for (uint32_t s = 0; s < 90; ++s)
            for (auto& e : emitters) e->Update(nullptr, kStep);
    }
    std::vector<std::unique_ptr<ParticleGenerator>> generators;
    std::vector<std::unique_ptr<PARticuleElem>> emitters;
};

void BM_EmittersStep60s(benchmark::State& state) {
    Fountains f;
    int64_t particleSteps = 0;
    for (auto _ : state) {
        for (uint32_t s = 0; s < kStepsPerRun; ++s)
            for (auto& e : f.emitters) {
                particleSteps += e->liveCount;
                e->Update(nullptr, kStep);
            }
        benchmark::ClobberMemory();
    }
    uint32_t live = 0;
    for (auto& e : f.emitters) live += e->liveCount;
    state.counters["live"] = live;
    state.counters["per_particle_step"] =
        benchmark::Counter(double(particleSteps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EmittersStep60s)->Unit(benchmark::kMillisecond);

// Positions and velocities of as many particles under gravity, each
// reborn at the origin when its life runs out.
void BM_PlainSoAEuler60s(benchmark::State& state) {
    const uint32_t n = kEmitters * kParticles;
    std::vector<float> px(n, 0), py(n, 0), pz(n, 0), vx(n), vy(n), vz(n), life(n);
    ENG_Srand(7);
    for (uint32_t i = 0; i < n; ++i) {
        vx[i] = ENG_Rand() / 32767.0f - 0.5f, vy[i] = ENG_Rand() / 32767.0f - 0.5f, vz[i] = 5.0f;
        life[i] = 2.0f * float(i) / float(n);
    }
    int64_t particleSteps = 0;
    for (auto _ : state) {
        for (uint32_t s = 0; s < kStepsPerRun; ++s) {
            for (uint32_t i = 0; i < n; ++i) {
                vz[i] -= 9.8f * kStep;
                px[i] += vx[i] * kStep, py[i] += vy[i] * kStep, pz[i] += vz[i] * kStep;
                life[i] -= kStep;
                const bool reborn = life[i] < 0.0f;
                life[i] = reborn ? 2.0f : life[i];
                px[i] = reborn ? 0.0f : px[i], py[i] = reborn ? 0.0f : py[i], pz[i] = reborn ? 0.0f : pz[i];
                vz[i] = reborn ? 5.0f : vz[i];
            }
            particleSteps += n;
        }
        benchmark::DoNotOptimize(px.data());
        benchmark::DoNotOptimize(pz.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_particle_step"] =
        benchmark::Counter(double(particleSteps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainSoAEuler60s)->Unit(benchmark::kMillisecond);

// 1000 live particles spread through a 5 m cube, each moving; the
// separation constraint (slot 0, type 10) over a radius of 0.5 m.
constexpr float kRadius = 0.5f, kApart = 0.2f, kAlong = 0.1f;

struct Crowd {
    Crowd() {
        generator.mu32_MaxPart = kParticles;
        generator.AllocStages(1, true);
        generator.stages[0].mf32_LifeMin = generator.stages[0].mf32_LifeMax = 100.0f;
        generator.SetConstraintType(0, 10);
        generator.mat_Constraints[0].af32_Params[0] = kRadius;
        generator.mat_Constraints[0].af32_Params[1] = kApart;
        generator.mat_Constraints[0].af32_Params[2] = kAlong;
        emitter.Bind(&generator);
        ENG_Srand(11);
        auto draw = [] { return ENG_Rand() / 32767.0f; };
        for (uint32_t i = 0; i < kParticles; ++i) {
            Particle& p = *emitter.AllocParticle();
            p.stage = 0;
            p.remainingLife = 100.0f;
            p.position = {5 * draw(), 5 * draw(), 5 * draw()};
            p.velocity = {draw() - 0.5f, draw() - 0.5f, 1.0f + draw()};
            p.current.size[0] = p.current.size[1] = 0.1f;
            start.push_back(p.velocity);
        }
    }
    void Restart() {
        for (uint32_t i = 0; i < kParticles; ++i) emitter.particles[i].velocity = start[i];
    }
    // The engine's constraint pass over every particle in slot order, as
    // its step does (the separation changes velocities only).
    void Separate() {
        for (uint32_t i = 0; i < emitter.slotsInUse; ++i) {
            Particle& p = emitter.particles[i];
            emitter.ApplyConstraints(p, p.position, kStep);
        }
    }
    ParticleGenerator generator;
    PARticuleElem emitter;
    std::vector<mth::Vector3> start;
};

// The same rule over arrays, in place and in the same order, so that a
// particle sees the velocities of those before it already changed.
struct PairLoop {
    explicit PairLoop(const Crowd& c) {
        for (const Particle& p : c.emitter.particles) {
            x.push_back(p.position.x), y.push_back(p.position.y), z.push_back(p.position.z);
        }
        Restart(c);
    }
    void Restart(const Crowd& c) {
        vx.clear(), vy.clear(), vz.clear();
        for (const mth::Vector3& v : c.start) vx.push_back(v.x), vy.push_back(v.y), vz.push_back(v.z);
    }
    void Separate() {
        const auto n = uint32_t(x.size());
        for (uint32_t i = 0; i < n; ++i) {
            float ax = 0, ay = 0, az = 0, bx = 0, by = 0, bz = 0;
            uint32_t count = 0;
            for (uint32_t j = 0; j < n; ++j) {
                const float dx = x[i] - x[j], dy = y[i] - y[j], dz = z[i] - z[j];
                const float dd = dx * dx + dy * dy + dz * dz;
                if (j == i || !(dd > 0.001f * 0.001f && dd < kRadius * kRadius)) continue;
                const float dist = std::sqrt(dd);
                const float w = 1.0f - dist / kRadius, s = w / dist;
                ax += dx * s, ay += dy * s, az += dz * s;
                bx += vx[j] * w, by += vy[j] * w, bz += vz[j] * w;
                ++count;
            }
            if (count == 0) continue;
            const float speed = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
            const float ka = kApart / float(count), kb = kAlong / float(count);
            const float nx = vx[i] + ax * ka + bx * kb, ny = vy[i] + ay * ka + by * kb, nz = vz[i] + az * ka + bz * kb;
            const float norm = std::sqrt(nx * nx + ny * ny + nz * nz);
            const float k = norm > 0.0f ? speed / norm : 0.0f;
            vx[i] = nx * k, vy[i] = ny * k, vz[i] = nz * k;
        }
    }
    std::vector<float> x, y, z, vx, vy, vz;
};

void CheckSeparation(Crowd& c, PairLoop& loop) {
    c.Restart();
    loop.Restart(c);
    c.Separate();
    loop.Separate();
    uint32_t changed = 0;
    for (uint32_t i = 0; i < kParticles; ++i) {
        const mth::Vector3& v = c.emitter.particles[i].velocity;
        const float d = std::fabs(v.x - loop.vx[i]) + std::fabs(v.y - loop.vy[i]) + std::fabs(v.z - loop.vz[i]);
        if (!(d <= 1e-4f)) Fail("separation: velocities differ");
        const mth::Vector3& s = c.start[i];
        if (v.x != s.x || v.y != s.y || v.z != s.z) ++changed;
    }
    // Most particles must have neighbours, or the comparison says little.
    if (changed < kParticles / 2) Fail("separation: too few particles have neighbours");
}

void BM_SeparationConstraint1000(benchmark::State& state) {
    Crowd c;
    PairLoop loop(c);
    CheckSeparation(c, loop);
    for (auto _ : state) {
        c.Restart();
        c.Separate();
        benchmark::DoNotOptimize(c.emitter.particles.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_SeparationConstraint1000)->Unit(benchmark::kMicrosecond);

void BM_BruteForcePairLoop1000(benchmark::State& state) {
    Crowd c;
    PairLoop loop(c);
    CheckSeparation(c, loop);
    for (auto _ : state) {
        loop.Restart(c);
        loop.Separate();
        benchmark::DoNotOptimize(loop.vx.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_BruteForcePairLoop1000)->Unit(benchmark::kMicrosecond);

// 1000 live particles with distinct squared distances to the eye.
struct Sortable {
    Sortable() {
        generator.mu32_MaxPart = kParticles;
        generator.AllocStages(1, true);
        generator.mu32_PARFlags |= ParticleGenerator::FlagDepthSort;
        emitter.Bind(&generator);
        ENG_Srand(13);
        for (uint32_t i = 0; i < kParticles; ++i) {
            Particle& p = *emitter.AllocParticle();
            p.stage = 0;
            p.sortKey = float(i) + 0.5f * (ENG_Rand() / 32767.0f);
            keys.push_back(p.sortKey);
        }
        // Shuffled, so that slot order says nothing of depth.
        for (uint32_t i = kParticles - 1; i > 0; --i) {
            const uint32_t j = uint32_t(ENG_Rand()) % (i + 1);
            std::swap(emitter.particles[i].sortKey, emitter.particles[j].sortKey);
        }
        for (uint32_t i = 0; i < kParticles; ++i) keys[i] = emitter.particles[i].sortKey;
    }
    // Far to near, as the emitter orders them.
    static uint32_t KeyOf(float key) {
        uint32_t bits;
        std::memcpy(&bits, &key, 4);
        return ~bits;
    }
    ParticleGenerator generator;
    PARticuleElem emitter;
    std::vector<float> keys;
};

std::vector<std::pair<uint32_t, uint32_t>> KeyIndexPairs(const std::vector<float>& keys) {
    std::vector<std::pair<uint32_t, uint32_t>> pairs(keys.size());
    for (uint32_t i = 0; i < keys.size(); ++i) pairs[i] = {Sortable::KeyOf(keys[i]), i};
    return pairs;
}

void CheckSort(Sortable& s) {
    s.emitter.SortByDepth();
    auto pairs = KeyIndexPairs(s.keys);
    std::sort(pairs.begin(), pairs.end());
    const std::vector<uint32_t>& order = s.emitter.sortOrder;
    const std::vector<Particle>& slots = s.emitter.particles;
    if (order.size() != pairs.size()) Fail("depth sort: count");
    for (uint32_t i = 0; i < pairs.size(); ++i)
        if (slots[order[i]].sortKey != s.keys[pairs[i].second]) Fail("depth sort: order");
    if (!(slots[order.front()].sortKey > slots[order.back()].sortKey)) Fail("depth sort: not far to near");
}

void BM_DepthSort1000(benchmark::State& state) {
    Sortable s;
    CheckSort(s);
    for (auto _ : state) {
        s.emitter.SortByDepth();
        benchmark::DoNotOptimize(s.emitter.sortOrder.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_DepthSort1000)->Unit(benchmark::kMicrosecond);

void BM_StdSortKeyIndex1000(benchmark::State& state) {
    Sortable s;
    CheckSort(s);
    for (auto _ : state) {
        auto pairs = KeyIndexPairs(s.keys);
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_StdSortKeyIndex1000)->Unit(benchmark::kMicrosecond);

}  // namespace
