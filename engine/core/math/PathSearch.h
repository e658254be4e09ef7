#pragma once

// Shortest paths over small weighted graphs: A* over the link costs with
// the Manhattan distance of the node coordinates as its estimate.

#include <cstdint>

#pragma pack(push, 2)
struct MTH_PathNode {
    int16_t x, y, z;
    uint16_t firstLink;
    uint16_t linkCount;
};
#pragma pack(pop)
static_assert(sizeof(MTH_PathNode) == 10);

struct MTH_PathLink {
    uint16_t target;
    int16_t cost;
};
static_assert(sizeof(MTH_PathLink) == 4);

// Answers the number of nodes of the cheapest path from start to
// destination and writes them into path, destination first; 0 when no path
// leads there (or either end is not a node), -1 when the path has more
// nodes than capacity (path is then left as it was). Links whose target or
// whose place in the link array lies outside the graph are passed over.
int32_t MTH_FindShortestPath(uint32_t nodeCount, const MTH_PathNode* nodes, uint32_t linkCount,
                             const MTH_PathLink* links, uint32_t start, uint32_t destination, int32_t* path,
                             uint32_t capacity);
