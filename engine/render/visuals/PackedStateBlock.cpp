/*
 * Writes the vegetation defaults into the packed words through masks that keep chosen bits, with
 * two format answers folded into words[1].
 */
#include "render/visuals/PackedStateBlock.h"

#include "render/device/Device.h"

void Z3D_PackedStateBlock::SetVegetationDefaults(bool vertexFormat2, bool vertexFormat4) {
    uint32_t& w0 = words[0];
    w0 = (w0 & 0xFFF78277u) | 0x5070277u;
    w0 |= 1u << 25;
    w0 = (w0 & 0x0FFFFFFFu) | 0x70000000u;
    uint32_t& w1 = words[1];
    w1 &= 0xFFFFDFFBu;
    w1 = (w1 & ~1u) | (vertexFormat2 ? 1u : 0u);
    // The shift puts vertexFormat4 in bit 1; the mask keeps bit 0, just set from vertexFormat2.
    w1 = (((vertexFormat4 ? 1u : 0u) | 0xA7D4320u) << 1) | (w1 & 0x8006185u);
    words[2] = (words[2] & 0xFFF000u) | 0x910003FFu;
    byte = 0;
}

void Z3D_PackedStateBlock::SetVegetationDefaults(Z3D_Device* device) {
    SetVegetationDefaults(device && device->CheckVertexTextureFormat(2), device && device->CheckVertexTextureFormat(4));
}
