#pragma once
// The collision map type's script library (COB_ and NAV_ functions) and
// the natives behind them.

#include <cstdint>

#include "core/math/Vector3.h"

class COB;
struct NavLayer;

// A map named by a script reference: the collision map itself, or an
// object's first collision map; null otherwise.
COB* NAV_MapOf(void* reference);
NavLayer* NAV_LayerOf(COB* map, int32_t layer);
mth::Vector3 NAV_ToMap(const COB& map, const mth::Vector3& world);
mth::Vector3 NAV_ToWorld(const COB& map, const mth::Vector3& local);

int32_t NAV_BuildData(COB* map, float radius);
// Start and goal in world space; *path in and out.
void NAV_PathComputeWorld(COB* map, int32_t layer, int32_t* path, int32_t maxNodes, const mth::Vector3& start,
                          const mth::Vector3& goal, float searchDistance, uintptr_t owner);
// The path's node ids, goal end first, at most capacity; how many written.
int32_t NAV_PathNodeGet(int32_t path, int32_t* out, uint32_t capacity);
bool NAV_NodePosGet(COB* map, int32_t layer, int32_t node, mth::Vector3* out);

void NAV_RegisterLibrary();
