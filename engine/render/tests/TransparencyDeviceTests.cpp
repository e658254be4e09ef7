// The vertex-lit transparency on the real device with the demo's shaders:
// its texture times its colour blends over what the target held by the
// colour's alpha, lit by the sun per vertex plus the second colour, or unlit.

#include <gtest/gtest.h>

#include "MaterialQuadKit.h"
#include "render/device/RenderPresets.h"
#include "render/materials/Transparency.h"

namespace {

using materialquad::Near;

class TransparencyDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        Z3D_VertexLitTransparencyTemplate().ResolveShaders();
        ASSERT_NE(Z3D_VertexLitTransparencyTemplate().effectId, Z3D_MaterialTemplate::Unresolved);
        material->diffuse = diffuse;
        material->colour[3] = 0.5f;
        // No transform: the quad's own coordinates.
        material->diffuseUv.mode = material->detailUv.mode = 0;
    }
    void TearDown() override {
        material->Destroy(false);
        Z3D_VertexLitTransparencyTemplate().Init();
        MaterialQuadTest::TearDown();
    }
    // The sun of forward-lit vertices: colour c99, towards it c100.
    void Sun(float sun, float towardZ) {
        const float k[2][4] = {{sun, sun, sun, 0}, {0, 0, towardZ, 0}};
        device->SetVertexShaderConstants(99, k[0], 2);
    }

    Z3D_VertexLitTransparencyMaterial* material = new Z3D_VertexLitTransparencyMaterial;
};

TEST_F(TransparencyDevice, TheTexturedColourBlendsOverTheTargetByItsAlphaLitPerVertexOrUnlit) {
    const uint32_t blue[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    struct Row {
        const char* what;
        uint32_t unlit;
        float sun, toward, second;
        uint32_t left, right;
    } rows[] = {
        {"lit, the sun on the normal", 0, 1, 1, 0, 0x800080, 0x008080},
        {"lit, the sun behind: the second colour alone", 0, 1, -1, 0.5f, 0x400080, 0x004080},
        {"lit, the sun behind, no second colour", 0, 1, -1, 0, 0x000080, 0x000080},
        {"unlit whatever the sun", 1, 1, -1, 0, 0x800080, 0x008080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        material->unlit = row.unlit;
        for (int k = 0; k < 3; ++k) material->secondColour[k] = row.second;
        Sun(row.sun, row.toward);
        const auto [left, right] = Draw(*material, blue);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // Blend mode 1 draws with the predefined state 18.
    ASSERT_NE(material->passes[0], nullptr);
    EXPECT_EQ(material->passes[0]->blend, r->GetBlendState(18));
    EXPECT_NE(r->GetBlendState(18), nullptr);
}

}  // namespace
