#include "navigation/CollisionMesh.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

using mth::Vector3;

namespace {

Vector3 Sub(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Moeller-Trumbore; t of the hit or a negative value.
float Intersect(const Vector3& o, const Vector3& d, const Vector3 c[3], bool twoSided) {
    const Vector3 e1 = Sub(c[1], c[0]), e2 = Sub(c[2], c[0]);
    const Vector3 n = Cross(e1, e2);
    const float facing = Dot(n, d);
    if (!twoSided && facing >= 0.0f) return -1.0f;  // runs with the normal: back face
    const Vector3 pv = Cross(d, e2);
    const float det = Dot(e1, pv);
    if (std::fabs(det) < 1e-12f) return -1.0f;
    const float inv = 1.0f / det;
    const Vector3 tv = Sub(o, c[0]);
    const float u = Dot(tv, pv) * inv;
    if (u < 0.0f || u > 1.0f) return -1.0f;
    const Vector3 qv = Cross(tv, e1);
    const float v = Dot(d, qv) * inv;
    if (v < 0.0f || u + v > 1.0f) return -1.0f;
    return Dot(e2, qv) * inv;
}

}  // namespace

bool COB_Mesh::ValidTriangle(int32_t element, int32_t triangle) const {
    return element >= 0 && size_t(element) < elements.size() && triangle >= 0 &&
           size_t(triangle) < elements[size_t(element)].triangles.size();
}

bool COB_Mesh::ValidId(uint32_t id) const {
    return id != COB_NoTriangle && ValidTriangle(int32_t(COB_TriangleElement(id)), int32_t(COB_TriangleIndex(id)));
}

const COB_Triangle& COB_Mesh::Triangle(uint32_t id) const {
    return elements[COB_TriangleElement(id)].triangles[COB_TriangleIndex(id)];
}

const Vector3& COB_Mesh::Normal(uint32_t id) const {
    return elements[COB_TriangleElement(id)].normals[COB_TriangleIndex(id)];
}

const COB_Neighbour* COB_Mesh::Neighbours(uint32_t id) const {
    const COB_Element& e = elements[COB_TriangleElement(id)];
    const size_t at = size_t(COB_TriangleIndex(id)) * 3;
    return at + 3 <= e.neighbours.size() ? &e.neighbours[at] : nullptr;
}

void COB_Mesh::Corners(uint32_t id, Vector3 out[3]) const {
    const COB_Triangle& t = Triangle(id);
    for (int k = 0; k < 3; ++k) out[k] = t.v[k] < vertices.size() ? vertices[t.v[k]] : Vector3{};
}

uint32_t COB_Mesh::TriangleCount() const {
    uint32_t n = 0;
    for (const COB_Element& e : elements) n += uint32_t(e.triangles.size());
    return n;
}

void COB_Mesh::BuildAdjacency() {
    struct Side {
        uint32_t element, triangle, edge;
    };
    std::unordered_map<uint64_t, Side> open;
    for (COB_Element& e : elements) e.neighbours.assign(e.triangles.size() * 3, COB_Neighbour{});
    for (uint32_t ei = 0; ei < elements.size(); ++ei) {
        COB_Element& e = elements[ei];
        for (uint32_t ti = 0; ti < e.triangles.size(); ++ti)
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t a = e.triangles[ti].v[k], b = e.triangles[ti].v[(k + 1) % 3];
                const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
                auto [it, inserted] = open.try_emplace(key, Side{ei, ti, k});
                if (inserted) continue;
                const Side s = it->second;
                COB_Neighbour& mine = e.neighbours[ti * 3 + k];
                COB_Neighbour& theirs = elements[s.element].neighbours[s.triangle * 3 + s.edge];
                if (mine.triangle < 0 && theirs.triangle < 0) {
                    mine = {int32_t(s.triangle), uint16_t(s.element)};
                    theirs = {int32_t(ti), uint16_t(ei)};
                }
            }
    }
    hasAdjacency = true;
}

void COB_Mesh::ComputeNormals() {
    for (COB_Element& e : elements) {
        e.normals.resize(e.triangles.size());
        for (size_t ti = 0; ti < e.triangles.size(); ++ti) {
            Vector3 c[3];
            for (int k = 0; k < 3; ++k) {
                const uint16_t v = e.triangles[ti].v[k];
                c[k] = v < vertices.size() ? vertices[v] : Vector3{};
            }
            Vector3 n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
            const float len = std::sqrt(Dot(n, n));
            e.normals[ti] = len > 0 ? Vector3{n.x / len, n.y / len, n.z / len} : Vector3{};
        }
    }
}

bool COB_Mesh::Bounds(Vector3& min, Vector3& max) const {
    if (vertices.empty()) return false;
    min = max = vertices[0];
    for (const Vector3& v : vertices) {
        min = {std::min(min.x, v.x), std::min(min.y, v.y), std::min(min.z, v.z)};
        max = {std::max(max.x, v.x), std::max(max.y, v.y), std::max(max.z, v.z)};
    }
    return true;
}

bool COB_Mesh::RayTest(const Vector3& origin, const Vector3& direction, float maxDistance, bool twoSided, bool firstHit,
                       int32_t cachedElement, int32_t cachedTriangle, COB_RayResult& out) const {
    float best = maxDistance;
    bool hit = false;
    auto test = [&](uint32_t ei, uint32_t ti) {
        const uint32_t id = COB_PackTriangle(ei, ti);
        Vector3 c[3];
        Corners(id, c);
        const float t = Intersect(origin, direction, c, twoSided);
        if (t < 0.0f || t > best) return false;
        best = t;
        out.distance = t;
        out.element = int32_t(ei);
        out.triangle = int32_t(ti);
        Vector3 n = Cross(Sub(c[1], c[0]), Sub(c[2], c[0]));
        const float len = std::sqrt(Dot(n, n));
        out.normal = len > 0 ? Vector3{n.x / len, n.y / len, n.z / len} : Vector3{};
        hit = true;
        return true;
    };
    if (ValidTriangle(cachedElement, cachedTriangle) && test(uint32_t(cachedElement), uint32_t(cachedTriangle)) &&
        firstHit)
        return true;
    for (uint32_t ei = 0; ei < elements.size(); ++ei)
        for (uint32_t ti = 0; ti < elements[ei].triangles.size(); ++ti) {
            if (int32_t(ei) == cachedElement && int32_t(ti) == cachedTriangle) continue;
            if (test(ei, ti) && firstHit) return true;
        }
    return hit;
}

bool COB_MeshRayTestWorld(const COB_Mesh& mesh, const mth::Transform& transform, const Vector3& origin,
                          const Vector3& direction, float maxDistance, bool twoSided, bool firstHit,
                          int32_t cachedElement, int32_t cachedTriangle, COB_RayResult& out) {
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, transform);
    const Vector3 o = mth::MTH_TransformPoint(inverse, origin);
    const Vector3 end = mth::MTH_TransformPoint(inverse, origin + direction * maxDistance);
    Vector3 d = Sub(end, o);
    const float len = std::sqrt(Dot(d, d));
    if (len <= 0.0f) return false;
    d = {d.x / len, d.y / len, d.z / len};
    // Distances scale with the transform: measure along the local ray, then
    // give the world distance back.
    const float scale = maxDistance > 0 ? len / maxDistance : 1.0f;
    if (!mesh.RayTest(o, d, len, twoSided, firstHit, cachedElement, cachedTriangle, out)) return false;
    out.distance /= scale;
    Vector3 n = mth::MTH_TransformVector(transform, out.normal);
    const float nl = std::sqrt(Dot(n, n));
    out.normal = nl > 0 ? Vector3{n.x / nl, n.y / nl, n.z / nl} : Vector3{};
    return true;
}
