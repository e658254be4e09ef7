/*
 * Runs an A* search over an array of nodes whose outgoing links are ranges in one shared link
 * array. The loop takes the open node with the lowest cost plus estimate, closes it and relaxes
 * its links, then the from chain is walked back to give the path. Closed nodes are not opened
 * again, so the result is the cheapest path as long as no link costs less than the Manhattan
 * distance between its ends.
 */
#include "core/math/PathSearch.h"

#include <cstdlib>
#include <limits>
#include <queue>
#include <vector>

namespace {

int64_t Estimate(const MTH_PathNode& a, const MTH_PathNode& b) {
    return std::abs(int64_t(a.x) - b.x) + std::abs(int64_t(a.y) - b.y) + std::abs(int64_t(a.z) - b.z);
}

}  // namespace

int32_t MTH_FindShortestPath(uint32_t nodeCount, const MTH_PathNode* nodes, uint32_t linkCount,
                             const MTH_PathLink* links, uint32_t start, uint32_t destination, int32_t* path,
                             uint32_t capacity) {
    if (!nodes || start >= nodeCount || destination >= nodeCount) return 0;
    constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
    std::vector<int64_t> cost(nodeCount, kNone);
    std::vector<int32_t> from(nodeCount, -1);
    std::vector<uint8_t> closed(nodeCount, 0);
    struct Open {
        int64_t priority;
        uint32_t node;
        bool operator>(const Open& o) const { return priority > o.priority; }
    };
    // std::greater turns the queue into a min-heap, lowest priority value on top.
    std::priority_queue<Open, std::vector<Open>, std::greater<Open>> open;
    cost[start] = 0;
    open.push({Estimate(nodes[start], nodes[destination]), start});
    while (!open.empty()) {
        const uint32_t n = open.top().node;
        open.pop();
        // A node is pushed again whenever its cost drops, so later, dearer entries for it are
        // skipped here.
        if (closed[n]) continue;
        closed[n] = 1;
        if (n == destination) break;
        const MTH_PathNode& node = nodes[n];
        for (uint32_t i = 0; i < node.linkCount; ++i) {
            const uint32_t at = uint32_t(node.firstLink) + i;
            if (!links || at >= linkCount) break;
            const MTH_PathLink& l = links[at];
            if (l.target >= nodeCount || closed[l.target]) continue;
            const int64_t c = cost[n] + l.cost;
            if (c >= cost[l.target]) continue;
            cost[l.target] = c;
            from[l.target] = int32_t(n);
            open.push({c + Estimate(nodes[l.target], nodes[destination]), l.target});
        }
    }
    if (!closed[destination]) return 0;
    uint32_t length = 0;
    // The start is closed first and keeps from = -1, so the chain ends there; start equal to
    // destination gives length 1.
    for (int32_t n = int32_t(destination); n >= 0; n = from[size_t(n)]) {
        ++length;
        if (n == int32_t(start)) break;
    }
    // Checked before the first write to path.
    if (length > capacity) return -1;
    uint32_t i = 0;
    for (int32_t n = int32_t(destination); n >= 0 && i < length; n = from[size_t(n)]) path[i++] = n;
    return int32_t(length);
}
