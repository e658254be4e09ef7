#pragma once

// Spatial node of an object in the kernel spatial tree and the tree's
// operations on objects.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

struct OBJ;

// 44 bytes: world box minimum, local radius, world box maximum, local centre, a word.
struct ENG_SpatialNode {
    mth::Vector3 worldMin;
    float localRadius = 0.0f;
    mth::Vector3 worldMax;
    mth::Vector3 localCentre;
    uint32_t word = 0;
};
static_assert(sizeof(ENG_SpatialNode) == 44);

void ENG_SpatialTreeInsert(OBJ* o);
void ENG_SpatialTreeRemove(OBJ* o);
// Gives every registered object with components (and no control 0x10000) a
// node, then rebalances the tree; the tree becomes active.
void ENG_SpatialTreeRebuild();
// Objects whose node boxes the segment crosses (moved nodes are updated first).
void ENG_SpatialTreeQuerySegment(const mth::Vector3& start, const mth::Vector3& end, std::vector<OBJ*>& out);
void WOR_UpdateMovedNodes();
void WOR_ClearSpatialTree();
void WOR_RequestSpatialRebuild();
// The kernel's per-frame count-down of a requested rebuild.
void WOR_StepSpatialRebuild();
bool WOR_SpatialTreeActive();
