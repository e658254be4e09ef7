#pragma once

// Queries on a navigation layer besides paths: the wall ray, the nodes in
// straight reach of a point, and what a computed path crosses.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"
#include "navigation/NavGeometry.h"

class COB;
struct NavLayer;

enum : uint32_t {
    NAV_RayCostStops = 0x08,  // the bit-cost mask counts as excluded, dearer cost regions stop the ray
};

// 1 when a wall stops the ray from start to end (map space, metres); the
// stop point (or the end) goes into `stop` with z on the ground under it,
// and `triangle` (in: -1 to locate) becomes the start's triangle.
int32_t NAV_WallRayCast(const COB& map, const NavLayer& layer, const mth::Vector3& start, uint32_t& triangle,
                        const mth::Vector3& end, uint32_t options, mth::Vector3& stop);
// The stop point of the last wall ray, world space; zero before any.
mth::Vector3 NAV_LastWallRayPoint();

// Nodes seen in a straight line from p, at most `most`.
std::vector<uint16_t> NAV_ReachableNodes(const COB& map, const NavLayer& layer, const mth::Vector3& p,
                                         uint32_t most);

// What the path's links cross, from its start toward its goal: the slots
// of the dynamic walls (each once), and the owners of its external links
// (slot -1) and crossed dynamic walls, each owner once; at most `most`.
std::vector<uint16_t> NAV_PathDynWalls(int32_t path, uint32_t most);
struct NavLinkOwner {
    int32_t slot;
    uintptr_t owner;
};
std::vector<NavLinkOwner> NAV_PathLinkOwners(int32_t path, uint32_t most);

// Where the ground's material changes along a readable path: entry 0 its
// start, then one at each crossing onto a triangle of another material,
// link by link from the start (an external link adds its cost to the
// distance, a free one ends the walk); at most `most`, none once the
// distance passes `maxDistance`. `previous` is the triangle of the entry
// before (-1 for the start); positions are world space.
struct NavMaterialChange {
    uint32_t material = 0, triangle = 0, previous = 0;
    float distance = 0.0f;
    mth::Vector3 position;
};
std::vector<NavMaterialChange> NAV_PathMaterialChanges(int32_t path, uint32_t most, float maxDistance);
