/*
 * Folds the layer masks of a visual's draws into one word by walking its elements. Null elements,
 * and packets with neither draws of their own nor a render packet, add nothing, so the result can
 * be 0.
 */
#include "render/materials/MaterialPassMask.h"

#include "render/device/Packets.h"
#include "render/materials/Visual.h"

uint32_t Z3D_MaterialPassMask(const Z3D_Visual& visual) {
    uint32_t mask = 0;
    for (uint32_t e = 0; e < visual.elementCount; ++e) {
        auto* mesh = static_cast<Z3D_MeshPacket*>(visual.GetElement(e));
        if (!mesh) continue;
        // A packet's own draws stand in for those of its render packet.
        if (mesh->drawCount) {
            for (uint32_t i = 0; i < mesh->drawCount; ++i) mask |= mesh->Draws()[i].layerMask;
        } else if (mesh->render) {
            for (uint32_t i = 0; i < mesh->render->drawCount; ++i) mask |= mesh->render->Draws()[i].layerMask;
        }
    }
    return mask;
}
