#pragma once

// A material's pass drawn on the real device over one quad that covers the
// whole target and faces the camera: position (clip space), texture
// coordinate and normal in bytes, as geometries pack them for the
// materials' vertex shaders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "DeviceKit.h"
#include "render/device/Buffers.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/PacketDrawer.h"
#include "render/device/ShaderCache.h"
#include "render/device/ShaderData.h"
#include "render/device/VertexDecl.h"
#include "render/materials/BasicOpaque.h"
#include "render/materials/Material.h"

namespace materialquad {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kGrey = 0xFF808080u;

inline bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
    return true;
}

// Whether the shader data holds both shaders for the pass's define masks:
// the cache finds only a variant whose masks match exactly.
inline bool HasShaders(const Z3D_PassPacket& p) {
    Z3D_ShaderSystem* system = Z3D_ShaderSystem::Get();
    if (!system || !system->Cache()) return false;
    uint32_t w[4];
    for (int k = 0; k < 4; ++k) w[k] = p.orDefines[k] & p.andDefines[k];
    const Z3D_ShaderPair pair =
        system->Cache()->FindShaders(Z3D_MakeShaderKey(p.effect, p.technique, w[0], w[1], w[2], w[3]));
    return pair.vertex && static_cast<Z3D_GpuVertexShader*>(pair.vertex)->Shader() && pair.pixel &&
           static_cast<Z3D_GpuPixelShader*>(pair.pixel)->Shader();
}

// A quad as geometries pack it for the materials' vertex shaders:
// position (float), texture coordinate and the normal in bytes. Call
// Make with ASSERT_NO_FATAL_FAILURE; Release before the device goes.
struct Quad {
    struct Vertex {
        float x, y, z, u, v;
        uint32_t normal;
    };
    static constexpr uint32_t kTowardsCamera = 0x00FF8080u;  // (0, 0, 1)

    void Make(const std::vector<Vertex>& corners) {
        ASSERT_NO_FATAL_FAILURE(devicekit::MakeBuffers(corners, {0, 1, 2, 2, 1, 3}, vb, ib));
        Z3D_VertexElement e;
        e.Set(0, 0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        decl->AddElement(e);
        e.Set(0, 12, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
        decl->AddElement(e);
        e.Set(0, 20, Z3D_DeclUByte4N, Z3D_UsageNormal, 0);
        decl->AddElement(e);
        ASSERT_NE(decl->Finalize(), nullptr);
        mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
        ASSERT_NE(mesh, nullptr);
        mesh->SetTransform(mth::Matrix4::Identity());
        mesh->materialDeclaration = mesh->depthDeclaration = decl;
    }
    // Two triangles of another packet drawn instead of the quad's own:
    // its first stream, indices, draw constant and declaration.
    void Borrow(const Z3D_MeshPacket& built) {
        Z3D_RenderPacket* b = built.render;
        ASSERT_TRUE(b && b->streamCount >= 1);
        source = b->Streams()[0];
        sourceIndices = b->indices;
        sourceVertices = b->vertexCount;
        std::memcpy(parameters, b->parameters, sizeof parameters);
        mesh->materialDeclaration = mesh->depthDeclaration = built.materialDeclaration;
    }
    // The mesh packet drawing the quad with the pass for the views of the
    // layer mask (a new render packet each time: the old one holds the
    // pass it was given).
    Z3D_MeshPacket* With(Z3D_PassPacket* pass, uint32_t layers = 1) {
        Z3D_RenderPacket::Release(render);
        render = Z3D_RenderPacket::Create(1, 1, 1);
        EXPECT_NE(render, nullptr);
        if (!render) return nullptr;
        if (source.buffer) {
            render->AddStream(source.buffer, source.stride, source.offset);
            render->indices = sourceIndices;
            render->vertexCount = sourceVertices;
            std::memcpy(render->parameters, parameters, sizeof parameters);
        } else {
            render->AddStream(vb, sizeof(Vertex), 0);
            render->indices = ib;
            render->vertexCount = 4;
        }
        mesh->render = render;
        EXPECT_TRUE(render->AddDrawEntry(0, 2, 0, 1, layers, true, false, 1.0f));
        EXPECT_TRUE(render->AddPassEntry(layers, pass));
        return mesh;
    }
    void Release() {
        Z3D_RenderPacket::Release(render);
        Z3D_MeshPacket::Release(mesh);
        if (vb) vb->DropReference();
        if (ib) ib->DropReference();
        delete decl;
        render = nullptr;
        mesh = nullptr;
        vb = nullptr;
        ib = nullptr;
        decl = nullptr;
    }

    Z3D_VertexBuffer* vb = nullptr;
    Z3D_IndexBuffer* ib = nullptr;
    Z3D_VertexDeclBuilder* decl = new Z3D_VertexDeclBuilder;
    Z3D_RenderPacket* render = nullptr;
    Z3D_MeshPacket* mesh = nullptr;
    Z3D_RenderPacket::Stream source{};
    Z3D_IndexBuffer* sourceIndices = nullptr;
    uint32_t sourceVertices = 0;
    float parameters[4] = {};
};

// The material's first pass, of the count it gives, freshly built.
inline Z3D_PassPacket* FirstPass(Z3D_Material& material, uint32_t passCount = 1) {
    material.InvalidatePasses();
    Z3D_PassPacket* passes[4] = {};
    uint32_t masks[4] = {};
    EXPECT_EQ(material.GetPasses(passes, masks, 4), passCount);
    return passes[0];
}

class MaterialQuadTest : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        const uint32_t n = Quad::kTowardsCamera;
        ASSERT_NO_FATAL_FAILURE(
            quad.Make({{-1, 1, 0.5f, 0, 0, n}, {1, 1, 0.5f, 1, 0, n}, {-1, -1, 0.5f, 0, 1, n}, {1, -1, 0.5f, 1, 1, n}}));
        Z3D_DepthStencilDesc noDepth(false, false);
        view.depthStencil = device->States().GetDepthStencilState(noDepth);
        view.layerMask = 1;
        // Left column red, right column green.
        diffuse = Wrap(Picture(2, 2, {kRed, kGreen, kRed, kGreen}), 0);
    }
    void TearDown() override {
        quad.Release();
        device->ApplyDefaultState();
        RendererDeviceTest::TearDown();
    }
    // The colours of the quad's left and right halves (0xRRGGBB) over a
    // target cleared to the colour; the material's first pass is drawn, of
    // the count it gives.
    std::pair<uint32_t, uint32_t> Draw(Z3D_Material& material, const uint32_t clear[4] = nullptr,
                                       uint32_t passCount = 1) {
        device->SetRenderTargetSet(nullptr);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x31, clear ? clear : black, 1.0f, 0);
        Z3D_MeshPacket* mesh = quad.With(FirstPass(material, passCount));
        if (!mesh) return {};
        drawer.DrawMaterial(view, mesh);
        return Halves(BackBuffer());
    }
    // The material's first pass drawn into three targets at once, as into
    // the G-buffer: the halves of each target with their alpha.
    std::vector<std::pair<uint32_t, uint32_t>> DrawTargets(Z3D_Material& material) {
        Z3D_GpuTexture* targets[3] = {Target(kWidth, kHeight), Target(kWidth, kHeight), Target(kWidth, kHeight)};
        Z3D_RenderTargetSet set;
        Z3D_ClearRenderTargetSet(set);
        for (uint32_t i = 0; i < 3; ++i) set.SetColorTarget(i, targets[i], 0, 0);
        set.SetDepthTarget(device->MainTargets().depth);
        device->SetRenderTargetSet(&set);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x3F, black, 1.0f, 0);
        r->SetBlendState(0);  // as the G-buffer pass draws
        if (Z3D_MeshPacket* mesh = quad.With(FirstPass(material))) drawer.DrawMaterial(view, mesh);
        device->SetRenderTargetSet(nullptr);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (Z3D_GpuTexture* t : targets) {
            out.push_back(Halves(t, 0xFFFFFFFFu));
            t->DropReference();
        }
        return out;
    }
    // A view depth (one float a texel, as the world viewer keeps its
    // water's depth): the left half at one depth, the right at another;
    // wide, for samplers filter over the border.
    static Z3D_GpuTexture* DepthHalves(float left, float right) {
        constexpr uint32_t kSide = 16;
        Z3D_GpuTexture* t = Plain(kSide, kSide, 4);
        Z3D_LockRecord lock;
        if (t && t->Lock(lock)) {
            float row[kSide];
            for (uint32_t x = 0; x < kSide; ++x) row[x] = x < kSide / 2 ? left : right;
            for (uint32_t y = 0; y < kSide; ++y)
                std::memcpy(static_cast<uint8_t*>(lock.data) + y * lock.rowPitch, row, sizeof row);
            t->Unlock(lock);
        }
        return t;
    }
    // The colours at the middle of the target's left and right halves.
    std::pair<uint32_t, uint32_t> Halves(Z3D_GpuTexture* target, uint32_t keep = 0xFFFFFF) {
        const std::vector<uint32_t> px = Pixels(target);
        EXPECT_EQ(px.size(), size_t(kWidth) * kHeight);
        if (px.size() != size_t(kWidth) * kHeight) return {};
        const uint32_t y = kHeight / 2;
        return {px[y * kWidth + kWidth / 4] & keep, px[y * kWidth + 3 * kWidth / 4] & keep};
    }

    Quad quad;
    Z3D_PassView view;
    Z3D_PacketDrawer drawer;
    Z3D_Texture* diffuse = nullptr;
};

// The quad test with the plain opaque material's shaders resolved and a
// material of that kind to draw with.
class BasicOpaqueQuadTest : public MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_BasicOpaqueTemplate().ResolveShaders();
        ASSERT_NE(Z3D_BasicOpaqueTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
    }
    void TearDown() override {
        material->Destroy(false);
        Z3D_BasicOpaqueTemplate().Init();
        MaterialQuadTest::TearDown();
    }

    Z3D_BasicOpaqueMaterial* material = new Z3D_BasicOpaqueMaterial;
};

}  // namespace materialquad
