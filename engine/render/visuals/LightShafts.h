#pragma once

// What the deferred renderer keeps for its light shafts: the two volumes
// with their drawable forms, the frame's placement of the composite, the
// noise offset, the object that carries the composite through the
// back-to-front list L8, and the shader ids of "lighting/lightShaft.fx".
// The passes themselves are the deferred renderer's (RenderLightShaft,
// FinishShafts, BlurShaftTarget) and the shaft resource's Render.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/device/MeshGeometry.h"
#include "render/materials/Visual.h"
#include "render/visuals/ShaftMeshes.h"

class Z3D_geometric;
class Z3D_IndexStreamSet;
class Z3D_ShaftVisual;
class Z3D_VertexBuffer;
class Z3D_VisualResource;

// The static resource of the shaft composite, alive for the whole run.
Z3D_ShaftVisual& Z3D_StaticShaftVisual();

// The visual the composite is drawn through: it has no packets, so the
// transparency pass asks it to draw itself, and its draw resource
// composites.
class Z3D_ShaftVisualObject final : public Z3D_Visual {
public:
    Z3D_ShaftVisualObject() : Z3D_Visual(0) {}
    void DrawWithoutElements(void* pass) override;
    // Keyed as the geometric objects beside it are: its drawing layer on top.
    uint32_t GetSortKey(mth::Vector3& centre, float direction, float farDistance, uint32_t& auxiliary) override {
        auxiliary = 0;
        return DepthKey(centre, CurrentDepthAxis(), direction, farDistance) | (uint32_t(drawingLayer & 7) << 29);
    }
    Z3D_VisualResource* resource = nullptr;
    Z3D_VisualResource* drawn = nullptr;
};

// A volume and what its draws bind: one vertex a point (position, both
// texture-coordinate sets, the colour whose low byte is the fade), the
// triangles' point indices; made at the first draw, when a device exists.
struct Z3D_ShaftMesh {
    Z3D_geometric* geometry = nullptr;
    Z3D_VertexBuffer* vertices = nullptr;
    Z3D_IndexStreamSet* indices = nullptr;
    Z3D_MeshGeometry mesh;
};
// Null without a geometry, a device or when the buffers cannot be made.
Z3D_MeshGeometry* Z3D_ShaftDrawable(Z3D_ShaftMesh& mesh);
void Z3D_ReleaseShaftMesh(Z3D_ShaftMesh& mesh);

// Per light kind: the volume and the parameter-block entries of the
// shaft's intensity, noise speed, noise scale and length.
struct Z3D_ShaftEntries {
    Z3D_ShaftMeshKind mesh = Z3D_ShaftMeshKind::Pyramid;
    uint32_t intensity = 0, speed = 0, scale = 0, length = 0;
};
// False for every kind but spot (4) and box (5) lights.
bool Z3D_ShaftEntriesOf(uint8_t lightKind, Z3D_ShaftEntries& out);

// The 23 vertex registers of a shaft draw: transposed world x view-
// projection, transposed world, the world's affine inverse, transposed
// world x C1 x C2, transposed world x C1 x texture space, the camera's
// position and forward axis (w 0), and (noise offset x speed, 4 x scale).
struct Z3D_ShaftView {
    mth::Matrix4 viewProjection, c1, c2;
    mth::Vector3 cameraPosition, cameraForward;
};
void Z3D_ShaftVertexConstants(const mth::Matrix4& world, const Z3D_ShaftView& view, float noiseOffset, float speed,
                              float scale, float out[23][4]);

struct Z3D_LightShafts {
    Z3D_ShaftMesh meshes[2];  // by Z3D_ShaftMeshKind
    Z3D_ShaftPlacement placement;
    float noiseOffset = 0.0f;
    Z3D_ShaftVisualObject visual;
    enum Technique : uint32_t { TechShaft, TechDepthReduction, TechBlur, TechniqueCount };
    bool lookedUp = false;
    uint8_t effect = 255;
    uint8_t techniques[TechniqueCount] = {143, 143, 143};
    // Pixel defines of a light without a shaft texture, without a second one.
    uint64_t noShape = 0, noModulation = 0;
};
