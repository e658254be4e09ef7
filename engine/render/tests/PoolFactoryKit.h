#pragma once

// A pooled-texture factory without a device: plain texture objects, every
// live one remembered, the last description kept.

#include <set>

#include "render/device/RenderTargetPool.h"

struct TestPoolFactory : Z3D_PoolTextureFactory {
    std::set<Z3D_Texture*> live;
    Z3D_PoolTextureDesc lastDesc;
    // Formats it refuses to make; which format and check pairs it supports.
    bool (*refuses)(uint32_t format) = nullptr;
    bool (*supports)(uint32_t format, uint32_t check) = [](uint32_t format, uint32_t check) {
        return format == 4 || (format == 22 && check == 0);
    };
    Z3D_Texture* Create(const Z3D_PoolTextureDesc& d, uint32_t w, uint32_t h, uint32_t f, uint32_t flags,
                        uint32_t) override {
        if (refuses && refuses(f)) return nullptr;
        lastDesc = d;
        auto* t = new Z3D_Texture;
        t->width = w;
        t->height = h;
        t->format = f;
        t->flags = flags;
        live.insert(t);
        return t;
    }
    void Destroy(Z3D_Texture* t) override {
        live.erase(t);
        delete t;
    }
    bool Supports(uint32_t format, uint32_t check) override { return supports(format, check); }
};
