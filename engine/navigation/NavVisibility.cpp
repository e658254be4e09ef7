#include "navigation/NavVisibility.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "navigation/BoxTree.h"
#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"

using mth::Vector3;

namespace {

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return ax * by - ay * bx; }

// The ray crossing test with the outline-vertex rules: the ray from s
// through e (no end) against edge k of the wall.
bool RayCrossesEdge(const NavPoint& s, const NavPoint& e, const NavWall& w, size_t k, NavWallHit& out) {
    const size_t n = w.points.size();
    const NavPoint& A = w.points[k];
    const NavPoint& B = w.points[(k + 1) % n];
    // Wholly behind the start.
    if ((e.x >= s.x && A.x < s.x && B.x < s.x) || (e.x < s.x && A.x > s.x && B.x > s.x)) return false;
    if ((e.y >= s.y && A.y < s.y && B.y < s.y) || (e.y < s.y && A.y > s.y && B.y > s.y)) return false;
    const int64_t rx = int64_t(e.x) - s.x, ry = int64_t(e.y) - s.y;
    const int64_t ex = int64_t(B.x) - A.x, ey = int64_t(B.y) - A.y;
    const int64_t ax = int64_t(A.x) - s.x, ay = int64_t(A.y) - s.y;
    const int64_t d = Cross(ex, ey, rx, ry);
    if (d == 0) return false;
    const int64_t uNum = Cross(rx, ry, ax, ay), tNum = Cross(ex, ey, ax, ay);
    const bool uIn = d > 0 ? (uNum >= 0 && uNum <= d) : (uNum <= 0 && uNum >= d);
    const bool tPositive = d > 0 ? tNum > 0 : tNum < 0;
    if (!uIn || !tPositive) return false;
    const bool atA = uNum == 0, atB = uNum == d;
    if ((atA || atB) && d > 0) return false;
    if (atA) {
        const NavPoint& P = w.points[(k + n - 1) % n];
        const int64_t px = int64_t(A.x) - P.x, py = int64_t(A.y) - P.y;
        if (px * rx + py * ry < 0 && !(Cross(int64_t(P.x) - e.x, int64_t(P.y) - e.y, rx, ry) > 0)) return false;
    }
    if (atB) {
        const NavPoint& N = w.points[(k + 2) % n];
        if ((int64_t(N.x) - B.x) * rx + (int64_t(N.y) - B.y) * ry > 0) return false;
    }
    const double u = double(uNum) / double(d);
    out.edge = uint16_t(k);
    out.u = float(u);
    out.t = double(tNum) / double(d);
    out.point.x = int32_t(std::llround(A.x + u * double(ex)));
    out.point.y = int32_t(std::llround(A.y + u * double(ey)));
    out.point.z = float(A.z + u * (double(B.z) - A.z));
    return true;
}

bool PlainWall(const NavWall& w) {
    return !(w.flags & (NAV_WallDeleted | NAV_WallDynamic | NAV_WallCostRegion)) && w.points.size() >= 2;
}

// The next (step 1) or previous (step -1) convex corner of the node's wall.
uint16_t NeighbourCorner(const NavWall& w, uint16_t vertex, int step) {
    const size_t n = w.points.size();
    for (size_t i = 1; i < n; ++i) {
        const size_t v = (vertex + n + size_t(step) * i) % n;
        if (NAV_Cross(w.points[(v + n - 1) % n], w.points[v], w.points[(v + 1) % n]) < 0) return uint16_t(v);
    }
    return NAV_None;
}

struct LinkHit {
    NavWallHit hit;
    uint16_t far = NAV_None;
    bool used = false;
};

int64_t Dist2(const NavPoint& a, const NavPoint& b) {
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

constexpr size_t kMostEntries = 500;

// One region from its start hit to its end target; empty when it does
// not close within the bound.
std::vector<NavVisEntry> TraceRegion(const NavLayer& layer, uint16_t node, const NavWallHit& start,
                                     const NavWallHit& end, bool endAtStart, std::vector<LinkHit>& hits) {
    const NavPoint& at = layer.Position(node);
    std::vector<NavVisEntry> out{{start.wall, start.edge, start.u}};
    for (bool first = true; out.size() < kMostEntries; first = false) {
        const NavVisEntry last = out.back();
        LinkHit* best = nullptr;
        bool bestIsEnd = false;
        float bestU = 0.0f;
        auto on = [&](const NavWallHit& h) { return h.wall == last.wall && h.edge == last.edge && h.u >= last.t - 1e-7f; };
        for (LinkHit& h : hits) {
            if (h.used || !on(h.hit) || layer.CornerSide(h.far, h.hit.point) == 2) continue;
            if (!best && !bestIsEnd) {
                best = &h, bestU = h.hit.u;
            } else if (h.hit.u < bestU) {
                best = &h, bestU = h.hit.u;
            } else if (h.hit.u - bestU <= 1e-7f && best &&
                       Dist2(layer.Position(h.far), at) < Dist2(layer.Position(best->far), at)) {
                best = &h, bestU = h.hit.u;
            }
        }
        if ((!endAtStart || !first) && on(end)) {
            if ((!best) || end.u < bestU || end.u - bestU <= 1e-7f) bestIsEnd = true;
        }
        if (bestIsEnd) {
            out.push_back({end.wall, end.edge, end.u});
            return out;
        }
        if (best) {
            best->used = true;
            const NavNode& f = layer.nodes[best->far];
            out.push_back({best->hit.wall, best->hit.edge, best->hit.u});
            out.push_back({f.wall, f.vertex, 0.0f});
            continue;
        }
        // On to the next edge of the wall; a corner there casts its link's
        // hit onto the wall behind it.
        const size_t n = layer.walls[last.wall].points.size();
        const NavVisEntry next{last.wall, uint16_t((last.edge + 1) % n), 0.0f};
        out.push_back(next);
        for (LinkHit& h : hits) {
            const NavNode& f = layer.nodes[h.far];
            if (h.used || f.wall != next.wall || f.vertex != next.edge) continue;
            h.used = true;
            out.push_back({h.hit.wall, h.hit.edge, h.hit.u});
            break;
        }
    }
    return {};
}

}  // namespace

bool NAV_NodeWallRay(const NavLayer& layer, uint16_t node, uint16_t other, uint32_t mode, NavWallHit& hit) {
    if (node >= layer.nodes.size()) return false;
    const NavPoint s = layer.Position(node);
    NavPoint e;
    if (other != NAV_None && other < layer.nodes.size()) {
        e = layer.Position(other);
    } else if (!layer.IsCorner(node)) {
        e = s;
        e.x = 1500000;
    } else {
        const NavNode& n = layer.nodes[node];
        const auto& pts = layer.walls[n.wall].points;
        const size_t c = pts.size();
        e = pts[(mode & NAV_RayTowardNext) ? (n.vertex + 1) % c : (n.vertex + c - 1) % c];
    }
    if (mode & NAV_RayMirrored) {
        if (other == NAV_None && !layer.IsCorner(node)) {
            e.x = -1500000;
        } else {
            e.x = int32_t(std::clamp(2 * int64_t(s.x) - e.x, int64_t(INT32_MIN), int64_t(INT32_MAX)));
            e.y = int32_t(std::clamp(2 * int64_t(s.y) - e.y, int64_t(INT32_MIN), int64_t(INT32_MAX)));
        }
    }
    if (e.x == s.x && e.y == s.y) return false;
    bool any = false;
    for (size_t wi = 0; wi < layer.staticWallCount && wi < layer.walls.size(); ++wi) {
        const NavWall& w = layer.walls[wi];
        if (!PlainWall(w)) continue;
        const size_t edges = (w.flags & NAV_WallOpen) ? w.points.size() - 1 : w.points.size();
        for (size_t k = 0; k < edges; ++k) {
            NavWallHit h;
            if (!RayCrossesEdge(s, e, w, k, h) || (any && h.t > hit.t)) continue;
            h.wall = uint16_t(wi);
            hit = h;
            any = true;
        }
    }
    if (!any) return false;
    const NavWall& w = layer.walls[hit.wall];
    const NavPoint& A = w.points[hit.edge];
    const NavPoint& B = w.points[(hit.edge + 1u) % w.points.size()];
    return Cross(int64_t(B.x) - A.x, int64_t(B.y) - A.y, int64_t(e.x) - s.x, int64_t(e.y) - s.y) < 0;
}

NavPoint NAV_VisibilityEntryPoint(const NavLayer& layer, const NavVisEntry& entry) {
    if (entry.wall >= layer.walls.size() || layer.walls[entry.wall].points.empty()) return {};
    const auto& pts = layer.walls[entry.wall].points;
    const NavPoint& a = pts[entry.edge % pts.size()];
    const NavPoint& b = pts[(entry.edge + 1u) % pts.size()];
    const double t = std::clamp(double(entry.t), 0.0, 1.0);
    NavPoint p;
    p.x = int32_t(std::trunc(a.x * (1.0 - t) + b.x * t));
    p.y = int32_t(std::trunc(a.y * (1.0 - t) + b.y * t));
    p.z = float(a.z * (1.0 - t) + b.z * t);
    return p;
}

int32_t NAV_SideListClear(const NavLayer& layer, uint16_t node, const NavPoint& x, int list) {
    if (node >= layer.nodes.size() || list < 0 || list > 1) return 0;
    const auto& entries = layer.nodes[node].vis[list];
    const size_t k = entries.size();
    if (k == 0) return 0;
    // Every piece counts, the one into the end target too: a point in the
    // shade of the region's last wall piece is not seen.
    const NavPoint& at = layer.Position(node);
    NavPoint previous = NAV_VisibilityEntryPoint(layer, entries[0]);
    for (size_t i = 1; i < k; ++i) {
        const NavPoint p = NAV_VisibilityEntryPoint(layer, entries[i]);
        if (NAV_SegmentsCross(previous, p, at, x, NAV_RejectAtS)) return 0;
        previous = p;
    }
    return 1;
}

void NAV_TraceVisibility(COB& map, NavLayer& layer, uint16_t node) {
    if (node >= layer.nodes.size()) return;
    NAV_ForgetVisibility(map, layer, node);
    NavNode& n = layer.nodes[node];
    n.flags &= ~uint32_t(NAV_NodeQueued);
    const bool corner = layer.IsCorner(node);
    std::vector<LinkHit> hits;
    bool traced = true;
    const NavWall* own = corner ? &layer.walls[n.wall] : nullptr;
    const uint16_t nextCorner = own ? NeighbourCorner(*own, n.vertex, 1) : NAV_None;
    const uint16_t previousCorner = own ? NeighbourCorner(*own, n.vertex, -1) : NAV_None;
    for (uint16_t li : n.links) {
        const NavLink& l = layer.links[li];
        if (l.flags & (NAV_LinkExternal | NAV_LinkTemporary | NAV_LinkFreeSlot)) continue;
        const uint16_t far = l.a == node ? l.b : l.a;
        const NavNode& f = layer.nodes[far];
        if ((f.flags & (NAV_NodeFree | NAV_NodeTemporary)) || f.wall == NAV_None || f.wall >= layer.walls.size()) continue;
        if (layer.walls[f.wall].flags & (NAV_WallDynamic | NAV_WallCostRegion)) continue;
        if (corner && f.wall == n.wall && (f.vertex == nextCorner || f.vertex == previousCorner)) continue;
        LinkHit h;
        h.far = far;
        if (!NAV_NodeWallRay(layer, node, far, 0, h.hit)) {
            traced = false;
            break;
        }
        hits.push_back(h);
    }
    for (auto& list : n.vis) list.clear();
    if (traced) {
        if (!corner) {
            NavWallHit start;
            if (NAV_NodeWallRay(layer, node, NAV_None, 0, start) || NAV_NodeWallRay(layer, node, NAV_None, NAV_RayMirrored, start))
                n.vis[0] = TraceRegion(layer, node, start, start, true, hits);
        } else {
            const uint32_t modes[2][2] = {{NAV_RayTowardNext | NAV_RayMirrored, 0},
                                          {NAV_RayTowardNext, NAV_RayMirrored}};
            for (int list = 0; list < 2; ++list) {
                NavWallHit start, end;
                if (!NAV_NodeWallRay(layer, node, NAV_None, modes[list][0], start) ||
                    !NAV_NodeWallRay(layer, node, NAV_None, modes[list][1], end))
                    continue;
                n.vis[list] = TraceRegion(layer, node, start, end, false, hits);
            }
        }
    }
    auto& tested = layer.alwaysTested;
    const bool listed = std::find(tested.begin(), tested.end(), node) != tested.end();
    if (n.vis[0].empty() || n.vis[1].empty()) {
        n.flags |= NAV_NodeAlwaysTested;
        if (!listed) tested.push_back(node);
    } else {
        n.flags &= ~uint32_t(NAV_NodeAlwaysTested);
        if (listed) tested.erase(std::remove(tested.begin(), tested.end(), node), tested.end());
    }
    if (!map.boxTree || (n.vis[0].empty() && n.vis[1].empty())) return;
    std::vector<Vector3> fans[2];
    for (int list = 0; list < 2; ++list)
        for (const NavVisEntry& e : n.vis[list]) fans[list].push_back(NAV_ToMetres(NAV_VisibilityEntryPoint(layer, e)));
    std::vector<int32_t> touched;
    COB_BoxTreeInsert(*map.boxTree, {layer.id, node}, NAV_ToMetres(layer.Position(node)), fans, touched);
    // Static corners leave the tree only with it.
    const bool staticCorner = corner && n.wall < layer.staticWallCount;
    if (!staticCorner) n.boxes = std::move(touched);
}

void NAV_ForgetVisibility(COB& map, NavLayer& layer, uint16_t node) {
    if (node >= layer.nodes.size()) return;
    NavNode& n = layer.nodes[node];
    if (map.boxTree && !n.boxes.empty()) COB_BoxTreeRemove(*map.boxTree, {layer.id, node}, n.boxes);
    n.boxes.clear();
    for (auto& list : n.vis) list.clear();
}

std::vector<uint16_t> NAV_CandidateNodes(const COB& map, const NavLayer& layer, const NavPoint& p) {
    std::vector<uint16_t> out;
    auto add = [&](uint16_t c) {
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    };
    auto live = [&](uint16_t c) { return c < layer.nodes.size() && !(layer.nodes[c].flags & NAV_NodeFreeSlot); };
    if (map.boxTree)
        if (const COB_Box* leaf = map.boxTree->FindLeaf(NAV_ToMetres(p)))
            for (const COB_Box::Item& it : leaf->items) {
                if (it.layer != layer.id || !live(it.node)) continue;
                const int32_t side = layer.CornerSide(it.node, p);
                if (side != 1 && side != 2) continue;
                if (NAV_SideListClear(layer, it.node, p, side - 1)) add(it.node);
            }
    for (uint16_t c = layer.staticNodeCount; c < layer.nodes.size(); ++c) {
        if (!live(c) || !(layer.nodes[c].flags & NAV_NodeQueued)) continue;
        const int32_t side = layer.CornerSide(c, p);
        if (side == 1 || side == 2) add(c);
    }
    for (uint16_t c : layer.alwaysTested) {
        if (!live(c)) continue;
        const int32_t side = layer.CornerSide(c, p);
        if ((side == 1 || side == 2) && (!layer.IsCorner(c) || layer.nodes[c].vis[side - 1].empty())) add(c);
    }
    return out;
}

namespace {

struct Queued {
    COB* map;
    uint16_t layer, node;
};
std::deque<Queued>& Queue() {
    static std::deque<Queued> queue;
    return queue;
}

}  // namespace

void NAV_QueueVisibility(COB& map, uint16_t layer, uint16_t node) { Queue().push_back({&map, layer, node}); }

size_t NAV_VisibilityQueueLength() { return Queue().size(); }

void NAV_TraceQueuedVisibility(uint32_t most) {
    auto& queue = Queue();
    for (uint32_t done = 0; done < most && !queue.empty();) {
        const Queued q = queue.front();
        queue.pop_front();
        if (!COB_IsLive(q.map) || q.layer >= q.map->layers.size()) continue;
        NavLayer& layer = *q.map->layers[q.layer];
        if (q.node >= layer.nodes.size() || !(layer.nodes[q.node].flags & NAV_NodeQueued) ||
            (layer.nodes[q.node].flags & NAV_NodeFreeSlot))
            continue;
        NAV_LoadLayerParams(layer);
        NAV_TraceVisibility(*q.map, layer, q.node);
        ++done;
    }
}
