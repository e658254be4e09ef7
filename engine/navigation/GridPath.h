#pragma once
// Walking on grids: clearance of a round body, the best-first path search
// on one grid, free-cell snapping and the destination towards a target.

#include <cstdint>

#include "core/math/Vector3.h"

class GRI;

constexpr uint32_t GRI_OpenLimit = 2000, GRI_ClosedLimit = 4000;

struct GRI_PathRequest {
    mth::Vector3 start, destination;
    bool plain = false;           // no direction terms in the cost
    float reach = 1e9f;           // a destination farther than this is pulled in
    int32_t cellRange = 1 << 20;  // largest x or y cell distance from the start
    int32_t pointLimit = 0;       // room in the path array
    float radius = 0.0f;          // the moving body's
    int32_t kindSwitch = 0;       // 0 adds filter entry 4, 4 removes it
    mth::Vector3 sight{0, 1, 0};  // the moving object's sight axis
};

bool GRI_IsClear(GRI& grid, float radius, int32_t wx, int32_t wy);
int32_t GRI_StepCost(GRI* a, int32_t ax, int32_t ay, GRI* b, int32_t bx, int32_t by);
// Through passage pairs (bit 7 and kind 2 or 4) less than 3 apart: the
// destination part first in the path, then the start part; -1 when no pair
// gives both parts.
int32_t GRI_FindPathAcrossGrids(GRI* startGrid, GRI* destinationGrid, const GRI_PathRequest& request,
                                mth::Vector3* path);
// How many leading elements of a found path to keep: the index + 1 of the
// first element from the start whose ring touches a blocked cell or the
// window's edge, 0 when none does.
int32_t GRI_TrimPath(const mth::Vector3* path, int32_t count);
// Whether walls (bit 0x20) stand on both sides of a body looking along sight.
bool GRI_IsSurrounded(GRI& grid, const mth::Vector3& p, const mth::Vector3& sight);
// The position pushed out of blocked cells, or the zero vector.
mth::Vector3 GRI_ValidatePosition(GRI& grid, float radius, const mth::Vector3& p);
// Capacities round p + offset into values (at most maximum); how many.
int32_t GRI_ReadCapacityGroup(GRI& grid, float radius, const mth::Vector3& p, const mth::Vector3& offset,
                              int32_t* values, int32_t maximum);
// Fills path (pointLimit entries at most, the destination end first, the
// start cell last) with cell centres; the number of points, 0 without a
// path. A destination grid other than the start grid is searched through
// the start grid when their heights are within 0.5 of each other; with
// kind-switch bit 4 through passage cells between the two grids first.
int32_t GRI_FindPath(GRI* startGrid, GRI* destinationGrid, const GRI_PathRequest& request, mth::Vector3* path);
// x and y to the centre of the position's cell, or of its first free ring
// neighbour; false when the position is outside or every neighbour walled.
bool GRI_SnapToFreeCell(GRI& grid, mth::Vector3& p);
// The point towards the target at most reach from `from`, snapped; the zero
// vector when no grid holds the target or no cell is free.
mth::Vector3 GRI_ComputeDestination(const mth::Vector3& from, float reach, const mth::Vector3& target);
// World centre of a window cell.
mth::Vector3 GRI_WindowCellCentre(const GRI& grid, int32_t wx, int32_t wy);
