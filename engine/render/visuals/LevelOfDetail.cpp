/*
 * Picks a visual's detail level by scanning from coarse to fine.
 */
#include "render/visuals/LevelOfDetail.h"

#include <algorithm>

#include "render/device/Renderer.h"

int32_t Z3D_ChooseLod(int32_t distanceLevel, uint32_t presentMask, uint8_t offset) {
    const int32_t base = std::clamp(distanceLevel, 0, Z3D_LodLevels - 1);
    // Distance level 1 with offset 2 starts at 3; if only levels 0 and 2 are present, the scan
    // answers 2.
    const int32_t start = std::min(base + int32_t(offset), Z3D_LodLevels - 1);
    for (int32_t level = start; level >= base; --level)
        if (presentMask & (1u << level)) return level;
    return base;
}

int32_t Z3D_ChooseLod(int32_t distanceLevel, uint32_t presentMask) {
    const Z3D_Renderer* r = Z3D_GetRenderer();
    return Z3D_ChooseLod(distanceLevel, presentMask, r ? r->lodOffset : 0);
}
