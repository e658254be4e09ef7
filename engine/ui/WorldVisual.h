#pragma once
// The visual a world movie (mode 2) is shown on: a panel of a size in world
// units that follows its object's place, drawn by the back end's pass with
// the scene's camera. The stage fits inside it, centred on its position.

#include <cstdint>

#include "core/math/Matrix4.h"
#include "render/materials/Visual.h"

class WOR_DataReader;
class VSK_Object;

class VSK_WorldVisual final : public Z3D_Visual {
public:
    // Its own data in the resource: width and height in world units (f32
    // each). False when they are missing or not positive and finite.
    bool ReadData(WOR_DataReader& r);
    // The object's matrix (rows: axes, then the position); main thread,
    // under the manager's lock.
    void Place(const mth::Matrix4& objectMatrix);
    // Stage pixels to world (column vectors, row-major storage), the stage
    // of w x h pixels fitted into the panel; false while unplaced.
    bool StageToWorld(uint32_t stageWidth, uint32_t stageHeight, float out[16]) const;
    // The fit scale: world units per stage pixel (the smaller ratio).
    float FitScale(uint32_t stageWidth, uint32_t stageHeight) const;

    float width = 1.0f, height = 1.0f;
    bool opaque = false;
    bool placed = false;
    VSK_Object* object = nullptr;
};
