#include "anim/edge/anim/EdgeAnim.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "core/ByteOrder.h"
#include "core/math/Quaternion.h"

namespace {

constexpr uint32_t kKeySize[4] = {6, 12, 12, 4};
constexpr uint32_t kHeaderFixed = 96;

constexpr auto U16 = &LE_ReadU16;
constexpr auto U32 = &LE_ReadU32;
float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t RoundUp(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

constexpr auto Target = &EdgeAnim_OffsetTarget;

// bytes at position pos lie inside [0, limit).
bool Inside(int64_t pos, uint64_t bytes, uint64_t limit) { return pos >= 0 && uint64_t(pos) + bytes <= limit; }

struct FrameSetParts {
    const uint8_t* initial[4];
    const uint8_t* masks;
    uint32_t maskBytes;
    const uint8_t* inner[4];
    uint32_t innerBytes[4];
    const uint8_t* finals[4];
};

// The parts of the frame set at pos, n inner frames; false when any part
// lies past the block or holds fewer keys than the channels need.
bool Parts(const EdgeAnimView& v, uint32_t pos, uint32_t n, FrameSetParts& out) {
    const uint64_t size = v.size;
    const uint8_t* b = v.block;
    if (pos % 16 != 0 || !Inside(pos, 16, size)) return false;
    uint64_t p = uint64_t(pos) + 16;
    uint32_t channels = 0;
    for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t bytes = U16(b + pos + 2 * g);
        if (bytes < uint32_t(v.counts.animated[g]) * kKeySize[g] || !Inside(int64_t(p), bytes, size)) return false;
        out.initial[g] = b + p;
        p += bytes;
        channels += v.counts.animated[g];
    }
    out.maskBytes = (n * channels + 7) / 8;
    if (!Inside(int64_t(p), out.maskBytes, size)) return false;
    out.masks = b + p;
    p += out.maskBytes;
    for (uint32_t g = 0; g < 4; ++g) {
        if (g == 3) p = RoundUp(uint32_t(p), 4);
        out.innerBytes[g] = U16(b + pos + 8 + 2 * g);
        if (!Inside(int64_t(p), out.innerBytes[g], size)) return false;
        out.inner[g] = b + p;
        p += out.innerBytes[g];
    }
    p = RoundUp(uint32_t(p), 16);
    if (!Inside(int64_t(p), 16, size)) return false;
    const uint64_t head = p;
    p += 16;
    for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t bytes = g < 3 ? U16(b + head + 2 * g) : uint32_t(v.counts.animated[3]) * kKeySize[3];
        if (bytes < uint32_t(v.counts.animated[g]) * kKeySize[g] || !Inside(int64_t(p), bytes, size)) return false;
        out.finals[g] = b + p;
        p += bytes;
    }
    return true;
}

bool MaskBit(const uint8_t* masks, uint32_t maskBytes, uint64_t i) {
    return (i >> 3) < maskBytes && ((masks[i >> 3] >> (7 - (i & 7))) & 1);
}

// The 128 bits from bit position pos, most significant first; bytes past
// the mask area read as 0 (only the channel's own n bits are kept).
unsigned __int128 Window(const uint8_t* masks, uint32_t maskBytes, uint32_t pos) {
    const uint32_t first = pos >> 3, shift = pos & 7;
    if (uint64_t(first) + 17 <= maskBytes) {
        // Inside the area: two big-endian words at once.
        uint64_t hi, lo;
        std::memcpy(&hi, masks + first, 8);
        std::memcpy(&lo, masks + first + 8, 8);
        unsigned __int128 w = (static_cast<unsigned __int128>(__builtin_bswap64(hi)) << 64) | __builtin_bswap64(lo);
        if (shift) w = (w << shift) | (masks[first + 16] >> (8 - shift));
        return w;
    }
    unsigned __int128 w = 0;
    for (uint32_t j = 0; j < 16; ++j) w = (w << 8) | (first + j < maskBytes ? masks[first + j] : 0);
    if (shift) {
        const uint8_t next = first + 16 < maskBytes ? masks[first + 16] : 0;
        w = (w << shift) | (next >> (8 - shift));
    }
    return w;
}

// The first k bits of a window.
unsigned __int128 FirstBits(uint32_t k) {
    return k == 0 ? 0 : k >= 128 ? ~static_cast<unsigned __int128>(0) : ~static_cast<unsigned __int128>(0) << (128 - k);
}

// The baseline x86-64 target has no population-count instruction, and the
// library call it falls back to costs more than these few operations.
uint32_t Pop64(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return uint32_t((x * 0x0101010101010101ull) >> 56);
}

uint32_t PopCount(unsigned __int128 w) { return Pop64(uint64_t(w >> 64)) + Pop64(uint64_t(w)); }

// Set bits of [from, from + len); bits past the mask area count as clear.
uint64_t CountBits(const uint8_t* masks, uint32_t maskBytes, uint64_t from, uint64_t len) {
    const uint64_t end = std::min<uint64_t>(from + len, uint64_t(maskBytes) * 8);
    uint64_t n = 0, i = from;
    for (; i < end && (i & 7); ++i) n += MaskBit(masks, maskBytes, i);
    for (; i + 64 <= end; i += 64) {
        uint64_t w;
        std::memcpy(&w, masks + (i >> 3), 8);
        n += Pop64(w);
    }
    for (; i + 8 <= end; i += 8) n += Pop64(masks[i >> 3]);
    for (; i < end; ++i) n += MaskBit(masks, maskBytes, i);
    return n;
}
// Index (0 = most significant) of the first and last set bit; w non-zero.
uint32_t FirstSet(unsigned __int128 w) {
    const uint64_t hi = uint64_t(w >> 64);
    return hi ? uint32_t(__builtin_clzll(hi)) : 64u + uint32_t(__builtin_clzll(uint64_t(w)));
}
uint32_t LastSet(unsigned __int128 w) {
    const uint64_t lo = uint64_t(w);
    return 127u - (lo ? uint32_t(__builtin_ctzll(lo)) : 64u + uint32_t(__builtin_ctzll(uint64_t(w >> 64))));
}

void Vec3(const uint8_t* p, float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = F32(p + 4 * i);
}

// The packed rotation's three smallest components (15 bits each, from bit
// 47 down), c0 c1 c2 in the low lanes, the root of what they leave of 1 in
// every lane of left, and the index of the largest, which the root is.
struct Unpacked {
    __m128 c, left;
    uint32_t index;
};

inline Unpacked UnpackParts(const uint8_t* p) {
    uint32_t high;
    uint16_t low;
    std::memcpy(&high, p, 4);
    std::memcpy(&low, p + 4, 2);
    const uint64_t v = uint64_t(__builtin_bswap32(high)) << 16 | __builtin_bswap16(low);
    const __m128 c = _mm_sub_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_set_epi32(0, int32_t((v >> 2) & 0x7FFF),
                                                                         int32_t((v >> 17) & 0x7FFF),
                                                                         int32_t((v >> 32) & 0x7FFF))),
                                           _mm_set1_ps(4.315969e-5f)),
                                _mm_set1_ps(0.70710677f));
    const __m128 sq = _mm_mul_ps(c, c);
    const float rest = 1.0f - _mm_cvtss_f32(sq) - _mm_cvtss_f32(_mm_shuffle_ps(sq, sq, 0x55)) -
                       _mm_cvtss_f32(_mm_shuffle_ps(sq, sq, 0xAA));
    const __m128 root = _mm_sqrt_ss(_mm_max_ss(_mm_set_ss(rest), _mm_setzero_ps()));
    return {c, _mm_shuffle_ps(root, root, 0x00), uint32_t(v & 3)};
}

// The rotation built in one register: the lanes come from masks chosen by
// the index, so that no per-joint branch and no narrow stores read back
// wide stand in the way.
inline __m128 Unpack(const uint8_t* p) {
    const Unpacked u = UnpackParts(p);
    const __m128 lo = u.c;                                // c0 c1 c2 .
    const __m128 hi = _mm_shuffle_ps(u.c, u.c, 0x90);     // .  c0 c1 c2
    alignas(16) static constexpr uint32_t kBelow[4][4] = {
        {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}};
    alignas(16) static constexpr uint32_t kAt[4][4] = {
        {~0u, 0, 0, 0}, {0, ~0u, 0, 0}, {0, 0, ~0u, 0}, {0, 0, 0, ~0u}};
    const __m128 below = _mm_load_ps(reinterpret_cast<const float*>(kBelow[u.index]));
    const __m128 at = _mm_load_ps(reinterpret_cast<const float*>(kAt[u.index]));
    const __m128 above = _mm_andnot_ps(_mm_or_ps(below, at), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    return _mm_or_ps(_mm_or_ps(_mm_and_ps(below, lo), _mm_and_ps(at, u.left)), _mm_and_ps(above, hi));
}

// The same lanes where AVX is: the root goes into the fourth lane and one
// variable permute places them.
__attribute__((target("avx2"))) inline __m128 UnpackPermuted(const uint8_t* p) {
    alignas(16) static constexpr int32_t kLanes[4][4] = {{3, 0, 1, 2}, {0, 3, 1, 2}, {0, 1, 3, 2}, {0, 1, 2, 3}};
    const Unpacked u = UnpackParts(p);
    const __m128 withRoot = _mm_blend_ps(u.c, u.left, 8);  // c0 c1 c2 root
    return _mm_permutevar_ps(withRoot, _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes[u.index])));
}

inline float Dot4(__m128 a, __m128 b) {
    __m128 m = _mm_mul_ps(a, b);
    m = _mm_add_ps(m, _mm_shuffle_ps(m, m, 0x4E));
    m = _mm_add_ss(m, _mm_shuffle_ps(m, m, 0xB1));
    return _mm_cvtss_f32(m);
}

// Nearly equal rotations blend linearly, normalised by a reciprocal square
// root estimate with one Newton step (within 1e-6 of the exact length).
inline __m128 BlendRotation(__m128 q0, __m128 q1, float f) {
    float dot = Dot4(q0, q1);
    if (dot <= 0.0f) {
        q0 = _mm_xor_ps(q0, _mm_set1_ps(-0.0f));
        dot = -dot;
    }
    if (dot > 0.99f) {
        const __m128 r = _mm_add_ps(q0, _mm_mul_ps(_mm_set1_ps(f), _mm_sub_ps(q1, q0)));
        const float len = Dot4(r, r);
        if (!(len > 0.0f)) return _mm_setzero_ps();
        const __m128 l = _mm_set_ss(len);
        __m128 y = _mm_rsqrt_ss(l);
        y = _mm_mul_ss(_mm_mul_ss(_mm_set_ss(0.5f), y),
                       _mm_sub_ss(_mm_set_ss(3.0f), _mm_mul_ss(_mm_mul_ss(l, y), y)));
        return _mm_mul_ps(r, _mm_shuffle_ps(y, y, 0x00));
    }
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, q0);
    _mm_store_ps(b, q1);
    const mth::Quaternion r = mth::MTH_QuatSlerp({a[0], a[1], a[2], a[3]}, {b[0], b[1], b[2], b[3]}, f);
    return _mm_setr_ps(r.x, r.y, r.z, r.w);
}

// 1 / d for the spans between two keys of a frame set, 1 to 129 frames.
struct Reciprocals {
    float r[EDGE_MaxIntraFrames + 2] = {};
    constexpr Reciprocals() {
        for (uint32_t d = 1; d < EDGE_MaxIntraFrames + 2; ++d) r[d] = 1.0f / float(d);
    }
};
constexpr Reciprocals kReciprocal;

// With kPopcnt the caller runs where the population-count instruction is.
template <bool kPopcnt>
inline uint32_t Pop(uint64_t x) {
    if constexpr (kPopcnt)
        return uint32_t(__builtin_popcountll(x));
    else
        return Pop64(x);
}

template <bool kPopcnt = false>
inline float KeyPair(const uint8_t* masks, uint32_t maskBytes, uint32_t bitPosition, uint32_t n, uint32_t t, float u,
                     uint32_t keySize, const uint8_t* initialKey, const uint8_t* firstInner, const uint8_t* finalKey,
                     const uint8_t*& prev, const uint8_t*& next, uint32_t& inner) {
    n = std::min(n, EDGE_MaxIntraFrames);
    t = std::min(t, n);
    uint32_t p, prevFrame, nextFrame;
    const uint32_t first = bitPosition >> 3, shift = bitPosition & 7;
    if (n <= 56 && uint64_t(first) + 8 <= maskBytes) {
        // The usual short set: its bits lie in one 64-bit word.
        uint64_t w;
        std::memcpy(&w, masks + first, 8);
        const uint64_t all = n ? ~uint64_t(0) << (64 - n) : 0;
        const uint64_t m = (__builtin_bswap64(w) << shift) & all;
        const uint64_t before = t ? m & (~uint64_t(0) << (64 - t)) : 0;
        p = Pop<kPopcnt>(before);
        inner = Pop<kPopcnt>(m);
        prevFrame = before ? 64u - uint32_t(__builtin_ctzll(before)) : 0;
        // Bits past the set stand for the final key at frame n + 1.
        nextFrame = 1u + uint32_t(__builtin_clzll((m & ~before) | ~all));
    } else {
        const unsigned __int128 m = Window(masks, maskBytes, bitPosition) & FirstBits(n);
        const unsigned __int128 before = m & FirstBits(t);
        p = PopCount(before);
        inner = PopCount(m);
        prevFrame = before ? 1 + LastSet(before) : 0;
        const unsigned __int128 after = (m & ~FirstBits(t)) | ~FirstBits(n);
        nextFrame = after ? 1 + FirstSet(after) : n + 1;
    }
    prev = p > 0 ? firstInner + size_t(p - 1) * keySize : initialKey;
    next = inner > p ? firstInner + size_t(p) * keySize : finalKey;
    return (float(t) + u - float(prevFrame)) * kReciprocal.r[nextFrame - prevFrame];
}

}  // namespace

void EdgeAnim_UnpackRotation(const uint8_t p[6], float out[4]) { _mm_storeu_ps(out, Unpack(p)); }

void EdgeAnim_BlendRotation(const float q0[4], const float q1[4], float f, float out[4]) {
    _mm_storeu_ps(out, BlendRotation(_mm_loadu_ps(q0), _mm_loadu_ps(q1), f));
}

float EdgeAnim_KeyPair(const uint8_t* masks, uint32_t maskBytes, uint32_t bitPosition, uint32_t n, uint32_t t,
                       float u, uint32_t keySize, const uint8_t* initialKey, const uint8_t* firstInner,
                       const uint8_t* finalKey, const uint8_t*& prev, const uint8_t*& next, uint32_t& inner) {
    return KeyPair(masks, maskBytes, bitPosition, n, t, u, keySize, initialKey, firstInner, finalKey, prev, next, inner);
}

int64_t EdgeAnim_OffsetTarget(const uint8_t* block, uint32_t field) {
    const auto rel = int32_t(LE_ReadU32(block + field));
    return rel == 0 ? -1 : int64_t(field) + rel;
}

const char* EdgeAnim_CheckHeader(const uint8_t* b, uint32_t size, EdgeAnimView* view) {
    if (!b || reinterpret_cast<uintptr_t>(b) % 16 != 0) return "is not 16-byte aligned";
    if (size < kHeaderFixed) return "is shorter than its header";
    const uint32_t tag = U32(b);
    if (tag != EDGE_AnimTag4 && tag != EDGE_AnimTag5) return "has an unexpected animation tag";
    EdgeAnimView v;
    v.block = b;
    v.size = size;
    v.sampleRate = F32(b + 8);
    v.headerSize = U16(b + 12);
    v.frameSetEntries = U16(b + 18);
    if (v.headerSize % 16 != 0 || v.headerSize < kHeaderFixed || v.headerSize > size)
        return "has a header size outside the block";
    if (v.frameSetEntries < 1) return "has no frame-set start";
    if (!std::isfinite(v.sampleRate)) return "has a sample rate that is no number";
    for (uint32_t g = 0; g < 4; ++g) {
        v.counts.constant[g] = U16(b + 22 + 2 * g);
        v.counts.animated[g] = U16(b + 30 + 2 * g);
    }
    const uint32_t hs = v.headerSize;
    uint32_t at = kHeaderFixed;
    for (uint32_t l = 0; l < 8; ++l) {
        const uint32_t count = l < 4 ? v.counts.constant[l] : v.counts.animated[l - 4];
        const uint32_t bytes = 2 * RoundUp(count, l == 0 ? 8 : 4);
        if (!Inside(at, bytes, hs)) return "has index lists past its header";
        v.lists[l] = reinterpret_cast<const uint16_t*>(b + at);
        at += bytes;
    }
    // The parts read through the header lie inside the header block.
    auto part = [&](uint32_t field, uint64_t bytes, const uint8_t*& out) {
        const int64_t pos = Target(b, field);
        if (pos < 0) return bytes == 0;
        if (!Inside(pos, bytes, hs)) return false;
        out = b + pos;
        return true;
    };
    for (uint32_t g = 0; g < 4; ++g)
        if (!part(60 + 4 * g, uint64_t(v.counts.constant[g]) * kKeySize[g], v.constants[g]))
            return "has constant values past its header";
    const uint32_t sets = v.frameSetEntries - 1u;
    if (!part(56, 4ull * v.frameSetEntries, v.frameSetStarts) || !v.frameSetStarts)
        return "has frame-set starts past its header";
    if (!part(52, 8ull * sets, v.frameSetLocations) || (sets > 0 && !v.frameSetLocations))
        return "has frame-set locations past its header";
    if (Target(b, 76) >= 0) return "names per-track packing data";
    if (tag == EDGE_AnimTag5) {
        // A u32 per joint index the lists use; the header's joint count is
        // no part of the evaluation, so the table is bounded by the header
        // block it lies in.
        if (!part(88, 0, v.nameHashes) || !v.nameHashes) return "has joint name hashes past its header";
        v.nameHashCount = uint32_t((hs - uint64_t(v.nameHashes - b)) / 4);
    }
    // Weights lie in the block where it says: an address from the data is
    // never followed.
    v.weightsSize = U32(b + 40);
    if (v.weightsSize != 0) {
        if (U32(b + 44) != 0) return "gives its joint weights by address";
        const uint32_t pos = U32(b + 48);
        if (pos % 16 != 0 || v.weightsSize % 16 != 0 || !Inside(pos, v.weightsSize, size))
            return "has joint weights outside the block";
        v.weights = b + pos;
    }
    if (const int64_t lod = Target(b, 80); lod >= 0) {
        if (!Inside(lod, 16, size)) return "has level-of-detail settings outside the block";
        v.lodSettings = b + lod;
    }
    if (sets == 0) v.counts.animated[0] = v.counts.animated[1] = v.counts.animated[2] = v.counts.animated[3] = 0;
    if (view) *view = v;
    return nullptr;
}

const char* EdgeAnim_CheckFrameSet(const EdgeAnimView& v, uint32_t s) {
    if (s + 1u >= v.frameSetEntries) return nullptr;
    const uint32_t n = U16(v.frameSetStarts + 4 * s + 2);
    if (n > EDGE_MaxIntraFrames) return "has a frame set of more than 128 inner frames";
    FrameSetParts fp;
    if (!Parts(v, U32(v.frameSetLocations + 8 * s + 4), n, fp)) return "has a frame set outside the block";
    // Each group's inner keys: as many as its channels' set mask bits.
    uint64_t bit = 0;
    for (uint32_t g = 0; g < 4; ++g) {
        const uint64_t span = uint64_t(v.counts.animated[g]) * n;
        const uint64_t keys = CountBits(fp.masks, fp.maskBytes, bit, span);
        bit += span;
        if (keys * kKeySize[g] > fp.innerBytes[g]) return "has fewer inner keys than its masks name";
    }
    return nullptr;
}

const char* EdgeAnim_Check(const uint8_t* b, uint32_t size, EdgeAnimView* view) {
    EdgeAnimView v;
    if (const char* bad = EdgeAnim_CheckHeader(b, size, &v)) return bad;
    for (uint32_t s = 0; s + 1u < v.frameSetEntries; ++s)
        if (const char* bad = EdgeAnim_CheckFrameSet(v, s)) return bad;
    if (view) *view = v;
    return nullptr;
}

bool EdgeAnim_FrameSet(const EdgeAnimView& v, uint32_t s, uint16_t& firstFrame, uint16_t& intraFrames,
                       const uint8_t*& data) {
    if (!v.block || s + 1u >= v.frameSetEntries) return false;
    firstFrame = U16(v.frameSetStarts + 4 * s);
    intraFrames = U16(v.frameSetStarts + 4 * s + 2);
    data = v.block + U32(v.frameSetLocations + 8 * s + 4);
    return true;
}

namespace {

#define EDGE_INLINE __attribute__((always_inline))

template <bool kAvx>
EDGE_INLINE inline __m128 UnpackAny(const uint8_t* p) {
    if constexpr (kAvx)
        return UnpackPermuted(p);
    else
        return Unpack(p);
}

template <bool kPopcnt, bool kAvx = false>
EDGE_INLINE inline bool Decode(const EdgeAnimView& v, uint32_t s, uint32_t t, float u, const uint16_t* lod,
                               EdgeAnimJoint* joints, uint32_t jointCount, float* user, uint32_t userCount) {
    if (!v.block) return false;
    // Counts a level-of-detail record gives, never above the header's.
    uint16_t constant[4], animated[4];
    for (uint32_t g = 0; g < 4; ++g) {
        constant[g] = lod ? std::min(lod[4 + g], v.counts.constant[g]) : v.counts.constant[g];
        animated[g] = lod ? std::min(lod[g], v.counts.animated[g]) : v.counts.animated[g];
    }
    auto joint = [&](uint32_t list, uint32_t k) EDGE_INLINE -> EdgeAnimJoint* {
        const uint16_t j = v.lists[list][k];
        return j < jointCount ? &joints[j] : nullptr;
    };
    auto channel = [&](uint32_t list, uint32_t k) EDGE_INLINE -> float* {
        const uint16_t c = v.lists[list][k];
        return c < userCount && user ? &user[c] : nullptr;
    };
    FrameSetParts fp{};
    uint32_t n = 0;
    const bool animatedPart = s + 1u < v.frameSetEntries;
    if (animatedPart) {
        uint16_t first = 0, intra = 0;
        const uint8_t* data = nullptr;
        EdgeAnim_FrameSet(v, s, first, intra, data);
        n = intra;
        if (!Parts(v, uint32_t(data - v.block), n, fp)) return false;
        t = std::min(t, n);
    }
    const uint32_t bitBase[4] = {0, n * v.counts.animated[0], n * (v.counts.animated[0] + v.counts.animated[1]),
                                 n * (v.counts.animated[0] + v.counts.animated[1] + v.counts.animated[2])};
    // Key pairs of group g's channels in turn.
    auto pairs = [&](uint32_t g, auto&& apply) EDGE_INLINE {
        const uint8_t* innerAt = fp.inner[g];
        for (uint32_t k = 0; k < animated[g]; ++k) {
            const uint8_t *prev = nullptr, *next = nullptr;
            uint32_t inner = 0;
            const float f = KeyPair<kPopcnt>(fp.masks, fp.maskBytes, bitBase[g] + k * n, n, t, u, kKeySize[g],
                                    fp.initial[g] + k * kKeySize[g], innerAt, fp.finals[g] + k * kKeySize[g], prev,
                                    next, inner);
            innerAt += size_t(inner) * kKeySize[g];
            apply(k, prev, next, f);
        }
    };
    for (uint32_t k = 0; k < constant[0]; ++k)
        if (EdgeAnimJoint* j = joint(0, k)) _mm_storeu_ps(j->rotation, UnpackAny<kAvx>(v.constants[0] + 6 * k));
    if (animatedPart)
        pairs(0, [&](uint32_t k, const uint8_t* a, const uint8_t* b, float f) EDGE_INLINE {
            if (EdgeAnimJoint* j = joint(4, k))
                _mm_storeu_ps(j->rotation, BlendRotation(UnpackAny<kAvx>(a), UnpackAny<kAvx>(b), f));
        });
    for (uint32_t k = 0; k < constant[1]; ++k)
        if (EdgeAnimJoint* j = joint(1, k)) Vec3(v.constants[1] + 12 * k, j->translation);
    auto lerp3 = [](const uint8_t* a, const uint8_t* b, float f, float* out) EDGE_INLINE {
        float x[3], y[3];
        Vec3(a, x);
        Vec3(b, y);
        for (int i = 0; i < 3; ++i) out[i] = x[i] + f * (y[i] - x[i]);
    };
    if (animatedPart)
        pairs(1, [&](uint32_t k, const uint8_t* a, const uint8_t* b, float f) EDGE_INLINE {
            if (EdgeAnimJoint* j = joint(5, k)) lerp3(a, b, f, j->translation);
        });
    for (uint32_t k = 0; k < constant[2]; ++k)
        if (EdgeAnimJoint* j = joint(2, k)) {
            Vec3(v.constants[2] + 12 * k, j->scale);
            j->scale[3] = 1.0f;
        }
    if (animatedPart)
        pairs(2, [&](uint32_t k, const uint8_t* a, const uint8_t* b, float f) EDGE_INLINE {
            if (EdgeAnimJoint* j = joint(6, k)) {
                lerp3(a, b, f, j->scale);
                j->scale[3] = 1.0f;
            }
        });
    for (uint32_t k = 0; k < constant[3]; ++k)
        if (float* c = channel(3, k)) *c = F32(v.constants[3] + 4 * k);
    if (animatedPart)
        pairs(3, [&](uint32_t k, const uint8_t* a, const uint8_t* b, float f) EDGE_INLINE {
            if (float* c = channel(7, k)) *c = (1.0f - f) * F32(a) + f * F32(b);
        });
    return true;
}

// The key masks are counted with the population-count instruction where
// the processor has it; the baseline target does not assume it.
__attribute__((target("popcnt"))) bool DecodeWithPopcnt(const EdgeAnimView& v, uint32_t s, uint32_t t, float u,
                                                        const uint16_t* lod, EdgeAnimJoint* joints, uint32_t jointCount,
                                                        float* user, uint32_t userCount) {
    return Decode<true>(v, s, t, u, lod, joints, jointCount, user, userCount);
}

// The same with three-operand vector encodings where the processor has
// them: the unpacking and blending chains lose their register copies and
// the rotation's lanes are placed by one permute. The arithmetic is the
// same (no fused multiply-add), so are the results.
__attribute__((target("avx2,popcnt"))) bool DecodeWithAvx2(const EdgeAnimView& v, uint32_t s, uint32_t t, float u,
                                                             const uint16_t* lod, EdgeAnimJoint* joints,
                                                             uint32_t jointCount, float* user, uint32_t userCount) {
    return Decode<true, true>(v, s, t, u, lod, joints, jointCount, user, userCount);
}

#undef EDGE_INLINE

}  // namespace

bool EdgeAnim_DecodeFrame(const EdgeAnimView& v, uint32_t s, uint32_t t, float u, const uint16_t* lod,
                          EdgeAnimJoint* joints, uint32_t jointCount, float* user, uint32_t userCount) {
    static const int kind = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") ? 2
                            : __builtin_cpu_supports("popcnt")                                  ? 1
                                                                                                : 0;
    if (kind == 2) return DecodeWithAvx2(v, s, t, u, lod, joints, jointCount, user, userCount);
    return kind == 1 ? DecodeWithPopcnt(v, s, t, u, lod, joints, jointCount, user, userCount)
                     : Decode<false>(v, s, t, u, lod, joints, jointCount, user, userCount);
}
