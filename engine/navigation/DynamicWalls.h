#pragma once

// Dynamic walls: an object's box turned into a wall of one navigation
// layer. Each update the wall follows its object; it leaves the graph while
// the object moves and comes back, within the insertion budget, once it
// stands. Its outline runs clockwise seen from above, the blocked side on
// the right of each edge, like every wall outline.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

class COB;
struct NavLayer;
struct OBJ;

enum : uint32_t {
    NAV_DynInactive = 0x0002,
    NAV_DynNoCorners = 0x0010,
    NAV_DynFree = 0x0020,
    NAV_DynOneWay = 0x0040,
    NAV_DynRoundX = 0x0200,
    NAV_DynRoundY = 0x0400,
    NAV_DynRoundZ = 0x0800,
    NAV_DynFixed = 0x1000,
    NAV_DynSettle = 0x2000,
    NAV_DynBlocking = 0x4000,
};

// Where the object stands in the map's space: position and unit axes.
struct NavFrame {
    mth::Vector3 position, axes[3];
};

struct NavDynWall {
    NavFrame seen, inserted;
    OBJ* object = nullptr;
    mth::Vector3 boxMin, boxMax;  // object-local metres
    uint32_t flags = NAV_DynFree;
    uint32_t bits = 0;
    int32_t ticket = -1;
    float value = 0.0f;  // how far down the ground is searched
    uintptr_t owner = 0;
    uint16_t wall = 0xFFFF;  // its wall in the layer while inserted
    std::vector<uint16_t> corners;
    uint8_t settle = 0;
    bool isIn = false;  // inserted (or tried and found no ground)
};

constexpr uint16_t NAV_DynWallLimit = 1024;

// The slot, or 0xFFFF when the layer already has more than 1,024 walls.
uint16_t NAV_DynWallAdd(COB& map, NavLayer& layer, OBJ* object, const mth::Vector3& boxMin,
                        const mth::Vector3& boxMax, float value, uint32_t bits, uint32_t flags, uintptr_t owner);
void NAV_DynWallDelete(COB& map, NavLayer& layer, uint16_t slot);
// Only the inactive flag changes.
void NAV_DynWallSetFlags(COB& map, NavLayer& layer, uint16_t slot, uint32_t set, uint32_t clear);
void NAV_DynWallSetBits(NavLayer& layer, uint16_t slot, int32_t set, uint32_t clear);
const NavDynWall* NAV_DynWallAt(const NavLayer& layer, uint16_t slot);
// Every wall of every layer follows its object (the map's update).
void NAV_UpdateDynWalls(COB& map);
// Drops the map's paths, zone bans, dynamic walls, nodes and links.
void NAV_ResetDynamicData(COB& map);
// The wall's outline in the map's space (metres, clockwise from above)
// before it is grown by the agent radius; empty for a flat box.
std::vector<mth::Vector3> NAV_DynWallOutline(const NavDynWall& w, const NavFrame& at);
