#include "navigation/Triangulate.h"

#include "navigation/CollisionMap.h"
#include "triangle_standin/TriangleStandIn.h"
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
    if (TRI_TriangulateStandIn("pzQAn", in, out) && out.pointCount == int32_t(points.size())) {
        COB_Element& e = mesh->elements[0];
        e.triangles.resize(out.triangles.size() / 3);
        for (size_t t = 0; t < e.triangles.size(); ++t)
            for (int k = 0; k < 3; ++k) e.triangles[t].v[k] = uint16_t(out.triangles[t * 3 + size_t(k)]);
    }
    // The triangulator's neighbours lie opposite the corners; the mesh's
    // own run along the edges from each corner.
    mesh->BuildAdjacency();
    mesh->ComputeNormals();
    map.mesh = std::move(mesh);
    map.FreeNavigation();
    return true;
}
