#pragma once

// The clip volumes of a sector traversal: reduced for a box or a shape,
// made from a portal's polygon, and the pass through a portal. They live in
// the cull's scratch area; none of them is freed on its own.

#include <cstdint>

#include "render/visibility/Frustum.h"
#include "render/visibility/VisibilityLayer.h"

// The volume to use for the box: the same one, one without the planes the
// box lies wholly inside, or null when the box is outside.
const Z3D_ClipVolume* Z3D_ClipVolumeVsBox(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v,
                                          const mth::Vector3& centre, const mth::Vector3& half);
// The same for a shape; a missing shape keeps the volume.
const Z3D_ClipVolume* Z3D_ClipByShape(Z3D_VisibilityShared& shared, const Z3D_ClipVolume* v,
                                      const Z3D_SectorShape* shape);
// A volume through the eye and the polygon's edges (edges along the view
// for an orthographic view); null past 255 points or when out of scratch.
Z3D_ClipVolume* Z3D_ClipVolumeFromPolygon(Z3D_VisibilityShared& shared, const mth::Vector3* points, uint32_t count,
                                          bool reverse);
// Whether an open portal can be seen through the volume at all.
bool Z3D_PortalVisible(const Z3D_VisibilityShared& shared, const Z3D_Portal& portal, const Z3D_ClipVolume& v);
// The view passes through an open portal that it does not pass already into
// the target, with the volume the portal leaves once the candidates'
// planes have cut it (a portal one of them hides is not passed).
void Z3D_PortalTraverse(Z3D_VisibilityShared& shared, Z3D_Portal& portal, const Z3D_ClipVolume* v,
                        Z3D_Sector* target, const struct Z3D_OccluderCandidates* candidates = nullptr);
