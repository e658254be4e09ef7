/*
 * Grows one geometry's arrays to requested capacities and later lets go of it, releasing it if
 * asked. Reserve comes first, since it creates the geometry and its elements; ReserveTriangles
 * does nothing until the element exists. The recorded capacities, not the vectors' current sizes,
 * decide whether growth is needed, and Dispose uses them to undo any lowered live counts.
 */
#include "render/visuals/GeometryBuilder.h"

#include "render/visuals/Geometry.h"

namespace {

Z3D_ColorLayer& RoleZeroLayer(Z3D_geometric& g, uint32_t points) {
    if (Z3D_ColorLayer* layer = g.colorLayers.Find(0)) return *layer;
    return g.colorLayers.Add(points, 0, Z3D_GeometryBuilder::DefaultColor);
}

}  // namespace

void Z3D_GeometryBuilder::Reserve(uint32_t elements, uint32_t points, uint32_t texCoords) {
    if (!geometry_) geometry_ = new Z3D_geometric;
    Z3D_geometric& g = *geometry_;
    if (elementCount_ < elements) {
        g.elements.resize(elements);
        // New elements start at triangle capacity 0, so their first non-zero ReserveTriangles call
        // sizes them.
        triangleCapacity_.resize(elements, 0);
        elementCount_ = elements;
    }
    // A layer created here gets the old capacity; the block below then grows it with the points,
    // from 100 to 250 say, filling the new entries with DefaultColor.
    Z3D_ColorLayer& colors = RoleZeroLayer(g, pointCapacity_);
    if (pointCapacity_ < points) {
        g.points.resize(points);
        g.normals.resize(points);
        g.lightPoints.resize(points);
        g.tangents.resize(points);
        g.bitangents.resize(points);
        colors.colors.resize(points, DefaultColor);
        pointCapacity_ = points;
    }
    // Packed or not, a coordinate is kept here as two floats.
    if (texCapacity_ < texCoords) {
        g.uvs.resize(size_t(texCoords) * 2);
        texCapacity_ = texCoords;
    }
}

void Z3D_GeometryBuilder::ReserveTriangles(uint32_t element, uint32_t n) {
    if (!geometry_ || element >= elementCount_ || triangleCapacity_[element] >= n) return;
    geometry_->elements[element].triangles.resize(n);
    triangleCapacity_[element] = n;
}

void Z3D_GeometryBuilder::Dispose(bool destroy) {
    if (Z3D_geometric* g = geometry_) {
        g->points.resize(pointCapacity_);
        g->normals.resize(pointCapacity_);
        g->lightPoints.resize(pointCapacity_);
        g->uvs.resize(size_t(texCapacity_) * 2);
        g->elements.resize(elementCount_);
        for (uint32_t e = 0; e < elementCount_; ++e) g->elements[e].triangles.resize(triangleCapacity_[e]);
        g->FreeAdjacency();
        g->ReleaseElementPointMaps();
        g->DestroyModifiers();
        g->FreeSearchTree();
        g->SetBoundingVolume(nullptr);
        if (destroy) g->Release();
    }
    std::vector<uint32_t>().swap(triangleCapacity_);
    elementCount_ = pointCapacity_ = texCapacity_ = 0;
    // Cleared whether or not the geometry was released, so a second Dispose, such as the
    // destructor's, finds nothing to release.
    geometry_ = nullptr;
}
