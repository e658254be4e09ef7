// Stored particle generators come from outside tools: any bytes must be
// refused or read into a generator whose stages and counts stay within
// what the reader promises, and an emitter bound to it must run, build its
// quads and stay inside its pool.

#include <vector>

#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleGeneratorLoad.h"
#include "render/fuzz/FuzzEffects.h"

namespace {

void Run(const uint8_t* data, size_t size) {
    ParticleGenerator* g = PAR_GeneratorFromBytes(data, uint32_t(size), 0x0F000001, nullptr);
    if (!g) return;
    FUZZ_CHECK(g->stageCount <= ParticleGenerator::MaxStages);
    FUZZ_CHECK((g->stageCount == 0) == (g->stages == nullptr));
    FUZZ_CHECK(g->mu32_MaxPart <= ParticleGenerator::MaxParticles);
    FUZZ_CHECK(g->mu32_TrailNumOlds >= 2 && g->mu32_TrailNumOlds <= 255);
    FUZZ_CHECK(g->mu16_CellsX >= 1 && g->mu16_CellsY >= 1);
    // A small pool keeps a run short whatever the file asks.
    if (g->mu32_MaxPart > 2000) g->mu32_MaxPart = 2000;
    PARticuleElem e;
    e.Bind(g);
    std::vector<ParticleVertex> v;
    std::vector<PARticuleElem::Range> ranges;
    for (int step = 0; step < 4; ++step) {
        e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.05f);
        e.Simulate(0.05f);
        FUZZ_CHECK(e.liveCount <= e.slotsInUse && e.slotsInUse <= e.particles.size());
        const uint32_t quads = e.BuildQuads(v, ranges);
        FUZZ_CHECK(v.size() == size_t(quads) * 4 && quads <= e.liveCount);
    }
    delete g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzEffectInput(data, size, 0, 1u << 20, Run);
}
