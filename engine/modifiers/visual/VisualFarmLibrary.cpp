// The VIF_ script functions: instances added, placed, scaled, queried and
// deleted, and the farm's visual entries managed. Indexes from scripts are
// checked against the farm's counts; out of range, setters do nothing and
// getters answer their defaults.

#include <new>

#include "bigfile/Loader.h"
#include "core/math/Matrix4.h"
#include "modifiers/visual/VisualFarm.h"
#include "modifiers/visual/VisualModifier.h"
#include "render/visuals/GeometricObject.h"
#include "script/lib/TypeLibrary.h"
#include "world/ObjectTransform.h"
#include "world/WorldServices.h"

using mth::Vector3;

namespace {

// Lets scripts drive the farm that SCR_TypeTarget finds for them. A handler pops its arguments
// last to first, fetches the farm through Current, checks the indexes, then either pushes an
// answer or steps to the next instruction. A pop that reports failure ends in scr::Under before
// the farm is changed, whereas a missing farm or entry still completes the call with a neutral
// answer. Instance handlers share Placed and PopInstance, entry handlers share PopVisual, and the
// table at the end binds script names to the handlers.
VIF_Farm* Current() { return SCR_TypeTarget<VIF_Farm>(VIF_TypeKey); }

// Identity, axes from sight (Y) and banking (Z) when given, the position,
// then the scale when given.
mth::Transform Placed(const Vector3& position, const Vector3* sight, const Vector3* banking, const Vector3* scale) {
    mth::Transform t;
    // Rotation and scale are both optional below, so whatever the caller leaves out keeps its
    // identity value from here.
    mth::MTH_TransformSetIdentity(t);
    // Two axes are needed to fix a rotation; with just one of them the rotation stays identity.
    if (sight && banking) {
        mth::Matrix4 m = mth::Matrix4::Identity();
        mth::MTH_Matrix4SetAxesYZ(m, *sight, *banking);
        OBJ_TransformSetRotation(t, m);
    }
    t.position = position;
    if (scale) {
        // The scale travels as a matrix with its factors on the diagonal: (2, 1, 3) gives m[0][0]
        // = 2, m[1][1] = 1 and m[2][2] = 3.
        mth::Matrix4 s = mth::Matrix4::Identity();
        s.m[0][0] = scale->x;
        s.m[1][1] = scale->y;
        s.m[2][2] = scale->z;
        OBJ_TransformSetScaleMatrix(t, s);
    }
    return t;
}

// Joins the push and the step onward, so a handler can return an integer answer in one expression.
uintptr_t PushInt(uint32_t* ip, int32_t v) { return scr::Pushed(ip, SCR_PushInt(v)); }
uintptr_t PushVector(uint32_t* ip, const Vector3& v) { return scr::Pushed(ip, scr::Push(v)); }

// The adders: visual, position, sight, banking and scale as the row asks.
template <bool Position, bool Axes, bool Scale>
uintptr_t AddTemplate(uint32_t* ip) {
    // Arguments a row does not ask for stay zero, so VIF_Add places its instance at the origin.
    Vector3 position{}, sight{}, banking{}, scale{};
    int32_t visual = 0;
    // The last argument lies on top of the stack, hence scale, banking, sight, position, visual.
    // The template flags cut out the pops a row has no argument for, and the first failed pop
    // stops the rest.
    if ((Scale && !scr::Pop(scale)) || (Axes && (!scr::Pop(banking) || !scr::Pop(sight))) ||
        (Position && !scr::Pop(position)) || !SCR_PopInt(visual))
        return scr::Under(ip);
    VIF_Farm* f = Current();
    const mth::Transform t = Placed(position, Axes ? &sight : nullptr, Axes ? &banking : nullptr, Scale ? &scale : nullptr);
    // The sign is tested before the cast, because -1 would turn into 4294967295. The script gets
    // -1 without a farm or for a negative index, otherwise whatever AddInstance returns.
    return PushInt(ip, f && visual >= 0 ? f->AddInstance(uint32_t(visual), -1, t, true) : -1);
}

// The setters of one instance, which then moves.
template <bool Axes, bool Scale, bool PositionOnly, bool ScaleOnly>
uintptr_t SetTemplate(uint32_t* ip) {
    Vector3 position{}, sight{}, banking{}, scale{};
    int32_t visual = 0, instance = 0;
    // Position is popped in every form except ScaleOnly, and the instance index comes off before
    // the visual index. The flags must match the arguments of the script function in kRows, or the
    // wrong words are read as indexes.
    if ((Scale && !scr::Pop(scale)) || (Axes && (!scr::Pop(banking) || !scr::Pop(sight))) ||
        (!ScaleOnly && !scr::Pop(position)) || !SCR_PopInt(instance) || !SCR_PopInt(visual))
        return scr::Under(ip);
    VIF_Farm* f = Current();
    mth::Transform* in = f && visual >= 0 && instance >= 0 ? f->GetMatrix(uint32_t(visual), uint32_t(instance)) : nullptr;
    // The arguments are already off the stack and a setter has no answer to push, so a missing
    // instance just moves on.
    if (!in) return scr::Next(ip, 1);
    // PositionOnly and ScaleOnly edit one part and keep the others. The last branch replaces the
    // whole transform, so VIF_MatrixSet also drops a scale that was set earlier.
    if (PositionOnly) {
        in->position = position;
    } else if (ScaleOnly) {
        mth::Matrix4 s = mth::Matrix4::Identity();
        s.m[0][0] = scale.x;
        s.m[1][1] = scale.y;
        s.m[2][2] = scale.z;
        OBJ_TransformSetScaleMatrix(*in, s);
    } else {
        *in = Placed(position, &sight, &banking, Scale ? &scale : nullptr);
    }
    // The transform was written through a pointer, so the farm has to be told of the change, and
    // only after the new values are in place.
    f->InstanceMoved(uint32_t(visual), uint32_t(instance));
    return scr::Next(ip, 1);
}

// The popped instance's transform, or null.
const mth::Transform* PopInstance(VIF_Farm*& f, bool& ok) {
    int32_t visual = 0, instance = 0;
    // Keeps two outcomes apart: ok is false when the stack ran short and the handler must return
    // Under, while ok true with a null result means there is no such instance and the default is
    // pushed.
    ok = SCR_PopInt(instance) && SCR_PopInt(visual);
    f = Current();
    return ok && f && visual >= 0 && instance >= 0 ? f->GetMatrix(uint32_t(visual), uint32_t(instance)) : nullptr;
}

uintptr_t Del(uint32_t* ip) {
    int32_t visual = 0, instance = 0;
    if (!SCR_PopInt(instance) || !SCR_PopInt(visual)) return scr::Under(ip);
    if (VIF_Farm* f = Current(); f && visual >= 0 && instance >= 0) f->DeleteInstance(uint32_t(visual), uint32_t(instance));
    return scr::Next(ip, 1);
}

uintptr_t Clean(uint32_t* ip) {
    int32_t visual = 0;
    if (!SCR_PopInt(visual)) return scr::Under(ip);
    // Unlike the other handlers, this one passes the index on with its sign, so ClearVisual
    // decides what a negative value means.
    if (VIF_Farm* f = Current()) f->ClearVisual(visual);
    return scr::Next(ip, 1);
}

// Row r of the unscaled rotation, or the axis itself for a missing instance.
template <int Row>
uintptr_t AxisGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const mth::Transform* in = PopInstance(f, ok);
    if (!ok) return scr::Under(ip);
    // The default is a unit vector chosen by Row: AxisGet<1> starts from (0, 1, 0), and an
    // existing instance then overwrites it.
    Vector3 axis{Row == 0 ? 1.0f : 0.0f, Row == 1 ? 1.0f : 0.0f, Row == 2 ? 1.0f : 0.0f};
    if (in) axis = in->rotation.Row(Row);
    return PushVector(ip, axis);
}

uintptr_t PosGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const mth::Transform* in = PopInstance(f, ok);
    if (!ok) return scr::Under(ip);
    return PushVector(ip, in ? in->position : Vector3{});
}

uintptr_t ScaleGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const mth::Transform* in = PopInstance(f, ok);
    if (!ok) return scr::Under(ip);
    // Starting from identity makes a missing instance answer a scale of one on each axis. The
    // script receives the whole matrix, not three factors.
    mth::Matrix4 s = mth::Matrix4::Identity();
    if (in) OBJ_TransformGetScaleMatrix(*in, s);
    return scr::Pushed(ip, scr::Push(s));
}

uintptr_t NumberVisualsGet(uint32_t* ip) {
    const VIF_Farm* f = Current();
    return PushInt(ip, f ? int32_t(f->visuals.size()) : 0);
}

// The entry named by the popped index, or null.
VIF_Visual* PopVisual(VIF_Farm*& f, bool& ok) {
    int32_t visual = 0;
    ok = SCR_PopInt(visual);
    f = Current();
    // The pointer leads into the farm's own list, so use it before anything adds or removes
    // entries. A non-null result also proves that f is set, which the setters below rely on.
    return ok && f && visual >= 0 && size_t(visual) < f->visuals.size() ? &f->visuals[size_t(visual)] : nullptr;
}

uintptr_t GeoKeyGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    const loa::Interface* loader = loa::GetInterface();
    // Each link is tested before the next is read; if one is missing the script sees 0xFFFFFFFF,
    // which is -1 as a signed integer.
    const bool has = v && v->templ && v->templ->resource && loader;
    return PushInt(ip, int32_t(has ? loader->GetKey(v->templ->resource) : 0xFFFFFFFFu));
}

uintptr_t InstanceNumberGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    // An entry without a template counts as empty, whatever its instance list holds.
    return PushInt(ip, v && v->templ ? int32_t(v->instances.size()) : 0);
}

uintptr_t GeoKeySet(uint32_t* ip) {
    uint32_t key = 0;
    // The key is the last argument, so it comes off before PopVisual takes the index.
    if (!SCR_PopWord(key)) return scr::Under(ip);
    VIF_Farm* f = nullptr;
    bool ok = false;
    VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    auto* g = static_cast<Z3D_VisualResource*>(wor::Find(key));
    // Only a loaded geometry resource may take the template's place.
    if (!v || !v->templ || !g || g == v->templ->resource || !wor::HasExtension(key, ".geo")) return PushInt(ip, 0);
    // The reference is taken before the change is queued, so the geometry is already held while
    // the command waits.
    wor::AddRef(g);
    Z3D_QueueSetGeometry(v->templ.get(), g);
    // The farm is flagged to rebuild because its template's geometry is about to change; the
    // answer 1 means the change was queued, not that it has run.
    f->flags |= VIF_Farm::FlagRebuild;
    return PushInt(ip, 1);
}

uintptr_t MaterialSet(uint32_t* ip) {
    // The list is the last argument and is popped first. A null list is queued like any other.
    auto* list = static_cast<Z3D_MaterialList*>(SCR_PopObjectRef());
    VIF_Farm* f = nullptr;
    bool ok = false;
    VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    if (!v || !v->templ) return PushInt(ip, 0);
    Z3D_QueueSetMaterialList(v->templ.get(), list);
    f->flags |= VIF_Farm::FlagRebuild;
    return PushInt(ip, 1);
}

uintptr_t MaterialGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    return scr::Pushed(ip, scr::PushObject(v && v->templ ? v->templ->materialOverride : nullptr));
}

// Only a visual component counts.
VIS_VisualModifier* PopVisualModifier() {
    auto* m = static_cast<MDF*>(SCR_PopObjectRef());
    // Liveness is tested before the type key is read, and the cast follows only when both tests
    // pass.
    return m && MDF_IsLive(m) && m->typeKey == VIS_TypeKey ? static_cast<VIS_VisualModifier*>(m) : nullptr;
}

uintptr_t VisualSearch(uint32_t* ip) {
    const VIS_VisualModifier* m = PopVisualModifier();
    const VIF_Farm* f = Current();
    // The farm looks for the component's own visual instance; -1 also covers a null, dead or
    // differently typed component.
    return PushInt(ip, m && f ? f->SearchVisual(m->instance) : -1);
}

uintptr_t VisualAdd(uint32_t* ip) {
    const VIS_VisualModifier* m = PopVisualModifier();
    VIF_Farm* f = Current();
    return PushInt(ip, m && f ? f->AddVisual(m->instance) : -1);
}

uintptr_t VisualDel(uint32_t* ip) {
    int32_t visual = 0;
    if (!SCR_PopInt(visual)) return scr::Under(ip);
    VIF_Farm* f = Current();
    // Zero stands for no farm or a negative index; otherwise RemoveVisual's result goes to the
    // script unchanged.
    return PushInt(ip, f && visual >= 0 ? f->RemoveVisual(uint32_t(visual)) : 0);
}

uintptr_t NoRenderingTimeGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    (void)PopInstance(f, ok);
    if (!ok) return scr::Under(ip);
    // No instance has a drawn copy of its own yet.
    return scr::Pushed(ip, SCR_PushFloat(0.0f));
}

uintptr_t DrawMaskSet(uint32_t* ip) {
    uint32_t set = 0, clear = 0;
    // Clear, then set, then the index: the reverse of the order in which the script gave them.
    if (!SCR_PopWord(clear) || !SCR_PopWord(set)) return scr::Under(ip);
    VIF_Farm* f = nullptr;
    bool ok = false;
    VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    // Clear wins where both masks name a bit: flags 0x1 with set 0x6 and clear 0x2 give 0x7, then
    // 0x5. No rebuild flag is raised here.
    if (v && v->templ) Z3D_QueueVisualValue(v->templ.get(), Z3D_Visual::RenderFlagsWord, (v->templ->renderFlags | set) & ~clear);
    return scr::Next(ip, 1);
}

uintptr_t DrawMaskGet(uint32_t* ip) {
    VIF_Farm* f = nullptr;
    bool ok = false;
    const VIF_Visual* v = PopVisual(f, ok);
    if (!ok) return scr::Under(ip);
    return PushInt(ip, v && v->templ ? int32_t(v->templ->renderFlags) : 0);
}

// Each row holds an id, the script name, the handler and a native entry, which is null throughout.
// AddTemplate flags read position, axes, scale; SetTemplate flags read axes, scale, position only,
// scale only. Changing a flag changes how many words the function pops.
constexpr SCR_LibraryRow kRows[] = {
    {1, "VIF_AddMatrix", &AddTemplate<true, true, false>, nullptr},
    {2, "VIF_Add", &AddTemplate<false, false, false>, nullptr},
    {3, "VIF_AddPos", &AddTemplate<true, false, false>, nullptr},
    {4, "VIF_Del", &Del, nullptr},
    {5, "VIF_PosSet", &SetTemplate<false, false, true, false>, nullptr},
    {6, "VIF_MatrixSet", &SetTemplate<true, false, false, false>, nullptr},
    {7, "VIF_Clean", &Clean, nullptr},
    {8, "VIF_AddMatrixScale", &AddTemplate<true, true, true>, nullptr},
    {9, "VIF_MatrixScaleSet", &SetTemplate<true, true, false, false>, nullptr},
    {10, "VIF_ScaleSet", &SetTemplate<false, true, false, true>, nullptr},
    {11, "VIF_HorizonGet", &AxisGet<0>, nullptr},
    {12, "VIF_SightGet", &AxisGet<1>, nullptr},
    {13, "VIF_BankingGet", &AxisGet<2>, nullptr},
    {14, "VIF_PosGet", &PosGet, nullptr},
    {15, "VIF_ScaleGet", &ScaleGet, nullptr},
    {16, "VIF_NumberVisualsGet", &NumberVisualsGet, nullptr},
    {17, "VIF_Visual_GeoKeyGet", &GeoKeyGet, nullptr},
    {18, "VIF_Visual_InstanceNumberGet", &InstanceNumberGet, nullptr},
    {19, "VIF_Visual_GeoKeySet", &GeoKeySet, nullptr},
    {20, "VIF_Visual_MaterialSet", &MaterialSet, nullptr},
    {21, "VIF_Visual_MaterialGet", &MaterialGet, nullptr},
    {22, "VIF_Visual_Search", &VisualSearch, nullptr},
    {23, "VIF_Visual_Add", &VisualAdd, nullptr},
    {24, "VIF_Visual_Del", &VisualDel, nullptr},
    {25, "VIF_ChangeGeneratedToStatic", &SCR_TypeIgnore<1>, nullptr},
    {26, "VIF_NoRenderingTimeGet", &NoRenderingTimeGet, nullptr},
    {27, "VIF_DrawMaskSet", &DrawMaskSet, nullptr},
    {28, "VIF_DrawMaskGet", &DrawMaskGet, nullptr},
};

}  // namespace

// The rows are filed under the same type key that Current uses to find its target.
void VIF_RegisterLibrary() { SCR_RegisterLibraryRows(kRows, VIF_TypeKey); }

void VIF_Farm::RegisterScriptLibrary() { VIF_RegisterLibrary(); }
