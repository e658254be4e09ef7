#pragma once

// Fills a geometry that is rebuilt every frame (glyph quads, particle
// quads): its arrays only grow, by capacity, so that a refill within the
// capacities neither shrinks nor reallocates. The caller writes points,
// coordinates and triangles through the geometry and sets the live counts.

#include <cstdint>
#include <vector>

class Z3D_geometric;

class Z3D_GeometryBuilder {
public:
    static constexpr uint32_t DefaultColor = 0xFF000000u;

    Z3D_GeometryBuilder() = default;
    ~Z3D_GeometryBuilder() { Dispose(true); }
    Z3D_GeometryBuilder(const Z3D_GeometryBuilder&) = delete;
    Z3D_GeometryBuilder& operator=(const Z3D_GeometryBuilder&) = delete;

    // Creates the geometry on first use and its role-0 colour layer; grows
    // elements, points (with normals, vertices, tangents, bitangents and
    // the colour layer) and first-set coordinates to what is asked.
    void Reserve(uint32_t elements, uint32_t points, uint32_t texCoords);
    // An element past the count is left alone.
    void ReserveTriangles(uint32_t element, uint32_t n);
    // The counts back to the capacities, the derived data released, the
    // geometry released when destroy is set; the builder empty again.
    void Dispose(bool destroy);

    Z3D_geometric* Geometry() const { return geometry_; }
    uint32_t ElementCount() const { return elementCount_; }
    uint32_t PointCapacity() const { return pointCapacity_; }
    uint32_t TexCoordCapacity() const { return texCapacity_; }
    uint32_t TriangleCapacity(uint32_t element) const {
        return element < triangleCapacity_.size() ? triangleCapacity_[element] : 0;
    }

private:
    uint32_t elementCount_ = 0;
    uint32_t pointCapacity_ = 0;
    uint32_t texCapacity_ = 0;
    std::vector<uint32_t> triangleCapacity_;
    Z3D_geometric* geometry_ = nullptr;
};
