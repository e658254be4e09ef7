/*
 * Checks the pass packet: a reference-counted block whose room for textures, constants, bools,
 * transforms and parameter records is fixed by a layout when it is made. The first tests need no
 * device; they follow the reference count and the global statistics through Create, Realloc and
 * Release, and try what fits in a block. The device tests then fill a packet, bind it together
 * with a mesh packet and a view, and read the constants, textures and shaders back from the
 * device. Where a test makes two holders, it sets the reference count by hand.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DeviceKit.h"
#include "render/device/Packets.h"
#include "render/device/PassPacket.h"
#include "render/device/ShaderCache.h"

namespace {

// Gives the vertex and pixel sides the same room and leaves the transform slots at their default;
// the tests that want a transform block set those afterwards.
Z3D_PassPacketLayout Layout(uint32_t textures, uint32_t floats, uint32_t bools, uint32_t parameterBytes) {
    Z3D_PassPacketLayout l;
    l.textures = textures;
    l.vertexFloats = l.pixelFloats = floats;
    l.vertexBools = l.pixelBools = bools;
    l.parameterBytes = parameterBytes;
    return l;
}

// With one holder and a layout that fits, Realloc hands back the same block with its contents
// reset. With two holders it takes one reference from the old block and returns another block.
TEST(PassPackets, ReallocKeepsAFittingBlockAndLeavesASharedOneToItsOtherHolder) {
    const Z3D_PassPacketStatistics before = g_Z3D_PassPacketStats;
    Z3D_PassPacket* p = Z3D_PassPacket::Create(Layout(2, 4, 2, 64));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->effect, 255u);
    EXPECT_EQ(p->technique, 143u);
    EXPECT_EQ(p->references, 1u);
    EXPECT_TRUE(p->flags & Z3D_PassPacket::Enabled);
    EXPECT_EQ(p->Transforms(), nullptr);
    ASSERT_TRUE(p->AddTexture(0, nullptr, nullptr));
    // Changed from its reset value so that the check after Realloc proves a reset: the mask must
    // be all ones again, which removes no define.
    p->andDefines[1] = 0;
    EXPECT_EQ(Z3D_PassPacket::Realloc(p, Layout(2, 4, 2, 64)), p);
    EXPECT_EQ(p->textureCount, 0u);
    EXPECT_EQ(p->andDefines[1], 0xFFFFFFFFu);
    // Two holders: the second gets a new block, the first keeps its own.
    p->references = 2;
    // Leaves a mark in the shared block. The first holder must still find start register 3 after
    // the second one has reallocated.
    p->SetVertexConstants(3, nullptr, 1);
    Z3D_PassPacket* grown = Z3D_PassPacket::Realloc(p, Layout(3, 4, 2, 64));
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, p);
    EXPECT_EQ(p->references, 1u);
    EXPECT_EQ(p->vertexFloatStart, 3u);
    // The old block and the grown one both count now, so each needs a Release of its own. The byte
    // total must return to its start as well, not just the count.
    EXPECT_EQ(g_Z3D_PassPacketStats.count, before.count + 2);
    Z3D_PassPacket::Release(p);
    Z3D_PassPacket::Release(grown);
    EXPECT_EQ(g_Z3D_PassPacketStats.count, before.count);
    EXPECT_EQ(g_Z3D_PassPacketStats.bytes, before.bytes);
}

TEST(PassPackets, ReallocOfASharedBlockGivesANewOneEvenWhenItFits) {
    const Z3D_PassPacketStatistics before = g_Z3D_PassPacketStats;
    struct Case {
        const char* what;
        Z3D_PassPacketLayout layout;
    } cases[] = {{"fitting", Layout(2, 4, 2, 64)}, {"larger", Layout(3, 4, 2, 64)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_PassPacket* p = Z3D_PassPacket::Create(Layout(2, 4, 2, 64));
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->AddTexture(5, nullptr, nullptr));
        // Stands for a second holder. Realloc must drop this count to 1 and leave the texture
        // entry alone, whether the asked layout would fit or not.
        p->references = 2;
        Z3D_PassPacket* mine = Z3D_PassPacket::Realloc(p, c.layout);
        ASSERT_NE(mine, nullptr);
        EXPECT_NE(mine, p);
        // The other holder's block keeps its contents and its one reference.
        EXPECT_EQ(p->references, 1u);
        EXPECT_EQ(p->textureCount, 1u);
        Z3D_PassPacket::Release(mine);
        Z3D_PassPacket::Release(p);
    }
    EXPECT_EQ(g_Z3D_PassPacketStats.count, before.count);
    EXPECT_EQ(g_Z3D_PassPacketStats.bytes, before.bytes);
}

TEST(PassPackets, ATransformBlockFitsOnlyWithItsSlotsOperationsAndMatrices) {
    // Each pair is the room for operations, then for matrices: slot 0 holds two operations and no
    // matrix, slot 1 one operation and one matrix. Fits compares slot by slot, so slot 1's matrix
    // does not help a request that wants one in slot 0.
    const Z3D_TransformSlotDesc made[2] = {{2, 0}, {1, 1}};
    Z3D_PassPacketLayout layout = Layout(1, 1, 1, 0);
    layout.transformSlots = 2;
    layout.slots = made;
    Z3D_PassPacket* p = Z3D_PassPacket::Create(layout);
    ASSERT_NE(p, nullptr);
    struct Case {
        const char* what;
        uint32_t slots;
        Z3D_TransformSlotDesc asked[3];
        bool fits;
    } cases[] = {
        {"the same", 2, {{2, 0}, {1, 1}}, true},
        {"fewer and smaller", 1, {{1, 0}}, true},
        {"a matrix where the slot has none", 1, {{1, 1}}, false},
        {"more operations", 2, {{2, 0}, {2, 1}}, false},
        {"more slots", 3, {{0, 0}, {0, 0}, {0, 0}}, false},
        {"no block asked", 0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Z3D_PassPacketLayout asked = layout;
        asked.transformSlots = c.slots;
        asked.slots = c.asked;
        EXPECT_EQ(p->Fits(asked), c.fits);
    }
    // A packet without a block fits only when none is asked.
    Z3D_PassPacket* plain = Z3D_PassPacket::Create(Layout(1, 1, 1, 0));
    ASSERT_NE(plain, nullptr);
    // The reverse of the last case above: a packet with a transform block also serves a request
    // without one, but a packet without a block can't serve a request for one.
    EXPECT_FALSE(plain->Fits(layout));
    EXPECT_TRUE(plain->Fits(Layout(1, 1, 1, 0)));
    Z3D_PassPacket::Release(plain);
    Z3D_PassPacket::Release(p);
}

TEST(PassPackets, ArraysAndTheParameterAreaRefuseWhatDoesNotFit) {
    // The parameter area is exactly two view-rows records long. After one is stored, one record's
    // length is left, and the colours record must be refused in it.
    Z3D_PassPacket* p = Z3D_PassPacket::Create(Layout(1, 2, 1, sizeof(Z3D_ViewRowsRecord) * 2));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->AddTexture(0, nullptr, nullptr));
    EXPECT_FALSE(p->AddTexture(1, nullptr, nullptr));
    EXPECT_TRUE(p->SetTexture(0, nullptr, nullptr));  // the same stage is replaced
    const float values[12] = {};
    // Three ways past the end: 3 constants into room for 2, 2 constants from offset 1 into room
    // for 2, and 2 bools into room for 1.
    EXPECT_FALSE(p->SetVertexConstants(0, values, 3));
    EXPECT_FALSE(p->SetPixelConstantsAt(1, values, 2));
    EXPECT_FALSE(p->SetPixelBools(0, nullptr, 2));
    Z3D_ViewRowsRecord rows;
    Z3D_ObjectColoursRecord colours;
    EXPECT_TRUE(p->AddRecord(&rows.header));
    EXPECT_TRUE(p->SetRecord(&rows.header));  // replaced in place
    EXPECT_EQ(p->parameterUsed, sizeof(Z3D_ViewRowsRecord));
    EXPECT_FALSE(p->SetRecord(&colours.header));  // a new type, but no room
    // Setting a record of a type already stored overwrites it, so this succeeds although a new
    // type was just refused. The copy read from the start of the area must show the new register.
    rows.reg = 9;
    EXPECT_TRUE(p->SetRecord(&rows.header));
    Z3D_ViewRowsRecord stored;
    std::memcpy(&stored, p->Parameters(), sizeof(stored));
    EXPECT_EQ(stored.reg, 9u);
    Z3D_PassPacket::Release(p);
}

// Gives each test a pass packet, a mesh packet and a view on a real device. The packets are made
// after the base's SetUp and released before its TearDown.
class PassPacketBindTest : public devicekit::DisplayTest {
protected:
    void SetUp() override {
        DisplayTest::SetUp();
        pass = Z3D_PassPacket::Create(Layout(2, 2, 2, 512));
        mesh = Z3D_MeshPacket::Create(0, 1, 1, 0, 0, 0, false);
        ASSERT_NE(pass, nullptr);
        ASSERT_NE(mesh, nullptr);
    }
    void TearDown() override {
        Z3D_PassPacket::Release(pass);
        Z3D_MeshPacket::Release(mesh);
        DisplayTest::TearDown();
    }
    // Reads the register from Direct3D itself, so the checks see what reached the device and not
    // just what the packet holds.
    float VertexConstant(uint32_t r, int k) {
        float v[4] = {};
        device->D3D()->GetVertexShaderConstantF(r, v, 1);
        return v[k];
    }
    float PixelConstant(uint32_t r, int k) {
        float v[4] = {};
        device->D3D()->GetPixelShaderConstantF(r, v, 1);
        return v[k];
    }
    Z3D_PassPacket* pass = nullptr;
    Z3D_MeshPacket* mesh = nullptr;
    Z3D_PassView view;
};

// The bound variant follows from ((draw | pass or) & pass and) & mesh and. In the last case both
// the draw and the pass ask for the define, and the mesh's zero mask still removes it.
TEST_F(PassPacketBindTest, TheShaderKeyIsThePassAndMeshMasksOverWhatTheDrawAsks) {
    const uint8_t sys = Z3D_FindEffect("system\\system.fx");
    pass->effect = sys;
    pass->technique = Z3D_FindTechnique(sys, "tech_ClearColorBuffer");
    const uint32_t oneTarget = uint32_t(Z3D_ShaderDefine::Find(sys, "USE_MRT0"));
    Z3D_ShaderCache* cache = Z3D_ShaderSystem::Get()->Cache();
    auto variant = [&](uint32_t mask) {
        const Z3D_ShaderPair p = cache->FindShaders(Z3D_MakeShaderKey(sys, pass->technique, 0, 0, mask, 0));
        return p.pixel && static_cast<Z3D_GpuPixelShader*>(p.pixel)->Shader()
                   ? static_cast<Z3D_GpuPixelShader*>(p.pixel)->Shader()
                   : nullptr;
    };
    // The variant must exist first; otherwise the cases that expect it would compare against null.
    ASSERT_NE(variant(oneTarget), nullptr);
    struct Case {
        const char* what;
        uint32_t drawWord2, passOr2, passAnd2, meshAnd2;
        bool variantBound;
    } cases[] = {
        {"asked by the draw", oneTarget, 0, ~0u, ~0u, true},
        {"added by the pass", 0, oneTarget, ~0u, ~0u, true},
        {"removed by the pass", oneTarget, 0, 0, ~0u, false},
        {"removed by the mesh", oneTarget, oneTarget, ~0u, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pass->orDefines[2] = c.passOr2;
        pass->andDefines[2] = c.passAnd2;
        mesh->andDefines[2] = c.meshAnd2;
        const uint32_t masks[4] = {0, 0, c.drawWord2, 0};
        pass->Bind(masks, view, mesh);
        if (c.variantBound) EXPECT_EQ(device->BoundPixelShader(), variant(oneTarget));
        else EXPECT_EQ(device->BoundPixelShader(), device->defaultPixelSlots[0]->Shader());
    }
}

TEST_F(PassPacketBindTest, BlendFogModesSetTheFogSwitchAndColour) {
    view.fogColor[0] = 0.25f;
    struct Case {
        uint32_t mode;
        BOOL fogOn;
        float colour;  // red of constant 219
    } cases[] = {{0, TRUE, 0.25f}, {1, TRUE, 0.0f}, {2, TRUE, 1.0f}, {3, TRUE, 0.5f}, {4, FALSE, 0.5f}, {5, FALSE, 0.5f}};
    // The cases depend on their order: modes 4 and 5 switch the fog off without writing the
    // colour, so they still read the 0.5 that mode 3 left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Z3D_BlendDesc desc;
        desc.SetColorBlend(0, 4, 5, c.mode);
        pass->SetBlendState(device->States().GetBlendState(desc));
        pass->Bind(nullptr, view, mesh);
        // Neither TRUE nor FALSE, so a read that leaves the variable untouched fails for every
        // mode.
        BOOL on = 2;
        device->D3D()->GetPixelShaderConstantB(15, &on, 1);
        EXPECT_EQ(on, c.fogOn);
        // Modes 4 and 5 leave the colour as it was (mode 3 before them).
        EXPECT_FLOAT_EQ(PixelConstant(219, 0), c.colour);
        EXPECT_EQ(device->CurrentBlendState(), pass->blend);
    }
}

TEST_F(PassPacketBindTest, ConstantsTexturesAndParameterRecordsReachTheDevice) {
    const float vs[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Two registers from 20, so vs[7] = 8 ends up in the fourth component of register 21, which is
    // read back below.
    ASSERT_TRUE(pass->SetVertexConstants(20, vs, 2));
    ASSERT_TRUE(pass->SetPixelConstants(7, vs, 1));
    const BOOL bools[2] = {TRUE, FALSE};
    ASSERT_TRUE(pass->SetPixelBools(3, bools, 2));
    Z3D_GpuTexture* t = Picture(1, 1, {0xFFFFFFFFu});
    ASSERT_TRUE(pass->AddTexture(4, t, device->depthCompareSampler));
    mesh->colors[0] = 0xFF804000u;  // red in the low byte
    Z3D_ObjectColoursRecord colours;
    colours.reg = 30;
    Z3D_ObjectAndViewRecord matrices;
    matrices.reg = 100;
    Z3D_ViewTextureRecord outside;
    outside.stage = 6;
    outside.index = 200;  // past the view's table: nothing is bound
    ASSERT_TRUE(pass->AddRecord(&colours.header));
    ASSERT_TRUE(pass->AddRecord(&matrices.header));
    ASSERT_TRUE(pass->AddRecord(&outside.header));
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.SetTranslation({5, 6, 7});
    mesh->SetTransform(world);
    // The object's matrix takes four registers from 100, so the view's first matrix begins at 104.
    // Its element [2][1], stored untransposed, is then read in register 106, component 1.
    view.first.m[2][1] = 9.0f;
    // Whatever stage 6 holds now must still be there after the bind, since the record's index is
    // out of range.
    Z3D_GpuTexture* before = device->BoundTexture(6);
    pass->Bind(nullptr, view, mesh);
    EXPECT_FLOAT_EQ(VertexConstant(21, 3), 8.0f);
    EXPECT_FLOAT_EQ(PixelConstant(7, 1), 2.0f);
    BOOL got[2] = {};
    device->D3D()->GetPixelShaderConstantB(3, got, 2);
    EXPECT_EQ(got[0], TRUE);
    EXPECT_EQ(got[1], FALSE);
    EXPECT_EQ(device->BoundTexture(4), t);
    EXPECT_EQ(device->BoundSampler(4), device->depthCompareSampler);
    // Colours: each byte / 255 - 1, red first.
    EXPECT_FLOAT_EQ(PixelConstant(30, 0), 0.0f / 255.0f - 1.0f);
    EXPECT_FLOAT_EQ(PixelConstant(30, 1), 64.0f / 255.0f - 1.0f);
    EXPECT_FLOAT_EQ(PixelConstant(30, 2), 128.0f / 255.0f - 1.0f);
    // The object's transposed rows (translation in the fourth column), then the view's first matrix.
    EXPECT_FLOAT_EQ(VertexConstant(100, 3), 5.0f);
    EXPECT_FLOAT_EQ(VertexConstant(102, 3), 7.0f);
    EXPECT_FLOAT_EQ(VertexConstant(103, 3), 1.0f);
    EXPECT_FLOAT_EQ(VertexConstant(106, 1), 9.0f);
    EXPECT_EQ(device->BoundTexture(6), before);
    device->ApplyDefaultState();
    t->DropReference();
}

TEST_F(PassPacketBindTest, DepthBindingUploadsTheDepthSlotAsTheFirstTransform) {
    const Z3D_TransformSlotDesc slot{1, 0};
    Z3D_PassPacketLayout layout = Layout(0, 0, 0, 0);
    layout.transformSlots = 1;
    layout.slots = &slot;
    Z3D_PassPacket* p = Z3D_PassPacket::Create(layout);
    ASSERT_NE(p, nullptr);
    Z3D_TransformBlock* block = p->Transforms();
    ASSERT_NE(block, nullptr);
    // A static translation of coordinates made from the object's x and y.
    Z3D_TransformSlot* s = block->Slot(0);
    s->kinds[0] = 1;
    s->operationCount = 1;
    s->kind = 3 | (2 << 4);
    // The translation's amounts: 0.25 for the first coordinate and 0.5 for the second.
    const Z3D_TransformOp move{{0.25f, 0.5f, 0, 0, 0, 0, 0, 0}};
    block->SlotOperations(0)[0] = move;
    block->SetActiveCount(1);
    p->depthTransformSlot = 0;
    p->Touch();
    ASSERT_EQ(p->depthTransformSlot, 0u);
    Z3D_GpuTexture* maskTexture = Picture(1, 1, {0xFFFFFFFFu});
    p->depthMask = maskTexture;
    p->alphaReference = 0.5f;
    p->atlasScale = 0.75f;
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.m[0][0] = 2.0f;
    world.SetTranslation({5, 6, 7});
    mesh->SetTransform(world);
    // Registers 46 to 48 are filled with nines, and bool 10 is set to FALSE below, so the values
    // read afterwards can only come from the bind.
    const float marks[3][4] = {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}};
    device->SetVertexShaderConstants(46, marks[0], 3);
    const BOOL off = FALSE;
    device->SetVertexShaderConstantsB(10, &off, 1);
    // The first three arguments are the mask's texture stage, the pixel register of the alpha
    // reference and the vertex register of the atlas scale, as the checks on stage 2, pixel
    // register 1 and vertex register 6 show.
    p->BindForDepth(2, 1, 6, mesh, view);
    // The expected rows combine the object's matrix with the slot's move. For u, x is scaled by 2
    // and moved by 5 + 0.25 = 5.25; for v, y keeps its scale and moves by 6 + 0.5 = 6.5.
    struct Case {
        uint32_t reg;
        float value[4];
    } cases[] = {
        {46, {2, 0, 0, 1}},        // the slot's generated-coordinate vector
        {47, {2, 0, 0, 5.25f}},    // u from the object's x, moved by 0.25
        {48, {0, 1, 0, 6.5f}},     // v from its y, moved by 0.5
        {6, {0.75f, 0, 0, 0}},     // the atlas scale
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reg);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(VertexConstant(c.reg, k), c.value[k]);
    }
    BOOL generated = FALSE;
    device->D3D()->GetVertexShaderConstantB(10, &generated, 1);
    EXPECT_EQ(generated, TRUE);
    EXPECT_FLOAT_EQ(PixelConstant(1, 0), 0.5f);
    EXPECT_EQ(device->BoundTexture(2), maskTexture);
    device->ApplyDefaultState();
    maskTexture->DropReference();
    Z3D_PassPacket::Release(p);
}

}  // namespace
