// BasicOpaque on the real device with the demo's shaders: a quad drawn with
// its pass shows its texture times its colour, lit in forward mode, as the
// surface in G-buffer mode, with its detail blended in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "render/Buffers.h"
#include "render/GeometryBuffers.h"
#include "render/PacketDrawer.h"
#include "render/VertexDecl.h"
#include "render/materials/BasicOpaque.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kGrey = 0xFF808080u;

// One quad over the whole target, facing the camera: position (clip
// space), texture coordinate and normal, as the opaque vertex shader reads.
class BasicOpaqueDevice : public devicekit::RendererDeviceTest {
protected:
    void SetUp() override {
        RendererDeviceTest::SetUp();
        struct Vertex {
            float x, y, z, u, v, nx, ny, nz;
        };
        const std::vector<Vertex> vertices = {{-1, 1, 0.5f, 0, 0, 0, 0, 1},
                                              {1, 1, 0.5f, 1, 0, 0, 0, 1},
                                              {-1, -1, 0.5f, 0, 1, 0, 0, 1},
                                              {1, -1, 0.5f, 1, 1, 0, 0, 1}};
        ASSERT_NO_FATAL_FAILURE(devicekit::MakeBuffers(vertices, {0, 1, 2, 2, 1, 3}, vb, ib));
        Z3D_VertexElement e;
        e.Set(0, 0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        decl->AddElement(e);
        e.Set(0, 12, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
        decl->AddElement(e);
        e.Set(0, 20, Z3D_DeclFloat3, Z3D_UsageNormal, 0);
        decl->AddElement(e);
        ASSERT_NE(decl->Finalize(), nullptr);
        mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
        ASSERT_NE(mesh, nullptr);
        mesh->SetTransform(mth::Matrix4::Identity());
        mesh->materialDeclaration = mesh->depthDeclaration = decl;
        Z3D_DepthStencilDesc noDepth(false, false);
        view.depthStencil = device->States().GetDepthStencilState(noDepth);
        view.layerMask = 1;
        Z3D_BasicOpaqueTemplate().ResolveShaders();
        ASSERT_NE(Z3D_BasicOpaqueTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        // Left column red, right column green.
        diffuse = Wrap(Picture(2, 2, {kRed, kGreen, kRed, kGreen}), 0);
    }
    void TearDown() override {
        material->Destroy(false);
        Z3D_RenderPacket::Release(render);
        Z3D_MeshPacket::Release(mesh);
        device->ApplyDefaultState();
        vb->DropReference();
        ib->DropReference();
        delete decl;
        Z3D_BasicOpaqueTemplate().Init();
        RendererDeviceTest::TearDown();
    }
    // The colours of the quad's left and right halves (0xRRGGBB).
    std::pair<uint32_t, uint32_t> Draw() {
        device->SetRenderTargetSet(nullptr);
        const uint32_t black[4] = {0, 0, 0, 0};
        device->Clear(0x31, black, 1.0f, 0);
        material->InvalidatePasses();
        Z3D_PassPacket* passes[4] = {};
        uint32_t masks[4] = {};
        EXPECT_EQ(material->GetPasses(passes, masks, 4), 1u);
        // A new packet each time: the old one holds the pass it was given.
        Z3D_RenderPacket::Release(render);
        render = Z3D_RenderPacket::Create(1, 1, 1);
        EXPECT_NE(render, nullptr);
        if (!render) return {};
        render->AddStream(vb, 32, 0);
        render->indices = ib;
        render->vertexCount = 4;
        mesh->render = render;
        EXPECT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
        EXPECT_TRUE(render->AddPassEntry(1, passes[0]));
        drawer.DrawMaterial(view, mesh);
        const std::vector<uint32_t> px = Pixels(BackBuffer());
        const uint32_t y = kHeight / 2;
        return {px[y * kWidth + kWidth / 4] & 0xFFFFFF, px[y * kWidth + 3 * kWidth / 4] & 0xFFFFFF};
    }
    // The sun (colour c24, towards it c25) and ambient colour (c26) of
    // forward-lit materials.
    void Light(float sun, float towardZ, float ambient) {
        const float k[3][4] = {{sun, sun, sun, 0}, {0, 0, towardZ, 0}, {ambient, ambient, ambient, 0}};
        device->SetPixelShaderConstants(24, k[0], 3);
    }

    Z3D_VertexBuffer* vb = nullptr;
    Z3D_IndexBuffer* ib = nullptr;
    Z3D_VertexDeclBuilder* decl = new Z3D_VertexDeclBuilder;
    Z3D_RenderPacket* render = nullptr;
    Z3D_MeshPacket* mesh = nullptr;
    Z3D_PassView view;
    Z3D_PacketDrawer drawer;
    Z3D_Texture* diffuse = nullptr;
    Z3D_BasicOpaqueMaterial* material = new Z3D_BasicOpaqueMaterial;
};

bool Near(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > 2) return false;
    return true;
}

TEST_F(BasicOpaqueDevice, TheTextureTimesTheColourShowsLitInForwardModeAndAsTheSurfaceInTheGBuffer) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.color[0] = 0.5f;  // red halved
    material->blocks.diffuse.colorMul = 1.0f;
    struct Row {
        const char* what;
        uint32_t forward;
        float sun, toward, ambient;
        uint32_t left, right;
    } rows[] = {
        {"forward, ambient only", 1, 0, 0, 1, 0x800000, 0x00FF00},
        {"forward, the sun on the normal", 1, 1, 1, 0, 0x800000, 0x00FF00},
        {"forward, the sun behind", 1, 1, -1, 0, 0, 0},
        {"forward, half the ambient", 1, 0, 0, 0.5f, 0x400000, 0x008000},
        {"G-buffer, unlit", 0, 0, 0, 0, 0x800000, 0x00FF00},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        r->forwardShading = row.forward;
        Light(row.sun, row.toward, row.ambient);
        const auto [left, right] = Draw();
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // Without its texture the default white one shows the colour alone.
    material->blocks.diffuse.useDiffuse = 0;
    r->forwardShading = 0;
    const auto [left, right] = Draw();
    EXPECT_TRUE(Near(left, 0x80FFFF)) << std::hex << left;
    EXPECT_TRUE(Near(right, 0x80FFFF)) << std::hex << right;
    r->forwardShading = 0;
}

TEST_F(BasicOpaqueDevice, TheDetailTextureBlendsInByItsIntensity) {
    material->blocks.diffuse.texture = diffuse;
    material->blocks.diffuse.detail = Wrap(Picture(2, 2, {kGrey, kGrey, kGrey, kGrey}), 0);
    r->forwardShading = 0;
    for (float intensity : {0.0f, 0.5f, 1.0f}) {
        material->blocks.diffuse.detailIntensity = intensity;
        const auto [left, right] = Draw();
        // Red times (1 - i + i x grey).
        const uint32_t level = uint32_t(255.0f * (1.0f - intensity + intensity * 128.0f / 255.0f) + 0.5f);
        EXPECT_TRUE(Near(left, level << 16)) << intensity << " " << std::hex << left;
        EXPECT_TRUE(Near(right, level << 8)) << intensity << " " << std::hex << right;
    }
}

}  // namespace
