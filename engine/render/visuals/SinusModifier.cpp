#include "render/visuals/SinusModifier.h"

#include <immintrin.h>

#include <new>

#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "core/math/SinTable.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/PointLanes.h"

Z3D_SinusModifier::~Z3D_SinusModifier() { ForEachCurve(mth::MTH_CurveRelease); }

void Z3D_SinusModifier::ForEachCurve(void (*f)(mth::Curve*)) {
    for (mth::Curve** set : {amplitudeCurves, frequencyCurves, speedCurves, offsetCurves})
        for (int c = 0; c < 3; ++c)
            if (set[c]) f(set[c]);
}

Z3D_GeometryModifier* Z3D_SinusModifier::Load(StreamReader& r, void* context) {
    (void)context;
    auto* m = new (std::nothrow) Z3D_SinusModifier;
    if (!m) return nullptr;
    uint32_t version = 0;
    bool ok = r.ReadU32(version) && r.ReadU32(m->flags) && version <= NewestVersion;
    if (ok && version == 0) {
        ok = r.ReadF32(m->speed[0]) && r.ReadF32(m->amplitude[0]) && r.ReadF32(m->frequency[0]);
    } else if (ok) {
        for (int c = 0; c < 3 && ok; ++c)
            ok = r.ReadF32(m->speed[c]) && r.ReadF32(m->amplitude[c]) && r.ReadF32(m->frequency[c]);
        for (int c = 0; c < 3 && ok; ++c) ok = r.ReadF32(m->initialPhase[c]);
    }
    for (int c = 0; c < 3 && ok && version >= 2; ++c) {
        uint32_t keys[4] = {};
        const int n = version >= 4 ? 4 : 3;
        for (int i = 0; i < n && ok; ++i) ok = r.ReadU32(keys[i]);
        // Curves load through a loader callback this build does not have: a
        // wave naming one would move otherwise than stored.
        for (int i = 0; i < n && ok; ++i)
            if (keys[i]) {
                Z3D_Log("[Render] Sinus modifier: curve %08X cannot be loaded\n", keys[i]);
                ok = false;
            }
    }
    if (ok && version >= 3) ok = r.ReadU8(m->weightSource);
    if (!ok) {
        delete m;
        return nullptr;
    }
    for (int c = 0; c < 3; ++c) m->phase[c] = m->initialPhase[c];
    return m;
}

Z3D_GeometryModifier* Z3D_SinusModifier::Clone() {
    auto* m = new (std::nothrow) Z3D_SinusModifier;
    if (!m) return nullptr;
    m->flags = flags;
    m->owner = owner;
    m->weightSource = weightSource;
    for (int c = 0; c < 3; ++c) {
        m->initialPhase[c] = initialPhase[c];
        m->phase[c] = phase[c];
        m->speed[c] = speed[c];
        m->amplitude[c] = amplitude[c];
        m->frequency[c] = frequency[c];
        m->amplitudeCurves[c] = amplitudeCurves[c];
        m->frequencyCurves[c] = frequencyCurves[c];
        m->speedCurves[c] = speedCurves[c];
        m->offsetCurves[c] = offsetCurves[c];
    }
    m->ForEachCurve(mth::MTH_CurveAddUse);
    return m;
}

void Z3D_SinusModifier::ResetObject(Z3D_Visual* object) {
    (void)object;
    for (int c = 0; c < 3; ++c) phase[c] = initialPhase[c];
    time = 0;
}

namespace {
using Lanes4 = float __attribute__((vector_size(16)));
using Wide4 = double __attribute__((vector_size(32), aligned(32)));
using Int4 = int32_t __attribute__((vector_size(16)));
using Int8 = int32_t __attribute__((vector_size(32), aligned(32)));
using z3d_lanes::Lanes;

// MTH_SinTableIndex of four angles at once while all of them, scaled, lie
// within 32 bits (nearly always): the same truncation and remainder steps
// on integers the vector unit converts to and from doubles. False for the
// rest, which the caller takes one at a time.
Z3D_LANES_INLINE bool TableIndices(const Lanes4& angle, Int4& index) {
    const Wide4 scaled = __builtin_convertvector(angle, Wide4) * 162.97466;
    const Wide4 magnitude = scaled < 0 ? -scaled : scaled;
    const auto small = magnitude < 2147483647.0;
    if (!(small[0] & small[1] & small[2] & small[3])) return false;
    Int4 k = __builtin_convertvector(scaled, Int4);
    const Wide4 rest = scaled - __builtin_convertvector(k, Wide4);
    k -= __builtin_convertvector(rest >= 0.5, Int4);  // comparisons answer -1 where true
    k += __builtin_convertvector(rest <= -0.5, Int4);
    index = k & int32_t(mth::MTH_SinTableSize - 1);
    return true;
}

// The same for eight angles with AVX2, and the table entries they read.
__attribute__((target("avx2"))) inline __m128i NearestAvx2(__m256d x) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d whole = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d rest = _mm256_sub_pd(x, whole);
    const __m256d up = _mm256_and_pd(_mm256_cmp_pd(rest, _mm256_set1_pd(0.5), _CMP_GE_OQ), one);
    const __m256d down = _mm256_and_pd(_mm256_cmp_pd(rest, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one);
    return _mm256_cvttpd_epi32(_mm256_sub_pd(_mm256_add_pd(whole, up), down));
}

__attribute__((target("avx2"))) inline bool TableIndicesAvx2(const Lanes& angle, Int8& index) {
    const __m256d scale = _mm256_set1_pd(162.97466);
    const __m256 a = __m256(angle);
    const __m256d low = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(a)), scale);
    const __m256d high = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(a, 1)), scale);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const __m256d limit = _mm256_set1_pd(2147483647.0);
    const __m256d small = _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(low, magnitude), limit, _CMP_LT_OQ),
                                        _mm256_cmp_pd(_mm256_and_pd(high, magnitude), limit, _CMP_LT_OQ));
    if (_mm256_movemask_pd(small) != 0xF) return false;
    const __m256i k = _mm256_set_m128i(NearestAvx2(high), NearestAvx2(low));
    index = Int8(_mm256_and_si256(k, _mm256_set1_epi32(int32_t(mth::MTH_SinTableSize - 1))));
    return true;
}

// Most angles are decided by the float product alone: it lies within
// |s| 2^-22 of the double one, so where it is more than |s| 2^-21 from any
// half-way point (and |s| < 2^22) both round to the same whole number.
// False when a lane is not so decided.
__attribute__((target("avx2"))) inline bool FloatTableIndicesAvx2(const Lanes& angle, Int8& index) {
    const __m256 magnitudeMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 scaled = _mm256_mul_ps(__m256(angle), _mm256_set1_ps(162.97466f));
    const __m256 magnitude = _mm256_and_ps(scaled, magnitudeMask);
    const __m256i whole = _mm256_cvttps_epi32(scaled);
    const __m256 rest = _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(whole));
    const __m256 fromHalf =
        _mm256_and_ps(_mm256_sub_ps(_mm256_and_ps(rest, magnitudeMask), _mm256_set1_ps(0.5f)), magnitudeMask);
    const __m256 decided =
        _mm256_and_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(4194304.0f), _CMP_LT_OQ),
                      _mm256_cmp_ps(fromHalf, _mm256_mul_ps(magnitude, _mm256_set1_ps(0x1p-21f)), _CMP_GT_OQ));
    if (_mm256_movemask_ps(decided) != 0xFF) return false;
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
    const __m256i k = _mm256_add_epi32(_mm256_sub_epi32(whole, up), down);  // masks are -1 where true
    index = Int8(_mm256_and_si256(k, _mm256_set1_epi32(int32_t(mth::MTH_SinTableSize - 1))));
    return true;
}

__attribute__((target("avx2"))) inline void Gather(const float* table, const Int8& index, Lanes& sine) {
    sine = Lanes(_mm256_i32gather_ps(table, __m256i(index), 4));
}

// The table's sines of eight angles.
template <bool kAvx2>
Z3D_LANES_INLINE void Sines(const float* table, const Lanes& angle, Lanes& sine) {
    Int8 index;
    bool fast;
    if constexpr (kAvx2) {
        fast = FloatTableIndicesAvx2(angle, index) || TableIndicesAvx2(angle, index);
    } else {
        Int4 a, b;
        fast = TableIndices(__builtin_shufflevector(angle, angle, 0, 1, 2, 3), a) &&
               TableIndices(__builtin_shufflevector(angle, angle, 4, 5, 6, 7), b);
        index = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
    }
    if (!fast)
        for (int l = 0; l < 8; ++l) index[l] = int32_t(mth::MTH_SinTableIndex(angle[l]));
    if constexpr (kAvx2) {
        Gather(table, index, sine);
    } else {
        for (int l = 0; l < 8; ++l) sine[l] = table[index[l]];
    }
}

// What one draw's wave is: per axis whether it moves, its amplitude,
// frequency and phase, or its offset when it follows an offset curve.
struct Wave {
    bool moves[3];
    bool offset[3];
    float a[3], f[3], phase[3], offsets[3];
    const uint32_t* colors;  // none: every point weighs 1
    size_t colorCount;
    bool invert;
};

// Each axis moves by sines of the other two, those already moved included:
// x by y and z, y by the moved x and z, z by both moved. Each lane does the
// one-point operations in their order (bit for bit the same); one axis at a
// time over all the points, as a point's axes wait on each other and
// different points' do not.
template <bool kAvx2>
Z3D_LANES_INLINE void MoveAll(const Wave& wave, float* points, uint32_t count) {
    const float* table = mth::MTH_SinTable();
    const uint32_t blocks = z3d_lanes::Blocks(count);
    Lanes* lanes = z3d_lanes::Scratch(size_t(blocks) * (wave.colors ? 4 : 3));
    Lanes* axes[3] = {lanes, lanes + blocks, lanes + size_t(blocks) * 2};
    Lanes* weights = wave.colors ? lanes + size_t(blocks) * 3 : nullptr;
    z3d_lanes::ToLanes(points, count, axes[0], axes[1], axes[2]);
    if (weights)
        for (uint32_t b = 0; b < blocks; ++b)
            for (uint32_t l = 0; l < z3d_lanes::kCount; ++l) {
                const size_t i = size_t(b) * z3d_lanes::kCount + l;
                const float alpha = i < wave.colorCount ? float(wave.colors[i] >> 24) / 255.0f : 1.0f;
                weights[b][l] = wave.invert ? 1.0f - alpha : alpha;
            }
    constexpr int kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
    for (int c = 0; c < 3; ++c) {
        if (!wave.moves[c]) continue;
        Lanes* v = axes[c];
        const Lanes* p = axes[kOthers[c][0]];
        const Lanes* q = axes[kOthers[c][1]];
        const float a = wave.a[c], f = wave.f[c], phase = wave.phase[c], offset = wave.offsets[c];
        for (uint32_t b = 0; b < blocks; ++b) {
            const Lanes w = weights ? weights[b] : Lanes{} + 1.0f;
            if (wave.offset[c]) {
                v[b] += offset * w;
                continue;
            }
            const Lanes aw = a * w;
            Lanes s;
            Sines<kAvx2>(table, p[b] * f + phase, s);
            v[b] += aw * s;
            Sines<kAvx2>(table, q[b] * f + phase, s);
            v[b] += aw * s;
        }
    }
    z3d_lanes::FromLanes(points, count, axes[0], axes[1], axes[2]);
}

void MoveAllPlain(const Wave& wave, float* points, uint32_t count) { MoveAll<false>(wave, points, count); }
__attribute__((target("avx2"))) void MoveAllAvx2(const Wave& wave, float* points, uint32_t count) {
    MoveAll<true>(wave, points, count);
}
}  // namespace

const mth::Matrix4* Z3D_SinusModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    const float dt = Z3D_ModifierFrameStep(frameStamp);
    time += dt;
    Z3D_ModifierInput& input = Z3D_GetModifierInput();
    float* points = input.MakePointsWritable();
    if (!points) return matrix;
    Wave wave{};
    for (int c = 0; c < 3; ++c) {
        wave.a[c] = amplitudeCurves[c] ? mth::MTH_CurveEvaluate(amplitudeCurves[c], time) : amplitude[c];
        wave.f[c] = frequencyCurves[c] ? mth::MTH_CurveEvaluate(frequencyCurves[c], time) : frequency[c];
        const float s = speedCurves[c] ? mth::MTH_CurveEvaluate(speedCurves[c], time) : speed[c];
        phase[c] += s * dt * 10.0f;
        wave.phase[c] = phase[c];
        wave.offset[c] = offsetCurves[c] != nullptr;
        wave.offsets[c] = offsetCurves[c] ? mth::MTH_CurveEvaluate(offsetCurves[c], time) : 0.0f;
    }
    wave.moves[0] = (flags & MoveX) != 0;
    wave.moves[1] = (flags & MoveY) != 0;
    wave.moves[2] = (flags & MoveZ) != 0;
    wave.invert = (flags & InvertWeight) != 0;
    if ((flags & WeightByLayer) && (weightSource == 1 || weightSource == 2))
        if (auto* o = dynamic_cast<Z3D_GeometricObject*>(object))
            if (const Z3D_ColorLayer* layer = o->GetColorLayer(weightSource - 1u)) {
                wave.colors = layer->colors.data();
                wave.colorCount = layer->colors.size();
            }
    (z3d_lanes::UseAvx2() ? MoveAllAvx2 : MoveAllPlain)(wave, points, input.pointCount);
    return matrix;
}
