/*
 * Moves a geometry's points by weighted deltas. The modifier holds the targets, while each
 * geometric object carries its own channels attachment with target indices, weights and a factor,
 * found again by the modifier it was made for. Prepare fits the targets to the owner's point
 * count, and Apply flattens the object's channels into a list of shape targets and adds their
 * entries to the shared modifier input. That flat list is kept in the modifier, so each Apply that
 * gets past IsEnabled starts it anew for its object.
 */
#include "render/visuals/MorphModifier.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/StreamReader.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/PointLanes.h"

// A target of -1 marks an unused channel. The modifier pointer is left alone, so
// Z3D_FindMorphChannels still finds the attachment after a reset.
void Z3D_MorphChannels::Reset() {
    std::fill(std::begin(targets), std::end(targets), -1);
    std::fill(std::begin(weights), std::end(weights), 0.0f);
    channelCount = 0;
    factor = 1.0f;
}

Z3D_ObjectModifier* Z3D_MorphChannels::Clone() const {
    auto* c = new (std::nothrow) Z3D_MorphChannels;
    if (!c) return nullptr;
    std::copy(std::begin(targets), std::end(targets), c->targets);
    std::copy(std::begin(weights), std::end(weights), c->weights);
    c->channelCount = channelCount;
    c->factor = factor;
    c->spareWord = spareWord;
    // The clone answers to the same modifier, so once attached to another object it is found there
    // by the same search.
    c->modifier = modifier;
    return c;
}

Z3D_MorphChannels* Z3D_FindMorphChannels(const Z3D_Visual* visual, const Z3D_GeometryModifier* modifier) {
    const auto* object = dynamic_cast<const Z3D_GeometricObject*>(visual);
    if (!object) return nullptr;
    for (Z3D_ObjectModifier* a : object->attachments)
        if (a->kind == Z3D_ObjectModifier::KindMorphChannels) {
            auto* c = static_cast<Z3D_MorphChannels*>(a);
            // The kind alone is not enough: an object can carry one set of channels for each of
            // several modifiers.
            if (c->modifier == modifier) return c;
        }
    return nullptr;
}

// Makes and attaches the channels on first use. Null means that the visual is not a geometric
// object or that memory ran out, so callers must test for it.
Z3D_MorphChannels* Z3D_GetMorphChannels(Z3D_Visual* visual, const Z3D_GeometryModifier* modifier) {
    auto* object = dynamic_cast<Z3D_GeometricObject*>(visual);
    if (!object) return nullptr;
    Z3D_MorphChannels* c = Z3D_FindMorphChannels(object, modifier);
    if (!c && (c = new (std::nothrow) Z3D_MorphChannels)) {
        c->modifier = modifier;
        object->AttachModifier(c);
    }
    return c;
}

Z3D_GeometryModifier* Z3D_MorphModifier::Create(Z3D_geometric* geometry) {
    auto* m = new (std::nothrow) Z3D_MorphModifier;
    if (!m) return nullptr;
    m->owner = geometry;
    // Without a geometry the count is 0, which IsEnabled takes as off; Load creates the modifier
    // this way and then reads the stored count.
    m->pointCount = geometry ? geometry->NumPoints() : 0;
    std::fill(std::begin(m->activeTargets), std::end(m->activeTargets), -1);
    std::fill(std::begin(m->activeWeights), std::end(m->activeWeights), 0.0f);
    return m;
}

Z3D_GeometryModifier* Z3D_MorphModifier::Clone() {
    auto* m = static_cast<Z3D_MorphModifier*>(Create(owner));
    if (!m) return nullptr;
    m->flags = flags;
    // Create took the owner's present count; the targets copied below belong with this modifier's
    // count, so that one is put back.
    m->pointCount = pointCount;
    m->targets = targets;
    return m;
}

Z3D_GeometryModifier* Z3D_MorphModifier::Load(StreamReader& r, void* context) {
    auto* m = static_cast<Z3D_MorphModifier*>(Create(nullptr));
    if (!m) return nullptr;
    (void)context;
    uint32_t version = 0, targetCount = 0, oldChannels = 0;
    // The first failed read stops the chain, and a version above NewestVersion is refused before
    // any further field is read.
    bool ok = r.ReadU32(version) && version <= NewestVersion && r.ReadU32(m->flags) && r.ReadU32(m->pointCount) &&
              r.ReadU32(targetCount);
    if (ok && version <= 1) ok = r.ReadU32(oldChannels);
    // Every target takes at least 8 bytes: the count cannot outgrow the data.
    ok = ok && uint64_t(targetCount) * 8 <= r.Remaining();
    if (ok) m->targets.resize(targetCount);
    for (uint32_t t = 0; t < targetCount && ok; ++t) {
        Z3D_MorphTarget& target = m->targets[t];
        // The record grew with the versions: from 1 on it stores a kind, and from 3 on a word
        // ahead of it, which is skipped. In version 0 the kind keeps its initial value.
        if (version >= 3) ok = r.Skip(4);
        if (ok && version >= 1) ok = r.ReadU32(target.kind);
        if (!ok) break;
        // A combination stores sub-targets and their weights in place of points, then 64 bytes
        // that are skipped.
        if (target.kind != 0) {
            for (uint32_t& i : target.subTargets) ok = ok && r.ReadU32(i);
            for (float& w : target.subWeights) ok = ok && r.ReadF32(w);
            ok = ok && r.Skip(64);
            continue;
        }
        uint32_t n = 0;
        // An entry takes 4 bytes of index and 12 of delta, so 100 entries need 1600 bytes left.
        // Testing this before the resize keeps a bad count from asking for a huge array.
        ok = r.ReadU32(n) && r.Skip(64) && uint64_t(n) * 16 <= r.Remaining();
        if (!ok) break;
        target.indices.resize(n);
        target.deltas.resize(n);
        for (uint32_t& i : target.indices) ok = ok && r.ReadU32(i);
        for (Z3D_Vec3f& d : target.deltas) ok = ok && r.ReadF32(d.x) && r.ReadF32(d.y) && r.ReadF32(d.z);
    }
    ok = ok && uint64_t(oldChannels) * 68 <= r.Remaining();
    // Old channels are stepped over, not kept: 4 + 64 + 4 * 56 = 292 bytes each. This leaves the
    // reader behind the modifier's data.
    for (uint32_t k = 0; k < oldChannels && ok; ++k) ok = r.Skip(4 + 64 + 4 * (24 + 24 + 4 + 4));
    if (!ok) {
        m->Destroy();
        return nullptr;
    }
    // Entries name points below the stored count; a combination's
    // sub-targets are shape targets (indices past the targets are skipped
    // when drawn, as unused slots).
    for (const Z3D_MorphTarget& t : m->targets) {
        if (t.kind == 0) {
            for (uint32_t i : t.indices) m->usable = m->usable && i < m->pointCount;
            continue;
        }
        // The range test comes first, so targets[s] is not indexed past its end. A broken rule
        // clears usable but does not fail the load.
        for (uint32_t s : t.subTargets) m->usable = m->usable && (s >= targetCount || m->targets[s].kind == 0);
    }
    return m;
}

bool Z3D_MorphModifier::IsEnabled(const Z3D_Visual* object) const {
    (void)object;
    return (flags & Disabled) == 0 && pointCount != 0;
}

void Z3D_MorphModifier::ResetObject(Z3D_Visual* object) {
    // Going through the getter means that an object without channels gets a set here.
    if (Z3D_MorphChannels* c = Z3D_GetMorphChannels(object, this)) c->Reset();
}

void Z3D_MorphModifier::SetChannels(Z3D_MorphChannels& channels, const int32_t* indices, const float* weights,
                                    uint32_t n) {
    // Entries beyond the fixed number of channels are dropped.
    n = std::min(n, Z3D_MorphChannels::Count);
    std::copy(indices, indices + n, channels.targets);
    std::copy(weights, weights + n, channels.weights);
    channels.channelCount = n;
}

void Z3D_MorphModifier::Prepare() {
    if (!owner || owner->NumPoints() == pointCount) return;
    const uint32_t n = owner->NumPoints();
    const bool smaller = n < pointCount;
    pointCount = n;
    // When the point count grew, every stored index is still in range and only the count changes.
    if (!smaller) return;
    for (Z3D_MorphTarget& t : targets) {
        if (t.kind != 0) continue;
        for (size_t e = 0; e < t.indices.size();) {
            if (t.indices[e] < n) {
                ++e;
                continue;
            }
            // The last entry takes the place of the dropped one, and e stays put so that the moved
            // entry is tested as well. With n = 10, indices 3, 12, 5 become 3, 5. Index and delta
            // move together because they are matched by position.
            t.indices[e] = t.indices.back();
            t.deltas[e] = t.deltas.back();
            t.indices.pop_back();
            t.deltas.pop_back();
        }
    }
}

namespace {
using MorphLanes = float __attribute__((vector_size(16)));
using Indices8 = uint32_t __attribute__((vector_size(32), aligned(32)));
static_assert(sizeof(Z3D_Vec3f) == 12, "deltas are read as rows of floats");

// Rows of floats moved by the same product and sum as one entry at a time.
template <typename V>
Z3D_LANES_INLINE void AddRows(float* p, const Z3D_Vec3f* deltas, size_t floats, float w) {
    // The same weight goes to x, y and z, so a vector may start or end in the middle of a point:
    // 12 floats are four points in three steps of four. The number of floats must be a multiple of
    // the lane count, or the last step would run past the end. The memcpy calls allow unaligned
    // addresses.
    const char* d = reinterpret_cast<const char*>(deltas);
    for (size_t k = 0; k < floats; k += sizeof(V) / sizeof(float)) {
        V pv, dv;
        std::memcpy(&pv, p + k, sizeof pv);
        std::memcpy(&dv, d + k * sizeof(float), sizeof dv);
        pv += dv * w;
        std::memcpy(p + k, &pv, sizeof pv);
    }
}

__attribute__((target("avx2"))) inline bool SameAvx2(const Indices8& a, const Indices8& b) {
    // The mask has one bit for each of the 32 bytes, so it is -1 only when all eight indices
    // match.
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(__m256i(a), __m256i(b))) == -1;
}

// One target's entries added to the points at weight w. Entries of
// consecutive points (as most targets are) move a run of floats at once:
// four entries in the plain form, eight with AVX2.
template <bool kAvx2>
Z3D_LANES_INLINE void AddTarget(float* points, uint32_t limit, const uint32_t* indices, const Z3D_Vec3f* deltas,
                                size_t n, float w) {
    auto one = [&](size_t e) Z3D_LANES_ALWAYS {
        const uint32_t i = indices[e];
        // The limit is the point count of the input being changed, which need not be the count the
        // targets were stored for.
        if (i >= limit) return;
        const Z3D_Vec3f d = deltas[e];
        float* p = points + size_t(i) * 3;
        p[0] += d.x * w;
        p[1] += d.y * w;
        p[2] += d.z * w;
    };
    size_t e = 0;
    if constexpr (kAvx2) {
        const Indices8 ramp = {0, 1, 2, 3, 4, 5, 6, 7};
        for (; e + 8 <= n; e += 8) {
            const uint32_t i = indices[e];
            Indices8 got;
            std::memcpy(&got, indices + e, sizeof got);
            // The whole run must lie below the limit. From 96 with a limit of 100, 96 + 8 = 104 is
            // too far, so the eight go one by one and points 96 to 99 still move. The 64-bit sum
            // keeps an index near the top of the range from wrapping round and passing.
            if (SameAvx2(got, i + ramp) && uint64_t(i) + 8 <= limit) {
                AddRows<z3d_lanes::Lanes>(points + size_t(i) * 3, deltas + e, 24, w);
            } else {
                for (size_t k = 0; k < 8; ++k) one(e + k);
            }
        }
    } else {
        for (; e + 4 <= n; e += 4) {
            const uint32_t i = indices[e];
            if (indices[e + 1] == i + 1 && indices[e + 2] == i + 2 && indices[e + 3] == i + 3 &&
                uint64_t(i) + 4 <= limit) {
                AddRows<MorphLanes>(points + size_t(i) * 3, deltas + e, 12, w);
            } else {
                for (size_t k = 0; k < 4; ++k) one(e + k);
            }
        }
    }
    // Takes what the blocks leave over: of 19 entries, the last three in either form.
    for (; e < n; ++e) one(e);
}

void AddTargetPlain(float* points, uint32_t limit, const uint32_t* indices, const Z3D_Vec3f* deltas, size_t n,
                    float w) {
    AddTarget<false>(points, limit, indices, deltas, n, w);
}
// Only this wrapper and the code inlined into it are built for AVX2, so it must be called only
// after the processor has been found to support it.
__attribute__((target("avx2"))) void AddTargetAvx2(float* points, uint32_t limit, const uint32_t* indices,
                                                   const Z3D_Vec3f* deltas, size_t n, float w) {
    AddTarget<true>(points, limit, indices, deltas, n, w);
}
}  // namespace

// Only points change here; the matrix is handed back as given on each path.
const mth::Matrix4* Z3D_MorphModifier::Apply(Z3D_Visual* object, const mth::Matrix4* matrix) {
    if (!IsEnabled(object)) return matrix;
    Z3D_MorphChannels* channels = Z3D_GetMorphChannels(object, this);
    activeCount = 0;
    std::fill(std::begin(activeTargets), std::end(activeTargets), -1);
    const uint32_t count = uint32_t(targets.size());
    auto add = [&](uint32_t target, float weight) {
        // There is no bounds check in here, so each caller tests activeCount against the channel
        // limit before it calls.
        activeTargets[activeCount] = int32_t(target);
        activeWeights[activeCount++] = weight;
    };
    if (channels && channels->factor > Threshold) {
        for (uint32_t c = 0; c < Z3D_MorphChannels::Count; ++c) {
            const int32_t target = channels->targets[c];
            const float x = channels->weights[c] * channels->factor;
            // Written as a negated comparison so that a NaN weight is skipped too.
            if (target < 0 || uint32_t(target) >= count || !(x > Threshold)) continue;
            const Z3D_MorphTarget& t = targets[uint32_t(target)];
            if (t.kind == 0) {
                if (activeCount == Z3D_MorphChannels::Count) break;
                add(uint32_t(target), x);
                continue;
            }
            // A combination becomes its shape targets, each at its own weight times the channel's:
            // 0.8 at a channel weight of 0.5 gives 0.4. A shape reached by two channels is listed
            // twice, and its moves add up. Nested combinations are passed over, so the expansion
            // is one level deep.
            for (int s = 0; s < 6 && activeCount < Z3D_MorphChannels::Count; ++s)
                if (t.subTargets[s] < count && t.subWeights[s] > Threshold && targets[t.subTargets[s]].kind == 0)
                    add(t.subTargets[s], t.subWeights[s] * x);
        }
    }
    if (activeCount == 0) return matrix;
    Z3D_ModifierInput& in = Z3D_GetModifierInput();
    // Asked for only once something is known to move, so an object with no active target leaves
    // the input's points and flags untouched.
    float* points = in.MakePointsWritable();
    if (!points) return matrix;
    in.flags |= Z3D_ModifierInput::PointsChanged;
    const auto addTarget = z3d_lanes::UseAvx2() ? AddTargetAvx2 : AddTargetPlain;
    for (uint32_t a = 0; a < activeCount; ++a) {
        const Z3D_MorphTarget& t = targets[uint32_t(activeTargets[a])];
        // The shorter of the two arrays sets the number of entries, so neither is read past its
        // end.
        addTarget(points, in.pointCount, t.indices.data(), t.deltas.data(), std::min(t.indices.size(), t.deltas.size()),
                  activeWeights[a]);
    }
    return matrix;
}
