#pragma once

// Reference-counted bounding volumes taken from per-type block pools.
// A new volume has one reference; BV_Release drops one and destroys the
// volume (giving its block back) at the last. The render thread may share
// volumes with the game thread: counts are atomic and the pools locked.

#include <xmmintrin.h>

#include <atomic>
#include <cstdint>

#include "core/math/Box.h"
#include "core/math/Matrix4.h"
#include "core/math/Polygon.h"

namespace mth {
struct Transform;
}

enum BV_Type : uint32_t {
    BV_TypeSphere = 0,
    BV_TypeOOBox = 1,
    BV_TypeAABox = 2,
    BV_TypeCone = 3,
    BV_TypeInfinite = 4,
};

class Sphere;

class BoundingVolume {
public:
    // Flags word: bit 0 marks a volume that looks the same from every side.
    static constexpr uint32_t IsotropicFlag = 0x1;

    virtual ~BoundingVolume() = default;
    // Sets the volume from a box record.
    virtual void SetBox(const mth::Box& box) = 0;
    // The axis-aligned box around the volume (centre, minimum, maximum).
    virtual void GetBox(mth::Box& box) const = 0;
    // Writes this volume moved by m into destination (same type: exact;
    // another type: destination takes the box around the moved volume).
    virtual void TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const = 0;
    // World bounds of the volume carried by m: the axis-aligned box, or the
    // sphere around it (the box's centre and half diagonal unless the volume
    // knows better).
    virtual void ToWorldBox(const mth::Matrix4& m, mth::Box& box) const;
    virtual void ToWorldSphere(const mth::Matrix4& m, Sphere& sphere) const;
    // Whether the volume carried by m meets a world sphere or box; the
    // volume is taken as its world box unless it knows better.
    virtual bool IntersectsSphere(const mth::Matrix4& m, const Sphere& sphere) const;
    virtual bool IntersectsBox(const mth::Matrix4& m, const mth::Box& box) const;
    // The largest and smallest signed distance of the volume carried by m
    // from the plane; the volume is taken as its world box unless it knows
    // better.
    virtual void PlaneRange(const mth::Matrix4& m, const mth::Plane& plane, float& max, float& min) const;
    // The box around the volume placed by an object's transform (its scaled
    // rotation and position). A sphere keeps its radius: only its centre is
    // carried; every other volume gives its ToWorldBox.
    void GetBoxDataByTransform(const mth::Transform& t, mth::Box& box) const;

    uint32_t Type() const { return m_type; }
    int32_t RefCount() const { return m_refs.load(); }
    void AddRef() { m_refs.fetch_add(1); }
    // Drops one reference; destroys the volume at the last.
    void Release();

    uint32_t flags = 0;

protected:
    explicit BoundingVolume(uint32_t type, uint32_t initialFlags = 0) : flags(initialFlags), m_type(type) {}
    BoundingVolume(const BoundingVolume& o) : flags(o.flags), m_type(o.m_type) {}
    BoundingVolume& operator=(const BoundingVolume&) { return *this; }  // counts stay with their volume

private:
    uint32_t m_type;
    std::atomic<int32_t> m_refs{1};
};

class Sphere final : public BoundingVolume {
public:
    static constexpr uint32_t kType = BV_TypeSphere;
    Sphere() : BoundingVolume(kType, IsotropicFlag) {}
    Sphere(const mth::Vector3& c, float r) : BoundingVolume(kType, IsotropicFlag), centre(c), radius(r) {}
    void SetBox(const mth::Box& box) override;
    void GetBox(mth::Box& box) const override;
    void TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const override;
    void ToWorldSphere(const mth::Matrix4& m, Sphere& sphere) const override;
    bool IntersectsSphere(const mth::Matrix4& m, const Sphere& sphere) const override;
    bool IntersectsBox(const mth::Matrix4& m, const mth::Box& box) const override;
    void PlaneRange(const mth::Matrix4& m, const mth::Plane& plane, float& max, float& min) const override;
    mth::Vector3 centre;
    float radius = 0.0f;
};

// Oriented box: a local axis-aligned box and the orientation it is seen through.
class OOBox final : public BoundingVolume {
public:
    static constexpr uint32_t kType = BV_TypeOOBox;
    OOBox() : BoundingVolume(kType) {}  // empty box
    static OOBox OOBoxFromBounds(const mth::Vector3& minimum, const mth::Vector3& maximum);
    void SetBox(const mth::Box& box) override;
    void GetBox(mth::Box& box) const override;
    void TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const override;
    mth::Vector3 minimum;
    mth::Vector3 maximum;
    mth::Matrix4 orientation = mth::Matrix4::Identity();  // local box -> space of the volume
};

class AABox final : public BoundingVolume {
public:
    static constexpr uint32_t kType = BV_TypeAABox;
    AABox() : BoundingVolume(kType) {}
    void SetBox(const mth::Box& box) override;
    void GetBox(mth::Box& box) const override;
    void TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const override;
    mth::Vector3 minimum;
    mth::Vector3 maximum;
};

// Cone from an apex along a unit direction, up to a length, with a half angle.
class Cone final : public BoundingVolume {
public:
    static constexpr uint32_t kType = BV_TypeCone;
    Cone() : BoundingVolume(kType) {}
    void SetBox(const mth::Box& box) override;
    void GetBox(mth::Box& box) const override;
    void TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const override;
    mth::Vector3 apex;
    mth::Vector3 direction{0, 0, 1};
    float length = 0.0f;
    float halfAngle = 0.0f;
};

// Everything: absorbs every other volume in unions.
class Infinite final : public BoundingVolume {
public:
    static constexpr uint32_t kType = BV_TypeInfinite;
    Infinite() : BoundingVolume(kType) {}
    void SetBox(const mth::Box&) override {}
    void GetBox(mth::Box& box) const override;
    void TransformInto(BoundingVolume&, const mth::Matrix4&) const override {}
    void ToWorldBox(const mth::Matrix4&, mth::Box& box) const override { GetBox(box); }
    bool IntersectsSphere(const mth::Matrix4&, const Sphere&) const override { return true; }
    bool IntersectsBox(const mth::Matrix4&, const mth::Box&) const override { return true; }
    void PlaneRange(const mth::Matrix4&, const mth::Plane&, float& max, float& min) const override {
        max = mth::MTH_BigFloat;
        min = -mth::MTH_BigFloat;
    }
};

// The box around the eight corners of [mn, mx] moved by m (an affine
// matrix), computed without moving them.
mth::Box BV_CornersBox(const mth::Vector3& mn, const mth::Vector3& mx, const mth::Matrix4& m);

// Its least and greatest corner, inline for the cull's loop. A row of m at
// a time: the lanes are the output coordinates, each summed in the order
// ((x m0j + y m1j) + z m2j) + m3j. min(q, p) and max(q, p) answer as
// std::min(p, q) and std::max(p, q) do, NaNs and signed zeros included.
inline void BV_CornersMinMax(const mth::Vector3& mn, const mth::Vector3& mx, const mth::Matrix4& m, mth::Vector3& lo,
                             mth::Vector3& hi) {
    const __m128 r0 = _mm_loadu_ps(m.m[0]), r1 = _mm_loadu_ps(m.m[1]), r2 = _mm_loadu_ps(m.m[2]);
    const __m128 p0 = _mm_mul_ps(_mm_set1_ps(mn.x), r0), q0 = _mm_mul_ps(_mm_set1_ps(mx.x), r0);
    const __m128 p1 = _mm_mul_ps(_mm_set1_ps(mn.y), r1), q1 = _mm_mul_ps(_mm_set1_ps(mx.y), r1);
    const __m128 p2 = _mm_mul_ps(_mm_set1_ps(mn.z), r2), q2 = _mm_mul_ps(_mm_set1_ps(mx.z), r2);
    __m128 l = _mm_add_ps(_mm_add_ps(_mm_min_ps(q0, p0), _mm_min_ps(q1, p1)), _mm_min_ps(q2, p2));
    __m128 h = _mm_add_ps(_mm_add_ps(_mm_max_ps(q0, p0), _mm_max_ps(q1, p1)), _mm_max_ps(q2, p2));
    const __m128 t = _mm_loadu_ps(m.m[3]);
    l = _mm_min_ps(_mm_set1_ps(mth::MTH_BigFloat), _mm_add_ps(l, t));
    h = _mm_max_ps(_mm_set1_ps(-mth::MTH_BigFloat), _mm_add_ps(h, t));
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, l);
    _mm_store_ps(b, h);
    lo = {a[0], a[1], a[2]};
    hi = {b[0], b[1], b[2]};
}

// The world box ToWorldBox gives, without its virtual calls for the
// common box and sphere volumes.
inline void BV_WorldMinMax(const BoundingVolume& v, const mth::Matrix4& m, mth::Vector3& lo, mth::Vector3& hi) {
    if (v.Type() == BV_TypeAABox) {
        const auto& b = static_cast<const AABox&>(v);
        BV_CornersMinMax(b.minimum, b.maximum, m, lo, hi);
    } else if (v.Type() == BV_TypeSphere) {
        const auto& s = static_cast<const Sphere&>(v);
        const mth::Vector3 r{s.radius, s.radius, s.radius};
        BV_CornersMinMax(s.centre - r, s.centre + r, m, lo, hi);
    } else {
        mth::Box b;
        v.ToWorldBox(m, b);
        lo = b.minimum;
        hi = b.maximum;
    }
}

// New pooled volumes (one reference each); none when the pool is exhausted.
Sphere* BV_NewSphere(const mth::Vector3& centre, float radius);
OOBox* BV_NewOOBox(const mth::Vector3& minimum, const mth::Vector3& maximum);
AABox* BV_NewAABox(const mth::Box& box);
Cone* BV_NewCone();
Infinite* BV_NewInfinite();
// Drops one reference (none is ignored).
void BV_Release(BoundingVolume* volume);
void BV_AddRef(BoundingVolume* volume);
void OOBox_SetBounds(OOBox* volume, const mth::Vector3& minimum, const mth::Vector3& maximum);
// The volume's transform operation with the transform turned into a matrix.
void BV_Transform(const BoundingVolume* volume, BoundingVolume* destination, const mth::Transform& transform);
// Number of live pooled volumes of a type (diagnostics and tests).
uint32_t BV_LiveCount(uint32_t type);
// Limits the chunks of every volume pool (0 = none); for failure tests.
void BV_SetPoolChunkLimit(uint32_t chunks);
// Chunks a type's pool holds now (diagnostics and tests).
uint32_t BV_PoolChunkCount(uint32_t type);
// An unconstructed block of a type's pool, for a volume built in place;
// none when the pool is exhausted.
void* BV_TakeBlock(uint32_t type);
// Give back a block whose volume was never built (or was destroyed in
// place); false for a block of no chunk of that pool.
bool BV_ReleaseSphereBlock(void* block);
bool BV_ReleaseConeBlock(void* block);
bool BV_ReleaseInfiniteBlock(void* block);
bool BV_ReleaseAABoxBlock(void* block);
// Shut-down: every live pooled volume is destroyed in place and every chunk
// freed. Volumes still held afterwards are dangling: nothing may touch
// them, not even to release them. The number destroyed.
uint32_t BV_DestroyPools();
