/*
 * Moves an object under gravity, traction and friction and resolves its contacts with the triangle
 * meshes of collision maps. Update integrates speed and position in closed form, then runs passes:
 * a search sweeps the owner's shapes through the maps overlapping its element in sort-and-prune
 * set 0, one report is chosen, the speed is corrected, and the next pass spends the time left. The
 * owner's old and current transforms are the two ends of the swept move, so the order in which the
 * steps write them matters. The launch solvers invert the same motion equations to find a starting
 * speed. The rest manages the element in set 0, puts collision maps into that set and reads the
 * modifier from its resource.
 */
#include "modifiers/physics/Dynamics.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/math/Quaternion.h"
#include "kernel/Frame.h"
#include "modifiers/ReadModifier.h"
#include "modifiers/physics/SortPrune.h"
#include "modifiers/physics/Sweep.h"
#include "navigation/CollisionMap.h"
#include "navigation/RayCast.h"
#include "render/visuals/GeometryTreeWalk.h"
#include "script/lib/RayLib.h"
#include "world/EngineTypeRead.h"
#include "world/EngineTypes.h"
#include "world/Object.h"
#include "world/ObjectTransform.h"
#include "world/WorldLog.h"

using mth::Transform;
using mth::Vector3;
using mth::MTH_Dot;

namespace {

// Gap left between a shape and the surface it meets, and the tolerance below which two positions
// or distances count as equal.
constexpr float kMargin = 0.001f;

// Dynamics and collision maps share this one set, which is how they turn up in each other's
// overlaps. It can be null, so callers test it before use.
SNP_Set* Set0() { return SNP_GetSet(0); }

// Rows are the axes: a vector v goes to v x M.
Vector3 Rotate(const mth::Matrix4& m, const Vector3& v) {
    // There is no translation here. Given a scaled matrix, the rows carry the scale, so the same
    // sum also scales.
    return m.Row(0) * v.x + m.Row(1) * v.y + m.Row(2) * v.z;
}

// The longest row is the largest axis scale. Row lengths 1, 2 and 3 give 3, so a radius multiplied
// by it still covers the shape under an uneven scale.
float MaxScale(const Transform& t) {
    float s = 0.0f;
    for (int i = 0; i < 3; ++i) s = std::max(s, mth::MTH_Norm(t.scaled.Row(i)));
    return s;
}

// Mass 0 with friction would divide by zero: it counts as mass 1.
float Mass(const DYN_Motion& m) { return m.mass != 0.0f ? m.mass : 1.0f; }

// Gravity is an acceleration and takes the mass; traction is already a force. Mass 2, gravity z
// -10 and no traction give -20. With mass 0 gravity drops out and traction alone acts, on the mass
// of 1 that Mass supplies.
Vector3 Force(const DYN_Motion& m) { return m.gravity * m.mass + m.traction; }

// Undoes Rotate for a pure rotation. It turns directions only: for a point the caller first
// subtracts the owner's position.
Vector3 ToLocal(const Transform* t, const Vector3& v) {
    // The rotation rows are orthonormal: their transpose turns world into local.
    return {MTH_Dot(v, t->rotation.Row(0)), MTH_Dot(v, t->rotation.Row(1)), MTH_Dot(v, t->rotation.Row(2))};
}

// Up is against gravity, whatever its direction. Without gravity there is nothing to oppose, and
// +z stands in.
Vector3 Up(const DYN_Motion& m) {
    const Vector3 g = mth::MTH_Normalized(m.gravity);
    return mth::MTH_SqrNorm(g) > 0.0f ? g * -1.0f : Vector3{0.0f, 0.0f, 1.0f};
}

}  // namespace

// ---------------------------------------------------------------- integration

Vector3 DYN_IntegrateSpeed(const DYN_Motion& m, const Transform* owner, float t) {
    // Without forces friction is left out too, and the speed stays constant.
    if (m.flags & DYN_NoForces) return m.speed;
    const bool local = (m.flags & DYN_LocalAxes) && owner;
    // Friction has one coefficient per axis, so the equation must be solved in the frame those
    // axes belong to: the owner's with DYN_LocalAxes, the world's otherwise or without an owner.
    Vector3 v = local ? ToLocal(owner, m.speed) : m.speed;
    const Vector3 f = local ? ToLocal(owner, Force(m)) : Force(m);
    const float mass = Mass(m);
    Vector3 out;
    for (int k = 0; k < 3; ++k) {
        const float kk = m.friction[k];
        if (kk == 0.0f) {
            // Plain acceleration, kept apart because the other branch divides by the friction.
            // Force -20, mass 2 and 0.1 s add -1 to the speed.
            out[k] = v[k] + f[k] * t / mass;
        } else {
            // Exact solution of mass * v' = f - kk * v. The speed closes in on the terminal speed
            // w exponentially and cannot overshoot it, however long t is. With f 10, kk 2, mass 1,
            // v 0 and t 0.5, w is 5 and the result 5 - 0.368 * 5 = 3.16.
            const float w = f[k] / kk;
            out[k] = w - std::exp(-kk * t / mass) * (w - v[k]);
        }
    }
    if (local) out = Rotate(owner->rotation, out);
    // Comes after the turn back to world axes, because the x and y being kept are world
    // components; only the vertical speed is integrated.
    if (m.flags & DYN_KeepHorizontal) return {m.speed.x, m.speed.y, out.z};
    return out;
}

// Integral over t of the speed that DYN_IntegrateSpeed follows. The start speed v0 is a separate
// argument because Update has already overwritten motion.speed with the value for the step's end
// when it calls this.
Vector3 DYN_IntegratePosition(const DYN_Motion& m, const Transform* owner, float t, const Vector3& p, const Vector3& v0) {
    if (m.flags & DYN_NoForces) return p + v0 * t;
    const bool local = (m.flags & DYN_LocalAxes) && owner;
    const Vector3 origin = local ? owner->position : Vector3{};
    // The offset from the owner's position is what gets turned; the origin is added back after the
    // turn to world axes.
    const Vector3 lp = local ? ToLocal(owner, p - origin) : p;
    const Vector3 v = local ? ToLocal(owner, v0) : v0;
    const Vector3 f = local ? ToLocal(owner, Force(m)) : Force(m);
    const float mass = Mass(m);
    Vector3 out;
    for (int k = 0; k < 3; ++k) {
        const float kk = m.friction[k];
        // Zero friction has its own formula since the other divides by kk. For friction, f 10, kk
        // 2, mass 1, v 0 and t 0.5 give 5 * 0.5 + 0.5 * 5 * (0.368 - 1) = 0.92.
        if (kk == 0.0f)
            out[k] = lp[k] + v[k] * t + f[k] * t * t / (2.0f * mass);
        else
            out[k] = lp[k] + (f[k] / kk) * t + (mass / kk) * (f[k] / kk - v[k]) * (std::exp(-kk * t / mass) - 1.0f);
    }
    return local ? Rotate(owner->rotation, out) + origin : out;
}

// ---------------------------------------------------------------- launch solvers

namespace {
constexpr int kNewtonSteps = 64;  // the residual tests alone may never stop
}

// Solves the position formula of DYN_IntegratePosition for the start speed that covers the
// displacement x in time t. It works in world axes and does not look at the motion's flags.
Vector3 DYN_LaunchSpeedForTime(const DYN_Motion& m, const Vector3& x, float t) {
    const Vector3 f = Force(m);
    const float mass = Mass(m);
    Vector3 v;
    // Written as a negated test so that a NaN time leaves here too, before the divisions by t.
    if (!(t > 0.0f)) return v;
    for (int k = 0; k < 3; ++k) {
        const float kk = m.friction[k];
        if (kk == 0.0f) {
            // With x 10, t 2, force -20 and mass 2 this is 5 + 10 = 15. Check: 15 * 2 - 20 * 4 / 4
            // = 10.
            v[k] = x[k] / t - t * f[k] / (2.0f * mass);
        } else {
            // The friction formula rearranged for v. For positive kk and t the exponential is
            // below 1, so the divisor is negative rather than zero.
            const float e = std::exp(-kk * t / mass);
            v[k] = f[k] / kk - kk * (x[k] - f[k] * t / kk) / (mass * (e - 1.0f));
        }
    }
    return v;
}

// Picks a flight time, then leaves the speed to DYN_LaunchSpeedForTime. Without friction it is the
// time that needs the least launch speed. A motion without vertical force gets a zero speed.
Vector3 DYN_LaunchSpeedFastest(const DYN_Motion& m, const Vector3& start, const Vector3& target) {
    const Vector3 f = Force(m);
    const Vector3 x = target - start;
    const float mass = Mass(m);
    if (f.z == 0.0f) return {};
    const float k = m.friction.z;
    float t;
    if (k == 0.0f) {
        // The squared launch speed |x / t - t * f / (2 * mass)|^2 is smallest where t^4 = 4 *
        // mass^2 * |x|^2 / |f|^2. Distance 20, force 10 and mass 1 give 2 seconds.
        t = std::sqrt(2.0f * mass * mth::MTH_Norm(x) / mth::MTH_Norm(f));
    } else {
        // Collects the factors that do not depend on t, so that each Newton round needs one
        // exponential for both the residual fv and its derivative dv. Only the vertical force,
        // friction and displacement enter. A change to one of these terms must be carried through
        // to w, a, b and gg, which belong to the derivative.
        const float l = k / mass, q = f.z / mass, o = 2.0f * q * f.z / k, s = -x.z * k / mass, p = 2.0f * q * s;
        const float d0 = o - p, u = 2.0f * q * q * l, v = (2.0f * p - o) * l + 2.0f * q * q, w = 2.0f * u - v * l;
        const float g0 = 2.0f * s * (f.z / k) * l, r = 2.0f * s * s * l - (2.0f * o + g0) + p, a = v - r * l;
        const float b = -2.0f * o * l * l, g1 = g0 + o, gg = o * l - 2.0f * g1 * l;
        t = 0.5f;
        for (int i = 0; i < kNewtonSteps; ++i) {
            const float e = std::exp(-l * t);
            const float fv = ((u * t + v) * t + r + (o * l * t + g1) * e) * e - 2.0f * q * q * t + d0;
            if (std::fabs(fv) < 0.01f) break;
            const float dv = ((-u * l * t + w) * t + a + (b * t + gg) * e) * e - 2.0f * q * q;
            // A flat or non-finite slope would send t to infinity or NaN, so the search stops with
            // the last t.
            if (dv == 0.0f || !std::isfinite(dv)) break;
            t -= fv / dv;
        }
    }
    // Newton can end at a time before the launch or at none at all. Such a time has no flight, and
    // the answer is a zero speed.
    if (!std::isfinite(t) || t <= 0.0f) return {};
    return DYN_LaunchSpeedForTime(m, x, t);
}

// Finds the time of a flight that rises to the apex and comes down on the target, then asks
// DYN_LaunchSpeedForTime for the speed. The apex height h counts from the higher of the two ends.
Vector3 DYN_LaunchSpeedOverApex(const DYN_Motion& m, const Vector3& start, const Vector3& target, float h) {
    const Vector3 f = Force(m);
    const float mass = Mass(m);
    // No apex exists below the start or under an upward force: the
    // fastest launch answers instead of a NaN.
    if (f.z == 0.0f) return {};
    if (h < 0.0f || f.z > 0.0f) return DYN_LaunchSpeedFastest(m, start, target);
    // From here on h is measured from the start. Start 0, target 3 and h 2 give 5; a target below
    // the start leaves h alone.
    if (start.z <= target.z) h += target.z - start.z;
    const float k = m.friction.z;
    float t;
    if (k == 0.0f) {
        // w is the upward speed that just reaches h, and t the later root of the height equation,
        // on the way down. With mass 1, force -10, h 5 and a level target, w is 10 and t = -0.1 *
        // (-10 - 10) = 2.
        const float w = std::sqrt(-2.0f * h * mass / f.z) * (-f.z / mass);
        t = (mass / f.z) * (-w - std::sqrt(std::fabs(2.0f * (f.z / mass) * (target.z - start.z) + w * w)));
    } else {
        const float g = f.z * mass / (k * k), hh = f.z / k;
        // First search: t1 is the time the rise to h takes when friction and force bring the
        // vertical speed to zero exactly there.
        float t1 = 0.5f;
        for (int i = 0; i < kNewtonSteps; ++i) {
            const float ex = std::exp(k * t1 / mass);
            const float fv = -g * ex + hh * t1 + g - h;
            if (std::fabs(fv) < 0.1f) break;
            const float dv = -hh * ex + hh;
            if (dv == 0.0f || !std::isfinite(dv)) break;
            t1 -= fv / dv;
        }
        // q is the terminal speed minus the launch speed, which follows from the speed being zero
        // at t1. With it the height at a given t is known, and the second search looks for the t
        // at which it equals the target's.
        const float q = hh * std::exp(k * t1 / mass), t0 = q * mass / k;
        // The path crosses the target's height twice when it starts below it. Starting late steers
        // Newton to the crossing on the way down, beyond the apex.
        t = 10.0f;
        for (int i = 0; i < kNewtonSteps; ++i) {
            const float ex = std::exp(-k * t / mass);
            const float fv = t0 * ex + hh * t + (start.z - target.z - t0);
            if (std::fabs(fv) < 0.1f) break;
            const float dv = -q * ex + hh;
            if (dv == 0.0f || !std::isfinite(dv)) break;
            t -= fv / dv;
        }
    }
    // A failed search falls back on the launch that needs no apex.
    if (!std::isfinite(t) || t <= 0.0f) return DYN_LaunchSpeedFastest(m, start, target);
    return DYN_LaunchSpeedForTime(m, target - start, t);
}

// ---------------------------------------------------------------- life cycle

MDF* DYN_CreatePrototype() { return new (std::nothrow) DYN_Dynamics; }

void DYN_InstallEngineType() { ViD_SetEngineTypeFactory(DYN_TypeKey, &DYN_CreatePrototype); }

// Also correct after Unregister: DropZone has cleared the pointer there, and the second call
// returns at once.
DYN_Dynamics::~DYN_Dynamics() { DropZone(true); }

// On a false answer from wor::Release nothing is torn down. The deletion has to stay last, since
// no member may be touched after it.
void DYN_Dynamics::Unregister(bool deleteSelf) {
    if (!wor::Release(this)) return;
    MDF_Unregister(this);
    DropZone(true);
    reports.clear();
    unCollide.clear();
    shapes.clear();
    if (deleteSelf) delete this;
}

// Shapes, zone and settings such as maxRec and maxStep stay. Of the motion only mass and
// timeToStop survive; speed, forces, friction and flags go back to their defaults.
void DYN_Dynamics::Reinit() {
    ClearReports();
    RefreshZoneBox();
    const float mass = motion.mass, timeToStop = motion.timeToStop;
    motion = DYN_Motion{};
    motion.mass = mass;
    motion.timeToStop = timeToStop;
    unCollide.clear();
    MDF_ReinitBase(this);
}

MDF* DYN_Dynamics::NewInstance(void* newOwner, MDF* existing) {
    auto* d = static_cast<DYN_Dynamics*>(MDF_NewInstanceOf<DYN_Dynamics>(newOwner, existing));
    if (d) d->TakeZone();
    return d;
}

// Copies settings, shapes and motion, but not what belongs to a single instance: the excluded
// objects and the reports are emptied, since an existing target may still hold some.
MDF* DYN_Dynamics::Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) {
    (void)duplicationFlags;
    auto* d = static_cast<DYN_Dynamics*>(NewInstance(newOwner, existing));
    if (!d) return nullptr;
    d->maxRec = maxRec;
    d->wallCosAngle = wallCosAngle;
    d->crossable = crossable;
    d->maxStep = maxStep;
    d->wallClimbGuard = wallClimbGuard;
    d->unCollide.clear();
    d->ClearReports();
    d->shapes = shapes;
    d->motion = motion;
    MDF_CopyBase(this, newOwner, d);
    // Takes an element if NewInstance got none. The box comes after the shapes have been copied
    // because it is computed from them.
    d->TakeZone();
    d->RefreshZoneBox();
    return d;
}

void DYN_Dynamics::OnApplyChanged(uint32_t active, uint32_t second) {
    OBJ* o = OwnerObject();
    // With a nonzero second argument the change counts only while the owner itself is marked
    // active.
    if (second != 0 && !(o && (o->control & OBJ_C_ApplyActive))) return;
    if (active) {
        if (!zone) {
            TakeZone();
            RefreshZoneBox();
        }
    } else {
        // An inactive modifier leaves the set, so it costs no sorting; the next activation takes a
        // new element.
        DropZone(false);
    }
}

// Hands the element the addresses of the owner's current and old position, not copies. Update
// calls this each step so that the addresses follow the owner's transforms.
void DYN_Dynamics::SyncToOwner() {
    OBJ* o = OwnerObject();
    if (!zone || !o || !o->transforms) return;
    if (SNP_Set* s = Set0()) {
        SNP_SetPositionRef(*s, zone, &o->Current().position);
        SNP_SetPrevPositionRef(zone, &OBJ_GetOldTransform(o)->position);
    }
}

// May be called repeatedly: it does nothing when a zone is held, or when the set or the owner is
// missing. Creation, loading, activation and Update all rely on that.
void DYN_Dynamics::TakeZone() {
    SNP_Set* s = Set0();
    OBJ* o = OwnerObject();
    if (zone || !s || !o) return;
    zone = SNP_AllocElement(*s);
    if (!zone) {
        // Asked again each step: said once.
        if (!zoneRefused) WOR_Log("[DYN] sort-and-prune set 0 is full: $k%08X moves without contacts\n", o->key);
        zoneRefused = true;
        return;
    }
    zoneRefused = false;
    // A collision map's element carries the same two fields. GatherContacts uses them to get from
    // an overlap back to the modifier, and the modifier's typeKey tells the kinds apart.
    zone->ownerObject = o;
    zone->ownerWord = this;
    SyncToOwner();
}

void DYN_Dynamics::DropZone(bool destroy) {
    if (!zone) return;
    if (SNP_Set* s = Set0()) SNP_FreeElement(*s, zone, destroy);
    zone = nullptr;
}

// Answers an index rather than a pointer, because a later push_back may move the shapes.
int32_t DYN_Dynamics::AddShape(uint8_t kind) {
    DYN_Shape s;
    s.kind = kind;
    shapes.push_back(s);
    return int32_t(shapes.size() - 1);
}

Vector3 DYN_Dynamics::ShapeCentreInOwner(const DYN_Shape& s) const {
    // A box's centre is the sum of its record's centre and both corners.
    return s.kind == DYN_Box ? s.centre + s.size[0] + s.size[1] : s.centre;
}

// Builds a box around the shapes, turned and scaled like the owner but without its position, which
// the element reads through its position reference. It must run again when shapes, rotation or
// scale change.
void DYN_Dynamics::RefreshZoneBox() {
    SNP_Set* set = Set0();
    OBJ* o = OwnerObject();
    if (!zone || !set) return;
    // Used when there are no shapes or no transforms: 100 units to each side of the owner.
    mth::Box box{{}, {-100, -100, -100}, {100, 100, 100}};
    if (!shapes.empty() && o && o->transforms) {
        OBJ_UpdateTransform(o);
        const Transform& t = o->Current();
        box = mth::Box::Empty();
        box.centre = Vector3{};
        for (const DYN_Shape& s : shapes) {
            const bool scaled = !(s.flags & DYN_ShapeUnscaled);
            const mth::Matrix4& m = scaled ? t.scaled : t.rotation;
            Vector3 lo, hi;
            if (s.kind == DYN_Box) {
                lo = hi = Rotate(m, s.centre + s.size[0]);
                for (int c = 0; c < 8; ++c) {
                    // The three low bits of c pick a corner. For c = 5, x and z come from size[1]
                    // and y from size[0].
                    const Vector3 corner{(c & 1) ? s.size[1].x : s.size[0].x, (c & 2) ? s.size[1].y : s.size[0].y,
                                         (c & 4) ? s.size[1].z : s.size[0].z};
                    const Vector3 p = Rotate(m, s.centre + corner);
                    lo = mth::MTH_Min(lo, p);
                    hi = mth::MTH_Max(hi, p);
                }
            } else {
                // A shape that is neither box nor sphere is enclosed by a sphere of its largest
                // radius, so its box may be too large but does not depend on the rotation of its
                // axes.
                float r = s.kind == DYN_Sphere ? s.size[0].x : std::max({s.size[0].x, s.size[0].y, s.size[0].z});
                if (scaled && t.HasScale()) r *= MaxScale(t);
                const Vector3 c = Rotate(m, s.centre);
                lo = c - Vector3{r, r, r};
                hi = c + Vector3{r, r, r};
            }
            box.minimum = mth::MTH_Min(box.minimum, lo);
            box.maximum = mth::MTH_Max(box.maximum, hi);
        }
    }
    SNP_SetBox(zone, box);
    SNP_MarkDirty(*set, zone, true);
}

// ---------------------------------------------------------------- reports

void DYN_Dynamics::ClearReports() {
    // Clears bit 0 (a wall was chosen) and bit 1 (ground was chosen), both set by Choose, and
    // leaves the other bits. An index of -1 means an empty list.
    reportState &= ~3u;
    reports.clear();
    passStart = 0;
    chosenHead = chosenTail = -1;
    chosenCount = 0;
}

// The pointer is good until the next append, which may move the array.
DYN_Report* DYN_Dynamics::AppendReport(const DYN_Report& r) {
    if (reports.size() == reports.capacity()) reports.reserve(reports.size() + 10);
    reports.push_back(r);
    return &reports.back();
}

// Finds the n-th chosen report, counted from 0, that has a bit of mask. The list runs from the
// latest choice to the earliest, because Choose links at the head. The guard ends the walk even if
// the indices should form a ring.
const DYN_Report* DYN_Dynamics::FindChosenReport(int32_t n, uint32_t mask) const {
    if (n < 0) return nullptr;
    for (int32_t i = chosenHead, guard = 0; i >= 0 && i < int32_t(reports.size()) && guard <= int32_t(reports.size());
         i = reports[size_t(i)].next, ++guard) {
        if ((reports[size_t(i)].flags & mask) && n-- == 0) return &reports[size_t(i)];
    }
    return nullptr;
}

// ---------------------------------------------------------------- contact search

namespace {

// What one shape against one map works with, in the map's space.
// An off-centre shape that meets something sideways turns its owner
// about the vertical through the contact: the owner moves along its
// displacement until the shape's centre lies at its offset's distance from
// the owner, and turns so that the offset points at the centre at contact.
}  // namespace

bool DYN_TurnAbout(DYN_Report& r, const DYN_Shape& s, const Transform& now, const Transform& before,
                   const Vector3& centreWorld, const Vector3& dir, const Vector3& speedInMap) {
    const Vector3 offset = Rotate(now.scaled, s.kind == DYN_Box ? s.centre + s.size[0] + s.size[1] : s.centre);
    // A turn about the vertical only matters for an offset sideways; one straight above or below
    // the owner would not move.
    if (!(std::fabs(offset.x) > 0.1f || std::fabs(offset.y) > 0.1f)) return false;
    const float speed = mth::MTH_Norm(speedInMap);
    // Compares the swept direction with the speed. At 0.99 or more, within about 8 degrees, the
    // shape simply moves along its speed and no turn is made. A zero speed counts as 0 and passes.
    const float cosine = speed > 0.0f ? MTH_Dot(dir, speedInMap * (1.0f / speed)) : 0.0f;
    if (!(cosine < 0.99f)) return false;
    // Added even to a wall's report. Choose then sets groundChosen, which keeps Update from
    // putting the old rotation back over the turn made here.
    r.flags |= DYN_ReportGround;
    r.transform = now;
    const Vector3 disp = now.position - before.position;
    const float dd = mth::MTH_SqrNorm(disp);
    float L = 0.0f;
    if (dd > 1e-6f) {
        // |K - (before + L disp)| = |offset|: the smaller root in 0..1, else the larger.
        const Vector3 k = centreWorld - before.position;
        // Coefficients of dd * L^2 - 2 * b * L + c = 0. With k (3, 0, 0), disp (4, 0, 0) and an
        // offset of length 1, b is 12, c is 8 and dd is 16; the roots are 0.5 and 1, and 0.5 is
        // taken.
        const float b = MTH_Dot(k, disp), c = mth::MTH_SqrNorm(k) - mth::MTH_SqrNorm(offset);
        const float disc = b * b - dd * c;
        // A negative value means the path does not come that close to the centre; the owner then
        // stays at the start of the move.
        if (disc >= 0.0f) {
            const float root = std::sqrt(disc), lo = (b - root) / dd, hi = (b + root) / dd;
            L = lo >= 0.0f && lo <= 1.0f ? lo : hi >= 0.0f && hi <= 1.0f ? hi : 0.0f;
        }
    }
    r.transform.position = before.position + disp * L;
    auto flat = [](Vector3 v) {
        v.z = 0.0f;
        const float n = mth::MTH_Norm(v);
        return n > 0.0f ? v * (1.0f / n) : Vector3{};
    };
    const Vector3 f = flat(offset), g = flat(centreWorld - r.transform.position);
    // Nothing to turn when both directions already agree, or when one of them is purely vertical
    // and has no horizontal part.
    if (MTH_Dot(f, g) < 0.9999999f && mth::MTH_SqrNorm(f) > 0.0f && mth::MTH_SqrNorm(g) > 0.0f) {
        // h lies on the bisector, so its cross and dot product with f hold the sine and cosine of
        // half the angle. From (1, 0, 0) to (0, 1, 0) they are 0.5 and 0.5, which as a unit
        // quaternion is a turn of 90 degrees.
        const Vector3 h = (f + g) * 0.5f;
        const Vector3 axis = mth::MTH_Cross(f, h);
        // The half-way quaternion, made unit: (f + g) / 2 is shorter than 1.
        const mth::Quaternion q = mth::MTH_QuatNormalize({axis.x, axis.y, axis.z, MTH_Dot(f, h)});
        mth::Matrix4 turn, turned = mth::Matrix4::Identity();
        mth::MTH_QuatToMatrix(turn, q);
        mth::MTH_Matrix4Mul3x3(turned, turn, now.rotation);
        OBJ_TransformSetRotation(r.transform, turned);
    }
    return true;
}

namespace {

// Optional source of a map's geometry tree. While it is null, SweepShapeInMap goes through the
// whole mesh.
DYN_MapGeometry g_mapGeometry = nullptr;

// r is the shape's enclosing radius in world units and rMap the same in map units. sweptR is the
// radius of a sphere around middle that holds the shape during the whole move.
struct ShapeWork {
    Transform ownerCur, ownerOld, map, mapInverse;
    float r = 0.0f, rMap = 0.0f, sweptR = 0.0f, length = 0.0f;
    Vector3 end, start, move, dir, middle;
    Vector3 radii{1, 1, 1};
};

// World position of a point given in the owner's space. Called with the old and the current
// transform, it gives both ends of the shape's move.
Vector3 PlaceInOwner(const Transform& t, const DYN_Shape& s, const Vector3& centre) {
    const mth::Matrix4& m = (s.flags & DYN_ShapeUnscaled) ? t.rotation : t.scaled;
    return Rotate(m, centre) + t.position;
}

bool Crossed(uint32_t mask, uint32_t flags) { return (mask & flags) != 0; }

}  // namespace

// A wall no higher than the largest step: the surface walked from the
// contact, into the wall and up it, ends less than the step above the
// lowest point of the shape at the start of the move.
bool DYN_Dynamics::StepClimbable(COB* map, const Vector3& point, const Vector3& normal, const Vector3& up,
                                 int32_t element, int32_t triangle, float radius, const Vector3& startCentre) const {
    // These parameters are shared by the kernel's walks, so they are set just before the walk and
    // reset right after it, to leave nothing behind for the next one.
    RAY_ReaperParams& params = RAY_KernelRecord()->params;
    RAY_ReaperParamSetI(2, 1, 1);
    RAY_ReaperParamSetF(3, radius, 1);
    // The clamp keeps the root real for steps above 1. A maxStep of 0.6 gives 0.8, one of 1 or
    // more gives 0.
    params.floats[0].value = std::sqrt(std::max(0.0f, 1.0f - maxStep * maxStep));
    RAY_ReaperResult walk;
    RAY_MeshReaperWalk(map, point, normal * -1.0f, up, element, triangle, walk);
    RAY_ReaperReset(&params);
    const Vector3 lowest = startCentre - up * radius;
    return maxStep > MTH_Dot(walk.endPosition - lowest, up);
}

// Keeps those overlaps that are active collision maps, belong to another object and are not
// excluded by unCollide, and hands each to CollideMap.
void DYN_Dynamics::GatherContacts(bool firstPass, uint32_t pass, uint32_t& gatherFlags) {
    SNP_Set* set = Set0();
    OBJ* o = OwnerObject();
    if (!zone || !set || !o) return;
    SNP_MarkDirty(*set, zone, true);  // the step has moved the owner
    SNP_SortDirty(*set);
    OBJ* father = OBJ_GetFather(o);
    // Copy: a contact may move the owner, which may re-sort nothing here but
    // keeps the loop on a stable list.
    const std::vector<SNP_Element*> candidates = zone->overlaps;
    for (SNP_Element* e : candidates) {
        if (e->state & SNP_StateParked) continue;
        OBJ* mapOwner = e->ownerObject;
        MDF* m = e->ownerWord;
        if (!m || m->typeKey != COB_TypeKey || !(m->flags & MDF_ApplyActive)) continue;
        if (mapOwner && !WOR_UpdateObjectActivation(mapOwner)) continue;
        if (mapOwner == o) continue;
        if (static_cast<COB*>(m)->mode != COB_CollisionOnly) continue;
        if (mapOwner && std::find(unCollide.begin(), unCollide.end(), mapOwner) != unCollide.end()) continue;
        // The father, the map the owner stands on, is left out of the carrying search and of pass
        // 0. From pass 1 it takes part, and Update repeats the move for it when pass 0 met
        // nothing.
        if (pass != 0 && !firstPass) {
            CollideMap(m, false, gatherFlags);
        } else {
            if (father && mapOwner == father) continue;
            CollideMap(m, firstPass, gatherFlags);
        }
    }
}

void DYN_Dynamics::CollideMap(MDF* m, bool carry, uint32_t& gatherFlags) {
    OBJ* o = OwnerObject();
    auto* map = static_cast<COB*>(m);
    if (carry) {
        OBJ* mo = map->OwnerObject();
        if (!mo || !mo->transforms) return;
        OBJ_UpdateTransform(mo);
        // Where the owner would be had it moved along with the map. A map going from x 10 to 12
        // with the owner at 11 gives 13.
        const Vector3 carried = mo->Current().position + (o->Current().position - OBJ_GetOldTransform(mo)->position);
        const Vector3 d = carried - o->Current().position;
        if (std::fabs(d.x) <= kMargin && std::fabs(d.y) <= kMargin && std::fabs(d.z) <= kMargin) return;
        // The sweep then runs from the carried position to the current one, which is the map's own
        // motion seen from the map. SearchContacts puts the old position back when nothing is met.
        OBJ_GetOldTransform(o)->position = carried;
    }
    for (uint32_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i].flags & DYN_ShapeNoContact) break;
        SweepShapeInMap(i, m, gatherFlags);
    }
}

// Sweeps one shape from its old to its current place through one map and appends a report for each
// contact point. The work is done in map space, so the mesh needs no transforming and only the
// results go back to the world.
void DYN_Dynamics::SweepShapeInMap(uint32_t index, MDF* m, uint32_t& gatherFlags) {
    auto* map = static_cast<COB*>(m);
    OBJ* o = OwnerObject();
    // A map sharing a bit with crossable is passed through as a whole; single materials are tested
    // later in the same way.
    if (Crossed(map->collisionFlags, crossable) || !map->HasMesh()) return;
    const DYN_Shape& s = shapes[index];
    ShapeWork w;
    OBJ_UpdateTransform(o);
    w.ownerCur = o->Current();
    w.ownerOld = *OBJ_GetOldTransform(o);
    w.map = map->OwnerTransform();
    if (w.map.HasScale()) {
        // A non-uniform scale cannot be swept: the rotation stands in for it.
        const float a = mth::MTH_Norm(w.map.scaled.Row(0)), b = mth::MTH_Norm(w.map.scaled.Row(1)),
                    c = mth::MTH_Norm(w.map.scaled.Row(2));
        if (std::fabs(a - b) > 1e-5f || std::fabs(a - c) > 1e-5f) {
            w.map.scaled = w.map.rotation;
            w.map.flags &= ~Transform::SCALED;
        }
    }
    mth::MTH_TransformInvert(w.mapInverse, w.map);
    const float ownerScale = (w.ownerCur.HasScale() && !(s.flags & DYN_ShapeUnscaled)) ? MaxScale(w.ownerCur) : 1.0f;
    switch (s.kind) {
        case DYN_Sphere: w.r = s.size[0].x * ownerScale; break;
        // Half the diagonal, a sphere around the box. Edges of 2, 2 and 1 have the diagonal 3 and
        // give 1.5.
        case DYN_Box: w.r = mth::MTH_Norm(s.size[1] - s.size[0]) * 0.5f * ownerScale; break;
        case DYN_Ellipse: w.r = std::max({s.size[0].x, s.size[0].y, s.size[0].z}) * ownerScale; break;
        default: return;
    }
    const Vector3 local = ShapeCentreInOwner(s);
    // Both ends go through the map's current transform, so the map's own movement is not part of
    // this move; the carrying search deals with that.
    w.end = mth::MTH_TransformPoint(w.mapInverse, PlaceInOwner(w.ownerCur, s, local));
    w.start = mth::MTH_TransformPoint(w.mapInverse, PlaceInOwner(w.ownerOld, s, local));
    w.move = w.end - w.start;
    w.length = mth::MTH_Norm(w.move);
    w.dir = w.length > 0.0f ? w.move * (1.0f / w.length) : Vector3{};
    w.middle = w.start + w.move * 0.5f;
    w.rMap = w.map.HasScale() ? w.r / MaxScale(w.map) : w.r;
    // The sphere is centred half-way. Radius 1 and a move of 4 give 3.
    w.sweptR = w.rMap + w.length * 0.5f;
    // A box sweeps with the owner's axes in map space and its half extents.
    MTH_OrientedBox box;
    if (s.kind == DYN_Box) {
        box.centre = w.start;
        const float mapScale = w.map.HasScale() ? MaxScale(w.map) : 1.0f;
        for (int k = 0; k < 3; ++k) {
            // The current rotation holds for the whole sweep; a rotation between the old and
            // current transform is not swept.
            box.axis[k] = mth::MTH_Normalized(Rotate(w.mapInverse.rotation, w.ownerCur.rotation.Row(k)));
            box.extent[k] = (s.size[1][k] - s.size[0][k]) * 0.5f * ownerScale / mapScale;
        }
    }
    if (s.kind == DYN_Ellipse)
        for (int k = 0; k < 3; ++k) w.radii[k] = s.size[0][k] != 0.0f ? s.size[0][k] : 0.0f;

    const COB_Mesh& mesh = *map->mesh;
    // Bounds of the swept sphere, a cheap test that drops most distant triangles before the exact
    // sweep.
    const Vector3 sweptLo = w.middle - Vector3{w.sweptR, w.sweptR, w.sweptR};
    const Vector3 sweptHi = w.middle + Vector3{w.sweptR, w.sweptR, w.sweptR};
    const Vector3 up = Up(motion);
    // One triangle of an element that has triangles and normals.
    auto test = [&](size_t el, size_t ti) {
        const COB_Element& element = mesh.elements[el];
        const COB_Triangle& tri = element.triangles[ti];
        // A triangle naming a vertex outside the mesh is skipped rather than read.
        if (tri.v[0] >= mesh.vertices.size() || tri.v[1] >= mesh.vertices.size() || tri.v[2] >= mesh.vertices.size())
            return;
        // Tiny components are flushed to zero so that a nearly axis-aligned face counts as
        // aligned. A normal with nothing left cannot push a shape and drops the triangle.
        Vector3 n = element.normals[ti];
        for (int k = 0; k < 3; ++k)
            if (std::fabs(n[k]) < 1e-5f) n[k] = 0.0f;
        if (mth::MTH_SqrNorm(n) == 0.0f) return;
        const Vector3 p0 = mesh.vertices[tri.v[0]], p1 = mesh.vertices[tri.v[1]], p2 = mesh.vertices[tri.v[2]];
        const Vector3 tlo = mth::MTH_Min(p0, mth::MTH_Min(p1, p2)), thi = mth::MTH_Max(p0, mth::MTH_Max(p1, p2));
        bool apart = false;
        for (int k = 0; k < 3; ++k)
            if (thi[k] < sweptLo[k] || tlo[k] > sweptHi[k]) apart = true;
        if (apart) return;
        // Looked up only for a triangle in reach: every skip before it
        // leaves the same reports.
        const COB_MaterialRecord* material = map->materials ? map->materials->Find(tri.material) : nullptr;
        if (crossable != 0 && material && Crossed(material->words[0], crossable)) return;

        // The report of one contact point, with the shape's centre there.
        auto report = [&](const Vector3& point, Vector3 centre, float dist, uint32_t sweepFlags, bool isBox) {
            DYN_Report r;
            r.map = m;
            r.contactNormal = mth::MTH_Normalized(Rotate(w.map.rotation, n));
            r.point = mth::MTH_TransformPoint(w.map, point);
            // Steepness decides: with wallCosAngle 0.7, a slope of 30 degrees (0.87) is ground and
            // one of 60 degrees (0.5) a wall. The absolute value makes a ceiling count like a
            // floor.
            r.flags = (wallCosAngle > std::fabs(MTH_Dot(r.contactNormal, up))) ? DYN_ReportWall : DYN_ReportGround;
            // A low enough step leaves no report, so this triangle does not stop the owner. With
            // maxStep 0 the test is off.
            if ((r.flags & DYN_ReportWall) && maxStep != 0.0f &&
                StepClimbable(map, r.point, r.contactNormal, up, int32_t(el), int32_t(ti), w.r,
                              mth::MTH_TransformPoint(w.map, w.start)))
                return;
            r.triangle = int32_t(ti);
            r.element = int32_t(el);
            r.shape = int32_t(index);
            r.distance = dist;
            r.material = material;
            r.soundMaterial = map->secondaryMaterials ? map->secondaryMaterials->Find(tri.zone) : nullptr;
            if (sweepFlags & 0x1) r.flags |= DYN_ReportFaceOverlap;
            if (sweepFlags & 0x2) r.flags |= DYN_ReportEdge;
            // Three ways to place the owner: turned about the contact, left where it was, or
            // shifted. Once a ground report has been chosen in this step, no further turn is
            // tried.
            if (!groundChosen && DYN_TurnAbout(r, s, w.ownerCur, w.ownerOld, mth::MTH_TransformPoint(w.map, centre),
                                           w.dir, Rotate(w.mapInverse.rotation, motion.speed))) {
                // turned about its contact: the transform is set
            } else if (mth::MTH_SqrNorm(centre - w.start) <= kMargin * kMargin &&
                       !(r.flags & DYN_ReportFaceOverlap)) {
                // The shape already touches at its start. Resetting centre also matters for the
                // response normal, which is computed from it below.
                centre = w.start;
                r.flags |= DYN_ReportNoMove;
                r.transform = w.ownerOld;
            } else {
                r.transform = w.ownerOld;
                // The owner moves by as much as the shape's centre did, turned and scaled from map
                // space into the world.
                r.transform.position = w.ownerOld.position + Rotate(w.map.scaled, centre - w.start);
            }
            // A round shape is pushed from the contact point towards its centre, which at an edge
            // differs from the face's normal. A box uses the face's normal.
            r.responseNormal =
                isBox ? r.contactNormal : mth::MTH_Normalized(Rotate(w.map.rotation, centre - point));
            // Collected over the whole search: one overlap is enough to change the rule by which
            // Choose picks.
            gatherFlags |= sweepFlags;
            AppendReport(r);
        };
        if (s.kind == DYN_Box) {
            float t = 0.0f;
            uint32_t count = 0;
            Vector3 points[MTH_ClipPoints];
            if (!MTH_SweepBoxTriangle(MTH_TriangleFromPoints(p0, p1, p2), Vector3{}, box, w.move, t,
                                      MTH_NoTimeLimit, count, points) ||
                t > 1.0f)
                return;
            // t is a fraction of the move; contacts almost at the start are treated as being at
            // the start.
            if (t > 0.0f && t < kMargin) t = 0.0f;
            // Stops short of the surface: length 2 and t 0.25 give 0.499. At t 0 the value is
            // negative and backs the shape off by the margin.
            const float dist = w.length * t - kMargin;
            const Vector3 centre = w.start + w.dir * dist;
            // Without a contact point from the sweep, one is set ahead of the centre at the
            // enclosing radius, so that there is still something to report.
            if (count == 0) points[0] = w.start + w.dir * (w.rMap + dist), count = 1;
            for (uint32_t i = 0; i < count; ++i) report(points[i], centre, dist, 0, true);
            return;
        }
        // The sweep, in the space of the shape (the ellipse's unit sphere).
        float t = 0.0f;
        int32_t code = 0;
        Vector3 point;
        Vector3 centre;  // K, the shape's centre at contact (map space)
        float dist = 0.0f;
        uint32_t sweepFlags = 0;
        const bool ellipse = s.kind == DYN_Ellipse;
        const float margin = ellipse ? 0.01f : kMargin;
        // Divides by the radii, which turns the ellipse into a unit sphere. An axis with radius 0
        // collapses to 0 instead of dividing by it.
        auto scaled = [&](const Vector3& v) {
            Vector3 r;
            for (int k = 0; k < 3; ++k) r[k] = w.radii[k] != 0.0f ? v[k] / w.radii[k] : 0.0f;
            return r;
        };
        const MTH_Triangle tr = ellipse ? MTH_TriangleFromPoints(scaled(p0), scaled(p1), scaled(p2))
                                        : MTH_TriangleFromPoints(p0, p1, p2);
        // Scaling is linear, so the fraction t found in the scaled space also holds for the
        // unscaled move.
        const MTH_Sphere sphere{ellipse ? scaled(w.start) : w.start, ellipse ? 1.0f : w.rMap};
        const Vector3 motionVec = ellipse ? scaled(w.move) : w.move;
        if (!MTH_SweepSphereTriangle(tr, Vector3{}, sphere, motionVec, t, MTH_NoTimeLimit, code, point)) return;
        if (t > 1.0f) return;
        if (t > 0.0f && t < margin) t = 0.0f;
        dist = w.length * t - margin;
        if (ellipse) {
            for (int k = 0; k < 3; ++k) point[k] *= w.radii[k];
            centre = w.start + w.dir * dist;
        } else if (code == MTH_SweepFaceOverlap) {
            // The shape already cuts the face: its centre goes straight above the contact point,
            // one radius and the margin away.
            centre = point + mth::MTH_Normalized(n) * (w.rMap + kMargin);
            sweepFlags |= 0x1;
        } else if (code == MTH_SweepEdgeOverlap) {
            // Overlapping at the start, the push-out starts from the start
            // of the move; a later contact from its end.
            const Vector3 q = t == -1.0f ? w.start : w.end;
            const Vector3 nn = mth::MTH_Normalized(n);
            // Solves for the push along nn after which the centre is exactly one radius from the
            // contact point. With radius 1 and the point 0.6 to the side of q, h is 0, sq is 0.64
            // and the push 0.8.
            const float h = MTH_Dot(point - q, nn);
            const float sq = w.rMap * w.rMap + h * h - mth::MTH_SqrNorm(point - q);
            const float pushed = h + std::sqrt(sq);
            // A negative sq means no push along the normal gets there; its root is NaN, and the
            // triangle is dropped.
            if (!(sq >= 0.0f) || !std::isfinite(pushed) || pushed < 0.0f) return;
            centre = q + nn * (pushed + kMargin);
            // An overlap at the start counts as a face overlap and an edge, so Choose handles it
            // by its overlap rule; a later one is an edge alone.
            sweepFlags |= t == -1.0f ? 0x3 : 0x2;
        } else {
            centre = w.start + w.dir * dist;
        }

        report(point, centre, dist, sweepFlags, false);
    };
    const auto hasTriangles = [&](size_t el) {
        const COB_Element& e = mesh.elements[el];
        // Normals are looked up by triangle index, so an element with fewer normals than triangles
        // is left out.
        return !e.triangles.empty() && e.normals.size() >= e.triangles.size();
    };
    // The tree names elements by index, so it is used only when its element count agrees with the
    // mesh.
    if (const Z3D_geometric* g = g_mapGeometry ? g_mapGeometry(map) : nullptr; g && g->elements.size() == mesh.elements.size()) {
        // Each triangle once, though several nodes list it.
        static std::vector<uint32_t> visited, first, stack;
        // first numbers the triangles through all elements: with 5 and 3 triangles it is 0 and 5,
        // and triangle 2 of element 1 is bit 7. The vectors are static to keep their memory
        // between calls, so this function must not be entered again during the walk or from a
        // second thread.
        first.resize(mesh.elements.size());
        uint32_t total = 0;
        for (size_t el = 0; el < mesh.elements.size(); ++el) {
            first[el] = total;
            total += uint32_t(mesh.elements[el].triangles.size());
        }
        visited.assign(total / 32 + 1, 0u);
        const bool walked = Z3D_WalkGeometryTree(
            *g, stack,
            [&](const Vector3& lo, const Vector3& hi) {
                return lo.x != 4294967296.0f && MTH_SphereInInflatedBox(w.middle, w.sweptR, lo, hi);
            },
            [&](uint32_t el, const uint16_t* tris, uint32_t k) {
                if (el >= mesh.elements.size() || !hasTriangles(el)) return false;
                for (uint32_t i = 0; i < k; ++i) {
                    if (tris[i] >= mesh.elements[el].triangles.size()) continue;
                    const uint32_t bit = first[el] + tris[i];
                    if (visited[bit >> 5] & (1u << (bit & 31))) continue;
                    visited[bit >> 5] |= 1u << (bit & 31);
                    test(el, tris[i]);
                }
                return false;
            });
        if (walked) return;
    }
    // Without a tree, or after a walk that answered false, the elements are gone through one by
    // one.
    for (size_t el = 0; el < mesh.elements.size(); ++el) {
        if (!hasTriangles(el)) continue;
        for (size_t ti = 0; ti < mesh.elements[el].triangles.size(); ++ti) test(el, ti);
    }
}

// Picks one report of the current search, places the owner at it and links it into the list of
// chosen ones. Reports before passStart belong to earlier passes and do not compete.
DYN_Report* DYN_Dynamics::Choose(uint32_t gatherFlags, bool firstPass, const Vector3& savedOld) {
    OBJ* o = OwnerObject();
    int32_t best = -1;
    for (uint32_t i = passStart; i < reports.size(); ++i) {
        const DYN_Report& r = reports[i];
        // When something overlaps, getting out comes first: only overlap reports count, and the
        // one that shifts the owner least from its old position wins.
        if (gatherFlags & 0x1) {
            if (!(r.flags & DYN_ReportFaceOverlap)) continue;
            if (best < 0 || mth::MTH_SqrDistance(r.transform.position, savedOld) <
                                mth::MTH_SqrDistance(reports[size_t(best)].transform.position, savedOld))
                best = int32_t(i);
            continue;
        }
        if (best < 0) {
            best = int32_t(i);
            continue;
        }
        const DYN_Report& b = reports[size_t(best)];
        // Faces are preferred to edges, as an edge shared by flat triangles would otherwise catch
        // the owner. Against a face at 0.5, an edge at 0.4995 loses and one at 0.498 wins.
        if (r.flags & DYN_ReportEdge) {
            if (r.distance < b.distance - kMargin) best = int32_t(i);
        } else if (b.flags & DYN_ReportEdge) {
            // The reverse case: a face may replace an edge though it is up to the margin farther,
            // provided it also leaves the owner nearer to its old position.
            if (r.distance < b.distance + kMargin &&
                mth::MTH_SqrDistance(r.transform.position, savedOld) < mth::MTH_SqrDistance(b.transform.position, savedOld))
                best = int32_t(i);
        } else if (r.distance < b.distance) {
            best = int32_t(i);
        }
    }
    if (best < 0) return nullptr;
    DYN_Report& r = reports[size_t(best)];
    OBJ_SetMatrix(o, r.transform, true, true);
    if (r.flags & DYN_ReportGround) groundChosen = 1;
    r.chosen = 1;
    if (r.flags & DYN_ReportWall) {
        reportState |= 1;
        // A wall that moves into the owner pushes it sideways only; the height stays as it was.
        if (firstPass) OBJ_SetPosition(o, {r.transform.position.x, r.transform.position.y, savedOld.z}, true, true);
    } else {
        reportState |= 2;
        motion.flags |= DYN_OnGround;
        OBJ* mapOwner = r.map->OwnerObject();
        // The father follows the chosen ground: a map with this bit becomes the owner's father,
        // while other ground ends the tie to an earlier one.
        if (r.map->flags & 0x20000) {
            if (mapOwner && OBJ_GetFather(o) != mapOwner) OBJ_SetFather(o, mapOwner);
        } else if (OBJ_GetFather(o)) {
            OBJ_SetFather(o, nullptr);
        }
    }
    // After the carrying search the contact is the new starting point, from which pass 0 sweeps
    // the owner's own move.
    if (firstPass) OBJ_SaveOldTransform(o, r.transform);
    // Linked by index, not pointer, so the list stays valid when the array of reports moves.
    r.next = chosenHead;
    chosenHead = best;
    if (chosenTail < 0) chosenTail = best;
    ++chosenCount;
    return &r;
}

DYN_Report* DYN_Dynamics::SearchContacts(bool firstPass, uint32_t pass, bool& stuck) {
    stuck = false;
    OBJ* o = OwnerObject();
    if (!o) return nullptr;
    // Kept because CollideMap overwrites the old position while carrying.
    const Vector3 savedOld = OBJ_GetOldTransform(o)->position;
    // The carrying search opens the step with an empty list. Later searches append, so that
    // earlier choices stay available, and passStart marks where the new ones begin.
    if (firstPass)
        ClearReports();
    else
        passStart = uint32_t(reports.size());
    uint32_t gatherFlags = 0;
    GatherContacts(firstPass, pass, gatherFlags);
    if (reports.size() == passStart) {
        if (firstPass) OBJ_GetOldTransform(o)->position = savedOld;
        return nullptr;
    }
    DYN_Report* chosen = Choose(gatherFlags, firstPass, savedOld);
    if (!chosen) {
        // Contacts were reported but none was chosen: the owner goes back to the start of the
        // move, and Update ends its passes.
        stuck = true;
        OBJ_SetPosition(o, savedOld, true, true);
    }
    return chosen;
}

void DYN_Dynamics::ApplyContact(const DYN_Report& r) {
    // a scales the speed left along the surface. b is the bounce and stays 0, so the part of the
    // speed into the surface is simply removed.
    float a = 1.0f, b = 0.0f;
    const Vector3 n = (r.flags & DYN_ReportEdge) ? r.contactNormal : r.responseNormal;
    if (!(r.flags & DYN_ReportWall)) {
        // Ground brings a slow owner to rest: while speed and traction are both at or below their
        // limits, the timer grows and a shrinks. With timeToStop 2 and the timer at 0.5, a is
        // 0.75. Faster motion starts the timer afresh, and walls leave it alone.
        if (mth::MTH_Norm(motion.speed) > motion.minSpeed || mth::MTH_Norm(motion.traction) > motion.minTraction) {
            motion.stopTimer = 0.0f;
        } else {
            motion.stopTimer = std::min(motion.stopTimer + ENG_FrameTime(), motion.timeToStop);
            a *= motion.timeToStop > 0.0f ? (motion.timeToStop - motion.stopTimer) / motion.timeToStop : 0.0f;
        }
    }
    const Vector3 v = motion.speed;
    // e is the speed into the surface. For v (3, 0, -4) on a normal (0, 0, 1) it is 4, and (3, 0,
    // 0) remains.
    const float e = -MTH_Dot(v, n);
    // A contact moving away keeps b = 0: a bounce factor of 1 there would
    // turn the speed back into the surface.
    motion.speed = (v + n * e) * a + n * (b * e);
}

// ---------------------------------------------------------------- the step

void DYN_Dynamics::Update() {
    OBJ* o = OwnerObject();
    if (!o || !o->transforms) return;
    // The old transform is read throughout the step, so it has to be kept from here on.
    if (!(o->control & OBJ_C_KeepOldTransform)) OBJ_KeepOldTransform(o, true);
    if (!zone) {
        TakeZone();
        RefreshZoneBox();
    }
    SyncToOwner();
    float T = ENG_FrameTime();
    // No time, no motion: this also avoids dividing by T further down.
    if (!(T > 0.0f)) return;
    groundChosen = 0;
    const bool hasFather = OBJ_GetFather(o) != nullptr;
    // Snapshot of the reports' state. The carrying search clears it, and an owner found at rest
    // gets it back unchanged.
    const uint32_t savedState = reportState, savedPassStart = passStart, savedCount = uint32_t(reports.size());
    const int32_t savedHead = chosenHead, savedTail = chosenTail;
    const uint32_t savedChosen = chosenCount;
    OBJ_UpdateTransform(o);
    const Transform savedCur = o->Current();
    const Transform savedOld = *OBJ_GetOldTransform(o);
    // The speed before integration. The first move starts from it, whereas motion.speed soon holds
    // the value for the step's end.
    Vector3 startSpeed = motion.speed;
    const std::vector<DYN_Report> savedReports = reports;
    bool carryStuck = false;
    // Comes before the owner's own motion, so that a map which has moved into it pushes it first.
    const DYN_Report* carryChosen = SearchContacts(true, 0, carryStuck);

    motion.speed = DYN_IntegrateSpeed(motion, &o->Current(), T);
    // Holds for one step only; whoever wants it again must set it again.
    motion.flags &= ~uint32_t(DYN_KeepHorizontal);
    const Vector3 integrated = motion.speed;

    const DYN_Report* accepted = nullptr;
    const DYN_Report* lastPassReport = nullptr;
    float L = 0.0f;
    bool recompute = true;
    uint32_t pass = 0;
    for (; pass < maxRec; ++pass) {
        OBJ_UpdateTransform(o);
        Vector3 move;
        const bool integratedMove = recompute;
        // A move under forces is integrated once over the whole step, and again if the father must
        // be included. After a contact the rest of the step is a straight line at the corrected
        // speed.
        if (recompute) {
            const Vector3 target = DYN_IntegratePosition(motion, &o->Current(), T, o->Current().position, startSpeed);
            OBJ_SetPosition(o, target, true, true);
            OBJ_UpdateTransform(o);
            move = o->Current().position - OBJ_GetOldTransform(o)->position;
            recompute = false;
        } else {
            move = startSpeed * T;
            OBJ_SetPosition(o, o->Current().position + move, true, false);
            OBJ_UpdateTransform(o);
        }
        if (pass == 0 && !(motion.flags & DYN_AlwaysSearch)) {
            const Vector3 g = motion.gravity;
            const bool pulled = std::fabs(g.x) > kMargin || std::fabs(g.y) > kMargin || std::fabs(g.z) > kMargin;
            bool alongGravity = false;
            // Resting requires a move straight along gravity: within the margin, nothing may be
            // left across it.
            if (pulled) {
                const Vector3 gn = mth::MTH_Normalized(g);
                const Vector3 across = move - gn * MTH_Dot(move, gn);
                alongGravity = MTH_Dot(move, gn) > 0.0f && std::fabs(across.x) <= kMargin &&
                               std::fabs(across.y) <= kMargin && std::fabs(across.z) <= kMargin;
            }
            // An owner standing on ground that would merely sink into it is at rest: the step is
            // undone and no search is made. A contact from the carrying search rules this out.
            if ((motion.flags & DYN_OnGround) && !(motion.flags & DYN_SearchSmallMoves) && pulled && !carryChosen &&
                !carryStuck && alongGravity) {
                motion.flags |= DYN_Resting;
                OBJ_SetMatrix(o, savedCur, true, true);
                // Cleared so that gravity does not add up from step to step while the owner rests.
                motion.speed = Vector3{};
                reports = savedReports;
                reportState = savedState;
                passStart = savedPassStart;
                chosenHead = savedHead;
                chosenTail = savedTail;
                chosenCount = savedChosen;
                (void)savedCount;
                // Reports of dying maps must not outlive them. Going backwards keeps the indices
                // still to be visited valid while entries are erased; when a chosen one goes, the
                // linked list is reset, as its indices no longer fit.
                for (size_t i = reports.size(); i-- > 0;) {
                    const OBJ* mo = reports[i].map ? reports[i].map->OwnerObject() : nullptr;
                    if (!mo || !(mo->status & OBJ_S_Dying)) continue;
                    if (reports[i].chosen) {
                        if (chosenCount) --chosenCount;
                        chosenHead = chosenTail = -1;
                    }
                    reports.erase(reports.begin() + std::ptrdiff_t(i));
                }
                return;
            }
            // The flag has to be earned anew in each step, by Choose picking a ground contact.
            motion.flags &= ~uint32_t(DYN_Resting | DYN_OnGround);
        }
        if (!(motion.flags & DYN_AlwaysSearch) && !shapes.empty()) {
            bool far = (motion.flags & DYN_SearchSmallMoves) != 0;
            bool any = false;
            const Transform& old = *OBJ_GetOldTransform(o);
            for (const DYN_Shape& s : shapes) {
                if (s.flags & DYN_ShapeNoContact) continue;
                const Vector3 c = ShapeCentreInOwner(s);
                // Measured at the shape's centre, so a turn of an off-centre shape counts as a
                // move too. L keeps the last value measured and later converts distance into time
                // used.
                L = mth::MTH_Distance(PlaceInOwner(old, s, c), PlaceInOwner(o->Current(), s, c));
                any = true;
                // A limit on speed rather than distance: at T 0.02 it is 0.0006. If no shape moves
                // more, the owner is put back and the search saved.
                if (L > 0.03f * T) far = true;
            }
            if (any && !far) {
                const Transform back = *OBJ_GetOldTransform(o);
                OBJ_SetMatrix(o, back, true, true);
                if (!groundChosen) {
                    Transform t = o->Current();
                    t.rotation = savedCur.rotation;
                    t.scaled = savedCur.scaled;
                    OBJ_SetMatrix(o, t, true, true);
                }
                break;
            }
        } else {
            // Without the measure, the whole move stands for the pass.
            L = mth::MTH_Norm(move);
        }
        bool stuck = false;
        const DYN_Report* chosen = SearchContacts(false, pass, stuck);
        lastPassReport = chosen;
        if (stuck) break;
        if (chosen) {
            // An overlap only pushes the owner out. It changes no speed and uses no time, so the
            // next pass repeats the move from the free position.
            if (!(chosen->flags & DYN_ReportFaceOverlap)) {
                const float beforeZ = motion.speed.z;
                // A move under forces ends faster than its mean speed (move / T),
                // which would halve every slide's acceleration: the speed is the
                // one integrated for the step's end.
                motion.speed = integratedMove ? integrated : move * (1.0f / T);
                // The share of the move made before the contact is the share of time used. With L
                // 2, D 0.5 and T 0.02, 0.015 remains for the next pass.
                const float D = mth::MTH_Distance(o->Current().position, OBJ_GetOldTransform(o)->position);
                // A contact past the measured move still leaves no negative time.
                if (D > 0.0f && L > 0.0f) T -= std::min(D / L, 1.0f) * T;
                ApplyContact(*chosen);
                // With the guard on, a wall's slanted normal may not turn a push against it into
                // more upward speed than there was before.
                if (wallClimbGuard && motion.speed.z > 0.0f && motion.speed.z > beforeZ && (chosen->flags & DYN_ReportWall))
                    motion.speed.z = beforeZ;
            }
            accepted = chosen;
            startSpeed = motion.speed;
            // The place of contact is where the next pass starts its sweep.
            OBJ_SaveOldTransform(o, o->Current());
            // Only the position of a contact is kept. The rotation and scale from the start of the
            // step return, unless a ground or turned contact was chosen.
            if (!groundChosen) {
                Transform t = o->Current();
                t.rotation = savedCur.rotation;
                t.scaled = savedCur.scaled;
                OBJ_SetMatrix(o, t, true, true);
            }
            if (!(T > 0.0f)) {
                // The break skips the loop's own increment, so the pass is counted here for the
                // test below.
                ++pass;
                break;
            }
            continue;
        }
        // Pass 0 left the father out. As nothing else was in the way, the whole move is made again
        // from the same place, now with the father's map included.
        if (pass == 0 && hasFather) {
            motion.speed = integrated;
            OBJ_GetOldTransform(o)->position = savedCur.position;
            OBJ_SetPosition(o, savedCur.position, true, true);
            recompute = true;
            continue;
        }
        break;
    }
    // The passes ran out before the move came free. Without an accepted contact the owner returns
    // to where it was and is marked DYN_Blocked.
    if (pass >= maxRec) {
        if (!accepted) {
            motion.flags |= DYN_Blocked;
            OBJ_SetMatrix(o, savedOld, true, true);
        } else if (accepted != lastPassReport) {
            OBJ_SetMatrix(o, accepted->transform, true, true);
        }
    }
    // The passes used the old transform as their own starting point. Put back, it again spans the
    // whole step for whoever reads it next.
    OBJ_SaveOldTransform(o, savedOld);
}

// ---------------------------------------------------------------- collision maps in set 0

namespace {

// Gives a collision map its element in the set the dynamics use. Null when there is no set or no
// room; such a map is not found by GatherContacts.
void* TakeMapZone(OBJ* owner, MDF* map) {
    SNP_Set* s = Set0();
    if (!s) return nullptr;
    SNP_Element* e = SNP_AllocElement(*s);
    if (!e) {
        WOR_Log("[DYN] sort-and-prune set 0 is full: a collision map of $k%08X takes no part in contacts\n",
                owner ? owner->key : 0u);
        return nullptr;
    }
    e->ownerObject = owner;
    e->ownerWord = map;
    return e;
}
void ReleaseMapZone(void* zone, bool destroy) {
    if (SNP_Set* s = Set0()) SNP_FreeElement(*s, static_cast<SNP_Element*>(zone), destroy);
}
// The maps give world boxes: their elements carry no position reference.
void MoveMapZone(void* zone, const Vector3& mn, const Vector3& mx) {
    SNP_Set* s = Set0();
    if (!s) return;
    auto* e = static_cast<SNP_Element*>(zone);
    SNP_SetBox(e, mth::Box::FromMinMax(mn, mx));
    SNP_MarkDirty(*s, e, true);
}

}  // namespace

// Passing null returns SweepShapeInMap to testing the mesh without a tree.
void DYN_SetMapGeometrySource(DYN_MapGeometry source) { g_mapGeometry = source; }

// Through these hooks collision maps enter set 0 beside the dynamics, so that the two can overlap.
void DYN_InstallCollisionMapZones() { COB_SetZoneHooks({&TakeMapZone, &ReleaseMapZone, &MoveMapZone}); }

// ---------------------------------------------------------------- the resource

bool DYN_ReadBody(DYN_Dynamics& d, StreamReader& r, uint16_t v, uint32_t formatWord, uint32_t key) {
    // Logs where the data ended and answers false. What has been read up to then stays in d.
    auto fail = [key](const char* what) {
        WOR_Log("[DYN] $k%08X: %s\n", key, what);
        return false;
    };
    auto vec = [&r](Vector3& out) { return r.ReadF32(out.x) && r.ReadF32(out.y) && r.ReadF32(out.z); };
    if (v >= 1) {
        if (!r.Skip(4)) return fail("the data ends in the reserved word");
        if (!d.zone) d.TakeZone();
    }
    // The reads follow the stored order, so a skip or a field must not be moved or dropped on its
    // own.
    if (!r.ReadU8(d.maxRec) || !r.Skip(16) || !r.ReadF32(d.wallCosAngle)) return fail("the data ends in the settings");
    // Data before version 2 has no maximum step; 0 turns the climbing of low walls off.
    d.maxStep = 0.0f;
    if (v >= 2 && !r.ReadF32(d.maxStep)) return fail("the data ends in the maximum step");
    if (!r.Skip(8)) return fail("the data ends in the reserved block");
    // Before version 3 no count is stored, and exactly one shape follows.
    uint32_t n = 1;
    if (v >= 3 && !r.ReadU32(n)) return fail("the data ends before the shape count");
    // Each entry holds at least its kind and flags.
    constexpr uint32_t kMaxShapes = 256;
    // Checked before the loop, so that a damaged count cannot fill memory with shapes.
    if (n > kMaxShapes || !MDF_CountFits(r, n, 2)) return fail("its shape count does not fit the data");
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t kind = 0, flags = 0;
        if (!r.ReadU8(kind)) return fail("the data ends in a shape");
        const int32_t at = d.AddShape(kind);
        if (!r.ReadU8(flags)) return fail("the data ends in a shape");
        // Taken after AddShape, which may move the array, and valid until the next shape is added.
        DYN_Shape& s = d.shapes[size_t(at)];
        bool ok = true;
        switch (kind) {
            case DYN_Sphere: ok = r.ReadF32(s.size[0].x) && vec(s.centre) && r.Skip(4); break;
            case DYN_Box: ok = vec(s.size[0]) && vec(s.size[1]) && vec(s.centre) && r.Skip(4); break;
            case DYN_Ellipse: ok = vec(s.size[0]) && vec(s.centre) && r.Skip(4); break;
            // An unknown kind has no further data read and stays in the list; SweepShapeInMap
            // makes no contacts for it.
            default: break;
        }
        if (!ok) return fail("the data ends in a shape");
        s.flags = flags;
    }
    d.wallClimbGuard = 0;
    // This field depends on the resource's format word, whereas those above depend on the
    // modifier's version.
    if (formatWord >= 4 && !r.ReadS32(d.wallClimbGuard)) return fail("the data ends in the wall-climb guard");
    return true;
}

void* DYN_LoadModifier(loa::LoadRequest* request) {
    return MDF_ReadModifier<DYN_Dynamics>(request, [request](DYN_Dynamics& d, StreamReader& r, const ResourceHeader& h) {
        // Taken for all versions. DYN_ReadBody asks again from version 1 on, which does nothing if
        // this call succeeded.
        d.TakeZone();
        return DYN_ReadBody(d, r, d.version, h.GetFormat(), request->key);
    });
}

void DYN_Dynamics::RequestLoad(void* newOwner, uint32_t key, MDF** destination) {
    MDF_QueueRead(newOwner, key, destination, DYN_LoadModifier, "DYN_LoadModifier");
}
