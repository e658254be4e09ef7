/*
 * Places a sphere, a box or an axis-aligned box around an owner object and answers whether points,
 * owners or other zones lie inside it. Queries over many objects run in two stages: the zone's
 * element in a sort-and-prune set supplies a coarse overlap list, and exact shape tests narrow it.
 * Bind takes that element and Park gives it back as the owner, the set index or the apply state
 * changes. Bind sets no box, so RefreshSnPBox has to run after it. The element's box is kept
 * relative to the owner's position, and world bounds come from adding that position back.
 */
#include "modifiers/physics/EventZone.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "core/bv/BoundingVolume.h"
#include "modifiers/ReadModifier.h"
#include "modifiers/physics/SortPrune.h"
#include "modifiers/physics/Sweep.h"
#include "navigation/Network.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/ObjectFilter.h"
#include "world/ObjectTransform.h"
#include "world/World.h"
#include "world/WorldLog.h"

using mth::Transform;
using mth::Vector3;
using mth::MTH_Dot;

namespace {

// Vectors are rows here, so x scales row 0, y row 1 and z row 2. With row 0 = (0,1,0), the vector
// (2,0,0) becomes (0,2,0). A matrix that also carries scale works as well.
Vector3 Rotate(const mth::Matrix4& m, const Vector3& v) { return m.Row(0) * v.x + m.Row(1) * v.y + m.Row(2) * v.z; }
// Into the axes of a rotation (its rows are orthonormal).
Vector3 Unrotate(const mth::Matrix4& m, const Vector3& v) {
    // The dot products multiply by the transpose, which undoes Rotate for a pure rotation but not
    // for a scaled matrix. Callers therefore pass the rotation and let GetOwnerBox put the scale
    // into the bounds.
    return {MTH_Dot(v, m.Row(0)), MTH_Dot(v, m.Row(1)), MTH_Dot(v, m.Row(2))};
}

Transform Identity() {
    Transform t;
    mth::MTH_TransformSetIdentity(t);
    return t;
}

// The corners' bounds of a box through a matrix (no translation).
void BoxBounds(const mth::Box& b, const mth::Matrix4& m, Vector3& lo, Vector3& hi) {
    lo = Vector3{mth::MTH_BigFloat, mth::MTH_BigFloat, mth::MTH_BigFloat};
    // The bounds start inside out, so the first corner replaces both of them.
    hi = lo * -1.0f;
    for (int c = 0; c < 8; ++c) {
        // Bits 0, 1 and 2 of c choose the maximum on x, y and z: c = 5 takes maximum x, minimum y,
        // maximum z. The box's minimum and maximum are offsets, so the centre is added before the
        // matrix is applied.
        const Vector3 k{(c & 1) ? b.maximum.x : b.minimum.x, (c & 2) ? b.maximum.y : b.minimum.y,
                        (c & 4) ? b.maximum.z : b.minimum.z};
        const Vector3 p = Rotate(m, b.centre + k);
        lo = mth::MTH_Min(lo, p);
        hi = mth::MTH_Max(hi, p);
    }
}

// A box for the separating axis test: world centre, three unit directions, and the half extent
// along the direction of the same index.
struct Oriented {
    Vector3 centre, axis[3], half;
};

// Separating axes: the six face normals, and with `edges` the nine edge
// products whose projected radii both exceed 0.0001.
bool OrientedOverlap(const Oriented& a, const Oriented& b, bool edges) {
    const Vector3 d = b.centre - a.centre;
    // Half the length of the box's shadow on the axis. The axis need not be unit length, because
    // the centre distance it is compared with grows by the same factor.
    auto radius = [](const Oriented& o, const Vector3& axis) {
        return o.half.x * std::fabs(MTH_Dot(o.axis[0], axis)) + o.half.y * std::fabs(MTH_Dot(o.axis[1], axis)) +
               o.half.z * std::fabs(MTH_Dot(o.axis[2], axis));
    };
    // Decides what touching boxes count as. With radii 1 and 1 and centres 2 apart, the strict
    // form finds them separate and the loose form lets them overlap.
    auto separates = [&](const Vector3& axis, bool strict) {
        const float ra = radius(a, axis), rb = radius(b, axis), dist = std::fabs(MTH_Dot(d, axis));
        return strict ? dist >= ra + rb : dist > ra + rb;
    };
    for (const Oriented* o : {&a, &b})
        for (const Vector3& axis : o->axis)
            if (separates(axis, edges)) return false;
    // Stopping here is cheaper but coarser: two boxes that only an edge product could separate are
    // reported as overlapping.
    if (!edges) return true;
    for (const Vector3& ea : a.axis)
        for (const Vector3& eb : b.axis) {
            const Vector3 axis = mth::MTH_Cross(ea, eb);
            // Nearly parallel edges give a cross product close to zero with no usable direction.
            // The face normals already cover that case, so the pair is skipped.
            if (mth::MTH_SqrNorm(axis) < 1e-12f) continue;
            if (radius(a, axis) <= 0.0001f || radius(b, axis) <= 0.0001f) continue;
            if (separates(axis, true)) return false;
        }
    return true;
}

}  // namespace

MDF* ZDE_CreatePrototype() { return new (std::nothrow) ZDE; }

void ZDE_InstallEngineType() { ViD_SetEngineTypeFactory(ZDE_TypeKey, &ZDE_CreatePrototype); }

ZDE::~ZDE() {
    // An element still held at this point goes back to its set. Unregister clears the pointer
    // after freeing, so a zone deleted from there does not free it twice.
    if (element)
        if (SNP_Set* s = SNP_GetSet(snpIndex)) SNP_FreeElement(*s, element, true);
    element = nullptr;
}

void ZDE::Unregister(bool deleteSelf) {
    // When Release returns false nothing below runs, and the zone keeps its element and its
    // network nodes.
    if (!wor::Release(this)) return;
    // The nodes are found through the owner, so they are removed before MDF_Unregister is called.
    UnlinkNetworks();
    if (element)
        if (SNP_Set* s = SNP_GetSet(snpIndex)) SNP_FreeElement(*s, element, true);
    element = nullptr;
    MDF_Unregister(this);
    if (deleteSelf) delete this;
}

void ZDE::Reinit() {
    // Flags and custom bits return to their loaded start values, dropping what scripts changed.
    // Shape and set index stay as they are.
    zoneFlags = initFlags;
    customBits = initCustomBits;
    if (RefreshSnPMembership()) RefreshSnPBox();
    MDF_ReinitBase(this);
}

MDF* ZDE::NewInstance(void* newOwner, MDF* existing) {
    auto* z = static_cast<ZDE*>(MDF_NewInstanceOf<ZDE>(newOwner, existing));
    if (z) {
        // An existing instance may be passed in, so the set index and the element pointer are put
        // back to their starting values explicitly.
        z->snpIndex = 1;
        z->element = nullptr;
    }
    return z;
}

MDF* ZDE::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* z = static_cast<ZDE*>(NewInstance(newOwner, existing));
    if (!z) return nullptr;
    MDF_CopyBase(this, newOwner, z);
    z->kind = kind;
    z->zoneFlags = zoneFlags;
    z->initFlags = initFlags;
    z->initCustomBits = initCustomBits;
    z->customBits = customBits;
    z->networkId = networkId;
    // For a kind above the axis box the shape has no meaning here, so the copy keeps its own.
    if (kind <= ZDE_KIND_AXISBOX) z->shape = shape;
    z->snpIndex = snpIndex;
    // The element itself is not copied. The clone's pointer is still null from NewInstance, so
    // this takes a separate element in the same set, for the new owner.
    if (z->RefreshSnPMembership()) z->RefreshSnPBox();
    return z;
}

bool ZDE::MatchesFilter(uint32_t a, uint32_t b, uint32_t c) {
    (void)c;
    // Needs at least one bit of a and no bit of b. Custom bits 6 pass a = 2, b = 1 but fail a = 2,
    // b = 4, and a zone without custom bits matches nothing.
    return (customBits & a) != 0 && (customBits & b) == 0;
}

const Transform* ZDE::OwnerTransform() const {
    OBJ* o = OwnerObject();
    if (!o || !o->transforms) return nullptr;
    // The transform is brought up to date before its address is returned, so callers read the
    // current position and matrices.
    OBJ_UpdateTransform(o);
    return &o->Current();
}

void ZDE::SyncToOwner() {
    OBJ* o = OwnerObject();
    SNP_Set* s = SNP_GetSet(snpIndex);
    if (!element || !s || !o || !o->transforms) return;
    // The set is given the addresses of the owner's current and old positions. Once the owner's
    // transforms are replaced, this has to run again.
    SNP_SetPositionRef(*s, element, &o->Current().position);
    SNP_SetPrevPositionRef(element, &OBJ_GetOldTransform(o)->position);
}

void ZDE::Bind() {
    SNP_Set* s = SNP_GetSet(snpIndex);
    OBJ* o = OwnerObject();
    // Does nothing if an element is already held, which would otherwise be lost to the set. Index
    // 0 stands for a zone that joins no set.
    if (element || !s || snpIndex == 0 || !o || !o->transforms) return;
    element = SNP_AllocElement(*s);
    if (!element) {
        // A full set is not fatal: the zone stays without an element, ContainsPoint still works,
        // and the two Collect queries return 0.
        WOR_Log("[ZDE] sort-and-prune set %u is full: a zone of $k%08X joins none\n", unsigned(snpIndex), o->key);
        return;
    }
    // Overlap queries read these two fields to get from an element back to its object and its
    // modifier.
    element->ownerObject = o;
    element->ownerWord = this;
    SyncToOwner();
}

void ZDE::Park() {
    if (!element) return;
    if (SNP_Set* s = SNP_GetSet(snpIndex)) SNP_FreeElement(*s, element, false);
    element = nullptr;
}

uint32_t ZDE::RefreshSnPMembership() {
    OBJ* o = OwnerObject();
    // An inactive owner loses its element, so other zones no longer find this one through the set.
    if (!o || !WOR_UpdateObjectActivation(o)) {
        Park();
        return 0;
    }
    if (element || snpIndex == 0) return 0;
    Bind();
    // Returns 1 for a new element only, which tells the caller that it has no box yet and needs
    // RefreshSnPBox.
    return element ? 1 : 0;
}

void ZDE::SetSnP(uint32_t index) {
    if (index == snpIndex || index >= SNP_SetCount) return;
    // Park looks up the set through snpIndex, so it must run before the index changes. Otherwise
    // the element would be handed to the wrong set.
    Park();
    snpIndex = uint8_t(index);
    if (RefreshSnPMembership()) RefreshSnPBox();
}

void ZDE::UpdateSnPMembership(bool leave) {
    // Unlike RefreshSnPMembership, this does not ask whether the owner is active, and it leaves
    // the box to a later refresh.
    if (leave)
        Park();
    else if (!element && snpIndex != 0)
        Bind();
}

void ZDE::OnApplyChanged(uint32_t active, uint32_t second) {
    (void)second;
    if (active) {
        if (!element && snpIndex != 0) {
            Bind();
            RefreshSnPBox();
        }
    } else {
        Park();
    }
}

bool ZDE::GetLocalBoundingVolume(BoundingBoxData* destination) {
    if (!destination) return false;
    *destination = BoundingBoxData{};
    // A fixed cube from -1 to 1, whatever the zone's kind or size.
    destination->centre = Vector3{};
    destination->minimum = Vector3{-1, -1, -1};
    destination->maximum = Vector3{1, 1, 1};
    return true;
}

bool ZDE::GetWorldBox(mth::Box& box) {
    OBJ* o = OwnerObject();
    if (!element || !o || !o->transforms) return false;
    // The refresh also updates the owner's transform, so the position added next belongs to the
    // same state as the box.
    RefreshSnPBox();
    box.minimum = element->box.minimum + o->Current().position;
    box.maximum = element->box.maximum + o->Current().position;
    return true;
}

bool ZDE::GetWorldBoundingVolume(BoundingVolume* destination, uint32_t flag) {
    mth::Box box;
    if (!destination || flag != 0 || !GetWorldBox(box)) return false;
    box.centre = (box.minimum + box.maximum) * 0.5f;
    destination->SetBox(box);
    return true;
}

// ---------------------------------------------------------------- shape

void ZDE::SetLocalPos(const Vector3& v) {
    if (kind <= ZDE_KIND_AXISBOX) shape.centre = v;
}
Vector3 ZDE::GetLocalPos() const { return kind <= ZDE_KIND_AXISBOX ? shape.centre : Vector3{}; }
void ZDE::SetSize(const Vector3& v) {
    if (kind == ZDE_KIND_SPHERE) {
        // A sphere keeps its radius in minimum.x, so only x of the given vector counts, and it is
        // a radius, not a diameter.
        shape.minimum.x = v.x;
    } else if (kind <= ZDE_KIND_AXISBOX) {
        // The size is the full edge length, split evenly about the centre: (4,2,6) gives -2,-1,-3
        // to 2,1,3, and GetSize then returns the longest edge, 6.
        shape.minimum = v * -0.5f;
        shape.maximum = v * 0.5f;
    }
}
float ZDE::GetSize() const {
    if (kind == ZDE_KIND_SPHERE) return shape.minimum.x;
    if (kind > ZDE_KIND_AXISBOX) return 0.0f;
    const Vector3 e = shape.maximum - shape.minimum;
    return std::max({e.x, e.y, e.z});
}
void ZDE::SetMinMax(const Vector3& mn, const Vector3& mx) {
    if (kind == ZDE_KIND_SPHERE) {
        shape.minimum.x = mn.x;
    } else if (kind <= ZDE_KIND_AXISBOX) {
        shape.minimum = mn;
        shape.maximum = mx;
    }
}
Vector3 ZDE::GetMin() const {
    // Both GetMin and GetMax give a sphere's radius in x, which matches what SetMinMax takes from
    // its first argument.
    if (kind == ZDE_KIND_SPHERE) return {shape.minimum.x, 0, 0};
    return kind <= ZDE_KIND_AXISBOX ? shape.minimum : Vector3{};
}
Vector3 ZDE::GetMax() const {
    if (kind == ZDE_KIND_SPHERE) return {shape.minimum.x, 0, 0};
    return kind <= ZDE_KIND_AXISBOX ? shape.maximum : Vector3{};
}

bool ZDE::Scaled() const {
    const Transform* t = OwnerTransform();
    return t && t->HasScale() && !(zoneFlags & ZDE_FLAG_NOSCALE);
}

Vector3 ZDE::ScaleFactors() const {
    const Transform* t = OwnerTransform();
    if (!t) return {1, 1, 1};
    mth::Matrix4 s;
    OBJ_TransformGetScaleMatrix(*t, s);
    // The factors are the diagonal of the scale matrix, one for each of the owner's axes.
    return {s.m[0][0], s.m[1][1], s.m[2][2]};
}

void ZDE::GetWorldSphere(Vector3& centre, float& radius) const {
    const Transform* t = OwnerTransform();
    const Transform id = Identity();
    const Transform& tr = t ? *t : id;
    const bool scaled = Scaled();
    centre = Rotate(scaled ? tr.scaled : tr.rotation, shape.centre) + tr.position;
    radius = shape.minimum.x;
    if (scaled) {
        const Vector3 f = ScaleFactors();
        // The largest factor is used so that the result stays a sphere: radius 2 under scale
        // (1,3,1) becomes 6. The centre goes through the full scaled matrix instead.
        radius *= std::max({f.x, f.y, f.z});
    }
}

namespace {
template <typename Op>
void ForEachNetwork(uint32_t id, Op op) {
    // Id 0 means the zone belongs to no network.
    if (id == 0) return;
    const World* w = WOR_GetCurrentWorld();
    // The walk ends at the first index for which the world returns no object. Several networks may
    // carry the same id, and op runs on each of them.
    for (int32_t i = 0; MDF* m = WOR_GetNthObjectOfType(w, NET_TypeKey, i); ++i)
        if (uint32_t(static_cast<NET*>(m)->mergeId) == id) op(*static_cast<NET*>(m));
}
}  // namespace

void ZDE::LinkNetworks() {
    OBJ* o = OwnerObject();
    if (!o) return;
    Vector3 lo, hi;
    GetOwnerBox(lo, hi);
    ForEachNetwork(networkId, [&](NET& net) { net.AddBoxNode(o, lo, hi); });
}

void ZDE::UnlinkNetworks() {
    if (OBJ* o = OwnerObject()) ForEachNetwork(networkId, [o](NET& net) { net.RemoveObject(o); });
}

void ZDE::GetOwnerBox(Vector3& lo, Vector3& hi) const {
    // The result is in the owner's axes, before rotation and position. The centre is scaled along
    // with the offsets: centre 1, offsets -1 and 1 and factor 2 give 0 to 4.
    lo = shape.centre + shape.minimum;
    hi = shape.centre + shape.maximum;
    if (Scaled()) {
        const Vector3 f = ScaleFactors();
        for (int k = 0; k < 3; ++k) lo[k] *= f[k], hi[k] *= f[k];
    }
}

Vector3 ZDE::GetGlobalPos() const {
    const Transform* t = OwnerTransform();
    if (!t) return shape.centre;
    return Rotate((zoneFlags & ZDE_FLAG_NOSCALE) ? t->rotation : t->scaled, shape.centre) + t->position;
}

void ZDE::RefreshSnPBox() {
    const Transform* t = OwnerTransform();
    if (!t || kind > ZDE_KIND_AXISBOX) return;
    const bool useScale = !(zoneFlags & ZDE_FLAG_NOSCALE) && t->HasScale();
    mth::Box box;
    if (kind == ZDE_KIND_SPHERE) {
        Vector3 c;
        float r;
        GetWorldSphere(c, r);
        (void)useScale;
        // Taking the owner's position off again makes the box relative, as the element expects
        // with its separate position reference.
        c = c - t->position;
        box = {{}, c - Vector3{r, r, r}, c + Vector3{r, r, r}};
    } else {
        mth::Matrix4 m = useScale ? t->scaled : t->rotation;
        // An axis box ignores the owner's rotation, so its matrix holds the scale alone or
        // nothing. A turning box uses all eight rotated corners: a cube of half size 1 turned 45
        // degrees about z reaches about 1.41 on x and y.
        if (kind == ZDE_KIND_AXISBOX) {
            if (useScale) {
                mth::Matrix4 s;
                OBJ_TransformGetScaleMatrix(*t, s);
                m = s;
            } else {
                m = mth::Matrix4::Identity();
            }
        }
        BoxBounds(shape, m, box.minimum, box.maximum);
    }
    if (!element) return;
    SNP_Set* s = SNP_GetSet(snpIndex);
    if (!s) return;
    SNP_SetBox(element, box);
    // Marks the element as changed in its set. The overlap list is not rebuilt here.
    SNP_MarkDirty(*s, element, true);
}

// ---------------------------------------------------------------- tests and queries

bool ZDE::Usable() const {
    OBJ* o = OwnerObject();
    // The off flag stops the queries that check this, but the zone keeps its element in the set.
    return o && o->transforms && WOR_UpdateObjectActivation(o) && !(zoneFlags & ZDE_FLAG_OFF);
}

bool ZDE::ContainsPoint(const Vector3& p) {
    if (!Usable()) return false;
    RefreshSnPBox();
    const Transform& t = *OwnerTransform();
    switch (kind) {
        case ZDE_KIND_SPHERE: {
            Vector3 c;
            float r;
            GetWorldSphere(c, r);
            // A point exactly on the sphere's surface is outside, while both box cases below
            // include their faces.
            return mth::MTH_SqrDistance(p, c) < r * r;
        }
        case ZDE_KIND_BOX: {
            Vector3 lo, hi;
            GetOwnerBox(lo, hi);
            // The point is moved into the owner's axes so the test becomes three range checks.
            // With the owner at x = 10 and no rotation, a point at x = 10.5 becomes 0.5.
            const Vector3 q = Unrotate(t.rotation, p - t.position);
            for (int k = 0; k < 3; ++k)
                if (q[k] < lo[k] || q[k] > hi[k]) return false;
            return true;
        }
        case ZDE_KIND_AXISBOX: {
            Vector3 lo, hi;
            GetOwnerBox(lo, hi);
            for (int k = 0; k < 3; ++k)
                if (p[k] < lo[k] + t.position[k] || p[k] > hi[k] + t.position[k]) return false;
            return true;
        }
        default: return true;
    }
}

bool ZDE::Overlaps(ZDE& b, bool precise) {
    ZDE& a = *this;
    // Both zones must be usable and have their apply state active, which ContainsPoint does not
    // require.
    if (!a.Usable() || !b.Usable() || !(a.flags & MDF_ApplyActive) || !(b.flags & MDF_ApplyActive)) return false;
    a.RefreshSnPBox();
    b.RefreshSnPBox();
    if (a.kind > ZDE_KIND_AXISBOX || b.kind > ZDE_KIND_AXISBOX) return false;
    if (a.kind == ZDE_KIND_SPHERE && b.kind == ZDE_KIND_SPHERE) {
        Vector3 ca, cb;
        float ra, rb;
        a.GetWorldSphere(ca, ra);
        b.GetWorldSphere(cb, rb);
        return MTH_SpheresOverlap(ca, ra, cb, rb);
    }
    if (a.kind == ZDE_KIND_SPHERE || b.kind == ZDE_KIND_SPHERE) {
        ZDE& sphere = a.kind == ZDE_KIND_SPHERE ? a : b;
        ZDE& box = a.kind == ZDE_KIND_SPHERE ? b : a;
        Vector3 c;
        float r;
        sphere.GetWorldSphere(c, r);
        const Transform& t = *box.OwnerTransform();
        // The sphere's centre is brought into the box's frame. An axis box does not turn, so
        // removing the position is enough there.
        const Vector3 q = box.kind == ZDE_KIND_BOX ? Unrotate(t.rotation, c - t.position) : c - t.position;
        Vector3 lo, hi;
        box.GetOwnerBox(lo, hi);
        return MTH_SphereInInflatedBox(q, r, lo, hi);
    }
    if (a.kind == ZDE_KIND_AXISBOX && b.kind == ZDE_KIND_AXISBOX) {
        Vector3 la, ha, lb, hb;
        a.GetOwnerBox(la, ha);
        b.GetOwnerBox(lb, hb);
        const Vector3 pa = a.OwnerTransform()->position, pb = b.OwnerTransform()->position;
        return mth::BOX_Overlap(mth::Box::FromMinMax(la + pa, ha + pa), mth::Box::FromMinMax(lb + pb, hb + pb));
    }
    auto oriented = [precise](ZDE& z) {
        const Transform& t = *z.OwnerTransform();
        const mth::Matrix4 r = z.kind == ZDE_KIND_BOX ? t.rotation : mth::Matrix4::Identity();
        Oriented o;
        o.centre = Rotate(r, z.shape.centre + (z.shape.minimum + z.shape.maximum) * 0.5f) + t.position;
        for (int i = 0; i < 3; ++i) o.axis[i] = r.Row(i);
        o.half = (z.shape.maximum - z.shape.minimum) * 0.5f;
        if (!precise && !(z.zoneFlags & ZDE_FLAG_NOSCALE)) {
            const Vector3 f = z.ScaleFactors();
            for (int k = 0; k < 3; ++k) o.half[k] *= f[k];
        }
        return o;
    };
    // Reached when both are boxes and at least one turns with its owner. An axis box takes part
    // with the identity axes.
    return OrientedOverlap(oriented(a), oriented(b), precise);
}

uint32_t ZDE::CollectOwnersInside(OBJ** out, uint32_t capacity) {
    if (!out || !Usable() || !(flags & MDF_ApplyActive) || !element) return 0;
    RefreshSnPBox();
    uint32_t n = 0;
    for (size_t i = 0; i < element->overlaps.size() && n < capacity; ++i) {
        SNP_Element* e = element->overlaps[i];
        if (e->state & SNP_StateParked) continue;
        OBJ* o = e->ownerObject;
        if (!o || !o->transforms || !WOR_UpdateObjectActivation(o)) continue;
        if (!WOR_ObjectPassesFilter(o, nullptr)) continue;
        if (e->ownerWord && !WOR_ComponentPassesFilter(e->ownerWord, nullptr)) continue;
        OBJ_UpdateTransform(o);
        // Only the owner's position is tested, not its volume. The overlap list merely says that
        // the coarse boxes met.
        if (!ContainsPoint(o->Current().position)) continue;
        // One object can own several elements in the list, so it is searched for among the results
        // and stored once.
        if (std::find(out, out + n, o) == out + n) out[n++] = o;
    }
    return n;
}

uint32_t ZDE::CollectOverlapping(void** out, uint32_t capacity, bool storeModifiers, bool precise) {
    if (!out || !Usable() || !(flags & MDF_ApplyActive) || !element) return 0;
    RefreshSnPBox();
    uint32_t n = 0;
    for (size_t i = 0; i < element->overlaps.size() && n < capacity; ++i) {
        SNP_Element* e = element->overlaps[i];
        if (e->state & SNP_StateParked) continue;
        OBJ* o = e->ownerObject;
        MDF* m = e->ownerWord;
        // Other types share sets 0, 2 and 3: only zones are tested as zones.
        if (!o || !m || m->typeKey != ZDE_TypeKey || !WOR_UpdateObjectActivation(o)) continue;
        if (!WOR_ObjectPassesFilter(o, nullptr) || !WOR_ComponentPassesFilter(m, nullptr)) continue;
        if (!Overlaps(*static_cast<ZDE*>(m), precise)) continue;
        void* v = storeModifiers ? static_cast<void*>(m) : static_cast<void*>(o);
        // Duplicates are judged by the stored pointer: an object with two overlapping zones
        // appears once as an object but twice as modifiers.
        if (std::find(out, out + n, v) == out + n) out[n++] = v;
    }
    return n;
}

void ZDE::PointAt(Vector3& out, float u, float v, float w) {
    const Transform* t = OwnerTransform();
    // Without an owner transform, out is left as the caller set it.
    if (!t) return;
    RefreshSnPBox();
    constexpr float kTwoPi = 6.2831853f;
    if (kind == ZDE_KIND_SPHERE) {
        Vector3 c;
        float r;
        GetWorldSphere(c, r);
        const float a = kTwoPi * u, b = kTwoPi * v;
        // The two angles give a unit direction and w scales the distance, so w = 0 is the centre
        // and w = 1 the surface.
        out = c + Vector3{std::sin(a) * std::cos(b), std::cos(a) * std::cos(b), std::sin(b)} * (r * w);
        return;
    }
    if (kind > ZDE_KIND_AXISBOX) return;
    Vector3 lo, hi;
    GetOwnerBox(lo, hi);
    // Each parameter runs from the maximum down to the minimum. With x from -1 to 3, u = 0 gives
    // 3, u = 0.25 gives 2 and u = 1 gives -1.
    const Vector3 q{hi.x + (lo.x - hi.x) * u, hi.y + (lo.y - hi.y) * v, hi.z + (lo.z - hi.z) * w};
    out = (kind == ZDE_KIND_BOX ? Rotate(t->rotation, q) : q) + t->position;
}

// ---------------------------------------------------------------- the resource

bool ZDE_ReadBody(ZDE& z, StreamReader& r, uint16_t v, uint32_t key) {
    auto fail = [key](const char* what) {
        WOR_Log("[ZDE] $k%08X: %s\n", key, what);
        return false;
    };
    auto vec = [&r](Vector3& out) { return r.ReadF32(out.x) && r.ReadF32(out.y) && r.ReadF32(out.z); };
    if (v >= 1) {
        uint32_t mask;
        if (!r.ReadU32(mask)) return fail("the data ends in the set mask");
        // The lowest set bit picks the set, so mask 6 selects set 1. An empty low byte means no
        // set, and testing it first also guarantees that the search below stops.
        if ((mask & 0xFF) == 0) {
            z.snpIndex = 0;
        } else {
            uint32_t bit = 0;
            while (!(mask & (1u << bit))) ++bit;
            z.snpIndex = uint8_t(bit < SNP_SetCount ? bit : 1);
        }
    }
    if (!r.ReadU8(z.kind)) return fail("the data ends in the kind");
    if (v == 1) {
        // In version 1 data a 3 becomes 2 and then 1 through the next test, so 2 and 3 both load
        // as the turning box.
        if (z.kind == 3) z.kind = 2;
        if (z.kind == 2) z.kind = 1;
    }
    if (!r.ReadU8(z.zoneFlags)) return fail("the data ends in the flags");
    // Data before version 4 has no initial flags, so Reinit then sets the zone's flags to 0.
    z.initFlags = 0;
    if (v >= 4 && !r.ReadU8(z.initFlags)) return fail("the data ends in the initial flags");
    if (!r.ReadU32(z.customBits)) return fail("the data ends in the custom bits");
    z.initCustomBits = z.customBits;
    if (v >= 3 && !r.Skip(4)) return fail("the data ends in the reserved word");
    // The kind decides how many bytes follow. For a kind above the axis box no shape is read and
    // the network id comes next.
    if (z.kind == ZDE_KIND_SPHERE) {
        if (!r.ReadF32(z.shape.minimum.x) || !vec(z.shape.centre) || !r.Skip(4)) return fail("the data ends in the sphere");
    } else if (z.kind <= ZDE_KIND_AXISBOX) {
        if (!vec(z.shape.minimum) || !vec(z.shape.maximum) || !vec(z.shape.centre) || !r.Skip(4))
            return fail("the data ends in the box");
    }
    if (!r.ReadU32(z.networkId)) return fail("the data ends in the network id");
    return true;
}

void* ZDE_LoadModifier(loa::LoadRequest* request) {
    return MDF_ReadModifier<ZDE>(request, [request](ZDE& z, StreamReader& r, const ResourceHeader&) {
        return ZDE_ReadBody(z, r, z.version, request->key);
    });
}

void ZDE::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, ZDE_LoadModifier, "ZDE_LoadModifier");
}
