/*
 * Keeps a lightning bolt as points in chord space (angle, radius, parameter) and turns them into a
 * ribbon of vertex pairs. Setters and Load only change the wanted count; Generate or Resize brings
 * the array to it, and Build draws what is allocated. Z3D_LightningBlock::Step runs these in turn
 * and swaps the finished ribbon into drawn under the lock, from where the registered draw
 * functions take it.
 */
#include "render/effects/Lightning.h"

#include <cmath>
#include <new>

#include "core/Random.h"
#include "core/StreamReader.h"
#include "render/effects/EffectPackets.h"
#include "render/effects/EffectShapes.h"
#include "render/visuals/EffectVisual.h"

namespace {

using mth::Vector3;

constexpr float kTwoPi = 6.2831853f;

Vector3 Normalised(const Vector3& v) {
    const float n = mth::MTH_Norm(v);
    // A zero vector stays zero rather than being divided by its length; Build relies on this when
    // Z is parallel to the chord.
    return n > 0.0f ? v * (1.0f / n) : Vector3{0, 0, 0};
}

bool ReadVector(StreamReader& r, Vector3& v) { return r.ReadF32(v.x) && r.ReadF32(v.y) && r.ReadF32(v.z); }

}  // namespace

uint32_t Z3D_RoundLightningCount(uint32_t count) {
    if (count == 0) return 0;
    // Finds the highest set bit, which needs a nonzero count. For 10, k is 3 and the choice lies
    // between 7 and 15: 5 away against 3, so 7. For 11 both are 4 away and 15 wins.
    uint32_t k = 31;
    while (!(count >> k)) --k;
    const uint64_t lower = (uint64_t(1) << k) - 1, upper = (uint64_t(1) << (k + 1)) - 1;
    return uint32_t(upper - count <= count - lower ? upper : lower);
}

void Z3D_EffectLightning::Reset(bool local, const Vector3& translation, const Vector3& xAxis) {
    *this = Z3D_EffectLightning{};
    if (!local) {
        A = translation;
        B = translation + xAxis * 5.0f;
    }
}

void Z3D_ResizeEffectPoints(std::vector<Vector3>& points, uint32_t& allocated, uint32_t& count, bool onChord) {
    if (count > Z3D_EffectLightning::MaxCount) count = Z3D_EffectLightning::MaxCount;
    // Rounding follows the limit, so the result can pass it: 1000 becomes 1023. Written back to
    // count, this makes later calls find count equal to allocated.
    const uint32_t n = Z3D_RoundLightningCount(count);
    count = n;
    if (n == 0) {
        // Swapping with an empty vector releases the memory, which clear would keep.
        std::vector<Vector3>().swap(points);
        allocated = 0;
        return;
    }
    if (allocated == 0) {
        points.assign(n, Vector3{0, 0, 0});
        if (onChord)
            for (uint32_t i = 0; i < n; ++i) points[i] = {0, 0, float(i + 1) / float(n + 1)};
    } else if (n < allocated) {
        // Both sizes are one less than a power of two, so the division is exact. From 15 to 7, s
        // is 2 and old points 1, 3, 5 up to 13 are kept; growing from 7 to 15 puts them back at
        // those indices.
        const uint32_t s = (allocated + 1) / (n + 1);
        std::vector<Vector3> kept(n);
        for (uint32_t i = 0; i < n; ++i) kept[i] = points[(i + 1) * s - 1];
        points.swap(kept);
    } else if (n > allocated) {
        const uint32_t g = (n + 1) / (allocated + 1);
        std::vector<Vector3> grown(n, Vector3{0, 0, 0});
        for (uint32_t i = 0; i < allocated; ++i) grown[(i + 1) * g - 1] = points[i];
        points.swap(grown);
    }
    allocated = n;
}

void Z3D_EffectLightning::Resize() { Z3D_ResizeEffectPoints(points, allocated, count, true); }

void Z3D_EffectLightning::Generate() {
    if (allocated != count) Resize();
    if (allocated == 0) return;
    uint32_t bits = 0;
    while ((count >> bits) != 0) ++bits;
    const Vector3 start{0, 0, 0}, end{0, 0, 1};
    // Goes from coarse to fine, as each level reads neighbours set by the levels before. With 7
    // points, c is 4, 2, 1 and m is 3, then 1 and 5, then 0, 2, 4, 6. Spread and radius halve with
    // each level.
    for (uint32_t level = 0; level < bits; ++level) {
        const uint32_t c = 1u << (bits - 1 - level), mids = 1u << level;
        const float b = 1.0f / float(c), a = kTwoPi / float(mids), r = amplitude / float(mids);
        for (uint32_t j = 0; j < mids; ++j) {
            const uint32_t m = c - 1 + 2 * c * j;
            // The chord's ends are not stored, so the first and last midpoints of a level take
            // them from start and end.
            const Vector3 left = j == 0 ? start : points[m - c];
            const Vector3 right = m + c == count ? end : points[m + c];
            const float u1 = MTH_NextRandTableValue(), u2 = MTH_NextRandTableValue();
            Vector3& p = points[m];
            p.z = 0.5f * (left.z + right.z);
            // b is 1 / c, so coarse points keep most of their last value and move slowly, while
            // the finest level, where b is 1, is wholly new each time.
            p.x = b * (0.5f * (left.x + right.x) + a * (2.0f * u1 - 1.0f)) + (1.0f - b) * p.x;
            p.y = b * (0.5f * (left.y + right.y) + r * u2) + (1.0f - b) * p.y;
        }
    }
}

void Z3D_EffectLightning::Advance(float dt) {
    elapsed += dt;
    // Still runs when count has dropped to 0 but points remain, so that Generate's resize frees
    // them.
    if (allocated != 0 || count != 0) Generate();
}

void Z3D_EffectLightning::SetInt(uint32_t id, uint32_t value) {
    if (id == 100) count = value > MaxCount ? MaxCount : value;
    if (id == 101) colour = value;
    if (id == 102) flags = value;
}

void Z3D_EffectLightning::SetFloat(uint32_t id, float value) {
    if (id == 100) amplitude = value;
    if (id == 101) width = value;
}

void Z3D_EffectLightning::SetVector(uint32_t id, const Vector3& value) {
    if (id == 100) A = value;
    if (id == 101) B = value;
    if (id == 102) Z = value;
}

bool Z3D_EffectLightning::Load(StreamReader& r) {
    // Reads into a copy, so a short read leaves this object untouched.
    Z3D_EffectLightning read = *this;
    if (!r.ReadU32(read.count) || !r.ReadU32(read.colour) || !r.ReadU32(read.flags) || !r.ReadF32(read.amplitude) ||
        !r.ReadF32(read.width) || !ReadVector(r, read.A) || !ReadVector(r, read.B) || !ReadVector(r, read.Z))
        return false;
    // A stored count is outside data: the setter's limit holds for it too.
    if (read.count > MaxCount) read.count = MaxCount;
    *this = read;
    return true;
}

uint32_t Z3D_EffectLightning::Build(const Vector3& camera, std::vector<Z3D_EffectVertex>& out) const {
    out.clear();
    const Vector3 D = B - A;
    const float dd = mth::MTH_Dot(D, D);
    if (dd <= 0.0f) return 0;
    const Vector3 Nx = Normalised(mth::MTH_Cross(Z, D));
    const Vector3 side = Z3D_EffectFacingSide(A, B, camera, Z, width);
    // Uses allocated rather than count, which may have been set since the last resize and then
    // does not match points.
    const uint32_t n = allocated;
    out.reserve(size_t(n + 2) * 2);
    auto pair = [&](const Vector3& q, float u, uint32_t c) {
        const Vector3 a = q + side, b = q - side;
        out.push_back({{a.x, a.y, a.z}, u, 0.0f, c, 0, 0});
        out.push_back({{b.x, b.y, b.z}, u, 1.0f, c, 0, 0});
    };
    const bool byParameter = (flags & 1) != 0;
    // The two end pairs carry colour 0, whatever the bolt's colour.
    pair(A, 0.0f, 0);
    for (uint32_t i = 0; i < n; ++i) {
        const Vector3& p = points[i];
        const Vector3 q = A + D * p.z + Nx * (p.y * std::cos(p.x)) + Z * (p.y * std::sin(p.x));
        pair(q, byParameter ? p.z : float(i + 1), colour);
    }
    pair(B, byParameter ? 1.0f : float(n + 1), 0);
    return uint32_t(out.size());
}

void Z3D_LightningBlock::Step(float dt, const Vector3& camera) {
    if (dt != 0.0f) bolt.Advance(dt);
    else if (bolt.allocated != bolt.count) bolt.Resize();
    // Building happens before the lock is taken, so it is held for the swap alone. The old
    // vertices, now in built, are freed after hold is released, because locals are destroyed in
    // reverse order.
    std::vector<Z3D_EffectVertex> built;
    bolt.Build(camera, built);
    const std::lock_guard<std::mutex> hold(lock);
    drawn.swap(built);
}

namespace {
Z3D_PoolGeometry Drawn(Z3D_LightningBlock& b) {
    // Hands out a pointer into drawn, valid only until the next swap, so lock has to be held while
    // it is in use.
    return {b.drawn.data(), uint32_t(b.drawn.size()), Z3D_PoolIndices::Ribbon};
}
}  // namespace

void Z3D_RegisterEffectKinds() {
    Z3D_RegisterEffectShapes();
    Z3D_EffectKindOps& k = Z3D_EffectKinds()[3];
    k.dataBytes = sizeof(Z3D_LightningBlock);
    // The table's user supplies the storage: setUp constructs in place and tearDown runs the
    // destructor without freeing.
    k.setUp = [](void* data) { new (data) Z3D_LightningBlock; };
    k.tearDown = [](void* data) { static_cast<Z3D_LightningBlock*>(data)->~Z3D_LightningBlock(); };
    using Drawing = Z3D_KindDrawing<Z3D_LightningBlock, &Drawn, Z3D_EffectTechnique::Ribbon>;
    k.draw = &Drawing::Draw;
    k.buildPackets = &Drawing::Packets;
}
