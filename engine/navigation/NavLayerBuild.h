#pragma once

// Building a navigation layer from a collision map's mesh, the segment
// test every navigation decision comes down to, and the path table.

#include <cstdint>
#include <functional>
#include <vector>

#include "navigation/NavData.h"
#include "navigation/TriangleNav.h"

class COB;
struct COB_Mesh;

// ---- build ----

// The agent octagon for a radius: eight offsets from the 1024-step sine table.
void NAV_Octagon(float radius, NavPoint out[8]);
// Whether a triangle is walkable under the parameters in force.
bool NAV_TriangleWalkable(const COB_Mesh& mesh, uint32_t id);
// Builds a layer for the agent radius; its index, the index of an equal
// layer built before, or -1 when nothing is walkable.
int32_t NAV_BuildLayer(COB& map, float radius);
// Whether the walkable triangles round vertex b, from the given one (which
// holds the edge a-b), reach the right side of the directed line a-b
// before they reach vertex e: 1 for a corner a-b-e the outline goes round
// (convex), 0 for one it cuts. Vertices are mesh vertex indices.
int32_t COB_FanTurnTest(const COB_Mesh& mesh, int32_t element, int32_t triangle, uint32_t a, uint32_t b, uint32_t e);
// The outline of a loop of points (metres) grown by the octagon: the wall's
// points, with sources. Closed loops wrap. fanTurn(i) answers the fan turn
// test at the corner (i, i + 1, i + 2); corners where it answers 0 are cut.
// Without it (outlines that do not come from the mesh) nothing is cut.
void NAV_GrowOutline(const std::vector<mth::Vector3>& loop, const std::vector<uint16_t>& sources, bool closed,
                     const NavPoint octagon[8], NavWall& wall,
                     const std::function<int32_t(size_t)>& fanTurn = {});

// ---- segment test ----

enum : uint32_t {
    NAV_SegOnlyEntering = 0x01,
    NAV_SegNoBorder = 0x02,
    NAV_SegFilterDynamic = 0x04,
    NAV_SegCostAsWall = 0x08,
    NAV_SegOneWay = 0x10,
    NAV_SegVertexRule = 0x20,
    NAV_SegNotAtEnd = 0x40,
    NAV_SegEndRules = 0x80,
};

// 1 when the segment s-e crosses edge `edge` of the wall under the options.
int32_t NAV_EdgeCrossing(const NavPoint& s, const NavPoint& e, const NavWall& wall, uint32_t edge, uint32_t options);

struct NavSegmentRequest {
    NavPoint start, end;
    uint16_t startWall = NAV_None, startVertex = NAV_None;
    uint16_t endWall = NAV_None, endVertex = NAV_None;
    uint32_t options = 0;
};
// Files every static wall edge in the entries of the triangles it passes
// over and of their neighbours (border list for plain walls, wall-edge list
// for cost regions); the layer is then filed on the mesh. False, and not
// filed, when an edge's walk does not reach its end.
bool NAV_FileWallEdges(const COB_Mesh& mesh, NavLayer& layer);
// 0 free, 1 blocked; the crossed cost-region and dynamic walls are left in
// crossedWalls when given (all of them when free; those found before the
// answer when blocked). On a filed layer only the edges filed along the
// segment's walk over the mesh and the dynamic walls are tested; when the
// walk does not reach the end, every edge.
int32_t NAV_SegmentTest(const NavLayer& layer, const NavSegmentRequest& q, std::vector<uint16_t>* crossedWalls);

// ---- nodes ----

// The cost-region and dynamic walls a new link passes through, on both sides.
void NAV_RecordCrossings(NavLayer& layer, uint16_t link, const std::vector<uint16_t>& walls);

// A dynamic node at p linked to the nodes that see it (plus extra); its id.
uint16_t NAV_AttachNode(COB& map, NavLayer& layer, const NavPoint& p, uint32_t triangle, uint32_t flags,
                        uintptr_t owner, uint16_t extra);

// ---- external nodes and links ----

// Adds an external node at a world position (slots reused) and places it;
// its index, or -1 when the layer has no slot left.
int32_t NAV_AddExternalNode(COB& map, NavLayer& layer, const mth::Vector3& world, float searchDistance,
                            uintptr_t owner);
// Gives the external node a free-standing node on the walkable triangle
// nearest its position, or none (NAV_None) when none lies within reach.
void NAV_PlaceExternalNode(COB& map, NavLayer& layer, uint16_t index);
// Adds an external link between two external nodes in use; its index, or
// -1 for a node index of no external node. The link itself exists while
// both nodes are placed.
int32_t NAV_AddExternalLink(NavLayer& layer, int32_t a, int32_t b, uint32_t bits, float cost, uintptr_t owner);
void NAV_RecreateExternalLink(NavLayer& layer, uint16_t index);
// The external node's current node id (NAV_None when unplaced or no such
// external node).
uint16_t NAV_ExternalNodeNode(const NavLayer& layer, int32_t index);

// ---- paths ----

struct NavPath {
    bool used = false;
    COB* map = nullptr;
    uint16_t layer = 0;
    uint16_t depthLimit = 0;
    uintptr_t owner = 0;
    std::vector<uint16_t> nodes;  // goal end first, start last
    std::vector<uint16_t> links;  // link by which nodes[i] was reached
    uint16_t firstLink = NAV_None;
    uint16_t current = 0;
    float length = 0.0f;
    int32_t ticket = -1;
    uint32_t flags = 0;
    uint32_t startStatus = 0, goalStatus = 0;
    uint32_t reason = 0x0001;
    NavPoint startPos, goalPos;
    uint16_t startNode = NAV_None, goalNode = NAV_None;
    int32_t requiredFilter = -1;
    uint32_t excludedFilter = 0;
    uint32_t bitCostMask = 0;
};

struct NavPathRequest {
    int32_t pathId = -1;
    uint16_t layer = 0;
    uint16_t depthLimit = 0;
    NavPoint start, goal;  // map space
    float searchDistance = 0.0f;
    uintptr_t owner = 0;
};

// Empty table and budgets; once per process (the first map) and again
// when the last path goes.
void NAV_InitPathTable();
void NAV_ComputePath(COB& map, NavPathRequest& request);
// The A* search alone, between two nodes of the layer: the path's nodes,
// links and length, flag 0x0002 when the goal was reached.
void NAV_SearchLayer(NavLayer& layer, NavPath& path, uint16_t start, uint16_t goal);
NavPath* NAV_GetPath(int32_t id);
// A path whose result can be read: computed, no recompute pending.
const NavPath* NAV_ReadablePath(int32_t id);
void NAV_DeletePath(int32_t id);
// Deletes the paths on a map (it is going or drops its navigation).
void NAV_ForgetMap(const COB* map);
// The kernel's navigation step, once per engine update: the budget
// windows move on.
void NAV_Step();
// Tickets handed out and the window's first ticket (tests).
int32_t NAV_PathTicketCounter();
int32_t NAV_PathWindowStart();
// A path to a hiding place out of sight of the threats (map space,
// metres), the candidates judged by the caller; no threat finds none
// (flags 0x10001) and reads nothing.
struct NavHideRequest {
    NavPathRequest path;
    std::vector<mth::Vector3> threats;
};
void NAV_ComputeHidePath(COB& map, NavHideRequest& request, const NavJudge& judge);
// A found path of more than two nodes drops its next node: the start
// moves onto it (or, over an external link, joins the node after it).
void NAV_PathSkipNextNode(int32_t path);
// What the paths of a map learn from its dynamic walls: a wall entered
// the graph (links of found paths that cross it), left it (paths holding
// its corners), a node or link is going, a wall became inactive.
void NAV_PathsWallInserted(const COB& map, uint16_t layer, const NavLayer& l, uint16_t wall);
void NAV_PathsWallRemoved(const COB& map, const NavLayer& l, const std::vector<uint16_t>& corners);
void NAV_PathsNodeGoing(const COB& map, const NavLayer& l, uint16_t node);
void NAV_PathsLinkGoing(const COB& map, const NavLayer& l, uint16_t link);
void NAV_PathsWallInactive(const COB& map, const NavLayer& l);
// A dynamic wall's insertion ticket: true when it may insert now (the
// ticket is consumed), false to try at a later update.
bool NAV_TakeWallTicket(int32_t& ticket);
// A dynamic wall refuses a link under the filter bits.
bool NAV_DynWallRefuses(uint32_t bits, int32_t required, uint32_t excluded);
// The triangle straight below p (the map's own space, metres or
// centimetres) within depth metres, one-sided: true and its element and
// triangle, else false and both -1. The short form answers the packed id.
bool COB_NearestTriangle(const COB_Mesh& mesh, const mth::Vector3& p, float depth, int32_t& element, int32_t& triangle);
bool COB_NearestTriangle(const COB_Mesh& mesh, const NavPoint& p, float depth, int32_t& element, int32_t& triangle);
uint32_t COB_NearestTriangle(const COB_Mesh& mesh, const NavPoint& p, float depth);
// One step of a walk from start (x, y) toward target over the map's mesh
// (metres): the first edge of the current triangle the segment runs out
// across, within the largest segment parameter, gives the exit point (on
// the edge) and s; the triangle becomes its walkable neighbour there, or
// -1 when there is none. Without such an edge the triangle stays and the
// exit point is the target. The integer form works in centimetres.
void COB_WalkTriangles(const COB_Mesh& mesh, int32_t& element, int32_t& triangle, float largest, float startX,
                       float startY, const mth::Vector3& target, float& s, mth::Vector3& exit);
void COB_WalkTrianglesInt(const COB_Mesh& mesh, int32_t& element, int32_t& triangle, float largest, const NavPoint& start,
                          const NavPoint& target, float& s, NavPoint& exit);
// The triangle under target (packed id in/out): walked to from the cached
// one starting at the previous position, at most 1000 steps; when the walk
// is blocked, turns back or runs out, or the cached id is not valid, the
// vertical cast within depth (1; 0 when the walk found it). The previous
// position becomes the target.
int32_t COB_FindTriangleAt(const COB_Mesh& mesh, const mth::Vector3& target, float depth, uint32_t& id,
                           mth::Vector3& previous);
// The triangles a straight segment from a to b (map space, metres) passes
// over, from the one given, step by step (COB_WalkTriangles), and where it
// crosses from each to the next (z on the shared edge); it ends in b's
// triangle, at a border or a triangle that is not walkable, or on turning
// back. True when it ended in b's triangle.
bool NAV_WalkSegment(const COB_Mesh& mesh, uint32_t from, const mth::Vector3& a, const mth::Vector3& b,
                     std::vector<uint32_t>& tris, std::vector<mth::Vector3>& points);
// Appends to the list the triangle and every one reachable from it through
// edges that pass within the layer's agent radius of p (metres), each once.
void COB_CollectTrianglesNear(const COB_Mesh& mesh, const NavLayer& layer, const mth::Vector3& p, uint32_t id,
                              std::vector<uint32_t>& list);
// Moves p out of the band of the layer's agent radius behind its wall
// edges, at most the parameters' push-out count of passes, `triangle`
// following it; then puts p on its triangle's plane. 1 when p moved;
// nothing without a valid triangle.
int32_t COB_PushOutOfWalls(const COB& map, const NavLayer& layer, NavPoint& p, uint32_t& triangle);
