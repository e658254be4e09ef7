#pragma once

// Visibility regions of navigation nodes: the part of the walkable area a
// node sees, bounded by the static walls, traced once per node and filed in
// the map's box tree so that a new node asks only the nodes whose regions
// reach its position.

#include <cstdint>
#include <vector>

#include "navigation/NavData.h"

class COB;

// The nearest static wall edge a ray from a node meets, and where.
struct NavWallHit {
    uint16_t wall = NAV_None, edge = 0;
    float u = 0.0f;   // along the edge
    double t = 0.0;   // along the ray, in units of its direction
    NavPoint point;
};

enum : uint32_t {
    NAV_RayTowardNext = 0x01,  // a corner's next outline point (else its previous)
    NAV_RayMirrored = 0x02,    // the ray's end mirrored through the node
};

// A ray from the node toward `other` (NAV_None: a direction the mode picks)
// against the plain static walls. True when it meets one from its walkable
// side; the hit is filled whenever it meets one.
bool NAV_NodeWallRay(const NavLayer& layer, uint16_t node, uint16_t other, uint32_t mode, NavWallHit& hit);

// The point of a visibility-list entry, x and y truncated toward zero.
NavPoint NAV_VisibilityEntryPoint(const NavLayer& layer, const NavVisEntry& entry);
// 1 when no segment of the list's polyline crosses the segment from the
// node to x; 0 for an empty list.
int32_t NAV_SideListClear(const NavLayer& layer, uint16_t node, const NavPoint& x, int list);

// Traces the node's regions (its two lists), files it in the map's box
// tree, and keeps it on the always-tested list when a list is missing.
void NAV_TraceVisibility(COB& map, NavLayer& layer, uint16_t node);
// Takes the node out of the box-tree leaves it was filed in and drops its
// lists.
void NAV_ForgetVisibility(COB& map, NavLayer& layer, uint16_t node);

// The nodes that may see p: those filed in p's leaf whose region for p's
// side lets p be seen, queued ones, and always-tested ones without a list
// for that side. Each once.
std::vector<uint16_t> NAV_CandidateNodes(const COB& map, const NavLayer& layer, const NavPoint& p);

// Dynamic corners wait here for their regions; the navigation step traces
// up to `most` of them (entries of maps or nodes gone are passed over).
void NAV_QueueVisibility(COB& map, uint16_t layer, uint16_t node);
void NAV_TraceQueuedVisibility(uint32_t most);
size_t NAV_VisibilityQueueLength();
