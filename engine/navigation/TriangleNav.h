#pragma once

// Navigation straight over a collision map's triangles: the edge test,
// searches from triangle to triangle (short path, nearest usable triangle,
// hide and spawn searches judged by the caller), triangle info records and
// the ground-following ray. Positions are in the map's own space; triangle
// ids are packed (element, triangle) ids.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/Vector3.h"

class COB;
struct COB_Mesh;

// The navigation info record a triangle may carry.
struct NavTriangleInfo {
    uint32_t filterBits = 0;
    uint32_t costBits = 0;
    uintptr_t owner = 0;
    uint32_t linkTarget = 0xFFFFFFFFu;
    uint32_t linkFilterBits = 0;
    float linkCost = 0.0f;
};
const NavTriangleInfo* NAV_TriangleInfo(const COB& map, uint32_t triangle);
void NAV_SetTriangleInfo(COB& map, uint32_t triangle, const NavTriangleInfo& info);
void NAV_DeleteTriangleInfo(COB& map, uint32_t triangle);

enum : uint32_t {
    NAV_EdgeMaterial = 0x01,
    NAV_EdgeSlope = 0x02,
    NAV_EdgeZone = 0x04,
    NAV_EdgeHorizontalSize = 0x08,
    NAV_EdgeSize = 0x10,
    NAV_EdgeFilter = 0x20,
    NAV_EdgeAll = 0x3F,
};
constexpr uint32_t NAV_InfoLinkEdge = 3;

// 0 when `to` may be entered from `from` over edge 0-2 (or 3, the info
// record's link), else the first reason found under the options.
uint32_t NAV_EdgeTest(const COB& map, uint32_t from, uint32_t to, uint32_t edge, uint32_t options);
// A triangle id of -1 counts as forbidden; without a zone table nothing is.
bool NAV_InForbiddenZone(const COB& map, uint32_t triangle);
// The selected cost factor of the triangle's zone, 1 without one.
float NAV_ZoneFactor(const COB& map, uint32_t triangle);
mth::Vector3 NAV_TriangleCentroid(const COB_Mesh& mesh, uint32_t triangle);
// Nearest point of the triangle to p (three dimensions).
mth::Vector3 NAV_NearestOnTriangle(const COB_Mesh& mesh, uint32_t triangle, const mth::Vector3& p);
// Where the segment p-q, seen from above, crosses the edge a-b, held to
// the edge's ends.
mth::Vector3 NAV_CrossingOnEdge(const mth::Vector3& a, const mth::Vector3& b, const mth::Vector3& p,
                                const mth::Vector3& q);
// The neighbour's id across edge e, -1 none.
uint32_t NAV_NeighbourAcross(const COB_Mesh& mesh, uint32_t triangle, uint32_t edge);
// The edge of `triangle` shared with `other`, or -1.
int32_t NAV_SharedEdge(const COB_Mesh& mesh, uint32_t triangle, uint32_t other);

// Searches write triangle ids from the end back to the start into `out`
// (cleared first) and answer their count.
int32_t NAV_TriShortPath(const COB& map, std::vector<uint32_t>& out, int32_t maxDepth, uint32_t start,
                         const mth::Vector3& startPos, uint32_t goal, const mth::Vector3& goalPos);
int32_t NAV_TriShortPathToValid(const COB& map, std::vector<uint32_t>& out, int32_t maxDepth, uint32_t start,
                                const mth::Vector3& startPos);

// What a hide or spawn search shows its judge (the script's stock): ints,
// floats and world-space vectors; the judge may change ints[0] and floats[0].
struct NavCandidate {
    int32_t ints[5] = {};
    float floats[5] = {};
    mth::Vector3 vectors[5];
};
using NavJudge = std::function<void(NavCandidate&)>;

// No threat: no hiding place, count 0, and no threat is read.
int32_t NAV_TriHidePosition(const COB& map, std::vector<uint32_t>& out, int32_t maxDepth, uint32_t start,
                            const mth::Vector3& startPos, const std::vector<mth::Vector3>& threats,
                            const NavJudge& judge);
void NAV_TriSpawnPosition(const COB& map, uint32_t start, const mth::Vector3& startPos, const NavJudge& judge);

// Options of the next ground-following ray (bit 0: stop on a forbidden
// zone), reset after every cast.
uint32_t& NAV_FollowGroundOptions();
// 1 when the walk ended or was stopped, 0 when it got stuck; `end` becomes
// where it stopped and `endTriangle` the triangle there.
int32_t NAV_FollowGroundRay(const COB& map, const mth::Vector3& start, uint32_t& startTriangle, mth::Vector3& end,
                            uint32_t& endTriangle);
