#pragma once
// Everything a draw renders into: up to four colour targets, a depth
// target, and an optional viewport and scissor rectangle.

#include <cstdint>

class Z3D_GpuTexture;

struct Z3D_Viewport16 {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct Z3D_Rect16 {
    uint16_t x = 0, y = 0, width = 0, height = 0;
};

struct Z3D_RenderTargetSet {
    struct ColorEntry {
        Z3D_GpuTexture* texture;
        uint16_t level;
        uint8_t face;
    };
    static constexpr uint8_t HasViewport = 1, HasScissor = 2;

    uint8_t flags;
    uint8_t colorCount;
    uint8_t views;  // view index in bits 0-3, view count in bits 4-7
    Z3D_GpuTexture* depth;
    ColorEntry colors[4];
    Z3D_Viewport16 viewport;
    Z3D_Rect16 scissor;
    float aspectRatio;

    void SetColorTarget(uint32_t index, Z3D_GpuTexture* texture, uint16_t level, uint8_t face);
    void SetDepthTarget(Z3D_GpuTexture* texture);
    void SetViewport(const Z3D_Viewport16& v);
    void SetScissor(const Z3D_Rect16& r);
    // Of colour target 0 when present, else of the depth target, else 0.
    uint16_t GetWidth() const;
    uint16_t GetHeight() const;
};

// A plain record: zeroed to clear.
inline void Z3D_ClearRenderTargetSet(Z3D_RenderTargetSet& set) { set = Z3D_RenderTargetSet{}; }
