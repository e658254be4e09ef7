/*
 * Builds a constrained Delaunay mesh from points and segments, strips what lies outside the
 * outline or in a hole, and writes the rest as index lists. Points go in first and give vertex
 * handles; segments then join those handles. Flood fills mark unwanted faces, and the faces left
 * over are numbered. The marks and numbers live in each face's info, so marking has to be finished
 * before numbering, and numbering before neighbours are written.
 */
#include "TriangleStandIn.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/property_map.h>
#include <CGAL/spatial_sort.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <cstring>
#include <deque>

namespace {

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Triangulation_vertex_base_with_info_2<int32_t, K>;
struct FaceInfo {
    bool removed = false;
    bool seen = false;
    int32_t index = -1;
};
using Fbi = CGAL::Triangulation_face_base_with_info_2<FaceInfo, K>;
using Fb = CGAL::Constrained_triangulation_face_base_2<K, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<K, Tds, CGAL::No_constraint_intersection_tag>;

// Marks every face reachable from start without crossing a constraint.
void Flood(Cdt& cdt, Cdt::Face_handle start) {
    // Breadth-first over faces. The seen marks outlast the call, so a later flood that starts in
    // an area already covered ends at its first face.
    std::deque<Cdt::Face_handle> queue{start};
    while (!queue.empty()) {
        Cdt::Face_handle f = queue.front();
        queue.pop_front();
        // Several neighbours can queue the same face before its turn comes; the repeats are
        // dropped here.
        if (f->info().seen) continue;
        f->info().seen = true;
        f->info().removed = true;
        for (int i = 0; i < 3; ++i)
            if (!cdt.is_constrained(Cdt::Edge(f, i)) && !f->neighbor(i)->info().seen) queue.push_back(f->neighbor(i));
    }
}

}  // namespace

bool TRI_TriangulateStandIn(const char* switches, const TRI_StandInInput& in, TRI_StandInOutput& out) {
    // Cleared before the switches are checked, so a refused call leaves an empty answer and not an
    // old one.
    out = TRI_StandInOutput{};
    if (!switches || std::strcmp(switches, "pzQAn") != 0) return false;
    // A trailing x without its y is ignored: five numbers make two points.
    const auto n = int32_t(in.points.size() / 2);
    out.pointCount = n;
    out.pointAttributes.assign(in.pointAttributes.begin(), in.pointAttributes.end());
    // Cuts a long attribute list to n entries and fills a short one with zeros.
    out.pointAttributes.resize(size_t(n), 0.0);
    Cdt cdt;
    std::vector<Cdt::Vertex_handle> handles(static_cast<size_t>(n));
    std::vector<K::Point_2> points;
    points.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) points.emplace_back(in.points[2 * size_t(i)], in.points[2 * size_t(i) + 1]);
    // Inserted in spatial order, each from the face of the one before:
    // every location is a short walk.
    std::vector<size_t> order(points.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    using Pmap = CGAL::Pointer_property_map<K::Point_2>::type;
    // The sort permutes indices and leaves points alone, so handles[i] still belongs to input
    // point i.
    CGAL::spatial_sort(order.begin(), order.end(),
                       CGAL::Spatial_sort_traits_adapter_2<K, Pmap>(CGAL::make_property_map(points)));
    Cdt::Face_handle hint;
    for (size_t i : order) {
        const size_t before = cdt.number_of_vertices();
        handles[i] = cdt.insert(points[i], hint);
        // CGAL returns the existing vertex for a coincident point and the count stays the same.
        // The -1 leaves the vertex unclaimed until the pass below, which runs in input order: if
        // points 2 and 5 coincide, the vertex gets 2 even when 5 went in first.
        if (cdt.number_of_vertices() > before) handles[i]->info() = -1;
        hint = handles[i]->face();
    }
    // A duplicate point maps onto the first one of its place.
    for (int32_t i = 0; i < n; ++i)
        if (handles[size_t(i)]->info() < 0) handles[size_t(i)]->info() = i;
    try {
        for (size_t s = 0; s + 1 < in.segments.size(); s += 2) {
            const int32_t a = in.segments[s], b = in.segments[s + 1];
            // Equal handles mean a segment without length, which also happens when its two ends
            // are duplicates of each other.
            if (a < 0 || b < 0 || a >= n || b >= n || handles[size_t(a)] == handles[size_t(b)]) continue;
            cdt.insert_constraint(handles[size_t(a)], handles[size_t(b)]);
        }
    } catch (const std::exception&) {
        // Crossing segments: the triangulator would have added their
        // crossing as a point.
        out.pointCount = n + 1;
        return true;
    }
    // Fewer than three distinct points, or points all on one line, span no face: success with no
    // triangles.
    if (cdt.dimension() < 2) return true;
    // The infinite face borders the whole hull, so the flood enters wherever a hull edge is no
    // segment. Without a closed outline of segments nothing remains.
    Flood(cdt, cdt.infinite_face());
    for (size_t h = 0; h + 1 < in.holes.size(); h += 2) {
        const Cdt::Face_handle f = cdt.locate(K::Point_2(in.holes[h], in.holes[h + 1]));
        if (f != Cdt::Face_handle() && !cdt.is_infinite(f)) Flood(cdt, f);
    }
    int32_t count = 0;
    // Numbers follow the iteration order, and the writing loop below walks the same order, so face
    // number i fills entries 3i to 3i + 2.
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (!f->info().removed) f->info().index = count++;
    out.triangles.reserve(size_t(count) * 3);
    out.neighbours.reserve(size_t(count) * 3);
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f) {
        if (f->info().removed) continue;
        for (int k = 0; k < 3; ++k) {
            out.triangles.push_back(f->vertex(k)->info());
            const Cdt::Face_handle g = f->neighbor(k);
            out.neighbours.push_back(cdt.is_infinite(g) || g->info().removed ? -1 : g->info().index);
        }
    }
    return true;
}
