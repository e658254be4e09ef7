/*
 * Keeps one prototype modifier per type code and uses them to turn a geometry's stored modifier
 * list into live modifiers. Registration must fill the table before a list is read, because
 * loading looks up the prototype by code and lets it parse its own record. A modifier that passes
 * its check is appended to the geometry; one that fails it is destroyed and reading goes on. The
 * rest serves drawing: a shared input starts out on the geometry's own arrays and moves to a
 * scratch copy once a modifier wants to write points.
 */
#include "render/visuals/GeometryModifier.h"

#include <cstring>

#include "core/FrameTimer.h"
#include "core/StreamReader.h"
#include "render/device/RenderLog.h"
#include "render/device/Renderer.h"
#include "render/visuals/FfdModifier.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GpuMorphModifier.h"
#include "render/visuals/MorphModifier.h"
#include "render/visuals/SinusModifier.h"
#include "render/scene/SkinModifier.h"
#include "render/visuals/SmallModifiers.h"
#include "render/visuals/SpringModifier.h"

namespace {

// The prototype of a row whose kind stores nothing, and the stand-in of a
// kind whose record this build cannot read yet.
class BareModifier final : public Z3D_GeometryModifier {
public:
    explicit BareModifier(uint32_t type) : type_(type) {}
    Z3D_GeometryModifier* Load(StreamReader&, void*) override { return nullptr; }
    Z3D_GeometryModifier* Create(Z3D_geometric*) override { return nullptr; }
    Z3D_GeometryModifier* Clone() override { return nullptr; }
    uint32_t GetType() const override { return type_; }
    void ResetObject(Z3D_Visual*) override {}
    // Deletes itself, so instances must come from new, as they do in registration.
    void Destroy() override { delete this; }

private:
    uint32_t type_;
};

struct Row {
    const char* name;
    bool storesNothing;
};

// Indexed by type code, so the order of rows must match the Type constants of the kinds. Codes 7
// and 11 are the two that store nothing.
constexpr Row kRows[Z3D_ModifierTypeCount] = {
    {"Sinus", false},  {"Gpu Morph", false}, {"Skin", false},          {"Morphing", false},
    {"Recompute Normals", false}, {"Spring", false}, {"FFD", false},   {"", true},
    {"Vertices", false}, {"Vertex Gizmos", false}, {"Fur", false},     {"", true},
};

// Static storage starts as null, which the guards in registration rely on.
Z3D_GeometryModifier* g_prototypes[Z3D_ModifierTypeCount];

}  // namespace

// The guards make a repeated call harmless: a filled slot keeps its prototype and nothing leaks.
void Z3D_RegisterGeometryModifiers() {
    if (!g_prototypes[Z3D_SinusModifier::Type]) g_prototypes[Z3D_SinusModifier::Type] = new Z3D_SinusModifier;
    if (!g_prototypes[Z3D_FFDModifier::Type]) g_prototypes[Z3D_FFDModifier::Type] = new Z3D_FFDModifier;
    if (!g_prototypes[Z3D_GpuMorphModifier::Type]) g_prototypes[Z3D_GpuMorphModifier::Type] = new Z3D_GpuMorphModifier;
    if (!g_prototypes[Z3D_RecomputeNormalsModifier::Type])
        g_prototypes[Z3D_RecomputeNormalsModifier::Type] = new Z3D_RecomputeNormalsModifier;
    if (!g_prototypes[Z3D_VerticesModifier::Type]) g_prototypes[Z3D_VerticesModifier::Type] = new Z3D_VerticesModifier;
    if (!g_prototypes[Z3D_VertexGizmosModifier::Type])
        g_prototypes[Z3D_VertexGizmosModifier::Type] = new Z3D_VertexGizmosModifier;
    if (!g_prototypes[Z3D_FurModifier::Type]) g_prototypes[Z3D_FurModifier::Type] = new Z3D_FurModifier;
    if (!g_prototypes[Z3D_SkinModifier::Type]) g_prototypes[Z3D_SkinModifier::Type] = new Z3D_SkinModifier;
    if (!g_prototypes[Z3D_MorphModifier::Type]) g_prototypes[Z3D_MorphModifier::Type] = new Z3D_MorphModifier;
    if (!g_prototypes[Z3D_SpringModifier::Type]) g_prototypes[Z3D_SpringModifier::Type] = new Z3D_SpringModifier;
    // Has to come last, since it fills every slot still empty; run earlier, it would take the
    // places of the real kinds.
    for (uint32_t i = 0; i < Z3D_ModifierTypeCount; ++i)
        if (!g_prototypes[i]) g_prototypes[i] = new BareModifier(i);
}

void Z3D_ReleaseGeometryModifiers() {
    // Iterates by reference so that the null reaches the table, letting a later registration build
    // the prototypes anew.
    for (Z3D_GeometryModifier*& p : g_prototypes) {
        if (p) p->Destroy();
        p = nullptr;
    }
}

const char* Z3D_GeometryModifierName(uint32_t type) {
    return type < Z3D_ModifierTypeCount ? kRows[type].name : nullptr;
}

Z3D_GeometryModifier* Z3D_GeometryModifierPrototype(uint32_t type) {
    return type < Z3D_ModifierTypeCount ? g_prototypes[type] : nullptr;
}

Z3D_ModifierLoad Z3D_LoadGeometryModifier(StreamReader& reader, void* context, uint32_t type, Z3D_geometric& geometry,
                                          uint32_t key) {
    // Past the table nothing says how long the record is: the rest of the
    // file cannot be read.
    if (type >= Z3D_ModifierTypeCount) {
        Z3D_Log("[Render] geometry %08X: modifier type code %u is past the %u types\n", key, type,
                Z3D_ModifierTypeCount);
        return Z3D_ModifierLoad::Failed;
    }
    // Success without touching the reader: the next type code follows directly.
    if (kRows[type].storesNothing) return Z3D_ModifierLoad::Nothing;
    Z3D_GeometryModifier* prototype = g_prototypes[type];
    // Rows that store nothing returned above: a bare prototype here stands
    // in for a kind whose record this build cannot read.
    if (!prototype || dynamic_cast<BareModifier*>(prototype)) {
        Z3D_Log("[Render] geometry %08X: modifier \"%s\" cannot be read\n", key, kRows[type].name);
        return Z3D_ModifierLoad::Failed;
    }
    Z3D_GeometryModifier* m = prototype->Load(reader, context);
    if (!m) {
        Z3D_Log("[Render] geometry %08X: modifier \"%s\" refused\n", key, kRows[type].name);
        return Z3D_ModifierLoad::Failed;
    }
    // Must be set before Usable, which may compare the record with its owner.
    m->owner = &geometry;  // what the record must fit
    if (!m->Usable()) {
        Z3D_Log("[Render] geometry %08X: modifier \"%s\" dropped: its indices leave its arrays\n", key,
                kRows[type].name);
        m->Destroy();
        // Not a failure, because the record was read whole and the reader already stands at the
        // next type code.
        return Z3D_ModifierLoad::Nothing;
    }
    geometry.AppendModifier(m);
    return Z3D_ModifierLoad::Added;
}

bool Z3D_LoadGeometryModifierList(StreamReader& reader, void* context, Z3D_geometric& geometry, uint32_t key) {
    for (;;) {
        uint32_t type = 0;
        if (!reader.ReadU32(type)) {
            Z3D_Log("[Render] geometry %08X: modifier list ends without its end marker\n", key);
            return false;
        }
        // Tested before loading, as the marker lies past the table and would count as a failure.
        // Codes 7, then 0xFFFFFFFF, add nothing and return true.
        if (type == Z3D_ModifierListEnd) return true;
        if (Z3D_LoadGeometryModifier(reader, context, type, geometry, key) == Z3D_ModifierLoad::Failed) return false;
    }
}

// Borrows the geometry's arrays without copying, so they must not be resized or freed while the
// input is in use. Empty arrays give null, since element 0 would not exist.
void Z3D_ModifierInput::Begin(const Z3D_geometric& geometry) {
    pointCount = geometry.NumPoints();
    normalCount = geometry.NumNormals();
    points = geometry.points.empty() ? nullptr : &geometry.points[0].x;
    normals = geometry.normals.empty() ? nullptr : &geometry.normals[0].x;
    // Clears PointsPrivate (bit 26), so the first write of the new draw copies again.
    flags &= 0x03FFFFFFu;  // bits 26 to 31 belong to one draw
}

float* Z3D_ModifierInput::MakePointsWritable() {
    // The points already lie in the scratch buffer, so the cast is sound and edits by earlier
    // modifiers are kept.
    if (flags & PointsPrivate) return const_cast<float*>(points);
    // Sized for this geometry rather than trusted to be large enough.
    const size_t n = size_t(pointCount) * 3;
    // Only ever grows, so later draws reuse the memory: 100 points need 300 floats.
    if (pointScratch.size() < n) pointScratch.resize(n);
    if (n) std::memcpy(pointScratch.data(), points, n * sizeof(float));
    points = pointScratch.data();
    flags |= PointsPrivate | PointsChanged;
    return pointScratch.data();
}

// Each modifier keeps its own stamp, so a geometry drawn several times in a frame advances once.
// With stamp 41 in frame 42 the first call returns the frame time, the second 0.
float Z3D_ModifierFrameStep(uint32_t& stamp) {
    const uint32_t frame = g_Z3DRenderer ? g_Z3DRenderer->frameCounter : 0;
    if (frame == stamp) return 0.0f;
    stamp = frame;
    return SYS_FrameTimer().frameTime;
}

Z3D_ModifierInput& Z3D_GetModifierInput() {
    // One instance for all callers; the next Begin replaces its pointers and counts, while the
    // scratch memory persists.
    static Z3D_ModifierInput input;
    return input;
}
