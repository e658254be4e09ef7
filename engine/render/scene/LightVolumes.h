#pragma once

// The closed meshes a deferred light marks its pixels with: a sphere
// (omni), a capped cone (spot) and a box (box-directional), built once in
// unit size and placed per light by its volume matrix, with the position
// stream and index set the stencil draw binds.

#include <cstdint>

#include "render/device/MeshGeometry.h"

class Z3D_geometric;
class Z3D_IndexStreamSet;
class Z3D_VertexBuffer;

enum Z3D_LightVolumeKind : uint32_t { Z3D_VolumeSphere, Z3D_VolumeCone, Z3D_VolumeBox, Z3D_VolumeCount };

struct Z3D_LightVolume {
    Z3D_geometric* geometry = nullptr;
    // Made at the first stencil draw (a device is needed), dropped with the mesh.
    Z3D_VertexBuffer* positions = nullptr;
    Z3D_IndexStreamSet* indices = nullptr;
    Z3D_MeshGeometry mesh;
};

// Sphere 16 x 10 of radius 1, cone of 16 segments, radius and height 1,
// capped, box of side 2, positions only, each with a zeroed first channel;
// any existing ones destroyed first. A mesh whose memory fails stays null.
void Z3D_CreateLightVolumes(Z3D_LightVolume (&volumes)[Z3D_VolumeCount]);
void Z3D_DestroyLightVolumes(Z3D_LightVolume (&volumes)[Z3D_VolumeCount]);
// The drawable form (null without a mesh or when the buffers fail).
Z3D_MeshGeometry* Z3D_LightVolumeMesh(Z3D_LightVolume& volume);
