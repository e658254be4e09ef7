#pragma once

// A draw's render state packed into three words and a byte in the
// renderer's packed encoding; the vegetation set-up starts from defaults
// that depend on which texture formats vertex shaders can sample.

#include <cstdint>

class Z3D_Device;

struct Z3D_PackedStateBlock {
    uint32_t words[3] = {0, 0, 0};
    uint8_t byte = 0;

    // vertexFormat2 / vertexFormat4: engine texture formats 2 and 4 can be
    // sampled as 2-D textures in vertex shaders.
    void SetVegetationDefaults(bool vertexFormat2, bool vertexFormat4);
    // The same with the device's answers (none without a device).
    void SetVegetationDefaults(Z3D_Device* device);
};
