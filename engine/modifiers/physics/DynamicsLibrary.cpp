// The DYN_ script functions: forces, speed and settings of a dynamics
// component, its shapes and reports, the un-collide list, and launch
// speeds and future positions by the step's own motion law.
#include <algorithm>

#include "modifiers/physics/Dynamics.h"
#include "modifiers/physics/ScriptValues.h"
#include "navigation/CollisionMap.h"
#include "script/lib/LibraryRows.h"
#include "script/vm/Registry.h"
#include "world/Object.h"

using mth::Vector3;
using namespace phy;

namespace {

// Every function below starts here, and the result may be null. A setter then still takes its
// arguments off the stack and changes nothing, while a getter pushes a neutral value, so a script
// on an object without the component keeps a balanced stack.
DYN_Dynamics* Dyn() { return Target<DYN_Dynamics>(DYN_TypeKey); }

// A shape index the component has; negative ones count as past the end.
DYN_Shape* Shape(DYN_Dynamics* d, int32_t i) {
    // The null test has to come first, as the later ones read the component. The pointer leads
    // into the shapes vector, so it must not be kept across anything that adds or removes a shape.
    return d && i >= 0 && size_t(i) < d->shapes.size() ? &d->shapes[size_t(i)] : nullptr;
}

// The field is a template argument, so each row of the table gets its own plain function with the
// signature the table needs, without a lookup at run time. A new vector field needs only a new
// row.
template <Vector3 DYN_Motion::*Field>
uintptr_t VecSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    Vector3 v;
    // The pop comes before the null test on the component; in the other order a missing component
    // would leave the vector on the stack for the next instruction.
    if (!PopVector(v)) return Under(ip);
    if (d) d->motion.*Field = v;
    return Next(ip);
}
template <Vector3 DYN_Motion::*Field>
uintptr_t VecGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    return PushedVector(ip, d ? d->motion.*Field : Vector3{});
}
template <float DYN_Motion::*Field>
uintptr_t FloatSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    float v;
    if (!SCR_PopFloat(v)) return Under(ip);
    if (d) d->motion.*Field = v;
    return Next(ip);
}
uintptr_t MassGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    return PushedFloat(ip, d ? d->motion.mass : 0.0f);
}
// Arguments leave the stack last first: the script gives the bits to set, then the bits to clear.
// Clearing is applied second and wins for a bit named in both. With flags 0x1, set 0x22 and clear
// 0x21, the union is 0x23 and the result 0x2.
uintptr_t FlagsSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    if (d) d->motion.flags = (d->motion.flags | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t FlagsGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    return PushedInt(ip, d ? int32_t(d->motion.flags) : 0);
}
// Follows the same set-then-clear rule as FlagsSet, on the separate crossable word.
uintptr_t CrossableSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    if (d) d->crossable = (d->crossable | uint32_t(set)) & ~uint32_t(clear);
    return Next(ip);
}
uintptr_t CrossableGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    return PushedInt(ip, d ? int32_t(d->crossable) : 0);
}
uintptr_t WallCosGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    return PushedFloat(ip, d ? d->wallCosAngle : 0.0f);
}
uintptr_t WallCosSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    float v;
    if (!SCR_PopFloat(v)) return Under(ip);
    if (d) d->wallCosAngle = v;
    return Next(ip);
}
uintptr_t MaxRecSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t v;
    if (!SCR_PopInt(v)) return Under(ip);
    // Only the low eight bits are kept, so 300 is stored as 44. ZdmCheckAndSet uses this value as
    // its number of tries, and with 0 it makes none and answers 0.
    if (d) d->maxRec = uint8_t(v);
    return Next(ip);
}
uintptr_t MaxStepGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    return PushedFloat(ip, d ? d->maxStep : 0.0f);
}
uintptr_t MaxStepSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    float v;
    if (!SCR_PopFloat(v)) return Under(ip);
    if (d) d->maxStep = v;
    return Next(ip);
}
uintptr_t ZdmFlagsSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape, set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set) || !SCR_PopInt(shape)) return Under(ip);
    // The sum is worked out in 32 bits and cut back to the shape's eight flag bits, so higher bits
    // in either argument have no effect.
    if (DYN_Shape* s = Shape(d, shape)) s->flags = uint8_t((s->flags | uint32_t(set)) & ~uint32_t(clear));
    return Next(ip);
}
uintptr_t ZdmFlagsGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    if (!SCR_PopInt(shape)) return Under(ip);
    const DYN_Shape* s = Shape(d, shape);
    // Minus one marks a missing shape, because 0 is a valid answer for a shape with no flags set.
    return PushedInt(ip, s ? int32_t(s->flags) : -1);
}
uintptr_t ZdmTypeGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    if (!SCR_PopInt(shape)) return Under(ip);
    const DYN_Shape* s = Shape(d, shape);
    // Minus one again, since 0 would read as a sphere.
    return PushedInt(ip, s ? int32_t(s->kind) : -1);
}
uintptr_t ZdmLocalPosSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    Vector3 v;
    if (!PopVector(v) || !SCR_PopInt(shape)) return Under(ip);
    // The kind is a plain byte, so a value beyond the three known kinds is possible; such a shape
    // keeps its centre, and the getter answers zero for it.
    if (DYN_Shape* s = Shape(d, shape); s && s->kind <= DYN_Ellipse) {
        s->centre = v;
        // The zone in set 0 is bounded from the shapes, so any change to a centre or size has to
        // be followed by a refresh, or the set would go on pairing the owner by its former extent.
        d->RefreshZoneBox();
        d->OnPlacementChanged();
    }
    return Next(ip);
}
uintptr_t ZdmLocalPosGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    if (!SCR_PopInt(shape)) return Under(ip);
    const DYN_Shape* s = Shape(d, shape);
    return PushedVector(ip, s && s->kind <= DYN_Ellipse ? s->centre : Vector3{});
}
// Sizes: a sphere's radius, a box about its centre, an ellipse's radii.
void Resize(DYN_Shape& s, const Vector3& v) {
    // Only x counts for a sphere; y and z are ignored.
    if (s.kind == DYN_Sphere) {
        s.size[0].x = v.x;
    } else if (s.kind == DYN_Box) {
        // The vector holds full edge lengths, and the corners are taken about the centre as it
        // stands at this call. Centre (0, 0, 1) with size (2, 2, 2) gives corners (-1, -1, 0) and
        // (1, 1, 2).
        s.size[0] = s.centre - v * 0.5f;
        s.size[1] = s.centre + v * 0.5f;
    } else if (s.kind == DYN_Ellipse) {
        s.size[0] = v;
    }
}
// Reduces a shape to one number: the radius of a sphere, the longest full edge of a box, the
// largest radius of an ellipse. A box from (-1, -1, 0) to (1, 1, 3) measures 3. An unknown kind
// gives -1, the same answer ZdmSizeGet has for a missing shape.
float Measure(const DYN_Shape& s) {
    if (s.kind == DYN_Sphere) return s.size[0].x;
    if (s.kind == DYN_Box) {
        const Vector3 e = s.size[1] - s.size[0];
        return std::max({e.x, e.y, e.z});
    }
    if (s.kind == DYN_Ellipse) return std::max({s.size[0].x, s.size[0].y, s.size[0].z});
    return -1.0f;
}
uintptr_t ZdmSizeSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    Vector3 v;
    if (!PopVector(v) || !SCR_PopInt(shape)) return Under(ip);
    if (DYN_Shape* s = Shape(d, shape)) {
        Resize(*s, v);
        d->RefreshZoneBox();
        d->OnPlacementChanged();
    }
    return Next(ip);
}
uintptr_t ZdmSizeGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    if (!SCR_PopInt(shape)) return Under(ip);
    const DYN_Shape* s = Shape(d, shape);
    return PushedFloat(ip, s ? Measure(*s) : -1.0f);
}
uintptr_t ZdmGlobalPosGet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    if (!SCR_PopInt(shape)) return Under(ip);
    const DYN_Shape* s = Shape(d, shape);
    OBJ* o = d ? d->OwnerObject() : nullptr;
    if (!s || !o || !o->transforms) return PushedVector(ip, {});
    // The transform must be brought up to date before Current is read, otherwise the result could
    // lag behind a move made earlier in the same step.
    OBJ_UpdateTransform(o);
    const mth::Transform& t = o->Current();
    // The shape's flag decides whether the owner's scale stretches the offset. With an unrotated
    // owner scaled by 2, a centre of (0, 0, 1) lands 2 above the owner's position, or 1 above it
    // when DYN_ShapeUnscaled is set.
    const mth::Matrix4& m = (s->flags & DYN_ShapeUnscaled) ? t.rotation : t.scaled;
    const Vector3 c = s->centre;
    d->RefreshZoneBox();
    // Vectors are rows here: each component of the centre weighs one row of the matrix, and the
    // translation is added last.
    return PushedVector(ip, m.Row(0) * c.x + m.Row(1) * c.y + m.Row(2) * c.z + t.position);
}
// The new face overlaps of a contact search from where the owner stands:
// the one whose stored place is nearest the owner, or none.
DYN_Report* NearestNewFaceOverlap(DYN_Dynamics* d, uint32_t& gatherFlags) {
    OBJ* o = d->OwnerObject();
    // Reports of earlier searches stay in the list, and passStart marks where the new ones begin,
    // so the loop below looks at this search alone.
    d->passStart = uint32_t(d->reports.size());
    gatherFlags = 0;
    d->GatherContacts(false, 0, gatherFlags);
    // Ends early when the search added nothing or did not raise bit 0 of the gather flags.
    if (d->reports.size() == d->passStart || !(gatherFlags & 0x1)) return nullptr;
    OBJ_UpdateTransform(o);
    const Vector3 at = o->Current().position;
    DYN_Report* best = nullptr;
    for (size_t i = d->passStart; i < d->reports.size(); ++i) {
        DYN_Report& r = d->reports[i];
        if (!(r.flags & DYN_ReportFaceOverlap)) continue;
        // Squared distances order the same way as true ones and save the roots. On a tie the
        // earlier report stays. The returned pointer leads into the reports vector, so it has to
        // be used before the next search can append to it.
        if (!best || mth::MTH_SqrDistance(r.transform.position, at) < mth::MTH_SqrDistance(best->transform.position, at))
            best = &r;
    }
    return best;
}
// Answers 1 when a search from the owner's present place finds a face overlap. The owner is not
// moved, but the reports found remain in the list.
uintptr_t ZdmTestCol(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    if (!SCR_PopInt(shape)) return Under(ip);
    if (!Shape(d, shape) || !d->OwnerObject()) return PushedInt(ip, 0);
    uint32_t flags = 0;
    DYN_Report* r = NearestNewFaceOverlap(d, flags);
    if (!r) return PushedInt(ip, 0);
    // This sets the mark on the report alone; reportState, the chosen links and chosenCount are
    // not touched here.
    r->chosen = 1;
    return PushedInt(ip, 1);
}
// Tries to give a shape a new size and centre where the owner stands. Each try searches for face
// overlaps: none means success and 1, otherwise the owner is pushed away and the search repeats,
// up to maxRec times. When the tries run out the answer is 0 and the owner goes back to its first
// position. The script's argument order is shape, size, position.
uintptr_t ZdmCheckAndSet(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t shape;
    Vector3 size, position;
    if (!PopVector(position) || !PopVector(size) || !SCR_PopInt(shape)) return Under(ip);
    DYN_Shape* s = Shape(d, shape);
    OBJ* o = d ? d->OwnerObject() : nullptr;
    if (!s || !o || !o->transforms) return PushedInt(ip, 0);
    OBJ_UpdateTransform(o);
    // These are read before the shape changes, as the length of each push and the way back both
    // depend on them.
    const float before = Measure(*s);
    const Vector3 centre = s->centre, place = o->Current().position;
    Resize(*s, size);
    s->centre = position;
    // The set must see the new size for the search to meet what it reaches.
    d->RefreshZoneBox();
    int32_t result = 0;
    // Success is seen only by a search that finds nothing. With maxRec at 5, an overlap in the
    // fifth search ends in failure, because the push that follows it is not checked by a sixth.
    for (uint32_t t = 0; t < d->maxRec && !result; ++t) {
        uint32_t flags = 0;
        DYN_Report* r = NearestNewFaceOverlap(d, flags);
        if (!r) {
            result = 1;
            break;
        }
        // Out of the face by the growth, toward the place the report found.
        const Vector3 at = o->Current().position;
        // Only the direction comes from the report; the length is the growth. A sphere going from
        // radius 0.5 to 0.8 moves the owner 0.3 per try.
        const Vector3 away = mth::MTH_Normalized(r->transform.position - at);
        OBJ_SetPosition(o, at + away * (size.x - before), true, true);
        OBJ_UpdateTransform(o);
        // Old and current position are made equal, so the push leaves no displacement between them
        // for the next search to take as a move.
        OBJ_GetOldTransform(o)->position = o->Current().position;
        r->chosen = 1;
    }
    if (!result) {
        OBJ_SetPosition(o, place, true, true);
        Resize(*s, {before, before, before});
        s->centre = centre;
    }
    d->RefreshZoneBox();
    d->OnPlacementChanged();
    return PushedInt(ip, result);
}
uintptr_t ReportGetV(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t n, mask, selector;
    // The script's order is report number, flag mask, selector. Number 0 is the newest chosen
    // report that matches the mask.
    if (!SCR_PopInt(selector) || !SCR_PopInt(mask) || !SCR_PopInt(n)) return Under(ip);
    const DYN_Report* r = d ? d->FindChosenReport(n, uint32_t(mask)) : nullptr;
    Vector3 v;
    // Selectors other than 0, 1 and 3 give the zero vector, as does a missing report.
    if (r) v = selector == 0 ? r->responseNormal : selector == 1 ? r->contactNormal : selector == 3 ? r->point : Vector3{};
    return PushedVector(ip, v);
}
uintptr_t ReportGetF(uint32_t* ip) {
    (void)Dyn();
    int32_t a, b, c;
    if (!SCR_PopInt(c) || !SCR_PopInt(b) || !SCR_PopInt(a)) return Under(ip);
    return PushedFloat(ip, 0.0f);
}
uintptr_t ReportGetI(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t n, mask, selector;
    if (!SCR_PopInt(selector) || !SCR_PopInt(mask) || !SCR_PopInt(n)) return Under(ip);
    const DYN_Report* r = d ? d->FindChosenReport(n, uint32_t(mask)) : nullptr;
    int32_t v = 0;
    if (r) {
        switch (selector) {
            // The flag word is passed on bit for bit, so a report with DYN_ReportFaceOverlap, the
            // top bit, reaches the script as a negative number; test it with masks, not by
            // comparing sizes.
            case 200: v = int32_t(r->flags); break;
            // Either material pointer of a report can be null, and 0 then stands in, as it does
            // for an unlisted selector such as 206.
            case 201: v = r->material ? int32_t(r->material->id) : 0; break;
            case 202: v = r->soundMaterial ? int32_t(r->soundMaterial->words[0]) : 0; break;
            case 203: v = r->material ? int32_t(r->material->words[0]) : 0; break;
            case 204: v = r->material ? int32_t(r->material->words[1]) : 0; break;
            case 205: v = r->material ? int32_t(r->material->words[2]) : 0; break;
            case 207: v = r->shape; break;
            default: break;
        }
    }
    return PushedInt(ip, v);
}
template <uint32_t Bit>
uintptr_t HasReport(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    // Reads the summary bits in reportState, not the reports themselves, so the Bit argument
    // follows the numbering there: 1 for wall, 2 for ground.
    return PushedInt(ip, d && (d->reportState & Bit) ? 1 : 0);
}
template <uint32_t Mask>
uintptr_t ReportNumber(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    int32_t n = 0;
    if (d)
        while (d->FindChosenReport(n, Mask)) ++n;
    return PushedInt(ip, n);
}
uintptr_t ReportsClean(uint32_t* ip) {
    if (DYN_Dynamics* d = Dyn()) d->ClearReports();
    return Next(ip);
}
uintptr_t ReportLinkTo(uint32_t* ip) {
    (void)Dyn();
    int32_t a;
    uint32_t ref;
    if (!SCR_PopWord(ref) || !SCR_PopInt(a)) return Under(ip);
    return Next(ip);
}
uintptr_t ReportResetLinkTo(uint32_t* ip) {
    (void)Dyn();
    int32_t a;
    if (!SCR_PopInt(a)) return Under(ip);
    return Next(ip);
}
DYN_Dynamics* FirstDynamics(OBJ* o) {
    if (!o) return nullptr;
    const int32_t slot = OBJ_FindComponentIndex(o, DYN_TypeKey, -1);
    MDF* c = slot < 0 ? nullptr : o->Component(uint32_t(slot));
    // The key is compared again before the cast, because static_cast does no check of its own.
    return c && c->typeKey == DYN_TypeKey ? static_cast<DYN_Dynamics*>(c) : nullptr;
}
// Fills the gap with the last entry instead of shifting the rest, so the order is not kept:
// removing A from A, B, C leaves C, B. One occurrence goes per call.
void RemoveFirst(std::vector<OBJ*>& list, const OBJ* o) {
    auto it = std::find(list.begin(), list.end(), o);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}
uintptr_t UnColAdd(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    // The reference is popped before either null test, so the stack is the same whichever way the
    // call ends.
    auto* other = static_cast<OBJ*>(SCR_PopObjectRef());
    if (!d || !other) return Next(ip);
    // Duplicates are not filtered, so an object added twice needs two removals. The list holds
    // bare pointers and does not own the objects.
    d->unCollide.push_back(other);
    // The exclusion is entered on both sides, since each component consults its own list. An
    // object without dynamics has no list, and then only this side records it.
    if (DYN_Dynamics* od = FirstDynamics(other); od && d->OwnerObject()) od->unCollide.push_back(d->OwnerObject());
    return Next(ip);
}
uintptr_t UnColRemove(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    auto* other = static_cast<OBJ*>(SCR_PopObjectRef());
    if (!d || !other) return Next(ip);
    RemoveFirst(d->unCollide, other);
    // Mirrors the addition. No test of the owner is needed: UnColAdd stores no null pointer, so
    // searching for one finds nothing of its making.
    if (DYN_Dynamics* od = FirstDynamics(other)) RemoveFirst(od->unCollide, d->OwnerObject());
    return Next(ip);
}
uintptr_t PosAfterDelay(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    float t;
    if (!SCR_PopFloat(t)) return Under(ip);
    OBJ* o = d ? d->OwnerObject() : nullptr;
    if (!o || !o->transforms) return PushedVector(ip, {});
    OBJ_UpdateTransform(o);
    // A forecast only: the component's position and speed are unchanged, and contacts play no
    // part, as no shapes are passed on. A default motion starting at rest is 19.62 lower after 2
    // seconds, half of 9.81 times 2 squared.
    return PushedVector(ip, DYN_IntegratePosition(d->motion, &o->Current(), t, o->Current().position, d->motion.speed));
}
uintptr_t Impulse(uint32_t* ip) {
    DYN_Dynamics* d = Dyn();
    float h, unused;
    Vector3 start, target;
    // The script's order is start, target, height and one more number, which is taken off the
    // stack and not used.
    if (!SCR_PopFloat(unused) || !SCR_PopFloat(h) || !PopVector(target) || !PopVector(start)) return Under(ip);
    if (!d) return PushedVector(ip, {});
    // A height above 0 asks for an arc over that apex; zero or a negative height asks for the
    // fastest launch.
    return PushedVector(ip, h > 0.0f ? DYN_LaunchSpeedOverApex(d->motion, start, target, h)
                                     : DYN_LaunchSpeedFastest(d->motion, start, target));
}
// The counterpart of Impulse for a motion given wholly by arguments, so no component is needed.
// The script's order is start, target, gravity, traction, friction, mass, height, flags, an object
// and a last number; the final two are popped and dropped.
uintptr_t MthImpulsionGet(uint32_t* ip) {
    float unused, mass, h;
    int32_t flags;
    Vector3 start, target, gravity, traction, friction;
    if (!SCR_PopFloat(unused)) return Under(ip);
    (void)SCR_PopObjectRef();
    if (!SCR_PopInt(flags) || !SCR_PopFloat(h) || !SCR_PopFloat(mass) || !PopVector(friction) || !PopVector(traction) ||
        !PopVector(gravity) || !PopVector(target) || !PopVector(start))
        return Under(ip);
    // Fields not assigned keep the defaults of DYN_Motion.
    DYN_Motion m;
    m.mass = mass, m.gravity = gravity, m.traction = traction, m.friction = friction, m.flags = uint32_t(flags);
    // Here only a height of exactly 0 selects the fastest launch; a negative one goes to the apex
    // function, unlike in Impulse.
    return PushedVector(ip, h == 0.0f ? DYN_LaunchSpeedFastest(m, start, target)
                                      : DYN_LaunchSpeedOverApex(m, start, target, h));
}
uintptr_t MthPosAfterDelayGet(uint32_t* ip) {
    float t, mass;
    int32_t flags;
    Vector3 pos, speed, gravity, traction, friction;
    // The object is the last argument, so it comes off first. The script's order is delay,
    // position, speed, gravity, traction, friction, mass, flags, object.
    auto* o = static_cast<OBJ*>(SCR_PopObjectRef());
    if (!SCR_PopInt(flags) || !SCR_PopFloat(mass) || !PopVector(friction) || !PopVector(traction) ||
        !PopVector(gravity) || !PopVector(speed) || !PopVector(pos) || !SCR_PopFloat(t))
        return Under(ip);
    DYN_Motion m;
    m.mass = mass, m.gravity = gravity, m.traction = traction, m.friction = friction, m.flags = uint32_t(flags);
    // Stays null without an object or its transforms, and the integration then runs with no owner
    // transform.
    const mth::Transform* owner = nullptr;
    if (o && o->transforms) {
        OBJ_UpdateTransform(o);
        owner = &o->Current();
    }
    return PushedVector(ip, DYN_IntegratePosition(m, owner, t, pos, speed));
}

using Row = SCR_LibraryRow;
// The numbers have gaps (6 is followed by 9, 18 by 30), so a row's number is not its place in the
// array.
const Row kRows[] = {
    {1, "DYN_TractionSet", &VecSet<&DYN_Motion::traction>},
    {2, "DYN_TractionGet", &VecGet<&DYN_Motion::traction>},
    {3, "DYN_ZDMFlagsSet", &ZdmFlagsSet},
    {4, "DYN_ZDMFlagsGet", &ZdmFlagsGet},
    {5, "DYN_FlagsSet", &FlagsSet},
    {6, "DYN_FlagsGet", &FlagsGet},
    {9, "DYN_GravitySet", &VecSet<&DYN_Motion::gravity>},
    {10, "DYN_GravityGet", &VecGet<&DYN_Motion::gravity>},
    {13, "DYN_Impulse", &Impulse},
    {14, "DYN_FrictionSet", &VecSet<&DYN_Motion::friction>},
    {15, "DYN_PosAfterDelayGet", &PosAfterDelay},
    {16, "DYN_FrictionGet", &VecGet<&DYN_Motion::friction>},
    {17, "MTH_ImpulsionGet", &MthImpulsionGet},
    {18, "MTH_PosAfterDelayGet", &MthPosAfterDelayGet},
    {30, "DYN_SpeedSet", &VecSet<&DYN_Motion::speed>},
    {31, "DYN_SpeedGet", &VecGet<&DYN_Motion::speed>},
    {34, "DYN_MassSet", &FloatSet<&DYN_Motion::mass>},
    {35, "DYN_MassGet", &MassGet},
    {50, "DYN_FrictionModel_MinSpeedSet", &FloatSet<&DYN_Motion::minSpeed>},
    {51, "DYN_FrictionModel_MinTractionSet", &FloatSet<&DYN_Motion::minTraction>},
    {52, "DYN_FrictionModel_TimeToStopSet", &FloatSet<&DYN_Motion::timeToStop>},
    {100, "DYN_CrossableGet", &CrossableGet},
    {102, "DYN_CrossableSet", &CrossableSet},
    {112, "DYN_WallCosAngleGet", &WallCosGet},
    {113, "DYN_WallCosAngleSet", &WallCosSet},
    {114, "DYN_MaxRecSet", &MaxRecSet},
    {115, "DYN_MaxStepGet", &MaxStepGet},
    {116, "DYN_MaxStepSet", &MaxStepSet},
    {150, "DYN_ReportLinkTo", &ReportLinkTo},
    {151, "DYN_ReportResetLinkTo", &ReportResetLinkTo},
    {200, "DYN_ReportGetV", &ReportGetV},
    {201, "DYN_ReportGetF", &ReportGetF},
    {202, "DYN_ReportGetI", &ReportGetI},
    {203, "DYN_HasWallReport", &HasReport<1>},
    {204, "DYN_HasGroundReport", &HasReport<2>},
    {206, "DYN_WallReportNumberGet", &ReportNumber<DYN_ReportWall>},
    {207, "DYN_GroundReportNumberGet", &ReportNumber<DYN_ReportGround>},
    {208, "DYN_ReportsClean", &ReportsClean},
    {251, "DYN_ZDMLocalPosSet", &ZdmLocalPosSet},
    {252, "DYN_ZDMLocalPosGet", &ZdmLocalPosGet},
    {253, "DYN_ZDMGlobalPosGet", &ZdmGlobalPosGet},
    {254, "DYN_ZDMSizeSet", &ZdmSizeSet},
    {255, "DYN_ZDMSizeGet", &ZdmSizeGet},
    {256, "DYN_ZDMTypeGet", &ZdmTypeGet},
    {257, "DYN_ZDMCheckAndSet", &ZdmCheckAndSet},
    {258, "DYN_ZDMTestCol", &ZdmTestCol},
    {300, "DYN_UnColAdd", &UnColAdd},
    {301, "DYN_UnColRemove", &UnColRemove},
};
// Adding or dropping a row stops the build until this count is changed too, which catches a row
// lost by accident.
static_assert(sizeof kRows / sizeof kRows[0] == 48);

}  // namespace

void DYN_RegisterLibrary() {
    // The key is the one Dyn looks its target up by, so the rows and the component type they act
    // on stay matched.
    SCR_RegisterLibraryRows(kRows, DYN_TypeKey);
}

// The virtual hook only forwards, so the same registration can also be run without an instance.
void DYN_Dynamics::RegisterScriptLibrary() { DYN_RegisterLibrary(); }
