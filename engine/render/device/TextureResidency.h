#pragma once
// Making a texture object resident: its GPU texture created from what the
// object describes, cleared or filled with every level and face of its
// image data. The texture object (materials layer) calls these with its
// fields; they hold no state of their own.

#include <cstdint>

#include "render/device/GpuResource.h"
#include "render/device/RenderTargetPool.h"

// Bits per texel of an engine format code (0 for the formats not cleared).
uint32_t Z3D_BitsPerTexel(uint32_t code);

// Image data of a texture object: per level and face the texel data (null
// when missing), level-major: texels[level * faceCount + face].
struct Z3D_TextureImage {
    uint32_t formatCode = 0;
    uint32_t levelCount = 0;
    uint32_t faceCount = 1;  // cube faces, or volume slices when 2 or more
    uint16_t width = 0, height = 0;  // of level 0
    const uint8_t* const* texels = nullptr;
};
// Texel data of a level and face; null when missing or out of range.
const uint8_t* Z3D_ImageLevel(const Z3D_TextureImage* image, uint32_t level, uint32_t face);

// The fields of a texture object these steps read; flags is the object's
// flags word as it stands.
struct Z3D_ResidencyRequest {
    enum : uint32_t {
        SharesTarget = Z3D_Texture::SharesTarget,
        Cube = Z3D_Texture::Cube,
        Procedural = Z3D_Texture::Procedural,
        Dynamic = Z3D_Texture::Dynamic,
        HasImage = Z3D_Texture::HasImage,
    };
    uint32_t flags = 0;
    uint16_t width = 0, height = 0;
    uint32_t formatCode = 0;
    uint16_t firstMip = 0;
    uint32_t mipCount = 1;  // the object's mip count
    const Z3D_TextureImage* image = nullptr;
};

// The description the GPU texture is made from; false when the object has
// nothing to make one from.
bool Z3D_ResidencyDesc(const Z3D_ResidencyRequest& request, Z3D_TextureDesc& out);
// Creates the GPU texture (level 0 cleared for procedural and dynamic ones);
// null when there is nothing to create it from.
Z3D_GpuTexture* Z3D_CreateResidentTexture(const Z3D_ResidencyRequest& request);
// Copies the image's levels and faces into the GPU texture; false without
// image data. Levels that cannot be locked and missing data are skipped.
bool Z3D_UploadImage(Z3D_GpuTexture* texture, const Z3D_ResidencyRequest& request);
