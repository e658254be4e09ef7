/*
 * Moves bounding volumes by matrices, tests them against world spheres, boxes and planes, and
 * keeps them in one block pool per type. The base class answers each query the same way: GetBox
 * gives the local box, BV_CornersBox carries it by the matrix, and the test runs on the result;
 * spheres answer the tests from their centre and radius instead. New volumes are built in a pool
 * block, which goes back on the last Release. One mutex guards the pools and is not recursive, so
 * code holding it must not call a function here that locks it.
 */
#include "core/bv/BoundingVolume.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "core/bv/BlockPool.h"
#include "core/math/Transform.h"

namespace {

std::mutex& PoolLock() {
    static std::mutex lock;
    return lock;
}

// The caller must hold PoolLock, since the returned pool is state that other threads change. A
// type outside the enum lands in the infinite pool.
BlockPool& PoolFor(uint32_t type) {
    static BlockPool sphere(sizeof(Sphere), 8);
    static BlockPool oobox(sizeof(OOBox), 32);
    static BlockPool aabox(sizeof(AABox), 32);
    static BlockPool cone(sizeof(Cone), 8);
    static BlockPool infinite(sizeof(Infinite), 8);
    switch (type) {
        case BV_TypeSphere: return sphere;
        case BV_TypeOOBox: return oobox;
        case BV_TypeAABox: return aabox;
        case BV_TypeCone: return cone;
        default: return infinite;
    }
}

bool ReleaseBlock(uint32_t type, void* block) {
    if (!block) return false;
    std::lock_guard<std::mutex> guard(PoolLock());
    return PoolFor(type).Free(block);
}

// A block whose volume was never built goes back through its pool's own
// release.
bool ReleaseUnbuilt(uint32_t type, void* block) {
    switch (type) {
        case BV_TypeSphere: return BV_ReleaseSphereBlock(block);
        case BV_TypeCone: return BV_ReleaseConeBlock(block);
        case BV_TypeInfinite: return BV_ReleaseInfiniteBlock(block);
        case BV_TypeAABox: return BV_ReleaseAABoxBlock(block);
        default: return ReleaseBlock(type, block);
    }
}

template <class T, class... Args>
T* NewPooled(Args&&... args) {
    void* block = BV_TakeBlock(T::kType);
    if (!block) return nullptr;
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        // A throwing constructor leaves no volume to release later, so the block goes back before
        // the exception travels on.
        ReleaseUnbuilt(T::kType, block);
        throw;
    }
}

}  // namespace

// Each output coordinate is ((x m0j + y m1j) + z m2j) + m3j, as MTH_MulPoint
// sums it; rounded sums and products are monotonic in each term, so the
// least (greatest) over the corners takes each term at its least
// (greatest): the same box as moving the eight corners, in a third of the
// work. The corners' box started empty, so it never leaves +-MTH_BigFloat
// on the far side.
mth::Box BV_CornersBox(const mth::Vector3& mn, const mth::Vector3& mx, const mth::Matrix4& m) {
    mth::Vector3 lo, hi;
    // A negative matrix entry swaps the corner that gives the least: x from 1 to 2 with m00 = -3
    // gives the terms -3 and -6, so lo takes the one from mx.
    BV_CornersMinMax(mn, mx, m, lo, hi);
    return mth::Box::FromMinMax(lo, hi);
}

namespace {

float MaxRowScale(const mth::Matrix4& m) {
    // With points as rows, row i is the image of axis i and its length the scale there. Scales of
    // 1, 2 and 3 turn a radius of 2 into 6.
    return std::max({mth::MTH_Norm(m.Row(0)), mth::MTH_Norm(m.Row(1)), mth::MTH_Norm(m.Row(2))});
}

// A destination of another type takes the box around the moved source.
bool SameType(const BoundingVolume& src, BoundingVolume& dst, const mth::Matrix4& m) {
    // True means nothing was written and the caller must fill dst, which it may cast to its own
    // type; false means dst is done.
    if (src.Type() == dst.Type()) return true;
    mth::Box box;
    src.GetBox(box);
    dst.SetBox(BV_CornersBox(box.minimum, box.maximum, m));
    return false;
}

// Squared distance from p to the box (0 inside).
float BoxDistance2(const mth::Box& box, const mth::Vector3& p) {
    float d2 = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // Only axes on which p lies outside add to the sum. For a box from 0 to 1 on each axis and
        // p = (3, 0.5, -2) the parts are 2, 0 and 2, giving 8.
        const float e = p[a] < box.minimum[a] ? box.minimum[a] - p[a] : p[a] > box.maximum[a] ? p[a] - box.maximum[a] : 0.0f;
        d2 += e * e;
    }
    return d2;
}

}  // namespace

void BoundingVolume::ToWorldBox(const mth::Matrix4& m, mth::Box& box) const {
    mth::Box local;
    GetBox(local);
    box = BV_CornersBox(local.minimum, local.maximum, m);
}

void BoundingVolume::ToWorldSphere(const mth::Matrix4& m, Sphere& sphere) const {
    mth::Box box;
    ToWorldBox(m, box);
    sphere.centre = box.centre;
    sphere.radius = mth::MTH_Norm(box.maximum - box.minimum) * 0.5f;
}

bool BoundingVolume::IntersectsSphere(const mth::Matrix4& m, const Sphere& sphere) const {
    mth::Box box;
    ToWorldBox(m, box);
    return BoxDistance2(box, sphere.centre) <= sphere.radius * sphere.radius;
}

bool BoundingVolume::IntersectsBox(const mth::Matrix4& m, const mth::Box& box) const {
    mth::Box own;
    ToWorldBox(m, own);
    return mth::BOX_Overlap(own, box);
}

void BoundingVolume::PlaneRange(const mth::Matrix4& m, const mth::Plane& plane, float& max, float& min) const {
    mth::Box box;
    ToWorldBox(m, box);
    const mth::Vector3 c = (box.minimum + box.maximum) * 0.5f, h = (box.maximum - box.minimum) * 0.5f;
    const float d = plane.Distance(c);
    // How far the box reaches from its centre along the plane normal. The furthest corner takes
    // each half extent with the normal's sign, hence the absolute values: normal (0, 0, -1) and
    // half extents (1, 2, 3) give 3.
    const float r = std::fabs(plane.x * h.x) + std::fabs(plane.y * h.y) + std::fabs(plane.z * h.z);
    max = d + r;
    min = d - r;
}

void BoundingVolume::GetBoxDataByTransform(const mth::Transform& t, mth::Box& box) const {
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, t);
    // ToWorldBox would scale a sphere's radius: radius 2 at scale 3 gives a box 4 wide here, not
    // 12.
    if (Type() != BV_TypeSphere) {
        ToWorldBox(m, box);
        return;
    }
    const auto& s = static_cast<const Sphere&>(*this);
    const mth::Vector3 r{s.radius, s.radius, s.radius};
    box.centre = mth::MTH_MulPoint(s.centre, m);
    box.minimum = box.centre - r;
    box.maximum = box.centre + r;
}

void BoundingVolume::Release() {
    // fetch_sub returns the count before the drop, so a value above 1 means others still hold the
    // volume.
    if (m_refs.fetch_sub(1) > 1) return;
    std::lock_guard<std::mutex> guard(PoolLock());
    // Looked up before the destructor runs, as m_type may not be read after it.
    BlockPool& pool = PoolFor(m_type);
    // Only pooled volumes are destroyed here; others belong to their holder.
    if (!pool.Locate(this, nullptr, nullptr)) return;
    this->~BoundingVolume();
    // Goes to the pool directly, since ReleaseBlock would lock the mutex this thread already
    // holds.
    pool.Free(this);
}

// ---- Sphere
void Sphere::SetBox(const mth::Box& box) {
    centre = (box.minimum + box.maximum) * 0.5f;
    // Half the diagonal, so the sphere passes through the corners. A box from 0 to 2 on each axis
    // gives radius 1.732, and GetBox then returns about -0.732 to 2.732: a round trip grows the
    // box.
    radius = mth::MTH_Norm(box.maximum - box.minimum) * 0.5f;
}
void Sphere::GetBox(mth::Box& box) const {
    const mth::Vector3 r{radius, radius, radius};
    box = {centre, centre - r, centre + r};
}
void Sphere::TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const {
    if (!SameType(*this, destination, m)) return;
    ToWorldSphere(m, static_cast<Sphere&>(destination));
}
void Sphere::ToWorldSphere(const mth::Matrix4& m, Sphere& sphere) const {
    sphere.centre = mth::MTH_MulPoint(centre, m);
    sphere.radius = radius * MaxRowScale(m);
}
bool Sphere::IntersectsSphere(const mth::Matrix4& m, const Sphere& sphere) const {
    Sphere own;
    ToWorldSphere(m, own);
    const float reach = own.radius + sphere.radius;
    return mth::MTH_SqrNorm(own.centre - sphere.centre) <= reach * reach;
}
void Sphere::PlaneRange(const mth::Matrix4& m, const mth::Plane& plane, float& max, float& min) const {
    Sphere own;
    ToWorldSphere(m, own);
    const float d = plane.Distance(own.centre);
    max = d + own.radius;
    min = d - own.radius;
}
bool Sphere::IntersectsBox(const mth::Matrix4& m, const mth::Box& box) const {
    Sphere own;
    ToWorldSphere(m, own);
    return BoxDistance2(box, own.centre) <= own.radius * own.radius;
}

// ---- OOBox
OOBox OOBox::OOBoxFromBounds(const mth::Vector3& mn, const mth::Vector3& mx) {
    OOBox b;
    b.minimum = mn;
    b.maximum = mx;
    return b;
}
void OOBox::SetBox(const mth::Box& box) {
    minimum = box.minimum;
    maximum = box.maximum;
    // The new bounds are already in the volume's space; an orientation left from before would turn
    // them again.
    orientation = mth::Matrix4::Identity();
}
void OOBox::GetBox(mth::Box& box) const { box = BV_CornersBox(minimum, maximum, orientation); }
void OOBox::TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const {
    if (!SameType(*this, destination, m)) return;
    auto& d = static_cast<OOBox&>(destination);
    d.minimum = minimum;
    d.maximum = maximum;
    // Only the orientation moves; the bounds stay local, so repeated turns do not swell the box as
    // they do an AABox.
    mth::MTH_Matrix4MulAffine(d.orientation, orientation, m);
    d.orientation.m[0][3] = d.orientation.m[1][3] = d.orientation.m[2][3] = 0.0f;
    d.orientation.m[3][3] = 1.0f;
}

// ---- AABox
void AABox::SetBox(const mth::Box& box) {
    minimum = box.minimum;
    maximum = box.maximum;
}
void AABox::GetBox(mth::Box& box) const { box = mth::Box::FromMinMax(minimum, maximum); }
void AABox::TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const {
    if (!SameType(*this, destination, m)) return;
    // Worked out in a local first, so destination may be this same volume.
    const mth::Box b = BV_CornersBox(minimum, maximum, m);
    auto& d = static_cast<AABox&>(destination);
    d.minimum = b.minimum;
    d.maximum = b.maximum;
}

// ---- Cone
void Cone::SetBox(const mth::Box& box) {
    // A cone that covers the box from its bottom face centre upwards.
    apex = {(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f, box.minimum.z};
    direction = {0, 0, 1};
    length = box.maximum.z - box.minimum.z;
    const float halfWidth = mth::MTH_Norm(mth::Vector3{box.maximum.x - box.minimum.x, box.maximum.y - box.minimum.y, 0}) * 0.5f;
    halfAngle = length > 0.0f ? std::atan2(halfWidth, length) : 1.5707964f;
}
void Cone::GetBox(mth::Box& box) const {
    const mth::Vector3 tip = apex + direction * length;
    // The tangent grows without bound towards a quarter turn and is negative just past it; the cap
    // at 1.5 keeps r to about 14 times the length.
    const float r = length * std::tan(std::min(halfAngle, 1.5f));
    const mth::Vector3 rr{r, r, r};
    box = mth::Box::FromMinMax(mth::MTH_Min(apex, tip - rr), mth::MTH_Max(apex, tip + rr));
}
void Cone::TransformInto(BoundingVolume& destination, const mth::Matrix4& m) const {
    if (!SameType(*this, destination, m)) return;
    auto& d = static_cast<Cone&>(destination);
    const mth::Vector3 dir = mth::MTH_MulVector3x3(direction, m);
    // The direction has unit length, so its length after the move is the stretch along the axis:
    // length 5 at scale 2 becomes 10. It must be read before dir is normalised.
    const float scale = mth::MTH_Norm(dir);
    d.apex = mth::MTH_MulPoint(apex, m);
    d.direction = mth::MTH_Normalized(dir);
    d.length = length * scale;
    d.halfAngle = halfAngle;
}

// ---- Infinite
void Infinite::GetBox(mth::Box& box) const {
    box = {{}, {-mth::MTH_BigFloat, -mth::MTH_BigFloat, -mth::MTH_BigFloat},
           {mth::MTH_BigFloat, mth::MTH_BigFloat, mth::MTH_BigFloat}};
}

// ---- pooled construction
Sphere* BV_NewSphere(const mth::Vector3& centre, float radius) { return NewPooled<Sphere>(centre, radius); }
OOBox* BV_NewOOBox(const mth::Vector3& minimum, const mth::Vector3& maximum) {
    // The temporary is copied into the block. The base copy constructor leaves the count out, so
    // the pooled volume starts with one reference of its own.
    return NewPooled<OOBox>(OOBox::OOBoxFromBounds(minimum, maximum));
}
AABox* BV_NewAABox(const mth::Box& box) {
    AABox* b = NewPooled<AABox>();
    if (b) b->SetBox(box);
    return b;
}
Cone* BV_NewCone() { return NewPooled<Cone>(); }
Infinite* BV_NewInfinite() { return NewPooled<Infinite>(); }

void BV_Release(BoundingVolume* volume) {
    if (volume) volume->Release();
}
void BV_AddRef(BoundingVolume* volume) {
    if (volume) volume->AddRef();
}

void OOBox_SetBounds(OOBox* volume, const mth::Vector3& minimum, const mth::Vector3& maximum) {
    if (!volume) return;
    // Unlike SetBox, this keeps the orientation.
    volume->minimum = minimum;
    volume->maximum = maximum;
}

void BV_Transform(const BoundingVolume* volume, BoundingVolume* destination, const mth::Transform& transform) {
    if (!volume || !destination) return;
    mth::Matrix4 m;
    mth::MTH_TransformGetMatrix(m, transform);
    volume->TransformInto(*destination, m);
}

uint32_t BV_LiveCount(uint32_t type) {
    std::lock_guard<std::mutex> guard(PoolLock());
    return PoolFor(type).UsedCount();
}

void BV_SetPoolChunkLimit(uint32_t chunks) {
    std::lock_guard<std::mutex> guard(PoolLock());
    // Relies on the enum values running without gaps from sphere to infinite.
    for (uint32_t t = BV_TypeSphere; t <= BV_TypeInfinite; ++t) PoolFor(t).SetChunkLimit(chunks);
}

uint32_t BV_PoolChunkCount(uint32_t type) {
    std::lock_guard<std::mutex> guard(PoolLock());
    return PoolFor(type).ChunkCount();
}

void* BV_TakeBlock(uint32_t type) {
    std::lock_guard<std::mutex> guard(PoolLock());
    return PoolFor(type).Alloc();
}

// These four free memory only: no destructor runs and no reference count is read, unlike Release.
bool BV_ReleaseSphereBlock(void* block) { return ReleaseBlock(BV_TypeSphere, block); }
bool BV_ReleaseConeBlock(void* block) { return ReleaseBlock(BV_TypeCone, block); }
bool BV_ReleaseInfiniteBlock(void* block) { return ReleaseBlock(BV_TypeInfinite, block); }
bool BV_ReleaseAABoxBlock(void* block) { return ReleaseBlock(BV_TypeAABox, block); }

uint32_t BV_DestroyPools() {
    std::lock_guard<std::mutex> guard(PoolLock());
    uint32_t n = 0;
    // Reference counts are not consulted. The pool hands over raw blocks, and the virtual
    // destructor reached through the base destroys the actual type.
    for (uint32_t t = BV_TypeSphere; t <= BV_TypeInfinite; ++t)
        n += PoolFor(t).DestroyLive([](void* block) { static_cast<BoundingVolume*>(block)->~BoundingVolume(); });
    return n;
}
