// The particle step as the particle modifier drives it, beside a plain
// loop doing the least of the same job in the same run: one modifier of
// 128 sub-systems, each a generator of 1000 particles (one stage of 2 s,
// an upward cone under gravity, emitting as fast as its pool empties),
// stepped a frame of 1/30 s at a time through the modifier's update (the
// owner's transform handed to every element, the elements stepped, the
// bounds); against a structure-of-arrays loop over 128,000 particles that
// moves them, keeps their unit direction and ages them, each reborn at its
// emitter when its life runs out. The figure is time a particle-step.
// The modifier's visual is not filed, so nothing is copied for drawing;
// the same step with the visual filed (each element's particles handed to
// the render side every frame) is measured beside it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchWorld.h"
#include "bigfile/Loader.h"
#include "core/FrameTimer.h"
#include "core/Random.h"
#include "modifiers/visual/ParticleModifier.h"
#include "render/effects/ParticleGenerator.h"
#include "render/materials/Visual.h"

namespace {

constexpr uint32_t kSubSystems = PAR_ParticleModifier::MaxSubSystems, kParticles = 1000;
constexpr float kStep = 1.0f / 30.0f;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "set-up failed: %s\n", what);
    std::abort();
}

// The kernel, the object lists and the loader up for one benchmark, with
// the modifier's owner.
struct World : BenchWorld {
    World() {
        if (!up) Fail("kernel");
        owner = OBJ_Create();
        if (!owner || OBJ_InitEmpty(owner, 0) != 1) Fail("owner object");
        objects.push_back(owner);
    }
    OBJ* owner = nullptr;
};

struct Fountains {
    Fountains() {
        MTH_FillRandomTable();
        ENG_RandomSeed = ENG_RandomSeedStart;
        modifier.owner = world.owner;
        modifier.SetSubSystemCount(kSubSystems);
        for (uint32_t i = 0; i < kSubSystems; ++i) {
            PAR_SubSystem* s = modifier.AddSubSystem(i, 255);
            if (!s) Fail("sub-system");
            // Shared through the loader, as a generator loaded by key is.
            auto* g = new ParticleGenerator;
            g->mu32_MaxPart = kParticles;
            g->mu32_SpeedDirMode = 2;
            g->mf32_SpeedMin = 4.0f, g->mf32_SpeedMax = 6.0f;
            g->mf32_SpeedAngle1 = g->mf32_SpeedAngle2 = 0.3f;
            g->mt_AccMin = g->mt_AccMax = {0, 0, -9.8f};
            g->mf32_NbPerSecInit = g->mf32_NbPerSec = 1.2f * float(kParticles) / 2.0f;
            g->AllocStages(1, true);
            g->stages[0].mf32_LifeMin = g->stages[0].mf32_LifeMax = 2.0f;
            g->stages[0].mf32_SizeMinX = g->stages[0].mf32_SizeMinY = 0.1f;
            g->stages[0].mf32_SizeMaxX = g->stages[0].mf32_SizeMaxY = 0.3f;
            loa::GetInterface()->Register(0x0F002000u + i, g);
            generators.push_back(g);
            s->SetGenerator(g);
            s->Local().position = {float(i % 16) * 3.0f, float(i / 16) * 3.0f, 0};
        }
        modifier.Reinit();
        if (modifier.ListedElementCount() != kSubSystems) Fail("element list");
        SYS_FrameTimer().frameTime = kStep;
        // Three seconds first: every pool full and dying as fast as it fills.
        for (uint32_t s = 0; s < 90; ++s) modifier.Update();
        if (modifier.ActiveCount() < kSubSystems * kParticles * 9 / 10) Fail("pools not full");
    }
    ~Fountains() {
        modifier.SetSubSystemCount(0);
        for (ParticleGenerator* g : generators)
            if (loa::GetInterface()->Release(g)) delete g;
        SYS_FrameTimer().frameTime = 0;
    }
    World world;
    PAR_ParticleModifier modifier;
    std::vector<ParticleGenerator*> generators;
};

// One frame an iteration; the figure is time a particle-step.
void StepFrames(benchmark::State& state, Fountains& f) {
    int64_t particleSteps = 0;
    for (auto _ : state) {
        particleSteps += f.modifier.ActiveCount();
        f.modifier.Update();
        benchmark::ClobberMemory();
    }
    state.counters["live"] = f.modifier.ActiveCount();
    state.counters["per_particle_step"] =
        benchmark::Counter(double(particleSteps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ModifierStep128x1000(benchmark::State& state) {
    Fountains f;
    StepFrames(state, f);
}
BENCHMARK(BM_ModifierStep128x1000)->Unit(benchmark::kMillisecond);

void BM_ModifierStepDrawn128x1000(benchmark::State& state) {
    Fountains f;
    Z3D_FileVisual(f.modifier.GetVisual(), nullptr, 0);
    if (!f.modifier.GetVisual()->IsRegistered()) Fail("visual filed");
    StepFrames(state, f);
}
BENCHMARK(BM_ModifierStepDrawn128x1000)->Unit(benchmark::kMillisecond);

void BM_PlainSoAUpdate128x1000(benchmark::State& state) {
    const uint32_t n = kSubSystems * kParticles;
    std::vector<float> px(n), py(n), pz(n), vx(n), vy(n), vz(n), dx(n), dy(n), dz(n), life(n), age(n);
    std::vector<float> ox(n), oy(n);
    ENG_Srand(7);
    for (uint32_t i = 0; i < n; ++i) {
        ox[i] = px[i] = float(i / kParticles % 16) * 3.0f, oy[i] = py[i] = float(i / kParticles / 16) * 3.0f;
        vx[i] = ENG_Rand() / 32767.0f - 0.5f, vy[i] = ENG_Rand() / 32767.0f - 0.5f, vz[i] = 5.0f;
        life[i] = 2.0f * float(i % kParticles) / float(kParticles);
    }
    int64_t particleSteps = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < n; ++i) {
            vz[i] -= 9.8f * kStep;
            const float len = std::sqrt(vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]);
            const float inv = len > 0.0f ? 1.0f / len : 0.0f;
            dx[i] = vx[i] * inv, dy[i] = vy[i] * inv, dz[i] = vz[i] * inv;
            px[i] += vx[i] * kStep, py[i] += vy[i] * kStep, pz[i] += vz[i] * kStep;
            life[i] -= kStep, age[i] += kStep;
            const bool reborn = life[i] < 0.0f;
            life[i] = reborn ? 2.0f : life[i], age[i] = reborn ? 0.0f : age[i];
            px[i] = reborn ? ox[i] : px[i], py[i] = reborn ? oy[i] : py[i], pz[i] = reborn ? 0.0f : pz[i];
            vz[i] = reborn ? 5.0f : vz[i];
        }
        particleSteps += n;
        benchmark::DoNotOptimize(px.data());
        benchmark::DoNotOptimize(dz.data());
        benchmark::ClobberMemory();
    }
    state.counters["per_particle_step"] =
        benchmark::Counter(double(particleSteps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainSoAUpdate128x1000)->Unit(benchmark::kMillisecond);

}  // namespace
