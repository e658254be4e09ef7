// The general allocation of a geometry's arrays and the procedural meshes
// built on it (box, sphere, cone), as the light volumes use them.

#include <cmath>
#include <new>

#include "render/visuals/Geometry.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Vectors throw on exhaustion; the builders answer 0 instead.
template <typename F>
bool Guarded(F&& f) {
    try {
        f();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Bit 0x10 asks for normals, 0x08 for light points; 0 for both.
void AttributeCounts(int32_t attributes, uint32_t vertices, uint32_t& normals, uint32_t& lightPoints) {
    const bool all = attributes == 0;
    normals = (all || (attributes & 0x10)) ? vertices : 0;
    lightPoints = (all || (attributes & 0x08)) ? vertices : 0;
}

// Narrowing drops the high bits silently, so each builder caps its vertex count before it makes
// triangles.
Z3D_Triangle Triangle(uint32_t a, uint32_t b, uint32_t c) {
    Z3D_Triangle t;
    t.points[0] = uint16_t(a);
    t.points[1] = uint16_t(b);
    t.points[2] = uint16_t(c);
    return t;
}

}  // namespace

uint32_t Z3D_geometric::Allocate(uint32_t vertexCount, uint32_t normalCount, uint32_t lightPointCount,
                                 uint32_t channel1Count, uint32_t groupCount, uint32_t colorLayerCount,
                                 uint32_t channel2Count, uint32_t flags, bool keepPositions, bool withChannels) {
    mu32_Flags = flags;
    // With keepPositions the old points and normals both stay, and vertexCount and normalCount are
    // then not applied to them. Everything else assigned here is overwritten with default entries.
    if (!keepPositions) {
        points.assign(vertexCount, Z3D_Vec3f{});
        normals.assign(normalCount, Z3D_Vec3f{});
    }
    lightPoints.assign(lightPointCount, Z3D_LightPoint{});
    // Packed channels hold the same entries at half the size: the count is
    // what the rest of the geometry reads.
    uvs.assign(withChannels ? size_t(channel1Count) * 2 : 0, 0.0f);
    uvs2.assign(withChannels ? size_t(channel2Count) * 2 : 0, 0.0f);
    elements.assign(groupCount, Z3D_GeometryElement{});
    if (colorLayerCount != 0) {
        // A count of zero leaves any earlier layers in place; otherwise the list starts afresh.
        // Layers 0 and 1 take the roles of the same number and later ones have none.
        colorLayers = Z3D_ColorLayerList{};
        for (uint32_t i = 0; i < colorLayerCount; ++i)
            colorLayers.Add(vertexCount, i < 2 ? i : Z3D_ColorLayerList::NoRole, 0xFF000000u);
    }
    return 1;
}

namespace {

// What every builder does after its points and triangles: the build flag,
// the other index triples equal to the position ones, the finishing step.
void FinishBuild(Z3D_geometric& g) {
    g.mu32_Flags |= 0x20000;
    // Valid because Begin asks for either no normals or one for each vertex, so index i means the
    // same vertex in each array.
    for (Z3D_GeometryElement& e : g.elements)
        for (Z3D_Triangle& t : e.triangles)
            for (int k = 0; k < 3; ++k) t.uvs[k] = t.normals[k] = t.vertices[k] = t.points[k];
    g.Finalize(false, true, false);
}

bool Begin(Z3D_geometric& g, uint32_t vertices, uint32_t triangles, int32_t attributes) {
    uint32_t normals = 0, lightPoints = 0;
    AttributeCounts(attributes, vertices, normals, lightPoints);
    // A false return can leave the arrays partly resized. Only this part is guarded, so the
    // triangle count must be exactly what the builder pushes later: within the reserved room
    // push_back does not allocate and cannot throw.
    return Guarded([&] {
        // One element, no texture channels, no colour layers; the geometry's own flags are passed
        // back in so that Allocate keeps them.
        g.Allocate(vertices, normals, lightPoints, 0, 1, 0, 0, g.mu32_Flags, false, false);
        Z3D_GeometryElement& e = g.elements[0];
        e.material = Z3D_GeometryElement::NoMaterial;
        e.triangles.reserve(triangles);
    });
}

}  // namespace

// A cube of edge s centred on the origin. In corner index 4j + 2k + l, l picks the x side, j the y
// side and k the z side: corner 5 (j 1, k 0, l 1) is (s/2, s/2, -s/2).
uint32_t Z3D_geometric::BuildBox(float s, int32_t attributes) {
    if (!Begin(*this, 8, 12, attributes)) return 0;
    for (uint32_t j = 0; j < 2; ++j)
        for (uint32_t k = 0; k < 2; ++k)
            for (uint32_t l = 0; l < 2; ++l)
                points[4 * j + 2 * k + l] = {(float(l) - 0.5f) * s, (float(j) - 0.5f) * s, (float(k) - 0.5f) * s};
    // Two triangles a side, wound so that (second - first) x (third - first) points out of the box
    // for positive s. The sphere and the cone keep the same winding.
    static constexpr uint8_t kFaces[12][3] = {{0, 3, 2}, {3, 0, 1}, {4, 7, 5}, {7, 4, 6}, {0, 5, 1}, {5, 0, 4},
                                              {1, 7, 3}, {7, 1, 5}, {3, 6, 2}, {6, 3, 7}, {2, 4, 0}, {4, 2, 6}};
    for (const auto& f : kFaces) elements[0].triangles.push_back(Triangle(f[0], f[1], f[2]));
    FinishBuild(*this);
    return 1;
}

uint32_t Z3D_geometric::BuildSphere(uint32_t a, uint32_t n, float r, int32_t attributes) {
    // Two rings at least, and 16-bit indices.
    if (a < 4 || n < 3 || uint64_t(n) * (a - 2) + 2 > 0xFFFF) return 0;
    // Here a counts the rows from pole to pole, both poles included, and n the points of a ring.
    // With a = 4 and n = 3 there are two rings, at 60 and 120 degrees, so b = 6, with 8 points and
    // 12 triangles.
    const uint32_t b = n * (a - 2);
    if (!Begin(*this, b + 2, 2 * b, attributes)) return 0;
    points[0] = {0, 0, r};
    points[b + 1] = {0, 0, -r};
    for (uint32_t k = 1; k <= a - 2; ++k) {
        const float t = float(k) * kPi / float(a - 1);
        for (uint32_t j = 0; j < n; ++j) {
            const float p = float(j) * (2 * kPi / float(n));
            points[(k - 1) * n + 1 + j] = {std::cos(p) * std::sin(t) * r, std::sin(p) * std::sin(t) * r,
                                           std::cos(t) * r};
        }
    }
    // The column wraps both ways, and j is signed so that j - 1 can be -1: with n = 8, ring(2, -1)
    // is 8 + 1 + 7 = 16, the last point of ring 2.
    auto ring = [n](uint32_t k, int64_t j) { return (k - 1) * n + 1 + uint32_t((j % n + n) % n); };
    std::vector<Z3D_Triangle>& tris = elements[0].triangles;
    for (int64_t j = 0; j < n; ++j) tris.push_back(Triangle(0, ring(1, j - 1), ring(1, j)));
    // Joins ring k to ring k + 1, a - 3 bands in all. With the two caps that makes 2n(a - 3) + 2n
    // = 2b triangles, the number reserved.
    for (uint32_t k = 1; k + 3 <= a; ++k)
        for (int64_t j = 0; j < n; ++j) {
            tris.push_back(Triangle(ring(k, j), ring(k, j - 1), ring(k + 1, j - 1)));
            tris.push_back(Triangle(ring(k + 1, j - 1), ring(k + 1, j), ring(k, j)));
        }
    for (int64_t j = 0; j < n; ++j) tris.push_back(Triangle(b + 1, ring(a - 2, j), ring(a - 2, j - 1)));
    FinishBuild(*this);
    return 1;
}

uint32_t Z3D_geometric::BuildCone(uint32_t n, float r, float h, bool capped, int32_t attributes) {
    // The upper bound leaves room for the apex and the cap centre within 16-bit indices.
    if (n < 3 || n > 0xFFF0) return 0;
    if (!Begin(*this, n + 1 + (capped ? 1 : 0), capped ? 2 * n : n, attributes)) return 0;
    // The apex is the origin and the axis runs along y to the rim at height h. Rim points are 1 to
    // n, and the cap centre, when there is one, is n + 1.
    points[0] = {0, 0, 0};
    if (capped) points[n + 1] = {0, h, 0};
    for (uint32_t i = 1; i <= n; ++i) {
        const float p = float(i - 1) * (2 * kPi / float(n));
        points[i] = {std::cos(p) * r, h, std::sin(p) * r};
    }
    std::vector<Z3D_Triangle>& tris = elements[0].triangles;
    for (uint32_t j = 0; j < n; ++j) {
        // The modulo closes the rim: for j = n - 1 the triangle is 0, n, 1.
        tris.push_back(Triangle(0, j % n + 1, (j + 1) % n + 1));
        if (capped) tris.push_back(Triangle(n + 1, (j + 1) % n + 1, j % n + 1));
    }
    FinishBuild(*this);
    return 1;
}
