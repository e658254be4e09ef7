/*
 * Both functions give a map new collision geometry, taken through world space and the inverse of
 * the owner's transform so that the vertices end up in map space. One builds a fresh mesh aside
 * and swaps it in with the neighbours the triangulator gave. The other appends to the mesh in
 * place and has the neighbours worked out afterwards. In both, normals follow the triangles and
 * the navigation data goes last, since it belonged to the mesh as it was before.
 */
#include "navigation/Triangulate.h"

#include <memory>
#include <vector>

#include "navigation/CollisionMap.h"
#include "triangle_standin/TriangleStandIn.h"
#include "world/Object.h"
#include "world/World.h"
#include "world/WorldLog.h"

bool COB_TriangulateOutline(COB& map, const std::vector<mth::Vector3>& points, const std::vector<int32_t>& segments,
                            const std::vector<mth::Vector3>& holes) {
    if (points.size() > 0xFFFF) {
        WOR_Log("[COB] Triangulating %zu points refused: triangles index at most 65535.\n", points.size());
        return false;
    }
    auto mesh = std::make_unique<COB_Mesh>();
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, map.OwnerTransform());
    mesh->vertices.reserve(points.size());
    for (const mth::Vector3& p : points) mesh->vertices.push_back(mth::MTH_TransformPoint(inverse, p));
    mesh->elements.resize(1);
    TRI_StandInInput in;
    // The triangulator works on world x and y while the vertices are in map space; both lists keep
    // the input order, so its corner indices fit the vertices unchanged.
    for (size_t i = 0; i < points.size(); ++i) {
        in.points.push_back(double(points[i].x));
        in.points.push_back(double(points[i].y));
        in.pointAttributes.push_back(double(i));
    }
    in.segments = segments;
    for (const mth::Vector3& h : holes) {
        in.holes.push_back(double(h.x));
        in.holes.push_back(double(h.y));
    }
    TRI_StandInOutput out;
    // An added point would have no vertex, so unequal counts (4 points in, 5 out) leave element 0
    // empty, and the call still answers true.
    if (TRI_TriangulateStandIn("pzQAn", in, out) && out.pointCount == int32_t(points.size())) {
        COB_Element& e = mesh->elements[0];
        e.triangles.resize(out.triangles.size() / 3);
        e.neighbours.assign(e.triangles.size() * 3, COB_Neighbour{});
        for (size_t t = 0; t < e.triangles.size(); ++t)
            for (int k = 0; k < 3; ++k) {
                e.triangles[t].v[k] = uint16_t(out.triangles[t * 3 + size_t(k)]);
                // The triangulator's neighbour k lies opposite corner k; the
                // mesh's runs along the edge from corner k, opposite k + 2.
                const int32_t across = out.neighbours[t * 3 + size_t((k + 2) % 3)];
                // For k = 0 the edge runs from corner 0 to corner 1, so its neighbour comes from
                // slot 2. A negative id means no neighbour, and the default entry stays.
                if (across >= 0) e.neighbours[t * 3 + size_t(k)] = {across, 0};
            }
    }
    mesh->hasAdjacency = true;
    mesh->ComputeNormals();
    map.mesh = std::move(mesh);
    map.FreeNavigation();
    return true;
}

int32_t COB_NavmeshMergeChunk(COB& map, bool onlyMarked) {
    if (map.chunkGroup == 0xFFFFFFFFu) return 0;
    OBJ* self = map.OwnerObject();
    const World* world = self && self->world ? self->world : WOR_GetCurrentWorld();
    if (!map.mesh) map.mesh = std::make_unique<COB_Mesh>();
    COB_Mesh& into = *map.mesh;
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, map.OwnerTransform());
    int32_t merged = 0;
    for (OBJ* o : world ? world->objects : std::vector<OBJ*>{}) {
        if (!o || !(o->control & OBJ_C_ApplyActive) || (onlyMarked && !(o->control & 0x10000000u))) continue;
        for (uint32_t k = 0; k < o->ComponentCount(); ++k) {
            auto* chunk = dynamic_cast<COB*>(o->components[k]);
            if (!chunk || chunk == &map || chunk->mode != COB_NavigationChunk || chunk->chunkGroup != map.chunkGroup ||
                !chunk->mesh)
                continue;
            const COB_Mesh& from = *chunk->mesh;
            // Triangles name their corners in 16 bits and their element in 8.
            if (into.vertices.size() + from.vertices.size() > 65536 || into.elements.size() + from.elements.size() > 256) {
                WOR_Log("[COB] A navigation chunk of group %u would overfill the merged mesh; it is left out.\n",
                        map.chunkGroup);
                continue;
            }
            // Taken before the append, while it still counts only the earlier vertices: after 100
            // of them, corner 2 of this chunk becomes 102.
            const uint16_t base = uint16_t(into.vertices.size());
            const mth::Transform place = chunk->OwnerTransform();
            for (const mth::Vector3& v : from.vertices)
                into.vertices.push_back(mth::MTH_TransformPoint(inverse, mth::MTH_TransformPoint(place, v)));
            for (const COB_Element& e : from.elements) {
                COB_Element copy;
                copy.elementWord = e.elementWord;
                for (COB_Triangle t : e.triangles) {
                    bool inside = true;
                    for (uint16_t& v : t.v) {
                        // Tested before the shift: in a chunk of 50 vertices, corner 60 would
                        // otherwise land among the vertices of a later chunk. Such a triangle is
                        // dropped.
                        inside = inside && v < from.vertices.size();
                        v = uint16_t(v + base);
                    }
                    if (inside) copy.triangles.push_back(t);
                }
                into.elements.push_back(std::move(copy));
            }
            ++merged;
        }
    }
    // The chunks' own neighbour entries were not copied, as they count triangles and elements
    // within their chunk; adjacency is built once over the whole mesh.
    into.BuildAdjacency();
    into.ComputeNormals();
    map.FreeNavigation();
    return merged;
}
