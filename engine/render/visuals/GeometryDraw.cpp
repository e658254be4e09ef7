// What a geometry does when an object drawing it is prepared: the batching
// test, the CPU modifiers' dynamic copies and the far-to-near order of
// transparent triangles.

#include <algorithm>
#include <cstring>
#include <numeric>

#include "render/Renderer.h"
#include "render/materials/MultiMaterial.h"
#include "render/visuals/GeometricObject.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/GeometryModifier.h"

bool Z3D_geometric::CanShareBatch(const Z3D_Visual* va, const Z3D_Visual* vb) const {
    const auto* a = dynamic_cast<const Z3D_GeometricObject*>(va);
    const auto* b = dynamic_cast<const Z3D_GeometricObject*>(vb);
    if (!a || !b || !MayShareBatches()) return false;
    return a->materialOverride == b->materialOverride && a->levelFlags == b->levelFlags && a->flags == b->flags &&
           a->param74 == b->param74 && a->modes[0] == b->modes[0] && a->modes[1] == b->modes[1];
}

uint32_t Z3D_geometric::RefreshMaterials(Z3D_GeometricObject* object) {
    const Z3D_MaterialList* list = object->GetMaterialList();
    if (!list) {
        if (Z3D_MultiMaterial* m = g_Z3DRendererBase ? g_Z3DRendererBase->GetDefaultMaterial() : nullptr) {
            m->ApplyObjectFlags(object->renderFlags);
            m->Prepare(object);
        }
        return 0;
    }
    size_t n = drawEntries.size();
    if (extraEntryFlag && n) --n;
    uint32_t changed = 0;
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        Z3D_MultiMaterial* m = list->GetMaterial(drawEntries[i].material, object);
        if (!m) continue;
        m->ApplyObjectFlags(object->renderFlags);
        if (!m->Prepare(object)) continue;
        any = true;
        if (i < 32) changed |= 1u << i;
    }
    if (any) object->InvalidatePackets();
    return changed;
}

namespace {
// Vertex-declaration flags of the two dynamic streams.
constexpr uint32_t kDynamicPositions = 0x100000, kDynamicNormals = 0x200000;
constexpr uint32_t kStampMask = 0x3FFFFFFF;

// Per GPU vertex, its point's three floats (zeros past the source).
void FillThrough(const std::vector<uint16_t>& indirection, const float* source, uint32_t count,
                 std::vector<float>& out) {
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
    if (!positionsStale && !normalsStale) return matrix;
    Z3D_ModifierInput& input = Z3D_GetModifierInput();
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

void Z3D_geometric::SortTransparentEntries(const Z3D_MaterialList* list, const mth::Matrix4& objectMatrix,
                                           const mth::Vector3& camera, uint16_t* out) {
    mth::Matrix4 inverse;
    mth::MTH_Matrix4InvertAffine(inverse, objectMatrix);
    const mth::Vector3 c = mth::MTH_MulPoint(camera, inverse);
    const Z3D_Vec3f c3{3 * c.x, 3 * c.y, 3 * c.z};
    auto point = [&](uint16_t index) -> Z3D_Vec3f {
        uint32_t p = index;
        if (!pointIBIndirection.empty()) p = index < pointIBIndirection.size() ? pointIBIndirection[index] : UINT32_MAX;
        return p < points.size() ? points[p] : Z3D_Vec3f{};
    };
    std::vector<std::pair<uint32_t, uint32_t>> keyed;  // key, triangle
    for (const Z3D_DrawEntry& e : drawEntries) {
        const uint32_t start = std::min<size_t>(e.start, cpuIndices.size());
        const uint32_t count = uint32_t(std::min<size_t>(e.count, cpuIndices.size() - start)) / 3 * 3;
        const Z3D_MultiMaterial* m = list ? list->GetItem(e.material) : nullptr;
        const uint16_t* from = cpuIndices.data() + start;
        uint16_t* to = out + start;
        if (m && (m->flagMask & TransparentMaterial)) {
            keyed.clear();
            for (uint32_t t = 0; t < count / 3; ++t) {
                const Z3D_Vec3f a = point(from[t * 3]), b = point(from[t * 3 + 1]), d = point(from[t * 3 + 2]);
                const float x = a.x + b.x + d.x - c3.x, y = a.y + b.y + d.y - c3.y, z = a.z + b.z + d.z - c3.z;
                const float key = x * x + y * y + z * z;
                uint32_t bits;
                std::memcpy(&bits, &key, 4);
                keyed.push_back({bits, t});
            }
            std::sort(keyed.begin(), keyed.end(), [](const auto& l, const auto& r) { return l.first > r.first; });
            for (size_t i = 0; i < keyed.size(); ++i) std::memcpy(to + i * 3, from + keyed[i].second * 3, 6);
        } else if (count) {
            std::memcpy(to, from, size_t(count) * 2);
        }
    }
}
