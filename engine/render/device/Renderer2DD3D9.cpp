/*
 * Carries out the 2D renderer's device calls on Direct3D 9. CreateBuffers makes the vertex and
 * index buffers, the vertex layout and the shader pair, which BeginBatches binds before a batch is
 * drawn. Batches draw either in a copy pushed on the main renderer's context stack or, when that
 * stack is empty or there is no renderer, in a local context. stacked_ records which, so that
 * ApplyContext and EndBatches follow the same path; BeginBatches and EndBatches therefore have to
 * be paired.
 */
#include "render/device/Renderer2DD3D9.h"

#include <algorithm>
#include <cstring>

#include "render/device/Renderer.h"

const char* const Z3D_SpriteVertexShaderText =
    "vs_3_0\ndcl_position v0\ndcl_texcoord0 v1\ndcl_color0 v2\ndcl_position o0\ndcl_texcoord0 o1\ndcl_color0 o2\n"
    "dp4 o0.x, v0, c0\ndp4 o0.y, v0, c1\ndp4 o0.z, v0, c2\ndp4 o0.w, v0, c3\nmov o1, v1\nmov o2, v2\n";
const char* const Z3D_SpritePixelShaderText =
    "ps_3_0\ndcl_texcoord0 v0.xy\ndcl_color0 v1\ndcl_2d s0\ntexld r0, v0, s0\nmul oC0, r0, v1\n";

// CreateBuffers loads this token array and not the assembly text above, so a change to the text
// alone does not alter what is drawn.
const DWORD Z3D_SpriteVertexShader[] = {
    0xfffe0300, 0x0200001f, 0x80000000, 0x900f0000, 0x0200001f, 0x80000005, 0x900f0001, 0x0200001f,
    0x8000000a, 0x900f0002, 0x0200001f, 0x80000000, 0xe00f0000, 0x0200001f, 0x80000005, 0xe00f0001,
    0x0200001f, 0x8000000a, 0xe00f0002, 0x03000009, 0xe0010000, 0x90e40000, 0xa0e40000, 0x03000009,
    0xe0020000, 0x90e40000, 0xa0e40001, 0x03000009, 0xe0040000, 0x90e40000, 0xa0e40002, 0x03000009,
    0xe0080000, 0x90e40000, 0xa0e40003, 0x02000001, 0xe00f0001, 0x90e40001, 0x02000001, 0xe00f0002,
    0x90e40002, 0x0000ffff,
};
const DWORD Z3D_SpritePixelShader[] = {
    0xffff0300, 0x0200001f, 0x80000005, 0x90030000, 0x0200001f, 0x8000000a, 0x900f0001,
    0x0200001f, 0x90000000, 0xa00f0800, 0x03000042, 0x800f0000, 0x90e40000, 0xa0e40800,
    0x03000005, 0x800f0800, 0x80e40000, 0x90e40001, 0x0000ffff,
};

namespace {

// Takes the pointer by reference to null it, so a repeated ReleaseBuffers finds nothing to
// release.
template <typename T>
void Drop(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

bool Z3D_Renderer2DD3D9::CreateBuffers(uint32_t vertexBytes, uint32_t indexCount) {
    ReleaseBuffers();
    // Buffers in the default pool have to be released before a device reset, while the managed
    // index buffer survives one.
    for (auto& vb : vertices_)
        if (device_->CreateVertexBuffer(vertexBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb,
                                        nullptr) != D3D_OK)
            return false;
    if (device_->CreateIndexBuffer(indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices_,
                                   nullptr) != D3D_OK)
        return false;
    indexCount_ = indexCount;
    // Offsets 0, 12 and 20 follow Z3D_Vertex2D and must change with it. The three position floats
    // reach the shader with w = 1, so its dp4 instructions apply translation too.
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},  // red in the low byte
        D3DDECL_END(),
    };
    return device_->CreateVertexDeclaration(elements, &declaration_) == D3D_OK &&
           device_->CreateVertexShader(Z3D_SpriteVertexShader, &vs_) == D3D_OK &&
           device_->CreatePixelShader(Z3D_SpritePixelShader, &ps_) == D3D_OK;
}

void Z3D_Renderer2DD3D9::ReleaseBuffers() {
    for (auto& vb : vertices_) Drop(vb);
    Drop(indices_);
    Drop(declaration_);
    Drop(vs_);
    Drop(ps_);
}

// D3DLOCK_NOOVERWRITE promises that vertices the GPU may still read are left alone. The lock does
// not wait for them, so the 2D renderer rotates its buffers and fills the one it locked longest
// ago.
void* Z3D_Renderer2DD3D9::LockVertices(uint32_t buffer) {
    void* data = nullptr;
    if (!vertices_[buffer] || vertices_[buffer]->Lock(0, 0, &data, D3DLOCK_NOOVERWRITE) != D3D_OK) return nullptr;
    return data;
}

void Z3D_Renderer2DD3D9::UnlockVertices(uint32_t buffer) {
    if (vertices_[buffer]) vertices_[buffer]->Unlock();
}

void Z3D_Renderer2DD3D9::WriteIndices(const uint16_t* indices, uint32_t count) {
    void* data = nullptr;
    if (!indices_ || indices_->Lock(0, 0, &data, 0) != D3D_OK) return;
    std::memcpy(data, indices, 2 * (count < indexCount_ ? count : indexCount_));
    indices_->Unlock();
}

void Z3D_Renderer2DD3D9::ClearDepthStencil() {
    // A null rectangle list clears the current viewport, which need not be the whole target.
    device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

Z3D_RenderContext* Z3D_Renderer2DD3D9::BeginBatches(uint32_t buffer) {
    device_->SetVertexDeclaration(declaration_);
    device_->SetStreamSource(0, vertices_[buffer], 0, sizeof(Z3D_Vertex2D));
    device_->SetIndices(indices_);
    device_->SetVertexShader(vs_);
    device_->SetPixelShader(ps_);
    // Pixel-space and transformed sprites can wind in opposite directions, so neither side may be
    // culled.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Outside a pushed context (the end of the frame) there is no context to
    // copy: an empty one would unbind the targets.
    stacked_ = renderer && renderer->RenderContextDepth() > 0;
    Z3D_RenderContext* c = nullptr;
    if (stacked_) {
        c = renderer->PushRenderContextCopy();
    } else {
        // The local context is refilled from view and projection on each call, so a camera that
        // Flush sets in it does not last into the next one.
        c = &local_;
        c->view = view;
        c->projection = c->secondProjection = projection;
        c->flags = Z3D_RenderContext::ProjectionSet | Z3D_RenderContext::ViewSet;
    }
    c->SetViewIndex(0, 0);
    return c;
}

Z3D_Viewport* Z3D_Renderer2DD3D9::CurrentViewport() {
    Z3D_Viewport* v = &localViewport_;
    uint32_t rect[4];
    if (renderer) {
        // The 2D quads cover the output rectangle.
        v = &renderer->screenFit.viewport;
        // A negative entry becomes 0 before the cast; -8 would otherwise turn into 4294967288.
        for (int i = 0; i < 4; ++i) rect[i] = uint32_t(std::max(renderer->screenFit.OutputRect()[i], 0));
    } else {
        D3DVIEWPORT9 vp{};
        device_->GetViewport(&vp);
        rect[0] = vp.X;
        rect[1] = vp.Y;
        rect[2] = vp.Width;
        rect[3] = vp.Height;
    }
    v->rect.x = rect[0];
    v->rect.y = rect[1];
    v->rect.width = rect[2];
    v->rect.height = rect[3];
    return v;
}

void Z3D_Renderer2DD3D9::ApplyContext() {
    // The local context has nothing to apply here: its matrices reach the shader through
    // SetProjection.
    if (!stacked_) return;
    renderer->ApplyRenderContext();
    renderer->SetWorldMatrix(mth::Matrix4::Identity());
}

void Z3D_Renderer2DD3D9::SetProjection(const mth::Matrix4& worldViewProjection) {
    // Each dp4 takes one column of the row-vector matrix as its register.
    mth::Matrix4 columns;
    // Row-vector translation sits in the fourth row. Transposed, it lands in the w of registers c0
    // to c3, where the position's w of 1 picks it up.
    mth::MTH_Matrix4Transpose(columns, worldViewProjection);
    device_->SetVertexShaderConstantF(0, columns.m[0], 4);
}

void Z3D_Renderer2DD3D9::SetDepthAndAlphaTest(uint16_t depthMode, bool alphaTest) {
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
    // Any nonzero depth mode turns testing on, while depth writes stay off as BeginBatches set
    // them.
    device_->SetRenderState(D3DRS_ZENABLE, depthMode != 0);
}

void Z3D_Renderer2DD3D9::DrawBatch(uint32_t firstIndex, uint32_t indexCount, uint32_t firstVertex,
                                   uint32_t vertexCount, void* texture, uint32_t blendMode) {
    device_->SetTexture(0, static_cast<IDirect3DBaseTexture9*>(texture));
    // Blend mode 0 draws opaque, every other mode blends by alpha.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, blendMode != 0);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // The base vertex is 0 because the indices are absolute; firstVertex and vertexCount only
    // state the range they touch. For 18 indices the primitive count is 6.
    device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, firstVertex, vertexCount, firstIndex, indexCount / 3);
}

void Z3D_Renderer2DD3D9::EndBatches() {
    // Unbinding the texture drops the reference the device holds on it.
    device_->SetTexture(0, nullptr);
    if (!stacked_) return;
    renderer->EditRenderContext();
    renderer->PopRenderContext();
    renderer->ApplyRenderContext();
    stacked_ = false;
}
