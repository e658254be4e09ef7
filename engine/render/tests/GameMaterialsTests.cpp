// The game's material classes: stored forms from bytes built by their
// layouts (every version boundary, both byte orders), and their passes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MaterialEffectKit.h"
#include "MaterialLoadKit.h"
#include "core/GrowArray.h"
#include "core/com/ClassManager.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/scene/TextureRegistry.h"
#include "render/materials/Material.h"
#include "render/materials/game/TolmFakeMaterials.h"
#include "render/materials/game/TolmObjectMaterials.h"
#include "render/materials/game/TolmWorldMaterials.h"
#include "testing/BigFileBuilder.h"

namespace {

using materialload::KeyOf;
using qeltest::Bytes;
using qeltest::ResourceBuilder;

using GameMaterials = materialload::MaterialReadTest;

// Water: slot keys and floats, the old gap, then each block by version.
Bytes TolmWaterData(uint32_t v, bool big) {
    // The builder writes every word in the requested byte order, so one layout serves both kinds
    // of file.
    ResourceBuilder b(big);
    b.U32(v);
    // Three slots up to version 3, five from 4 and six from 13. Keys and floats use the same
    // count, so a wrong one would shift everything behind it.
    const uint32_t n = v >= 13 ? 6 : v >= 4 ? 5 : 3;
    for (uint32_t i = 0; i < n; ++i) b.U32(0x800 + i);
    if (v >= 1)
        for (uint32_t i = 0; i < n; ++i) b.F32(2.0f).F32(3.0f).F32(4.0f).F32(5.0f);
    // Filler that the loader has to step over. If it were taken for a field, the odd value would
    // turn up there and the end position would not match.
    if (v >= 2 && v <= 4)
        for (int i = 0; i < 4; ++i) b.U32(0xDEADBEEF);
    // From here each block has its own number, different from the material's default, so the test
    // can tell a stored value from one that was left alone.
    if (v >= 3) b.F32(1).F32(1).F32(1).F32(1);
    if (v >= 5) b.F32(9).F32(9).F32(9).F32(9);
    if (v >= 6) b.F32(8).F32(8).F32(8).F32(8);
    if (v >= 7) b.F32(7);
    if (v >= 8) b.F32(6).F32(6).F32(6).F32(6);
    if (v >= 9) b.F32(5).F32(5);
    if (v >= 10) b.F32(4);
    if (v >= 11) b.F32(3).F32(3);
    if (v >= 12) b.F32(2).F32(2);
    if (v >= 13) b.F32(1).F32(1);
    // Version 14 adds no data of its own; its bytes differ from version 13 only in the version
    // word.
    if (v >= 15) b.U32(0).F32(0.5f).F32(0.5f);
    return b.Payload();
}

TEST_F(GameMaterials, TolmWaterCarriesTheKeysAndBlocksOfItsVersion) {
    // Taken from both sides of the steps in slot count, 3 and 4 as well as 12 and 13, with version
    // 14 as the one that adds nothing.
    for (uint32_t v : {0u, 3u, 4u, 5u, 12u, 13u, 14u, 15u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(v) + (big ? " big-endian" : ""));
            auto* m = new Z3D_TolmWaterMaterial;
            // The fixture's loader serves all rounds, so its list of requests is emptied before
            // each load to make the count below belong to this version.
            loader.loader.requests.clear();
            const Bytes data = TolmWaterData(v, big);
            uint32_t at = 0;
            EXPECT_TRUE(Load(*m, data, big, &at));
            // The loader must stop exactly at the end of the data. This catches a block that is
            // skipped or read twice even where no field shows it.
            EXPECT_EQ(at, data.size());
            const uint32_t n = v >= 13 ? 6 : v >= 4 ? 5 : 3;
            EXPECT_EQ(loader.loader.requests.size(), n);
            EXPECT_EQ(KeyOf(m->slots[n - 1].texture), 0x800 + n - 1);
            // Version 0 stores keys without floats, so the default of 1 has to remain; from
            // version 1 the fourth stored float, 5, takes its place.
            EXPECT_FLOAT_EQ(m->slots[0].values[3], v >= 1 ? 5.0f : 1.0f);
            EXPECT_FLOAT_EQ(m->f[0], v >= 5 ? 9.0f : 3.14f);
            EXPECT_FLOAT_EQ(m->g[0], v >= 6 ? 8.0f : 0.8f);
            EXPECT_FLOAT_EQ(m->h[3], v >= 8 ? 6.0f : 2500.0f);
            EXPECT_FLOAT_EQ(m->rangeK[1], v >= 13 ? 1.0f : 8000.0f);
            EXPECT_EQ(m->boolean, v >= 15 ? 0u : 1u);
            EXPECT_EQ(m->GetProvidedFlags(), 0x18000062u);
            Z3D_PassPacket* out[1] = {};
            uint32_t mask = 0;
            EXPECT_EQ(m->GetPasses(out, &mask, 1), 0u) << "the world viewer draws it";
            GrowArray resources(sizeof(void*), 8);
            m->CollectResources(resources);
            // Six entries for each version, although version 0 loads only three textures.
            EXPECT_EQ(resources.Count(), 6u) << "null slots listed too";
            m->Destroy(false);
        }
    }
}

// Unlike the water, the slots' floats are written from version 0 on. Versions 5 to 9 carry four
// words that later ones no longer have, so the blocks do not simply grow with the version.
Bytes VegetalData(uint32_t v) {
    ResourceBuilder b;
    b.U32(v);
    // The three parts make 0x41070000. Version 0 has no option word, so the material has to supply
    // its own.
    if (v >= 1) b.U32(0x40000000u | 0x70000u | 0x1000000u);
    const uint32_t n = v >= 9 ? 9 : v == 8 ? 3 : 2;
    for (uint32_t i = 0; i < n; ++i) b.U32(0x900 + i);
    for (uint32_t i = 0; i < n; ++i) b.F32(2).F32(2).F32(2).F32(2);
    if (v >= 1) b.F32(0.5f).F32(0.5f).F32(0.5f).F32(0.5f);
    if (v >= 2) b.F32(3).F32(3).F32(3).F32(3);
    if (v >= 5 && v <= 9) b.U32(1).U32(1).U32(1).U32(1);
    if (v >= 6) b.U32(1);
    if (v >= 7) b.F32(6);
    if (v >= 8)
        for (int i = 0; i < 8; ++i) b.F32(7);
    return b.Payload();
}

TEST_F(GameMaterials, TolmVegetalKeysAndOptionBitsByVersion) {
    struct Row {
        // The stored 0x41070000 survives unchanged only in the version 14 row. In the older ones
        // the mask 0x5ff8ffff clears bits 16 to 18, giving 0x41000000, and bit 16 is set again:
        // 0x41010000. Version 0 starts from 0x1310 and ends as 0x11310.
        uint32_t version, keys, options;
        // The block of threes is in the data from version 2, yet versions 7 to 9 expect 0: it has
        // to be read, for the end position must match, but it is not kept. Version 11 keeps it.
        float secondY;
    } rows[] = {
        {0, 2, ((0x1310u | 0x1300u) & 0x5ff8ffffu) | 0x10000u, 0},
        {7, 2, (0x41000000u & 0x5ff8ffffu) | 0x10000u, 0},
        {8, 3, (0x41000000u & 0x5ff8ffffu) | 0x10000u, 0},
        {9, 9, (0x41000000u & 0x5ff8ffffu) | 0x10000u, 0},
        {11, 9, (0x41000000u & 0x5ff8ffffu) | 0x10000u, 3},
        {14, 9, 0x41070000u, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        auto* m = new Z3D_TolmVegetalMaterial;
        loader.loader.requests.clear();
        const Bytes data = VegetalData(row.version);
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, data, false, &at));
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(loader.loader.requests.size(), row.keys);
        EXPECT_EQ(m->options, row.options);
        EXPECT_FLOAT_EQ(m->second[1], row.secondY);
        // Checks the first slot behind the stored ones. The condition also keeps the index in
        // range, since with nine keys there is no such slot.
        if (row.keys < 9) { EXPECT_FLOAT_EQ(m->slots[row.keys].values[0], 0.0f) << "slots past the stored ones cleared"; }
        m->Destroy(false);
    }
}

Bytes TerrainData(uint32_t v) {
    ResourceBuilder b;
    // The keys' last digit is the index of the texture they belong to, and they are not stored in
    // index order: 6 comes first, 0 last of this group. 0xAFF and 0xAFE are references that must
    // be read but not requested.
    b.U32(v).U32(0xA06).U32(0xAFF).U32(0xA02).U32(0xA03).U32(0xA04).U32(0xA05);
    if (v >= 2) b.U32(0xA08);
    if (v >= 4) b.U32(0xAFE).U32(0xA01);
    if (v >= 5) b.U32(0xA00);
    if (v >= 3)
        for (int i = 0; i < 32; ++i) b.F32(0.5f);
    // Eight words present only in versions 6 to 12; a loader that went on expecting them at 13
    // would run out of step.
    if (v >= 6 && v <= 12)
        for (int i = 0; i < 8; ++i) b.U32(0);
    if (v >= 8) b.F32(2).F32(2).F32(2).F32(2);
    if (v >= 9) b.F32(0.25f);
    if (v >= 10) b.U32(0xA07).F32(32.0f);
    // Neither word is 1, while the test expects the boolean to be 1: the value has to be converted
    // and not just copied.
    if (v >= 11) b.U32(0).U32(5);
    if (v >= 12) b.F32(3).F32(3).F32(3).F32(3);
    if (v >= 13) {
        b.U32(0x31);
        for (int i = 0; i < 16; ++i) b.F32(1);
    }
    // Stored from version 14 on, but the test expects these fours in the ranges only at version
    // 18. Versions 16, 17 and 18 have the same bytes apart from the version word, so what differs
    // between them is purely how the loader treats the values.
    if (v >= 14)
        for (int i = 0; i < 8; ++i) b.F32(4);
    if (v >= 15) b.F32(4).F32(4);
    if (v >= 16) b.F32(4);
    return b.Payload();
}

TEST_F(GameMaterials, TolmTerrainVersionsReplaceTheFirstRecordOptionBitsAndRanges) {
    struct Row {
        uint32_t version;
        // The stored 0.5 in the first record counts from version 7; at version 6 it is replaced by
        // 0.875. The two ranges hold 0.125 and 0.875 until version 18 accepts the stored 4.
        float record0, d8, d10;
        // The stored word is 0x31. Version 16 loses the bits 0x30 and keeps 0x01, version 17 keeps
        // them all, and versions before 13 store no options and expect 0.
        uint32_t options;
    } rows[] = {
        {1, 0.875f, 0.125f, 0.875f, 0},  {6, 0.875f, 0.125f, 0.875f, 0}, {7, 0.5f, 0.125f, 0.875f, 0},
        {16, 0.5f, 0.125f, 0.875f, 0x01}, {17, 0.5f, 0.125f, 0.875f, 0x31}, {18, 0.5f, 4.0f, 4.0f, 0x31},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        auto* m = new Z3D_TolmTerrainMaterial;
        loader.loader.requests.clear();
        const Bytes data = TerrainData(row.version);
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, data, false, &at));
        EXPECT_EQ(at, data.size());
        EXPECT_EQ(KeyOf(m->textures[6]), 0xA06u);
        EXPECT_EQ(KeyOf(m->textures[5]), 0xA05u);
        EXPECT_EQ(KeyOf(m->textures[1]), row.version >= 4 ? 0xA01u : 0u);
        EXPECT_EQ(KeyOf(m->textures[7]), row.version >= 10 ? 0xA07u : 0u);
        for (uint32_t key : loader.loader.requests) EXPECT_LT(key, 0xAFEu) << "dropped references are not loaded";
        // The record table is stored from version 3 on, so it is not looked at for version 1.
        if (row.version >= 3) { EXPECT_FLOAT_EQ(m->GetRecordTable()[0], row.record0); }
        EXPECT_FLOAT_EQ(m->rangeD[8], row.d8);
        EXPECT_FLOAT_EQ(m->rangeD[10], row.d10);
        EXPECT_EQ(m->options, row.options);
        EXPECT_FLOAT_EQ(m->blockB[1], row.version >= 12 ? 3.0f : 4.0f);
        EXPECT_EQ(m->boolean, row.version >= 11 ? 1u : 0u);
        m->perFrame[2] = 5.0f;
        // Update sets the per-frame value back to 1, whatever was written to it since the last
        // frame.
        m->Update();
        EXPECT_FLOAT_EQ(m->perFrame[2], 1.0f);
        m->Destroy(false);
    }
}

TEST_F(GameMaterials, TolmCharacterKeysByVersionAndTheLaterDefaults) {
    for (uint32_t v : {4u, 5u, 7u, 8u, 10u}) {
        SCOPED_TRACE(v);
        // The slot count grows at versions 5, 7 and 8: 3, 4, 5, then 6.
        const uint32_t n = v <= 4 ? 3 : v <= 6 ? 4 : v == 7 ? 5 : 6;
        ResourceBuilder b;
        b.U32(v);
        for (uint32_t i = 0; i < n; ++i) b.U32(0xB00 + i);
        for (uint32_t i = 0; i < n; ++i) b.F32(0.5f).F32(0.5f).F32(0.5f).F32(0.5f);
        // The switches follow as a block of their own behind the floats of all slots, and not slot
        // by slot.
        if (v >= 5)
            for (uint32_t i = 0; i < n; ++i) b.U32(1);
        for (int i = 0; i < 12; ++i) b.F32(0.1f);
        // The last word is the alpha mode, checked below as 4; it closes the part that every
        // version tested here has.
        b.U32(1).U32(0x100).F32(8.0f).F32(0.75f).U32(4);
        if (v >= 9) b.F32(1).F32(2).F32(3).F32(4);
        if (v >= 10) b.F32(5).F32(6);
        auto* m = new Z3D_TolmCharacterMaterial;
        loader.loader.requests.clear();
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, b.Payload(), false, &at));
        EXPECT_EQ(at, b.Payload().size());
        EXPECT_EQ(loader.loader.requests.size(), n);
        EXPECT_EQ(m->alphaMode, 4u);
        // The data holds 0.5 in each version, but below version 6 the loader overrides this one
        // value with 1.
        EXPECT_FLOAT_EQ(m->slots[2].values[3], v < 6 ? 1.0f : 0.5f);
        // The fourth of the floats added at version 9. The depth distance is the second of those
        // added at version 10, so a version 8 file leaves both at their defaults of 1 and 0.
        EXPECT_FLOAT_EQ(m->depthRange, v >= 9 ? 4.0f : 1.0f);
        EXPECT_FLOAT_EQ(m->depthDistance, v >= 10 ? 6.0f : 0.0f);
        EXPECT_EQ(m->GetProvidedFlags(), 0x20000088u);
        EXPECT_EQ(m->GetExcludedFlags(), 0x8000060u);
        m->Destroy(false);
    }
}

TEST_F(GameMaterials, FakeSurfacesReadTheirSpeedAndTheMaskDrawsNothing) {
    using K = Z3D_TolmFakeSurfaceMaterial;
    struct Row {
        K::Kind kind;
        uint32_t version;
        // Whether the file ends with a speed. The water has one only from version 1 and the ground
        // none even at version 3; without it the speed stays at 1.
        bool speed;
        // Counted in registers of four floats: with a count of 1, the speed at index 3 is the last
        // float of the only register.
        uint32_t provided, constants;
    } rows[] = {
        {K::Softground, 0, true, 0x800000, 1}, {K::Lava, 0, true, 0x200000, 1}, {K::Water, 0, false, 4, 2},
        {K::Water, 1, true, 4, 2},            {K::Ground, 3, false, 0x2000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.kind) + "/" + std::to_string(row.version));
        ResourceBuilder b;
        b.U32(row.version).U32(0xC01).F32(1).F32(2).F32(3).F32(4).U32(7);
        if (row.speed) b.F32(3.0f);
        auto* m = new K(row.kind);
        uint32_t at = 0;
        EXPECT_TRUE(Load(*m, b.Payload(), false, &at));
        EXPECT_EQ(at, b.Payload().size());
        EXPECT_FLOAT_EQ(m->speed, row.speed ? 3.0f : 1.0f);
        EXPECT_EQ(m->GetProvidedFlags(), row.provided);
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
        EXPECT_EQ(out[0]->pixelFloatCount, row.constants);
        // The ground has no constants, so there is nothing to read for it.
        if (row.constants) { EXPECT_FLOAT_EQ(out[0]->PixelFloats()[3], m->speed); }
        m->Destroy(false);
    }
    ResourceBuilder b;
    // The map border stores one word more than the common part, and no speed. That word must reach
    // the option field.
    b.U32(1).U32(0xC02).F32(1).F32(2).F32(3).F32(4).U32(7).U32(9);
    auto* mask = new K(K::MapBorder);
    mask->flags = 0x1234;
    EXPECT_TRUE(Load(*mask, b.Payload(), false));
    EXPECT_EQ(mask->option, 9u);
    EXPECT_EQ(mask->GetProvidedFlags(), 0x1234u) << "the flag word left as it is";
    Z3D_PassPacket* out[1] = {};
    uint32_t m = 0;
    EXPECT_EQ(mask->GetPasses(out, &m, 1), 0u);
    EXPECT_EQ(mask->GetPassCount(), 0u);
    mask->Destroy(false);
}

TEST_F(GameMaterials, SkyGradientAndFogHeightsAreGuardedAndTheParticleKeepsItsValues) {
    Z3D_TolmSkyMaterial sky;
    float c[9][4];
    sky.Constants(c);
    // Scale and offset share the divisor 0.75, the gradient's length by default: about 1.333 and
    // 0.4.
    EXPECT_FLOAT_EQ(c[2][0], 1.0f / 0.75f);
    EXPECT_FLOAT_EQ(c[2][1], 0.3f / 0.75f);
    EXPECT_FLOAT_EQ(c[3][2], 1.0f) << "no sun: straight up";
    EXPECT_FLOAT_EQ(c[6][2], 1.0f);
    // With both ends equal the divisor would be zero. The constants must then be 0 and not
    // infinite; the same holds for the fog heights, made equal on the next line.
    sky.values[Z3D_TolmSkyMaterial::GradientEnd] = sky.values[Z3D_TolmSkyMaterial::GradientStart];
    sky.fogHeightMax = sky.fogHeightMin;
    sky.Constants(c);
    EXPECT_FLOAT_EQ(c[2][0], 0.0f);
    EXPECT_FLOAT_EQ(c[8][1], 0.0f);
    // Takes the colour in the order blue, green, red, so the third argument 0.3 lands in red. The
    // fourth, 9, is dropped and the alpha becomes 1.
    EXPECT_EQ(sky.SetFloat4Param(0x80010, 0.1f, 0.2f, 0.3f, 9.0f), 1);
    EXPECT_FLOAT_EQ(sky.horizon[0], 0.3f) << "blue, green, red";
    EXPECT_FLOAT_EQ(sky.horizon[3], 1.0f);

    ResourceBuilder b;
    b.U32(1).U32(0xD01).F32(1).F32(1).F32(1).F32(1).U32(1).U32(2);
    // Each float holds its own index, so a value that comes out later tells where in the data it
    // was read: 5 is the sixth, 9 the tenth.
    for (int i = 0; i < 11; ++i) b.F32(float(i));
    b.F32(100.0f).F32(0.5f).F32(0.25f);
    Z3D_TolmParticleMaterial particle;
    uint32_t at = 0;
    EXPECT_TRUE(Load(particle, b.Payload(), false, &at));
    EXPECT_EQ(at, b.Payload().size());
    // 768 is nowhere in the data: at version 1 the size is supplied by the loader and not by the
    // file.
    EXPECT_FLOAT_EQ(particle.size, 768.0f) << "below version 2";
    float v[4][4];
    particle.RendererValues(v);
    EXPECT_FLOAT_EQ(v[1][0], 5.0f);
    EXPECT_FLOAT_EQ(v[2][3], 9.0f);
    // An eighth of the size: 768 / 8 = 96.
    EXPECT_FLOAT_EQ(v[3][0], 96.0f);
    EXPECT_EQ(particle.GetExcludedFlags(), 0xffffffffu);
}

// The sky's horizon define, resolved from its effect's own defines.
class GameMaterialEffects : public materialeffect::EffectTest {};

TEST_F(GameMaterialEffects, TheSkyTakesTheBackColourOnlyOffWhite) {
    // The order of the names matters: the checks below take the sun as bit 1, the halo as bit 2
    // and the back colour as bit 4.
    LoadEffects({{"tolm\\tolmskymat.fx", {"tech_SkyMat"}, {"USE_SKY_SUN", "USE_HALO", "USE_COLORBACK"}}});
    Z3D_TolmSkyTemplate().ResolveShaders();
    struct Row {
        // Off by 0.005, the horizon still counts as white; off by 0.02 it does not. The tolerance
        // has to lie between the two.
        float g, b;
        bool back;
    } rows[] = {{1.005f, 0.995f, false}, {1.02f, 1.0f, true}};
    for (const Row& row : rows) {
        Z3D_TolmSkyMaterial sky;
        sky.horizon[1] = row.g;
        sky.horizon[2] = row.b;
        Z3D_PassPacket* out[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(sky.GetPasses(out, &mask, 1), 1u);
        // The low word of the pixel shader's defines; the third name in the list above has the bit
        // 1 << 2 = 4.
        EXPECT_EQ((out[0]->orDefines[2] & 4) != 0, row.back) << row.g;
        EXPECT_EQ(out[0]->orDefines[2] & 3, 3u) << "sun and halo above 0.001";
    }
    // The template is shared between tests, so what it resolved from this test's effect must not
    // be left in it.
    Z3D_TolmSkyTemplate().Init();
}

TEST_F(GameMaterials, TheGlobusListsItsPassTwiceAndTheImpostorsModeThreeHasNoDefine) {
    auto* globus = new Z3D_TolmGlobusMaterial;
    // Ends up at float 15, the last one of the fourth register.
    globus->params[3] = 0.7f;
    Z3D_PassPacket* out[2] = {};
    uint32_t masks[2] = {};
    ASSERT_EQ(globus->GetPasses(out, masks, 2), 2u);
    EXPECT_EQ(out[0], out[1]);
    // One packet is listed under two masks made from the same flags. Without 0x20 they are
    // 0x380000c2, without 0x48 they are 0x380000a2, so bit 0x40 is only in the first entry and
    // 0x20 only in the second.
    EXPECT_EQ(masks[0], 0x380000e2u & ~0x20u);
    EXPECT_EQ(masks[1], 0x380000e2u & ~0x48u);
    EXPECT_EQ(globus->GetPassCount(), 2u);
    EXPECT_EQ(out[0]->vertexFloatStart, 80u);
    EXPECT_FLOAT_EQ(out[0]->PixelFloats()[15], 0.7f) << "kind 0 takes parameter 3";
    struct Blend {
        uint32_t mode, provided, excluded;
    } blends[] = {{0, 0x380000e2, 8}, {1, 0x380000e3, 8}, {2, 0x30000088, 0x8000060}};
    for (const Blend& b : blends) {
        // The flags follow the current blend mode at each call, so one material can go through all
        // three.
        globus->blendMode = b.mode;
        EXPECT_EQ(globus->GetProvidedFlags(), b.provided) << b.mode;
        EXPECT_EQ(globus->GetExcludedFlags(), b.excluded) << b.mode;
    }
    globus->Destroy(false);

    for (uint32_t mode : {1u, 2u, 3u}) {
        auto* impostor = new Z3D_TolmSphereImpostorMaterial;
        impostor->mode = mode;
        Z3D_PassPacket* p[1] = {};
        uint32_t mask = 0;
        ASSERT_EQ(impostor->GetPasses(p, &mask, 1), 1u);
        EXPECT_NE(impostor->passRoutine, nullptr) << "the background capture";
        EXPECT_EQ(p[0]->textureCount, 0u) << "no world viewer: nothing bound";
        impostor->Destroy(false);
    }
}

TEST_F(GameMaterials, TheCharactersAlphaMaskCountsWithoutItsTexture) {
    auto* m = new Z3D_TolmCharacterMaterial;
    struct Row {
        // The switch of slot 3 counts for kind 2 alone, 4 + 1 = 5. Kind 1 stays at 4 and the
        // classic kinds at 3, whether it is set or not.
        uint32_t kind, s3Enabled, textures;
    } rows[] = {{2, 1, 5}, {2, 0, 4}, {1, 1, 4}, {0, 1, 3}, {3, 0, 3}};
    for (const Row& row : rows) {
        m->kind = row.kind;
        // Only the switch is set, the slot has no texture: the count must go by the switch.
        m->slots[3].enabled = row.s3Enabled;
        EXPECT_EQ(m->TextureCount(), row.textures) << row.kind << "/" << row.s3Enabled;
    }
    m->kind = 2;
    m->slots[3].enabled = 1;
    m->slots[2].values[0] = 0.25f;
    Z3D_PassPacket* out[1] = {};
    uint32_t mask = 0;
    ASSERT_EQ(m->GetPasses(out, &mask, 1), 1u);
    // Float 4 opens the second register, the shading colour: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(out[0]->PixelFloats()[4], 0.75f) << "character shading inverts the colour";
    EXPECT_FLOAT_EQ(out[0]->PixelFloats()[19], 32.0f) << "the rim power without the rim";
    m->Destroy(false);
}

// A copy with references takes one for each texture, none for an empty
// slot, although the water and vegetation list theirs.
class CountingLoader : public materialload::AnsweringLoader {
public:
    // Only notes the object and holds no reference, so a test can hand it textures that live on
    // the stack.
    void AddRef(void* object) override { added.push_back(object); }
    std::vector<void*> added;
};

TEST(GameMaterialClasses, CopiesReferenceTheirTexturesAndSkipEmptySlots) {
    CountingLoader loader;
    com::ClassManager::Get().Publish(&loader, "loa::Interface");
    Z3D_Texture t;
    auto* water = new Z3D_TolmWaterMaterial;
    // One slot of six is filled, so exactly one reference may be taken; a copy that passed on the
    // empty slots would record more.
    water->slots[4].texture = &t;
    water->e[2] = 0.5f;
    Z3D_Material* copy = water->Clone(true);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(loader.added.size(), 1u);
    EXPECT_EQ(loader.added[0], &t);
    EXPECT_FLOAT_EQ(static_cast<Z3D_TolmWaterMaterial*>(copy)->e[2], 0.5f);
    auto* vegetal = new Z3D_TolmVegetalMaterial;
    // A copy from a different class has to be refused before anything is changed; the next check
    // looks at the texture that must still be there.
    EXPECT_FALSE(copy->CopyFrom(*vegetal, true)) << "another class";
    EXPECT_EQ(static_cast<Z3D_TolmWaterMaterial*>(copy)->slots[4].texture, &t) << "kept";
    copy->Destroy(false);
    water->Destroy(false);
    vegetal->Destroy(false);
    // The loader is a local object, so it is withdrawn before it goes out of scope, but only after
    // the materials have been destroyed.
    com::ClassManager::Get().Unpublish("loa::Interface");
}

TEST(GameMaterialClasses, EveryClassIsFoundByItsName) {
    // The manager has to exist before a material can be created by name; it is released again at
    // the end of the test.
    ASSERT_TRUE(Z3D_PublishMatTemplateManager());
    const char* names[] = {"Tolm_Terrain",  "Tolm_Water",      "Tolm_Vegetal",       "Tolm_SkyMat",
                           "Tolm_Globus",   "Tolm_Character",  "Tolm_Particle",      "Tolm_FakeSoftground",
                           "Tolm_FakeLava", "Tolm_FakeWater",  "Tolm_FakeGround",    "Tolm_SphereImpostor",
                           "Tolm_MapBorderMask", "Water",      "SphericalBillboard", "SelfIllum",
                           "ReliefMat",     "Refraction",      "Reflection",         "PostProcessMask",
                           "LDRBloom"};
    for (const char* name : names) {
        Z3D_Material* m = Z3D_GetMatTemplateManager()->CreateMaterial(name);
        ASSERT_NE(m, nullptr) << name;
        // Skips a prefix of thirteen characters, which the class name has and the name given to
        // the manager has not.
        EXPECT_STREQ(m->GetTemplate().GetClassName() + 13, name);
        m->Destroy(false);
    }
    Z3D_ReleaseMatTemplateManager();
}

// The landscape materials register their textures in their own orders
// (the terrain's T6 first, the vegetal's slots in turn): the registry's
// slots follow that walk.
TEST(GameMaterialsTextures, TheLandscapeMaterialsRegisterTheirTexturesInTheirOrder) {
    // Empty and used by this test alone, so the slots are filled from 0 and can be compared one by
    // one. The former registry is put back before this one goes out of scope.
    Z3D_TextureRegistry registry;
    Z3D_TextureRegistry* published = g_Z3D_TextureRegistry;
    g_Z3D_TextureRegistry = &registry;
    Z3D_Texture t[9];
    auto* terrain = new Z3D_TolmTerrainMaterial;
    for (int i = 0; i < 9; ++i) terrain->textures[i] = &t[i];
    terrain->RegisterTextures();
    ASSERT_EQ(registry.slots.Count(), 9u);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(registry.slots[k], &t[Z3D_TolmTerrainMaterial::RegistryOrder[k]]) << k;
    // Empties the registry so that the vegetal's textures start at slot 0 again; the loop below
    // counts on it.
    for (auto& x : t) registry.Unregister(&x);
    auto* vegetal = new Z3D_TolmVegetalMaterial;
    // Filled backwards: slot k holds t[8 - k]. A walk through the slots then registers t[8] first,
    // which cannot be mistaken for the order of the array.
    for (int i = 0; i < 9; ++i) vegetal->slots[8 - i].texture = &t[i];
    vegetal->RegisterTextures();
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(registry.slots[k], &t[8 - k]) << k;
    for (auto& x : t) registry.Unregister(&x);
    // The textures are elements of a local array, so both materials let go of them before they are
    // destroyed.
    for (auto& slot : vegetal->slots) slot.texture = nullptr;
    for (auto& tex : terrain->textures) tex = nullptr;
    vegetal->Destroy(false);
    terrain->Destroy(false);
    g_Z3D_TextureRegistry = published;
}

}  // namespace
