#pragma once

// The visibility manager as the object model asks it for sectors: up to
// `capacity` sector ids of a volume or a point, filtered by an 8-bit sector
// mask. The scene pipeline installs its manager; without one no sector is
// found.

#include <cstdint>

#include "core/math/Transform.h"

class BoundingVolume;

class Z3D_VisibilityManager_Interface {
public:
    virtual ~Z3D_VisibilityManager_Interface() = default;
    // Sectors of a volume placed by a transform.
    virtual uint32_t SectorsOfVolume(const BoundingVolume& volume, const mth::Transform& transform, uint8_t mask,
                                     uint16_t* ids, uint32_t capacity) = 0;
    // Sectors of a volume already in world space.
    virtual uint32_t SectorsOfTransformedVolume(const BoundingVolume& volume, uint8_t mask, uint16_t* ids,
                                                uint32_t capacity) = 0;
    virtual uint32_t SectorsOfPoint(const mth::Vector3& point, uint8_t mask, uint16_t* ids, uint32_t capacity) = 0;
};

// The installed manager, or null.
Z3D_VisibilityManager_Interface* Z3D_GetVisibilityManager();
void Z3D_SetVisibilityManager(Z3D_VisibilityManager_Interface* manager);
