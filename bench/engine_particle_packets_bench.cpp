// One particle emitter's frame on the render side through its visual: the
// quads of an emitter drawing itself, and the visual's requirement flags
// with an emitter of stage materials.

#include <benchmark/benchmark.h>

#include <memory>

#include "core/Random.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/ParticleVisual.h"

namespace {

// The emitter is filled once by hand and never stepped, so each timed iteration works on the same
// particles. The members point at one another, so an instance must stay where it was built.
struct OneEmitter {
    // Three stages on a list of two materials when withMaterials.
    OneEmitter(uint32_t particles, bool withMaterials) {
        MTH_FillRandomTable();
        generator.mu32_MaxPart = particles;
        generator.AllocStages(3, true);
        const uint16_t materials[3] = {0, 1, 0};
        // Stages 0 and 2 share material slot 0 and stage 1 takes slot 1.
        for (uint32_t i = 0; i < 3; ++i) generator.stages[i].mu16_MaterialIndex = materials[i];
        if (withMaterials) {
            list.SetCount(2);
            list.Slot(0)->flagMask = 0x10;
            list.Slot(1)->flagMask = 0x400;
            // Cleared only after both masks are written by hand.
            list.dirty = 0;
            generator.mpo_MaterialList = &list;
        }
        emitter.Bind(&generator);
        for (uint32_t i = 0; i < particles; ++i) {
            Particle* p = emitter.AllocParticle();
            if (!p) break;
            // Stages go round in turn: 16 particles split 6, 5 and 5.
            p->stage = int32_t(i % 3);
            p->remainingLife = 5.0f;
            // Rows of 16 at unit spacing: particle 17 sits at (1, 1, 0).
            p->position = {float(i % 16), float(i / 16), 0};
            p->current.size[0] = p->current.size[1] = 0.5f;
            // Copied after the size is set, so the stage starts from the same 0.5 size.
            p->stageStart = p->current;
        }
        emitter.Publish();
        visual.SetEmitterCount(1);
        visual.emitters[0] = &emitter;
    }
    ~OneEmitter() {
        // The visual and generator only borrow these members, so both pointers are cleared before
        // member destructors run, the visual's first.
        visual.emitters[0] = nullptr;
        generator.mpo_MaterialList = nullptr;
    }
    Z3D_MaterialList list;
    ParticleGenerator generator;
    PARticuleElem emitter;
    Z3D_PARticule visual;
};

void BM_PacketsOfAnEmitterDrawingItself(benchmark::State& state) {
    OneEmitter one(uint32_t(state.range(0)), false);
    for (auto _ : state) {
        one.visual.BuildPackets(&one.visual.object, 0);
        benchmark::DoNotOptimize(one.emitter.BuiltQuadCount());
    }
    // Counts particles rather than calls, so the runs of 16 and 256 compare per particle.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PacketsOfAnEmitterDrawingItself)->Arg(16)->Arg(256);

void BM_RequirementsOfAStageMaterialEmitter(benchmark::State& state) {
    OneEmitter one(16, true);
    for (auto _ : state) benchmark::DoNotOptimize(one.visual.GetRequirements(nullptr));
}
BENCHMARK(BM_RequirementsOfAStageMaterialEmitter);

}  // namespace

BENCHMARK_MAIN();
