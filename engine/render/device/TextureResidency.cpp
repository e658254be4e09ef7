/*
 * Turns the fields of a texture object into a GPU texture and fills it from image data. Upload is
 * the way in: it creates a texture when none is attached, then copies image levels into it. Both
 * steps work on a request that RequestOf builds afresh from the object, so the copy sees fields
 * changed since creation. Creation runs from request to description to texture, then clears level
 * 0 for procedural and dynamic ones. Copying holds one level locked at a time.
 */
#include "render/device/TextureResidency.h"

#include <algorithm>
#include <cstring>

// Callers turn the rate into bytes as bits * width / 8. A result of 0 makes
// Z3D_CreateResidentTexture leave level 0 uncleared.
uint32_t Z3D_BitsPerTexel(uint32_t code) {
    switch (code) {
        case 6: return 128;
        case 3: case 5: case 24: return 64;
        case 0: case 2: case 4: case 8: case 13: case 15: case 23: case 26: case 27: return 32;
        case 1: case 7: case 12: case 14: case 19: case 20: case 25: return 16;
        case 10: case 11: case 17: case 18: return 8;
        case 9: return 4;
        default: return 0;
    }
}

const uint8_t* Z3D_ImageLevel(const Z3D_TextureImage* img, uint32_t level, uint32_t face) {
    if (!img || !img->texels) return nullptr;
    // A face count of 0 is treated as 1, so plain images need not set it. With 6 faces, level 2,
    // face 3 is entry 2 * 6 + 3 = 15.
    const uint32_t faces = std::max(1u, img->faceCount);
    if (level >= img->levelCount || face >= faces) return nullptr;
    return img->texels[static_cast<size_t>(level) * faces + face];
}

namespace {

bool IsBlockCode(uint32_t code) { return Z3D_IsBlockFormat(Z3D_FormatToD3D(code)); }

void ClearLevel0(Z3D_GpuTexture* t, uint32_t rowBytes, uint32_t rows) {
    if (!t || !t->object || rowBytes == 0) return;
    Z3D_LockRecord r;
    r.flags = 2;
    if (!t->Lock(r)) return;
    // Equal pitch means the rows lie back to back and one memset covers them. Otherwise rows are
    // cleared one by one, stepping by the pitch and leaving the padding alone.
    if (r.rowPitch == rowBytes) {
        std::memset(r.data, 0, static_cast<size_t>(rowBytes) * rows);
    } else {
        for (uint32_t y = 0; y < rows; ++y)
            std::memset(static_cast<uint8_t*>(r.data) + static_cast<size_t>(y) * r.rowPitch, 0, std::min(rowBytes, r.rowPitch));
    }
    t->Unlock(r);
}

// Rows of a level in memory: block formats hold a row of 4x4 blocks.
uint32_t LevelRows(uint32_t code, uint32_t height) { return IsBlockCode(code) ? std::max(1u, height / 4) : height; }

// The source is tightly packed, so its row size follows from the total: 16384 bytes in 64 rows
// give 256 bytes a row. With a pitch of 512 that means 64 copies of 256 bytes, the target
// advancing by 512 and the source by 256.
void CopyLevel(const Z3D_LockRecord& r, const uint8_t* src, uint32_t bytes, uint32_t rows) {
    uint32_t rowBytes = rows ? bytes / rows : 0;
    if (r.rowPitch == rowBytes) {
        std::memcpy(r.data, src, bytes);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(static_cast<uint8_t*>(r.data) + static_cast<size_t>(y) * r.rowPitch, src + static_cast<size_t>(y) * rowBytes,
                    std::min(rowBytes, r.rowPitch));
}

}  // namespace

// The first matching case wins: procedural, then dynamic, then image data. On false, d has still
// been overwritten with defaults and the request's size.
bool Z3D_ResidencyDesc(const Z3D_ResidencyRequest& q, Z3D_TextureDesc& d) {
    d = Z3D_TextureDesc{};
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = q.width;
    d.height = q.height;
    // The packed format starts with level count 0 and format code 0; the procedural case keeps
    // that code, which Z3D_BitsPerTexel puts at 32 bits.
    d.format = Z3D_TextureDesc::Pack(0, 1, 1, 0);
    if (q.flags & Z3D_ResidencyRequest::Procedural) {
        d.flags |= Z3D_TextureDesc::Dynamic;
        d.SetLevels(1);
        return true;
    }
    if (q.flags & Z3D_ResidencyRequest::Dynamic) {
        d.flags |= Z3D_TextureDesc::Dynamic;
        d.format = Z3D_TextureDesc::Pack(q.mipCount, 1, 1, q.formatCode);
        return true;
    }
    const Z3D_TextureImage* img = q.image;
    if ((q.flags & Z3D_ResidencyRequest::HasImage) && img && img->levelCount > 0 && img->texels) {
        // The shift is held to the last existing level. A 1024 wide image of 10 levels with
        // firstMip 2 gives a 256 wide texture of 8 levels.
        uint32_t s = std::min<uint32_t>(q.firstMip, img->levelCount - 1);
        uint32_t w = img->width >> s, h = img->height >> s;
        // A block covers 4x4 texels, so level 0 of a block format is not made smaller than one
        // block.
        if (IsBlockCode(img->formatCode)) w = std::max(w, 4u), h = std::max(h, 4u);
        w = std::max(w, 1u);
        h = std::max(h, 1u);
        uint32_t levels = q.firstMip < img->levelCount ? img->levelCount - q.firstMip : 1;
        uint32_t depth = img->faceCount >= 2 ? img->faceCount : 1;
        uint32_t kind = 1;
        // Cube faces are expressed by the kind, so the face count must not also be taken as a
        // depth.
        if (q.flags & Z3D_ResidencyRequest::Cube) kind = 6, depth = 1;
        d.width = static_cast<uint16_t>(w);
        d.height = static_cast<uint16_t>(h);
        d.format = Z3D_TextureDesc::Pack(levels, kind, depth, img->formatCode);
        return true;
    }
    return false;
}

Z3D_GpuTexture* Z3D_CreateResidentTexture(const Z3D_ResidencyRequest& q) {
    if (q.flags & Z3D_ResidencyRequest::SharesTarget) return nullptr;
    Z3D_TextureDesc d;
    if (!Z3D_ResidencyDesc(q, d)) return nullptr;
    Z3D_GpuTexture* t = Z3D_CreateGpuTexture(d);
    if (!t) return nullptr;
    if (q.flags & Z3D_ResidencyRequest::Procedural) {
        // Four bytes a texel match the 32 bits of format code 0 that the description uses for
        // procedural textures.
        ClearLevel0(t, 4u * d.width, d.height);
    } else if (q.flags & Z3D_ResidencyRequest::Dynamic) {
        uint32_t bits = Z3D_BitsPerTexel(q.formatCode);
        if (bits) ClearLevel0(t, bits * d.width / 8, LevelRows(q.formatCode, d.height));
    }
    return t;
}

bool Z3D_UploadImage(Z3D_GpuTexture* t, const Z3D_ResidencyRequest& q) {
    const Z3D_TextureImage* img = q.image;
    if (!t || !img || !img->texels || img->levelCount == 0) return false;
    // The subtraction is signed because firstMip may exceed the level count; a result of zero or
    // less becomes one level. With mipCount 7, 10 image levels and firstMip 2, min(7, 10) - 2 = 5
    // levels are copied.
    int32_t l = static_cast<int32_t>(std::min(q.mipCount, img->levelCount)) - q.firstMip;
    uint32_t levels = l > 0 ? static_cast<uint32_t>(l) : 1;
    uint32_t s = std::min<uint32_t>(q.firstMip, img->levelCount - 1);
    D3DFORMAT format = Z3D_FormatToD3D(img->formatCode);
    uint32_t faces = std::max(1u, img->faceCount);
    auto texels = [&](uint32_t level, uint32_t face) { return Z3D_ImageLevel(img, level, face); };
    bool cube = q.flags & Z3D_ResidencyRequest::Cube;
    // Cube faces are separate surfaces, locked one by one. Two or more faces without the cube flag
    // are slices of a volume, where one lock spans a whole level.
    if (cube || faces < 2) {
        uint32_t faceCount = cube ? std::min(6u, faces) : 1;
        for (uint32_t f = 0; f < faceCount; ++f) {
            uint32_t w = std::max(1u, static_cast<uint32_t>(img->width) >> s);
            uint32_t h = std::max(1u, static_cast<uint32_t>(img->height) >> s);
            // Image level firstMip + m lands in GPU level m. The sizes are halved in the loop
            // header so that a continue still moves them on to the next level.
            for (uint32_t m = 0; m < levels; ++m, w = std::max(1u, w / 2), h = std::max(1u, h / 2)) {
                const uint8_t* src = texels(q.firstMip + m, f);
                if (!src) continue;
                Z3D_LockRecord r;
                r.level = static_cast<uint8_t>(m);
                r.face = static_cast<uint8_t>(f);
                if (!t->Lock(r)) continue;
                CopyLevel(r, src, Z3D_SurfaceByteSize(w, h, format), LevelRows(img->formatCode, h));
                t->Unlock(r);
            }
        }
        return true;
    }
    uint32_t w = std::max(1u, static_cast<uint32_t>(img->width) >> s);
    uint32_t h = std::max(1u, static_cast<uint32_t>(img->height) >> s);
    // A volume shrinks in depth too: 8 slices at the first copied level become 4, 2 and then 1.
    uint32_t slices = faces;
    for (uint32_t m = 0; m < levels; ++m) {
        Z3D_LockRecord r;
        r.level = static_cast<uint8_t>(m);
        if (t->Lock(r)) {
            uint32_t sliceBytes = Z3D_SurfaceByteSize(w, h, format);
            uint32_t rows = LevelRows(img->formatCode, h), rowBytes = rows ? sliceBytes / rows : 0;
            for (uint32_t z = 0; z < slices; ++z) {
                const uint8_t* src = texels(q.firstMip + m, z);
                // Skips just this slice; the level remains locked for the others and is unlocked
                // after the loop.
                if (!src) continue;
                for (uint32_t y = 0; y < rows; ++y)
                    std::memcpy(static_cast<uint8_t*>(r.data) + static_cast<size_t>(z) * r.slicePitch +
                                    static_cast<size_t>(y) * r.rowPitch,
                                src + static_cast<size_t>(y) * rowBytes, std::min(rowBytes, r.rowPitch));
            }
            t->Unlock(r);
        }
        // Done outside the lock test, so a level that could not be locked does not leave later
        // levels with the wrong size.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        slices = std::max(1u, slices / 2);
    }
    return true;
}

namespace {

// A snapshot of the fields, with sizes narrowed to 16 bits. The image pointer is borrowed and must
// stay valid while the request is in use.
Z3D_ResidencyRequest RequestOf(const Z3D_Texture& t) {
    Z3D_ResidencyRequest q;
    q.flags = t.flags;
    q.width = static_cast<uint16_t>(t.width);
    q.height = static_cast<uint16_t>(t.height);
    q.formatCode = t.format;
    q.firstMip = t.firstMip;
    q.mipCount = t.GetMipCount();
    q.image = t.image;
    return q;
}

}  // namespace

uint32_t Z3D_Texture::GetMipCount() const {
    if (singleLevel == 1) return 1;
    uint32_t levels = 0;
    // Counts halvings of the shorter side until it reaches 0: 1024x64 gives 64, 32, 16, 8, 4, 2,
    // 1, so 7 levels. A zero side gives 0.
    for (uint32_t side = std::min(width, height); side > 0; side >>= 1) ++levels;
    if (flags & Cube) levels = std::min(levels, 5u);
    // Zero in mipLevelsWanted means no limit.
    if (mipLevelsWanted) levels = std::min(levels, mipLevelsWanted);
    return levels;
}

const uint8_t* Z3D_Texture::GetLevelData(uint32_t level, uint32_t face) const { return Z3D_ImageLevel(image, level, face); }

bool Z3D_Texture::CreateGpuTexture() {
    Z3D_GpuTexture* gpu = Z3D_CreateResidentTexture(RequestOf(*this));
    if (!gpu) return false;
    AttachGpuTexture(gpu);
    // The sampler update follows the attachment, and is left out when the wrapper holds no device
    // object.
    if (gpu->object) UpdateSampler();
    return true;
}

bool Z3D_Texture::UploadImage() {
    return Z3D_UploadImage(Z3D_GpuOf(this), RequestOf(*this));
}

// An attached texture is reused and refilled. The result of UploadImage is ignored because
// procedural and dynamic textures may have no image and just keep their cleared level.
void Z3D_Texture::Upload() {
    if (flags & SharesTarget) return;
    if (!gpuTexture && !CreateGpuTexture()) return;
    UploadImage();
}

void Z3D_Texture::ReleaseGpuTexture() {
    Z3D_GpuTexture* gpu = Z3D_GpuOf(this);
    // The pointer is cleared even for a shared target, but in that case the texture is neither
    // unbound nor dropped. Otherwise it leaves the device stages before its reference goes, so
    // that no stage is left pointing at it.
    gpuTexture = nullptr;
    if (!gpu || (flags & SharesTarget)) return;
    gpu->UnbindFromStages();
    gpu->DropReference();
}
