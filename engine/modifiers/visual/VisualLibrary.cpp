// VIS_: the visual component's script library. Every change the renderer
// must see goes out as a queued command on the renderer's list, so a getter
// right after a setter answers the old value until the list has run.

#include "modifiers/visual/VisualModifier.h"
#include "modifiers/visual/MaterialLibrary.h"
#include "core/bv/BoundingVolume.h"
#include "script/lib/Stubs.h"
#include "script/lib/TypeLibrary.h"
#include "script/vm/Registry.h"

namespace {

using scr::Full;
using scr::Under;
using Stub = SCR_StubPush;

uintptr_t Next(uint32_t* ip) { return scr::Next(ip, 1); }
uintptr_t PushedInt(uint32_t* ip, uint32_t v) { return SCR_PushInt(int32_t(v)) ? Next(ip) : Full(ip); }
uintptr_t PushedFloat(uint32_t* ip, float v) { return SCR_PushFloat(v) ? Next(ip) : Full(ip); }

VIS_VisualModifier* Vis() { return SCR_TypeTarget<VIS_VisualModifier>(VIS_TypeKey); }

}  // namespace

// Natives: the component first, then the script's arguments. A null
// component does nothing and answers the neutral value.
void VIS_DrawMaskSet(VIS_VisualModifier* v, uint32_t set, uint32_t clear) {
    if (v) Z3D_QueueSetRenderFlags(&v->instance, (set | v->instance.renderFlags) & ~clear);
}
uint32_t VIS_DrawMaskGet(const VIS_VisualModifier* v) { return v ? v->instance.renderFlags : 0; }
void VIS_ZListOrderSet(VIS_VisualModifier* v, uint32_t order) {
    if (v) Z3D_QueueGeometricMode(&v->instance, order >= 8 ? 7 : order);
}
uint32_t VIS_ZListOrderGet(const VIS_VisualModifier* v) { return v ? v->instance.drawingLayer : 0; }
void VIS_InstanceColorSet(VIS_VisualModifier* v, uint32_t colour) {
    if (v) Z3D_QueueGeometricParam83(&v->instance, colour);
}
uint32_t VIS_InstanceColorGet(const VIS_VisualModifier* v) { return v ? v->instance.param83 : 0; }
// Queued like the other settings: the render thread may be reading the vector.
void VIS_InstanceExtraSet(VIS_VisualModifier* v, float x, float y, float z) {
    const float extra[3] = {x, y, z};
    if (v) Z3D_QueueGeometricParam82(&v->instance, extra);
}
float VIS_InstanceExtraGet(const VIS_VisualModifier* v, int axis) {
    return v && axis >= 0 && axis < 3 ? v->instance.vector82[axis] : 0.0f;
}
void VIS_SetInstanceElementMask(VIS_VisualModifier* v, uint32_t mask) {
    if (v) Z3D_QueueGeometricParam96(&v->instance, mask);
}
uint32_t VIS_GetInstanceElementMask(const VIS_VisualModifier* v) { return v ? v->instance.entryMask : 0; }
void VIS_SetViewportVisibility(VIS_VisualModifier* v, uint32_t value, uint32_t mask) {
    if (v) v->SetViewportVisibility(value, mask);
}
// Three occlusion bits a viewport; the third says the visual passed the test.
uint32_t VIS_GetOcclusionVisibility(const VIS_VisualModifier* v, int32_t viewport) {
    if (!v || viewport < 0 || viewport > 4) return 0;
    return (uint32_t(v->instance.viewportVisibility) >> (3 * viewport + 2)) & 1u;
}

// A corner or the centre of the geometry's box; the zero vector without one.
enum class VIS_BoxPoint { Maximum, Minimum, Centre };
mth::Vector3 VIS_BoxPointGet(const VIS_VisualModifier* v, VIS_BoxPoint which) {
    const Z3D_VisualResource* g = v ? v->instance.resource : nullptr;
    if (!g || !g->boundingVolume) return {};
    mth::Box b;
    g->boundingVolume->GetBox(b);
    switch (which) {
        case VIS_BoxPoint::Maximum: return b.maximum;
        case VIS_BoxPoint::Minimum: return b.minimum;
        case VIS_BoxPoint::Centre: break;
    }
    return {(b.minimum.x + b.maximum.x) * 0.5f, (b.minimum.y + b.maximum.y) * 0.5f,
            (b.minimum.z + b.maximum.z) * 0.5f};
}

// The geometry's resource key; 0xFFFFFFFF without a geometry.
uint32_t VIS_GeoGetKey(const VIS_VisualModifier* v) {
    const Z3D_VisualResource* g = v ? v->instance.resource : nullptr;
    if (!g) return 0xFFFFFFFFu;
    const loa::Interface* loader = loa::GetInterface();
    return loader ? loader->GetKey(g) : 0xFFFFFFFFu;
}

namespace {

template <VIS_BoxPoint Which>
uintptr_t BoxPointGet(uint32_t* ip) {
    return scr::Push(VIS_BoxPointGet(Vis(), Which)) ? Next(ip) : Full(ip);
}

uintptr_t DrawMaskSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t set, clear;
    if (!SCR_PopInt(clear) || !SCR_PopInt(set)) return Under(ip);
    VIS_DrawMaskSet(v, uint32_t(set), uint32_t(clear));
    return Next(ip);
}
uintptr_t DrawMaskGet(uint32_t* ip) { return PushedInt(ip, VIS_DrawMaskGet(Vis())); }

// A setter of one word.
template <void (*Set)(VIS_VisualModifier*, uint32_t)>
uintptr_t WordSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t w;
    if (!SCR_PopInt(w)) return Under(ip);
    Set(v, uint32_t(w));
    return Next(ip);
}
template <uint32_t (*Get)(const VIS_VisualModifier*)>
uintptr_t WordGet(uint32_t* ip) {
    return PushedInt(ip, Get(Vis()));
}
uintptr_t ExtraSet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    float x, y, z;
    if (!SCR_PopFloat(z) || !SCR_PopFloat(y) || !SCR_PopFloat(x)) return Under(ip);
    VIS_InstanceExtraSet(v, x, y, z);
    return Next(ip);
}
template <int Axis>
uintptr_t ExtraGet(uint32_t* ip) {
    return PushedFloat(ip, VIS_InstanceExtraGet(Vis(), Axis));
}
uintptr_t ViewportVisibilitySet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t value, mask;
    if (!SCR_PopInt(mask) || !SCR_PopInt(value)) return Under(ip);
    VIS_SetViewportVisibility(v, uint32_t(value), uint32_t(mask));
    return Next(ip);
}
uintptr_t OcclusionVisibilityGet(uint32_t* ip) {
    VIS_VisualModifier* v = Vis();
    int32_t viewport;
    if (!SCR_PopInt(viewport)) return Under(ip);
    return PushedInt(ip, VIS_GetOcclusionVisibility(v, viewport));
}

// Kept for old scripts: their arguments are taken and nothing changes.
template <uint32_t... Sizes>
constexpr SCR_EvalFn Ignored = &SCR_eval_TypeStub<Stub::Nothing, Sizes...>;
template <uint32_t... Sizes>
constexpr SCR_EvalFn IgnoredZero = &SCR_eval_TypeStub<Stub::Zero, Sizes...>;
template <uint32_t... Sizes>
constexpr SCR_EvalFn IgnoredVector = &SCR_eval_TypeStub<Stub::ZeroVector, Sizes...>;

struct Row {
    uint32_t index;
    const char* name;
    SCR_EvalFn eval;
};
const Row kRows[] = {
    {1, "VIS_DrawMaskSet", &DrawMaskSet},
    {2, "VIS_DrawMaskGet", &DrawMaskGet},
    {19, "VIS_BVMaxGet", &BoxPointGet<VIS_BoxPoint::Maximum>},
    {20, "VIS_BVMinGet", &BoxPointGet<VIS_BoxPoint::Minimum>},
    {34, "VIS_BVCenterGet", &BoxPointGet<VIS_BoxPoint::Centre>},
    {29, "VIS_ZListOrderSet", &WordSet<&VIS_ZListOrderSet>},
    {30, "VIS_ZListOrderGet", &WordGet<&VIS_ZListOrderGet>},
    {40, "VIS_GeoGetKey", &WordGet<&VIS_GeoGetKey>},
    {41, "VIS_InstanceColorSet", &WordSet<&VIS_InstanceColorSet>},
    {42, "VIS_InstanceColorGet", &WordGet<&VIS_InstanceColorGet>},
    {43, "VIS_InstanceExtraSet", &ExtraSet},
    {44, "VIS_InstanceExtraGetX", &ExtraGet<0>},
    {45, "VIS_InstanceExtraGetY", &ExtraGet<1>},
    {46, "VIS_InstanceExtraGetZ", &ExtraGet<2>},
    {407, "VIS_SetInstanceElementMask", &WordSet<&VIS_SetInstanceElementMask>},
    {408, "VIS_GetInstanceElementMask", &WordGet<&VIS_GetInstanceElementMask>},
    {591, "VIS_SetViewportVisibility", &ViewportVisibilitySet},
    {602, "VIS_GetOcclusionVisibility", &OcclusionVisibilityGet},
    // Registered without an effect.
    {3, "VIS_RLIFactorSet", Ignored<4, 4>},
    {4, "VIS_RLIFactorGet", IgnoredZero<4>},
    {7, "VIS_GOMMorphSetProg", Ignored<4, 4, 4>},
    {9, "VIS_GOMMorphGetProg", IgnoredZero<4, 4>},
    {11, "VIS_GOMMorphGetNbChannel", IgnoredZero<4>},
    {15, "VIS_GOMMorphSetBlendCurve", Ignored<4, 4, 4>},
    {16, "VIS_GOMMorphCopyLayer", Ignored<4, 4, 4, 4>},
    {17, "VIS_GOMMorphCopyAllLayers", Ignored<4, 4, 4>},
    {18, "VIS_GOMMorphSetAllProg", Ignored<4, 4>},
    {23, "VIS_RLIAlphaBlendGet", IgnoredZero<>},
    {24, "VIS_RLIAlphaBlendSet", Ignored<4>},
    {28, "VIS_GOMMorphSetChannelFactor", Ignored<4, 4, 4, 4, 4>},
    {31, "VIS_ShadowColorSet", Ignored<4>},
    {300, "VIS_GeoNumPointsGet", IgnoredZero<>},
    {301, "VIS_GeoPointGet", IgnoredVector<4>},
    {302, "VIS_GeoNumUVsGet", IgnoredZero<>},
    {303, "VIS_GeoUVGet", IgnoredVector<4>},
    {304, "VIS_GeoNumElementsGet", IgnoredZero<>},
    {305, "VIS_GeoElementIDGet", IgnoredZero<4>},
    {306, "VIS_GeoElementNumTrianglesGet", IgnoredZero<4>},
    {307, "VIS_GeoElementTriangleGetPointsIndex", Ignored<4, 4, 4, 4, 4>},
    {308, "VIS_GeoElementTriangleGetUVsIndex", Ignored<4, 4, 4, 4, 4>},
    {400, "VIS_GeoEditStart", Ignored<>},
    {401, "VIS_GeoEditStop", Ignored<>},
    {402, "VIS_GeoCleanAll", Ignored<>},
    {403, "VIS_GeoComputeNormals", Ignored<>},
    {404, "VIS_GeoComputeData", Ignored<>},
    {405, "VIS_GeoComputeGMat", Ignored<>},
    {500, "VIS_GeoVertexAdd", IgnoredZero<12>},
    {501, "VIS_GeoVertexSet", Ignored<4, 12>},
    {502, "VIS_GeoVertexDel", Ignored<4>},
    {503, "VIS_GeoVertexDelSel", Ignored<>},
    {504, "VIS_GeoVertexSelect", Ignored<4>},
    {505, "VIS_GeoVertexWeld", Ignored<4>},
    {520, "VIS_GeoUVAdd", IgnoredZero<12>},
    {521, "VIS_GeoUVSet", Ignored<4, 12>},
    {540, "VIS_GeoElementAdd", IgnoredZero<4, 4>},
    {541, "VIS_GeoElementSetId", Ignored<4, 4>},
    {542, "VIS_GeoElementDel", Ignored<4>},
    {543, "VIS_GeoElementFindId", IgnoredZero<4>},
    {560, "VIS_GeoTriangleAdd", IgnoredZero<4, 4, 4, 4>},
    {561, "VIS_GeoTriangleAdd1", IgnoredZero<4, 4, 12>},
    {562, "VIS_GeoTriangleAdd2", IgnoredZero<4, 12, 12>},
    {563, "VIS_GeoTriangleAdd3", IgnoredZero<4, 12, 12, 12>},
    {570, "VIS_GeoTriangleSetUV", Ignored<4, 4, 4, 4, 4>},
    {580, "VIS_GeoTriangleDel", Ignored<4, 4, 4>},
    {590, "VIS_GeoTriangleSetGMat", Ignored<4, 4, 4, 4>},
    {700, "VIS_SkinningBufferGet", Ignored<4, 4, 4>},
};

}  // namespace

void VIS_RegisterLibrary() {
    if (!SCR_IsSystemUp()) return;
    for (const Row& r : kRows)
        SCR_RegisterFunction((r.index << 16) | VIS_TypeKey, r.eval, nullptr, 0, SCR_KindFunction, r.name);
    VIS_RegisterMaterialRows();
}
