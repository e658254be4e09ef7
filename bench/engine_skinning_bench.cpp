// The skinning rows of 150 instances of 35 bones each, through the bone
// palette job as the skin queue builds it (one record an instance, its
// node indices through the index map), against a plain loop of the same
// 3x4 products.

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/Job.h"
#include "render/device/RenderJobs.h"

namespace {

constexpr uint32_t kInstances = 150, kBones = 35;

struct Poses {
    Poses() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> v(-1, 1);
        bind.resize(size_t(kInstances) * kBones * 16);
        nodes.resize(size_t(kInstances) * kBones * 16);
        for (size_t i = 0; i < bind.size(); ++i) {
            // Elements 3, 7 and 11 are 0 and element 15 is 1, so each group of 16 floats is an
            // affine matrix with its translation in elements 12 to 14. The plain loop counts on
            // this and never reads the fourth column.
            bind[i] = (i % 16 == 15) ? 1.0f : (i % 16) % 4 == 3 ? 0.0f : v(rng);
            nodes[i] = (i % 16 == 15) ? 1.0f : (i % 16) % 4 == 3 ? 0.0f : v(rng);
        }
        for (uint32_t b = 0; b < kBones; ++b) indices[b] = uint16_t(b);
        // The map reverses the bones: bone 0 reads node 34 and bone 34 reads node 0. Entries from
        // 35 up hold 255, which the indices 0 to 34 never reach.
        for (uint32_t i = 0; i < 256; ++i) map[i] = uint8_t(i < kBones ? kBones - 1 - i : 255);
        rows.resize(size_t(kInstances) * kBones * 12);
    }
    std::vector<float> bind, nodes, rows;
    uint16_t indices[kBones + 1] = {};
    uint8_t map[256] = {};
};

void BM_SkinPaletteJobs150x35(benchmark::State& state) {
    Poses p;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kInstances; ++i) {
            JobRecord* job = Z3D_CreateBonePaletteJob(&p.bind[size_t(i) * kBones * 16], p.indices, p.map,
                                                      &p.nodes[size_t(i) * kBones * 16], kBones, kBones,
                                                      &p.rows[size_t(i) * kBones * 12]);
            if (!job) {
                state.SkipWithError("no job record");
                return;
            }
            // The job function is called directly on the benchmark's own thread, and each record
            // is freed before the next is made, so at most one is held at a time.
            JobRunRecord run{job, 0};
            Z3D_BonePaletteJob(&run);
            JOB_FreeJob(job);
        }
        benchmark::DoNotOptimize(p.rows.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinPaletteJobs150x35)->Unit(benchmark::kMicrosecond);

void BM_Plain3x4Products150x35(benchmark::State& state) {
    Poses p;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kInstances; ++i) {
            const float* bind = &p.bind[size_t(i) * kBones * 16];
            const float* nodes = &p.nodes[size_t(i) * kBones * 16];
            float* out = &p.rows[size_t(i) * kBones * 12];
            for (uint32_t b = 0; b < kBones; ++b) {
                const float* m = bind + 16 * b;
                const float* t = nodes + 16 * p.map[p.indices[b]];
                float* rows = out + 12 * b;
                // Row c gathers component c of the four transformed bind rows, so the result is
                // the transposed product without its constant row. Only k == 3 is a position and
                // takes the node's translation: rows[3] = m[12] * t[0] + m[13] * t[4] + m[14] *
                // t[8] + t[12].
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 4; ++k)
                        rows[4 * c + k] = m[4 * k] * t[c] + m[4 * k + 1] * t[4 + c] + m[4 * k + 2] * t[8 + c] +
                                          (k == 3 ? t[12 + c] : 0.0f);
            }
        }
        benchmark::DoNotOptimize(p.rows.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Plain3x4Products150x35)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
