#pragma once

// Upright convex polygons that hide what stands behind them, registered in a
// visibility layer and in the cells of the sectors they stand in.

#include <cstdint>

#include "core/DynArray.h"
#include "core/math/Vector3.h"
#include "render/visibility/Frustum.h"

struct Z3D_VisibilityShared;
struct Z3D_Portal;
class Z3D_SectorCell;

struct Z3D_OccluderDesc {
    const float* points = nullptr;  // 3 floats each
    uint16_t pointCount = 0;
    uint16_t sectorCount = 0;
    const uint16_t* sectors = nullptr;
};

struct Z3D_Occluder {
    // An end of the projected span: screen x, y, depth and clip-space w.
    struct End {
        float x = 0, y = 0, depth = 0, w = 0;
    };
    // The welded polygon, its box reaching 1000 below its lowest point (the
    // wall hides down to the ground) and its reach of ten horizontal half
    // diagonals.
    void Build(const Z3D_OccluderDesc& desc);

    DynArray<mth::Vector3> points;
    uint16_t pointCount = 0;
    uint32_t traversalStamp = 0;
    // The collection whose view test refused it (see Z3D_CollectOccluders).
    uint32_t refusedStamp = 0;
    mth::Vector3 boxCentre, boxHalf;
    Z3D_Plane planes[4];
    uint8_t planeCount = 0;
    float key = 0.0f;
    Z3D_Occluder** owner = nullptr;  // the creator's variable, cleared on destruction
    float range = 0.0f;
    mth::Vector3 a, b;
    uint16_t leftIndex = 0, rightIndex = 0;
    End left, right;
};

// The planes of one occluder attached to a visible cell (in the cull's
// scratch area): a visual wholly on their negative side is hidden.
struct Z3D_OccluderPlaneSet {
    uint8_t planeCount = 0;
    uint8_t enabled = 1;
    uint8_t zero = 0;
    uint32_t word = 0;
    const Z3D_Plane* planes = nullptr;
};

// The candidates of one sector traversal, nearest first until selected,
// largest on screen after.
struct Z3D_OccluderCandidates {
    static constexpr uint32_t Capacity = 25, Kept = 15, WithPlanes = 3;
    Z3D_Occluder* items[Capacity] = {};
    uint32_t count = 0;
};

// The yaw-only camera the occluders are projected with, from the view's
// camera (camera to world) and projection: depth 1 to 200, narrowed as
// the view looks up or down.
void Z3D_SetupOcclusionCamera(Z3D_VisibilityShared& shared, const mth::Matrix4& camera,
                              const mth::Matrix4& projection);
// The cell's occluders that the view sees and that project onto the
// occlusion camera, each once per traversal; none while the view looks
// steeply up or down. The caller advances the shared collection stamp
// before each run of calls over one clip volume.
void Z3D_CollectOccluders(Z3D_VisibilityShared& shared, const Z3D_SectorCell& cell, const Z3D_ClipVolume& clip,
                          Z3D_OccluderCandidates& candidates);
// Fuses, prunes, builds the planes of and measures the candidates: at most
// 15 remain, largest first, and the first three carry their final planes.
void Z3D_SelectOccluders(const Z3D_VisibilityShared& shared, Z3D_OccluderCandidates& candidates);
// The volume to use for the box behind the candidates (null: hidden) and in
// mask the candidates (of the first three) whose planes still matter.
const Z3D_ClipVolume* Z3D_OccluderCullCell(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v,
                                           const mth::Vector3& centre, const mth::Vector3& half,
                                           const Z3D_OccluderCandidates& candidates, uint32_t& mask);
// Whether the occluder hides the portal; a side plane that cuts it is
// appended, negated, to extra (room for one more is the caller's).
bool Z3D_PortalBehindOccluder(const Z3D_Portal& portal, const Z3D_Occluder& occluder, Z3D_Plane* extra,
                              uint32_t& extraCount);
// The plane sets of the candidates of mask's bits 0 to 2, attached to the
// visible cell published with that cell.
void Z3D_PublishOccluderPlanes(Z3D_VisibilityShared& shared, const Z3D_SectorCell& cell,
                               const Z3D_OccluderCandidates& candidates, uint32_t mask);

// The steps of the selection, for the traversal and its tests.
bool Z3D_OccluderViewTest(const Z3D_VisibilityShared& shared, const Z3D_Occluder& o, const Z3D_ClipVolume& clip);
bool Z3D_OccluderProject(const Z3D_VisibilityShared& shared, Z3D_Occluder& o);
// Both ends of a behind b's span.
bool Z3D_OccluderIsHidden(const Z3D_Occluder& a, const Z3D_Occluder& b);
// Grows a's span where a continues behind b; whether it changed.
bool Z3D_OccluderExtend(Z3D_Occluder& a, const Z3D_Occluder& b);
void Z3D_OccluderBuildPlanes(const Z3D_VisibilityShared& shared, Z3D_Occluder& o);
bool Z3D_OccluderClipAndMeasure(const Z3D_VisibilityShared& shared, Z3D_Occluder& o);
