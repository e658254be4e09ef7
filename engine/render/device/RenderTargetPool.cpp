/*
 * Hands out render-target textures and takes them back for reuse, so passes need not create and
 * destroy them at each use. Entries sit in one bucket per format; Acquire looks for a free entry
 * of the same size and shape flags and calls Make only when there is none, while GiveBack merely
 * marks the entry free. Init must come first, because without a factory Acquire and Preallocate do
 * nothing. Clear destroys the textures and advances the stamps.
 */
#include "render/device/RenderTargetPool.h"

#include <cstring>

#include "core/Allocator.h"

uint32_t Z3D_PacketStamp = 1, Z3D_MeshPacketStamp = 1, Z3D_ShaderStamp = 1, Z3D_MaterialStamp = 1;

// Skips 0 on wrap-around (0xFFFFFFFF goes to 1), so a stored 0 never equals an advanced stamp.
void Z3D_AdvanceStamp(uint32_t* stamp) {
    if (++*stamp == 0) *stamp = 1;
}

namespace {

bool IsDepthFormat(uint32_t format) { return format == 8 || format == 13 || format == 23; }

}  // namespace

Z3D_PoolTextureDesc Z3D_MakePoolTextureDesc(uint32_t width, uint32_t height, uint32_t format, uint32_t mipLevels,
                                            uint32_t flags, uint32_t optionBits) {
    uint32_t f = flags | 0x60000;
    uint32_t levels = mipLevels;
    if (levels == 0) {
        // The texture object's own rule, which caps cubes.
        Z3D_Texture shape;
        shape.width = width;
        shape.height = height;
        shape.flags = f;
        levels = shape.GetMipCount();
    }
    if ((optionBits & 0x48) && !IsDepthFormat(format)) f &= ~0x10000u;
    Z3D_PoolTextureDesc d;
    d.flags = (f & 0x10000) ? 0x23 : 0x3;
    d.width = width;
    d.height = height;
    const uint32_t kind = (f & 0x200000) ? 6 : 1;
    // Format goes in the top six bits, kind from bit 8 and levels in the low byte: format 8 with
    // one level and kind 1 gives 0x20010101.
    d.formatWord = format << 26 | (levels & 0xFF) | kind << 8 | 1u << 16;
    if (IsDepthFormat(format)) {
        d.flags |= 0x40;
        // Needs both bits: flags 0x12000 with format 8 start at 0x23, become 0x63 as a depth
        // format and end as 0xE3.
        if ((f & 0x10000) && (f & 0x2000)) d.flags |= 0x80;
    }
    if (f & 0x1000) d.flags |= 0x400;
    if (f & 0x8000) d.flags |= 0x800;
    if (f & 0x10000000) d.flags |= 0x100;
    if (f & 0x80000000u) d.flags |= 0x8;
    if (f & 0x100)
        d.flags |= 0x40000000;
    else if (f & 0x200)
        d.flags |= 0x80000000u;
    return d;
}

// The factory is kept by pointer and called again in Clear, so it has to outlive the textures. A
// null factory leaves the support table at zero.
void Z3D_RenderTargetPool::Init(Z3D_PoolTextureFactory* factory, uint32_t optionBits) {
    factory_ = factory;
    options_ = optionBits;
    static const uint32_t kChecks[4] = {0, 1, 2, 4};
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t code = 0; code < FormatCount; ++code)
            support[row][code] = factory && factory->Supports(code, kChecks[row]) ? 1 : 0;
}

Z3D_RenderTargetPool::Bucket* Z3D_RenderTargetPool::FindBucket(uint32_t format) const {
    for (Bucket* b = buckets_; b; b = b->next)
        if (b->format == format) return b;
    return nullptr;
}

Z3D_RenderTargetPool::Bucket* Z3D_RenderTargetPool::GetBucket(uint32_t format) {
    if (Bucket* b = FindBucket(format)) return b;
    auto* b = new Bucket{0, 0, uint8_t(format), nullptr, buckets_};
    buckets_ = b;
    return b;
}

Z3D_RenderTargetPool::Entry* Z3D_RenderTargetPool::AppendEntry(Bucket* b) {
    if (b->count == b->capacity) {
        // Growing may move the array, so Entry pointers taken before this call must not be used
        // after it. On failure count and capacity stay as they were.
        void* grown = mem::GetAllocator().TryRealloc(b->entries, sizeof(Entry) * (b->capacity + 8u));
        if (!grown) return nullptr;
        b->entries = static_cast<Entry*>(grown);
        b->capacity = uint16_t(b->capacity + 8);
    }
    Entry* e = &b->entries[b->count++];
    *e = Entry{};
    return e;
}

Z3D_Texture* Z3D_RenderTargetPool::Make(uint32_t width, uint32_t height, uint32_t format, uint32_t mipLevels,
                                        uint32_t flags) {
    const Z3D_PoolTextureDesc desc = Z3D_MakePoolTextureDesc(width, height, format, mipLevels, flags, options_);
    Z3D_Texture* t = factory_->Create(desc, width, height, format, flags | 0x60000, mipLevels);
    if (t) {
        t->mipLevels = t->mipLevelsWanted = mipLevels;
        if (flags & 0xE000000) t->UpdateSampler();
        ++textureCount_;
    }
    return t;
}

Z3D_Texture* Z3D_RenderTargetPool::Acquire(const char* name, uint32_t userValue, uint32_t width, uint32_t height,
                                           uint32_t format, uint32_t mipLevels, uint32_t flags,
                                           Z3D_Texture** ownerSlot) {
    if (!factory_) return nullptr;
    Bucket* b = GetBucket(format);
    Entry* chosen = nullptr;
    for (uint32_t i = 0; i < b->count && !chosen; ++i) {
        Entry& e = b->entries[i];
        if (!e.inUse && e.texture && e.texture->width == width && e.texture->height == height &&
            (e.texture->flags & ShapeFlags) == (flags & ShapeFlags))
            chosen = &e;
    }
    if (!chosen) {
        // At the limit a free entry of this format is emptied and refilled in place; textureCount_
        // drops here and rises again in Make.
        if (textureCount_ >= MaxTextures)
            for (uint32_t i = 0; i < b->count && !chosen; ++i)
                if (!b->entries[i].inUse) {
                    chosen = &b->entries[i];
                    if (chosen->texture) {
                        factory_->Destroy(chosen->texture);
                        --textureCount_;
                    }
                    *chosen = Entry{};
                }
        // At the limit with nothing free in this bucket the pool grows past
        // it rather than hand out nothing.
        if (!chosen) chosen = AppendEntry(b);
        if (!chosen) return nullptr;
        chosen->texture = Make(width, height, format, mipLevels, flags);
        // The entry stays with no texture and not in use; the reuse search above and Clear both
        // skip it.
        if (!chosen->texture) return nullptr;
    }
    chosen->inUse = 1;
    chosen->name = name;
    chosen->userValue = userValue;
    // Clear writes null through ownerSlot, so that variable must live until GiveBack or Clear.
    // Nothing here clears the pixels of a reused texture.
    chosen->ownerSlot = ownerSlot;
    chosen->texture->UpdateSampler();
    return chosen->texture;
}

// The texture is kept for a later Acquire. The caller's pointer is nulled even when no entry
// matches.
void Z3D_RenderTargetPool::GiveBack(Z3D_Texture** holder) {
    if (holder == nullptr || *holder == nullptr) return;
    if (Bucket* b = FindBucket((*holder)->format))
        for (uint32_t i = 0; i < b->count; ++i) {
            Entry& e = b->entries[i];
            if (e.inUse && e.texture == *holder) {
                e.inUse = 0;
                e.name = nullptr;
                e.ownerSlot = nullptr;
                break;
            }
        }
    *holder = nullptr;
}

void Z3D_RenderTargetPool::Preallocate(uint32_t count, uint32_t width, uint32_t height, uint32_t format,
                                       uint32_t flags) {
    if (!factory_) return;
    Bucket* b = GetBucket(format);
    for (uint32_t i = 0; i < count; ++i) {
        Entry* e = AppendEntry(b);
        if (!e) return;
        // A new entry is not in use, so an Acquire with this size, format and shape can take it
        // without making a texture.
        e->texture = Make(width, height, format, 1, flags);
    }
}

void Z3D_RenderTargetPool::Clear() {
    while (Bucket* b = buckets_) {
        for (uint32_t i = 0; i < b->count; ++i) {
            Entry& e = b->entries[i];
            if (!e.texture) continue;
            if (e.inUse && e.ownerSlot) *e.ownerSlot = nullptr;
            e.inUse = 0;
            factory_->Destroy(e.texture);
        }
        if (b->entries) mem::GetAllocator().Free(b->entries);
        buckets_ = b->next;
        delete b;
    }
    textureCount_ = 0;
    // The textures are gone, so the four stamps move on and a value recorded earlier no longer
    // matches.
    Z3D_AdvanceStamp(&Z3D_PacketStamp);
    Z3D_AdvanceStamp(&Z3D_MeshPacketStamp);
    Z3D_AdvanceStamp(&Z3D_ShaderStamp);
    Z3D_AdvanceStamp(&Z3D_MaterialStamp);
}
