#pragma once

// Stored texture data: level sizes by format code, the CPU-side image sets
// of textures, font letter tables and TGA images. All of it is made by
// outside tools: every count and size is checked against the data.

#include <cstdint>

#include "bigfile/Loader.h"
#include "render/device/TextureResidency.h"

class ResourceHeader;
class StreamReader;
struct Z3D_Texture;

// Bits per pixel of a format code; 0 for the codes without a size (21 to
// 23, 26 and above). Codes 9, 10 and 11 are 4 x 4 blocks.
uint32_t Z3D_TextureBitsPerPixel(uint32_t format);
bool Z3D_IsBlockCompressed(uint32_t format);
// Bytes of one level of w x h pixels; padded, small levels count as the
// device allocates them.
uint64_t Z3D_TextureLevelSize(uint32_t w, uint32_t h, uint32_t format, bool padded);

// The CPU-side mip images of a texture, face-major.
struct Z3D_TextureImages {
    static constexpr uint32_t MaxLevels = 16;
    struct Level {
        uint16_t width, height;
        uint8_t* data;  // 16-byte aligned; null for a level not loaded
        uint32_t size;
    };
    uint8_t format = 0;
    uint8_t mipCount = 0;
    uint8_t flags = 0;  // bit 0: cube map
    uint8_t layout = 0;
    uint8_t faceCount = 1;
    Level* levels = nullptr;  // faceCount x mipCount
    // The same data level-major, as the device layer uploads it.
    const uint8_t** texels = nullptr;
    Z3D_TextureImage view;

    Z3D_TextureImages() = default;
    ~Z3D_TextureImages();
    Z3D_TextureImages(const Z3D_TextureImages&) = delete;
    Z3D_TextureImages& operator=(const Z3D_TextureImages&) = delete;
    // The level-major pointers and the view over them; false when the
    // memory cannot be had.
    bool MakeView();
    const Level* At(uint32_t face, uint32_t level) const {
        return face < faceCount && level < mipCount ? &levels[face * mipCount + level] : nullptr;
    }
};

// The stored image set at the reader's position, its top skipLevels levels
// of every face passed over (their entries keep no data). Null (logged with
// the key) when the data ends early or breaks a limit.
Z3D_TextureImages* Z3D_ReadTextureImages(StreamReader& reader, uint32_t skipLevels, uint32_t key);

// For loa::Interface::QueueLoad: the image set of the key, the request's
// user word giving the top levels to skip (the requesting texture's first
// level: a word, never the texture's address). Null without a payload or
// when the set cannot be read.
void* Z3D_LoadTextureImages(loa::LoadRequest* request);
// A new image set for the texture's size, mip count and shape, every level
// allocated (zeroed); null when the memory cannot be had.
Z3D_TextureImages* Z3D_AllocTextureImages(const Z3D_Texture& texture, uint32_t format);
// Bytes of the texture's levels (from its first loaded level when asked),
// six faces for a cube.
uint64_t Z3D_TextureMemorySize(const Z3D_Texture& texture, bool fromFirstLevel, bool padded);

// A font's letter table: per letter {u0, u1, v0, v1}, then the scales.
struct Z3D_FontLetters {
    static constexpr uint32_t Letters = 256;
    static constexpr uint16_t ScalesMarker = 0xC0DE;
    float letters[Letters][4] = {};
    uint32_t word = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
};
// The letter records after the resource header, to the end of the data. A
// record of a letter index of 256 or more is passed over; a record cut by
// the end of the data ends the table. Answers the letters stored.
uint32_t Z3D_ReadFontLetters(Z3D_FontLetters& font, StreamReader& reader, uint32_t key);
// For loa::Interface::QueueLoad: the key's letter table (even without a
// payload), or null when the key's data cannot be opened.
void* Z3D_LoadFont(loa::LoadRequest* request);

// A TGA image as the script functions read it: the 18 header bytes as
// read (the identifier itself not kept), then width x height 32-bit pixels
// as stored, then zero bytes up to the block's 50 bytes beyond the pixels.
struct Z3D_TgaImage {
    static constexpr uint32_t HeaderSize = 18;
    static constexpr uint32_t BlockExtra = 50;
    // Pixel bytes above this are refused.
    static constexpr uint64_t MaxPixelBytes = uint64_t(256) << 20;
    uint8_t* bytes = nullptr;  // from the engine allocator
    uint32_t size = 0;
};
// Only uncompressed-size images of 32 bits a pixel without a colour map
// (type below 9, not 3) whose pixels the data holds. False (logged with the
// key) otherwise, nothing allocated.
bool Z3D_ReadTgaImage(Z3D_TgaImage& image, StreamReader& reader, uint32_t key);
void Z3D_FreeTgaImage(Z3D_TgaImage& image);

// The sampler's filter kind for a texture's flags: 1 unfiltered, 6 or 7
// (bit 27) with 0x4000000, 5 with 0x8000000, else 4 with a mip chain and 3
// without.
uint8_t Z3D_TextureFilterKind(uint32_t flags, bool mipChain);

// The texture resource's fields after the header (version: the header's
// format word). A letter-table key is requested through the loader once
// the whole description was read. False (logged with the key) when the data
// ends early.
bool Z3D_ReadTexture(Z3D_Texture& texture, StreamReader& reader, uint32_t version, uint32_t key);
// For loa::Interface::QueueLoad: the texture of the key; null when its data
// cannot be opened, holds no payload or cannot be read.
void* Z3D_LoadTexture(loa::LoadRequest* request);
// For loa::Interface::QueueLoad: the TGA image of the key (a Z3D_TgaImage
// from the allocator), or null.
void* Z3D_LoadTgaImage(loa::LoadRequest* request);

// The texture uploads from the set from now on; the set it had is
// released.
void Z3D_SetTextureImages(Z3D_Texture& texture, Z3D_TextureImages* images);
// One loader reference of the texture's set dropped (the set freed on the
// last, or at once when the loader does not know it); the texture keeps
// none.
void Z3D_ReleaseTextureImages(Z3D_Texture& texture);
// Unless the texture is not the loader's, one loader reference dropped,
// and nothing more while others remain; then its set and letter table are
// released the same way, its GPU texture let go, and the texture freed.
void Z3D_DestroyTexture(Z3D_Texture* texture);

class Z3D_TextureRegistry;
// The registry's textures made resident from slot first on: those without
// a GPU texture get their image set by key (their mip skip as the levels to
// pass over) when they have none, are uploaded and let their set go. With
// a limit n > 0 the n-th upload ends the call and its slot is answered;
// else 0.
uint32_t Z3D_LoadPendingTextures(Z3D_TextureRegistry& registry, uint32_t first, uint32_t limit);

// Only for an alias of a render target (SharesTarget): takes the other's
// GPU texture with its size, format and cube flag and marks itself as
// having taken one (0x40000). False, nothing taken, when the other has no
// GPU texture or this is no alias.
bool Z3D_ShareTarget(Z3D_Texture& alias, const Z3D_Texture& other);
// An alias lets the target it took go (nothing when it took none).
void Z3D_UnshareTarget(Z3D_Texture& alias);
