#pragma once
// The quad builder's lane code, one piece for every width: the four-lane
// path (ParticleElem.cpp) and the eight-lane one (ParticleLanesAvx2.cpp)
// instantiate it with their width. Internal to each source, as LaneMath.h.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/math/SinTable.h"
#include "render/effects/LaneMath.h"
#include "render/effects/ParticleElem.h"

namespace particle_lanes {

// What the quads of shared axes share: the axes, the normal's turn axis,
// and whether they are offset or moved by a pivot.
struct SharedQuadAxes {
    mth::Vector3 R, U, N;
    float normalSquared;
    mth::Vector3 normalUnit;
    bool offset, pivot;
};

// Whether the eight-lane paths run: the processor has AVX2 and no test
// turned them off (UseWideLanes(false) leaves the four-lane paths alone).
bool WideLanes();
bool WideLanesAvailable();
void UseWideLanes(bool on);

// Eight quads of shared axes, one a lane (AVX2 only).
template <typename Record>
void BuildSharedAxisQuadsEight(const SharedQuadAxes& axes, const PARticuleElem::DrawState& d,
                               const Record* const* ps, ParticleVertex* const* to);

}  // namespace particle_lanes

namespace lanes {
namespace {

// A byte blend rounded to nearest, saturated.
inline uint8_t ScaleByte(uint32_t value, uint32_t factor) {
    const float f = float(value) * (float(factor) / 255.0f);
    return uint8_t(std::min(255.0f, std::floor(f + 0.5f)));
}

inline uint32_t Modulate(uint32_t c, uint32_t m) {
    if (m == 0xFFFFFFFFu) return c;
    uint32_t out = 0;
    for (int k = 0; k < 32; k += 8) out |= uint32_t(ScaleByte((c >> k) & 0xFF, (m >> k) & 0xFF)) << k;
    return out;
}

// The table values of a lane's angles: the indices as MTH_SinTableIndex
// finds them, two lanes of doubles at a time, while the scaled angles stay
// within 32 bits (else one by one).
inline void TableIndices(const float* a, uint32_t* k) {
    const __m128 angles = _mm_loadu_ps(a);
    const __m128d scale = _mm_set1_pd(162.97466);
    const __m128d lo = _mm_mul_pd(_mm_cvtps_pd(angles), scale);
    const __m128d hi = _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(angles, angles)), scale);
    const __m128d limit = _mm_set1_pd(2147483647.0), sign = _mm_set1_pd(-0.0);
    const int inside = _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, lo), limit)) &
                       _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, hi), limit));
    if (inside != 3) {
        for (int l = 0; l < 4; ++l) k[l] = mth::MTH_SinTableIndex(a[l]);
        return;
    }
    // Truncated, then a half or more of the rest away from zero.
    auto rounded = [](__m128d scaled) {
        const __m128d whole = _mm_cvtepi32_pd(_mm_cvttpd_epi32(scaled));
        const __m128d rest = _mm_sub_pd(scaled, whole), one = _mm_set1_pd(1.0);
        const __m128d up = _mm_and_pd(_mm_cmpge_pd(rest, _mm_set1_pd(0.5)), one);
        const __m128d down = _mm_and_pd(_mm_cmple_pd(rest, _mm_set1_pd(-0.5)), one);
        return _mm_cvttpd_epi32(_mm_sub_pd(_mm_add_pd(whole, up), down));
    };
    const __m128i index = _mm_and_si128(_mm_unpacklo_epi64(rounded(lo), rounded(hi)),
                                        _mm_set1_epi32(int32_t(mth::MTH_SinTableSize - 1)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k), index);
}

template <typename W>
struct TableAngles {
    [[gnu::always_inline]] explicit TableAngles(const float (&a)[W::N]) {
        uint32_t k[W::N];
        for (uint32_t l = 0; l < W::N; l += 4) TableIndices(a + l, k + l);
        constexpr uint32_t mask = mth::MTH_SinTableSize - 1, quarter = mth::MTH_SinTableSize / 4;
        const float* table = mth::MTH_SinTable();
        uint32_t c[W::N], b[W::N], bc[W::N];
        for (uint32_t l = 0; l < W::N; ++l)
            c[l] = (k[l] + quarter) & mask, b[l] = (0u - k[l]) & mask, bc[l] = (b[l] + quarter) & mask;
        sine = W::Lookup(table, k), cosine = W::Lookup(table, c);
        backSine = W::Lookup(table, b), backCosine = W::Lookup(table, bc);
    }
    typename W::F cosine, sine, backCosine, backSine;
};

// One quad (or a lane each) from its centre, half-axes and normal: the
// spin by the angle's table values unless still, the centre offset (when
// offset), then the corners, with a local pivot moved so that the pivot
// lies on the centre (right: the right half-axis as drawn; centre: where
// the pivot put the middle).
template <typename T, typename M>
struct QuadLanes {
    V3<T> c, R, U, N;
    T cosine, sine, backCosine, backSine, sx, sy;
    M still;
    V3<T> corners[4], right, centre;
};

template <typename T, typename M>
[[gnu::always_inline]] inline void SpinAndShape(QuadLanes<T, M>& q, const PARticuleElem::DrawState& d, bool offset, bool pivot,
                  const TurnAxis<T>* normal = nullptr) {
    // v turned about N by -t, nothing for a zero normal.
    const M flat = AtMost(Dot(q.N, q.N), Same<T>(0));
    const TurnAxis<T> n = normal ? *normal : TurnAxisOf(q.N);
    auto turn = [&](const V3<T>& v, T cosine, T sine) { return Pick(flat, v, TurnAbout(q.N, n, v, cosine, sine)); };
    V3<T> c = q.c;
    if (offset)
        c = Pick(q.still, c, c + UnitOf(turn(q.U, q.backCosine, q.backSine)) * Same<T>(d.rotateOffset));
    const V3<T> R = Pick(q.still, q.R, turn(q.R, q.cosine, q.sine));
    const V3<T> U = Pick(q.still, q.U, turn(q.U, q.cosine, q.sine));
    q.R = R, q.U = U;
    if (pivot) {
        const mth::Vector3 pv = d.localPivot;
        const T H = Same<T>(pv.x) * q.sx, K = Same<T>(pv.y) * q.sy;
        const V3<T> R1 = UnitOf(R), U1 = UnitOf(U), b = c + q.N * Same<T>(pv.z);
        q.corners[0] = b - R1 * (q.sx + H) + U1 * (q.sy - K);
        q.corners[1] = b - R1 * (q.sx + H) - U1 * (q.sy + K);
        q.corners[2] = b + R1 * (q.sx - H) - U1 * (q.sy + K);
        q.corners[3] = b + R1 * (q.sx - H) + U1 * (q.sy - K);
        q.right = R1 * (q.sx - H);
        q.centre = b;
    } else {
        q.corners[0] = c - R + U;
        q.corners[1] = c - R - U;
        q.corners[2] = c + R - U;
        q.corners[3] = c + R + U;
        q.right = R;
        q.centre = c;
    }
}

// The 32-byte format's words: the corner directions (R and U as spun,
// before the pivot) and the drawn right axis with w 1.
template <typename T, typename M>
struct QuadWords {
    V3<T> dirs[4], right;
};
template <typename T, typename M>
[[gnu::always_inline]] inline QuadWords<T, M> WordsOf(const QuadLanes<T, M>& q) {
    const V3<T> sum = q.R + q.U, difference = q.R - q.U;
    const T len = Root(Dot(sum, sum));
    const T s = Pick(Greater(len, Same<T>(0)), Same<T>(1) / len, Same<T>(0));
    return {{difference * Negated(s), sum * Negated(s), difference * s, sum * s}, UnitOf(q.right)};
}

// The lanes' appearance words (ParticleState, eight words a record).
template <typename W, typename Record>
struct StateLanes {
    explicit StateLanes(const Record* const* ps) {
        static_assert(sizeof(ParticleState) == 8 * sizeof(float), "eight words a state");
        const void* from[W::N];
        for (uint32_t l = 0; l < W::N; ++l) from[l] = &ps[l]->current;
        W::Rows(from, words);
    }
    typename W::F words[8];
    typename W::F colour() const { return words[0]; }
    typename W::F size(int k) const { return words[1 + k]; }
    typename W::F uA() const { return words[4]; }
    typename W::F vA() const { return words[5]; }
    typename W::F uB() const { return words[6]; }
    typename W::F vB() const { return words[7]; }
};

// A lane's quads spun and shaped, into their particles' four vertices.
template <typename W, typename Record>
[[gnu::always_inline]] inline void StoreQuadLanes(QuadLanes<typename W::F, typename W::M>& q,
                                                  const StateLanes<W, Record>& st, const PARticuleElem::DrawState& d,
                                                  bool offset, bool pivot, const TurnAxis<typename W::F>* normal,
                                                  const Record* const* ps, ParticleVertex* const* to) {
    using F = typename W::F;
    SpinAndShape(q, d, offset, pivot, normal);
    const QuadWords<F, typename W::M> w = WordsOf(q);
    const typename W::I right = W::Or(PackUnitVectors(w.right), W::Word(0xFF000000u));
    const typename W::I colour = d.colour == 0xFFFFFFFFu
                                     ? W::Bits(st.colour())
                                     : W::Words([&](int l) { return Modulate(ps[l]->current.colour, d.colour); });
    // The corner table's coordinates.
    const F us[4] = {st.uA(), st.uA(), st.uB(), st.uB()}, vs[4] = {st.vB(), st.vA(), st.vA(), st.vB()};
    for (int k = 0; k < 4; ++k) {
        void* corner[W::N];
        for (uint32_t l = 0; l < W::N; ++l) corner[l] = to[l] + k;
        StoreVertices(q.corners[k], us[k], vs[k], colour, PackUnitVectors(w.dirs[k]), right, corner);
    }
}

// A lane's quads of shared axes, from the particles straight into the
// vertices.
template <typename W, typename Record>
[[gnu::always_inline]] inline void BuildSharedAxisQuads(const particle_lanes::SharedQuadAxes& a,
                                                        const PARticuleElem::DrawState& d, const Record* const* ps,
                                                        ParticleVertex* const* to) {
    using F = typename W::F;
    const StateLanes<W, Record> st(ps);
    QuadLanes<F, typename W::M> q;
    const F scale = Same<F>(d.sizeScale);
    q.sx = st.size(0) * scale;
    q.sy = st.size(1) * scale;
    q.R = {Same<F>(a.R.x) * q.sx, Same<F>(a.R.y) * q.sx, Same<F>(a.R.z) * q.sx};
    q.U = {Same<F>(a.U.x) * q.sy, Same<F>(a.U.y) * q.sy, Same<F>(a.U.z) * q.sy};
    q.N = Same3<F>(a.N.x, a.N.y, a.N.z);
    q.c = {W::Each([&](int l) { return ps[l]->position.x; }), W::Each([&](int l) { return ps[l]->position.y; }),
           W::Each([&](int l) { return ps[l]->position.z; })};
    float angles[W::N];
    for (uint32_t l = 0; l < W::N; ++l) angles[l] = ps[l]->angles.x;
    const TableAngles<W> t(angles);
    q.cosine = t.cosine, q.sine = t.sine, q.backCosine = t.backCosine, q.backSine = t.backSine;
    q.still = AtMost(Magnitude(W::Load(angles)), Same<F>(0.001f));
    const TurnAxis<F> normal{Same<F>(a.normalSquared), Same3<F>(a.normalUnit.x, a.normalUnit.y, a.normalUnit.z)};
    StoreQuadLanes<W>(q, st, d, a.offset, a.pivot, &normal, ps, to);
}

}  // namespace
}  // namespace lanes
