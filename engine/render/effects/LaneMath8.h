/*
 * Wraps AVX2 registers in small value types, so that templates written once against a lane policy
 * can run on eight lanes. Eight is that policy: it names the float, mask and word types and
 * supplies loads, lookups, bit operations and conversions, and the functions at the end
 * instantiate shared packing and blending templates on it. Transpose is the bridge between memory,
 * where one item's words lie together, and registers, where one word of eight items does.
 */
#pragma once
// LaneMath.h's lane operations on eight items at once (AVX2), each lane
// doing what one item alone does, for the source built with AVX2 only.
// Internal to it, as LaneMath.h is.

#include <immintrin.h>

#include "render/effects/LaneMath.h"

namespace lanes {
namespace {

struct F8 {
    __m256 v;
};
struct M8 {
    __m256 v;
};
inline F8 operator+(F8 a, F8 b) { return {_mm256_add_ps(a.v, b.v)}; }
inline F8 operator-(F8 a, F8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
inline F8 operator*(F8 a, F8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
inline F8 operator/(F8 a, F8 b) { return {_mm256_div_ps(a.v, b.v)}; }
inline M8 Greater(F8 a, F8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
// Both compares are ordered: a NaN on either side makes this and Greater false, so neither is the
// negation of the other.
inline M8 AtMost(F8 a, F8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
inline M8 Both(M8 a, M8 b) { return {_mm256_and_ps(a.v, b.v)}; }
// The blend tests just the sign bit of a mask lane and takes its second operand where that is set,
// hence b before a.
inline F8 Pick(M8 m, F8 a, F8 b) { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
inline F8 Root(F8 a) { return {_mm256_sqrt_ps(a.v)}; }
inline F8 Magnitude(F8 a) { return {_mm256_andnot_ps(_mm256_set1_ps(-0.0f), a.v)}; }
// Flips the sign bit, so 0 becomes -0, where subtracting from 0 would give +0.
inline F8 Negated(F8 a) { return {_mm256_xor_ps(_mm256_set1_ps(-0.0f), a.v)}; }
template <>
inline F8 Same<F8>(float f) {
    return {_mm256_set1_ps(f)};
}

// Eight rows of eight words turned into eight lanes of each.
inline void Transpose(__m256 (&r)[8]) {
    // Interleaves within each 128-bit half: t0 holds r0[0] r1[0] r0[1] r1[1], then words 4 and 5
    // likewise. u0 gathers word 0 of rows 0 to 3 in its low half and word 4 in its high half;
    // joined with u4, 0x20 takes both low halves for r[0] and 0x31 both high halves for r[4].
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20), r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20), r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31), r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31), r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight 32-byte vertices, one a lane, each one whole store.
inline void StoreVertices(const V3<F8>& p, F8 u, F8 v, __m256i w0, __m256i w1, __m256i w2, void* const (&to)[8],
                          uint32_t mask = 0xFF) {
    // The integer words go in by bit cast, not conversion, so the transpose carries them
    // unchanged.
    __m256 r[8] = {p.x.v, p.y.v, p.z.v, u.v, v.v, _mm256_castsi256_ps(w0), _mm256_castsi256_ps(w1),
                   _mm256_castsi256_ps(w2)};
    Transpose(r);
    // A lane whose mask bit is clear has its pointer neither read nor written through.
    for (uint32_t l = 0; l < 8; ++l)
        if (mask >> l & 1) _mm256_storeu_ps(static_cast<float*>(to[l]), r[l]);
}

struct Eight {
    using F = F8;
    using M = M8;
    using I = __m256i;
    static constexpr uint32_t N = 8;
    template <typename Fn>
    static F Each(Fn f) {
        // Lane 0 gets f(0), but C++ leaves the order of the calls open, so f must not depend on
        // it.
        return {_mm256_setr_ps(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7))};
    }
    template <typename Fn>
    static M Mask(Fn f) {
        // A true lane is all ones, not just a sign bit, because the integer Choose masks bit by
        // bit.
        return {_mm256_castsi256_ps(_mm256_setr_epi32(f(0) ? -1 : 0, f(1) ? -1 : 0, f(2) ? -1 : 0, f(3) ? -1 : 0,
                                                      f(4) ? -1 : 0, f(5) ? -1 : 0, f(6) ? -1 : 0, f(7) ? -1 : 0))};
    }
    template <typename Fn>
    static I Words(Fn f) {
        return _mm256_setr_epi32(int32_t(f(0)), int32_t(f(1)), int32_t(f(2)), int32_t(f(3)), int32_t(f(4)),
                                 int32_t(f(5)), int32_t(f(6)), int32_t(f(7)));
    }
    static F Load(const float* a) { return {_mm256_loadu_ps(a)}; }
    static void Rows(const void* const (&from)[8], F (&out)[8]) {
        __m256 r[8];
        for (int l = 0; l < 8; ++l) r[l] = _mm256_loadu_ps(static_cast<const float*>(from[l]));
        Transpose(r);
        for (int k = 0; k < 8; ++k) out[k].v = r[k];
    }
    static I Bits(F f) { return _mm256_castps_si256(f.v); }
    static F Lookup(const float* table, const uint32_t (&k)[8]) {
        // The indices count floats, are taken as signed and are not checked against the table's
        // length.
        return {_mm256_i32gather_ps(table, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k)), 4)};
    }
    static I Word(uint32_t w) { return _mm256_set1_epi32(int32_t(w)); }
    static I Or(I a, I b) { return _mm256_or_si256(a, b); }
    static I Choose(M m, I a, I b) {
        const __m256i k = _mm256_castps_si256(m.v);
        return _mm256_or_si256(_mm256_and_si256(k, a), _mm256_andnot_si256(k, b));
    }
    static M Choose(M m, M a, M b) { return {_mm256_blendv_ps(b.v, a.v, m.v)}; }
    static I And(I a, I b) { return _mm256_and_si256(a, b); }
    static I Xor(I a, I b) { return _mm256_xor_si256(a, b); }
    static I Add(I a, I b) { return _mm256_add_epi32(a, b); }
    static I Equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    // Shifts in zeros, and a count of 32 or more gives 0, where the plain C++ shift would be
    // undefined.
    static I ShiftRight(I a, int n) { return _mm256_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    static I ShiftLeft(I a, int n) { return _mm256_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    static I Byte(F f) {
        // The operand order matters: max returns its second operand for a NaN, so a NaN becomes 0.
        // The conversion rounds by the current mode, by default 2.5 to 2.
        return _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(f.v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f)));
    }
};

inline __m256i PackUnits(F8 v) { return PackUnitLanes<Eight>(v); }
inline __m256i PackUnitVectors(const V3<F8>& v) { return PackUnitVectorLanes<Eight>(v); }
inline __m256i BlendColours(__m256i from, __m256i to, F8 t) { return BlendColourLanes<Eight>(from, to, t); }



}  // namespace
}  // namespace lanes
