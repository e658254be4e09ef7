// The self-illumination, post-process mask, LDR bloom and refraction
// materials on the real device with the demo's shaders: the emissive
// colour lights a face no light reaches, the mask writes its switches only
// into the channels its modes open, the glow source is its texture times
// its colour, the distortion is its map's signed offset by its strength.

#include <gtest/gtest.h>

#include "MaterialQuadKit.h"
#include "render/materials/ScreenEffectMaterials.h"
#include "render/materials/SelfIllumRelief.h"

namespace {

using materialquad::Near;

// Readies the four templates around each test. The base SetUp runs first and the base TearDown
// last, so the templates are resolved and reinitialised while the base fixture is still set up.
// The templates come from accessor functions and are not owned by the fixture, which is why
// TearDown has to call Init on them.
class ScreenMaterialsDevice : public materialquad::MaterialQuadTest {
protected:
    void SetUp() override {
        MaterialQuadTest::SetUp();
        for (Z3D_MaterialTemplate* t : {&Z3D_SelfIllumTemplate(), &Z3D_PostProcessMaskTemplate(), &Z3D_LDRBloomTemplate(),
                                       &Z3D_RefractionTemplate()}) {
            t->ResolveShaders();
            // A fatal failure here ends SetUp, and gtest then skips the test body but still runs
            // TearDown.
            ASSERT_NE(t->effectId, Z3D_MaterialTemplate::Unresolved);
        }
    }
    void TearDown() override {
        for (Z3D_MaterialTemplate* t : {&Z3D_SelfIllumTemplate(), &Z3D_PostProcessMaskTemplate(), &Z3D_LDRBloomTemplate(),
                                       &Z3D_RefractionTemplate()})
            t->Init();
        MaterialQuadTest::TearDown();
    }
};

// The left half of the diffuse picture is red and the right half green, so each row expects those
// colours scaled by mask colour, intensity and mask texture. A factor of 0.5 turns 255 into 127.5,
// written as 0x80; the grey mask gives the same, as 0x80 / 255 is about 0.5. One material serves
// all rows, so each row must set every input that varies.
TEST_F(ScreenMaterialsDevice, SelfIlluminationLightsAnUnlitFaceByItsMaskColourAndIntensity) {
    auto* m = new Z3D_SelfIllumMaterial;
    m->diffuse = diffuse;
    m->uv.mode = 0;
    struct Row {
        const char* what;
        uint32_t useMask;
        float mask, intensity;
        uint32_t left, right;
    } rows[] = {
        {"full own light", 0, 1.0f, 1.0f, 0xFF0000, 0x00FF00},
        {"half the mask colour", 0, 0.5f, 1.0f, 0x800000, 0x008000},
        {"half the intensity", 0, 1.0f, 0.5f, 0x800000, 0x008000},
        {"no own light: black", 0, 1.0f, 0.0f, 0x000000, 0x000000},
        {"the mask texture scales it", 1, 1.0f, 1.0f, 0x800000, 0x008000},
    };
    // A mask texture of half grey.
    Z3D_Texture* maskTexture = Wrap(Picture(2, 2, {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u}), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m->useMask = row.useMask;
        m->mask = row.useMask ? maskTexture : nullptr;
        for (int k = 0; k < 3; ++k) m->maskColour[k] = row.mask;
        m->intensity = row.intensity;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
    }
    // The pass is looked at only after the draws, and the fatal check guards the dereference that
    // follows.
    ASSERT_NE(m->passes[0], nullptr);
    EXPECT_EQ(m->passes[0]->blend, r->GetBlendState(27));
    // Both textures were made outside the material, so they are detached before Destroy and it
    // holds no pointer to them.
    m->diffuse = m->mask = nullptr;
    m->Destroy(false);
}

// A mode of 0 leaves its channel alone, 1 sets it to FF and 2 clears it to 00, with the three
// modes standing for red, green and blue. Over the grey 0x808080, modes 1, 2, 0 therefore give FF,
// 00 and an untouched 80. The grey start is what makes an untouched channel differ from both a set
// and a cleared one.
TEST_F(ScreenMaterialsDevice, TheMaskWritesItsSwitchesIntoTheChannelsItsModesOpen) {
    const uint32_t grey[4] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
    struct Row {
        const char* what;
        uint32_t first, second, third, on;
        uint32_t colour;
    } rows[] = {
        {"set red, clear green", 1, 2, 0, 1, 0xFF0080},
        {"the third switch is blue", 0, 0, 1, 1, 0x8080FF},
        {"clear red, set green, clear blue", 2, 1, 2, 1, 0x00FF00},
        {"nothing to change", 0, 0, 0, 1, 0x808080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* m = new Z3D_PostProcessMaskMaterial;
        m->modes[0] = row.first;
        m->modes[1] = row.second;
        m->modes[2] = row.third;
        const auto [left, right] = Draw(*m, grey);
        EXPECT_TRUE(Near(left, row.colour)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.colour)) << std::hex << right;
        m->Destroy(false);
    }
}

// Intensity 0.5 halves the red and green halves to 0x80. With the texture switched off the same
// factor acts on white and gives 0x808080, though m->texture is still set, so the switch decides
// and not the pointer.
TEST_F(ScreenMaterialsDevice, TheGlowSourceIsItsTextureTimesItsColour) {
    auto* m = new Z3D_LDRBloomMaterial;
    m->texture = diffuse;
    m->useTexture = 1;
    m->uv.mode = 0;
    m->intensity = 0.5f;
    // Not const, unlike in the other tests, because std::tie assigns the second draw to the same
    // two names.
    auto [left, right] = Draw(*m);
    EXPECT_TRUE(Near(left, 0x800000)) << std::hex << left;
    EXPECT_TRUE(Near(right, 0x008000)) << std::hex << right;
    m->useTexture = 0;  // the default white texture
    std::tie(left, right) = Draw(*m);
    EXPECT_TRUE(Near(left, 0x808080)) << std::hex << left;
    m->texture = nullptr;
    m->Destroy(false);
}

// Offsets are stored around 0.5, so 0x80 means none. At strength 0.2 the red half, with offset +1
// in x and -1 in y, gives 0.5 + 0.5 * 0.2 = 0.6, or 0x99, in red and 0.4, or 0x66, in green; the
// green half swaps the two. Blue stays 0. The mask picture is black in its left column and white
// in its right, so only the right half keeps its offset.
TEST_F(ScreenMaterialsDevice, TheDistortionIsItsMapsSignedOffsetByStrengthAndMask) {
    // The map's red half pushes right and up (+x, -y), its green half the other way.
    Z3D_Texture* halves = Wrap(Picture(2, 2, {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}), 0);
    struct Row {
        const char* what;
        float strength;
        Z3D_Texture* mask;
        uint32_t left, right;
    } rows[] = {
        {"a fifth of the offset", 0.2f, nullptr, 0x996600, 0x669900},
        {"no strength: no offset", 0.0f, nullptr, 0x808000, 0x808000},
        {"the mask keeps its white half", 0.2f, halves, 0x808000, 0x669900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto* m = new Z3D_RefractionMaterial;
        m->refraction = diffuse;
        m->uv.mode = m->maskUv.mode = 0;
        m->strength = row.strength;
        m->mask = row.mask;
        // The switch follows the pointer, so the rows without a mask draw with it off.
        m->useMask = row.mask != nullptr;
        const auto [left, right] = Draw(*m);
        EXPECT_TRUE(Near(left, row.left)) << std::hex << left;
        EXPECT_TRUE(Near(right, row.right)) << std::hex << right;
        // The diffuse picture is used again by the next row, so the material lets go of it before
        // it is destroyed.
        m->refraction = m->mask = nullptr;
        m->Destroy(false);
    }
}

}  // namespace
