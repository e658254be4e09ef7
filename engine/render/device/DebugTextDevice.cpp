// The debug text overlay on the device: a built-in font texture, a dynamic
// vertex buffer and the system effect's text technique.

#include <algorithm>
#include <cstring>

#include "render/device/Buffers.h"
#include "render/device/DebugText.h"
#include "render/device/Device.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"

// Null while there is no overlay: CreateDebugText makes the object once, DestroyDebugText deletes
// it and clears the pointer, and Z3D_Device::EndScene tests it before drawing.
Z3D_DebugText* g_Z3DDebugText = nullptr;

namespace {

// The built-in glyph image: 256 x 256, one byte a texel. Each printable
// character's 8 x 15 cell holds a block glyph (a one-texel margin); the
// space and control codes are empty.
void FillGlyphImage(uint8_t* image, uint32_t pitch) {
    // Rows lie pitch bytes apart, which can be more than 256, so the image is cleared row by row
    // and padding is left alone.
    for (uint32_t y = 0; y < 256; ++y) std::memset(image + y * pitch, 0, 256);
    // The grid has 28 columns of 9 texels and rows of 16. Code 65 falls in column 65 % 28 = 9 and
    // row 65 / 28 = 2, so left is 81, top is 32 and the block fills x 82 to 87 and y 33 to 45.
    // Texture coordinates made for the text must follow the same grid.
    for (uint32_t c = 33; c < 128; ++c) {
        const uint32_t left = 9 * (c % 28), top = 16 * (c / 28);
        for (uint32_t y = top + 1; y < top + 14; ++y)
            for (uint32_t x = left + 1; x < left + 7; ++x) image[y * pitch + x] = 0xFF;
    }
}

}  // namespace

bool Z3D_DebugText::CreateDeviceResources(Z3D_Device* device) {
    if (!device || !device->D3D()) return false;
    Z3D_TextureDesc d;
    d.flags = Z3D_TextureDesc::Sampled;
    d.width = d.height = 256;
    d.format = Z3D_TextureDesc::Pack(1, 1, 1, 18);  // L8
    font_ = Z3D_CreateGpuTexture(d);
    Z3D_LockRecord r;
    if (font_ && font_->Lock(r)) {
        FillGlyphImage(static_cast<uint8_t*>(r.data), r.rowPitch);
        font_->Unlock(r);
    }
    vertices_ = Z3D_CreateVertexBuffer(BufferBytes, 3);
    // The declaration is built only while there is none, so a repeated call keeps the one already
    // finalized.
    if (!declaration_) {
        declaration_ = new Z3D_VertexDeclBuilder;
        // Each offset follows from the sizes before it: the Float2 position takes 8 bytes and each
        // UByte4N colour 4, giving 8, 12 and 16. A change to the members of Z3D_DebugTextVertex
        // has to be repeated here, or the shader reads the wrong bytes.
        const struct {
            uint32_t offset, type, usage, index;
        } elements[] = {{0, Z3D_DeclFloat2, Z3D_UsagePosition, 0},
                        {8, Z3D_DeclUByte4N, Z3D_UsageColor, 0},
                        {12, Z3D_DeclUByte4N, Z3D_UsageColor, 1},
                        {16, Z3D_DeclShort2N, Z3D_UsageTexCoord, 0}};
        for (const auto& d : elements) {
            Z3D_VertexElement e;
            e.Set(0, d.offset, d.type, d.usage, d.index);
            declaration_->AddElement(e);
        }
        declaration_->vertexSize = uint8_t(sizeof(Z3D_DebugTextVertex));
        declaration_->Finalize();
    }
    auto* ref = new Z3D_ShaderRef;
    const uint8_t effect = Z3D_FindEffect("system\\system.fx");
    // The four zeros are the vertex and pixel define masks, so the technique is taken without any
    // defines.
    ref->Set(effect, Z3D_FindTechnique(effect, "tech_debug_text"), 0, 0, 0, 0);
    shaders_ = ref;
    Z3D_BlendDesc blend;
    blend.SetColorBlend(0, 4, 5, 0);  // source alpha, inverse source alpha, add
    blend.SetEnabled(true);
    blend_ = device->States().GetBlendState(blend);
    depthStencil_ = device->States().GetDepthStencilState(Z3D_DepthStencilDesc(false, false));
    sampler_ = device->States().GetSamplerState(Z3D_SamplerDesc{});
    return font_ && vertices_ && vertices_->Buffer() && Declaration();
}

IDirect3DVertexDeclaration9* Z3D_DebugText::Declaration() const {
    return declaration_ ? declaration_->Declaration() : nullptr;
}

// Pointers are cleared as they are released, so a second call does nothing and DrawOnDevice, which
// tests vertices_, falls back to its discarding path.
void Z3D_DebugText::ReleaseDeviceResources() {
    if (font_) font_->DropReference();
    font_ = nullptr;
    if (vertices_) vertices_->DropReference();
    vertices_ = nullptr;
    delete declaration_;
    declaration_ = nullptr;
    // The cast restores the type the object was created with, which delete needs.
    delete static_cast<Z3D_ShaderRef*>(shaders_);
    shaders_ = nullptr;
    // The state objects belong to the device's state caches.
    blend_ = nullptr;
    depthStencil_ = nullptr;
    sampler_ = nullptr;
}

void Z3D_DebugText::DrawOnDevice(Z3D_Device* device) {
    // When the overlay cannot be drawn, Draw still runs over a 1 x 1 area with a callback that
    // discards its batches, so nothing reaches the device.
    if (!enabled || !device || !device->D3D() || !vertices_ || !vertices_->Buffer()) {
        Draw(1.0f, 1.0f, [](const Z3D_DebugTextVertex*, uint32_t) {});
        return;
    }
    // The lines are laid out over the viewport the scene was drawn in.
    Z3D_GpuTexture* back = device->MainTargets().colors[0].texture;
    // The fallback of 1 keeps the divisions in the projection below defined when there is no back
    // buffer texture.
    float width = back ? float(back->desc.width) : 1.0f, height = back ? float(back->desc.height) : 1.0f;
    const Z3D_Viewport16 viewport = device->CurrentViewport();
    // The viewport is all zero until one has been sent, and then the full target size stands.
    // Otherwise the smaller size wins: a 1280 x 720 viewport in a 1920 x 1080 target lays the text
    // out over 1280 x 720.
    if (viewport.width && viewport.height) {
        width = std::min(width, float(viewport.width));
        height = std::min(height, float(viewport.height));
    }
    // Device state is set with the first batch only. Later batches of the same call reuse it, and
    // a call that yields no batch leaves the device state as it was.
    bool bound = false;
    Draw(width, height, [&](const Z3D_DebugTextVertex* batch, uint32_t triangles) {
        if (!bound) {
            // The main targets whole would reset the viewport: the scene's again.
            device->SetRenderTargetSet(nullptr);
            if (viewport.width && viewport.height) device->SetViewport(viewport);
            device->SetDepthStencilState(depthStencil_);
            device->SetBlendState(blend_);
            device->SetDeclaration(Declaration());
            const auto* ref = static_cast<const Z3D_ShaderRef*>(shaders_);
            device->SetShaders(ref->vertex, ref->pixel);
            if (device->CullMode() != 0) device->SetCullMode(0);
            // Pixels (y up) to clip space, as transposed rows.
            const float projection[16] = {2.0f / width, 0, 0, -1, 0, 2.0f / height, 0, -1, 0, 0, 1, 0, 0, 0, 0, 1};
            // Each group of four floats fills one register. For a width of 1280, x = 0 gives -1, x
            // = 640 gives 0 and x = 1280 gives 1; y works the same way, with 0 at the bottom edge.
            device->SetVertexShaderConstants(0, projection, 4);
            device->SetTexture(0, font_);
            if (device->BoundSampler(0) != sampler_) device->SetSamplerState(0, sampler_);
            device->SetStreamSource(0, vertices_->Buffer(), sizeof(Z3D_DebugTextVertex), 0);
            bound = true;
        }
        void* data = nullptr;
        const uint32_t bytes = triangles * 3 * uint32_t(sizeof(Z3D_DebugTextVertex));
        // Every batch is written at offset 0. The discard lock makes that possible, since the
        // driver supplies new storage while earlier draws may still read the old contents. A batch
        // larger than the buffer, or one whose lock fails, is skipped.
        if (bytes > BufferBytes || !vertices_->Lock(&data, 0, bytes, Z3D_LockDiscard)) return;
        std::memcpy(data, batch, bytes);
        vertices_->Unlock();
        device->D3D()->DrawPrimitive(D3DPT_TRIANGLELIST, 0, triangles);
    });
}

bool Z3D_Device::CreateDebugText() {
    if (!g_Z3DDebugText) g_Z3DDebugText = new Z3D_DebugText;
    // The object stays in place even when this returns false; DrawOnDevice checks for the vertex
    // buffer itself.
    return g_Z3DDebugText->CreateDeviceResources(this);
}

void Z3D_Device::DestroyDebugText() {
    if (!g_Z3DDebugText) return;
    g_Z3DDebugText->ReleaseDeviceResources();
    delete g_Z3DDebugText;
    g_Z3DDebugText = nullptr;
}
