// The particles' render side of one frame, against a memcpy of the bytes
// it writes: emitters of 1000 quads each (two stages on a material list,
// so their quads go into the frame's dynamic pool, drawn through the
// pool's shared quad indices, which no frame writes) and 1000 trail
// ribbons of 16 points (two emitters of 500: one emitter's 16-bit indices
// reach 682 such trails) with their vertices and indices, each emitter in
// a particle visual of its own, built through the visuals' packet building
// from the copy the main thread published. Quads that find no room in the
// pool stay for their emitter's own drawing, which is then not part of
// the figure (counters say how many quads went where). The argument is
// the count of quad emitters: 0 gives the trails alone. Offscreen on the
// software GL device. The four-lane figures are the same frame without
// the AVX2 paths.

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchRenderer.h"
#include "core/Random.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/Renderer.h"
#include "render/effects/ParticleElem.h"
#include "render/effects/ParticleGenerator.h"
#include "render/effects/ParticleQuadLanes.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/ParticleVisual.h"

namespace {

constexpr uint32_t kQuadsPerEmitter = 1000, kTrailEmitters = 2, kTrailsPerEmitter = 500, kTrailPoints = 16;

struct Drawn {
    std::unique_ptr<ParticleGenerator> generator;
    std::unique_ptr<PARticuleElem> emitter;
    std::unique_ptr<Z3D_PARticule> visual;
};

// One display for the whole run: frames are made once an argument and
// kept, and go before it.
BenchRenderer& Renderer() {
    static BenchRenderer renderer{64};
    return renderer;
}

struct Frame {
    explicit Frame(uint32_t quadEmitters) : renderer(Renderer()) {
        if (!renderer.error.empty()) {
            error = renderer.error;
            return;
        }
        MTH_FillRandomTable();
        ENG_Srand(17);
        list.SetCount(2);
        list.Slot(0)->flagMask = 0x10;
        list.Slot(1)->flagMask = 0x400;
        list.dirty = 0;
        auto draw = [] { return ENG_Rand() / 32767.0f; };
        for (uint32_t e = 0; e < quadEmitters; ++e) {
            Drawn& d = Add(kQuadsPerEmitter, 0);
            d.generator->stages[1].mu16_MaterialIndex = 1;
            d.generator->mpo_MaterialList = &list;
            for (uint32_t i = 0; i < kQuadsPerEmitter; ++i) {
                Particle& p = *d.emitter->AllocParticle();
                p.stage = int32_t(i & 1);
                p.remainingLife = 5.0f;
                p.position = {float(e) * 4 + 3 * draw(), 3 * draw(), 3 * draw()};
                p.angles.x = 6.0f * draw();
                p.current.size[0] = p.current.size[1] = 0.1f + 0.2f * draw();
                p.current.colour = 0x80FFFFFFu & ENG_AdvanceRandomSeed();
                p.stageStart = p.current;
            }
            d.emitter->Publish();
        }
        for (uint32_t e = 0; e < kTrailEmitters; ++e) {
            Drawn& d = Add(kTrailsPerEmitter, 1);
            ParticleGenerator& g = *d.generator;
            g.mu32_TrailNumOlds = kTrailPoints;
            g.mf32_TrailOldTimer = 0;  // a point every step
            g.mu32_TrailWidthMode = 3;
            g.mu16_TrailColorMode = 1;
            for (uint32_t i = 0; i < kTrailsPerEmitter; ++i) {
                Particle& p = *d.emitter->AllocParticle();
                p.stage = 0;
                p.remainingLife = 100.0f, p.inverseLife = 0.01f;
                p.position = {float(e) * 4 + 3 * draw(), -5 + 3 * draw(), 3 * draw()};
                p.velocity = {draw() - 0.5f, draw() - 0.5f, 1.0f + draw()};
                p.spin.x = draw();
                p.current.size[0] = p.current.size[1] = 0.1f;
                p.current.colour = 0xFF000000u | ENG_AdvanceRandomSeed();
                p.stageStart = p.current;
            }
            // Enough steps for every ring to wrap.
            for (uint32_t s = 0; s < 2 * kTrailPoints; ++s) d.emitter->Simulate(1.0f / 30.0f);
            d.emitter->Publish();
        }
        pool = renderer.get()->dynamicGeometry;
        if (!pool) {
            error = "no frame pool";
            return;
        }
        Build();
        // Where the bytes went, for the counters and the memcpy beside.
        for (Drawn& d : drawn) {
            const PARticuleElem& e = *d.emitter;
            if (!e.TrailIndices().empty()) {
                trailVertices += uint32_t(e.BuiltVertices().size());
                trailIndices += uint32_t(e.TrailIndices().size());
            } else if (d.visual->object.elementCount == 1) {
                pooledQuads += e.BuiltQuadCount();
            } else {
                ownQuads += e.BuiltQuadCount();
            }
        }
        if (quadEmitters && (pooledQuads == 0 || ownQuads)) error = "quads left out of the frame's pool";
        if (trailIndices != kTrailEmitters * kTrailsPerEmitter * (kTrailPoints - 1) * 6) error = "trail count";
    }
    ~Frame() {
        for (Drawn& d : drawn) {
            d.visual->emitters[0] = nullptr;
            d.generator->mpo_MaterialList = nullptr;
        }
        drawn.clear();
    }
    Drawn& Add(uint32_t particles, uint32_t renderMode) {
        Drawn& d = drawn.emplace_back();
        d.generator = std::make_unique<ParticleGenerator>();
        d.generator->mu32_MaxPart = particles;
        d.generator->mu32_RenderMode = renderMode;
        d.generator->AllocStages(2, true);
        d.visual = std::make_unique<Z3D_PARticule>();
        d.emitter = std::make_unique<PARticuleElem>(d.visual.get());
        d.emitter->Bind(d.generator.get());
        d.visual->SetEmitterCount(1);
        d.visual->emitters[0] = d.emitter.get();
        d.visual->UpdateVertexFormat();
        return d;
    }
    void Build() {
        pool->NewFrame();
        for (Drawn& d : drawn) d.visual->BuildPackets(&d.visual->object, 0);
    }
    // Every byte the frame wrote: vertices of all, indices of the trails.
    size_t Bytes() const {
        return size_t(pooledQuads + ownQuads) * 4 * sizeof(ParticleVertex) +
               size_t(trailVertices) * sizeof(ParticleVertex) + size_t(trailIndices) * 2;
    }
    void Count(benchmark::State& state) const {
        state.counters["quads_pooled"] = pooledQuads;
        state.counters["quads_own"] = ownQuads;
        state.counters["trail_vertices"] = trailVertices;
        state.counters["MB"] = double(Bytes()) / 1e6;
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes()));
    }

    BenchRenderer& renderer;
    Z3D_MaterialList list;
    std::vector<Drawn> drawn;
    Z3D_DynamicGeometry* pool = nullptr;
    uint32_t pooledQuads = 0, ownQuads = 0, trailVertices = 0, trailIndices = 0;
    std::string error;
};

Frame& FrameOf(uint32_t quadEmitters) {
    static std::map<uint32_t, std::unique_ptr<Frame>> frames;
    std::unique_ptr<Frame>& f = frames[quadEmitters];
    if (!f) f = std::make_unique<Frame>(quadEmitters);
    return *f;
}

void BM_ParticleFrameGeometry(benchmark::State& state) {
    Frame& f = FrameOf(uint32_t(state.range(0)));
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    for (auto _ : state) {
        f.Build();
        benchmark::ClobberMemory();
    }
    f.Count(state);
}
BENCHMARK(BM_ParticleFrameGeometry)->Arg(0)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The same frame on the four-lane paths alone, as a processor without
// AVX2 builds it.
void BM_ParticleFrameGeometryFourLanes(benchmark::State& state) {
    particle_lanes::UseWideLanes(false);
    BM_ParticleFrameGeometry(state);
    particle_lanes::UseWideLanes(true);
}
BENCHMARK(BM_ParticleFrameGeometryFourLanes)->Arg(0)->Arg(20)->Unit(benchmark::kMicrosecond);

// The same bytes from one array to another.
void BM_MemcpyOfTheFrameBytes(benchmark::State& state) {
    const Frame& f = FrameOf(uint32_t(state.range(0)));
    if (!f.error.empty()) {
        state.SkipWithError(f.error.c_str());
        return;
    }
    const size_t bytes = f.Bytes();
    std::vector<unsigned char> from(bytes, 0x5A), to(bytes, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    f.Count(state);
}
BENCHMARK(BM_MemcpyOfTheFrameBytes)->Arg(0)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
