#pragma once

// A visual that throws a texture onto what the view drew: the texture
// projection pass reads its screen rectangle, size, value, direction and
// projection matrix.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "render/materials/Visual.h"

struct Z3D_Texture;

class Z3D_ProjectorVisual : public Z3D_Visual {
public:
    explicit Z3D_ProjectorVisual(uint32_t flags = 0x2000) : Z3D_Visual(flags) {}
    // Pixels {x0, y0, x1, y1} the projection can reach; the whole screen
    // until the projector's own bounds are known.
    virtual void GetScreenRect(int32_t rect[4]) const;

    Z3D_Texture* texture = nullptr;  // not owned
    float size[2] = {1.0f, 1.0f};
    float value = 0.0f;
    mth::Vector3 direction{0.0f, 0.0f, -1.0f};
    mth::Matrix4 projection = mth::Matrix4::Identity();
};
