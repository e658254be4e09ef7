#pragma once

// The 2D renderer's drawing on a Direct3D 9 device: four dynamic vertex
// buffers, the shared index buffer, the sprite vertex layout and a built-in
// textured-colour shader pair, with alpha blending and no depth writes.

#include <d3d9.h>

#include "render/Renderer2D.h"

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
    void BeginBatches(uint32_t buffer, bool ownCamera) override;
    void DrawBatch(uint32_t firstIndex, uint32_t indexCount, uint32_t firstVertex, uint32_t vertexCount, void* texture,
                   uint32_t blendMode, uint32_t depthMode, bool alphaTest) override;
    void EndBatches() override {}

    // The projection of normalised sprites (rows, as row vectors multiply).
    mth::Matrix4 projection = mth::Matrix4::Identity();

private:
    IDirect3DDevice9* device_;
    IDirect3DVertexBuffer9* vertices_[Z3D_Renderer2D::BufferCount] = {};
    IDirect3DIndexBuffer9* indices_ = nullptr;
    IDirect3DVertexDeclaration9* declaration_ = nullptr;
    IDirect3DVertexShader9* vs_ = nullptr;
    IDirect3DPixelShader9* ps_ = nullptr;
    uint32_t indexCount_ = 0;
};
