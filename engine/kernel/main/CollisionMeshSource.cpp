// The collision maps' meshes come from geometric resources: the program
// names the renderer's loader for their keys and copies the triangles a
// collision map answers for out of the loaded geometry.

#include "kernel/main/CollisionMeshSource.h"

#include "modifiers/physics/Dynamics.h"
#include "navigation/CollisionMap.h"
#include "render/visuals/Geometry.h"
#include "render/visuals/VisualLoad.h"
#include "render/visuals/VisualResource.h"

namespace {

bool FillFromGeometry(void* resource, COB_Mesh& out) {
    auto* visual = static_cast<Z3D_VisualResource*>(resource);
    if (!visual || visual->kind != Z3D_VisualResource::KindGeometry) return false;
    const auto* g = static_cast<const Z3D_geometric*>(visual);
    out.vertices.clear();
    out.vertices.reserve(g->points.size());
    for (const Z3D_Vec3f& p : g->points) out.vertices.push_back({p.x, p.y, p.z});
    out.elements.assign(g->elements.size(), COB_Element{});
    for (size_t e = 0; e < g->elements.size(); ++e) {
        const Z3D_GeometryElement& src = g->elements[e];
        COB_Element& dst = out.elements[e];
        // The element's material stands for its triangles' game material;
        // the geometry keeps no per-triangle attribute.
        dst.elementWord = src.material == Z3D_GeometryElement::NoMaterial ? -1 : int32_t(src.material);
        dst.triangles.reserve(src.triangles.size());
        for (const Z3D_Triangle& t : src.triangles) {
            COB_Triangle c;
            for (int k = 0; k < 3; ++k) c.v[k] = t.points[k];
            c.material = src.material == Z3D_GeometryElement::NoMaterial ? 0 : src.material;
            c.zone = src.secondaryMaterial == Z3D_GeometryElement::NoMaterial ? 0 : src.secondaryMaterial;
            dst.triangles.push_back(c);
        }
    }
    out.hasAdjacency = false;
    return true;
}

// The same resource seen as the geometry whose tree the contact search walks.
const Z3D_geometric* GeometryOf(const COB* map) {
    auto* visual = map ? static_cast<const Z3D_VisualResource*>(map->meshResource) : nullptr;
    if (!visual || visual->kind != Z3D_VisualResource::KindGeometry) return nullptr;
    return static_cast<const Z3D_geometric*>(visual);
}

void ReleaseGeometry(void* resource) {
    if (resource) static_cast<Z3D_VisualResource*>(resource)->Release();
}

}  // namespace

void program::InstallCollisionMeshSource() {
    COB_SetMeshSource(&Z3D_LoadVisualResource, &FillFromGeometry, &ReleaseGeometry);
    DYN_SetMapGeometrySource(&GeometryOf);
}
