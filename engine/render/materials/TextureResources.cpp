/*
 * Reads fonts, TGA images, texture descriptions and pixel levels from streams, and looks after
 * what a texture then holds. The loader callbacks open an entry by key and pass its stream to the
 * matching reader. A texture arrives as a description only; Z3D_LoadPendingTextures later fetches
 * the image set named by its resourceKey, uploads it and gives the set back. Image sets, letters
 * and loaded textures are counted by the loader, so the release functions delete them only once it
 * reports the last reference gone.
 */
#include "render/materials/TextureResources.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "bigfile/LoaRead.h"
#include "core/Allocator.h"
#include "core/ResourceHeader.h"
#include "core/StreamReader.h"
#include "render/materials/KeyData.h"
#include "render/device/RenderLog.h"
#include "render/device/RenderTargetPool.h"
#include "render/scene/TextureRegistry.h"
#include "render/materials/ProceduralTextures.h"

// An unlisted format gives 0, which makes its level size 0 as well, so readers take no pixels for
// it.
uint32_t Z3D_TextureBitsPerPixel(uint32_t format) {
    switch (format) {
        case 9: return 4;
        case 10: case 11: case 17: case 18: return 8;
        case 1: case 7: case 12: case 14: case 19: case 20: case 25: return 16;
        case 0: case 2: case 4: case 8: case 13: case 15: case 16: return 32;
        case 3: case 5: case 24: return 64;
        case 6: return 128;
        default: return 0;
    }
}

bool Z3D_IsBlockCompressed(uint32_t format) { return format == 9 || format == 10 || format == 11; }

// Gives the bytes of one level; padded applies larger minimum dimensions. The 64-bit arithmetic
// keeps large dimensions from wrapping.
uint64_t Z3D_TextureLevelSize(uint32_t w, uint32_t h, uint32_t format, bool padded) {
    const uint64_t e = padded ? 8 : 4, m = padded ? 2 : 1;
    uint64_t bits = Z3D_TextureBitsPerPixel(format);
    if (Z3D_IsBlockCompressed(format)) {
        // Block formats count in 4x4 blocks, at least one each way, or two when padded. For format
        // 9, an 8x8 level gives 4 * 2 * 2 * 2 = 32 bytes, and a 2x2 level gives 8 unpadded but 32
        // padded.
        const uint64_t f = bits * (w >= e ? w / 4 : m);
        return h < e ? f * m * 2 : f * (h / 4) * 2;
    }
    if (!padded) return uint64_t(w) * bits * h / 8;
    // Format 21 has no entry in the bit table and gets a size only in the padded case.
    if (format == 21) bits = 8;
    // Padded levels are at least 4 pixels each way, and 8 wide at 8 bits per pixel. A 1x1 level at
    // 32 bits thus counts as 4x4, or 64 bytes.
    const uint64_t p = bits == 8 ? 8 : 4;
    return bits * std::max<uint64_t>(w, p) * std::max<uint64_t>(h, 4) / 8;
}

// ---- image sets ----

Z3D_TextureImages::~Z3D_TextureImages() {
    // Without a level array there is nothing to free, since texels is only filled from it. The
    // counts say how many entries are visited, so they must match the array.
    if (!levels) return;
    for (uint32_t i = 0; i < uint32_t(faceCount) * mipCount; ++i) mem::GetAllocator().FreeAligned(levels[i].data);
    mem::GetAllocator().Free(levels);
    mem::GetAllocator().Free(texels);
}

// Builds the pointer table that the upload view uses. It holds plain copies of the data pointers
// and owns no pixels, so it has to be made again whenever a level's buffer changes. False means
// that the table could not be allocated.
bool Z3D_TextureImages::MakeView() {
    const uint32_t n = uint32_t(faceCount) * mipCount;
    // Freeing the old table first lets this be called more than once on a set.
    mem::GetAllocator().Free(texels);
    texels = n ? static_cast<const uint8_t**>(mem::GetAllocator().TryAlloc(sizeof(uint8_t*) * n)) : nullptr;
    if (n && !texels) return false;
    for (uint32_t face = 0; face < faceCount; ++face)
        for (uint32_t level = 0; level < mipCount; ++level)
            texels[level * faceCount + face] = levels[face * mipCount + level].data;
    view.formatCode = format;
    view.levelCount = mipCount;
    view.faceCount = faceCount;
    view.width = n ? levels[0].width : 0;
    view.height = n ? levels[0].height : 0;
    view.texels = texels;
    return true;
}

// Returns a set that the caller owns, or null after any failure. The first skipLevels levels of
// each face keep their sizes but have null data, so indices and the level count stay as stored.
Z3D_TextureImages* Z3D_ReadTextureImages(StreamReader& reader, uint32_t skipLevels, uint32_t key) {
    uint32_t version = 0;
    uint8_t format = 0, mips = 0, flags = 0, layout = 0, faces = 0;
    bool ok = reader.ReadU32(version) && reader.ReadU8(format) && reader.ReadU8(mips) && reader.ReadU8(flags) &&
              reader.ReadU8(layout) && reader.Skip(1);
    // Before version 2 the face count follows from flag bit 0. Later data stores it in a byte of
    // its own, where 0 is taken as 1.
    faces = (flags & 1) ? 6 : 1;
    if (ok && version >= 2) {
        ok = reader.ReadU8(faces);
        if (faces == 0) faces = 1;
    }
    if (!ok) {
        Z3D_Log("[Render] texture images %08X: the data ends in their header; not loaded\n", key);
        return nullptr;
    }
    // Checked before the arrays are sized, as the counts come straight from the data.
    if (mips > Z3D_TextureImages::MaxLevels || faces > 6) {
        Z3D_Log("[Render] texture images %08X: %u levels of %u faces break the limits; not loaded\n", key, mips,
                faces);
        return nullptr;
    }
    auto* set = new (std::nothrow) Z3D_TextureImages;
    if (!set) return nullptr;
    set->format = format;
    set->flags = flags;
    set->layout = layout;
    const uint32_t n = uint32_t(faces) * mips;
    if (n) {
        set->levels = static_cast<Z3D_TextureImages::Level*>(
            mem::GetAllocator().TryAlloc(sizeof(Z3D_TextureImages::Level) * n));
        if (!set->levels) {
            delete set;
            return nullptr;
        }
        // The destructor passes each data pointer to FreeAligned, so entries not reached before a
        // failure must be null.
        std::memset(static_cast<void*>(set->levels), 0, sizeof(Z3D_TextureImages::Level) * n);
    }
    // Counted only once the entries exist, so that the destructor frees
    // what was read.
    set->mipCount = mips;
    set->faceCount = faces;
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < mips; ++level) {
            Z3D_TextureImages::Level& l = set->levels[face * mips + level];
            const char* fault = nullptr;
            if (LOA_ReadU16(reader, l.width) != 2 || LOA_ReadU16(reader, l.height) != 2) fault = "ends in a level's size";
            const uint64_t size = fault ? 0 : Z3D_TextureLevelSize(l.width, l.height, format, false);
            // The size is held against what is left in the stream before allocating, so a corrupt
            // dimension cannot ask for more memory than there is data.
            if (!fault && size > reader.Remaining()) fault = "ends in a level's pixels";
            if (!fault && level < skipLevels) {
                // Skipped pixels still have to be stepped over, or the next level's size would be
                // read from the middle of them.
                if (!reader.Skip(uint32_t(size))) fault = "ends in a level's pixels";
            } else if (!fault && size) {
                l.data = static_cast<uint8_t*>(mem::GetAllocator().TryAllocAligned(size, 16));
                l.size = uint32_t(size);
                if (!l.data) fault = "has a level that cannot be held";
                else if (!reader.ReadExact(l.data, l.size)) fault = "ends in a level's pixels";
            }
            if (fault) {
                Z3D_Log("[Render] texture images %08X: the data %s (face %u, level %u); not loaded\n", key, fault,
                        face, level);
                // The destructor also frees the levels already read.
                delete set;
                return nullptr;
            }
        }
    if (!set->MakeView()) {
        delete set;
        return nullptr;
    }
    return set;
}

// ---- fonts ----

namespace {

// One letter's four words; false when the data ends in them.
bool ReadLetter(StreamReader& reader, float (&into)[4]) {
    uint32_t words[4];
    for (uint32_t& w : words)
        if (LOA_ReadU32(reader, w) != 4) return false;
    // The words are copied bit for bit into floats; a numeric conversion would change them.
    std::memcpy(into, words, sizeof(words));
    return true;
}

}  // namespace

// Returns how many letters were stored, counting a repeated index each time while the later letter
// overwrites the earlier. When the data ends early, the letters read so far stay in the font.
uint32_t Z3D_ReadFontLetters(Z3D_FontLetters& font, StreamReader& reader, uint32_t key) {
    uint32_t stored = 0, passed = 0;
    uint16_t index = 0;
    if (LOA_ReadU16(reader, index, "u16_First") != 2) return 0;
    // The first word is either a marker or already a letter index. After the marker come an unused
    // word, two scales and then the real first index; without it the font's scales are left alone.
    if (index == Z3D_FontLetters::ScalesMarker) {
        uint16_t unused = 0;
        uint32_t sx = 0, sy = 0;
        if (LOA_ReadU16(reader, unused) != 2 || LOA_ReadU32(reader, sx, "pt_Font->f32_SX") != 4 ||
            LOA_ReadU32(reader, sy, "pt_Font->f32_SY") != 4) {
            Z3D_Log("[Render] font %08X: the data ends in its scales\n", key);
            return 0;
        }
        font.scaleX = std::bit_cast<float>(sx);
        font.scaleY = std::bit_cast<float>(sy);
        if (LOA_ReadU16(reader, index, "u16_Index") != 2) return 0;
    }
    for (;;) {
        float letter[4];
        if (!ReadLetter(reader, letter)) {
            Z3D_Log("[Render] font %08X: the data ends inside letter %u\n", key, index);
            break;
        }
        if (index < Z3D_FontLetters::Letters) {
            std::memcpy(font.letters[index], letter, sizeof(letter));
            ++stored;
        } else {
            // A letter with an index out of range has had its four words read by now, so the
            // stream stays in step for the next one.
            ++passed;
        }
        if (reader.Remaining() == 0 || LOA_ReadU16(reader, index, "u16_Index") != 2) break;
    }
    if (passed) Z3D_Log("[Render] font %08X: %u letters of an index past 255 passed over\n", key, passed);
    return stored;
}

void* Z3D_LoadFont(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    return Z3D_ReadKeyEntry(key, "font", [key](Stream* stream) -> void* {
        auto* font = new (std::nothrow) Z3D_FontLetters;
        StreamReader reader(stream, false);
        ResourceHeader header;
        // A missing payload or damaged letters do not fail the load: the font is returned with
        // whatever was filled in. Null comes back only when the object cannot be allocated.
        if (font && header.Read(reader) != 0 && header.HasPayload()) Z3D_ReadFontLetters(*font, reader, key);
        return font;
    });
}

// ---- TGA ----

bool Z3D_ReadTgaImage(Z3D_TgaImage& image, StreamReader& reader, uint32_t key) {
    image = Z3D_TgaImage{};
    uint8_t header[Z3D_TgaImage::HeaderSize];
    if (!reader.ReadExact(header, sizeof(header))) {
        Z3D_Log("[Render] TGA %08X: the data ends in its header\n", key);
        return false;
    }
    const uint8_t idLength = header[0], type = header[2], depth = header[16];
    // Sizes are put together from single bytes, low byte first, so the result does not depend on
    // the machine's byte order.
    const uint16_t mapLength = uint16_t(header[5] | header[6] << 8);
    const uint32_t width = uint32_t(header[12] | header[13] << 8), height = uint32_t(header[14] | header[15] << 8);
    if (depth != 32 || mapLength != 0 || type >= 9 || type == 3) {
        Z3D_Log("[Render] TGA %08X: type %u, %u bits, colour map of %u: not an image we read\n", key, type, depth,
                mapLength);
        return false;
    }
    // The product needs 64 bits: 65535 x 65535 pixels of 4 bytes come to about 17 GB. Only after
    // the limit check below is it narrowed to 32 bits.
    const uint64_t pixels = uint64_t(width) * height * 4;
    if (pixels > Z3D_TgaImage::MaxPixelBytes || idLength + pixels > reader.Remaining()) {
        Z3D_Log("[Render] TGA %08X: %u x %u pixels outgrow the data\n", key, width, height);
        return false;
    }
    if (!reader.Skip(idLength)) return false;  // weighed above
    // The block holds the header, then the pixels, and zeros in whatever room is left. The
    // optional id field between header and pixels is not kept.
    const uint32_t size = Z3D_TgaImage::BlockExtra + uint32_t(pixels);
    auto* bytes = static_cast<uint8_t*>(mem::GetAllocator().TryAlloc(size));
    if (!bytes) return false;
    std::memset(bytes, 0, size);
    std::memcpy(bytes, header, sizeof(header));
    if (!reader.ReadExact(bytes + Z3D_TgaImage::HeaderSize, uint32_t(pixels))) {
        mem::GetAllocator().Free(bytes);
        return false;
    }
    image.bytes = bytes;
    image.size = size;
    return true;
}

// Resetting the struct clears pointer and size together, so no stale pointer to the freed block
// remains.
void Z3D_FreeTgaImage(Z3D_TgaImage& image) {
    mem::GetAllocator().Free(image.bytes);
    image = Z3D_TgaImage{};
}

// ---- texture resources ----

namespace {

constexpr uint32_t kImage = 0x1, kSource2 = 0x2, kPlain = 0x4, kProcedural = 0x8;
constexpr uint32_t kFiltered = 0x2000000, kFilterHigh = 0x4000000, kFilterFive = 0x8000000;
constexpr uint32_t kOldMask = 0x5FEFF8FF, kCube = 0x200000, kLayoutSkip = 0x1000000, kOldExtra = 0x100000;
constexpr uint32_t kRequestedFlag = 0x8000;
// The procedural type taken when a stored one has no generator to read it.
constexpr uint32_t kDefaultProcedural = 2;

// Where the content comes from, as the stored flags say.
void SetSourceKind(Z3D_Texture& t, uint32_t kind) {
    if (kind & kImage) {
        Z3D_DestroyProceduralGenerator(t);
        t.proceduralType = 0;
        t.flags = (t.flags & ~(kSource2 | kProcedural)) | kImage;
    } else if (kind & kProcedural) {
        t.flags &= ~(kImage | kSource2);
        // A texture that has no type yet becomes a 128x128 one of type 2. Z3D_ReadTexture calls
        // this before storing the size and type it reads, so there these values are only
        // provisional.
        if (t.proceduralType == 0) {
            t.flags |= kProcedural;
            t.proceduralType = kDefaultProcedural;
            t.width = t.height = 128;
            t.format = 0;
        }
    } else if (kind & kPlain) {
        Z3D_DestroyProceduralGenerator(t);
        t.proceduralType = 0;
        t.flags = (t.flags & ~(kImage | kSource2 | kProcedural)) | kPlain;
    }
}

bool Skip(StreamReader& reader, uint32_t n) { return LOA_Skip(reader, n) == n; }

}  // namespace

// Without the filter bit the answer is 1. The high bit gives 6, or 7 with bit 27 set too; bit 27
// alone gives 5. Otherwise a mip chain decides between 4 and 3, so 0x2000000 gives 4 with one and
// 0x6000000 gives 6 either way.
uint8_t Z3D_TextureFilterKind(uint32_t flags, bool mipChain) {
    if (!(flags & kFiltered)) return 1;
    if (flags & kFilterHigh) return uint8_t(6 + ((flags >> 27) & 1));
    if (flags & kFilterFive) return 5;
    return mipChain ? 4 : 3;
}

// Fills the texture from a stored description. Versions below 10 are accepted without reading a
// byte, so the caller's defaults stand. On false the texture may be half filled and may own a
// generator, which the caller has to destroy.
bool Z3D_ReadTexture(Z3D_Texture& t, StreamReader& reader, uint32_t version, uint32_t key) {
    if (version < 10) return true;
    // Only version 10 has 8 extra bytes ahead of the flags.
    bool ok = version != 10 || Skip(reader, 8);
    uint32_t stored = 0;
    ok = ok && LOA_ReadU32(reader, stored, "u32_Flags") == 4;
    // The old resources' mask takes 0x100000 away: that their 8 bytes are
    // there is read from the stored word.
    const uint32_t flags = version < 12 ? stored & kOldMask : stored;
    uint16_t width = 0, height = 0, mip = 0;
    uint8_t format = 0, budget = 0, u = 0, v = 0;
    uint32_t lettersKey = 0, userWord = 0;
    ok = ok && LOA_ReadU16(reader, width, "u16_Width") == 2 && LOA_ReadU16(reader, height, "u16_Height") == 2 &&
         reader.ReadU8(format) && reader.ReadU8(budget) && Skip(reader, 1) && reader.ReadU8(u) && reader.ReadU8(v) &&
         LOA_ReadU32(reader, lettersKey, "pt_Font") == 4 && LOA_ReadU32(reader, userWord, "u32_UserWord") == 4 &&
         LOA_ReadU16(reader, mip, "u16_MipLimit") == 2;
    if (!ok) {
        Z3D_Log("[Render] texture %08X: the data ends in its description; not loaded\n", key);
        return false;
    }
    t.flags = flags;
    SetSourceKind(t, flags);
    // A cube map stored as a strip of six faces is reduced to the size of one: 64x384 becomes
    // 64x64.
    if ((flags & kCube) && height == 6u * width) height = width;
    t.width = width;
    t.height = height;
    t.format = format;
    t.budgetClass = budget;
    t.addressU = u;
    t.addressV = v;
    t.userWord = userWord;
    t.mipLevelsWanted = uint8_t(mip);
    // Cube maps are never wrapped.
    if (t.flags & kCube) t.addressU = t.addressV = 0;
    // Filter and address modes must be in place before UpdateSampler, which works from the
    // texture's fields.
    t.filter = Z3D_TextureFilterKind(t.flags, t.singleLevel != 1);
    t.UpdateSampler();
    ok = Skip(reader, 8);
    // The optional parts follow in a fixed order and each must use up exactly its bytes, or
    // resourceKey at the end is misread. An image source takes 9 bytes in version 10 and 5 from
    // version 11 on.
    if (ok && (t.flags & kImage)) ok = (version >= 11 || Skip(reader, 4)) && Skip(reader, 5);
    if (ok && (t.flags & kProcedural)) {
        uint32_t type = 0;
        ok = LOA_ReadU32(reader, type, "mpt_Procedural->u32_Type") == 4;
        if (ok) {
            Z3D_DestroyProceduralGenerator(t);
            // The generator reads its own settings from the same stream, so it is created right
            // here. An existing one is destroyed first, and a null result fails the whole texture.
            t.procedural = Z3D_CreateProceduralGenerator(t, type, &reader);
            t.proceduralType = type;
            ok = t.procedural != nullptr;
            if (ok) t.flags |= t.procedural->GetFlags();
        }
    }
    if (ok && (t.flags & kLayoutSkip)) ok = Skip(reader, 8);
    if (ok && version < 12 && (stored & kOldExtra)) ok = Skip(reader, 8);
    ok = ok && LOA_ReadU32(reader, t.resourceKey, "u32_ResourceKey") == 4;
    if (!ok) {
        Z3D_Log("[Render] texture %08X: the data ends in its source fields; not loaded\n", key);
        return false;
    }
    // Asked for only once the texture is kept: the loader writes into it.
    if (lettersKey)
        if (loa::Interface* loader = loa::GetInterface())
            loader->QueueLoad(lettersKey, &t.letters, &Z3D_LoadFont, "Z3D_LoadFont", 0, 0);
    return true;
}

void* Z3D_LoadTexture(loa::LoadRequest* request) {
    const uint32_t key = request->key, requested = request->flags & kRequestedFlag;
    return Z3D_ReadKeyEntry(key, "texture", [key, requested](Stream* stream) -> void* {
        StreamReader reader(stream, false);
        ResourceHeader header(true);
        if (header.Read(reader) == 0 || !header.HasPayload()) return nullptr;
        auto* t = new (std::nothrow) Z3D_Texture;
        if (!t) return nullptr;
        // Set ahead of the read so that a version below 10, which reads nothing, still ends up
        // filtered. Newer versions overwrite it with the stored flags.
        t->flags = kFiltered;
        t->loadFlags = uint16_t(t->loadFlags | requested);
        if (Z3D_ReadTexture(*t, reader, header.GetFormat(), key)) return t;
        // The read can fail after the generator was made, for instance when the resource key is
        // missing.
        Z3D_DestroyProceduralGenerator(*t);
        delete t;
        return nullptr;
    });
}

void* Z3D_LoadTgaImage(loa::LoadRequest* request) {
    const uint32_t key = request->key;
    return Z3D_ReadKeyEntry(key, "TGA", [key](Stream* stream) -> void* {
        StreamReader reader(stream, false);
        auto* image = new (std::nothrow) Z3D_TgaImage;
        if (image && Z3D_ReadTgaImage(*image, reader, key)) return image;
        delete image;
        return nullptr;
    });
}

void* Z3D_LoadTextureImages(loa::LoadRequest* request) {
    // The request's user data is the number of leading levels whose pixels are passed over.
    const uint32_t key = request->key, skip = request->userData;
    return Z3D_ReadKeyEntry(key, "texture images", [key, skip](Stream* stream) -> void* {
        StreamReader reader(stream, false);
        ResourceHeader header;
        if (header.Read(reader) == 0 || !header.HasPayload()) return nullptr;
        return Z3D_ReadTextureImages(reader, skip, key);
    });
}

// Makes a zero-filled set for the texture's size and mip count in the given format, which may
// differ from the texture's own. The caller owns the result; null means that an allocation failed.
Z3D_TextureImages* Z3D_AllocTextureImages(const Z3D_Texture& t, uint32_t format) {
    const bool cube = (t.flags & kCube) != 0;
    const uint32_t faces = cube ? 6 : 1, mips = std::min(t.GetMipCount(), Z3D_TextureImages::MaxLevels);
    auto* set = new (std::nothrow) Z3D_TextureImages;
    if (!set) return nullptr;
    set->format = uint8_t(format);
    set->flags = cube ? 1 : 0;
    set->layout = (t.flags & kLayoutSkip) ? 2 : (t.flags & 0x4000) ? 4 : 0;
    const uint32_t n = faces * mips;
    // An empty texture has no level.
    if (n) {
        set->levels =
            static_cast<Z3D_TextureImages::Level*>(mem::GetAllocator().TryAlloc(sizeof(Z3D_TextureImages::Level) * n));
        if (!set->levels) {
            delete set;
            return nullptr;
        }
        // As when reading, null data pointers let the destructor clean up a set that is only
        // partly allocated.
        std::memset(static_cast<void*>(set->levels), 0, sizeof(Z3D_TextureImages::Level) * n);
    }
    set->mipCount = uint8_t(mips);
    set->faceCount = uint8_t(faces);
    const uint64_t bits = Z3D_TextureBitsPerPixel(format);
    for (uint32_t face = 0; face < faces; ++face)
        for (uint32_t level = 0; level < mips; ++level) {
            Z3D_TextureImages::Level& l = set->levels[face * mips + level];
            const uint32_t w = t.width >> level, h = t.height >> level;
            l.width = uint16_t(w);
            l.height = uint16_t(h);
            // Block formats give at least one block even when a side has shifted down to 0; other
            // formats then give 0 and the level has no buffer. For format 10, 16x16 takes 8 * 4 *
            // 8 = 256 bytes.
            const uint64_t size = Z3D_IsBlockCompressed(format)
                                      ? bits * std::max(1u, w / 4) * (h < 4 ? 2 : h / 4 * 2)
                                      : uint64_t(w) * bits * h / 8;
            if (size) {
                l.data = static_cast<uint8_t*>(mem::GetAllocator().TryAllocAligned(size_t(size), 16));
                if (!l.data) {
                    delete set;
                    return nullptr;
                }
                std::memset(l.data, 0, size_t(size));
                l.size = uint32_t(size);
            }
        }
    if (!set->MakeView()) {
        delete set;
        return nullptr;
    }
    return set;
}

// Adds up the levels, either all of them or from firstMip on. An unpadded 4x4 texture at 32 bits
// with three levels needs 64 + 16 + 4 = 84 bytes, and as a cube map 504.
uint64_t Z3D_TextureMemorySize(const Z3D_Texture& t, bool fromFirstLevel, bool padded) {
    uint64_t bytes = 0;
    const uint32_t mips = t.GetMipCount();
    for (uint32_t level = fromFirstLevel ? t.firstMip : 0; level < mips; ++level)
        bytes += Z3D_TextureLevelSize(t.width >> level, t.height >> level, t.format, padded);
    return (t.flags & kCube) ? bytes * 6 : bytes;
}

namespace {

// One loader reference dropped; true when it was the last (or the loader
// does not know the object).
bool ReleaseShared(void* object) {
    loa::Interface* loader = loa::GetInterface();
    // With no loader there is no one else counting, so the caller may delete the object.
    return !loader || loader->Release(object);
}

}  // namespace

void Z3D_SetTextureImages(Z3D_Texture& t, Z3D_TextureImages* images) {
    // Setting the same set again must stop here, because the release below could delete the very
    // set being assigned.
    if (t.images == images) return;
    Z3D_ReleaseTextureImages(t);
    t.images = images;
    // image points into the set itself, so both pointers have to change together. No reference is
    // added: the texture takes over the caller's.
    t.image = images ? &images->view : nullptr;
}

void Z3D_ReleaseTextureImages(Z3D_Texture& t) {
    Z3D_TextureImages* images = t.images;
    // Both pointers are cleared before the set can go, so the texture is not left pointing into
    // freed memory.
    t.images = nullptr;
    t.image = nullptr;
    if (images && ReleaseShared(images)) delete images;
}

void Z3D_DestroyTexture(Z3D_Texture* t) {
    if (!t) return;
    // A loaded texture is torn down only when its last loader reference is dropped. One flagged
    // NotLoaded was not counted there and goes at once.
    if (!(t->flags & Z3D_Texture::NotLoaded) && !ReleaseShared(t)) return;
    Z3D_ReleaseTextureImages(*t);
    auto* letters = static_cast<Z3D_FontLetters*>(t->letters);
    t->letters = nullptr;
    // Letters have their own count in the loader, so other holders keep them when this texture
    // goes.
    if (letters && ReleaseShared(letters)) delete letters;
    Z3D_DestroyProceduralGenerator(*t);
    t->ReleaseSampler();
    t->ReleaseGpuTexture();
    delete t;
}

namespace {
constexpr uint32_t kTookTarget = 0x40000;
}

// Forgets a target taken by Z3D_ShareTarget without releasing it. Size, format and cube bit stay
// as copied; an alias that has taken none is left untouched.
void Z3D_UnshareTarget(Z3D_Texture& alias) {
    if (!(alias.flags & Z3D_Texture::SharesTarget) || !(alias.flags & kTookTarget)) return;
    alias.flags &= ~kTookTarget;
    alias.gpuTexture = nullptr;
}

bool Z3D_ShareTarget(Z3D_Texture& alias, const Z3D_Texture& other) {
    if (!(alias.flags & Z3D_Texture::SharesTarget) || !other.gpuTexture) return false;
    // The cube bit is replaced by the other texture's, since the borrowed target decides the kind.
    // kTookTarget records that the pointer is borrowed, which is what Z3D_UnshareTarget looks for.
    alias.flags = (alias.flags & ~kCube) | (other.flags & kCube) | kTookTarget;
    alias.gpuTexture = other.gpuTexture;
    alias.width = other.width;
    alias.height = other.height;
    alias.format = other.format;
    return true;
}

// Uploads textures that have no GPU texture yet, starting at slot first. A limit of 0 means no
// limit. With a limit of 2 and slots 3, 5 and 9 waiting, the call stops after slot 5, returns 5
// and leaves the registry's dirty mark as it was.
uint32_t Z3D_LoadPendingTextures(Z3D_TextureRegistry& registry, uint32_t first, uint32_t limit) {
    uint32_t uploads = 0;
    loa::Interface* loader = loa::GetInterface();
    // The memory budget is fitted only when starting from slot 0, not when a later call carries on
    // further along.
    if (first == 0)
        registry.FitMemoryBudget([](const Z3D_Texture& t, bool fromSkip) { return Z3D_TextureMemorySize(t, fromSkip, false); },
                                 registry.skipMips);
    for (uint32_t i = first; i < registry.slots.Count(); ++i) {
        Z3D_Texture* t = registry.slots[i];
        if (!t || (t->flags & Z3D_TextureRegistry::RenderTargetAlias) || t->gpuTexture) continue;
        if (!t->images && t->resourceKey && loader) {
            loader->QueueLoad(t->resourceKey, reinterpret_cast<void**>(&t->images), &Z3D_LoadTextureImages,
                              "Z3D_LoadTextureImages", t->firstMip, 0);
            // The requests are processed right away, so the set can be used in this same pass. If
            // it has not arrived, the slot is passed over and can be tried again by a later call.
            loader->ProcessRequests();
            if (!t->images) continue;
        }
        if (t->images) t->image = &t->images->view;
        t->Upload();
        // The pixels are given back whether or not the upload made a GPU texture, so a later
        // attempt has to load them again.
        Z3D_ReleaseTextureImages(*t);
        // Passes built while the texture was missing took the fallback.
        if (t->gpuTexture) Z3D_AdvanceStamp(&Z3D_MaterialStamp);
        if (limit && ++uploads == limit) return i;
    }
    registry.dirty = false;
    return 0;
}
