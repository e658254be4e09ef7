// VIS_: the visual component's script library. Every change the renderer
// must see goes out as a queued command on the renderer's list, so a getter
// right after a setter answers the old value until the list has run; the
// morph settings and lattice points are written directly, as scripts have
// always done.

#include "modifiers/visual/VisualLibrary.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bv/BoundingVolume.h"
#include "kernel/EngineKernel.h"
#include "kernel/ViewportProject.h"
#include "modifiers/visual/MaterialLibrary.h"
#include "modifiers/visual/VisualModifier.h"
#include "render/visuals/FfdModifier.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/MorphModifier.h"
#include "script/lib/ScriptText.h"
#include "script/lib/Stubs.h"
#include "world/Object.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"

namespace {

using scr::Full;
using scr::Under;
using Stub = SCR_StubPush;

// Gives scripts control of a visual component: its draw settings, bounds, morph channels and
// lattice points. The work is done in VIS_ functions that take the component first and accept
// null, so most of them can be called natively as well as from scripts. Thin handlers below fetch
// the component with Vis, pop the arguments last to first, call the matching function and push its
// answer. Modifier words given by scripts pass through OwnModifier before they are used, and the
// table at the end ties names, handlers and native entries together.
uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
// A failed push means there is no room for the answer, so the handler returns Full instead of
// stepping on.
uintptr_t PushedInt(uint32_t* ip, uint32_t v) { return SCR_PushInt(int32_t(v)) ? Next(ip) : Full(ip); }
uintptr_t PushedFloat(uint32_t* ip, float v) { return SCR_PushFloat(v) ? Next(ip) : Full(ip); }

// May be null; the handlers pass the result on unchecked because the VIS_ functions test it.
VIS_VisualModifier* Vis() { return SCR_TypeTarget<VIS_VisualModifier>(VIS_TypeKey); }

}  // namespace

// Natives: the component first, then the script's arguments. A null
// component does nothing and answers the neutral value.
void VIS_DrawMaskSet(VIS_VisualModifier* v, uint32_t set, uint32_t clear) {
    // Clear is applied last and wins over set: flags 0x1 with set 0x6 and clear 0x4 give 0x7, then
    // 0x3. Bits named in neither mask keep their value.
    if (v) Z3D_QueueSetRenderFlags(&v->instance, (set | v->instance.renderFlags) & ~clear);
}
uint32_t VIS_DrawMaskGet(const VIS_VisualModifier* v) { return v ? v->instance.renderFlags : 0; }
void VIS_ZListOrderSet(VIS_VisualModifier* v, uint32_t order) {
    // Orders run from 0 to 7 and larger ones are held at 7. The value is unsigned, so a script's
    // -1 arrives as 4294967295 and also becomes 7.
    if (v) Z3D_QueueGeometricMode(&v->instance, order >= 8 ? 7 : order);
}
uint32_t VIS_ZListOrderGet(const VIS_VisualModifier* v) { return v ? v->instance.drawingLayer : 0; }
void VIS_InstanceColorSet(VIS_VisualModifier* v, uint32_t colour) {
    if (v) Z3D_QueueGeometricParam83(&v->instance, colour);
}
uint32_t VIS_InstanceColorGet(const VIS_VisualModifier* v) { return v ? v->instance.param83 : 0; }
// Queued like the other settings: the render thread may be reading the vector.
void VIS_InstanceExtraSet(VIS_VisualModifier* v, float x, float y, float z) {
    // The three floats are packed together so that they go out in a single queue call, not one by
    // one.
    const float extra[3] = {x, y, z};
    if (v) Z3D_QueueGeometricParam82(&v->instance, extra);
}
float VIS_InstanceExtraGet(const VIS_VisualModifier* v, int axis) {
    // The axis is checked before it indexes the three-element vector; anything outside 0 to 2
    // answers 0.
    return v && axis >= 0 && axis < 3 ? v->instance.vector82[axis] : 0.0f;
}
void VIS_SetInstanceElementMask(VIS_VisualModifier* v, uint32_t mask) {
    if (v) Z3D_QueueGeometricParam96(&v->instance, mask);
}
uint32_t VIS_GetInstanceElementMask(const VIS_VisualModifier* v) { return v ? v->instance.entryMask : 0; }
void VIS_SetViewportVisibility(VIS_VisualModifier* v, uint32_t value, uint32_t mask) {
    // The component applies this itself rather than having the change queued from here.
    if (v) v->SetViewportVisibility(value, mask);
}
// Three occlusion bits a viewport; the third says the visual passed the test.
uint32_t VIS_GetOcclusionVisibility(const VIS_VisualModifier* v, int32_t viewport) {
    // Five viewports, 0 to 4, use bits 0 to 14. The check also keeps a negative index from giving
    // a negative shift.
    if (!v || viewport < 0 || viewport > 4) return 0;
    // Viewport 0 reads bit 2, viewport 1 bit 5 and viewport 4 bit 14; the answer is 0 or 1.
    return (uint32_t(v->instance.viewportVisibility) >> (3 * viewport + 2)) & 1u;
}

// A corner or the centre of the geometry's box; the zero vector without one.
enum class VIS_BoxPoint { Maximum, Minimum, Centre };
mth::Vector3 VIS_BoxPointGet(const VIS_VisualModifier* v, VIS_BoxPoint which) {
    const Z3D_VisualResource* g = v ? v->instance.resource : nullptr;
    // A geometry can exist without a bounding volume, so both are tested before the box is asked
    // for.
    if (!g || !g->boundingVolume) return {};
    mth::Box b;
    g->boundingVolume->GetBox(b);
    switch (which) {
        case VIS_BoxPoint::Maximum: return b.maximum;
        case VIS_BoxPoint::Minimum: return b.minimum;
        // Leaves the switch for the midpoint below, which is also what any value outside the enum
        // would reach.
        case VIS_BoxPoint::Centre: break;
    }
    // Halfway along each axis: a box from x = -2 to x = 6 has its centre at x = 2.
    return {(b.minimum.x + b.maximum.x) * 0.5f, (b.minimum.y + b.maximum.y) * 0.5f,
            (b.minimum.z + b.maximum.z) * 0.5f};
}

// The geometry's resource key; 0xFFFFFFFF without a geometry.
uint32_t VIS_GeoGetKey(const VIS_VisualModifier* v) {
    const Z3D_VisualResource* g = v ? v->instance.resource : nullptr;
    if (!g) return 0xFFFFFFFFu;
    const loa::Interface* loader = loa::GetInterface();
    // A missing loader answers the same value as a missing geometry, so a caller cannot tell the
    // two apart.
    return loader ? loader->GetKey(g) : 0xFFFFFFFFu;
}

int32_t VIS_BVView3Dto2DRect(VIS_VisualModifier* v, int32_t viewport, mth::Vector3* min, mth::Vector3* max) {
    OBJ* o = v ? v->OwnerObject() : nullptr;
    // The volume is in the component's local space, which is why the owner's transform is needed
    // for the projection.
    const BoundingVolume* volume = v ? v->LocalVolume() : nullptr;
    // Script indexes are outside input: only the kernel's records are read.
    const ENG_Viewport* view = ENG_GetViewport(viewport);
    // These early exits leave min and max as the caller passed them, so read them only when the
    // answer is 1.
    if (!o || !o->transforms || !volume || !view) return 0;
    // The transform must be brought up to date before Current is read, or the box could be
    // projected from where the object used to be.
    OBJ_UpdateTransform(o);
    mth::Box box;
    volume->GetBox(box);
    return ENG_ProjectBounds(*view, box, o->Current(), min, max) ? 1 : 0;
}

uint32_t VIS_GetElementMaskFromName(const VIS_VisualModifier* v, const char* name) {
    // Level -1 asks for the current geometry rather than a given level. Without a geometry or a
    // name the mask is 0.
    const Z3D_geometric* g = v ? v->GeometryAt(-1) : nullptr;
    return g && name ? g->GetEntryMaskByName(name) : 0;
}

Z3D_GeometryModifier* VIS_GOMGetIdLOD(const VIS_VisualModifier* v, int32_t type, int32_t n, int32_t level) {
    const Z3D_geometric* g = v ? v->GeometryAt(level) : nullptr;
    // Both numbers are signed in scripts, so negative ones are refused before the casts would turn
    // them into huge unsigned values. The level is left for GeometryAt to judge.
    return g && type >= 0 && n >= 0 ? g->FindModifier(uint32_t(type), uint32_t(n)) : nullptr;
}
Z3D_GeometryModifier* VIS_GOMIdGet(const VIS_VisualModifier* v, int32_t type, int32_t n) {
    // Level -1 means the geometry in current use, so the answer can differ from one taken for a
    // fixed level.
    return VIS_GOMGetIdLOD(v, type, n, -1);
}

namespace {

// A modifier word from a script names one only when it lies on one of the
// visual's own geometries (compared, never followed) and is of the kind.
template <typename Kind>
Kind* OwnModifier(const VIS_VisualModifier* v, const void* gom) {
    if (!v || !gom) return nullptr;
    // The current geometry, then the levels; a plain geometry is all of them.
    const Z3D_geometric* walked[7] = {};
    for (int32_t level = -1; level <= 5; ++level) {
        const Z3D_geometric* g = v->GeometryAt(level);
        // The null test has to come first, since the unused slots are null too. A geometry already
        // walked is skipped, so a plain one that answers for every level is searched once.
        if (!g || std::find(std::begin(walked), std::end(walked), g) != std::end(walked)) continue;
        walked[level + 1] = g;
        // The loop follows the geometry's own list and compares addresses. The script's word is
        // never dereferenced, so a stale or invented value simply finds nothing; on a match, a
        // wrong kind answers null at once.
        for (Z3D_GeometryModifier* m = g->modifiers; m; m = m->next)
            if (m == gom) return m->GetType() == Kind::Type ? static_cast<Kind*>(m) : nullptr;
    }
    return nullptr;
}

// The instance's channels of the morph modifier the word names, when it is
// one of its own.
Z3D_MorphChannels* Channels(VIS_VisualModifier* v, const void* gom) {
    const Z3D_MorphModifier* m = OwnModifier<Z3D_MorphModifier>(v, gom);
    // The channels are looked up on the instance, not on the modifier, so the modifier serves only
    // as a key here. The result is tested again by the callers.
    return m ? Z3D_GetMorphChannels(&v->instance, m) : nullptr;
}

bool InLattice(const Z3D_FFDModifier* f, int32_t i, int32_t j, int32_t k) {
    // Each index must lie below its own dimension, so a dimension of zero refuses every index. The
    // point count must also match: a 3 by 4 by 5 lattice needs exactly 60 points, or none may be
    // read or written.
    return f && i >= 0 && j >= 0 && k >= 0 && i < f->nx && j < f->ny && k < f->nz &&
           f->controlPoints.size() == size_t(f->nx) * f->ny * f->nz;
}

}  // namespace

// Written directly, as the scripts' morph settings are.
void VIS_GOMMorphFactorSet(VIS_VisualModifier* v, const void* gom, float factor) {
    // An unknown modifier word leaves everything unchanged, and the caller is not told.
    if (Z3D_MorphChannels* c = Channels(v, gom)) c->factor = factor;
}
float VIS_GOMMorphFactorGet(VIS_VisualModifier* v, const void* gom) {
    const Z3D_MorphChannels* c = Channels(v, gom);
    // Zero can be a real factor or the answer for an unknown modifier.
    return c ? c->factor : 0.0f;
}
void VIS_GOMMorphTargetSet(VIS_VisualModifier* v, const void* gom, int32_t channel, int32_t target, float weight) {
    Z3D_MorphChannels* c = Channels(v, gom);
    // The channel is checked for a negative value before the unsigned compare, and it must fit the
    // fixed Count of slots.
    if (!c || channel < 0 || uint32_t(channel) >= Z3D_MorphChannels::Count) return;
    c->targets[channel] = target;
    c->weights[channel] = weight;
    // The count only grows. With a count of 1, setting channel 3 gives max(1, 4) = 4, and setting
    // channel 0 afterwards keeps 4. Channels skipped on the way up count as in use with whatever
    // they already held.
    c->channelCount = std::max(c->channelCount, uint32_t(channel) + 1);
}
uint32_t VIS_GOMMorphNbTargetsGet(const VIS_VisualModifier* v, const void* gom) {
    // The number of targets comes from the modifier itself, so no channels are needed to answer
    // it.
    const Z3D_MorphModifier* m = OwnModifier<Z3D_MorphModifier>(v, gom);
    return m ? uint32_t(m->targets.size()) : 0;
}

uint32_t VIS_GOMFFDSizeGet(const VIS_VisualModifier* v, const void* gom, int32_t axis) {
    const Z3D_FFDModifier* f = OwnModifier<Z3D_FFDModifier>(v, gom);
    if (!f || axis < 0 || axis > 2) return 0;
    // Axes 0, 1 and 2 give the number of control points along i, j and k, the upper limits that
    // InLattice applies.
    const uint8_t sizes[3] = {f->nx, f->ny, f->nz};
    return sizes[axis];
}
mth::Vector3 VIS_GOMFFDCtrlPointGet(const VIS_VisualModifier* v, const void* gom, int32_t i, int32_t j, int32_t k) {
    Z3D_FFDModifier* f = OwnModifier<Z3D_FFDModifier>(v, gom);
    // A word that names no lattice of this visual, or an index outside it, answers the zero
    // vector, which a real point may hold too.
    if (!InLattice(f, i, j, k)) return {};
    const Z3D_Vec3f& p = f->ControlPoint(uint32_t(i), uint32_t(j), uint32_t(k));
    return {p.x, p.y, p.z};
}
void VIS_GOMFFDCtrlPointSet(const VIS_VisualModifier* v, const void* gom, int32_t i, int32_t j, int32_t k,
                            const mth::Vector3& point) {
    Z3D_FFDModifier* f = OwnModifier<Z3D_FFDModifier>(v, gom);
    // The point belongs to the modifier on the geometry, not to the instance, so other visuals
    // using the same geometry see the change as well. That is also why a const component is enough
    // here.
    if (InLattice(f, i, j, k)) f->ControlPoint(uint32_t(i), uint32_t(j), uint32_t(k)) = {point.x, point.y, point.z};
}

namespace {

template <VIS_BoxPoint Which>
uintptr_t BoxPointGet(uint32_t* ip) {
    // The point is chosen at compile time, so one handler serves the three box rows without
    // popping anything.
    return scr::Push(VIS_BoxPointGet(Vis(), Which)) ? Next(ip) : Full(ip);
}

uintptr_t DrawMaskSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t set, clear;
    // The script gives set and then clear, so clear is on top and comes off first.
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    VIS_DrawMaskSet(v, uint32_t(set), uint32_t(clear));
    return Next(ip);
}
uintptr_t DrawMaskGet(uint32_t* ip) { return PushedInt(ip, VIS_DrawMaskGet(Vis())); }

// A setter of one word.
template <void (*Set)(VIS_VisualModifier*, uint32_t)>
uintptr_t WordSet(uint32_t* ip) {
    // The native function is a template argument, so each row of this shape gets its own handler
    // without more code.
    VIS_VisualModifier* v = Vis();
    int32_t w;
    if (!SCR_PopInt(w)) return Under(ip);
    // The popped word is signed, but its bits pass unchanged into the unsigned parameter, so masks
    // and colours with the top bit set survive.
    Set(v, uint32_t(w));
    return Next(ip);
}
template <uint32_t (*Get)(const VIS_VisualModifier*)>
uintptr_t WordGet(uint32_t* ip) {
    // The unsigned answer goes back as a signed word with the same bits; 0xFFFFFFFF from
    // VIS_GeoGetKey reads as -1 in a script.
    return PushedInt(ip, Get(Vis()));
}
uintptr_t ExtraSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    float x, y, z;
    // The pops run z, y, x to undo the order of the script's arguments.
    if (!SCR_PopFloat(z) || !SCR_PopFloat(y) || !SCR_PopFloat(x)) return Under(ip);
    VIS_InstanceExtraSet(v, x, y, z);
    return Next(ip);
}
template <int Axis>
uintptr_t ExtraGet(uint32_t* ip) {
    // The axis is fixed by the row, so the range check in VIS_InstanceExtraGet always passes here.
    return PushedFloat(ip, VIS_InstanceExtraGet(Vis(), Axis));
}
uintptr_t ViewportVisibilitySet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t value, mask;
    // The mask lies above the value. Swapping these pops would exchange the two without any error.
    if (!SCR_PopInt(mask) || !SCR_PopInt(value)) return Under(ip);
    VIS_SetViewportVisibility(v, uint32_t(value), uint32_t(mask));
    return Next(ip);
}
uintptr_t OcclusionVisibilityGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t viewport;
    if (!SCR_PopInt(viewport)) return Under(ip);
    // A viewport outside the range is not a stack error: the script gets 0 and carries on.
    return PushedInt(ip, VIS_GetOcclusionVisibility(v, viewport));
}

uintptr_t View3Dto2DRect(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    // Starts at 0, the answer for a projection that could not be made.
    int32_t viewport, inside = 0;
    uint8_t *min, *max;
    if (!scr::PopViewportRect(viewport, min, max)) return Under(ip);
    {
        // The inner block ends the lives of both vectors before the answer is pushed, so whatever
        // they do on destruction is done by then.
        scr::OutVector a(min), b(max);
        inside = VIS_BVView3Dto2DRect(v, viewport, &a.v, &b.v);
    }
    return PushedInt(ip, uint32_t(inside));
}

uintptr_t ElementMaskFromName(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    uint32_t word;
    if (!SCR_PopWord(word)) return Under(ip);
    const SCR_NarrowText t = SCR_ResolveText(word);
    // The resolved text comes as a pointer with a length, while the lookup needs a terminated
    // string, hence the copy. Text that cannot be resolved gives an empty name.
    const std::string name = t.text ? std::string(t.text, SCR_TextLength(t)) : std::string();
    // The test is on the text, not on the name, so an unresolved word answers 0 without a lookup.
    return PushedInt(ip, t.text ? VIS_GetElementMaskFromName(v, name.c_str()) : 0);
}

// A modifier that was not found is pushed as a null object, so the script still gets its one
// answer.
bool PushModifier(const Z3D_GeometryModifier* m) { return scr::PushObject(m); }

uintptr_t GomIdGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t type, n;
    // The number n lies above the type, as the script passes the type first.
    if (!SCR_PopInt(n) || !SCR_PopInt(type)) return Under(ip);
    return PushModifier(VIS_GOMIdGet(v, type, n)) ? Next(ip) : Full(ip);
}
uintptr_t GomGetIdLod(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t type, n, level;
    // The level is the last argument and comes off first; after it the order is the same as in
    // GomIdGet.
    if (!SCR_PopInt(level) || !SCR_PopInt(n) || !SCR_PopInt(type)) return Under(ip);
    return PushModifier(VIS_GOMGetIdLOD(v, type, n, level)) ? Next(ip) : Full(ip);
}

// The gom word, with Ignored words between it and the arguments after it.
template <int Ignored>
bool PopGom(const void*& gom) {
    // These words lie above the gom word and must be taken off to reach it. With Ignored = 2 and
    // the stack gom, a, b, the loop drops b and a.
    for (int i = 0; i < Ignored; ++i) {
        uint32_t w;
        if (!SCR_PopWord(w)) return false;
    }
    uint32_t word;
    if (!SCR_PopWord(word)) return false;
    // Decoding only turns the word into an address to compare. OwnModifier must accept it before
    // anyone reads through it, and gom is left unset when a pop fails.
    gom = PTR32_Decode<const void>(word);
    return true;
}

template <int Ignored>
uintptr_t MorphFactorSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    float factor;
    const void* gom;
    // The factor comes off first, then any ignored words, then the gom. VIS_GOMMorphSetFactor uses
    // Ignored = 2 and VIS_GOMMorphFactorSet uses 0, and both end in the same native function.
    if (!SCR_PopFloat(factor) || !PopGom<Ignored>(gom)) return Under(ip);
    VIS_GOMMorphFactorSet(v, gom, factor);
    return Next(ip);
}
template <int Ignored>
uintptr_t MorphFactorGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    const void* gom;
    // A getter has no argument above the ignored words, so PopGom starts directly on them.
    if (!PopGom<Ignored>(gom)) return Under(ip);
    return PushedFloat(ip, VIS_GOMMorphFactorGet(v, gom));
}
template <int Ignored>
uintptr_t MorphTargetSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t channel, target;
    float weight;
    const void* gom;
    // The || chain fixes the order weight, target, channel, gom and stops at the first failure, so
    // nothing is written from a half-read call.
    if (!SCR_PopFloat(weight) || !SCR_PopInt(target) || !SCR_PopInt(channel) || !PopGom<Ignored>(gom))
        return Under(ip);
    VIS_GOMMorphTargetSet(v, gom, channel, target, weight);
    return Next(ip);
}
uintptr_t MorphTargetCount(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    const void* gom;
    // Takes the gom alone, and serves both the row VIS_GOMMorphGetNbData and the row
    // VIS_GOMMorphNbTargetsGet.
    if (!PopGom<0>(gom)) return Under(ip);
    return PushedInt(ip, VIS_GOMMorphNbTargetsGet(v, gom));
}

uintptr_t FfdSizeGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t axis;
    const void* gom;
    // An axis outside 0 to 2 is still a complete call and answers 0; only a short stack returns
    // Under.
    if (!SCR_PopInt(axis) || !PopGom<0>(gom)) return Under(ip);
    return PushedInt(ip, VIS_GOMFFDSizeGet(v, gom, axis));
}
bool PopLatticeIndex(const void*& gom, int32_t& i, int32_t& j, int32_t& k) {
    // The && chain runs left to right, which gives the needed order k, j, i, gom. Both lattice
    // handlers depend on it, so their scripts must pass the gom and the indexes alike.
    return SCR_PopInt(k) && SCR_PopInt(j) && SCR_PopInt(i) && PopGom<0>(gom);
}
uintptr_t FfdPointGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t i, j, k;
    const void* gom;
    if (!PopLatticeIndex(gom, i, j, k)) return Under(ip);
    // The answer is a whole vector, pushed in one step, so Full is returned if that push fails.
    return scr::Push(VIS_GOMFFDCtrlPointGet(v, gom, i, j, k)) ? Next(ip) : Full(ip);
}
uintptr_t FfdPointSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    mth::Vector3 point;
    int32_t i, j, k;
    const void* gom;
    // The point follows the indexes in the script's call, so it must be off the stack before
    // PopLatticeIndex can find them.
    if (!scr::Pop(point) || !PopLatticeIndex(gom, i, j, k)) return Under(ip);
    VIS_GOMFFDCtrlPointSet(v, gom, i, j, k, point);
    return Next(ip);
}

// Kept for old scripts: their arguments are taken and nothing changes.
template <uint32_t... Sizes>
constexpr SCR_EvalFn Ignored = &SCR_eval_TypeStub<Stub::Nothing, Sizes...>;
// For old functions that return a number: the listed arguments are taken and a zero is pushed, so
// the caller finds the answer it expects. Sizes has one entry for each argument.
template <uint32_t... Sizes>
constexpr SCR_EvalFn IgnoredZero = &SCR_eval_TypeStub<Stub::Zero, Sizes...>;
// The same for functions that return a vector, which need a zero vector in place of a single zero.
template <uint32_t... Sizes>
constexpr SCR_EvalFn IgnoredVector = &SCR_eval_TypeStub<Stub::ZeroVector, Sizes...>;

// Each row writes out its id, script name, handler and native entry; the ids do not follow the
// array order, as 406 comes before 2. Two names may share a handler, as rows 5 and 14 do. The
// native entry is null where no VIS_ function has the same arguments, for example the forms with
// two ignored words or a fixed axis. For the rows without an effect, the size list must match what
// old scripts pass, or the stack is left uneven.
const SCR_LibraryRow kRows[] = {
    {1, "VIS_DrawMaskSet", &DrawMaskSet, SCR_NativeEntry(&VIS_DrawMaskSet)},
    {5, "VIS_GOMGetId", &GomIdGet, SCR_NativeEntry(&VIS_GOMIdGet)},
    {6, "VIS_GOMMorphSetFactor", &MorphFactorSet<2>, nullptr},
    {8, "VIS_GOMMorphGetFactor", &MorphFactorGet<2>, nullptr},
    {10, "VIS_GOMMorphGetNbData", &MorphTargetCount, SCR_NativeEntry(&VIS_GOMMorphNbTargetsGet)},
    {12, "VIS_GOMMorphSetChannelData", &MorphTargetSet<2>, nullptr},
    {14, "VIS_GOMIdGet", &GomIdGet, SCR_NativeEntry(&VIS_GOMIdGet)},
    {25, "VIS_BVView3Dto2DRect", &View3Dto2DRect, SCR_NativeEntry(&VIS_BVView3Dto2DRect)},
    {32, "VIS_GOMGetIdLOD", &GomGetIdLod, SCR_NativeEntry(&VIS_GOMGetIdLOD)},
    {35, "VIS_GOMMorphFactorSet", &MorphFactorSet<0>, SCR_NativeEntry(&VIS_GOMMorphFactorSet)},
    {36, "VIS_GOMMorphFactorGet", &MorphFactorGet<0>, SCR_NativeEntry(&VIS_GOMMorphFactorGet)},
    {37, "VIS_GOMMorphTargetSet", &MorphTargetSet<0>, SCR_NativeEntry(&VIS_GOMMorphTargetSet)},
    {38, "VIS_GOMMorphNbTargetsGet", &MorphTargetCount, SCR_NativeEntry(&VIS_GOMMorphNbTargetsGet)},
    {250, "VIS_GOMFFDSizeGet", &FfdSizeGet, SCR_NativeEntry(&VIS_GOMFFDSizeGet)},
    {251, "VIS_GOMFFDCtrlPointGet", &FfdPointGet, SCR_NativeEntry(&VIS_GOMFFDCtrlPointGet)},
    {252, "VIS_GOMFFDCtrlPointSet", &FfdPointSet, SCR_NativeEntry(&VIS_GOMFFDCtrlPointSet)},
    {406, "VIS_GetElementMaskFromName", &ElementMaskFromName, SCR_NativeEntry(&VIS_GetElementMaskFromName)},
    {2, "VIS_DrawMaskGet", &DrawMaskGet, SCR_NativeEntry(&VIS_DrawMaskGet)},
    {19, "VIS_BVMaxGet", &BoxPointGet<VIS_BoxPoint::Maximum>, nullptr},
    {20, "VIS_BVMinGet", &BoxPointGet<VIS_BoxPoint::Minimum>, nullptr},
    {34, "VIS_BVCenterGet", &BoxPointGet<VIS_BoxPoint::Centre>, nullptr},
    {29, "VIS_ZListOrderSet", &WordSet<&VIS_ZListOrderSet>, SCR_NativeEntry(&VIS_ZListOrderSet)},
    {30, "VIS_ZListOrderGet", &WordGet<&VIS_ZListOrderGet>, SCR_NativeEntry(&VIS_ZListOrderGet)},
    {40, "VIS_GeoGetKey", &WordGet<&VIS_GeoGetKey>, SCR_NativeEntry(&VIS_GeoGetKey)},
    {41, "VIS_InstanceColorSet", &WordSet<&VIS_InstanceColorSet>, SCR_NativeEntry(&VIS_InstanceColorSet)},
    {42, "VIS_InstanceColorGet", &WordGet<&VIS_InstanceColorGet>, SCR_NativeEntry(&VIS_InstanceColorGet)},
    {43, "VIS_InstanceExtraSet", &ExtraSet, SCR_NativeEntry(&VIS_InstanceExtraSet)},
    {44, "VIS_InstanceExtraGetX", &ExtraGet<0>, nullptr},
    {45, "VIS_InstanceExtraGetY", &ExtraGet<1>, nullptr},
    {46, "VIS_InstanceExtraGetZ", &ExtraGet<2>, nullptr},
    {407, "VIS_SetInstanceElementMask", &WordSet<&VIS_SetInstanceElementMask>, SCR_NativeEntry(&VIS_SetInstanceElementMask)},
    {408, "VIS_GetInstanceElementMask", &WordGet<&VIS_GetInstanceElementMask>, SCR_NativeEntry(&VIS_GetInstanceElementMask)},
    {591, "VIS_SetViewportVisibility", &ViewportVisibilitySet, SCR_NativeEntry(&VIS_SetViewportVisibility)},
    {602, "VIS_GetOcclusionVisibility", &OcclusionVisibilityGet, SCR_NativeEntry(&VIS_GetOcclusionVisibility)},
    // Registered without an effect.
    {3, "VIS_RLIFactorSet", Ignored<4, 4>, nullptr},
    {4, "VIS_RLIFactorGet", IgnoredZero<4>, nullptr},
    {7, "VIS_GOMMorphSetProg", Ignored<4, 4, 4>, nullptr},
    {9, "VIS_GOMMorphGetProg", IgnoredZero<4, 4>, nullptr},
    {11, "VIS_GOMMorphGetNbChannel", IgnoredZero<4>, nullptr},
    {15, "VIS_GOMMorphSetBlendCurve", Ignored<4, 4, 4>, nullptr},
    {16, "VIS_GOMMorphCopyLayer", Ignored<4, 4, 4, 4>, nullptr},
    {17, "VIS_GOMMorphCopyAllLayers", Ignored<4, 4, 4>, nullptr},
    {18, "VIS_GOMMorphSetAllProg", Ignored<4, 4>, nullptr},
    {23, "VIS_RLIAlphaBlendGet", IgnoredZero<>, nullptr},
    {24, "VIS_RLIAlphaBlendSet", Ignored<4>, nullptr},
    {28, "VIS_GOMMorphSetChannelFactor", Ignored<4, 4, 4, 4, 4>, nullptr},
    {31, "VIS_ShadowColorSet", Ignored<4>, nullptr},
    {300, "VIS_GeoNumPointsGet", IgnoredZero<>, nullptr},
    {301, "VIS_GeoPointGet", IgnoredVector<4>, nullptr},
    {302, "VIS_GeoNumUVsGet", IgnoredZero<>, nullptr},
    {303, "VIS_GeoUVGet", IgnoredVector<4>, nullptr},
    {304, "VIS_GeoNumElementsGet", IgnoredZero<>, nullptr},
    {305, "VIS_GeoElementIDGet", IgnoredZero<4>, nullptr},
    {306, "VIS_GeoElementNumTrianglesGet", IgnoredZero<4>, nullptr},
    {307, "VIS_GeoElementTriangleGetPointsIndex", Ignored<4, 4, 4, 4, 4>, nullptr},
    {308, "VIS_GeoElementTriangleGetUVsIndex", Ignored<4, 4, 4, 4, 4>, nullptr},
    {400, "VIS_GeoEditStart", Ignored<>, nullptr},
    {401, "VIS_GeoEditStop", Ignored<>, nullptr},
    {402, "VIS_GeoCleanAll", Ignored<>, nullptr},
    {403, "VIS_GeoComputeNormals", Ignored<>, nullptr},
    {404, "VIS_GeoComputeData", Ignored<>, nullptr},
    {405, "VIS_GeoComputeGMat", Ignored<>, nullptr},
    {500, "VIS_GeoVertexAdd", IgnoredZero<12>, nullptr},
    {501, "VIS_GeoVertexSet", Ignored<4, 12>, nullptr},
    {502, "VIS_GeoVertexDel", Ignored<4>, nullptr},
    {503, "VIS_GeoVertexDelSel", Ignored<>, nullptr},
    {504, "VIS_GeoVertexSelect", Ignored<4>, nullptr},
    {505, "VIS_GeoVertexWeld", Ignored<4>, nullptr},
    {520, "VIS_GeoUVAdd", IgnoredZero<12>, nullptr},
    {521, "VIS_GeoUVSet", Ignored<4, 12>, nullptr},
    {540, "VIS_GeoElementAdd", IgnoredZero<4, 4>, nullptr},
    {541, "VIS_GeoElementSetId", Ignored<4, 4>, nullptr},
    {542, "VIS_GeoElementDel", Ignored<4>, nullptr},
    {543, "VIS_GeoElementFindId", IgnoredZero<4>, nullptr},
    {560, "VIS_GeoTriangleAdd", IgnoredZero<4, 4, 4, 4>, nullptr},
    {561, "VIS_GeoTriangleAdd1", IgnoredZero<4, 4, 12>, nullptr},
    {562, "VIS_GeoTriangleAdd2", IgnoredZero<4, 12, 12>, nullptr},
    {563, "VIS_GeoTriangleAdd3", IgnoredZero<4, 12, 12, 12>, nullptr},
    {570, "VIS_GeoTriangleSetUV", Ignored<4, 4, 4, 4, 4>, nullptr},
    {580, "VIS_GeoTriangleDel", Ignored<4, 4, 4>, nullptr},
    {590, "VIS_GeoTriangleSetGMat", Ignored<4, 4, 4, 4>, nullptr},
    {700, "VIS_SkinningBufferGet", Ignored<4, 4, 4>, nullptr},
};

}  // namespace

// Registers the table under the type key that Vis looks up, then has VIS_RegisterMaterialRows add
// its own rows.
void VIS_RegisterLibrary() {
    SCR_RegisterLibraryRows(kRows, VIS_TypeKey);
    VIS_RegisterMaterialRows();
}
