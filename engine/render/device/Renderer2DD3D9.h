#pragma once

// The 2D renderer's drawing on a Direct3D 9 device: four dynamic vertex
// buffers, the shared index buffer, the sprite vertex layout and a built-in
// textured-colour shader pair, with alpha blending and no depth writes.

#include <d3d9.h>

#include "render/device/Renderer2D.h"
#include "render/scene/Viewport.h"

class Z3D_Renderer;

// The built-in sprite shaders (Shader Model 3.0 byte code) and their text.
extern const DWORD Z3D_SpriteVertexShader[];
extern const DWORD Z3D_SpritePixelShader[];
extern const char* const Z3D_SpriteVertexShaderText;
extern const char* const Z3D_SpritePixelShaderText;

class Z3D_Renderer2DD3D9 : public Z3D_Renderer2DDevice {
public:
    explicit Z3D_Renderer2DD3D9(IDirect3DDevice9* device) : device_(device) {}
    ~Z3D_Renderer2DD3D9() override { ReleaseBuffers(); }

    bool CreateBuffers(uint32_t vertexBytes, uint32_t indexCount) override;
    void ReleaseBuffers() override;
    void* LockVertices(uint32_t buffer) override;
    void UnlockVertices(uint32_t buffer) override;
    void WriteIndices(const uint16_t* indices, uint32_t count) override;
    void ClearDepthStencil() override;
    Z3D_RenderContext* BeginBatches(uint32_t buffer) override;
    Z3D_Viewport* CurrentViewport() override;
    void ApplyContext() override;
    void SetProjection(const mth::Matrix4& worldViewProjection) override;
    void SetDepthAndAlphaTest(uint16_t depthMode, bool alphaTest) override;
    void DrawBatch(uint32_t firstIndex, uint32_t indexCount, uint32_t firstVertex, uint32_t vertexCount, void* texture,
                   uint32_t blendMode) override;
    void EndBatches() override;

    // The renderer whose context stack and viewport the batches use; without
    // one, or outside any pushed context, the batches draw into the device's
    // viewport with the view and projection below.
    Z3D_Renderer* renderer = nullptr;
    // The view and projection of normalised sprites there (row vectors).
    mth::Matrix4 view = mth::Matrix4::Identity();
    mth::Matrix4 projection = mth::Matrix4::Identity();

private:
    IDirect3DDevice9* device_;
    IDirect3DVertexBuffer9* vertices_[Z3D_Renderer2D::BufferCount] = {};
    IDirect3DIndexBuffer9* indices_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    IDirect3DVertexShader9* vs_ = nullptr;
    IDirect3DPixelShader9* ps_ = nullptr;
    uint32_t indexCount_ = 0;
    bool stacked_ = false;  // the batches' context is on the renderer's stack
    Z3D_RenderContext local_{};
    Z3D_Viewport localViewport_;
};
