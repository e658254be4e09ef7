#pragma once
// The particle builders' arithmetic on one item (float, bool) or on four
// at once (F4, M4: one item a lane), each lane doing the very operations
// that one item alone does, so that both give the same bytes; four at once
// keep the long chains of roots and divisions of four items in flight.
// Everything here is internal to each source: the eight-lane source,
// built for AVX2, must not lend its copies to the rest of the program.

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

namespace lanes {
namespace {

struct F4 {
    __m128 v;
};
struct M4 {
    __m128 v;
};
inline F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline M4 Greater(F4 a, F4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline M4 AtMost(F4 a, F4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
inline M4 Both(M4 a, M4 b) { return {_mm_and_ps(a.v, b.v)}; }
inline F4 Pick(M4 m, F4 a, F4 b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
inline F4 Root(F4 a) { return {_mm_sqrt_ps(a.v)}; }
inline F4 Magnitude(F4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline F4 Lanes(float a, float b, float c, float d) { return {_mm_setr_ps(a, b, c, d)}; }
template <typename T>
T Same(float f);
template <>
inline float Same<float>(float f) {
    return f;
}
template <>
inline F4 Same<F4>(float f) {
    return {_mm_set1_ps(f)};
}
inline bool Greater(float a, float b) { return a > b; }
inline bool AtMost(float a, float b) { return a <= b; }
inline bool Both(bool a, bool b) { return a && b; }
inline float Pick(bool m, float a, float b) { return m ? a : b; }
inline float Root(float a) { return std::sqrt(a); }
inline float Magnitude(float a) { return std::fabs(a); }
inline F4 Negated(F4 a) { return {_mm_xor_ps(_mm_set1_ps(-0.0f), a.v)}; }
inline float Negated(float a) { return -a; }

template <typename T>
struct V3 {
    T x, y, z;
};
template <typename T>
V3<T> operator+(const V3<T>& a, const V3<T>& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename T>
V3<T> operator-(const V3<T>& a, const V3<T>& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T>
V3<T> operator*(const V3<T>& a, T s) {
    return {a.x * s, a.y * s, a.z * s};
}
template <typename T>
T Dot(const V3<T>& a, const V3<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T>
V3<T> Cross(const V3<T>& a, const V3<T>& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T, typename M>
V3<T> Pick(M m, const V3<T>& a, const V3<T>& b) {
    return {Pick(m, a.x, b.x), Pick(m, a.y, b.y), Pick(m, a.z, b.z)};
}
template <typename T>
V3<T> Same3(float x, float y, float z) {
    return {Same<T>(x), Same<T>(y), Same<T>(z)};
}
// Unit vector, zero for a zero one.
template <typename T>
V3<T> UnitOf(const V3<T>& v) {
    const T n = Root(Dot(v, v));
    return Pick(Greater(n, Same<T>(0)), v * (Same<T>(1) / n), Same3<T>(0, 0, 0));
}
// What MTH_TurnAxis' turn takes of its axis alone: its square and its unit
// vector, found once for the many turns about one axis.
template <typename T>
struct TurnAxis {
    T squared;
    V3<T> unit;
};
template <typename T>
TurnAxis<T> TurnAxisOf(const V3<T>& axis) {
    return {Dot(axis, axis), axis * (Same<T>(1) / Root(Dot(axis, axis)))};
}
template <typename T>
[[gnu::always_inline]] inline V3<T> TurnAbout(const V3<T>& axis, const TurnAxis<T>& a, const V3<T>& v, T cosine,
                                              T sine) {
    const V3<T> along = axis * (Dot(v, axis) / a.squared);
    const V3<T> rest = v - along;
    return along + rest * cosine + Cross(rest, a.unit) * sine;
}
// MTH_TurnAxis' turn.
template <typename T>
[[gnu::always_inline]] inline V3<T> TurnAbout(const V3<T>& axis, const V3<T>& v, T cosine, T sine) {
    return TurnAbout(axis, TurnAxisOf(axis), v, cosine, sine);
}

// What the builders' lane code takes of its width: four lanes, SSE2.
struct Four {
    using F = F4;
    using M = M4;
    using I = __m128i;
    static constexpr uint32_t N = 4;
    template <typename Fn>
    static F Each(Fn f) {
        return {_mm_setr_ps(f(0), f(1), f(2), f(3))};
    }
    template <typename Fn>
    static M Mask(Fn f) {
        return {_mm_castsi128_ps(_mm_setr_epi32(f(0) ? -1 : 0, f(1) ? -1 : 0, f(2) ? -1 : 0, f(3) ? -1 : 0))};
    }
    template <typename Fn>
    static I Words(Fn f) {
        return _mm_setr_epi32(int32_t(f(0)), int32_t(f(1)), int32_t(f(2)), int32_t(f(3)));
    }
    static F Load(const float* a) { return {_mm_loadu_ps(a)}; }
    // Eight words from each lane's address, as eight lanes of each.
    static void Rows(const void* const (&from)[4], F (&out)[8]) {
        auto at = [&](int l, int k) { return _mm_loadu_ps(static_cast<const float*>(from[l]) + k); };
        __m128 a0 = at(0, 0), a1 = at(1, 0), a2 = at(2, 0), a3 = at(3, 0);
        __m128 b0 = at(0, 4), b1 = at(1, 4), b2 = at(2, 4), b3 = at(3, 4);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        out[0].v = a0, out[1].v = a1, out[2].v = a2, out[3].v = a3;
        out[4].v = b0, out[5].v = b1, out[6].v = b2, out[7].v = b3;
    }
    static I Bits(F f) { return _mm_castps_si128(f.v); }
    static F Lookup(const float* table, const uint32_t (&k)[4]) {
        return Each([&](int l) { return table[k[l]]; });
    }
    static I Word(uint32_t w) { return _mm_set1_epi32(int32_t(w)); }
    static I Or(I a, I b) { return _mm_or_si128(a, b); }
    static I Choose(M m, I a, I b) {
        const __m128i k = _mm_castps_si128(m.v);
        return _mm_or_si128(_mm_and_si128(k, a), _mm_andnot_si128(k, b));
    }
    static M Choose(M m, M a, M b) { return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))}; }
    static I And(I a, I b) { return _mm_and_si128(a, b); }
    static I Xor(I a, I b) { return _mm_xor_si128(a, b); }
    static I Add(I a, I b) { return _mm_add_epi32(a, b); }
    static I Equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    static I ShiftRight(I a, int n) { return _mm_srl_epi32(a, _mm_cvtsi32_si128(n)); }
    static I ShiftLeft(I a, int n) { return _mm_sll_epi32(a, _mm_cvtsi32_si128(n)); }
    // Each lane within [0, 255], NaN to 0 (max gives its second operand
    // then), rounded in the processor's mode.
    static I Byte(F f) { return _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(f.v, _mm_setzero_ps()), _mm_set1_ps(255.0f))); }
};



// Z3D_PackUnit (RenderUtil.h) on a lane each: the same ends (NaN to 0 as
// well), and within them the rounding in the processor's mode that its
// 2^23 sum has.
template <typename W>
typename W::I PackUnitLanes(typename W::F v) {
    using F = typename W::F;
    return W::Byte((v * Same<F>(0.5f) + Same<F>(0.5f)) * Same<F>(255.0f));
}
template <typename W>
typename W::I PackUnitVectorLanes(const V3<typename W::F>& v) {
    return W::Or(W::Or(PackUnitLanes<W>(v.x), W::ShiftLeft(PackUnitLanes<W>(v.y), 8)),
                 W::ShiftLeft(PackUnitLanes<W>(v.z), 16));
}

// MTH_BlendColor (Color.h) on a lane each: the same weight byte, the same
// seven terms, the same ends.
template <typename W>
typename W::I BlendColourLanes(typename W::I from, typename W::I to, typename W::F t) {
    using F = typename W::F;
    using I = typename W::I;
    const I k = W::And(W::Bits(Same<F>(49152.0f) + t), W::Word(0xFF));
    const I differ = W::Xor(to, from);
    I out = W::Word(0);
    for (int shift = 1; shift <= 7; ++shift) {
        const I bit = W::Word(1u << (8 - shift));
        const I take = W::Equal(W::And(k, bit), bit);
        const I mask = W::Word((0xFFu >> shift) * 0x01010101u);
        const I term = W::Xor(from, W::And(differ, take));
        out = W::Add(out, W::And(W::ShiftRight(term, shift), mask));
    }
    // At most one end holds (neither for NaN).
    out = W::Choose(AtMost(Same<F>(0.98f), t), to, out);
    return W::Choose(AtMost(t, Same<F>(0.02f)), from, out);
}

inline __m128i PackUnits(F4 v) { return PackUnitLanes<Four>(v); }
inline __m128i PackUnitVectors(const V3<F4>& v) { return PackUnitVectorLanes<Four>(v); }
inline __m128i BlendColours(__m128i from, __m128i to, F4 t) { return BlendColourLanes<Four>(from, to, t); }

// Four 32-byte vertices, one a lane, each lane's to its own address (the
// lanes of the mask only): position, u, v and three words.
inline void StoreVertices(const V3<F4>& p, F4 u, F4 v, __m128i w0, __m128i w1, __m128i w2, void* const (&to)[4],
                          uint32_t mask = 0xF) {
    __m128 a0 = p.x.v, a1 = p.y.v, a2 = p.z.v, a3 = u.v;
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    __m128 b0 = v.v, b1 = _mm_castsi128_ps(w0), b2 = _mm_castsi128_ps(w1), b3 = _mm_castsi128_ps(w2);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const __m128 first[4] = {a0, a1, a2, a3}, second[4] = {b0, b1, b2, b3};
    for (uint32_t l = 0; l < 4; ++l)
        if (mask >> l & 1) {
            auto* out = static_cast<float*>(to[l]);
            _mm_storeu_ps(out, first[l]);
            _mm_storeu_ps(out + 4, second[l]);
        }
}

}  // namespace
}  // namespace lanes
