/*
 * Draws small packets on a real device and checks the result through back-buffer pixels, the
 * drawer's count of draws, and the constants and states the device reports. The fixture builds
 * four quads, a render packet with their buffers, a mesh packet that refers to it, and a red and a
 * blue pass; each test then adds the draw and pass entries it needs. Control runs from the view
 * and the mesh packet through the drawer's material, depth and shadow draws, and in the last tests
 * from a render pass over a list of visuals. Those last tests use the shared drawer and renderer,
 * so they compare counts before and after.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DeviceKit.h"
#include "render/device/Buffers.h"
#include "render/device/GeometryBuffers.h"
#include "render/device/PacketDrawer.h"
#include "render/device/RenderPass.h"
#include "render/materials/Visual.h"
#include "render/device/VertexDecl.h"
#include "testing/PollFor.h"

namespace {

// Quads side by side across the back buffer, one sub-mesh each, drawn with
// a pass of the demo's constant-colour technique.
class PacketDrawerTest : public devicekit::RendererDeviceTest {
protected:
    // Also the number of entries the shared render packet has room for, so a test that needs more
    // creates its own.
    static constexpr uint32_t kQuads = 4;

    void SetUp() override {
        // The base creates the device, which the buffers, declaration and states below depend on.
        RendererDeviceTest::SetUp();
        // Position (clip space), texture coordinate, colour: what the demo's
        // pass-through vertex shader reads.
        struct Vertex {
            // Packed to 24 bytes, with the coordinates at byte 12 and the colour at byte 20; the
            // declaration below repeats these offsets and must change with the struct.
            float x, y, z, u, v;
            uint32_t colour;
        };
        std::vector<Vertex> vertices;
        std::vector<uint16_t> indices;
        for (uint32_t q = 0; q < kQuads; ++q) {
            // Clip space is 2 wide, so a quad takes 0.5: quad 1 runs from -0.5 to 0.
            const float x0 = -1.0f + 0.5f * float(q), x1 = x0 + 0.5f;
            const uint16_t base = uint16_t(vertices.size());
            vertices.push_back({x0, 1, 0.5f, 0, 0, 0xFFFFFFFFu});
            vertices.push_back({x1, 1, 0.5f, 1, 0, 0xFFFFFFFFu});
            vertices.push_back({x0, -1, 0.5f, 0, 1, 0xFFFFFFFFu});
            vertices.push_back({x1, -1, 0.5f, 1, 1, 0xFFFFFFFFu});
            // Two triangles sharing the edge between corners 1 and 2. For quad 1 the base is 4,
            // giving 4, 5, 6 and 6, 5, 7. Each quad uses six indices, which is why the tests start
            // entry q at index 6 * q.
            for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(base + i));
        }
        // A fatal check inside the helper ends just the helper; the macro makes it end this
        // function too, before the null buffers are used.
        ASSERT_NO_FATAL_FAILURE(devicekit::MakeBuffers(vertices, indices, vb, ib));
        Z3D_VertexElement e;
        e.Set(0, 0, Z3D_DeclFloat3, Z3D_UsagePosition, 0);
        decl->AddElement(e);
        e.Set(0, 12, Z3D_DeclFloat2, Z3D_UsageTexCoord, 0);
        decl->AddElement(e);
        e.Set(0, 20, Z3D_DeclColor, Z3D_UsageColor, 0);
        decl->AddElement(e);
        ASSERT_NE(decl->Finalize(), nullptr);

        render = Z3D_RenderPacket::Create(1, kQuads, kQuads);
        mesh = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
        ASSERT_NE(render, nullptr);
        ASSERT_NE(mesh, nullptr);
        render->AddStream(vb, sizeof(Vertex), 0);
        render->indices = ib;
        render->vertexCount = uint32_t(vertices.size());
        mesh->render = render;
        // The material and depth draws use the same declaration here, as the fixture's mesh has no
        // streams of its own.
        mesh->materialDeclaration = mesh->depthDeclaration = decl;
        for (uint32_t c = 0; c < 2; ++c) {
            Z3D_PassPacketLayout l;
            l.pixelFloats = 1;
            passes[c] = Z3D_PassPacket::Create(l);
            ASSERT_NE(passes[c], nullptr);
            const uint8_t sys = Z3D_FindEffect("system\\system.fx");
            passes[c]->effect = sys;
            passes[c]->technique = Z3D_FindTechnique(sys, "tech_ClearColorBuffer");
            passes[c]->orDefines[2] = uint32_t(Z3D_ShaderDefine::Find(sys, "USE_MRT0"));
            // Pass 0 draws red and pass 1 blue, so a pixel tells which pass reached it.
            const float colour[2][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}};
            passes[c]->SetPixelConstants(0, colour[c], 1);
        }
        device->SetRenderTargetSet(nullptr);
        const uint32_t black[4] = {0, 0, 0, 0};
        // Black is a colour neither pass writes, so a quad that was not drawn reads 0.
        device->Clear(0x31, black, 1.0f, 0);
        // Without depth testing or writing, repeated draws of the same quads at z = 0.5 cannot
        // reject one another.
        Z3D_DepthStencilDesc noDepth(false, false);
        view.depthStencil = device->States().GetDepthStencilState(noDepth);
        // Matches the layer 1 that the tests give their draw and pass entries.
        view.layerMask = 1;
    }
    void TearDown() override {
        for (Z3D_PassPacket* p : passes) Z3D_PassPacket::Release(p);
        Z3D_RenderPacket::Release(render);
        Z3D_MeshPacket::Release(mesh);
        // Resets the device while the buffers and the declaration it may have bound still exist.
        // The base's TearDown comes last for the same reason: these objects need the device.
        device->ApplyDefaultState();
        vb->DropReference();
        ib->DropReference();
        delete decl;
        RendererDeviceTest::TearDown();
    }
    // The colour of quad q's middle (0xRRGGBB).
    uint32_t QuadColour(const std::vector<uint32_t>& back, uint32_t q) {
        // Samples row 16 at the quad's centre column. With a width of 64, quad 1 would be read at
        // 16 + 8 = 24. The mask drops alpha.
        return back[16 * kWidth + q * (kWidth / kQuads) + kWidth / kQuads / 2] & 0xFFFFFF;
    }
    Z3D_VertexBuffer* vb = nullptr;
    Z3D_IndexBuffer* ib = nullptr;
    // Released before the device goes.
    Z3D_VertexDeclBuilder* decl = new Z3D_VertexDeclBuilder;
    Z3D_RenderPacket* render = nullptr;
    Z3D_MeshPacket* mesh = nullptr;
    Z3D_PassPacket* passes[2] = {};
    Z3D_PassView view;
    Z3D_PacketDrawer drawer;
};

TEST_F(PacketDrawerTest, MaterialDrawsWalkTheEnabledEntriesAndPassesOfTheViewsLayers) {
    // Entries 0 and 1 red, 2 blue, 3 red but switched off in the mesh.
    const uint32_t passOf[kQuads] = {0, 0, 1, 0};
    for (uint32_t q = 0; q < kQuads; ++q) {
        // Two triangles from index 6 * q. The pass entry added next belongs to this draw entry, so
        // the two calls have to stay paired in this order.
        ASSERT_TRUE(render->AddDrawEntry(6 * q, 2, 0, 1, 1, true, false, 1.0f));
        ASSERT_TRUE(render->AddPassEntry(1, passes[passOf[q]]));
    }
    // Clears bit 3 alone, so the mask's bit number is the entry's index.
    mesh->enabledEntries = ~(1u << 3);
    drawer.DrawMaterial(view, mesh);
    const std::vector<uint32_t> back = Pixels(BackBuffer());
    EXPECT_EQ(QuadColour(back, 0), 0xFF0000u);
    EXPECT_EQ(QuadColour(back, 1), 0xFF0000u);
    EXPECT_EQ(QuadColour(back, 2), 0x0000FFu);
    EXPECT_EQ(QuadColour(back, 3), 0u);
    // The counter runs on through the test; the last check expects 3 again, which shows that
    // neither of the two later calls drew.
    EXPECT_EQ(drawer.draws, 3u);
    // A pass or entry outside the view's layers, or a disabled pass, draws nothing.
    view.layerMask = 2;
    drawer.DrawMaterial(view, mesh);
    view.layerMask = 1;
    // The complement is computed as an int, hence the cast back to the 8-bit field.
    passes[0]->flags &= uint8_t(~Z3D_PassPacket::Enabled);
    passes[1]->flags &= uint8_t(~Z3D_PassPacket::Enabled);
    drawer.DrawMaterial(view, mesh);
    EXPECT_EQ(drawer.draws, 3u);
}

TEST_F(PacketDrawerTest, AnOcclusionQueryOfFewPixelsSkipsTheMaterialDrawButNotTheDepthDraw) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    // A query around nothing counts 0 pixels.
    const int32_t q = device->AllocOcclusionQuery();
    ASSERT_GE(q, 0);
    device->BeginOcclusionQuery(q);
    device->EndOcclusionQuery(q);
    int32_t result = -1;
    // The result arrives from the GPU some time after the query ends, and a negative value means
    // it is not there yet.
    qeltest::PollFor([&] { return (result = device->GetOcclusionResult(q, true)) >= 0; });
    ASSERT_EQ(result, 0);
    mesh->querySlot = uint16_t(q);
    // Bit 0x200 makes the material draw consult the packet's query; it is cleared again further
    // down.
    view.flags |= 0x200;
    int called = 0;
    // The callback is a plain function pointer, so its lambda cannot capture the local counter and
    // reaches it through a static pointer. The pointer is assigned separately because a static's
    // initialiser runs once, and a repeated run would otherwise keep the address of a dead local.
    static int* counter = nullptr;
    counter = &called;
    mesh->callback = [] { ++*counter; };
    drawer.DrawMaterial(view, mesh);
    EXPECT_EQ(drawer.draws, 0u);
    EXPECT_EQ(called, 0);
    // The depth draw ignores the query result, so the same packet that was skipped above is drawn
    // here.
    drawer.DrawDepth(view, mesh);
    EXPECT_EQ(drawer.draws, 1u);
    // Without occlusion culling the query is not asked.
    view.flags &= ~0x200u;
    drawer.DrawMaterial(view, mesh);
    EXPECT_EQ(drawer.draws, 2u);
    // One call from three draws: the skipped material draw and the depth draw do not run the
    // callback.
    EXPECT_EQ(called, 1);
}

TEST(PacketDrawerQueries, OnlyACountedFewPixelsHidesAPacket) {
    // A negative count means no result yet and must draw, or objects would vanish while a query is
    // pending. Counts 0 to 3 hide the packet; 4 is the first that shows it.
    struct Case {
        int32_t pixels;
        bool occluded;
    } cases[] = {{-1, false}, {0, true}, {3, true}, {4, false}, {0x7FFFFFFF, false}};
    for (const Case& c : cases) EXPECT_EQ(Z3D_PacketDrawer::Occluded(c.pixels), c.occluded) << c.pixels;
}

TEST_F(PacketDrawerTest, ADisabledEntryInTheMergedGroupSplitsTheDepthDrawAroundIt) {
    for (uint32_t q = 0; q < kQuads; ++q) {
        ASSERT_TRUE(render->AddDrawEntry(6 * q, 2, 0, 1, 1, true, false, 1.0f));
        ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    }
    // The group covers all four entries as one range of 2 * 4 = 8 triangles from index 0, which
    // works because their index ranges follow one another without gaps.
    render->SetMergedGroup(kQuads, 0, 2 * kQuads, 0);
    render->Stamp(nullptr);
    drawer.DrawDepth(view, mesh);
    EXPECT_EQ(drawer.draws, 1u);  // the whole group at once
    mesh->enabledEntries = ~(1u << 1);
    drawer.DrawDepth(view, mesh);
    // One draw from before plus two now: the hole at entry 1 leaves the runs 0 to 0 and 2 to 3.
    EXPECT_EQ(drawer.draws, 3u);  // entry 0, then entries 2-3
}

TEST_F(PacketDrawerTest, EntriesPastTheEnabledMasksBitsAreAlwaysDrawn) {
    // Forty sub-meshes over the four quads, each with its own indices.
    constexpr uint32_t kEntries = 40;
    std::vector<uint16_t> indices;
    // Entry i reuses the vertices of quad i % 4 but has its own six indices. Entry 5 starts at
    // index 30 and refers to vertices 4 to 7.
    for (uint32_t i = 0; i < kEntries; ++i)
        for (uint16_t k : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(4 * (i % kQuads) + k));
    Z3D_IndexBuffer* many = Z3D_CreateIndexBuffer(uint32_t(indices.size()), 2);
    void* data = nullptr;
    ASSERT_TRUE(many->Lock(&data, 0, uint32_t(indices.size()), 0));
    // The lock is given a number of indices, the copy a number of bytes, hence the factor 2.
    std::memcpy(data, indices.data(), indices.size() * 2);
    many->Unlock();
    Z3D_RenderPacket* big = Z3D_RenderPacket::Create(1, kEntries, kEntries);
    ASSERT_NE(big, nullptr);
    big->AddStream(render->Streams()[0].buffer, render->Streams()[0].stride, 0);
    big->indices = many;
    big->vertexCount = render->vertexCount;
    for (uint32_t i = 0; i < kEntries; ++i) {
        ASSERT_TRUE(big->AddDrawEntry(6 * i, 2, 0, 1, 1, true, false, 1.0f));
        ASSERT_TRUE(big->AddPassEntry(1, passes[0]));
    }
    mesh->render = big;
    // The mask has 32 bits for 40 entries. If the bit number were taken modulo 32, entry 33 would
    // share bit 1 and be dropped too, and the count below would be 38 instead of 39.
    mesh->enabledEntries = ~(1u << 1);
    drawer.DrawMaterial(view, mesh);
    EXPECT_EQ(drawer.draws, kEntries - 1);
    // A merged group over all of them: entry 0, then entries 2 to the last.
    big->SetMergedGroup(kEntries, 0, 2 * kEntries, 0);
    drawer.draws = 0;
    drawer.DrawDepth(view, mesh);
    // Entries 2 to 39 stay one run, although the mask has no bits for those from 32 on.
    EXPECT_EQ(drawer.draws, 2u);
    // The mesh must stop referring to the larger packet before that is released, and TearDown
    // expects the fixture's own.
    mesh->render = render;
    Z3D_RenderPacket::Release(big);
    many->DropReference();
}

TEST_F(PacketDrawerTest, DepthDrawsLeaveHolesForMaterialStreamsAndInstancesComeAfterAllStreams) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    Z3D_VertexBuffer* extra[3] = {};
    for (Z3D_VertexBuffer*& b : extra) b = Z3D_CreateVertexBuffer(64, 2);
    Z3D_VertexBuffer* instances = Z3D_CreateVertexBuffer(2 * sizeof(Z3D_InstanceRecord), 2);
    Z3D_MeshPacket* wide = Z3D_MeshPacket::Create(0, 0, 0, 0, 3, 0, false);
    ASSERT_NE(wide, nullptr);
    wide->render = render;
    wide->materialDeclaration = wide->depthDeclaration = decl;
    // Streams 0 and 2 of the packet take part in depth draws, stream 1 in material draws alone. On
    // the device they follow the shared vertex stream, so they become streams 1, 2 and 3.
    const bool depth[3] = {true, false, true};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(wide->AddStream(extra[i], 16, 0, depth[i], 0));
    for (Z3D_MeshPacket* m : {wide, mesh}) {
        m->SetInstanceBuffer(instances, 0);
        m->instanceCount = 2;
    }
    // Clears whatever was bound at stream 2, so the null check below shows that the depth draw
    // itself left it empty.
    device->SetStreamSource(2, nullptr, 0, 0);
    drawer.DrawDepth(view, wide);
    auto source = [&](uint32_t stream) {
        IDirect3DVertexBuffer9* b = nullptr;
        UINT offset = 0, stride = 0;
        device->D3D()->GetStreamSource(stream, &b, &offset, &stride);
        // GetStreamSource adds a reference. It is returned at once, as the pointer serves just for
        // comparison while the test still holds the buffers.
        if (b) b->Release();
        return b;
    };
    auto frequency = [&](uint32_t stream) {
        UINT f = 0;
        device->D3D()->GetStreamSourceFreq(stream, &f);
        return f;
    };
    EXPECT_EQ(source(1), extra[0]->Buffer());
    EXPECT_EQ(source(2), nullptr);  // the material-only stream's place
    EXPECT_EQ(source(3), extra[2]->Buffer());
    EXPECT_EQ(source(4), instances->Buffer());
    // The value tells Direct3D to repeat the indexed geometry for two instances; the empty stream
    // 2 gets it as well, since it lies below the instance stream.
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(frequency(s), UINT(D3DSTREAMSOURCE_INDEXEDDATA | 2)) << s;
    // The instance stream moves on by one record per instance.
    EXPECT_EQ(frequency(4), UINT(D3DSTREAMSOURCE_INSTANCEDATA | 1));
    // A packet with fewer streams: its instances at stream 1, the ones above back to 1.
    drawer.DrawMaterial(view, mesh);
    // This mesh has no streams of its own, so its instances directly follow stream 0.
    EXPECT_EQ(source(1), instances->Buffer());
    EXPECT_EQ(frequency(1), UINT(D3DSTREAMSOURCE_INSTANCEDATA | 1));
    for (uint32_t s = 2; s <= 4; ++s) EXPECT_EQ(frequency(s), 1u) << s;
    // Instancing and bindings are cleared before the buffers are dropped, so that no later draw
    // inherits them.
    device->EndInstancing();
    device->ApplyDefaultState();
    Z3D_MeshPacket::Release(wide);
    instances->DropReference();
    for (Z3D_VertexBuffer* b : extra) b->DropReference();
}

TEST_F(PacketDrawerTest, CullingFollowsTheRenderFlagsTheEntryAndTheMirror) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    // With culling on, the mode starts at 2, and each of three things flips it to 1: a mirrored
    // view, the packet's inverted winding, or the pass's winding. Without the cull flag it is 0.
    struct Case {
        uint32_t renderFlags;
        bool mirror;
        uint8_t winding;
        uint8_t cull;
    } cases[] = {
        {0, false, 0, 0},
        {Z3D_PacketDrawer::CullFlag, false, 0, 2},
        {Z3D_PacketDrawer::CullFlag, true, 0, 1},
        {Z3D_PacketDrawer::CullFlag | Z3D_PacketDrawer::InvertedWinding, false, 0, 1},
        {Z3D_PacketDrawer::CullFlag, false, 1, 1},  // the pass flips the mirror
    };
    for (const Case& c : cases) {
        mesh->renderFlags = c.renderFlags;
        // Bit 0 of the view flags marks a mirrored view.
        view.flags = c.mirror ? 1u : 0u;
        passes[0]->winding = c.winding;
        drawer.DrawMaterial(view, mesh);
        // The winding is cast because a uint8_t would print as a character.
        EXPECT_EQ(device->CullMode(), c.cull) << c.renderFlags << " " << c.mirror << " " << int(c.winding);
    }
}

TEST_F(PacketDrawerTest, TheObjectTransformAndItsValueGoToTheFirstRegisters) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.SetTranslation({1, 2, 3});
    mesh->SetTransform(world);
    // The object's position is its own, apart from the transform.
    const float position[3] = {4, 5, 6};
    // Different numbers from the translation (1, 2, 3), so register 4 shows which of the two was
    // uploaded.
    std::memcpy(mesh->own.position, position, sizeof(position));
    mesh->own.value = 0x00FF8000u;
    view.first = mth::Matrix4::Identity();
    // Doubles x after the world transform: the translation's x of 1 becomes 2, while y and z stay
    // 2 and 3.
    view.first.m[0][0] = 2.0f;
    drawer.DrawMaterial(view, mesh);
    float c[6][4] = {};
    device->D3D()->GetVertexShaderConstantF(0, c[0], 6);
    // WVP rows: the transpose of world x first.
    EXPECT_FLOAT_EQ(c[0][0], 2.0f);
    EXPECT_FLOAT_EQ(c[0][3], 2.0f);  // translation x scaled by the view
    EXPECT_FLOAT_EQ(c[2][3], 3.0f);
    EXPECT_FLOAT_EQ(c[3][3], 1.0f);
    EXPECT_FLOAT_EQ(c[4][0], 4.0f);
    EXPECT_FLOAT_EQ(c[4][2], 6.0f);
    EXPECT_FLOAT_EQ(c[4][3], 6.0f);
    // The value is unpacked from its lowest byte up: 0x80 in the second byte gives 128 / 255, and
    // 0xFF in the third gives 1.
    EXPECT_FLOAT_EQ(c[5][1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(c[5][2], 1.0f);
    float p54[4] = {};
    device->D3D()->GetVertexShaderConstantF(54, p54, 1);
    EXPECT_FLOAT_EQ(p54[3], 1.0f);
}

TEST_F(PacketDrawerTest, ShadowDrawsUploadTheBiasAndTheLightInTheObjectsSpace) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.5f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    mth::Matrix4 world = mth::Matrix4::Identity();
    world.SetTranslation({1, 2, 3});
    mesh->SetTransform(world);
    // The two scales multiply, 2 * 1.5 = 3, and this factor of 3 appears in register 9 and in the
    // slope bias below.
    mesh->biasScale = 2.0f;  // with the entry's 1.5: a bias scale of 3
    const float bias[4] = {1, 2, 5, 0.5f};
    std::memcpy(view.shadowBias, bias, sizeof(bias));
    view.shadow.m[3][2] = 4.0f;
    // The object has no rotation, so the camera in its space is (10, 0, 0) - (1, 2, 3) = (9, -2,
    // -3).
    view.camera.SetTranslation({10, 0, 0});
    const float direction[4] = {0, 0, -1, 0}, shadowVector[4] = {7, 8, 9, 1};
    std::memcpy(view.lightDirection, direction, sizeof(direction));
    std::memcpy(view.shadowVector, shadowVector, sizeof(shadowVector));
    auto constant = [&](uint32_t r) { return devicekit::VertexConstants(device, r, 1); };
    using V = std::vector<float>;
    struct Case {
        const char* what;
        uint32_t flags;
        V c5, c6;
    } cases[] = {
        // The third shadow row applied to the world rows: z, moved by 3 + 4.
        {"plain", 0, {0, 0, 1, 7}, {7, 8, 9, 1}},
        {"biased: the camera in the object's space", 0x40, {0, 0, 1, 7}, {9, -2, -3, 0}},
        {"biased orthographic: the light direction", 0x44, {0, 0, 1, 7}, {0, 0, -1, 0}},
        {"variance: the shadow vector", 0x80, {7, 8, 9, 1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.flags = c.flags;
        // Sets a known value before each case, so an unbiased draw is seen to leave it at 9 and a
        // biased one to replace it.
        device->SetDepthBias(9.0f, 9.0f);
        drawer.DrawShadow(view, mesh);
        // From the bias (1, 2, 5, 0.5) and the scale 3 this is (9, 6, 0, 1).
        EXPECT_EQ(constant(9), (V{1 * 3 * 3.0f, 2 * 3, 0, 5 * 0.2f}));
        EXPECT_EQ(constant(5), c.c5);
        // An empty vector means that register 6 is not checked for that case.
        if (!c.c6.empty()) {
            EXPECT_EQ(constant(6), c.c6);
        }
        const DWORD depthBias = devicekit::RenderState(device, D3DRS_DEPTHBIAS),
                    slopeBias = devicekit::RenderState(device, D3DRS_SLOPESCALEDEPTHBIAS);
        // Direct3D keeps these float states as raw DWORD bits, so they are copied bit for bit; a
        // numeric conversion would give a meaningless value.
        float b = 0, slope = 0;
        std::memcpy(&b, &depthBias, 4);
        std::memcpy(&slope, &slopeBias, 4);
        // Bit 0x40 selects the biased cases. The depth bias goes to 0, as the offset is then left
        // to the shader constants, and the slope bias becomes 0.5 * 3 = 1.5.
        EXPECT_EQ(b, (c.flags & 0x40) ? 0.0f : 9.0f);
        EXPECT_EQ(slope, (c.flags & 0x40) ? 0.5f * 3 : 9.0f);
    }
}

// A pass that draws what it is given with the base's drawing.
class PlainPass final : public Z3D_RenderPass {
public:
    PlainPass() : Z3D_RenderPass(7) {}
    void Setup() override {}
    void Begin() override {
        // Counts the call, then runs the base's Begin, which the drawing still needs.
        ++begins;
        Z3D_RenderPass::Begin();
    }
    int begins = 0;
};

class SelfDrawn final : public Z3D_Visual {
public:
    // Keeps the pass it was given, so the test can see that a visual with no elements was asked to
    // draw itself and by which pass.
    void DrawWithoutElements(void* pass) override { drawnFor = pass; }
    void* drawnFor = nullptr;
};

TEST_F(PacketDrawerTest, ARenderPassDrawsItsVisualsElementsWithItsPacket) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[1]));
    PlainPass pass;
    Z3D_PassView* packet = pass.CreatePacket();
    ASSERT_NE(packet, nullptr);
    *packet = view;
    Z3D_Renderer* renderer = Z3D_GetRenderer();
    renderer->fog.color = 0x40FF8000u;  // bytes R, G, B = 255, 128, 0; alpha not read
    Z3D_RenderPass* before = renderer->currentPass;
    // An empty list must leave everything alone: no Begin and no change of the current pass.
    pass.Render(nullptr, 0);
    EXPECT_EQ(pass.begins, 0);
    EXPECT_EQ(renderer->currentPass, before);
    Z3D_Visual withMesh, empty;
    SelfDrawn self;
    withMesh.elementCount = 1;
    // With a count of 1, elements is the packet itself; with more, as for the next visual, it is
    // an array of packets. Count and pointer must be set to match.
    withMesh.elements = mesh;
    void* nulls[2] = {nullptr, nullptr};
    empty.elementCount = 2;
    empty.elements = nulls;
    Z3D_Visual* onlyNulls[1] = {&empty};
    // Null elements do not count as something to draw, although elementCount is 2.
    EXPECT_FALSE(pass.HasVisuals(onlyNulls, 1));
    Z3D_Visual* all[3] = {&withMesh, &empty, &self};
    EXPECT_TRUE(pass.HasVisuals(all, 3));
    const uint32_t draws = Z3D_GetPacketDrawer()->draws;
    pass.Render(all, 3);
    EXPECT_EQ(pass.begins, 1);
    EXPECT_EQ(renderer->currentPass, &pass);
    EXPECT_EQ(self.drawnFor, &pass);
    // One draw from three visuals: the null elements are skipped and the self-drawn visual does
    // not go through the drawer.
    EXPECT_EQ(Z3D_GetPacketDrawer()->draws, draws + 1);
    EXPECT_EQ(QuadColour(Pixels(BackBuffer()), 0), 0x0000FFu);
    EXPECT_FLOAT_EQ(packet->fogColor[0], 1.0f);
    EXPECT_FLOAT_EQ(packet->fogColor[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(packet->fogColor[2], 0.0f);
    // Alpha is set to 1; taken from the colour's 0x40 it would be about 0.25.
    EXPECT_FLOAT_EQ(packet->fogColor[3], 1.0f);
    // Render leaves its pass as the current one, and this pass is a local, so the shared renderer
    // is put back before it goes out of scope.
    renderer->currentPass = before;
    renderer->fog = Z3D_FogBlock{};
}

TEST_F(PacketDrawerTest, QueryDrawingAsksOnlyFlaggedElementsAndDrawsEveryElementDepthOnly) {
    ASSERT_TRUE(render->AddDrawEntry(0, 2, 0, 1, 1, true, false, 1.0f));
    ASSERT_TRUE(render->AddPassEntry(1, passes[0]));
    Z3D_MeshPacket* flagged = Z3D_MeshPacket::Create(0, 0, 0, 0, 0, 0, false);
    ASSERT_NE(flagged, nullptr);
    flagged->render = render;
    // No material declaration is set, since query drawing goes through the depth path.
    flagged->depthDeclaration = decl;
    flagged->objectFlags = Z3D_MeshPacket::QueryFlag;
    // A stale slot, so that the reset to NoQuery can be seen.
    mesh->querySlot = 12;
    PlainPass pass;
    *pass.CreatePacket() = view;
    pass.packet->flags |= Z3D_RenderPass::QueryDrawing;
    void* elements[2] = {mesh, flagged};
    Z3D_Visual visual;
    visual.elementCount = 2;
    visual.elements = elements;
    Z3D_Visual* list[1] = {&visual};
    const uint32_t draws = Z3D_GetPacketDrawer()->draws;
    pass.Render(list, 1);
    EXPECT_EQ(mesh->querySlot, Z3D_MeshPacket::NoQuery);  // not flagged: drawn without a query
    EXPECT_NE(flagged->querySlot, Z3D_MeshPacket::NoQuery);
    // Both elements are drawn, with or without a query.
    EXPECT_EQ(Z3D_GetPacketDrawer()->draws, draws + 2);
    int32_t result = -1;
    // The slot is read from the packet, so the wait has to finish before the packet is released.
    qeltest::PollFor([&] { return (result = device->GetOcclusionResult(flagged->querySlot, true)) >= 0; });
    // The quad covered a quarter of the back buffer.
    EXPECT_EQ(result, int32_t(kWidth / kQuads * kHeight));
    Z3D_MeshPacket::Release(flagged);
}

}  // namespace
