// Stored particle generators come from outside tools: any bytes must be
// refused or read into a generator whose stages and counts stay within
// what the reader promises, and an emitter bound to it must run, build its
// quads and stay inside its pool.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/Random.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleGeneratorLoad.h"

namespace {

void CheckHolds(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
#define Check(condition) CheckHolds((condition), #condition)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ParticleGenerator* g = PAR_GeneratorFromBytes(data, uint32_t(size), 0x0F000001, nullptr);
    if (!g) return 0;
    Check(g->stageCount <= ParticleGenerator::MaxStages);
    Check((g->stageCount == 0) == (g->stages == nullptr));
    Check(g->mu32_MaxPart <= ParticleGenerator::MaxParticles);
    Check(g->mu32_TrailNumOlds >= 2 && g->mu32_TrailNumOlds <= 255);
    Check(g->mu16_CellsX >= 1 && g->mu16_CellsY >= 1);
    // A small pool keeps a run short whatever the file asks.
    if (g->mu32_MaxPart > 2000) g->mu32_MaxPart = 2000;
    MTH_FillRandomTable();
    PARticuleElem e;
    e.Bind(g);
    std::vector<ParticleVertex> v;
    std::vector<PARticuleElem::Range> ranges;
    for (int step = 0; step < 4; ++step) {
        e.Emit(nullptr, {0, 0, 0}, {0, 0, 0}, 0.05f);
        e.Simulate(0.05f);
        Check(e.liveCount <= e.slotsInUse && e.slotsInUse <= e.particles.size());
        const uint32_t quads = e.BuildQuads(v, ranges);
        Check(v.size() == size_t(quads) * 4 && quads <= e.liveCount);
    }
    delete g;
    return 0;
}
