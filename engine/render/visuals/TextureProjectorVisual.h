#pragma once

// A visual that throws a texture onto what the view drew, like a slide
// projector: it keeps a box around the projected pyramid, the projection
// matrix the pass samples with and the screen rectangle its volume covers.
// Scripts make them through Z3D_CreateTextureProjector; the list frees them
// at teardown.

#include <cstdint>
#include <vector>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/materials/Visual.h"

struct Z3D_Texture;

class Z3D_TextureProjector : public Z3D_Visual {
public:
    static constexpr float FieldOfView = 0.7853982f;  // a quarter turn's half
    static constexpr float Near = 0.05f, Far = 10000.0f;

    Z3D_TextureProjector() : Z3D_Visual(0x2000) {}
    ~Z3D_TextureProjector() override;

    // The registry's reference moves from the old texture to the new one.
    void SetTexture(Z3D_Texture* t);
    // The axis rows follow d (not normalised here); the position stays.
    void SetDirection(const mth::Vector3& d);
    void UpdateBounds() override;
    void UpdateProjection();
    // Pixels {left, top, right, bottom} the volume covers in the view.
    virtual void GetScreenRect(int32_t rect[4]) const;

    Z3D_Texture* texture = nullptr;
    mth::Vector3 direction{0.0f, 0.0f, -1.0f};
    mth::Matrix4 projection = mth::Matrix4::Identity();
    float size[2] = {1.0f, 1.0f};
    float factor = 1.0f;
    uint32_t word = 0;
    float distance = 10.0f;
};

// The screen rectangle of eight world points seen through viewProjection;
// a point behind the camera is seen again from the camera (inverseView)
// moved back until the point lies just beyond the near plane.
void Z3D_ProjectorScreenRect(const mth::Vector3 corners[8], const mth::Matrix4& viewProjection,
                             const mth::Matrix4& inverseView, const mth::Matrix4& projection,
                             const int32_t viewport[4], int32_t rect[4]);

// Made from the owner's world matrix and registered under its sectors; the
// direction is normalised (zero stays zero). Null when the memory cannot
// be had.
Z3D_TextureProjector* Z3D_CreateTextureProjector(const mth::Matrix4& world, const mth::Vector3& direction,
                                                 Z3D_Texture* texture, float sizeX, float sizeY, float distance,
                                                 const uint16_t* sectors, uint32_t sectorCount);
const std::vector<Z3D_TextureProjector*>& Z3D_TextureProjectors();
// Every projector unfiled and freed (the kernel's teardown).
void Z3D_ReleaseTextureProjectors();
