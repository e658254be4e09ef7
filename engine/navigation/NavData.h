#pragma once

// The navigation records of a collision map: layers of wall outlines in
// integer centimetres, the visibility graph of their corner nodes and
// links, zones, and the global parameter block. Ids are 16-bit, 0xFFFF for
// none, static records first and dynamic ones after them; records refer to
// each other by index, never by pointer, so arrays may grow.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/math/Vector3.h"
#include "navigation/DynamicWalls.h"
#include "navigation/NavGeometry.h"

constexpr uint16_t NAV_None = 0xFFFF;

struct COB_Mesh;

struct NavVisEntry {
    uint16_t wall = NAV_None;
    uint16_t edge = 0;
    float t = 0.0f;
};

enum : uint32_t {
    NAV_WallDynamic = 0x01,
    NAV_WallInactive = 0x02,
    NAV_WallDeleted = 0x20,
    NAV_WallOneWay = 0x40,
    NAV_WallCostRegion = 0x80,
    NAV_WallOpen = 0x100,
    NAV_WallRefusesAll = 0x4000,
};

struct NavWall {
    uint32_t flags = 0;
    uint16_t material = NAV_None;
    uint32_t bits = 0;                // a dynamic wall's user bits
    std::vector<uint16_t> source;     // mesh vertex per point
    std::vector<float> edgeLengths;   // metres
    std::vector<NavPoint> points;     // blocked area on the right of each edge
    std::vector<uint16_t> crossingLinks;
};

enum : uint32_t {
    NAV_NodeFree = 0x01,        // free-standing, own position
    NAV_NodeFreeSlot = 0x02,
    NAV_NodeTemporary = 0x04,
    NAV_NodeConnect = 0x08,
    NAV_NodeQueued = 0x10,
    NAV_NodeStart = 0x20,
    NAV_NodeGoal = 0x40,
    NAV_NodeAlwaysTested = 0x80,
};

struct NavNode {
    NavPoint own;                // position of a node that is no wall corner
    uint16_t wall = NAV_None;
    uint16_t vertex = NAV_None;
    uint32_t flags = 0;
    uint32_t triangle = 0xFFFFFFFFu;
    uintptr_t owner = 0;
    std::vector<uint16_t> links;
    std::vector<NavVisEntry> vis[2];
    std::vector<int32_t> boxes;  // box-tree leaves it is filed in (static corners keep none)
    // Search fields.
    uint16_t parent = NAV_None, parentLink = NAV_None, depth = 0;
    float cost = 0.0f, estimate = 0.0f, total = 0.0f;
};

enum : uint32_t {
    NAV_LinkSideA = 0x01,
    NAV_LinkSideB = 0x02,
    NAV_LinkExternal = 0x04,
    NAV_LinkFreeSlot = 0x08,
    NAV_LinkTemporary = 0x10,
    NAV_LinkDisabled = 0x80,
};

struct NavLink {
    uint16_t a = NAV_None, b = NAV_None;
    uint32_t flags = 0;
    uint32_t bits = 0;
    uintptr_t owner = 0;
    float length = 0.0f;  // metres, or an external link's cost
    std::vector<uint16_t> crossedWalls;
    std::vector<uint32_t> triangles;
    std::vector<mth::Vector3> crossings;
};

struct NavEdgeRef {
    uint16_t wall = 0, edge = 0;
};

struct NavTriangleEntry {
    std::vector<NavEdgeRef> border;
    std::vector<NavEdgeRef> wallEdges;
    std::vector<uint16_t> links;
};

// A node and a link a script adds by world position and node index; they
// keep their place across the dynamic data's resets of the graph. A free
// node slot has no search distance, a free link slot no owner.
struct NavExternalNode {
    bool used = false;
    uint16_t node = NAV_None;
    float searchDistance = 0.0f;
    uintptr_t owner = 0;
    mth::Vector3 position;  // world space
};

struct NavExternalLink {
    bool used = false;
    uint16_t link = NAV_None;
    uint16_t a = NAV_None, b = NAV_None;
    uint32_t bits = 0;
    float cost = 0.0f;
    uintptr_t owner = 0;
};

struct NavLayer {
    uint16_t id = 0;
    uint32_t forbidden[8] = {};
    uint32_t special[8] = {};
    float slope = 0.017f;
    float radius = 0.0f;
    uint16_t staticWallCount = 0;
    uint16_t staticNodeCount = 0;
    uint16_t staticLinkCount = 0;
    std::vector<NavWall> walls;   // static, then dynamic
    std::vector<NavNode> nodes;   // static, then dynamic slots
    std::vector<NavLink> links;   // static, then dynamic slots
    std::vector<uint16_t> alwaysTested;
    std::vector<NavDynWall> dynWalls;  // slots; a free one has NAV_DynFree
    std::vector<NavExternalNode> externalNodes;
    std::vector<NavExternalLink> externalLinks;
    // Per element, per triangle: the entry or null.
    std::vector<std::vector<std::unique_ptr<NavTriangleEntry>>> triangles;
    // The mesh over which every static wall edge is filed in the entries
    // (set by the build once they all are); the segment test walks it.
    const COB_Mesh* filedOn = nullptr;

    const NavPoint& Position(uint16_t node) const;
    bool IsCorner(uint16_t node) const;
    // Side class of x at a node: 1 for a free-standing node.
    int32_t CornerSide(uint16_t node, const NavPoint& x) const;
    // A dynamic node (free slot reused) with its own position; its id.
    uint16_t AddNode(const NavPoint& p, uint32_t flags, uint32_t triangle, uintptr_t owner);
    void DeleteNode(uint16_t node);
    uint16_t AddLink(uint16_t a, uint16_t b, uint32_t flags, float length, bool isStatic);
    void DeleteLink(uint16_t link);
};

struct NavZone {
    uint16_t id = 0;
    std::vector<uint16_t> neighbours;
    mth::Vector3 min, max;
    std::string name;
    float costs[32];
    uint32_t forbidden = 0;
};

// The global parameter block.
struct NavParams {
    uint32_t shortWayFlags = 0;
    int32_t requiredFilter = -1;
    uint32_t excludedFilter = 0;
    int32_t requiredHide = -1;
    uint32_t excludedHide = 0;
    float edgeSize2 = 0.0f;
    float horSize2 = 0.0f;
    float materialCosts[256] = {};
    uint32_t forbidden[8] = {};
    float bitCosts[32] = {};
    uint32_t bitCostMask = 0;
    float slope = 0.0f;
    uint32_t pushOutIterations = 0;
    float jumpSlope = 0.0f;
    float hideOffset = 0.0f;
    mth::Vector3 avoidCentre;
    float avoidRadius = 0.0f, avoidCost = 0.0f;
    uint32_t zoneIndex = 0, zoneBit = 1;  // not reset
};
NavParams& NAV_Params();
// Zeroes the block except the selected zone; required bits -1.
void NAV_ResetParams();
// The layer's own slope, radius and forbidden set become those in force.
void NAV_LoadLayerParams(const NavLayer& layer);

inline bool NAV_BitSet(const uint32_t set[8], uint32_t m) { return m < 256 && (set[m >> 5] >> (m & 31)) & 1u; }
