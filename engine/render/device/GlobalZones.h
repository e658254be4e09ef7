#pragma once
// The global zone table the renderer keeps for the effects: 32 groups of
// 32 zones (spheres, capsules, quads, boxes) that world objects publish
// every frame and scripts add, read by the particle constraints and by
// visuals. The renderer empties it as it takes over each frame that took
// time; all writers and readers run on the main thread.

#include <cstdint>

#include "core/math/Vector3.h"

constexpr uint32_t GZ_Slots = 32, GZ_SlotEntries = 32;

enum GZ_Kind : uint32_t { GZ_Sphere = 0, GZ_Capsule = 1, GZ_Quad = 2, GZ_Box = 3 };

// One zone. The effects read value1 as the radius and value2 as the
// capsule's half length, the direction as the axis, the position as the
// centre (a capsule's mid point), bit 0 of the strength flags as the flag
// the selections match and the strength parameter as the force mode.
struct Z3D_GlobalZone {
    uint32_t kind = 0;
    float value1 = 0, value2 = 0;
    uint32_t mask = 0;
    mth::Vector3 direction{}, position{};
    mth::Vector3 points[4]{};  // quad corners; box face centres 1 to 3
    uint32_t strengthFlags = 0, strengthParam = 0;
    float strength = 0;
};
using GlobalZone = Z3D_GlobalZone;

constexpr uint32_t GZ_ForcePull = 0, GZ_ForcePush = 1;

// Entries of a group are valid below its count.
struct Z3D_GlobalZoneTable {
    Z3D_GlobalZone entries[GZ_Slots][GZ_SlotEntries];
    uint32_t counts[GZ_Slots] = {};
    // A frame of time 0 keeps the last frame's zones.
    void NewFrame(float frameTime);
    // The next free entry of the group (its count grown), or null when the
    // group number is 32 or more or the group is full.
    Z3D_GlobalZone* Add(uint32_t group);
};
Z3D_GlobalZoneTable& Z3D_GetGlobalZones();
