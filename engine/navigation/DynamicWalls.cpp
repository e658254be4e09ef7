// Dynamic walls: slots, following the object, insertion within the
// budget (outline, grown wall, corner nodes, links) and taking out.

#include "navigation/DynamicWalls.h"

#include <algorithm>
#include <cmath>

#include "core/math/SinTable.h"
#include "navigation/CollisionMap.h"
#include "navigation/NavLayerBuild.h"
#include "navigation/NavVisibility.h"
#include "world/Object.h"

using mth::Vector3;

namespace {

// Gives the object's position and unit axes in the map's own space. The object's transform is
// brought up to date before it is read; without an object or transforms, the world's identity
// frame is used.
NavFrame FrameOf(const COB& map, OBJ* object) {
    NavFrame f;
    mth::Transform inverse;
    mth::MTH_TransformInvert(inverse, map.OwnerTransform());
    mth::Transform t;
    mth::MTH_TransformSetIdentity(t);
    if (object && object->transforms) {
        OBJ_UpdateTransform(object);
        t = object->transforms[0];
    }
    f.position = mth::MTH_TransformPoint(inverse, t.position);
    const Vector3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k)
        f.axes[k] = mth::MTH_Normalized(mth::MTH_TransformVector(inverse, mth::MTH_TransformVector(t, unit[k])));
    return f;
}

// Moved by the Part's measure: squared distance above 1e-5 or an axis
// turned by more than a dot product of 0.9999.
bool Differs(const NavFrame& a, const NavFrame& b) {
    // The limits amount to about 0.003 units of movement or 0.8 degrees of turn, so small jitter
    // does not cause a wall to be taken out and inserted again.
    if (mth::MTH_SqrNorm(a.position - b.position) > 1e-5f) return true;
    for (int k = 0; k < 3; ++k)
        if (mth::MTH_Dot(a.axes[k], b.axes[k]) < 0.9999f) return true;
    return false;
}

// Positive when o, a, b turn left seen from above, negative when they turn right, zero when they
// lie on a line. Heights are ignored.
double Cross(const Vector3& o, const Vector3& a, const Vector3& b) {
    return double(a.x - o.x) * (b.y - o.y) - double(a.y - o.y) * (b.x - o.x);
}

// Clockwise hull (seen from above) of the points, collinear points dropped.
std::vector<Vector3> ClockwiseHull(std::vector<Vector3> p) {
    // Sorted by x, then y, as the two sweeps below need: the first builds the upper side from left
    // to right, the second the lower side back again.
    std::sort(p.begin(), p.end(), [](const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (p.size() < 3) return {};
    std::vector<Vector3> h(2 * p.size());
    size_t k = 0;
    // A point is dropped unless it makes a clear right turn. Repeated points give a cross product
    // of zero and go as well, so the eight corners of an upright box, which coincide in pairs from
    // above, leave four.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) >= -1e-9) --k;
        h[k++] = p[i];
    }
    // t keeps the second sweep from removing points of the finished upper side.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(h[k - 2], h[k - 1], p[i - 1]) >= -1e-9) --k;
        h[k++] = p[i - 1];
    }
    // The second sweep ends on the starting point, which is therefore stored twice; the last copy
    // is cut off.
    h.resize(k > 0 ? k - 1 : 0);
    return h.size() >= 3 ? h : std::vector<Vector3>{};
}

// Asks the wall slot rather than isIn, because Insert sets isIn before its checks and may return
// without having made a wall.
bool Inserted(const NavLayer& layer, const NavDynWall& d) {
    return d.wall < layer.walls.size() && !(layer.walls[d.wall].flags & NAV_WallDeleted);
}

// Out of the graph: paths told, crossings forgotten, corners deleted.
void TakeOut(COB& map, NavLayer& layer, NavDynWall& d) {
    if (!Inserted(layer, d)) {
        d.isIn = false;
        return;
    }
    NavWall& w = layer.walls[d.wall];
    // Told first, while the wall and its corner nodes still exist.
    NAV_PathsWallRemoved(map, layer, d.corners);
    // Undoes the marks set by Insert, so links that were kept no longer count this wall among
    // their crossings.
    for (uint16_t li : w.crossingLinks) {
        if (li >= layer.links.size()) continue;
        auto& cw = layer.links[li].crossedWalls;
        cw.erase(std::remove(cw.begin(), cw.end(), d.wall), cw.end());
    }
    // For each corner, the paths hear of it before the node goes, and its place in alwaysTested
    // and its visibility work are removed before DeleteNode frees the id.
    for (uint16_t c : d.corners) {
        NAV_PathsNodeGoing(map, layer, c);
        auto& at = layer.alwaysTested;
        at.erase(std::remove(at.begin(), at.end(), c), at.end());
        NAV_ForgetVisibility(map, layer, c);
        layer.DeleteNode(c);
    }
    d.corners.clear();
    // The slot is emptied but stays in the array, so the ids of other walls do not shift. The
    // deleted flag lets WallSlot hand it out again.
    w = NavWall{};
    w.flags = NAV_WallDeleted;
    d.isIn = false;
}

// Finds a deleted slot past the static walls or appends one; static slots are not reused. Gives
// NAV_None when the ids run out.
uint16_t WallSlot(NavLayer& layer) {
    for (size_t i = layer.staticWallCount; i < layer.walls.size(); ++i)
        if (layer.walls[i].flags & NAV_WallDeleted) return uint16_t(i);
    if (layer.walls.size() >= NAV_None - 1) return NAV_None;
    layer.walls.emplace_back();
    // A new slot counts as deleted until Insert moves a wall into it.
    layer.walls.back().flags = NAV_WallDeleted;
    return uint16_t(layer.walls.size() - 1);
}

bool CrossesOutline(const NavPoint& a, const NavPoint& b, const NavWall& w) {
    for (size_t e = 0; e < w.points.size(); ++e)
        if (NAV_SegmentsCross(a, b, w.points[e], w.points[(e + 1) % w.points.size()], 0)) return true;
    return false;
}

// Builds the grown wall, its corner nodes and their links, then deals with the existing links it
// cuts. The layer's parameters are loaded first, since the agent radius sets how far the outline
// grows.
void Insert(COB& map, NavLayer& layer, uint16_t layerId, NavDynWall& d) {
    // Set before any check can fail, so a wall that finds no room or no ground is not tried on
    // every update, but only after TakeOut has cleared the mark.
    d.isIn = true;
    NAV_LoadLayerParams(layer);
    const std::vector<Vector3> outline = NAV_DynWallOutline(d, d.inserted);
    NavPoint oct[8];
    NAV_Octagon(layer.radius, oct);
    NavWall wall;
    // The silhouette of a box has at most six points, so eight points mean that NAV_DynWallOutline
    // took its round branch. Outline and octagon are paired by index and have to run in the same
    // order.
    if (outline.size() == 8 && (d.flags & (NAV_DynRoundX | NAV_DynRoundY | NAV_DynRoundZ))) {
        // A round outline: its points moved outward by the agent octagon.
        for (size_t i = 0; i < 8; ++i) {
            NavPoint p = NAV_FromMetres(outline[i]);
            p.x += oct[i].x, p.y += oct[i].y;
            wall.points.push_back(p);
            wall.source.push_back(NAV_None);
        }
    } else if (outline.size() >= 3) {
        NAV_GrowOutline(outline, std::vector<uint16_t>(outline.size(), NAV_None), true, oct, wall);
    }
    if (wall.points.size() < 3 || wall.points.size() > 18 || !map.mesh) return;
    // Every point must find ground within the wall's search distance.
    std::vector<uint32_t> ground;
    for (const NavPoint& p : wall.points) {
        // A search distance of 0 still becomes 0.01. The triangles are stored in step with the
        // points, as ground[i] is later given to the node at point i.
        const uint32_t t = COB_NearestTriangle(*map.mesh, p, std::max(d.value, 0.01f));
        if (t == COB_NoTriangle) return;
        ground.push_back(t);
    }
    // Taken only after all points have found ground, so a failed insertion uses up no slot.
    const uint16_t id = WallSlot(layer);
    if (id == NAV_None) return;
    d.wall = id;
    wall.flags = (d.flags & ~uint32_t(NAV_DynFree)) | NAV_WallDynamic;
    wall.material = NAV_None;
    wall.bits = d.bits;
    const size_t n = wall.points.size();
    // Edge i runs from point i to the next, and the last one closes the ring. The factor 0.01
    // turns a distance of 250 into 2.5.
    for (size_t i = 0; i < n; ++i)
        wall.edgeLengths.push_back(float(NAV_PointDistance(wall.points[i], wall.points[(i + 1) % n]) * 0.01));
    // `wall` is emptied by the move; from here on the stored wall is used, with n still holding
    // its number of points.
    layer.walls[id] = std::move(wall);
    // Corner nodes at the corners that turn right.
    if (!(d.flags & NAV_DynNoCorners)) {
        const NavWall& w = layer.walls[id];
        for (size_t i = 0; i < n; ++i) {
            const NavPoint& prev = w.points[(i + n - 1) % n];
            const NavPoint& next = w.points[(i + 1) % n];
            // The outline runs clockwise, so a path can bend around the corners that turn right.
            // Straight and left-turning points get no node.
            if (NAV_Cross(prev, w.points[i], next) >= 0) continue;
            const uint16_t node = layer.AddNode(w.points[i], NAV_NodeQueued | NAV_NodeAlwaysTested, ground[i], d.owner);
            // When no more nodes can be had, the wall stays with the corners made so far.
            if (node == NAV_None) break;
            NavNode& nn = layer.nodes[node];
            nn.flags &= ~uint32_t(NAV_NodeFree);
            nn.wall = id;
            nn.vertex = uint16_t(i);
            layer.alwaysTested.push_back(node);
            d.corners.push_back(node);
            NAV_QueueVisibility(map, layer.id, node);
        }
    }
    // Link each corner to what it sees, the wall itself set aside.
    NavWall& w = layer.walls[id];
    w.flags |= NAV_WallInactive;
    for (size_t ci = 0; ci < d.corners.size(); ++ci) {
        const uint16_t nodeN = d.corners[ci];
        std::vector<uint16_t> candidates;
        // A side of 0 means that the other node does not lie where this corner can be passed, so
        // no link to it would be of use.
        for (uint16_t k : NAV_CandidateNodes(map, layer, layer.Position(nodeN)))
            if (k != nodeN && layer.CornerSide(nodeN, layer.Position(k)) != 0) candidates.push_back(k);
        // The next and the previous corner are added in any case, so the wall's own edges are
        // tried. With four corners, corner 0 adds 1 and 3; with two, both are the same one, and
        // the duplicate is removed below.
        for (size_t side : {ci + 1, ci + d.corners.size() - 1})
            if (d.corners.size() > 1) candidates.push_back(d.corners[side % d.corners.size()]);
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        for (uint16_t k : candidates) {
            if (k == nodeN || (layer.nodes[k].flags & NAV_NodeFreeSlot)) continue;
            bool linked = false;
            // Two corners of this wall meet each other twice, once from each end; the link made
            // the first time is found here and not doubled.
            for (uint16_t li : layer.nodes[nodeN].links)
                linked = linked || layer.links[li].a == k || layer.links[li].b == k;
            if (linked) continue;
            NavSegmentRequest q;
            q.start = layer.Position(nodeN);
            q.end = layer.Position(k);
            q.startWall = id, q.startVertex = layer.nodes[nodeN].vertex;
            if (layer.IsCorner(k)) q.endWall = layer.nodes[k].wall, q.endVertex = layer.nodes[k].vertex;
            q.options = NAV_SegEndRules | ((layer.nodes[k].flags & NAV_NodeQueued) ? 0u : uint32_t(NAV_SegNoBorder));
            // In the end NAV_SegNoBorder is set only for nodes that are neither queued nor always
            // tested.
            if (layer.nodes[k].flags & NAV_NodeAlwaysTested) q.options &= ~uint32_t(NAV_SegNoBorder);
            std::vector<uint16_t> crossed;
            // Anything but 0 means no link. Walls that the segment may pass are collected in
            // `crossed` and recorded with the link.
            if (NAV_SegmentTest(layer, q, &crossed) != 0) continue;
            const int32_t h = layer.CornerSide(nodeN, q.end);
            if (h == 0) continue;
            uint32_t flags = h == 2 ? uint32_t(NAV_LinkSideA) : 0u;
            // If the far end is a corner too, the link has to pass on a usable side there as well;
            // side 2 sets the flag for that end.
            if (layer.IsCorner(k)) {
                const int32_t l = layer.CornerSide(k, q.start);
                if (l == 0) continue;
                if (l == 2) flags |= NAV_LinkSideB;
            }
            NAV_RecordCrossings(layer, layer.AddLink(nodeN, k, flags, float(NAV_PointDistance(q.start, q.end) * 0.01), false),
                                crossed);
        }
    }
    // The flag served only to leave the wall out of its own tests. The next line brings it back if
    // the wall was asked to be inactive.
    w.flags &= ~uint32_t(NAV_WallInactive);
    w.flags |= d.flags & NAV_DynInactive;
    // Links through the wall's area: kept and marked, or deleted when the
    // wall blocks and the link is dynamic.
    const bool blocking = (d.flags & NAV_DynBlocking) != 0;
    for (size_t li = 0; li < layer.links.size(); ++li) {
        NavLink& l = layer.links[li];
        if (l.flags & (NAV_LinkFreeSlot | NAV_LinkExternal)) continue;
        // Links at the wall's own corners were tested just now and may run along its outline, so
        // they are left alone.
        if (std::find(d.corners.begin(), d.corners.end(), l.a) != d.corners.end() ||
            std::find(d.corners.begin(), d.corners.end(), l.b) != d.corners.end())
            continue;
        if (!CrossesOutline(layer.Position(l.a), layer.Position(l.b), w)) continue;
        // Static links are marked but not deleted, even by a blocking wall, so TakeOut can restore
        // them by removing the wall's id.
        const bool isStatic = li < layer.staticLinkCount;
        if (!blocking || isStatic) {
            l.crossedWalls.push_back(id);
            w.crossingLinks.push_back(uint16_t(li));
        } else {
            // Paths must hear of the link before its slot is freed.
            NAV_PathsLinkGoing(map, layer, uint16_t(li));
            layer.DeleteLink(uint16_t(li));
        }
    }
    // Comes last, so that paths searching again meet the finished set of nodes and links.
    NAV_PathsWallInserted(map, layerId, layer, id);
}

// Follows one wall: compares the object's frame, takes the wall out if it has moved, and puts it
// in once it is allowed to. Fixed walls skip the comparison and keep the frame they were added
// with.
void UpdateOne(COB& map, NavLayer& layer, uint16_t layerId, NavDynWall& d) {
    if (d.flags & NAV_DynFree) return;
    if (!(d.flags & NAV_DynFixed)) {
        const NavFrame now = FrameOf(map, d.object);
        // `seen` is the frame of the previous update, `inserted` the one the wall was placed with.
        // A slow drift may stay below the limit from one update to the next and still add up
        // against `inserted`.
        const bool moved = Differs(now, d.seen);
        const bool changed = Differs(now, d.inserted);
        d.seen = now;
        if (changed && d.isIn) TakeOut(map, layer, d);
        if (d.flags & NAV_DynSettle) {
            // Counts the updates without movement, up to 10. After a move it goes 0, 1, 2, 3, 4,
            // 5, so the fifth still update is the first that may insert.
            d.settle = moved ? 0 : uint8_t(std::min(d.settle + 1, 10));
            if (d.settle < 5) return;
        }
    }
    if (d.isIn) return;
    // Without a ticket the wall stays out and asks again at the next update.
    if (!NAV_TakeWallTicket(d.ticket)) return;
    // Set right before Insert, which places the outline by this frame.
    if (!(d.flags & NAV_DynFixed)) d.inserted = d.seen;
    Insert(map, layer, layerId, d);
}

}  // namespace

std::vector<Vector3> NAV_DynWallOutline(const NavDynWall& w, const NavFrame& at) {
    const Vector3 lo = w.boxMin, hi = w.boxMax;
    auto place = [&](const Vector3& c) {
        return at.position + at.axes[0] * c.x + at.axes[1] * c.y + at.axes[2] * c.z;
    };
    // The z part of a unit axis tells how upright it stands: beyond 0.999 it is within about 2.6
    // degrees of vertical, pointing up or down.
    const float ax = at.axes[0].z, ay = at.axes[1].z, az = at.axes[2].z;
    // Round about an axis standing upright: an octagon of the box's extent
    // along the next axis, clockwise from above.
    float diameter = -1.0f;
    Vector3 centre;
    if (std::fabs(ax) > 0.999f && (w.flags & NAV_DynRoundX)) diameter = hi.y - lo.y;
    else if (std::fabs(ax) <= 0.999f && std::fabs(ay) > 0.999f && (w.flags & NAV_DynRoundY)) diameter = hi.z - lo.z;
    else if (std::fabs(ax) <= 0.999f && std::fabs(ay) <= 0.999f && std::fabs(az) > 0.999f && (w.flags & NAV_DynRoundZ))
        diameter = hi.x - lo.x;
    // Still -1 when no round case applied, so a box without extent counts as round with diameter
    // 0.
    if (diameter >= 0.0f) {
        centre = place((lo + hi) * 0.5f);
        const float* table = mth::MTH_SinTable();
        std::vector<Vector3> out;
        for (int i = 0; i < 8; ++i) {
            // The cosine is read a quarter turn, 256 of 1024 entries, further on in the sine
            // table. The mask wraps it round: index 896 reads entry 128.
            const uint32_t index = mth::MTH_SinTableIndex(float(i) * 0.785398163f);
            const float c = table[(index + 256) & 1023], s = table[index];
            // Subtracting the sine makes the points run clockwise: with diameter 2, point 0 lies 1
            // along +x and point 2 lies 1 along -y.
            out.push_back({centre.x + c * diameter * 0.5f, centre.y - s * diameter * 0.5f, centre.z});
        }
        return out;
    }
    // Otherwise the silhouette from above: the hull of the box's corners
    // (a rectangle, or a hexagon for a tilted box).
    std::vector<Vector3> corners;
    // The three low bits of i choose the high or low side on x, y and z; i = 5 takes high x, low
    // y, high z.
    for (int i = 0; i < 8; ++i)
        corners.push_back(place({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z}));
    // The hull ignores height, so its points all get that of the lowest corner.
    float bottom = corners[0].z;
    for (const Vector3& c : corners) bottom = std::min(bottom, c.z);
    std::vector<Vector3> hull = ClockwiseHull(corners);
    for (Vector3& p : hull) p.z = bottom;
    return hull;
}

// Only fills in a record; the wall enters the graph in a later NAV_UpdateDynWalls. Returns the
// slot, or 0xFFFF if there are too many walls.
uint16_t NAV_DynWallAdd(COB& map, NavLayer& layer, OBJ* object, const Vector3& boxMin, const Vector3& boxMax,
                        float value, uint32_t bits, uint32_t flags, uintptr_t owner) {
    size_t active = 0;
    for (const NavDynWall& d : layer.dynWalls) active += (d.flags & NAV_DynFree) ? 0 : 1;
    if (active > NAV_DynWallLimit) return 0xFFFF;
    size_t slot = 0;
    while (slot < layer.dynWalls.size() && !(layer.dynWalls[slot].flags & NAV_DynFree)) ++slot;
    if (slot == layer.dynWalls.size()) {
        if (slot >= 0xFFFF) return 0xFFFF;
        layer.dynWalls.resize(layer.dynWalls.size() + 20);  // records move; ids do not
    }
    NavDynWall& d = layer.dynWalls[slot];
    d = NavDynWall{};
    // A blocking wall is always fixed as well, so UpdateOne does not follow its object.
    if (flags & NAV_DynBlocking) flags |= NAV_DynFixed;
    d.flags = flags & ~uint32_t(NAV_DynFree);
    d.object = object;
    d.boxMin = boxMin, d.boxMax = boxMax;
    d.value = value, d.bits = bits, d.owner = owner;
    // A fixed wall takes its frame now, once. Others start from a frame impossibly far away, so
    // the first update counts as a move and settling begins from 0.
    if (flags & NAV_DynFixed) d.seen = d.inserted = FrameOf(map, object);
    else d.seen = d.inserted = NavFrame{{1e30f, 1e30f, 1e30f}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    return uint16_t(slot);
}

// Null for a free or unknown slot. The pointer holds only until NAV_DynWallAdd enlarges the
// records.
const NavDynWall* NAV_DynWallAt(const NavLayer& layer, uint16_t slot) {
    return slot < layer.dynWalls.size() && !(layer.dynWalls[slot].flags & NAV_DynFree) ? &layer.dynWalls[slot]
                                                                                          : nullptr;
}

void NAV_DynWallDelete(COB& map, NavLayer& layer, uint16_t slot) {
    if (!NAV_DynWallAt(layer, slot)) return;
    NavDynWall& d = layer.dynWalls[slot];
    // Has to come before the reset, as it needs the record's wall id and corner list.
    TakeOut(map, layer, d);
    d = NavDynWall{};
}

// Only NAV_DynInactive is acted on, and setting wins if both masks contain it. For a wall not yet
// in the graph just the record changes, and Insert applies it later.
void NAV_DynWallSetFlags(COB& map, NavLayer& layer, uint16_t slot, uint32_t set, uint32_t clear) {
    if (!NAV_DynWallAt(layer, slot)) return;
    NavDynWall& d = layer.dynWalls[slot];
    NavWall* w = Inserted(layer, d) ? &layer.walls[d.wall] : nullptr;
    if (set & NAV_DynInactive) {
        const bool was = w && (w->flags & NAV_WallInactive);
        d.flags |= NAV_DynInactive;
        if (w) w->flags |= NAV_WallInactive;
        // Paths that found nothing may find a way now; told once.
        if (w && !was) NAV_PathsWallInactive(map, layer);
    } else if (clear & NAV_DynInactive) {
        d.flags &= ~uint32_t(NAV_DynInactive);
        if (w) w->flags &= ~uint32_t(NAV_WallInactive);
    }
}

void NAV_DynWallSetBits(NavLayer& layer, uint16_t slot, int32_t set, uint32_t clear) {
    if (!NAV_DynWallAt(layer, slot)) return;
    NavDynWall& d = layer.dynWalls[slot];
    // A set of -1 adds nothing. Clearing comes last and wins: bits 1 with set 6 and clear 4 give
    // 3.
    d.bits = (d.bits | (set == -1 ? 0u : uint32_t(set))) & ~clear;
    // An inserted wall holds its own copy of the bits, which has to follow the record.
    if (Inserted(layer, d)) layer.walls[d.wall].bits = d.bits;
}

void NAV_UpdateDynWalls(COB& map) {
    for (size_t li = 0; li < map.layers.size(); ++li) {
        NavLayer& layer = *map.layers[li];
        for (NavDynWall& d : layer.dynWalls) UpdateOne(map, layer, uint16_t(li), d);
    }
}

// Returns the map to its static state: zones are no longer forbidden, dynamic walls are taken out,
// and the nodes and links behind the static counts are deleted.
void NAV_ResetDynamicData(COB& map) {
    for (NavZone& z : map.zones) z.forbidden = 0;
    NAV_ForgetMap(&map);
    for (auto& lp : map.layers) {
        NavLayer& layer = *lp;
        for (NavDynWall& d : layer.dynWalls) {
            if (!(d.flags & NAV_DynFree)) TakeOut(map, layer, d);
            d = NavDynWall{};
        }
        layer.externalNodes.clear();
        layer.externalLinks.clear();
        // Goes by index: what lies past the static count was added at run time. Visibility is
        // forgotten before the id is freed, as in TakeOut.
        for (size_t n = layer.staticNodeCount; n < layer.nodes.size(); ++n) {
            NAV_ForgetVisibility(map, layer, uint16_t(n));
            layer.DeleteNode(uint16_t(n));
        }
        for (size_t l = layer.staticLinkCount; l < layer.links.size(); ++l) layer.DeleteLink(uint16_t(l));
        auto& at = layer.alwaysTested;
        // TakeOut has removed the wall corners already; this drops the remaining dynamic nodes and
        // keeps the static ones.
        at.erase(std::remove_if(at.begin(), at.end(), [&](uint16_t n) { return n >= layer.staticNodeCount; }), at.end());
    }
}
