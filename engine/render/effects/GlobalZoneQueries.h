#pragma once
// Read-only queries on the renderer's global zone table: selection by
// group, masks and flag, selection into an object's space, the force of a
// zone at a point, and a segment's crossing of a box zone.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/device/GlobalZones.h"

// Zones of the group whose mask shares bits with include and none with
// exclude and whose flag bit 0 is set exactly when flag is not 0, in table
// order; out holds 32 entries. Answers how many were written.
uint32_t GZ_SelectZones(const Z3D_GlobalZone* (&out)[GZ_SlotEntries], uint32_t group, uint32_t include,
                        uint32_t exclude, uint32_t flag);
// The same selection copied with its centre and axis in the object's
// space (the other points stay in world space).
uint32_t GZ_CollectLocalZones(Z3D_GlobalZone (&out)[GZ_SlotEntries], uint32_t group, uint32_t include,
                              uint32_t exclude, const mth::Matrix4& object, uint32_t flag);
// The force of a sphere or capsule zone at the point; zero elsewhere and
// for force modes other than pull and push.
void GZ_ZoneForce(mth::Vector3& out, const Z3D_GlobalZone& zone, const mth::Vector3& point);
// The segment from start along delta against a box zone's faces: mode 1
// finds it entering or leaving, mode 2 only leaving. On a hit the nearest
// face point, moved 0.001 off the face along its normal, and the normal.
uint32_t MTH_SegmentBoxIntersect(const Z3D_GlobalZone& box, const mth::Vector3& start, const mth::Vector3& delta,
                                 mth::Vector3& hit, mth::Vector3& normal, uint32_t mode);
