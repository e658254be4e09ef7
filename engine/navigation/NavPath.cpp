// The global path table, path computation with its ticket budget, and the
// A* search over a layer's visibility graph.

#include <algorithm>
#include <cmath>
#include <limits>

#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavVisibility.h"
#include "navigation/Paths.h"
#include "navigation/SearchHeap.h"
#include "navigation/TriangleNav.h"

namespace {

// Tickets pace the work: a path or a dynamic wall draws the next counter value and may go ahead
// once that value lies below its window start plus the per-window count. The two kinds have
// separate counters, so walls do not use up the paths' share. The paths lie in a vector by value
// and a path id is an index into it, so growing the vector can move every record and end the life
// of pointers to them.
struct PathTable {
    bool initialised = false;
    std::vector<NavPath> paths;
    int32_t ticketCounter = 0;
    int32_t windowStart = 0;
    int32_t perWindow = 3;
    int32_t wallTicketCounter = 0, wallWindowStart = 0, wallsPerWindow = 2;
};

PathTable& Table() {
    static PathTable table;
    return table;
}

// The record holds a bare map pointer, so COB_IsLive is asked before anything is read through it.
// Callers have to expect null and then leave the layer's nodes alone.
NavLayer* LayerOf(const NavPath& p) {
    if (!p.map || !COB_IsLive(p.map) || p.layer >= p.map->layers.size()) return nullptr;
    return p.map->layers[p.layer].get();
}

// Node positions are in centimetres; the factor 0.01 gives metres, the unit of link lengths, costs
// and estimates.
float Distance(const NavLayer& layer, uint16_t a, uint16_t b) {
    return float(NAV_PointDistance(layer.Position(a), layer.Position(b)) * 0.01);
}

// Judges by the parameters in force, not by the filters stored in a path, so NAV_LoadLayerParams
// has to run for the layer first. Both searches ask this before they follow a link.
bool LinkUsable(const NavLayer& layer, const NavLink& l) {
    if (l.flags & (NAV_LinkDisabled | NAV_LinkFreeSlot)) return false;
    const NavParams& p = NAV_Params();
    if (l.flags & NAV_LinkExternal) {
        // A required filter of -1 asks for nothing; otherwise one shared bit is enough. With
        // required 0x6, a link with bits 0x2 passes and one with 0x8 does not. A single excluded
        // bit refuses the link even when the required test passes.
        if (p.requiredFilter != -1 && (l.bits & uint32_t(p.requiredFilter)) == 0) return false;
        return (l.bits & p.excludedFilter) == 0;
    }
    // An ordinary link has no say of its own: it is refused when a single wall it passes through
    // refuses it. This is why new links need their crossings recorded, as a link with an empty
    // list passes.
    for (uint16_t w : l.crossedWalls) {
        if (w >= layer.walls.size()) continue;
        const NavWall& wall = layer.walls[w];
        // The inactive test comes first, so an inactive wall refuses nothing, whatever its other
        // flags say.
        if (wall.flags & NAV_WallInactive) continue;
        if (wall.flags & NAV_WallRefusesAll) return false;
        if ((wall.flags & NAV_WallCostRegion) && NAV_BitSet(p.forbidden, wall.material)) return false;
        if ((wall.flags & NAV_WallDynamic) && NAV_DynWallRefuses(wall.bits, p.requiredFilter, p.excludedFilter))
            return false;
    }
    return true;
}

// Prices a link in metres plus penalties. Search minimises this sum, while the path's reported
// length is added up separately without the penalties.
float LinkCost(const NavLayer& layer, const NavLink& l) {
    const NavParams& p = NAV_Params();
    if (l.flags & NAV_LinkExternal) {
        float c = l.length;
        // A bit adds its cost when it is set both in the link and in the mask. With link bits 0x5
        // and mask 0x4, bit 2 alone is charged.
        for (uint32_t b = 0; b < 32; ++b)
            if ((l.bits & p.bitCostMask) & (1u << b)) c += p.bitCosts[b];
        return c;
    }
    float cost = l.length;
    for (uint16_t w : l.crossedWalls) {
        if (w >= layer.walls.size()) continue;
        const NavWall& wall = layer.walls[w];
        if ((wall.flags & NAV_WallInactive)) continue;
        // The surcharge is half the circumference of a circle of the agent's radius, added once
        // per crossed region whose material costs more than 1. It does not grow with the
        // material's cost or the distance inside: a radius of 0.5 adds about 1.57 for a cost of 2
        // and of 20 alike.
        if ((wall.flags & NAV_WallCostRegion) && wall.material < 256 && p.materialCosts[wall.material] > 1.0f)
            cost += layer.radius * 3.1415927f;
    }
    // Charges for the part of the link inside the avoid sphere. With the link as a + t * d, the
    // sphere's surface gives the quadratic aa * t^2 + bb * t + c = 0, and e is its discriminant.
    // An e of 0 or less means the line misses or just touches the sphere.
    if (p.shortWayFlags & 0x4) {
        const mth::Vector3 a = NAV_ToMetres(layer.Position(l.a)), b = NAV_ToMetres(layer.Position(l.b));
        const mth::Vector3 d = b - a, ac = a - p.avoidCentre;
        const float aa = mth::MTH_SqrNorm(d), bb = 2.0f * (d.x * ac.x + d.y * ac.y + d.z * ac.z);
        const float e = bb * bb - 4.0f * aa * (mth::MTH_SqrNorm(ac) - p.avoidRadius * p.avoidRadius);
        if (aa > 0.0f && e > 0.0f) {
            // Clamping the two roots to 0..1 cuts the chord down to the link itself. A 10 m link
            // through the centre of a 2 m sphere at its middle has aa 100, bb -100 and e 1600, so
            // t runs from 0.3 to 0.7 and 4 m are charged. A sphere beyond either end clamps both
            // roots to the same value and costs nothing.
            const float t1 = std::clamp((-bb - std::sqrt(e)) / (2.0f * aa), 0.0f, 1.0f);
            const float t2 = std::clamp((std::sqrt(e) - bb) / (2.0f * aa), 0.0f, 1.0f);
            cost += std::sqrt(aa) * std::fabs(t1 - t2) * p.avoidCost;
        }
    }
    return cost;
}

// A* from start to goal. Costs, parents and depths live in the layer's nodes, which every search
// on that layer overwrites, so the result is copied into the path before returning. Flag 0x0002 is
// set on success but not cleared on entry: a caller reusing a path has to clear it first. A goal
// of NAV_None gives estimates of 0.
void Search(NavLayer& layer, NavPath& path, uint16_t start, uint16_t goal) {
    path.nodes.clear();
    path.links.clear();
    path.current = 0;
    path.flags = (path.flags & ~0x0010u) | 0x0004u;
    path.length = 0.0f;
    path.firstLink = NAV_None;
    // With bit 0x1 a search that misses the goal still answers, ending at the best node it
    // expanded and marking the path with 0x0010.
    const bool partial = (NAV_Params().shortWayFlags & 0x1) != 0;
    std::vector<uint8_t> closed(layer.nodes.size(), 0);
    auto byTotal = [&layer](uint32_t n) { return layer.nodes[n].total; };
    NavSearchHeap<decltype(byTotal)> open(layer.nodes.size(), byTotal);
    NavNode& s = layer.nodes[start];
    s.parent = s.parentLink = NAV_None;
    s.depth = 0;
    s.cost = 0.0f;
    s.estimate = goal != NAV_None ? Distance(layer, start, goal) : 0.0f;
    s.total = s.estimate;
    open.Push(start);
    uint16_t best = NAV_None, end = NAV_None;
    float bestScore = std::numeric_limits<float>::max();
    std::vector<uint8_t> seen(layer.nodes.size(), 0);
    seen[start] = 1;
    while (!open.Empty()) {
        const uint16_t v = uint16_t(open.Pop());
        // The goal is tested before the depth limit, so it may lie exactly at the limit. Stopping
        // when it is popped, not when it is first seen, leaves time for a cheaper way to replace
        // its parent.
        if (v == goal) {
            end = goal;
            break;
        }
        NavNode& V = layer.nodes[v];
        // A node at the limit is neither expanded nor taken as a partial end. It is also not
        // marked closed, so another way may put it back in the heap later, even at a higher cost
        // but perhaps with fewer steps.
        if (uint32_t(V.depth) + 1 > path.depthLimit) continue;
        // Nearness to the goal decides, and the cost so far counts for a hundredth. A node with
        // cost 50 and estimate 3 scores 3.5 and loses to one with cost 10 and estimate 3.2, which
        // scores 3.3.
        if (partial && V.cost * 0.01f + V.estimate < bestScore) bestScore = V.cost * 0.01f + V.estimate, best = v;
        // The loop changes search fields only: the link list stays put.
        for (uint16_t li : V.links) {
            if (li >= layer.links.size()) continue;
            const NavLink& l = layer.links[li];
            const uint16_t nb = l.a == v ? l.b : l.a;
            if (nb >= layer.nodes.size() || nb == V.parent) continue;
            // Temporary links belong to path ends. From a permanent node they are followed only to
            // this search's own goal, so the ends of other paths do not become waypoints; from the
            // temporary start they stay open.
            if ((l.flags & NAV_LinkTemporary) && !(V.flags & NAV_NodeTemporary) && nb != goal) continue;
            NavNode& N = layer.nodes[nb];
            if (N.flags & NAV_NodeFreeSlot) continue;
            // Corners of an inactive wall remain in the graph, so they have to be passed over here
            // as well as in the wall test of LinkUsable.
            if (N.wall != NAV_None && N.wall < layer.walls.size() && (layer.walls[N.wall].flags & NAV_WallInactive))
                continue;
            if (!LinkUsable(layer, l)) continue;
            const float k = V.cost + LinkCost(layer, l);
            const bool known = open.Contains(nb) || closed[nb];
            // A node already open or closed is taken over only by a strictly cheaper way, so ties
            // keep the first parent.
            if (known && !(k < N.cost)) continue;
            if (!known && !seen[nb]) N.estimate = goal != NAV_None ? Distance(layer, nb, goal) : 0.0f;
            if (!seen[nb]) seen[nb] = 1;
            else if (!known) N.estimate = goal != NAV_None ? Distance(layer, nb, goal) : 0.0f;
            N.parent = v;
            N.parentLink = li;
            N.depth = uint16_t(V.depth + 1);
            N.cost = k;
            N.total = k + N.estimate;
            if (open.Contains(nb)) {
                open.Decreased(nb);
            } else {
                // A closed node reached more cheaply goes back into the heap. The penalties in
                // LinkCost make costs uneven, so being popped once does not settle a node for
                // good.
                closed[nb] = 0;
                open.Push(nb);
            }
        }
        closed[v] = 1;
    }
    if (end == NAV_None && partial) end = best;
    if (end == NAV_None) return;
    path.flags |= 0x0002;
    if (end != goal) path.flags |= 0x0010;
    // Walks the parents back from the end, which gives the goal-first order. For a way S, A, G the
    // nodes become G, A, S and the links A-G, S-A, none: links[i] leads from nodes[i + 1] to
    // nodes[i], and the last entry is a filler that keeps both lists the same length.
    for (uint16_t n = end; n != start; n = layer.nodes[n].parent) {
        path.nodes.push_back(n);
        const uint16_t li = layer.nodes[n].parentLink;
        path.links.push_back(li);
        // An external link counts its straight length here; its given cost
        // stays the link's, so the next search prices it the same.
        if (li < layer.links.size())
            path.length += (layer.links[li].flags & NAV_LinkExternal) ? Distance(layer, layer.links[li].a, layer.links[li].b)
                                                                     : layer.links[li].length;
        if (path.nodes.size() > layer.nodes.size()) break;  // a broken chain never loops
    }
    path.nodes.push_back(start);
    path.links.push_back(NAV_None);
    // The link leaving the start is the last real one, just before the filler. A path that is only
    // its start has one entry and so no first link.
    path.firstLink = path.links.size() >= 2 ? path.links[path.links.size() - 2] : NAV_None;
    path.current = uint16_t(path.nodes.size());
}

}  // namespace

void NAV_SearchLayer(NavLayer& layer, NavPath& path, uint16_t start, uint16_t goal) { Search(layer, path, start, goal); }

namespace {

// Status of one end: 0x10 no triangle, 0x08 forbidden material, 0x04
// pushed out of a wall, 0x01 moved. The end kept is the pushed one.
uint32_t Locate(const COB& map, NavPath& path, const NavPoint& request, float distance, NavPoint& stored,
                uint32_t& triangle) {
    // 0x10 and 0x08 make an end unusable, and callers test them together as 0x18. 0x04 and 0x01
    // are information: a pushed or moved end can still carry a path.
    uint32_t status = 0;
    NavPoint p = request;
    triangle = COB_NearestTriangle(*map.mesh, p, distance);
    if (triangle == COB_NoTriangle) {
        status |= 0x10;
    } else {
        if (path.layer < map.layers.size() && COB_PushOutOfWalls(map, *map.layers[path.layer], p, triangle))
            status |= 0x04;
        // The push moves the point and lets the triangle follow, so the id is checked again before
        // its material is read.
        if (!map.mesh->ValidId(triangle)) {
            triangle = COB_NoTriangle;
            status |= 0x10;
        } else {
            const uint16_t m = map.mesh->Triangle(triangle).material;
            // A cost of exactly 0 marks a forbidden material. The range test has to come first
            // because the cost table is indexed by the material.
            if (m > 255 || NAV_Params().materialCosts[m] == 0.0f) status |= 0x08;
        }
    }
    // Reason 0x0001 is the state of a new record, whose stored point means nothing yet, so the
    // first position is always taken. Later a shift of less than 1 cm keeps the old point and
    // leaves 0x01 clear, which lets NAV_ComputePath keep the stored result.
    if ((path.reason & 0x0001) || NAV_PointDistance(p, stored) >= 1.0) {
        stored = p;
        status |= 0x01;
    }
    return status;
}

// Copies the end statuses into the path flags, setting or clearing each bit so that nothing stays
// from an earlier request. A goal status of 0x0C, for example, gives 0x0800 and 0x2000 and clears
// 0x0200. It has to run after any plain assignment to flags, which would wipe these bits.
void Finish(NavPath& path) {
    auto apply = [&](uint32_t status, uint32_t no, uint32_t forbidden, uint32_t pushed) {
        path.flags = (status & 0x10) ? path.flags | no : path.flags & ~no;
        path.flags = (status & 0x08) ? path.flags | forbidden : path.flags & ~forbidden;
        path.flags = (status & 0x04) ? path.flags | pushed : path.flags & ~pushed;
    };
    apply(path.startStatus, 0x0100, 0x0400, 0x1000);
    apply(path.goalStatus, 0x0200, 0x0800, 0x2000);
}

// The ids are forgotten even without a layer. Node slots are reused, so a kept id could later
// delete a node belonging to someone else.
void DropEnds(NavLayer* layer, NavPath& path) {
    if (layer) {
        layer->DeleteNode(path.startNode);
        layer->DeleteNode(path.goalNode);
    }
    path.startNode = path.goalNode = NAV_None;
}

// A refused path keeps its ticket and comes up as the window moves on. With 3 per window starting
// at 0, a fourth path draws ticket 3 and is refused; the next NAV_Step moves the start to 3 and it
// passes. A ticket the window has already left behind is replaced by a new one at the end of the
// queue.
bool TakeTicket(NavPath& path) {
    PathTable& t = Table();
    if (path.ticket < 0 || path.ticket < t.windowStart) path.ticket = t.ticketCounter++;
    return path.ticket < t.windowStart + t.perWindow;
}

NavPath* PathFor(COB& map, NavPathRequest& r);

// The layer's parameters in force, the request's path, and its start
// located; null without a mesh, a layer or a free path record.
NavPath* BeginPath(COB& map, NavPathRequest& r, uint32_t& startTri) {
    if (!map.mesh || r.layer >= map.layers.size()) return nullptr;
    // Comes before the rest because PathFor copies the filters and Locate reads the material costs
    // from the parameters in force.
    NAV_LoadLayerParams(*map.layers[r.layer]);
    NavPath* path = PathFor(map, r);
    if (!path) return nullptr;
    path->flags &= ~0x0004u;
    if (path->reason) path->flags &= ~0x0002u;
    path->startStatus = Locate(map, *path, r.start, r.searchDistance, path->startPos, startTri);
    return path;
}

// A new start node linked to what it sees; false (flag 0x4000, the path
// finished) when it sees nothing.
bool AttachStart(COB& map, NavLayer& layer, NavPath& path, uint32_t triangle, uintptr_t owner) {
    // The old ends go first, so their nodes do not pile up in the layer when a path is searched
    // again.
    DropEnds(&layer, path);
    path.startNode = NAV_AttachNode(map, layer, path.startPos, triangle,
                                    NAV_NodeTemporary | NAV_NodeConnect | NAV_NodeStart, owner, NAV_None);
    if (path.startNode != NAV_None && !layer.nodes[path.startNode].links.empty()) return true;
    path.flags |= 0x4000;
    DropEnds(&layer, path);
    Finish(path);
    return false;
}

// The request's path, or a new one for an id of none (or of another map
// or layer); null when the table is full.
NavPath* PathFor(COB& map, NavPathRequest& r) {
    PathTable& t = Table();
    // Does nothing once the table is set up; it covers a request made before that.
    NAV_InitPathTable();
    NavPath* path = NAV_GetPath(r.pathId);
    if (path && path->map == &map && path->layer == r.layer) return path;
    size_t slot = 0;
    while (slot < t.paths.size() && t.paths[slot].used) ++slot;
    // Ids stay below 0xFFFF, so they fit in 16 bits and 0xFFFF remains free to mean no path.
    if (slot >= 0xFFFF) return nullptr;
    if (slot == t.paths.size()) t.paths.emplace_back();
    path = &t.paths[slot];
    *path = NavPath{};
    path->used = true;
    path->map = &map;
    path->layer = r.layer;
    // The depth limit, owner and filters are fixed when the record is made; later requests for the
    // same id do not change them. The stored filters serve the notices about dynamic walls, while
    // the searches read the parameters in force.
    path->depthLimit = r.depthLimit;
    path->owner = r.owner;
    path->requiredFilter = NAV_Params().requiredFilter;
    path->excludedFilter = NAV_Params().excludedFilter;
    path->bitCostMask = NAV_Params().bitCostMask;
    r.pathId = int32_t(slot);
    return path;
}

}  // namespace

void NAV_InitPathTable() {
    PathTable& t = Table();
    if (t.initialised) return;
    t = PathTable{};
    t.initialised = true;
}

// The pointer is good until the next new path, because adding one may move the records. Code that
// keeps hold of a path should keep the id.
NavPath* NAV_GetPath(int32_t id) {
    PathTable& t = Table();
    if (id < 0 || size_t(id) >= t.paths.size() || !t.paths[size_t(id)].used) return nullptr;
    return &t.paths[size_t(id)];
}

// Flag 0x0001 says a result exists, not that a way was found; 0x0002 says that. A pending reason
// hides the old result until it has been computed again.
const NavPath* NAV_ReadablePath(int32_t id) {
    const NavPath* p = NAV_GetPath(id);
    return p && (p->flags & 0x0001) && p->reason == 0 ? p : nullptr;
}

void NAV_DeletePath(int32_t id) {
    NavPath* p = NAV_GetPath(id);
    if (!p) return;
    // The end nodes have to go while the record still knows its layer and their ids; the reset on
    // the next step loses both. The cleared used flag frees the slot for PathFor.
    DropEnds(LayerOf(*p), *p);
    *p = NavPath{};
    p->flags = 0x0008;
}

void NAV_ForgetMap(const COB* map) {
    PathTable& t = Table();
    bool any = false;
    for (size_t i = 0; i < t.paths.size(); ++i) {
        if (!t.paths[i].used) continue;
        if (t.paths[i].map == map) {
            // The layers go with the map: nothing of them is touched.
            t.paths[i] = NavPath{};
            t.paths[i].flags = 0x0008;
        } else {
            any = true;
        }
    }
    // With no path left in use, the table and its ticket counters start again from zero, and old
    // ids name nothing.
    if (!any && !t.paths.empty()) {
        t.initialised = false;
        NAV_InitPathTable();
    }
}

int32_t NAV_PathTicketCounter() { return Table().ticketCounter; }
int32_t NAV_PathWindowStart() { return Table().windowStart; }

void NAV_Step() {
    PathTable& t = Table();
    // When fewer tickets than a window holds were drawn, the start jumps to the counter, so new
    // tickets get a full window: counter 2 and start 0 give start 2, and tickets 2 to 4 pass.
    // Otherwise it moves on by one window and the queue is served in order.
    if (t.ticketCounter - t.windowStart < t.perWindow) t.windowStart = t.ticketCounter;
    else t.windowStart += t.perWindow;
    if (t.wallTicketCounter - t.wallWindowStart < t.wallsPerWindow) t.wallWindowStart = t.wallTicketCounter;
    else t.wallWindowStart += t.wallsPerWindow;
    NAV_TraceQueuedVisibility(4);
}

namespace {

// Whether the segment is free and, given a link to compare with, passes
// through no wall (inactive ones aside) that link does not pass through.
bool SegmentFree(const NavLayer& layer, NavSegmentRequest q, const NavLink* compare, std::vector<uint16_t>& crossed) {
    crossed.clear();
    if (NAV_SegmentTest(layer, q, &crossed) != 0) return false;
    if (!compare) return true;
    // A free segment may still pass through cost regions or dynamic walls. Refusing those the
    // compared link does not cross keeps a patched path from entering a region the search had not
    // priced.
    for (uint16_t w : crossed)
        if (w < layer.walls.size() && !(layer.walls[w].flags & NAV_WallInactive) &&
            std::find(compare->crossedWalls.begin(), compare->crossedWalls.end(), w) == compare->crossedWalls.end())
            return false;
    return true;
}

NavSegmentRequest Segment(const NavLayer& layer, const NavPoint& from, uint16_t to, uint32_t options) {
    NavSegmentRequest q;
    q.start = from;
    q.end = layer.Position(to);
    // A node on a wall corner touches its own wall, so the test is told which wall and vertex the
    // segment ends at.
    if (layer.IsCorner(to)) q.endWall = layer.nodes[to].wall, q.endVertex = layer.nodes[to].vertex;
    q.options = options;
    return q;
}

// A new temporary end node at p joined to `to`; its link, or none.
uint16_t JoinEnd(NavLayer& layer, const NavPoint& p, uint32_t flags, uint32_t triangle, uintptr_t owner, uint16_t to,
                 const std::vector<uint16_t>& crossed, uint16_t& node) {
    node = layer.AddNode(p, NAV_NodeTemporary | flags, triangle, owner);
    if (node == NAV_None) return NAV_None;
    const uint16_t l = layer.AddLink(node, to, NAV_LinkTemporary, Distance(layer, node, to), false);
    // The crossings found by the segment test are stored on the link, where LinkUsable and the
    // wall notices look for them.
    if (l != NAV_None) NAV_RecordCrossings(layer, l, crossed);
    return l;
}

// A stored path of three nodes or more follows its moved ends without a
// new search where the ends still see their neighbours: 0 when patched,
// else the recompute reason (0x0080 the goal, 0x0040 the start).
uint32_t PatchEnds(NavLayer& layer, NavPath& path, uint32_t startTri, uint32_t goalTri, uintptr_t owner) {
    std::vector<uint16_t> crossed;
    // Links are looked up by index at each use, so no pointer is held across the changes JoinEnd
    // makes. An index of none gives null.
    auto link = [&](uint16_t li) { return li < layer.links.size() ? &layer.links[li] : nullptr; };
    if ((path.goalStatus & 0x01) && !(path.goalStatus & 0x02)) {
        const uint16_t before = path.nodes[1];
        NavSegmentRequest q;
        q.start = layer.Position(before);
        q.end = path.goalPos;
        if (layer.IsCorner(before)) q.startWall = layer.nodes[before].wall, q.startVertex = layer.nodes[before].vertex;
        q.options = 0x74;
        // Tested before anything is deleted, so a refused patch leaves the old goal node in place
        // for the full search to drop.
        if (!SegmentFree(layer, q, link(path.links[0]), crossed)) return 0x0080;
        layer.DeleteNode(path.goalNode);
        uint16_t node = NAV_None;
        const uint16_t l = JoinEnd(layer, path.goalPos, NAV_NodeGoal, goalTri, owner, before, crossed, node);
        if (l == NAV_None) return 0x0080;
        path.goalNode = node;
        path.nodes[0] = node;
        path.links[0] = l;
    }
    if ((path.startStatus & 0x01) && !(path.startStatus & 0x02)) {
        const size_t n = path.nodes.size();
        // Counting from the back, n - 1 is the start, n - 2 the waypoint after it and n - 3 the
        // one after that. This is why the caller asks for three nodes or more.
        const uint16_t second = path.nodes[n - 2], third = path.nodes[n - 3];
        uint16_t to = NAV_None;
        // The node after next is tried first, so a start that has come round a corner drops the
        // corner. This shortcut may not pass through a wall the old first link did not; the way to
        // the old neighbour below has no such condition.
        if (SegmentFree(layer, Segment(layer, path.startPos, third, 0x75), link(path.links[n - 2]), crossed)) {
            to = third;
        } else if (SegmentFree(layer, Segment(layer, path.startPos, second, 0x74), nullptr, crossed)) {
            to = second;
        } else {
            return 0x0040;
        }
        layer.DeleteNode(path.startNode);
        uint16_t node = NAV_None;
        const uint16_t l = JoinEnd(layer, path.startPos, NAV_NodeStart, startTri, owner, to, crossed, node);
        if (l == NAV_None) return 0x0040;
        if (to == third) {
            // With nodes G, B, A, S and links B-G, A-B, S-A, none, joining S to B removes A and
            // S-A. The entry A-B is now second to last and is overwritten below by the new link
            // S-B.
            path.nodes.erase(path.nodes.end() - 2);
            path.links.erase(path.links.end() - 2);
        }
        path.startNode = node;
        path.nodes.back() = node;
        path.links[path.links.size() - 2] = l;
    }
    path.length = 0.0f;
    for (size_t i = 0; i + 1 < path.links.size(); ++i)
        if (const NavLink* l = link(path.links[i]))
            path.length += (l->flags & NAV_LinkExternal) ? Distance(layer, l->a, l->b) : l->length;
    path.firstLink = path.links.size() >= 2 ? path.links[path.links.size() - 2] : NAV_None;
    // The list may have lost a node, so the position in it is capped at the new size.
    path.current = std::min<uint16_t>(path.current, uint16_t(path.nodes.size()));
    return 0;
}

}  // namespace

// Works through the cheap answers first: an unusable end, a stored path patched or kept, a free
// straight line, and last the A* search. Only that last step needs a ticket. Called again with the
// same id, it picks up a path whose turn had not come.
void NAV_ComputePath(COB& map, NavPathRequest& r) {
    uint32_t startTri = COB_NoTriangle, goalTri = COB_NoTriangle;
    NavPath* path = BeginPath(map, r, startTri);
    if (!path) return;
    NavLayer& layer = *map.layers[r.layer];
    const bool startUsable = !(path->startStatus & 0x18);
    if (startUsable) path->goalStatus = Locate(map, *path, r.goal, r.searchDistance, path->goalPos, goalTri);
    const bool goalUsable = startUsable && !(path->goalStatus & 0x18);
    const bool partial = (NAV_Params().shortWayFlags & 0x1) != 0;
    // This counts as a computed result without a way: 0x0001 set, 0x0002 clear and no reason
    // pending, so it is readable and Finish says which end failed. In partial mode an unusable
    // goal goes on to the search.
    if (!startUsable || (!goalUsable && !partial)) {
        DropEnds(&layer, *path);
        path->nodes.clear();
        path->links.clear();
        path->flags = 0x0001;
        path->reason = 0;
        Finish(*path);
        return;
    }
    // A moved end of a stored path: a straight way from start to goal
    // takes over; else a path of three nodes or more is patched at its
    // ends when they still see their neighbours; else a new search.
    if (path->reason == 0 && ((path->startStatus | path->goalStatus) & 0x01)) {
        NavSegmentRequest direct;
        direct.start = path->startPos;
        direct.end = path->goalPos;
        direct.options = 0x7C;
        std::vector<uint16_t> crossed;
        const bool stored = (path->flags & 0x0002) && path->nodes.size() >= 3 && path->nodes.size() == path->links.size();
        if (!stored || !goalUsable || NAV_SegmentTest(layer, direct, &crossed) == 0) {
            // A free straight line is not built here. Setting a reason sends the path through the
            // recompute below, where the same test builds the two-node path without a ticket.
            path->reason = 0x0200;
        } else {
            path->reason = PatchEnds(layer, *path, startTri, goalTri, r.owner);
            if (path->reason == 0) {
                Finish(*path);
                return;
            }
        }
    }
    // A reason set above, by PatchEnds or by a notice about walls, nodes or links ends here: the
    // old way is discarded. Without one the stored result stands, and only the end flags are
    // refreshed.
    if (path->reason) {
        path->nodes.clear();
        path->links.clear();
        path->flags = 0;
    }
    if (path->reason == 0 || (path->flags & 0x0001)) {
        Finish(*path);
        return;
    }
    // Direct path when the goal can be seen.
    NavSegmentRequest direct;
    direct.start = path->startPos;
    direct.end = path->goalPos;
    // Includes NAV_SegCostAsWall, which the patch options 0x74 and 0x75 leave out: a straight line
    // through a cost region is not taken unpriced but left to the search.
    direct.options = 0x7C;
    std::vector<uint16_t> crossed;
    if (goalUsable && NAV_SegmentTest(layer, direct, &crossed) == 0) {
        DropEnds(&layer, *path);
        path->startNode = layer.AddNode(path->startPos, NAV_NodeTemporary | NAV_NodeStart, startTri, r.owner);
        path->goalNode = layer.AddNode(path->goalPos, NAV_NodeTemporary | NAV_NodeGoal, goalTri, r.owner);
        // When the layer has no slot for one of the ends, control falls through to the search,
        // where AttachStart drops whatever was added here.
        if (path->startNode != NAV_None && path->goalNode != NAV_None) {
            const uint16_t l = layer.AddLink(path->startNode, path->goalNode, NAV_LinkTemporary,
                                             float(NAV_PointDistance(path->startPos, path->goalPos) * 0.01), false);
            NAV_RecordCrossings(layer, l, crossed);
            path->nodes = {path->goalNode, path->startNode};
            path->links = {l, NAV_None};
            path->firstLink = l;
            path->current = 2;
            path->length = l != NAV_None ? layer.links[l].length : 0.0f;
            path->flags = 0x0003;
            path->reason = 0;
            Finish(*path);
            return;
        }
    }
    path->flags &= ~0x0002u;
    path->nodes.clear();
    path->links.clear();
    path->current = 0;
    // A refused path keeps its reason and has no 0x0001, so it is not readable, and the next
    // request for it comes back to this point with the same ticket.
    if (!TakeTicket(*path)) {
        Finish(*path);
        return;
    }
    path->flags |= 0x0001;
    // The ticket is spent; a later recompute has to draw a new one. Clearing the reason before the
    // ends are attached makes a failure there a result as well, not something to try again.
    path->ticket = -1;
    path->reason = 0;
    if (!AttachStart(map, layer, *path, startTri, r.owner)) return;
    if (goalTri != COB_NoTriangle && goalUsable) {
        path->goalNode = NAV_AttachNode(map, layer, path->goalPos, goalTri,
                                        NAV_NodeTemporary | NAV_NodeConnect | NAV_NodeGoal, r.owner, path->startNode);
        if (path->goalNode == NAV_None || layer.nodes[path->goalNode].links.empty()) {
            // The goal sees no node. In partial mode the search still runs, but without a goal
            // node its estimates are all 0, so it has no direction to go by.
            path->flags |= 0x8000;
            layer.DeleteNode(path->goalNode);
            path->goalNode = NAV_None;
            if (!partial) {
                DropEnds(&layer, *path);
                Finish(*path);
                return;
            }
        }
    }
    Search(layer, *path, path->startNode, path->goalNode);
    Finish(*path);
}

// ---- what other systems hold ----

bool NAV_IsRunning() { return Table().initialised; }

void NAV_ReleasePath(int32_t pathId) {
    if (!NAV_IsRunning()) return;
    // The mask keeps the slot part of the id. An id of -1 becomes 0xFFFF, which PathFor never
    // hands out, so nothing is deleted.
    NAV_DeletePath(pathId & 0xFFFF);
}

// ---- what dynamic walls tell the paths ----

bool NAV_DynWallRefuses(uint32_t bits, int32_t required, uint32_t excluded) {
    // A required value of -1 asks for nothing, and exclusion wins: bits 0x3 with required 0x1 and
    // excluded 0x2 are refused. Also used by LinkUsable, so searches and wall notices agree.
    return (required != -1 && (bits & uint32_t(required)) == 0) || (bits & excluded) != 0;
}

namespace {

// The paths on this map and layer.
template <class F>
void EachPath(const COB& map, const NavLayer& l, F&& f) {
    // The layer is matched by address as well as by index. The callback runs while the table is
    // being walked, so it must not add paths.
    for (NavPath& p : Table().paths) {
        if (!p.used || p.map != &map || p.layer >= map.layers.size() || map.layers[p.layer].get() != &l) continue;
        f(p);
    }
}
bool Holds(const std::vector<uint16_t>& v, uint16_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

}  // namespace

void NAV_PathsWallInserted(const COB& map, uint16_t layer, const NavLayer& l, uint16_t wall) {
    if (layer >= map.layers.size() || wall >= l.walls.size()) return;
    const NavWall& w = l.walls[wall];
    EachPath(map, l, [&](NavPath& p) {
        // Paths that are pending or found no way are left alone: a new wall cannot open a way, and
        // the first reason stands until the recompute.
        if (p.reason != 0 || !(p.flags & 0x0002)) return;
        for (uint16_t li : p.links) {
            if (li >= l.links.size()) continue;
            const NavLink& link = l.links[li];
            if (link.flags & NAV_LinkFreeSlot) {
                p.reason = 0x0004;
                return;
            }
            // Relies on the wall having been entered in the crossing lists of the links before
            // this call; a link without the entry is not affected.
            if (!Holds(link.crossedWalls, wall)) continue;
            // A priced bit is enough for a recompute even if the wall lets the path through,
            // because another way may now be cheaper.
            if (w.bits & p.bitCostMask) {
                p.reason = 0x0800;
                return;
            }
            if (NAV_DynWallRefuses(w.bits, p.requiredFilter, p.excludedFilter)) {
                p.reason = 0x0020;
                return;
            }
        }
    });
}

// A path through one of the wall's corners loses waypoints and gets 0x0002. One computed without
// finding a way gets 0x0008, since the removal may have opened one. A found path elsewhere stays,
// even if a shorter way now exists.
void NAV_PathsWallRemoved(const COB& map, const NavLayer& l, const std::vector<uint16_t>& corners) {
    EachPath(map, l, [&](NavPath& p) {
        if (p.firstLink < l.links.size()) {
            const NavLink& first = l.links[p.firstLink];
            if (Holds(corners, first.a) || Holds(corners, first.b)) p.firstLink = NAV_None;
        }
        if (p.reason != 0) return;
        bool holds = false;
        for (uint16_t c : corners) holds = holds || Holds(p.nodes, c);
        if ((p.flags & 0x0002) && holds) p.reason = 0x0002;
        else if ((p.flags & 0x0001) && !(p.flags & 0x0002)) p.reason = 0x0008;
    });
}

// Reads the node's link list, so it has to be called while the links are still attached.
void NAV_PathsNodeGoing(const COB& map, const NavLayer& l, uint16_t node) {
    if (node >= l.nodes.size()) return;
    for (uint16_t li : l.nodes[node].links) NAV_PathsLinkGoing(map, l, li);
}

void NAV_PathsLinkGoing(const COB& map, const NavLayer& l, uint16_t link) {
    EachPath(map, l, [&](NavPath& p) {
        // Losing the first link only clears it and asks for no recompute: it is the stretch the
        // start is on. Its entry in the link list stays. Any later link that goes leaves a gap,
        // which needs a new search.
        if (p.firstLink == link) {
            p.firstLink = NAV_None;
            return;
        }
        if (p.reason == 0 && Holds(p.links, link)) p.reason = 0x0004;
    });
}

void NAV_PathsWallInactive(const COB& map, const NavLayer& l) {
    EachPath(map, l, [&](NavPath& p) {
        // Only paths that found no way are asked again; an inactive wall does not close a way that
        // is open.
        if (p.reason == 0 && (p.flags & 0x0001) && !(p.flags & 0x0002)) p.reason = 0x0010;
    });
}

bool NAV_TakeWallTicket(int32_t& ticket) {
    PathTable& t = Table();
    // Same scheme as TakeTicket, with two walls per window. Of tickets 0, 1 and 2 the first two
    // pass; after the next NAV_Step the window starts at 2 and the third passes. A caller has to
    // keep its ticket variable between tries, or it loses its place.
    if (ticket < 0 || ticket < t.wallWindowStart) ticket = t.wallTicketCounter++;
    if (ticket >= t.wallWindowStart + t.wallsPerWindow) return false;
    ticket = -1;
    return true;
}

void NAV_PathSkipNextNode(int32_t id) {
    NavPath* p = NAV_GetPath(id);
    if (!p || !NAV_ReadablePath(id) || !(p->flags & 0x0002) || p->nodes.size() <= 2 ||
        p->links.size() != p->nodes.size())
        return;
    NavLayer* layer = LayerOf(*p);
    if (!layer) return;
    const size_t n = p->nodes.size();
    // The lists run goal first, so these are the last three nodes, and newFirst is the link from
    // the dropped node to the next one.
    const uint16_t start = p->nodes[n - 1], dropped = p->nodes[n - 2], next = p->nodes[n - 3];
    const uint16_t newFirst = p->links[n - 3];
    if (start >= layer->nodes.size() || dropped >= layer->nodes.size() || next >= layer->nodes.size()) return;
    layer->DeleteLink(p->links[n - 2]);
    const bool external = newFirst < layer->links.size() && (layer->links[newFirst].flags & NAV_LinkExternal);
    uint16_t from = start;
    float length = 0.0f;
    // An external link has its own given length, so it is copied rather than measured, and the
    // start node keeps its place.
    if (external) {
        length = layer->links[newFirst].length;
    } else {
        // The start moves onto the dropped node, as a new temporary node.
        p->startPos = layer->Position(dropped);
        const uint32_t triangle = layer->nodes[dropped].triangle;
        layer->DeleteNode(start);
        from = layer->AddNode(p->startPos, NAV_NodeTemporary | NAV_NodeStart, triangle, p->owner);
        if (from == NAV_None) return;
        p->startNode = from;
        length = float(NAV_PointDistance(p->startPos, layer->Position(next)) * 0.01);
    }
    const uint16_t link = layer->AddLink(from, next, external ? (NAV_LinkExternal | NAV_LinkTemporary) : NAV_LinkTemporary,
                                         length, false);
    // Nodes G, B, A, S and links B-G, A-B, S-A, none lose index 2 in both lists, leaving G, B, S
    // and B-G, A-B, none. The entry A-B then takes the new link from the start to B, which keeps
    // links[i] matched to nodes[i].
    p->nodes.erase(p->nodes.begin() + std::ptrdiff_t(n - 2));
    p->nodes.back() = from;
    p->links.erase(p->links.begin() + std::ptrdiff_t(n - 2));
    p->links[p->links.size() - 2] = link;
    p->firstLink = link;
    p->length = 0.0f;
    for (uint16_t l : p->links)
        if (l < layer->links.size()) p->length += layer->links[l].length;
}

// ---- hide paths ----

namespace {

using mth::Vector3;

float Dot2(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y; }
Vector3 Unit2(const Vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y);
    // A zero vector gives zero instead of a division by zero. Height is dropped here and in Dot2,
    // so sight is judged in plan.
    return l > 0 ? Vector3{v.x / l, v.y / l, 0} : Vector3{};
}

// A corner's source points: the corner's own, the nearest following and
// preceding ones from another mesh vertex (dynamic walls: their outline).
struct Sources {
    Vector3 q, x, v;
};
// Growing an outline can put several wall points round one mesh vertex, all with the same source,
// and those have no edge between them to take a normal from. With sources 4, 4, 4, 7, 9 and vertex
// 1, the following point is the one with 7 and the preceding one that with 9.
Sources SourcesOf(const COB& map, const NavWall& w, uint16_t vertex) {
    const size_t n = w.points.size();
    auto at = [&](size_t i) {
        const uint16_t src = i < w.source.size() ? w.source[i] : NAV_None;
        return src != NAV_None && map.mesh && src < map.mesh->vertices.size() ? map.mesh->vertices[src]
                                                                               : NAV_ToMetres(w.points[i]);
    };
    const uint16_t own = vertex < w.source.size() ? w.source[vertex] : NAV_None;
    auto differs = [&](size_t i) { return own == NAV_None || i >= w.source.size() || w.source[i] != own; };
    size_t f = (vertex + 1) % n, b = (vertex + n - 1) % n;
    // The walk stops after n steps, so a wall whose points share one source still ends. A point
    // without a source counts as different from its neighbours. The wall must have points, as n is
    // a divisor.
    for (size_t k = 0; k < n && !differs(f); ++k) f = (f + 1) % n;
    for (size_t k = 0; k < n && !differs(b); ++k) b = (b + n - 1) % n;
    return {at(vertex), at(f), at(b)};
}

}  // namespace

// Spreads out from the start over the graph and looks for hiding points on the edges beside each
// wall corner it reaches. Each is given to the judge, and the chosen one becomes the goal of a
// normal search. Unlike NAV_ComputePath it tries no patch or straight line, so each request with a
// usable start needs a ticket.
void NAV_ComputeHidePath(COB& map, NavHideRequest& h, const NavJudge& judge) {
    NavPathRequest& r = h.path;
    uint32_t startTri = COB_NoTriangle;
    NavPath* path = BeginPath(map, r, startTri);
    if (!path) return;
    NavLayer& layer = *map.layers[r.layer];
    if (path->startStatus & 0x18) {
        path->flags = 0x0001;
        path->reason = 0;
        Finish(*path);
        return;
    }
    if (!TakeTicket(*path)) {
        Finish(*path);
        return;
    }
    path->reason = 0;
    path->flags = 0;
    path->ticket = -1;
    path->nodes.clear();
    path->links.clear();
    path->current = 0;
    if (!AttachStart(map, layer, *path, startTri, r.owner)) return;
    path->flags |= 0x0004;
    // No threat: nowhere to hide from, and no threat is read.
    if (h.threats.empty()) {
        path->flags = 0x10001;
        Finish(*path);
        return;
    }
    const NavParams& params = NAV_Params();
    const mth::Transform& world = map.OwnerTransform();
    const Vector3 t0 = h.threats[0];
    const float offset = layer.radius + params.hideOffset;
    // Cost-only search from the start, pushes only.
    std::vector<uint8_t> state(layer.nodes.size(), 0);
    auto byCost = [&layer](uint32_t n) { return layer.nodes[n].total; };
    NavSearchHeap<decltype(byCost)> open(layer.nodes.size(), byCost);
    NavNode& s0 = layer.nodes[path->startNode];
    s0.cost = s0.total = 0.0f, s0.depth = 0, s0.parent = s0.parentLink = NAV_None;
    open.Push(path->startNode);
    state[path->startNode] = 1;
    bool have = false, accepted = false;
    NavCandidate kept;
    uint32_t keptTriangle = COB_NoTriangle;
    Vector3 keptPosition;
    while (!open.Empty() && !accepted) {
        const uint16_t m = uint16_t(open.Pop());
        state[m] = 2;
        NavNode& M = layer.nodes[m];
        // Corners at the depth limit are skipped before they are judged, so they offer no hiding
        // point either.
        if (uint32_t(M.depth) + 1 > path->depthLimit) continue;
        const bool corner = layer.IsCorner(m) && !(layer.walls[M.wall].flags & NAV_WallInactive);
        if (corner) {
            const NavWall& w = layer.walls[M.wall];
            const bool dynamic = (w.flags & NAV_WallDynamic) != 0;
            // A dynamic wall is chosen by its own bits. A static wall is not tested by bits and
            // counts only when no bit is required.
            const bool qualifies = dynamic ? (params.requiredHide == -1 || (w.bits & uint32_t(params.requiredHide))) &&
                                                 !(w.bits & params.excludedHide)
                                           : params.requiredHide == -1;
            const Sources src = SourcesOf(map, w, M.vertex);
            // The normals of the following and preceding edges, both turned left of the outline's
            // direction. With q (0,0), x (1,0) and v (0,1) they are (0,1) and (1,0).
            const Vector3 nf{src.q.y - src.x.y, src.x.x - src.q.x, 0}, np{src.v.y - src.q.y, src.q.x - src.v.x, 0};
            bool hidden = qualifies;
            for (const Vector3& t : h.threats)
                if (hidden && Dot2(src.q - t, nf) < 0 && Dot2(src.q - t, np) < 0) hidden = false;
            if (hidden) {
                const Vector3 ufn = Unit2(nf), upn = Unit2(np);
                // Signed distances to both edges, from the first threat only: the others can rule
                // a corner out above but do not shape the hiding point.
                const float df = Dot2(src.q - t0, ufn), dp = Dot2(src.q - t0, upn);
                // Sides tried: following (+1) before preceding (-1).
                struct Side {
                    int dir;
                    Vector3 c, b;
                };
                std::vector<Side> sides;
                // When the first threat faces one edge, the point is sought along the other,
                // behind the corner itself. When it faces neither, both directions are tried, with
                // the sight line taken past the neighbouring source point.
                if (df < 0) sides.push_back({-1, upn, src.q});
                else if (dp < 0) sides.push_back({+1, ufn, src.q});
                else if (dp < df) sides = {{+1, upn, src.v}, {-1, upn, src.v}};
                else sides = {{+1, ufn, src.x}, {-1, ufn, src.x}};
                const size_t n = w.points.size();
                for (const Side& side : sides) {
                    const Vector3 d = side.b - t0;
                    const float dl = std::sqrt(d.x * d.x + d.y * d.y);
                    if (dl <= 0) continue;
                    const Vector3 perp{-d.y / dl, d.x / dl, 0};
                    const float sgn = Dot2(perp, side.c) >= 0 ? 1.0f : -1.0f;
                    // Shifts the sight line by the agent radius plus the hide offset, against the
                    // side's normal and so into the cover.
                    const Vector3 o = perp * (-offset * sgn);
                    const Vector3 u = NAV_ToMetres(w.points[M.vertex]);
                    const size_t other = side.dir > 0 ? (M.vertex + 1) % n : (M.vertex + n - 1) % n;
                    const Vector3 e = NAV_ToMetres(w.points[other]) - u;
                    const float oe = Dot2(o, e);
                    if (oe == 0.0f) continue;
                    // Where the shifted sight line cuts the edge from u to the neighbouring wall
                    // point, as a fraction of that edge. A threat at (-10,0), b (0,0), normal
                    // (0,1) and offset 1 give o (0,-1); with u (1,1) and e (0,-4) the fraction is
                    // 2 / 4, so the point is (1,-1), 1 m off the line of sight. Outside 0..1 the
                    // cut misses the edge.
                    const float W = Dot2(o, side.b + o - u) / oe;
                    if (W < 0.0f || W > 1.0f) continue;
                    const Vector3 hide = u + e * W;
                    NavSegmentRequest q;
                    q.start = layer.Position(m);
                    q.end = NAV_FromMetres(hide);
                    q.startWall = M.wall, q.startVertex = M.vertex;
                    q.options = 0x3D;
                    // The point has to be reachable in a straight line from the corner, since the
                    // path gets there by way of it.
                    if (NAV_SegmentTest(layer, q, nullptr) != 0) continue;
                    NavCandidate c;
                    c.ints[1] = m;
                    c.ints[2] = -1;
                    for (size_t ds = 0; dynamic && ds < layer.dynWalls.size(); ++ds)
                        if (!(layer.dynWalls[ds].flags & NAV_DynFree) && layer.dynWalls[ds].wall == M.wall) c.ints[2] = int32_t(ds);
                    const uint32_t tri = COB_NearestTriangle(*map.mesh, q.end, std::max(r.searchDistance, 1.0f));
                    c.ints[3] = tri == COB_NoTriangle ? -1 : int32_t(tri);
                    c.floats[0] = M.cost;
                    // The judge gets world positions, while the search works in map space; hide
                    // itself stays in map space for the goal.
                    c.vectors[0] = mth::MTH_TransformPoint(world, hide);
                    c.vectors[1] = mth::MTH_Normalized(mth::MTH_TransformVector(world, side.c));
                    c.vectors[2] = mth::MTH_TransformPoint(world, src.v);
                    c.vectors[3] = mth::MTH_TransformPoint(world, src.q);
                    c.vectors[4] = mth::MTH_TransformPoint(world, src.x);
                    if (judge) judge(c);
                    // Compared after the judge has had the candidate. The lowest floats[0] is kept
                    // as a fallback, and a 1 in ints[0] takes the candidate at once, however dear,
                    // and ends the search.
                    if (!have || c.floats[0] < kept.floats[0] || c.ints[0] == 1) {
                        have = true, kept = c, keptTriangle = tri, keptPosition = hide;
                    }
                    if (c.ints[0] == 1) {
                        accepted = true;
                        break;
                    }
                }
            }
        }
        if (accepted) break;
        for (uint16_t li : M.links) {
            if (li >= layer.links.size()) continue;
            const NavLink& l = layer.links[li];
            const uint16_t nb = l.a == m ? l.b : l.a;
            if (nb >= layer.nodes.size() || state[nb] || (layer.nodes[nb].flags & NAV_NodeFreeSlot)) continue;
            if (layer.IsCorner(nb) && (layer.walls[layer.nodes[nb].wall].flags & NAV_WallInactive)) continue;
            if (!LinkUsable(layer, l)) continue;
            NavNode& N = layer.nodes[nb];
            N.parent = m, N.parentLink = li, N.depth = uint16_t(M.depth + 1);
            // Plain length, without the penalties of LinkCost; links that are refused are still
            // left out by LinkUsable.
            N.cost = N.total = M.cost + l.length;
            state[nb] = 1;
            open.Push(nb);
        }
    }
    path->nodes.clear();
    path->links.clear();
    path->current = 0;
    path->reason = 0;
    path->flags = 0x0001;
    if (!have) {
        path->flags |= 0x10000;
        Finish(*path);
        return;
    }
    // The judge hears of the choice once more with ints[0] set to 1, even when it had accepted
    // that candidate itself, so it must bear a second call.
    kept.ints[0] = 1;
    if (judge) judge(kept);
    // Raised by 10 cm only now: the triangle kept with it was found from the unraised point.
    keptPosition.z += 0.1f;
    path->goalPos = NAV_FromMetres(keptPosition);
    layer.DeleteNode(path->goalNode);
    path->goalNode = NAV_AttachNode(map, layer, path->goalPos, keptTriangle,
                                    NAV_NodeTemporary | NAV_NodeConnect | NAV_NodeGoal, r.owner, path->startNode);
    if (path->goalNode == NAV_None || layer.nodes[path->goalNode].links.empty()) {
        path->flags |= 0x8000;
        // In partial mode a goal node that nothing links to is kept, so the search still has
        // estimates to steer by and ends at the node that scores best.
        if (!(params.shortWayFlags & 1)) {
            DropEnds(&layer, *path);
            Finish(*path);
            return;
        }
    }
    // Overwrites the costs and parents left in the nodes by the spread above. It keeps its own
    // lists of seen and closed nodes, so those leftovers do not mislead it.
    Search(layer, *path, path->startNode, path->goalNode);
    Finish(*path);
}
