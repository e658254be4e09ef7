// What a geometry does when an object drawing it is prepared: the batching
// test, the CPU modifiers' dynamic copies and the far-to-near order of
// transparent triangles.

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "render/device/Renderer.h"
#include "render/scene/StoredBuffers.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

// Both casts yield null for a null visual or one of another type, so such a pair does not batch.
// The fields compared below belong to the objects; the geometry's own say comes from
// MayShareBatches.
bool Z3D_geometric::CanShareBatch(const Z3D_Visual* va, const Z3D_Visual* vb) const {
    const auto* a = dynamic_cast<const Z3D_GeometricObject*>(va);
    const auto* b = dynamic_cast<const Z3D_GeometricObject*>(vb);
    if (!a || !b || !MayShareBatches()) return false;
    return a->materialOverride == b->materialOverride && a->levelFlags == b->levelFlags && a->flags == b->flags &&
           a->param74 == b->param74 && a->modes[0] == b->modes[0] && a->modes[1] == b->modes[1];
}

uint32_t Z3D_geometric::RefreshMaterials(Z3D_GeometricObject* object) {
    const Z3D_MaterialList* list = object->GetMaterialList();
    // Without a list the renderer's default material, if there is one, is prepared instead, and 0
    // is returned because no draw entry has a bit to report.
    if (!list) {
        if (Z3D_MultiMaterial* m = g_Z3DRendererBase ? g_Z3DRendererBase->GetDefaultMaterial() : nullptr) {
            m->ApplyObjectFlags(object->renderFlags);
            m->Prepare(object);
        }
        return 0;
    }
    size_t n = drawEntries.size();
    // With extraEntryFlag set the last entry is left out: five entries give n = 4.
    if (extraEntryFlag && n) --n;
    uint32_t changed = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        Z3D_MultiMaterial* m = list->GetMaterial(drawEntries[i].material, object);
        if (!m) continue;
        m->ApplyObjectFlags(object->renderFlags);
        if (!m->Prepare(object)) continue;
        any = true;
        // One bit per entry: changes in entries 1 and 3 return 0xA. Entries from 32 on have no bit
        // but still set any, so their changes invalidate the packets too.
        if (i < 32) changed |= 1u << i;
    }
    if (any) object->InvalidatePackets();
    return changed;
}

namespace {
// Vertex-declaration flags of the two dynamic streams.
constexpr uint32_t kDynamicPositions = 0x100000, kDynamicNormals = 0x200000;
// Keeps 30 bits of a stamp: 24 of the frame counter and six of the level index. Level 2 in frame 5
// gives 0x02000005. Stored stamps are masked before comparing, so their top two bits do not count.
constexpr uint32_t kStampMask = 0x3FFFFFFF;

// Per GPU vertex, its point's three floats (zeros past the source).
void FillThrough(const std::vector<uint16_t>& indirection, const float* source, uint32_t count,
                 std::vector<float>& out) {
    // Sized by GPU vertices, not points: with the indirection {4, 0}, vertex 0 copies floats 12 to
    // 14 and vertex 1 floats 0 to 2. A null source leaves all zeros.
    out.assign(indirection.size() * 3, 0.0f);
    if (!source) return;
    for (size_t v = 0; v < indirection.size(); ++v)
        if (indirection[v] < count) std::memcpy(&out[v * 3], source + size_t(indirection[v]) * 3, 12);
}
}  // namespace

const mth::Matrix4* Z3D_geometric::ApplyCpuModifiers(Z3D_GeometricObject* object, const mth::Matrix4* matrix,
                                                     uint32_t frameCounter) {
    const bool wantPositions = (vertexFormat & kDynamicPositions) != 0;
    const bool wantNormals = (vertexFormat & kDynamicNormals) != 0;
    const uint32_t stamp = ((uint32_t(object->levelIndex) << 24) | (frameCounter & 0xFFFFFF)) & kStampMask;
    const bool positionsStale = wantPositions && (object->dynamicStamps[0] & kStampMask) != stamp;
    const bool normalsStale = wantNormals && (object->dynamicStamps[1] & kStampMask) != stamp;
    // A stream that carries this stamp was already filled for this level and frame, so the
    // modifiers run only when a wanted stream is behind.
    if (!positionsStale && !normalsStale) return matrix;
    Z3D_ModifierInput& input = Z3D_GetModifierInput();
    // Begin must come before ApplyModifiers, because the fills below read their points and normals
    // from this same input afterwards.
    input.Begin(*this);
    matrix = ApplyModifiers(object, matrix);
    if (positionsStale) {
        FillThrough(pointIBIndirection, input.points, input.pointCount, object->dynamicData[0]);
        object->dynamicStamps[0] = stamp;
        // The positions are plain floats now.
        ResetVertexUncompressInfo();
    }
    if (normalsStale) {
        FillThrough(pointIBIndirection, input.normals, input.normalCount, object->dynamicData[1]);
        object->dynamicStamps[1] = stamp;
    }
    return matrix;
}

// The caller owns the returned set. Range i stands for draw entry i and keeps its material in
// words[0], where SortSet looks it up.
Z3D_SortedIndexBufferSet* Z3D_geometric::MakeSortedSet() const {
    auto* set = new Z3D_SortedIndexBufferSet(uint32_t(drawEntries.size()));
    set->AddIndexList(0, uint32_t(cpuIndices.size()), 2, -1);
    set->SetIndices(cpuIndices.data(), uint32_t(points.size()));
    for (uint32_t i = 0; i < drawEntries.size(); ++i) {
        const Z3D_DrawEntry& e = drawEntries[i];
        set->SetRange(i, {{e.material, e.element, e.start, e.count}});
    }
    return set;
}

void Z3D_geometric::SortSet(const Z3D_SortedIndexBufferSet& set, const Z3D_MaterialList* list,
                            const mth::Matrix4& view, bool currentView, uint16_t* out) const {
    auto point = [&](uint16_t index) -> mth::Vector3 {
        uint32_t p = index;
        // Indices go through the indirection when there is one. An index past it becomes
        // UINT32_MAX, fails the bound below and yields the origin instead of reading beyond the
        // points.
        if (!pointIBIndirection.empty()) p = index < pointIBIndirection.size() ? pointIBIndirection[index] : UINT32_MAX;
        return p < points.size() ? mth::Vector3{points[p].x, points[p].y, points[p].z} : mth::Vector3{0, 0, 0};
    };
    auto sorts = [&](uint32_t range) {
        // A null list, a range past the set or a missing material answers no, so only ranges whose
        // material has the transparent flag are reported as sorting.
        const Z3D_MultiMaterial* m = list && range < set.rangeCount ? list->GetItem(uint16_t(set.ranges[range].words[0])) : nullptr;
        return m && (m->flagMask & TransparentMaterial);
    };
    if (currentView) set.SortForCurrentView(view, point, sorts, out);
    else set.SortForView(view, point, sorts, out);
}

void Z3D_geometric::SortTransparentEntries(const Z3D_MaterialList* list, const mth::Matrix4& objectMatrix,
                                           const mth::Vector3& camera, uint16_t* out) {
    // The view of a camera at that place, turned as the world.
    mth::Matrix4 eye = mth::Matrix4::Identity(), view;
    // A camera at (10, 0, 5) gives the translation (-10, 0, -5), which moves it to the origin
    // without any rotation.
    eye.SetTranslation({-camera.x, -camera.y, -camera.z});
    mth::MTH_Matrix4Mul(view, objectMatrix, eye);
    const std::unique_ptr<Z3D_SortedIndexBufferSet> set(MakeSortedSet());
    SortSet(*set, list, view, false, out);
}
