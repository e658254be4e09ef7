// The sea's wave synthesis and grid: the 2-D FFT at 64, 128 and 256 on a
// side against FFTW's planned complex transform of the same size (planned
// by estimate, in place, the plan made outside the timing), and the CPU
// grid of N = 128 (two bilinear lookups a vertex, then normals and
// shading) against a plain loop doing only the two lookups.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "core/Random.h"
#include "render/effects/Ocean.h"
#include "render/effects/OceanWaves.h"

namespace {

std::vector<Z3D_OceanComplex> Noise(uint32_t n) {
    std::vector<Z3D_OceanComplex> g(size_t(n) * n);
    ENG_Srand(3);
    for (Z3D_OceanComplex& c : g) c = {ENG_Rand() / 32767.0f - 0.5f, ENG_Rand() / 32767.0f - 0.5f};
    return g;
}

void BM_OceanFft2D(benchmark::State& state) {
    const auto log2 = uint32_t(state.range(0));
    const uint32_t n = 1u << log2;
    const std::vector<Z3D_OceanComplex> input = Noise(n);
    std::vector<Z3D_OceanComplex> grid = input;
    const auto twiddles = Z3D_OceanSpectrum::MakeTwiddles(log2);
    for (auto _ : state) {
        grid = input;
        Z3D_OceanSpectrum::Fft2D(grid.data(), log2, twiddles.data());
        benchmark::DoNotOptimize(grid.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}
BENCHMARK(BM_OceanFft2D)->Arg(6)->Arg(7)->Arg(8);

void BM_FftwDft2D(benchmark::State& state) {
    const int n = 1 << state.range(0);
    const std::vector<Z3D_OceanComplex> input = Noise(uint32_t(n));
    auto* data = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(n) * size_t(n)));
    fftwf_plan plan = fftwf_plan_dft_2d(n, n, data, data, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (auto _ : state) {
        for (size_t i = 0; i < input.size(); ++i) data[i][0] = input[i].re, data[i][1] = input[i].im;
        fftwf_execute(plan);
        benchmark::DoNotOptimize(data);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}
BENCHMARK(BM_FftwDft2D)->Arg(6)->Arg(7)->Arg(8);

// A sea of 128 x 128 vertices over a 64 x 64 field, its waves stepped once.
Z3D_OceanSea& Sea() {
    static Z3D_OceanSea sea;
    static const bool ready = [] {
        sea.gridSize = 128;
        sea.heightLog2 = sea.choppyLog2 = 6;
        sea.parameters.tiling = 1.0f / 32.0f;
        sea.parameters.verticalScale = sea.parameters.horizontalScale = 0.5f / 32.0f;
        sea.parameters.secondAmplitude = 0.5f;
        ENG_Srand(5);
        sea.SetUp();
        sea.StepWaves(3.0);
        return true;
    }();
    (void)ready;
    return sea;
}

void BM_OceanCpuGrid128(benchmark::State& state) {
    Z3D_OceanSea& sea = Sea();
    for (auto _ : state) {
        mth::Vector3 d{0, 1, -0.3f};
        benchmark::DoNotOptimize(sea.BuildProjectedGrid({0, 0, 6}, d));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 128 * 128);
}
BENCHMARK(BM_OceanCpuGrid128);

// The two lookups a vertex over the same base points, nothing else.
void BM_PlainBilinear128(benchmark::State& state) {
    Z3D_OceanSea& sea = Sea();
    mth::Vector3 d{0, 1, -0.3f};
    sea.BuildProjectedGrid({0, 0, 6}, d);
    const Z3D_OceanSeaState& s = *sea.sea;
    const std::vector<mth::Vector3> base = s.positions;
    std::vector<mth::Vector3> out(base.size());
    const float M = 64.0f / 32.0f;
    const uint32_t mask = 63, side = 65;
    const mth::Vector3* g = s.chain.data();
    auto lookup = [&](float u, float v) {
        const float fu = u - 0.5f, fv = v - 0.5f, bx = std::floor(fu), by = std::floor(fv);
        const float fx = fu - bx, fy = fv - by;
        const mth::Vector3* r0 = g + size_t(uint32_t(int32_t(by)) & mask) * side + (uint32_t(int32_t(bx)) & mask);
        const mth::Vector3* r1 = r0 + side;
        return r0[0] * ((1 - fx) * (1 - fy)) + r0[1] * (fx * (1 - fy)) + r1[0] * ((1 - fx) * fy) + r1[1] * (fx * fy);
    };
    for (auto _ : state) {
        for (size_t i = 0; i < base.size(); ++i) {
            const mth::Vector3& b = base[i];
            out[i] = lookup((b.x + 4) * M, (b.y + 4) * M) + lookup((0.09f * b.x + 4) * M, (0.09f * b.y + 4) * M);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 128 * 128);
}
BENCHMARK(BM_PlainBilinear128);

}  // namespace
