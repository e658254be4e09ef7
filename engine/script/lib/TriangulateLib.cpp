// MTH_Triangulate: a constrained Delaunay triangulation of a planar graph
// (points in x, y; segments that must be edges; hole points whose region
// is left out). Triangles whose region reaches the outside of the graph
// across no segment are left out too (concavities are eaten); a graph
// without segments keeps its convex hull. The graph is never given points
// of its own: where that would be needed (crossing segments, a segment
// through a point, two equal points) the answer is -1.

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "script/vm/KeywordsInternal.h"
#include "script/lib/MathLibs.h"
#include "script/lib/NativeAdapter.h"

namespace {

struct P2 {
    double x, y;
};

double Orient(const P2& a, const P2& b, const P2& c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

bool InCircle(const P2& a, const P2& b, const P2& c, const P2& d) {
    // a, b, c counter-clockwise.
    const double ax = a.x - d.x, ay = a.y - d.y, bx = b.x - d.x, by = b.y - d.y, cx = c.x - d.x, cy = c.y - d.y;
    const double det = (ax * ax + ay * ay) * (bx * cy - cx * by) - (bx * bx + by * by) * (ax * cy - cx * ay) +
                       (cx * cx + cy * cy) * (ax * by - bx * ay);
    return det > 0.0;
}

struct Tri {
    std::array<int32_t, 3> v;
    bool alive = true;
};

class Triangulator {
public:
    explicit Triangulator(std::vector<P2> points) : p_(std::move(points)), n_(int32_t(p_.size())) {}

    // Delaunay triangles over the points (a super triangle around them is
    // removed at the end by the caller's carving).
    void Build() {
        double minX = p_[0].x, maxX = p_[0].x, minY = p_[0].y, maxY = p_[0].y;
        for (const P2& q : p_) {
            minX = std::fmin(minX, q.x);
            maxX = std::fmax(maxX, q.x);
            minY = std::fmin(minY, q.y);
            maxY = std::fmax(maxY, q.y);
        }
        const double d = std::fmax(maxX - minX, maxY - minY) + 1.0;
        const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
        p_.push_back({cx - 20 * d, cy - 20 * d});
        p_.push_back({cx + 20 * d, cy - 20 * d});
        p_.push_back({cx, cy + 20 * d});
        t_.push_back({{n_, n_ + 1, n_ + 2}});
        for (int32_t i = 0; i < n_; ++i) Insert(i);
        Compact();
    }

    bool IsSuper(int32_t v) const { return v >= n_; }

    bool HasEdge(int32_t a, int32_t b) const {
        for (const Tri& t : t_)
            for (int k = 0; k < 3; ++k)
                if ((t.v[k] == a && t.v[(k + 1) % 3] == b) || (t.v[k] == b && t.v[(k + 1) % 3] == a)) return true;
        return false;
    }

    // Makes a-b an edge by flipping the edges that cross it; false when it
    // cannot (it would need a point of its own).
    bool Enforce(int32_t a, int32_t b) {
        std::array<int32_t, 2> last{-1, -1};
        for (int guard = 0; guard < 100000; ++guard) {
            if (HasEdge(a, b)) return true;
            // A flip that clears a crossing first; else any other crossing
            // edge but the one made last, so that no edge flips to and fro.
            bool flipped = false;
            for (int pass = 0; pass < 2 && !flipped; ++pass)
                for (size_t i = 0; i < t_.size() && !flipped; ++i)
                    for (int k = 0; k < 3 && !flipped; ++k) {
                        const int32_t u = t_[i].v[k], w = t_[i].v[(k + 1) % 3];
                        if (u == a || u == b || w == a || w == b || !Crosses(a, b, u, w)) continue;
                        if (pass == 1 && ((last[0] == u && last[1] == w) || (last[0] == w && last[1] == u))) continue;
                        flipped = Flip(i, k, a, b, pass == 0, last);
                    }
            if (!flipped) return false;
        }
        return false;
    }

    std::vector<Tri>& Triangles() { return t_; }
    const std::vector<P2>& Points() const { return p_; }

    // The triangle across edge k of triangle i (-1 when none).
    int32_t Across(size_t i, int k) const {
        const int32_t u = t_[i].v[k], w = t_[i].v[(k + 1) % 3];
        for (size_t j = 0; j < t_.size(); ++j) {
            if (j == i || !t_[j].alive) continue;
            for (int m = 0; m < 3; ++m)
                if (t_[j].v[m] == w && t_[j].v[(m + 1) % 3] == u) return int32_t(j);
        }
        return -1;
    }

private:
    bool Crosses(int32_t a, int32_t b, int32_t u, int32_t w) const {
        const double o1 = Orient(p_[a], p_[b], p_[u]), o2 = Orient(p_[a], p_[b], p_[w]);
        const double o3 = Orient(p_[u], p_[w], p_[a]), o4 = Orient(p_[u], p_[w], p_[b]);
        return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
    }

    // Flips edge k of triangle i with its neighbour when their quad is
    // convex (and, when asked, when the new edge does not cross a-b).
    bool Flip(size_t i, int k, int32_t a, int32_t b, bool mustClear, std::array<int32_t, 2>& made) {
        const int32_t j = Across(i, k);
        if (j < 0) return false;
        const int32_t u = t_[i].v[k], w = t_[i].v[(k + 1) % 3], x = t_[i].v[(k + 2) % 3];
        int32_t y = -1;
        for (int m = 0; m < 3; ++m)
            if (t_[size_t(j)].v[m] != u && t_[size_t(j)].v[m] != w) y = t_[size_t(j)].v[m];
        // The new edge x-y must lie inside the quad u, y, w, x.
        if (y < 0 || !(Orient(p_[x], p_[y], p_[u]) * Orient(p_[x], p_[y], p_[w]) < 0)) return false;
        if (mustClear && x != a && x != b && y != a && y != b && Crosses(a, b, x, y)) return false;
        t_[i].v = {x, u, y};
        t_[size_t(j)].v = {y, w, x};
        made = {x, y};
        return true;
    }

    void Insert(int32_t i) {
        const P2& q = p_[size_t(i)];
        std::vector<std::array<int32_t, 2>> edges;
        for (Tri& t : t_) {
            if (!t.alive || !InCircle(p_[t.v[0]], p_[t.v[1]], p_[t.v[2]], q)) continue;
            t.alive = false;
            for (int k = 0; k < 3; ++k) edges.push_back({t.v[k], t.v[(k + 1) % 3]});
        }
        // The cavity's boundary: edges that only one removed triangle had.
        for (size_t e = 0; e < edges.size(); ++e) {
            bool shared = false;
            for (size_t f = 0; f < edges.size() && !shared; ++f)
                shared = f != e && edges[f][0] == edges[e][1] && edges[f][1] == edges[e][0];
            if (!shared) t_.push_back({{edges[e][0], edges[e][1], i}});
        }
        Compact();
    }

    void Compact() {
        std::vector<Tri> kept;
        kept.reserve(t_.size());
        for (const Tri& t : t_)
            if (t.alive) kept.push_back(t);
        t_.swap(kept);
    }

    std::vector<P2> p_;
    int32_t n_;
    std::vector<Tri> t_;
};

bool SegmentsCross(const P2& a, const P2& b, const P2& c, const P2& d) {
    const double o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

bool PointInsideSegment(const P2& a, const P2& b, const P2& q) {
    if (Orient(a, b, q) != 0.0) return false;
    const double t = (q.x - a.x) * (b.x - a.x) + (q.y - a.y) * (b.y - a.y);
    const double l = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    return t > 0.0 && t < l;
}

// The triangulation's triangles; an empty result for -1.
int32_t Triangulate(int32_t pointCount, const mth::Vector3* points, int32_t segmentCount, const int32_t* segments,
                    int32_t holeCount, const mth::Vector3* holes, std::vector<std::array<int32_t, 6>>& out) {
    out.clear();
    if (pointCount < 3) return 0;
    std::vector<P2> p(static_cast<size_t>(pointCount));
    for (int32_t i = 0; i < pointCount; ++i) p[size_t(i)] = {points[i].x, points[i].y};
    for (int32_t i = 0; i < pointCount; ++i)
        for (int32_t j = i + 1; j < pointCount; ++j)
            if (p[size_t(i)].x == p[size_t(j)].x && p[size_t(i)].y == p[size_t(j)].y) return -1;
    std::vector<std::array<int32_t, 2>> seg;
    for (int32_t s = 0; s < segmentCount; ++s) {
        const int32_t a = segments[2 * s], b = segments[2 * s + 1];
        if (a < 0 || b < 0 || a >= pointCount || b >= pointCount) return -1;
        if (a != b) seg.push_back({a, b});
    }
    for (size_t s = 0; s < seg.size(); ++s) {
        const P2 &a = p[size_t(seg[s][0])], &b = p[size_t(seg[s][1])];
        for (int32_t q = 0; q < pointCount; ++q)
            if (q != seg[s][0] && q != seg[s][1] && PointInsideSegment(a, b, p[size_t(q)])) return -1;
        for (size_t r = s + 1; r < seg.size(); ++r)
            if (SegmentsCross(a, b, p[size_t(seg[r][0])], p[size_t(seg[r][1])])) return -1;
    }

    Triangulator tr(p);
    tr.Build();
    for (const auto& s : seg)
        if (!tr.Enforce(s[0], s[1])) return -1;

    std::vector<Tri>& t = tr.Triangles();
    auto isSegment = [&](int32_t a, int32_t b) {
        for (const auto& s : seg)
            if ((s[0] == a && s[1] == b) || (s[0] == b && s[1] == a)) return true;
        return false;
    };
    // Infection: from the outside (the super triangle's corners) and from
    // the holes, across every edge that is no segment. Without segments
    // only the super triangle's own triangles go.
    std::vector<char> out_(t.size(), 0);
    std::vector<size_t> stack;
    for (size_t i = 0; i < t.size(); ++i)
        if (tr.IsSuper(t[i].v[0]) || tr.IsSuper(t[i].v[1]) || tr.IsSuper(t[i].v[2])) {
            out_[i] = 1;
            if (!seg.empty()) stack.push_back(i);
        }
    for (int32_t h = 0; h < holeCount; ++h) {
        const P2 q{holes[h].x, holes[h].y};
        const auto& pts = tr.Points();
        for (size_t i = 0; i < t.size(); ++i) {
            const P2 &a = pts[size_t(t[i].v[0])], &b = pts[size_t(t[i].v[1])], &c = pts[size_t(t[i].v[2])];
            if (Orient(a, b, q) >= 0 && Orient(b, c, q) >= 0 && Orient(c, a, q) >= 0 && !out_[i]) {
                out_[i] = 1;
                stack.push_back(i);
                break;
            }
        }
    }
    while (!stack.empty()) {
        const size_t i = stack.back();
        stack.pop_back();
        for (int k = 0; k < 3; ++k) {
            const int32_t u = t[i].v[k], w = t[i].v[(k + 1) % 3];
            if (isSegment(u, w)) continue;
            const int32_t j = tr.Across(i, k);
            if (j >= 0 && !out_[size_t(j)]) {
                out_[size_t(j)] = 1;
                stack.push_back(size_t(j));
            }
        }
    }
    std::vector<int32_t> number(t.size(), -1);
    int32_t kept = 0;
    for (size_t i = 0; i < t.size(); ++i)
        if (!out_[i]) number[i] = kept++;
    for (size_t i = 0; i < t.size(); ++i) {
        if (out_[i]) continue;
        std::array<int32_t, 6> r;
        for (int k = 0; k < 3; ++k) {
            r[size_t(k)] = t[i].v[k];
            // The neighbour opposite corner k shares the edge of the two others.
            const int32_t j = tr.Across(i, (k + 1) % 3);
            r[size_t(3 + k)] = j >= 0 ? number[size_t(j)] : -1;
        }
        out.push_back(r);
    }
    return kept;
}

void Write(const std::vector<std::array<int32_t, 6>>& tris, int32_t* triangles, int32_t* neighbours) {
    for (size_t i = 0; i < tris.size(); ++i) {
        std::memcpy(triangles + 3 * i, tris[i].data(), 12);
        std::memcpy(neighbours + 3 * i, tris[i].data() + 3, 12);
    }
}

}  // namespace

int32_t MTH_TriangulateChecked(int32_t pointCount, const mth::Vector3* points, int32_t segmentCount,
                               const int32_t* segments, int32_t holeCount, const mth::Vector3* holes,
                               int32_t* triangles, int32_t triangleCapacity, int32_t* neighbours,
                               int32_t neighbourCapacity) {
    std::vector<std::array<int32_t, 6>> tris;
    const int32_t n = Triangulate(pointCount, points, segmentCount, segments, holeCount, holes, tris);
    if (n < 0) return -1;
    if (int64_t(n) * 3 > triangleCapacity || int64_t(n) * 3 > neighbourCapacity) return -1;
    Write(tris, triangles, neighbours);
    return n;
}

int32_t MTH_Triangulate(int32_t pointCount, const mth::Vector3* points, int32_t segmentCount, const int32_t* segments,
                        int32_t holeCount, const mth::Vector3* holes, int32_t* triangles, int32_t* neighbours) {
    std::vector<std::array<int32_t, 6>> tris;
    const int32_t n = Triangulate(pointCount, points, segmentCount, segments, holeCount, holes, tris);
    if (n > 0) Write(tris, triangles, neighbours);
    return n;
}

namespace {

using scr::PopArray;

uintptr_t Refused(uint32_t* ip, const char* what) {
    scr::LibRefuse("MTH_Triangulate: %s, refused", what);
    return SCR_PushInt(-1) ? scr::Next(ip, 1) : scr::Full(ip);
}

}  // namespace

// The counts are checked against the arrays the script passed; the input
// is copied out of the items (they need not be aligned).
uintptr_t SCR_eval_MTH_Triangulate(uint32_t* ip) {
    scr::ArrayItem pts, segs, holes, tris, nbrs;
    int32_t pointCount, segmentCount, holeCount;
    if (!PopArray(nbrs) || !PopArray(tris) || !PopArray(holes) || !SCR_PopInt(holeCount) || !PopArray(segs) ||
        !SCR_PopInt(segmentCount) || !PopArray(pts) || !SCR_PopInt(pointCount))
        return scr::Under(ip);
    if (pointCount < 0 || int64_t(pointCount) * 12 > pts.bytes) return Refused(ip, "more points than the array holds");
    if (segmentCount < 0 || int64_t(segmentCount) * 8 > segs.bytes)
        return Refused(ip, "more segments than the array holds");
    if (holeCount < 0 || int64_t(holeCount) * 12 > holes.bytes) return Refused(ip, "more holes than the array holds");
    std::vector<mth::Vector3> p(static_cast<size_t>(pointCount)), h(static_cast<size_t>(holeCount));
    std::vector<int32_t> s(size_t(segmentCount) * 2);
    if (!p.empty()) std::memcpy(p.data(), pts.data, p.size() * 12);
    if (!h.empty()) std::memcpy(h.data(), holes.data, h.size() * 12);
    if (!s.empty()) std::memcpy(s.data(), segs.data, s.size() * 4);
    std::vector<std::array<int32_t, 6>> out;
    const int32_t n = Triangulate(pointCount, p.data(), segmentCount, s.data(), holeCount, h.data(), out);
    if (n >= 0 && (int64_t(n) * 12 > tris.bytes || int64_t(n) * 12 > nbrs.bytes))
        return Refused(ip, "the triangle arrays are too small for the result");
    for (size_t i = 0; n > 0 && i < out.size(); ++i) {
        std::memcpy(tris.data + 12 * i, out[i].data(), 12);
        std::memcpy(nbrs.data + 12 * i, out[i].data() + 3, 12);
    }
    return SCR_PushInt(n) ? scr::Next(ip, 1) : scr::Full(ip);
}
