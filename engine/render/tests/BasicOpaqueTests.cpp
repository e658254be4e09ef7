// The opaque materials' stored parameters from data built byte by byte in
// every version's layout, and the pass BasicOpaque builds from them:
// shader key, stages, constants and switches.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MaterialLoadKit.h"
#include "OpaqueBlocksKit.h"
#include "ShaderTestKit.h"
#include "bigfile/Loader.h"
#include "core/GrowArray.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/com/ClassManager.h"
#include "render/device/ForwardLighting.h"
#include "render/scene/LightingPreset.h"
#include "render/device/PassPacket.h"
#include "render/device/RenderTargetPool.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/materials/BasicOpaque.h"
#include "render/materials/BasicOpaqueHole.h"
#include "render/materials/MultiMaterial.h"
#include "testing/BigFileBuilder.h"
#include "testing/ShaderDataBuilder.h"
#include "testing/TempDir.h"

namespace {

using qeltest::Bytes;
using qeltest::ResourceBuilder;
using namespace opaquekit;

using materialload::KeyOf;
using materialload::Load;
using materialload::LoaderScope;
using materialload::Read;

// One stored form to try. The two block versions matter from version 16 on, where BasicOpaqueData
// hands them to Blocks; the version 15 rows leave them 0 because FixedLayout takes no versions.
// The stored and wanted atlas sizes differ where the loader corrects a value or where the version
// has no such field.
struct Row {
    uint32_t version, diffuseVersion, shininessVersion;
    bool bigEndian;
    int32_t atlas1, atlas2;  // as stored (from version 17)
    // What the material must hold after loading. Below version 17 no size is stored, so 1 is the
    // default; from 17 on it is the stored size raised to at least 1, as with -3 becoming 1, while
    // 4 and 2 come through unchanged.
    int32_t wantAtlas1, wantAtlas2;
};

// Builds the bytes in reading order: version, blocks, vertex modulator switch, then the fields
// later versions appended. A version 16 form ends after the modulator switch, 17 adds the atlas
// switch and two sizes, and 18 adds the instance colour switch. New fields must be appended under
// their own version test, or the older rows stop matching their layout.
Bytes BasicOpaqueData(const Row& row) {
    ResourceBuilder b(row.bigEndian);
    b.U32(row.version);
    // Such a form is the four version bytes and nothing more, which is why the test below expects
    // the reader to stop at position 4.
    if (row.version < 15) return b.Payload();
    if (row.version == 15)
        FixedLayout(b);
    else
        Blocks(b, row.version, row.diffuseVersion, row.shininessVersion);
    b.U32(1);
    // The sizes go through uint32_t to keep their bit pattern, so -3 is written as 0xFFFFFFFD and
    // must be read back as signed for the lower limit of 1 to catch it.
    if (row.version >= 17) b.U32(1).U32(uint32_t(row.atlas1)).U32(uint32_t(row.atlas2));
    if (row.version >= 18) b.U32(1);
    return b.Payload();
}


// Loads each row into a fresh material under its own LoaderScope, so neither field values nor
// counted requests carry over from the row before. The switches are stored as 1, which tells a
// field that was read from one left at its default of 0.
TEST(BasicOpaqueData, EveryVersionReadsItsLayoutToTheEnd) {
    const Row rows[] = {
        {15, 0, 0, false, 0, 0, 1, 1},
        {15, 0, 0, true, 0, 0, 1, 1},
        {16, 1, 1, false, 0, 0, 1, 1},
        {16, 2, 2, true, 0, 0, 1, 1},
        {17, 2, 1, false, 0, -3, 1, 1},  // sizes below 1 would divide by nothing
        {18, 1, 2, true, 4, 2, 4, 2},
        {19, 2, 2, false, 3, 5, 3, 5},
        {19, 2, 2, true, 3, 5, 3, 5},
    };
    for (const Row& row : rows) {
        const std::string what = "version " + std::to_string(row.version) + " diffuse " +
                                 std::to_string(row.diffuseVersion) + " shininess " +
                                 std::to_string(row.shininessVersion) + (row.bigEndian ? " big-endian" : "");
        LoaderScope scope;
        Z3D_BasicOpaqueMaterial m;
        const Bytes data = BasicOpaqueData(row);
        const Read read = Load(m, data, row.bigEndian);
        EXPECT_TRUE(read.ok) << what;
        // A successful load alone would not show a skipped or surplus field at the tail; ending
        // exactly at the data's size does.
        EXPECT_EQ(read.position, data.size()) << what;
        ExpectStoredBlocks(m.blocks, row.version >= 16 && row.diffuseVersion >= 2, what);
        // Diffuse block version 2 brings one more resource key than version 1 or the fixed layout.
        // So the row {16, 1, 1} makes 9 requests and {16, 2, 2} makes 10.
        EXPECT_EQ(scope.loader.requests.size(), row.version >= 16 && row.diffuseVersion >= 2 ? 10u : 9u) << what;
        EXPECT_EQ(m.useVertexPropertyModulator, 1u) << what;
        EXPECT_EQ(m.useAtlasTexture, row.version >= 17 ? 1u : 0u) << what;
        EXPECT_EQ(m.atlasChannelUV1Size, row.wantAtlas1) << what;
        EXPECT_EQ(m.atlasChannelUV2Size, row.wantAtlas2) << what;
        EXPECT_EQ(m.useInstanceColor, row.version >= 18 ? 1u : 0u) << what;
    }
}

TEST(BasicOpaqueData, BelowVersion15OnlyTheVersionIsReadAndDataCutShortFails) {
    {
        LoaderScope scope;
        Z3D_BasicOpaqueMaterial m;
        const Bytes data = BasicOpaqueData({14, 0, 0, false, 0, 0, 1, 1});
        // The padding stands behind the four version bytes. If the reader went on into it, the
        // position would pass 4 and the defaults checked below, such as a specular power of 12,
        // would be overwritten with 0x55 patterns.
        Bytes more = data;
        more.resize(more.size() + 40, 0x55);  // the next layer's bytes
        const Read read = Load(m, more, false);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.position, 4u);
        EXPECT_EQ(m.blocks.diffuse.useDiffuse, 1u);
        EXPECT_FLOAT_EQ(m.blocks.lighting.specularPower, 12.0f);
        EXPECT_TRUE(scope.loader.requests.empty());
    }
    // One row for the fixed layout and one for the block layout with the fields of version 19, in
    // both byte orders between them. Each is cut at every length from 0 to one byte short of
    // complete, so a read that ignores its failure shows up wherever the field lies.
    for (const Row& row : {Row{15, 0, 0, false, 0, 0, 1, 1}, Row{19, 2, 1, true, 2, 2, 2, 2}}) {
        const Bytes data = BasicOpaqueData(row);
        for (size_t cut = 0; cut < data.size(); ++cut) {
            LoaderScope scope;
            Z3D_BasicOpaqueMaterial m;
            const Bytes part(data.begin(), data.begin() + long(cut));
            EXPECT_FALSE(Load(m, part, row.bigEndian).ok) << row.version << " cut at " << cut;
        }
    }
}

TEST(BasicOpaqueData, NoKeyRequestsNothing) {
    Row row{19, 2, 2, false, 1, 1, 1, 1};
    // The buffer is changed in place on each turn. The key sits at byte 8, after two four-byte
    // versions, and both values for none have four equal bytes, so the copy gives the same result
    // in either byte order.
    Bytes data = BasicOpaqueData(row);
    // The diffuse key (after the version and the block version) as none.
    for (uint32_t none : {0u, 0xFFFFFFFFu}) {
        std::memcpy(&data[8], &none, 4);
        LoaderScope scope;
        Z3D_BasicOpaqueMaterial m;
        EXPECT_TRUE(Load(m, data, false).ok);
        EXPECT_EQ(m.blocks.diffuse.texture, nullptr);
        // The same row makes 10 requests with its diffuse key in place, so 9 means that just this
        // one was left out while the other keys were still asked for.
        EXPECT_EQ(scope.loader.requests.size(), 9u) << std::hex << none;
    }
}

// Back-lit: the fixed layout of version 2 (no detail colour, no leading
// switch), the blocks from 3 with the old 36 bytes below 4, then its three
// values.
Bytes BackLightData(uint32_t version, bool bigEndian) {
    ResourceBuilder b(bigEndian);
    b.U32(version);
    // Version 1 holds no fields, so the material must keep its defaults, including the three
    // back-light values that the test checks as 0.5, 5 and 1.
    if (version < 2) return b.Payload();
    if (version == 2) {
        DiffuseHead(b);
        b.U32(kDetail).U32(0).F32(0.25f).U32(kDetailMask).U32(0);
        b.U32(kShininess).U32(0);
        Filler(b, 20);
        b.F32(20.0f).F32(0.1f).F32(0.9f).F32(0.3f).F32(4.0f);
        b.U32(kShininessDetail).U32(0).F32(0.35f).U32(kSharedMask).U32(0);
        Filler(b, 32);
        b.U32(kBump).U32(0).U32(kBumpDetail).U32(0).F32(0.45f).U32(0);
        b.U32(kAo).U32(0).F32(0.75f);
        Filler(b, 12);
        // Each coordinate block gets its own tag, so blocks read in the wrong order can be told
        // apart: the third, 0x13, has to come back as the projection of the mask transform.
        Uv(b, 0x11);
        Uv(b, 0x12);
        Uv(b, 0x13);
    } else {
        // The block reader skips its 36 bytes by the material version: give
        // it the basic form's below-19 rule through version 3's.
        Blocks(b, version < 4 ? 18 : 19, 2, 2);
    }
    // Contrast, hardness and intensity of the back light, in that order. They close the form in
    // version 2 as well as in the block versions, so they also show that everything before them
    // was read at its right length.
    b.F32(0.7f).F32(6.0f).F32(2.5f);
    return b.Payload();
}

// The same expected values hold for the fixed layout and the block layout, except for the two
// fields version 2 lacks. Both builders therefore have to store equal numbers for the shared
// fields, and a changed constant in one needs the same change in the other.
TEST(BackLightOpaqueData, EveryVersionReadsItsLayoutAndTheBackLightValues) {
    for (uint32_t version : {2u, 3u, 4u}) {
        for (bool big : {false, true}) {
            const std::string what = "version " + std::to_string(version) + (big ? " big-endian" : "");
            LoaderScope scope;
            Z3D_BackLightOpaqueMaterial m;
            const Bytes data = BackLightData(version, big);
            const Read read = Load(m, data, big);
            EXPECT_TRUE(read.ok) << what;
            EXPECT_EQ(read.position, data.size()) << what;
            const Z3D_OpaqueBlocks& k = m.blocks;
            EXPECT_EQ(KeyOf(k.diffuse.texture), kDiffuse) << what;
            EXPECT_FLOAT_EQ(k.diffuse.color[0], 0.1f) << what;
            EXPECT_FLOAT_EQ(k.diffuse.color[3], 0.4f) << what;
            EXPECT_FLOAT_EQ(k.shininess.mul, 4.0f) << what;
            EXPECT_FLOAT_EQ(k.lighting.envSpecularInt, 0.3f) << what;
            EXPECT_EQ(KeyOf(k.ao.texture), kAo) << what;
            EXPECT_FLOAT_EQ(k.diffuse.alphaThreshold, 0.75f) << what;
            EXPECT_EQ(k.maskUv.uv.projection, 0x13) << what;
            // Version 2 keeps the defaults of the fields it lacks.
            EXPECT_FLOAT_EQ(k.diffuse.detailColorMul, version == 2 ? 1.0f : 3.0f) << what;
            EXPECT_EQ(k.detail.detailsUseUV2, version == 2 ? 0u : 1u) << what;
            EXPECT_FLOAT_EQ(m.backOcclusionContrast, 0.7f) << what;
            EXPECT_FLOAT_EQ(m.backOcclusionHardness, 6.0f) << what;
            EXPECT_FLOAT_EQ(m.backLightIntensity, 2.5f) << what;
        }
    }
    Z3D_BackLightOpaqueMaterial old;
    EXPECT_TRUE(Load(old, BackLightData(1, false), false).ok);
    EXPECT_FLOAT_EQ(old.backOcclusionContrast, 0.5f);
    EXPECT_FLOAT_EQ(old.backOcclusionHardness, 5.0f);
    EXPECT_FLOAT_EQ(old.backLightIntensity, 1.0f);
}

// The layer contributes through its flags alone. UpdateFlags carries its 0x8000060 up into the
// multi material's mask, while GetPasses and GetPassCount both give 0 and the pass slot stays
// null.
TEST(BackLightOpaque, DrawsNoPassButGivesItsFlagsToItsMultiMaterial) {
    Z3D_MultiMaterial multi;
    ASSERT_TRUE(multi.SetLayerCount(1));
    auto* m = new Z3D_BackLightOpaqueMaterial;
    multi.Layer(0) = m;
    multi.UpdateFlags();
    EXPECT_EQ(multi.flagMask & 0x8000060u, 0x8000060u);
    Z3D_PassPacket* out[4] = {};
    uint32_t masks[4] = {};
    EXPECT_EQ(m->GetPasses(out, masks, 4), 0u);
    EXPECT_EQ(m->GetPassCount(), 0u);
    EXPECT_EQ(m->passes[0], nullptr);
    m->blocks.diffuse.useMask = 1;
    // The mask switch adds bit 0 to the flags seen above: 0x8000060 becomes 0x8000061. It is
    // worked out from the blocks when asked, with no rebuild in between.
    EXPECT_EQ(m->GetProvidedFlags(), 0x8000061u);
    EXPECT_FLOAT_EQ(m->GetFloatParam(0x10004), -1.0f) << "no ids of its own to read";
    // Setting still reaches the shared blocks, although reading an id gives -1. A caller cannot
    // learn from a failed read that the id is refused for writing.
    EXPECT_EQ(m->SetFloatParam(0x30005, 40.0f), 1);
    EXPECT_FLOAT_EQ(m->blocks.lighting.specularPower, 40.0f);
    uint8_t stages[6];
    m->GetTextureStages(stages);
    // 255 marks a texture kind without a stage. The array starts uninitialised, so the six checks
    // also need GetTextureStages to write all six entries.
    for (uint8_t s : stages) EXPECT_EQ(s, 255);
}

TEST(BasicOpaque, ParameterIdsReachTheirFields) {
    Z3D_BasicOpaqueMaterial m;
    // The first three arguments land in reverse order: 0.1 goes to color[2], 0.2 stays in the
    // middle and 0.3 goes to color[0]. The alpha has a route of its own through parameter 2, used
    // further down.
    EXPECT_EQ(m.SetFloat4Param(0x10001, 0.1f, 0.2f, 0.3f, 0.4f), 1);
    EXPECT_FLOAT_EQ(m.blocks.diffuse.color[0], 0.3f);
    EXPECT_FLOAT_EQ(m.blocks.diffuse.color[1], 0.2f);
    EXPECT_FLOAT_EQ(m.blocks.diffuse.color[2], 0.1f);
    EXPECT_FLOAT_EQ(m.blocks.diffuse.color[3], 1.0f) << "the fourth is ignored";
    // Parameter 2 of any group, the bump group's too, is the colour's alpha:
    // the environment blur (0x90002) is read, never set.
    EXPECT_EQ(m.SetFloatParam(0x90002, 0.7f), 1);
    EXPECT_FLOAT_EQ(m.blocks.lighting.envSpecularBlur, 0.0f);
    EXPECT_EQ(m.SetFloatParam(0x60002, 0.6f), 1);
    EXPECT_FLOAT_EQ(m.blocks.diffuse.color[3], 0.6f);
    // Written straight into the field because no id sets it. The odd value 11 lies outside the 3
    // to 10 handed out by the loop below, so reading 0x90002 can be matched to this field.
    m.blocks.lighting.envSpecularBlur = 11.0f;
    const std::pair<uint32_t, float*> fields[] = {
        {0x10004, &m.blocks.diffuse.colorMul},         {0x10005, &m.blocks.diffuse.alphaThreshold},
        {0x30005, &m.blocks.lighting.specularPower},   {0x30006, &m.blocks.shininess.mul},
        {0x30007, &m.blocks.lighting.fresnel},         {0x40005, &m.blocks.shininess.detailIntensity},
        {0x60005, &m.blocks.bump.detailIntensity},     {0x90001, &m.blocks.lighting.envSpecularInt},
    };
    // Raised before each use, so the eight fields receive 3, 4, 5 and so on up to 10. That is
    // where the reads after the loop get their numbers: 0x10004 comes first and holds 3, 0x30006
    // comes fourth and holds 6.
    float value = 2.0f;
    for (const auto& [id, field] : fields) {
        value += 1.0f;
        EXPECT_EQ(m.SetFloatParam(id, value), 1) << std::hex << id;
        EXPECT_FLOAT_EQ(*field, value) << std::hex << id;
    }
    EXPECT_FLOAT_EQ(m.GetFloatParam(0x10004), 3.0f);
    EXPECT_FLOAT_EQ(m.GetFloatParam(0x30006), 6.0f);
    EXPECT_FLOAT_EQ(m.GetFloatParam(0x90002), 11.0f);
    EXPECT_FLOAT_EQ(m.GetFloatParam(0x10021), 0.3f);
    EXPECT_FLOAT_EQ(m.GetFloatParam(0x10024), 0.6f);
    EXPECT_FLOAT_EQ(m.GetFloatParam(0x40005), -1.0f) << "set-only";
    // Other ids of the diffuse and detail groups drive their transforms'
    // modifiers: a translation's speed.
    m.blocks.detail.uv.AddModifier("Z3D_UVModifier_Translation");
    ASSERT_EQ(m.blocks.detail.uv.count, 1u);
    EXPECT_EQ(m.SetFloatParam(0x20013, 0.25f), 1);
    EXPECT_FLOAT_EQ(static_cast<Z3D_UVTranslation*>(m.blocks.detail.uv.modifiers[0])->speedU, 0.25f);
    // The same low part in a group that drives no modifier is refused with 0, where the detail
    // group's 0x20013 was taken with 1.
    EXPECT_EQ(m.SetFloatParam(0x50013, 0.25f), 0);
}

// The class's effect as a description names it: techniques in their order
// and the defines as the effect's own bits 0-17.
class BasicOpaquePass : public shadertest::ShaderFixture {
protected:
    // Bits well above the effect's own 0 to 17, so the environment defines cannot be confused with
    // a material define when a whole half is compared.
    static constexpr uint64_t kBoxEnv0 = 1ull << 40, kBoxEnv1 = 1ull << 41;

    // The order matters. Old shader data is dropped first, then the description is written to
    // disk, then the shader system loads it, and after that the templates can look up their
    // effects. The lighting and renderer are put in place last; passes are built later, when a
    // test calls Build.
    void SetUp() override {
        ShaderFixture::SetUp();
        ForgetShaderData();
        namespace fs = std::filesystem;
        fs::create_directories(dir_.Path() + "/Shaders");
        fs::create_directories(dir_.Path() + "/Cache");
        qeltest::FxDescriptionFile d;
        // These are the same values ForgetShaderData puts into the globals, so the description
        // agrees with a state in which no define files are loaded.
        d.vertexCrc = kZ3D_VertexDefinesNoCrc;
        d.pixelCrc = kZ3D_PixelDefinesNoCrc;
        qeltest::FxEffect e;
        e.name = "system\\system.fx";
        // Takes index 0, which pushes the basic effect to 1 and the two hole effects to 2 and 3.
        // The asserts on effectId and the effect numbers in the tests depend on this order.
        d.effects.push_back(e);
        e.name = "material\\basicopaque.fx";
        e.techniques = {{"tech_ForwardRender", "", "", {}, 0}, {"tech_CreateGBufMono", "", "", {}, 0}};
        // A define's place in this list is its bit, and the tests compare it with the class's
        // Define values. USE_COLOR2_MOD is bit 0, USE_SHININESS bit 10 and
        // USE_BUMP_DETAIL_MASK_TEXTURE bit 17. Inserting a name in the middle moves the bits
        // behind it.
        const char* defines[] = {"USE_COLOR2_MOD", "USE_UV2DETAILS", "USE_ATLAS", "USE_UV_TRANSFORM",
                                 "USE_NORMAL_RA", "USE_INSTANCECOLOR", "USE_DIFFUSE_DETAIL_TEXTURE",
                                 "USE_DIFFUSE_DETAIL_MASK_TEXTURE", "USE_MASK", "USE_MASK_TEXTURE", "USE_SHININESS",
                                 "USE_SHININESS_TEXTURE", "USE_SHININESS_DETAIL_TEXTURE",
                                 "USE_SHININESS_DETAIL_MASK_TEXTURE", "USE_FRESNEL", "USE_BUMP_TEXTURE",
                                 "USE_BUMP_DETAIL_TEXTURE", "USE_BUMP_DETAIL_MASK_TEXTURE"};
        for (const char* name : defines) e.defines.push_back({name, 0});
        d.effects.push_back(e);
        // Effects 2 and 3: the holed material's main and pre-pass effects.
        e.name = "material\\basicopaquehole.fx";
        // The one effect object is reused, so the old defines have to go or the hole effect's
        // would start at bit 18. The two techniques are left as they are and so apply to this
        // effect too.
        e.defines.clear();
        for (const char* name : {"USE_COLOR2_MOD", "USE_UV_TRANSFORM", "USE_NORMAL_RA", "USE_INSTANCECOLOR",
                                 "USE_SHININESS_TEXTURE", "USE_BUMP_TEXTURE", "USE_SHININESS", "USE_EMISSIVE_TEXTURE",
                                 "USE_FRESNEL", "INSIDE_HOLE", "OUTSIDE_HOLE", "HOLE_1", "HOLE_2", "HOLE_3", "HOLE_4",
                                 "USE_TILING"})
            e.defines.push_back({name, 0});
        d.effects.push_back(e);
        e.name = "material\\zprepasshole.fx";
        e.techniques = {{"tech_Holes", "", "", {}, 0}};
        e.defines.clear();
        // HOLE_1 is bit 1 here, the value 2 that the hole test looks for, while in the effect
        // above it is bit 11. The same define thus needs a separate bit for each effect.
        for (const char* name : {"OUTPUT_COLORZ", "HOLE_1", "HOLE_2", "HOLE_3", "HOLE_4", "USE_TILING"})
            e.defines.push_back({name, 0});
        d.effects.push_back(e);
        qeltest::WriteFile(dir_.Path() + "/Cache/FxDescription_PC.fxd", d.Build());
        // Named strings, because the settings hold bare character pointers. Calling c_str on the
        // joined temporaries would leave those pointers dangling before the shader system reads
        // them.
        const std::string shaders = dir_.Path() + "/Shaders", cache = dir_.Path() + "/Cache";
        Z3D_ShaderSystemSettings s;
        s.shaderFolder = shaders.c_str();
        s.cacheFolder = cache.c_str();
        Z3D_InitShaderDataWith(s);
        Z3D_BasicOpaqueTemplate().ResolveShaders();
        ASSERT_EQ(Z3D_BasicOpaqueTemplate().effectId, 1);
        Z3D_BasicOpaqueHoleTemplate().ResolveShaders();
        ASSERT_EQ(Z3D_BasicOpaqueHoleTemplate().effectId, 2);

        // Static, so the registered object lives on after SetUp returns. Each test registers the
        // same one again with the same two bits.
        static Z3D_ForwardLighting lighting;
        lighting.defines.boxEnv0 = kBoxEnv0;
        lighting.defines.boxEnv1 = kBoxEnv1;
        lighting.Register();
        previousRenderer_ = g_Z3DRenderer;
        g_Z3DRenderer = &renderer;
        renderer.whiteTexture = &white;
        // Gpu(0) is kept for the default texture; the tests number their own from 1, so finding it
        // at a stage means that the fallback was bound.
        white.gpuTexture = Gpu(0);
    }
    // Undoes SetUp for whichever test runs next. The material is destroyed here while the textures
    // it points to still exist, since those are members and go later with the fixture. The
    // templates are initialised again so that effect ids found in this description do not linger.
    void TearDown() override {
        renderer.whiteTexture = nullptr;
        g_Z3DRenderer = previousRenderer_;
        material->Destroy(false);
        Z3D_BasicOpaqueTemplate().Init();
        Z3D_BasicOpaqueHoleTemplate().Init();
        ForgetShaderData();
        ShaderFixture::TearDown();
    }
    // Whatever shader data an earlier test loaded, with its define files.
    static void ForgetShaderData() {
        Z3D_ShaderSystem::Destroy();
        g_vertexDefinesCrc = kZ3D_VertexDefinesNoCrc;
        g_pixelDefinesCrc = kZ3D_PixelDefinesNoCrc;
        g_vertexDefines.clear();
        g_pixelDefines.clear();
    }
    // Stand-ins for GPU textures: never drawn, only compared.
    static void* Gpu(uint32_t i) { return reinterpret_cast<void*>(uintptr_t(0x10000 + 0x100 * i)); }
    // Makes a texture that counts as loaded, since its GPU pointer is not null. The fixture keeps
    // ownership; each object has its own allocation, so pointers already handed out stay valid
    // when the vector grows.
    Z3D_Texture* Present(uint32_t i, uint32_t format = 20) {
        textures_.push_back(std::make_unique<Z3D_Texture>());
        textures_.back()->gpuTexture = Gpu(i);
        textures_.back()->format = format;
        return textures_.back().get();
    }
    // Invalidates first because Prepare leaves a current pass alone, and tests change fields
    // directly without telling the material. Finish reading one result before calling this again:
    // the next call rebuilds the pass behind the reference.
    Z3D_PassPacket& Build() {
        material->InvalidatePasses();
        material->Prepare(nullptr);
        EXPECT_NE(material->passes[0], nullptr);
        return *material->passes[0];
    }
    // Joins two 32-bit words into one mask, low word first: half 0 is the vertex shader's words 0
    // and 1, half 1 the pixel shader's words 2 and 3. Bit 40, for example, is bit 8 of the upper
    // word. The cast before the shift is needed, as a 32-bit value cannot be shifted by 32.
    static uint64_t Half(const Z3D_PassPacket& p, int half) {
        return uint64_t(p.orDefines[2 * half]) | uint64_t(p.orDefines[2 * half + 1]) << 32;
    }
    static uint64_t Bit(Z3D_BasicOpaqueMaterial::Define d) { return 1ull << d; }
    // Keyed by stage, so the order inside the packet does not matter and comparing whole maps also
    // catches a stage too many. If a stage were listed twice, the later entry would win.
    static std::map<uint32_t, void*> Stages(Z3D_PassPacket& p) {
        std::map<uint32_t, void*> m;
        for (uint32_t i = 0; i < p.textureCount; ++i) m[p.Textures()[i].stage] = p.Textures()[i].texture;
        return m;
    }
    // A register is four floats, so c5 begins at float 20. This counts from the start of the
    // packet's own array and gives the true register when the packet's constants start at 0.
    static const float* C(Z3D_PassPacket& p, uint32_t reg) { return p.PixelFloats() + 4 * reg; }

    Z3D_Renderer renderer;
    Z3D_Texture white;
    Z3D_BasicOpaqueMaterial* material = new Z3D_BasicOpaqueMaterial;

private:
    qeltest::TempDir dir_;
    Z3D_Renderer* previousRenderer_ = nullptr;
    std::vector<std::unique_ptr<Z3D_Texture>> textures_;
};

TEST_F(BasicOpaquePass, AFreshMaterialDrawsTheDefaultTextureWithItsDefaultConstants) {
    for (uint32_t forward : {0u, 1u}) {
        renderer.forwardShading = forward;
        Z3D_PassPacket& p = Build();
        EXPECT_EQ(p.effect, 1);
        EXPECT_EQ(p.technique, forward ? 0 : 1) << "the description's order, not the class's";
        EXPECT_EQ(p.blend, forward ? renderer.GetBlendState(0) : nullptr);
        EXPECT_EQ(Stages(p), (std::map<uint32_t, void*>{{0, Gpu(0)}}));
        ASSERT_EQ(p.pixelFloatCount, 6u);
        EXPECT_EQ(p.pixelFloatStart, 0u);
        // The rows are c0 to c5. In c5 stand the specular power 12, the blur, the Fresnel value 1
        // and the environment intensity 0; the next test changes the last three and finds them in
        // the same places.
        const float want[6][4] = {{1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}, {12, 0, 1, 0}};
        for (uint32_t r = 0; r < 6; ++r)
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(C(p, r)[k], want[r][k]) << "c" << r << "." << k;
        ASSERT_EQ(p.pixelBoolCount, 12u);
        for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(p.PixelBools()[i], 0) << "b" << i;
        // Shininess 1.0 with its switch; Fresnel 1.0 is not below 1.0.
        EXPECT_EQ(Half(p, 0), 0u);
        EXPECT_EQ(Half(p, 1), Bit(Z3D_BasicOpaqueMaterial::Shininess));
        // The and-words say which defines may remain. They are checked apart from the or-words
        // because the lighting, not the material, asks for the environment boxes, and the material
        // merely lets them through or masks them out.
        const uint64_t allowed = uint64_t(p.andDefines[2]) | uint64_t(p.andDefines[3]) << 32;
        EXPECT_EQ(allowed & (kBoxEnv0 | kBoxEnv1), 0u) << "no environment intensity";
        EXPECT_EQ(p.vertexFloatCount, forward ? 1u : 0u);
        if (forward) {
            EXPECT_EQ(p.vertexFloatStart, 12u);
        }
        EXPECT_EQ(p.transformSlots, 0u) << "no transform needs a slot";
        EXPECT_TRUE(p.flags & Z3D_PassPacket::Enabled);
    }
}

// Turns everything on at once so that each of the 18 defines appears in at least one half: 7 in
// the vertex half and 14 in the pixel half, with 3 in both. Distinct GPU values show which texture
// reached which stage.
TEST_F(BasicOpaquePass, EveryTextureTakesItsStageSwitchAndDefine) {
    using D = Z3D_BasicOpaqueMaterial;
    Z3D_OpaqueBlocks& k = material->blocks;
    k.diffuse.texture = Present(1);
    k.diffuse.detail = Present(2);
    k.diffuse.detailMask = Present(3);
    k.diffuse.mask = Present(4);
    k.diffuse.useMask = 1;
    k.bump.texture = Present(5, 11);
    k.bump.detail = Present(6);
    k.maskUv.detailMask = Present(7);
    k.shininess.texture = Present(8);
    k.shininess.detail = Present(9);
    k.diffuse.color[0] = 0.5f;
    k.diffuse.colorMul = 2.0f;
    k.diffuse.detailColor[1] = 0.25f;
    k.diffuse.detailColorMul = 2.0f;
    k.lighting.fresnel = 0.5f;
    k.lighting.envSpecularInt = 0.5f;
    k.lighting.envSpecularBlur = 0.5f;
    material->useAtlasTexture = 1;
    material->atlasChannelUV1Size = 4;
    material->atlasChannelUV2Size = 2;
    material->useInstanceColor = 1;
    material->useVertexPropertyModulator = 1;
    material->blocks.detail.detailsUseUV2 = 1;
    k.maskUv.uv.AddModifier("Z3D_UVModifier_Scale");
    Z3D_PassPacket& p = Build();
    // Nine textures fill ten stages: the shared detail mask, Gpu(7), is bound at 5 for the bump
    // detail and at 8 for the shininess detail.
    const std::map<uint32_t, void*> stages = {{0, Gpu(1)}, {1, Gpu(2)}, {2, Gpu(3)}, {10, Gpu(4)}, {3, Gpu(5)},
                                              {4, Gpu(6)}, {5, Gpu(7)}, {6, Gpu(8)},  {7, Gpu(9)}, {8, Gpu(7)}};
    EXPECT_EQ(Stages(p), stages);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(p.PixelBools()[i], 1) << "b" << i;
    EXPECT_EQ(p.PixelBools()[10], 0);
    EXPECT_EQ(p.PixelBools()[11], 0);
    // Colours are sent already multiplied. Red is 0.5 times 2, giving 1, and green is the default
    // 1 times 2, giving 2. The detail colour in c2 works the same way, with 0.25 times 2 giving
    // 0.5 in green.
    EXPECT_FLOAT_EQ(C(p, 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(C(p, 0)[1], 2.0f);
    EXPECT_FLOAT_EQ(C(p, 1)[2], 0.5f) << "detail intensity";
    EXPECT_FLOAT_EQ(C(p, 1)[3], 0.5f) << "alpha threshold";
    EXPECT_FLOAT_EQ(C(p, 2)[0], 2.0f);
    EXPECT_FLOAT_EQ(C(p, 2)[1], 0.5f);
    EXPECT_FLOAT_EQ(C(p, 2)[3], 1.0f);
    EXPECT_FLOAT_EQ(C(p, 3)[3], 0.5f) << "shininess detail intensity";
    EXPECT_FLOAT_EQ(C(p, 4)[2], 0.5f) << "bump detail intensity";
    EXPECT_FLOAT_EQ(C(p, 5)[1], 2.0f) << "blur times four";
    EXPECT_FLOAT_EQ(C(p, 5)[2], 0.5f);
    EXPECT_FLOAT_EQ(C(p, 5)[3], 0.5f);
    ASSERT_EQ(p.vertexFloatCount, 1u);
    EXPECT_EQ(p.vertexFloatStart, 12u);
    // Atlas sizes are sent as reciprocals, 1/4 and 1/2, which is why loading never lets a size
    // fall below 1.
    EXPECT_FLOAT_EQ(p.VertexFloats()[0], 0.25f);
    EXPECT_FLOAT_EQ(p.VertexFloats()[1], 0.5f);
    EXPECT_FLOAT_EQ(p.VertexFloats()[2], 0.0f) << "not in forward mode";
    EXPECT_EQ(Half(p, 0), Bit(D::InstanceColor) | Bit(D::DiffuseDetailTexture) | Bit(D::BumpTexture) |
                              Bit(D::Atlas) | Bit(D::Color2Mod) | Bit(D::Uv2Details) | Bit(D::UvTransform));
    EXPECT_EQ(Half(p, 1), Bit(D::DiffuseDetailTexture) | Bit(D::DiffuseDetailMaskTexture) | Bit(D::Mask) |
                              Bit(D::MaskTexture) | Bit(D::Shininess) | Bit(D::ShininessTexture) |
                              Bit(D::ShininessDetailTexture) | Bit(D::ShininessDetailMaskTexture) |
                              Bit(D::Fresnel) | Bit(D::BumpTexture) | Bit(D::BumpDetailTexture) |
                              Bit(D::BumpDetailMaskTexture) | Bit(D::NormalRA) | Bit(D::Color2Mod));
    const uint64_t allowed = uint64_t(p.andDefines[2]) | uint64_t(p.andDefines[3]) << 32;
    EXPECT_EQ(allowed & (kBoxEnv0 | kBoxEnv1), kBoxEnv0 | kBoxEnv1) << "with an environment intensity";
    // Just the mask transform has a modifier, yet three slots are reported. It is the third
    // transform, and the count runs up to the last slot needed.
    EXPECT_EQ(p.transformSlots, 3u);
    // The alpha test takes the mask texture and the atlas's scale.
    EXPECT_EQ(p.depthMask, Gpu(4));
    EXPECT_FLOAT_EQ(p.alphaReference, 0.5f);
    EXPECT_FLOAT_EQ(p.atlasScale, 0.25f);
    // The instance colour comes as the object's colours at the draw.
    ASSERT_EQ(p.parameterUsed, sizeof(Z3D_ObjectColoursRecord));
    Z3D_ObjectColoursRecord colours;
    std::memcpy(&colours, p.Parameters(), sizeof colours);
    EXPECT_EQ(colours.header.type, Z3D_ParameterRecord::ObjectColours);
    EXPECT_EQ(colours.reg, Z3D_BasicOpaqueMaterial::InstanceColorRegister);
}

TEST_F(BasicOpaquePass, SwitchesOffOrTexturesMissingLeaveTheirStagesOut) {
    using D = Z3D_BasicOpaqueMaterial;
    Z3D_OpaqueBlocks& k = material->blocks;
    // A detail without its diffuse texture is not drawn; a texture without
    // a GPU texture counts as missing.
    k.diffuse.detail = Present(2);
    k.bump.texture = Present(5);
    k.bump.texture->gpuTexture = nullptr;
    k.shininess.texture = Present(8);
    k.shininess.useShininess = 0;
    k.shininess.mul = 0.0f;
    renderer.forwardShading = 1;
    // All three transforms get a modifier, so the slot counts below depend on which textures are
    // in use and not on which transforms are animated.
    k.diffuse.uv.AddModifier("Z3D_UVModifier_Scale");
    k.detail.uv.AddModifier("Z3D_UVModifier_Scale");
    k.maskUv.uv.AddModifier("Z3D_UVModifier_Scale");
    Z3D_PassPacket& p = Build();
    EXPECT_EQ(Stages(p), (std::map<uint32_t, void*>{{0, Gpu(0)}}));
    EXPECT_EQ(Half(p, 0), Bit(D::UvTransform)) << "the diffuse transform is always packed";
    EXPECT_EQ(Half(p, 1), 0u) << "no shininess without its switch";
    EXPECT_EQ(p.transformSlots, 1u) << "no detail or mask transform in use";
    EXPECT_EQ(p.parameterUsed, 0u) << "no instance colour, no object colours";
    // The switch on with a multiplier of 0 still sets no shininess define.
    k.shininess.useShininess = 1;
    Z3D_PassPacket& again = Build();
    // The switch controls the shininess texture and its define, while the plain Shininess define
    // also needs a multiplier other than 0. That is why the texture appears here without it.
    EXPECT_EQ(Half(again, 1), Bit(D::ShininessTexture));
    EXPECT_EQ(Stages(again), (std::map<uint32_t, void*>{{0, Gpu(0)}, {6, Gpu(8)}}));
    EXPECT_EQ(again.transformSlots, 3u) << "the shininess texture uses the mask transform";
    EXPECT_FLOAT_EQ(again.VertexFloats()[2], 0.0f);
}

TEST_F(BasicOpaquePass, AnAnimatedTransformAddsItsDefineAndAGenerationRebuilds) {
    using D = Z3D_BasicOpaqueMaterial;
    material->blocks.diffuse.uv.AddModifier("Z3D_UVModifier_Translation");
    Z3D_PassPacket& p = Build();
    EXPECT_EQ(Half(p, 0), Bit(D::UvTransform));
    ASSERT_NE(p.Transforms(), nullptr);
    EXPECT_EQ(p.Transforms()->Slot(0)->operationCount, 1u);
    // Prepare answers whether it rebuilt. Nothing has changed since Build, so it gives false;
    // moving the global stamp on makes the same call give true, with no change to the material
    // itself.
    EXPECT_FALSE(material->Prepare(nullptr)) << "current";
    ++Z3D_MaterialStamp;
    if (Z3D_MaterialStamp == 0) Z3D_MaterialStamp = 1;
    EXPECT_TRUE(material->Prepare(nullptr)) << "a new generation";
    // A projection mask in the preset gives c5.z the material's own flag.
    renderer.CurrentLightingPreset().projObjectsMask = 1;
    material->ApplyObjectFlags(0);
    EXPECT_FLOAT_EQ(C(Build(), 5)[2], 32.0f);
    material->ApplyObjectFlags(Z3D_BasicOpaqueMaterial::ObjectFlagNoProjection);
    EXPECT_FLOAT_EQ(C(Build(), 5)[2], 0.0f);
    renderer.CurrentLightingPreset().projObjectsMask = 0;
}

TEST_F(BasicOpaquePass, ClonesCopyTheBlocksAndTheirModifiersButNoPass) {
    material->blocks.diffuse.uv.AddModifier("Z3D_UVModifier_Sinus");
    material->blocks.lighting.specularPower = 30.0f;
    material->blocks.diffuse.texture = Present(1);
    // Gives the original a finished pass, so that the null pass in the clone shows it was left
    // behind and not just missing from both.
    Build();
    Z3D_Material* copy = material->Clone(false);
    ASSERT_NE(copy, nullptr);
    auto* c = static_cast<Z3D_BasicOpaqueMaterial*>(copy);
    EXPECT_EQ(c->passes[0], nullptr);
    EXPECT_FLOAT_EQ(c->blocks.lighting.specularPower, 30.0f);
    EXPECT_EQ(c->blocks.diffuse.texture, material->blocks.diffuse.texture);
    ASSERT_EQ(c->blocks.diffuse.uv.count, 1u);
    // The texture pointer is shared but the modifiers are not: driving one material's animation
    // through its parameters must not move the other's.
    EXPECT_NE(c->blocks.diffuse.uv.modifiers[0], material->blocks.diffuse.uv.modifiers[0]) << "cloned";
    GrowArray resources(sizeof(void*), 10);
    c->CollectResources(resources);
    EXPECT_EQ(resources.Count(), 1u);
    // The clone belongs to the caller; the fixture destroys just the original.
    copy->Destroy(false);
}

// The holed material's stored form: version 5 drops a coordinate block
// after the diffuse fields, 6 adds the emissive fields and drops a value
// after colour B, 8 adds tiling.
Bytes HoleData(uint32_t version, bool big, uint32_t rows = 2, uint32_t columns = 3) {
    ResourceBuilder b(big);
    b.U32(version).U32(kDiffuse).U32(0);
    Colour(b, 0.1f, 0.2f, 0.3f, 0.4f);
    b.F32(2.0f);
    if (version == 5) Uv(b, 0x55);
    // After the two switches come specular power, multiplier, environment intensity, blur and
    // Fresnel. The five values differ from one another, so two fields read in swapped order fail
    // the test.
    b.U32(0).U32(1).F32(20.0f).F32(4.0f).F32(0.3f).F32(0.1f).F32(0.9f);
    b.U32(kBump).U32(0);
    if (version >= 6) {
        b.U32(kShininess).U32(1).F32(1.5f);
        Uv(b, 0x16);
    }
    b.U32(kAo).U32(1).U32(1);
    Colour(b, 0.5f, 0.6f, 0.7f, 0.8f);
    b.F32(3.0f);
    Colour(b, 0.25f, 0.5f, 0.75f, 1.0f);
    // Versions 5 and 6 both carry this value. The test sees it through the final position alone: a
    // reader that left it behind would end four bytes early.
    if (version < 7) b.U32(0xDDDDDDDD);
    if (version >= 8) b.U32(1).U32(rows).U32(columns);
    return b.Payload();
}

TEST(BasicOpaqueHoleData, EveryVersionReadsItsLayoutToTheEnd) {
    for (uint32_t version : {5u, 6u, 7u, 8u}) {
        for (bool big : {false, true}) {
            const std::string what = "version " + std::to_string(version) + (big ? " big-endian" : "");
            LoaderScope scope;
            Z3D_BasicOpaqueHoleMaterial m;
            const Bytes data = HoleData(version, big);
            const Read read = Load(m, data, big);
            EXPECT_TRUE(read.ok) << what;
            EXPECT_EQ(read.position, data.size()) << what;
            EXPECT_EQ(KeyOf(m.blocks.diffuse.texture), kDiffuse) << what;
            EXPECT_FLOAT_EQ(m.blocks.diffuse.color[0], 0.1f) << what;
            EXPECT_FLOAT_EQ(m.blocks.diffuse.color[3], 0.4f) << what;
            EXPECT_EQ(m.blocks.shininess.useShininess, 0u) << what;
            EXPECT_EQ(m.shininessFromDiffuse, 1u) << what;
            EXPECT_FLOAT_EQ(m.blocks.lighting.specularPower, 20.0f) << what;
            EXPECT_FLOAT_EQ(m.blocks.shininess.mul, 4.0f) << what;
            EXPECT_FLOAT_EQ(m.blocks.lighting.envSpecularInt, 0.3f) << what;
            EXPECT_FLOAT_EQ(m.blocks.lighting.envSpecularBlur, 0.1f) << what;
            EXPECT_FLOAT_EQ(m.blocks.lighting.fresnel, 0.9f) << what;
            EXPECT_EQ(KeyOf(m.blocks.bump.texture), kBump) << what;
            EXPECT_EQ(m.blocks.diffuse.uv.projection, 0) << what << ": the old block is dropped";
            EXPECT_EQ(KeyOf(m.emissive), version >= 6 ? kShininess : 0u) << what;
            EXPECT_EQ(m.useEmissive, version >= 6 ? 1u : 0u) << what;
            EXPECT_EQ(m.emissiveUv.projection, version >= 6 ? 0x16 : 0) << what;
            EXPECT_EQ(KeyOf(m.holeTexture), kAo) << what;
            EXPECT_EQ(m.useHoles, 1u) << what;
            EXPECT_EQ(m.outside, 1u) << what;
            EXPECT_FLOAT_EQ(m.colourA[0], 0.5f) << what;
            EXPECT_FLOAT_EQ(m.colourA[3], 0.8f) << what;
            EXPECT_FLOAT_EQ(m.colourIntensity, 3.0f) << what;
            EXPECT_FLOAT_EQ(m.colourB[2], 0.75f) << what;
            EXPECT_EQ(m.tiling, version >= 8 ? 1u : 0u) << what;
            // Without stored tiling the grid stays at its default of 4 by 4. The stored 2 and 3
            // differ from that and from each other, so swapped rows and columns would show.
            EXPECT_EQ(m.tileRows, version >= 8 ? 2u : 4u) << what;
            EXPECT_EQ(m.tileColumns, version >= 8 ? 3u : 4u) << what;
        }
    }
    // Tile rows or columns of 0 would divide by nothing.
    Z3D_BasicOpaqueHoleMaterial m;
    EXPECT_TRUE(Load(m, HoleData(8, false, 0, 0), false).ok);
    EXPECT_EQ(m.tileRows, 1u);
    EXPECT_EQ(m.tileColumns, 1u);
}

TEST(BasicOpaqueHole, TilesAreHeldToTheAtlasAndCountRowsFromTheBottom) {
    Z3D_BasicOpaqueHoleMaterial m;
    mth::Matrix4 t;
    EXPECT_EQ(m.GetTileTransform(t, 0), 0) << "tiling off";
    m.tiling = 1;
    m.tileColumns = 3;
    m.tileRows = 2;
    float rect[4];
    // Three columns by two rows end at tile 5, which is column 2 of row 1. It runs from 2/3 to 1
    // across and, being in the second row, from 0 to 0.5 in the other direction.
    m.TileRectangle(7, rect);  // held to tile 5
    const float want[4] = {2.0f / 3.0f, 1.0f, 0.0f, 0.5f};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(rect[k], want[k]) << k;
    ASSERT_EQ(m.GetTileTransform(t, 1), 1);
    EXPECT_FLOAT_EQ(t.m[0][0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(t.m[1][1], 0.5f);
    // Tile 1 is column 1 of row 0: the offset is 1/3 across and 0.5 in the other direction, since
    // row 0 takes the upper half of that range. The offsets stand in the fourth row of the matrix.
    EXPECT_FLOAT_EQ(t.m[3][0], 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(t.m[3][1], 0.5f);
    EXPECT_FLOAT_EQ(t.m[3][3], 0.0f);
}

// New holes take colour B and their kind from the script's ids, then their
// matrix; kind-0 holes go first, each with its own matrix and tile.
TEST(BasicOpaqueHole, HolesAreSortedByKindWithinTheHolesInUse) {
    Z3D_BasicOpaqueHoleMaterial m;
    // Kind and tile are set first because the matrix is the call that adds the hole, using
    // whatever was set before it. The marker in the matrix's offset tells the holes apart after
    // sorting.
    auto add = [&m](uint32_t kindId, uint32_t tile, float marker) {
        EXPECT_EQ(m.SetIntParam(0xb0001, int(kindId)), 1);
        EXPECT_EQ(m.SetIntParam(0xb0002, int(tile)), 1);
        mth::Matrix4 place = mth::Matrix4::Identity();
        place.m[3][0] = marker;
        EXPECT_EQ(m.SetPointerParam(0xb0010, &place, sizeof place), 1);
    };
    m.colourB[0] = 0.25f;
    add(0xb0004, 7, 1.0f);  // kind 1
    EXPECT_EQ(m.holeCount, 1u);
    EXPECT_FLOAT_EQ(m.holeMatrices[0].m[3][0], 1.0f) << "the unused slots stay behind it";
    // A record holds colour B in its first three values and the kind in the fourth, so kind 1
    // shows up here as 1.
    EXPECT_FLOAT_EQ(m.holeRecords[0][3], 1.0f);
    EXPECT_FLOAT_EQ(m.holeRecords[0][0], 0.25f);
    add(0xb0008, 9, 2.0f);  // kind 0: goes first
    ASSERT_EQ(m.holeCount, 2u);
    EXPECT_FLOAT_EQ(m.holeMatrices[0].m[3][0], 2.0f);
    EXPECT_EQ(m.holeTiles[0], 9u) << "the tile moves with its hole";
    EXPECT_FLOAT_EQ(m.holeRecords[0][3], 0.0f);
    EXPECT_FLOAT_EQ(m.holeMatrices[1].m[3][0], 1.0f);
    EXPECT_EQ(m.holeTiles[1], 7u);
    EXPECT_EQ(m.GetIntParam(0xb0020), 2);
    // Another value leaves the kind as it is and is not taken.
    EXPECT_EQ(m.SetIntParam(0xb0001, 5), 0);
    add(0xb0004, 1, 3.0f);
    add(0xb0004, 2, 4.0f);
    EXPECT_EQ(m.holeCount, 4u);
    add(0xb0008, 3, 5.0f);
    // Four is the limit. The add helper still gets 1 from each call, so a script learns that a
    // hole was dropped from the count and not from the return value.
    EXPECT_EQ(m.holeCount, 4u) << "a fifth is ignored";
    EXPECT_EQ(m.SetPointerParam(0xb0010, "short", 5), 1);
    EXPECT_EQ(m.SetPointerParam(0xb0011, nullptr, 0), 0);
    // Colours: set as blue, green, red, alpha; packed lowest byte first.
    EXPECT_EQ(m.SetFloat4Param(0xb0040, 0.0f, 0.0f, 1.0f, 1.0f), 1);
    // Red and alpha at 1 fill the lowest and highest bytes, giving 0xFF0000FF. It is compared
    // unsigned because the alpha byte reaches the sign bit of the returned int.
    EXPECT_EQ(uint32_t(m.GetIntParam(0xb0040)), 0xFF0000FFu);
    EXPECT_EQ(m.SetIntParam(0xb0080, int(0xFF00FF00u)), 1);
    EXPECT_FLOAT_EQ(m.colourB[1], 1.0f);
}

TEST_F(BasicOpaquePass, HolesAddTheirInsidePassesWithTheHoleDefinesAndConstants) {
    auto* m = new Z3D_BasicOpaqueHoleMaterial;
    // Destroys the material on each way out of the test, including the early return of a failed
    // ASSERT.
    struct Owner {
        Z3D_BasicOpaqueHoleMaterial* m;
        ~Owner() { m->Destroy(false); }
    } owner{m};
    m->effectiveFlags = 0xFF;
    Z3D_PassPacket* out[4] = {};
    uint32_t masks[4] = {};
    ASSERT_EQ(m->GetPasses(out, masks, 4), 2u) << "no holes";
    // Starting from 0xFF, the main pass loses 0x22 and answers to 0xDD, while the pre-pass loses
    // 0x40 and answers to 0xBF.
    EXPECT_EQ(masks[0], 0xFFu & ~0x22u);
    EXPECT_EQ(masks[1], 0xFFu & ~0x40u);
    EXPECT_EQ(out[1]->effect, 3);
    EXPECT_EQ(out[1]->technique, 0);
    m->useHoles = 1;
    mth::Matrix4 place = mth::Matrix4::Identity();
    place.m[1][3] = 0.5f;
    m->SetPointerParam(0xb0010, &place, sizeof place);
    m->InvalidatePasses();
    // The passes come in pairs of main and pre-pass, first the ordinary pair and then the pair for
    // the inside of the holes. The loop relies on this: an even index is a main pass, and from
    // index 2 on the winding is flipped.
    ASSERT_EQ(m->GetPasses(out, masks, 4), 4u);
    EXPECT_EQ(m->GetPasses(out, masks, 3), 3u) << "the caller's room";
    const uint64_t hole1 = 1ull << Z3D_BasicOpaqueHoleMaterial::Hole1;
    const uint64_t inside = 1ull << Z3D_BasicOpaqueHoleMaterial::InsideHole;
    for (uint32_t i = 0; i < 4; ++i) {
        const bool main = i % 2 == 0;
        EXPECT_EQ(out[i]->winding & 1, i >= 2 ? 1 : 0) << i;
        const uint64_t pixel = Half(*out[i], 1);
        EXPECT_EQ(pixel & (main ? hole1 : 2u), main ? hole1 : 2u) << i << ": HOLE_1 of its own effect";
        if (main) {
            EXPECT_EQ((pixel & inside) != 0, i == 2) << i;
        }
    }
    // Hole 0's second matrix row at vertex c16 of the main pass, c8 of the
    // pre-pass; its record at pixel c7 and c0; colour A times its intensity.
    ASSERT_EQ(out[0]->vertexFloatStart, 14u);
    // Floats count from the packet's first register: 14 plus 2 is c16, and 7 plus 1 is c8. The
    // fourth value holds m[1][3], so the rows are sent as they stand, not transposed.
    EXPECT_FLOAT_EQ(out[0]->VertexFloats()[4 * 2 + 3], 0.5f);
    ASSERT_EQ(out[1]->vertexFloatStart, 7u);
    EXPECT_FLOAT_EQ(out[1]->VertexFloats()[4 * 1 + 3], 0.5f);
    EXPECT_FLOAT_EQ(C(*out[0], 7)[0], 1.0f);
    EXPECT_FLOAT_EQ(C(*out[1], 0)[0], 1.0f);
    EXPECT_FLOAT_EQ(C(*out[0], 6)[0], 1.0f);
    // No hole texture was set on this material, yet its stage is filled in both passes: 11 in the
    // main effect and 1 in the pre-pass.
    EXPECT_EQ(Stages(*out[0]).count(11), 1u);
    EXPECT_EQ(Stages(*out[1]).count(1), 1u);
}

}  // namespace
