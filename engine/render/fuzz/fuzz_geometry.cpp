// Stored geometries come from outside tools: any bytes must be refused or
// read into a geometry whose every index lies inside its arrays, and
// segments cast through it end. The first byte picks the byte order.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/bv/BoundingVolume.h"
#include "core/math/Transform.h"
#include "render/device/RenderLog.h"
#include "render/visuals/Geometry.h"

namespace {

// Names the broken condition, so a crash input tells what to mend.
void CheckHolds(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}
#define Check(condition) CheckHolds((condition), #condition)

bool Fits(uint32_t index, size_t n) { return index < n || (n == 0 && index == 0); }

void CheckIndices(const Z3D_geometric& g) {
    const size_t points = g.points.size(), normals = g.normals.size(), vertices = g.lightPoints.size();
    // The smoothing method with seams rebuilds the normal list and leaves the
    // vertices' normal indices as they were: those may then run past it, and
    // their one reader (border flattening) bounds them.
    const bool normalsRebuilt = (g.mu32_Flags & Z3D_geometric::SmoothWithSeams) &&
                                !(g.mu32_Flags & (Z3D_geometric::KeepNormals | Z3D_geometric::KeepNormalsAndTangents)) &&
                                !g.uvs.empty();
    for (const Z3D_LightPoint& lp : g.lightPoints) Check(lp.point < points && (normalsRebuilt || Fits(lp.normal, normals)));
    for (const Z3D_GeometryElement& e : g.elements) {
        for (const Z3D_Triangle& t : e.triangles)
            for (int k = 0; k < 3; ++k)
                Check(t.points[k] < points && Fits(t.normals[k], normals) && Fits(t.vertices[k], vertices));
        Check(e.faceNormals.empty() || e.faceNormals.size() == e.triangles.size());
        Check(e.secondSet.empty() || e.secondSet.size() == e.triangles.size() * 3);
    }
    for (const Z3D_ColorLayer& l : g.colorLayers.layers) Check(l.colors.size() == points);
    for (uint16_t p : g.pointIBIndirection) Check(p < points);
    for (const Z3D_ElementPointMap& m : g.pointMaps)
        for (uint16_t p : m.points) Check(p < points);
    const Z3D_StoredSearchTree& tree = g.storedTree;
    for (const Z3D_StoredSearchTree::Node& n : tree.nodes) Check(n.firstEntry <= tree.entries.size());
    // Coordinates are held whole or not at all; the volume, stored or the
    // default box, is the geometry's alone.
    Check(g.uvs.empty() || g.NumUVs() == g.mu32_NumUVs);
    Check(g.uvs2.empty() || g.NumUVs2() == g.mu32_NumUVs2);
    Check(g.boundingVolume && g.boundingVolume->RefCount() == 1);
}

// Segments through the loaded mesh walk its stored tree: every node and
// entry it meets comes from the file.
void CastSegments(const Z3D_geometric& g) {
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    const mth::Vector3 starts[3] = {{0, 0, 100}, {-50, -50, -50}, {3, -100, 1}};
    const mth::Vector3 dirs[3] = {{0, 0, -1}, {1, 1, 1}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        Z3D_SegmentHit hit;
        hit.distance = 1000.0f;
        hit.flags = Z3D_SegmentHit::BackFaces;
        int32_t e = -1, tri = -1;
        if (g.IntersectSegment(t, starts[i], dirs[i], hit, nullptr, nullptr, e, tri, nullptr, nullptr))
            Check(e >= 0 && size_t(e) < g.elements.size() && tri >= 0 && size_t(tri) < g.elements[e].triangles.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0xFFFFFF) return 0;
    static const bool quiet = (Z3D_SetLogSink([](const char*) {}), true);
    (void)quiet;
    MemoryStream stream(data + 1, uint32_t(size - 1));
    StreamReader reader(&stream, (data[0] & 1) != 0);
    auto* g = new Z3D_geometric;
    uint32_t result = 0;
    if (g->LoadStored(reader, nullptr, 0x1234, result)) {
        CheckIndices(*g);
        CastSegments(*g);
    }
    Check(reader.GetPosition() <= size - 1);
    g->Release();
    return 0;
}
