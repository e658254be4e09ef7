// The define files, the effect description and the shader system's start-up,
// on files built byte by byte from their formats.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "MaterialKit.h"
#include "ShaderTestKit.h"
#include "core/Crc.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "testing/DemoShaderData.h"
#include "testing/ShaderDataBuilder.h"
#include "testing/TempDir.h"

namespace {

using namespace qeltest;
using shadertest::ShaderFixture;
using shadertest::g_log;

// Runs the shader system on its real inputs: define text becomes tables of names and masks plus a
// CRC of the comment-free text, a description file counts only when its two CRCs match those, and
// lookups of effects, techniques and defines are answered from both. The system tests write files
// into a temporary folder, call Start to build the system from it, then ask through global
// functions. The define tables, their CRCs, the system object and the captured log are shared by
// the whole process, so TearDown puts them back. Expected CRCs are taken with this helper over
// text stripped by hand.
uint32_t Crc(const std::string& s) { return CRC_Crc32(s.data(), s.size()); }

// Starts from an empty table on each call, so no entry carries over between cases; the CRC is
// handed out only when the caller passes a place for it.
std::vector<Z3D_DefineEntry> Parse(const std::string& text, uint32_t* crc = nullptr) {
    std::vector<Z3D_DefineEntry> table;
    uint32_t c = Z3D_ParseDefines(text, table);
    if (crc) *crc = c;
    return table;
}

TEST(ShaderDefines, EntriesCommentsAndValues) {
    struct Entry {
        const char* name;
        uint64_t mask;
    };
    // The texts are std::string because one case has a zero byte in its middle. It is built with
    // an explicit length of 11 (five characters, the zero, five more), since a plain literal would
    // be cut at the zero before the parser saw it.
    struct Case {
        const char* what;
        std::string text;
        std::string stripped;  // the text the CRC covers
        std::vector<Entry> entries;
    } cases[] = {
        {"typical lines", "FOG 0x10\nSKIN 0x20\n", "FOG 0x10\nSKIN 0x20\n", {{"FOG", 0x10}, {"SKIN", 0x20}}},
        {"a letter ends the number", "V 0x1A\n", "V 0x1A\n", {{"V", 0x1}}},
        {"no digit is 0", "W 0xA0\n", "W 0xA0\n", {{"W", 0}}},
        // Scanning goes on after the digits: the letter that ended them starts
        // the next identifier, which takes the next value.
        {"the letter after the digits", "V 0x1A\nB 0x2\n", "V 0x1A\nB 0x2\n", {{"V", 0x1}, {"A", 0x2}}},
        {"only a block comment", "/* NAME 0x1 */\n", "\n", {}},
        {"unclosed block comment loses only its two characters", "/*X 0x3", "X 0x3", {{"X", 0x3}}},
        {"line comment keeps the line end", "A 0x1 // B 0x2\nC 0x4", "A 0x1 \nC 0x4", {{"A", 1}, {"C", 4}}},
        {"a lone slash stays", "A/B 0x5", "A/B 0x5", {{"A/B", 5}}},
        {"no 0x after it: dropped", "LONELY\n", "LONELY\n", {}},
        {"the value may sit lines away; text between entries is skipped", "A (\n; B\n 0x7 C 0x8",
         "A (\n; B\n 0x7 C 0x8", {{"A", 7}, {"C", 8}}},
        {"separators end the identifier", "F(0x2),G{0x3}", "F(0x2),G{0x3}", {{"F", 2}, {"G", 3}}},
        {"only 48 bits kept", "W 0x1234567890123456", "W 0x1234567890123456", {{"W", 0x567890123456ull}}},
        {"digits start no identifier, the x of a value does", "12 0x3 N 0x9", "12 0x3 N 0x9", {{"x3", 9}}},
        {"the text ends at a zero byte", std::string("A 0x1\0B 0x2", 11), "A 0x1", {{"A", 1}}},
    };
    for (const Case& c : cases) {
        uint32_t crc = 0;
        auto table = Parse(c.text, &crc);
        // Comparing with the hand-stripped text catches a parser that removes too much or too
        // little even when the entries agree: a file holding just a block comment must still leave
        // its line end in the CRC.
        EXPECT_EQ(crc, Crc(c.stripped)) << c.what;
        // Stops the test on a wrong count, since the loop below indexes the expected entries by
        // the parsed table's size.
        ASSERT_EQ(table.size(), c.entries.size()) << c.what;
        for (size_t i = 0; i < table.size(); ++i) {
            EXPECT_STREQ(table[i].name, c.entries[i].name) << c.what;
            // Two masks worth tracing: 0x1234567890123456 has sixteen digits of four bits, and 48
            // bits hold the last twelve, 0x567890123456. In "12 0x3 N 0x9" the digits are passed
            // over, "x3" becomes a name, and its search for a value runs over N to 0x9.
            EXPECT_EQ(table[i].mask, c.entries[i].mask) << c.what;
        }
    }
    // Names are cut to 63 characters, however long the identifier.
    auto table = Parse(std::string(300, 'n') + " 0x1");
    // One entry, not several: the 237 characters past the cut must not be picked up as a further
    // name.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(std::strlen(table[0].name), 63u);
}

// Writes the shader data into Shaders/ and Cache/ of a temporary folder.
class ShaderSystemTest : public ShaderFixture {
protected:
    // The base goes first so that the fake shader objects and the log sink are in place before a
    // test starts the system. The user cache folder that Start names is not created here.
    void SetUp() override {
        ShaderFixture::SetUp();
        std::filesystem::create_directories(dir_ / "Shaders");
        std::filesystem::create_directories(dir_ / "Cache");
    }
    // The system goes first: its cache must release its shader objects before the base counts the
    // live ones and takes the operations away. The CRCs and tables are globals that the next test
    // expects at their initial values, above all the one that starts without define files.
    void TearDown() override {
        Z3D_ShaderSystem::Destroy();
        g_vertexDefinesCrc = kZ3D_VertexDefinesNoCrc;
        g_pixelDefinesCrc = kZ3D_PixelDefinesNoCrc;
        g_vertexDefines.clear();
        g_pixelDefines.clear();
        ShaderFixture::TearDown();
    }
    // Copies the characters byte for byte, with no line-end conversion, because the CRCs in the
    // description are taken over exactly these bytes.
    void Write(const std::string& name, const std::string& text) {
        WriteFile(dir_ / name, Bytes(text.begin(), text.end()));
    }
    void Write(const std::string& name, const Bytes& bytes) { WriteFile(dir_ / name, bytes); }
    // Destroying first lets a test call this again after changing a file, and the second start
    // then reads everything anew.
    void Start() {
        Z3D_ShaderSystem::Destroy();
        // The settings hold bare character pointers, so the paths need named strings that live
        // until the call below has returned.
        const std::string shaders = dir_ / "Shaders", cache = dir_ / "Cache", user = dir_ / "user";
        Z3D_ShaderSystemSettings s;
        s.shaderFolder = shaders.c_str();
        s.cacheFolder = cache.c_str();
        s.userCacheFolder = user.c_str();
        Z3D_InitShaderDataWith(s);
    }
    // Effect ids are positions in the list: 0 for the system effect, 1 for the ground. The first
    // carries the edge cases: five technique values, a define flagged 1 ahead of two unflagged
    // ones, and a parameter name of 200 characters. The second has one technique and no defines,
    // so its define lookups have just the global tables to go by.
    static FxDescriptionFile Description(uint32_t vcrc, uint32_t pcrc) {
        FxDescriptionFile d;
        d.vertexCrc = vcrc;
        d.pixelCrc = pcrc;
        FxEffect sys;
        sys.name = "system\\system.fx";
        sys.techniques = {{"tech_ZCopy", "a", "b", {1, 2, 3, 4, 5}, 9}, {"tech_Clear", "", "", {}, 0}};
        sys.defines = {{"HIDDEN", 1}, {"OWN", 0}, {"FOG", 0}};
        sys.parameters = {{"gWorld", 1, 2, 0x12345678}, {std::string(200, 'p'), 3, 4, 7}};
        FxEffect other;
        other.name = "world\\ground.fx";
        other.techniques = {{"main", "", "", {}, 0}};
        d.effects = {sys, other};
        return d;
    }
    TempDir dir_;
};

// The comment makes the raw and the stripped text differ, so a CRC taken over the raw file would
// not match the description.
const char* const kVertexDefines = "FOG 0x1 // fog\nHIDDEN 0x2\n";
// Bit 32 is set on purpose: a mask squeezed through 32 bits anywhere on the way would come out as
// 0.
const char* const kPixelDefines = "/* pixel */ SHADOW 0x100000000\n";

TEST_F(ShaderSystemTest, DescriptionTiesEffectsTechniquesAndDefinesToTheDefineFiles) {
    Write("Shaders/VS_defines.txt", kVertexDefines);
    Write("Shaders/PS_defines.txt", kPixelDefines);
    // The CRC texts keep the blank before the line comment and the one after the block comment,
    // since stripping removes the comment alone.
    Write("Cache/FxDescription_PC.fxd",
          Description(Crc("FOG 0x1 \nHIDDEN 0x2\n"), Crc(" SHADOW 0x100000000\n")).Build());
    Start();
    ASSERT_NE(Z3D_ShaderSystem::Get(), nullptr);
    EXPECT_EQ(Z3D_ShaderSystem::Get()->Ready(), 1u);
    // The message after << is evaluated only when the check fails, so front() is not called on an
    // empty log.
    EXPECT_TRUE(g_log.empty()) << g_log.front();

    // Effect names match without regard to case and with either slash, but need their extension,
    // as the third lookup shows.
    EXPECT_EQ(Z3D_FindEffect("System/System.FX"), 0);
    EXPECT_EQ(Z3D_FindEffect("world\\ground.fx"), 1);
    EXPECT_EQ(Z3D_FindEffect("world\\ground"), kZ3D_EffectNotFound);
    EXPECT_EQ(Z3D_FindTechnique(0, "tech_Clear"), 1);
    // Technique names, unlike effect names, are compared with their case.
    EXPECT_EQ(Z3D_FindTechnique(0, "TECH_CLEAR"), kZ3D_TechniqueNotFound);
    // Technique ids belong to one effect: the name exists in effect 0, while effect 1 has just
    // "main".
    EXPECT_EQ(Z3D_FindTechnique(1, "tech_Clear"), kZ3D_TechniqueNotFound);

    // Per-effect bits by entry index; a flagged entry is skipped there but
    // the name still comes from the global tables.
    EXPECT_EQ(Z3D_ShaderDefine::Find(0, "OWN"), 1u << 1);
    // The effect's own entry wins over the global table: FOG is entry 2 there, giving 4, though
    // the vertex file says 0x1.
    EXPECT_EQ(Z3D_ShaderDefine::Find(0, "FOG"), 1u << 2);
    // HIDDEN is entry 0 of the effect and would give 1, but its flag makes the lookup pass it by
    // and take 0x2 from the vertex file.
    EXPECT_EQ(Z3D_ShaderDefine::Find(0, "HIDDEN"), 0x2u);
    EXPECT_EQ(Z3D_ShaderDefine::Find(1, "FOG"), 0x1u);
    // With no effect given just the global tables are searched, and OWN is in neither of them.
    EXPECT_EQ(Z3D_ShaderDefine::Find(kZ3D_NoEffect, "OWN"), 0u);
    EXPECT_EQ(Z3D_ShaderDefine::Find(kZ3D_NoEffect, "SHADOW"), 0x100000000ull);
    EXPECT_EQ(Z3D_ShaderDefine::Find(1, "NOWHERE"), 0u);

    const Z3D_FxDescription* d = Z3D_ShaderSystem::Get()->Cache()->Description();
    ASSERT_NE(d, nullptr);
    const Z3D_FxTechniqueDesc& t = d->effects[0].techniques[0];
    EXPECT_EQ(t.second, "a");
    // The count keeps the stored five, although the fifth value itself is not kept.
    EXPECT_EQ(t.valueCount, 5);
    EXPECT_EQ(t.values[3], 4);
    EXPECT_EQ(t.last, 9);  // read after the fifth value, which is skipped
    EXPECT_EQ(d->effects[0].parameters[0].word, 0x12345678u);
    EXPECT_EQ(std::strlen(d->effects[0].parameters[1].name), 127u);
    // Reading the right word after a name cut from 200 to 127 characters shows that the reader
    // moved past the whole stored name.
    EXPECT_EQ(d->effects[0].parameters[1].word, 7u);
    // The cache's tables are sized from it.
    EXPECT_EQ(Z3D_ShaderSystem::Get()->Cache()->EffectCount(), 2u);
    EXPECT_EQ(Z3D_ShaderSystem::Get()->Cache()->TechniqueCount(0), 2u);
}

// A material class finds its effect, then its techniques and defines in
// its own order, once: only Init makes it look again.
TEST_F(ShaderSystemTest, MaterialClassesResolveTheirEffectTechniquesAndDefinesOnce) {
    Write("Shaders/VS_defines.txt", kVertexDefines);
    Write("Shaders/PS_defines.txt", kPixelDefines);
    Write("Cache/FxDescription_PC.fxd",
          Description(Crc("FOG 0x1 \nHIDDEN 0x2\n"), Crc(" SHADOW 0x100000000\n")).Build());
    Start();
    // The order differs from the description's and a missing name sits in the middle, so a slot
    // number mistaken for a technique id would show.
    static constexpr const char* techniques[] = {"tech_Clear", "tech_Missing", "tech_ZCopy"};
    static constexpr const char* defines[] = {"OWN", "SHADOW", "NOWHERE", "HIDDEN"};
    materialkit::KitTemplate ground("Z3D_material_KitGround", "world/ground.fx", techniques, 3, defines, 4);
    materialkit::KitTemplate system("Z3D_material_KitSystem", "System/System.fx", techniques, 3, defines, 4);
    materialkit::KitTemplate none("Z3D_material_KitNone");
    {
        // Made after the three templates, which it must pick up as they stand.
        Z3D_MatTemplateManager manager;
        EXPECT_EQ(system.effectId, Z3D_MaterialTemplate::Unresolved) << "adopted unresolved";
        EXPECT_EQ(system.Technique(0), Z3D_MaterialTemplate::NoTechnique) << "before resolution";
        manager.ResolveAll();
        // The second call must leave the two resolved classes alone; only the one without an
        // effect is tried again, hence its count of 2.
        manager.ResolveAll();
        EXPECT_EQ(system.resolves, 1u);
        EXPECT_EQ(ground.resolves, 1u);
        EXPECT_EQ(none.resolves, 2u) << "a class without an effect stays unresolved";
        EXPECT_EQ(system.effectId, 0);
        EXPECT_EQ(ground.effectId, 1);
        // By slot: tech_Clear is technique 1 of the effect, the missing name gives the marker,
        // tech_ZCopy is technique 0.
        const uint8_t systemTechniques[] = {1, Z3D_MaterialTemplate::NoTechnique, 0};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(system.Technique(i), systemTechniques[i]) << i;
            EXPECT_EQ(ground.Technique(i), Z3D_MaterialTemplate::NoTechnique) << i;
        }
        // OWN is entry 1 of the system effect, so 2 there, and 0 for the ground effect, which
        // lacks it. SHADOW and HIDDEN come from the define files and agree for both classes.
        const uint64_t systemDefines[] = {1u << 1, 0x100000000ull, 0, 0x2};
        const uint64_t groundDefines[] = {0, 0x100000000ull, 0, 0x2};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(system.Define(i), systemDefines[i]) << i;
            EXPECT_EQ(ground.Define(i), groundDefines[i]) << i;
        }
        // Init drops the resolution of this one class, so the next pass counts it again and leaves
        // the ground at 1.
        system.Init();
        manager.ResolveAll();
        EXPECT_EQ(system.resolves, 2u);
        EXPECT_EQ(ground.resolves, 1u);
    }
}

TEST_F(ShaderSystemTest, ADescriptionOfOtherDefineFilesIsStaleButCommentsDoNotCount) {
    const FxDescriptionFile d = Description(Crc("FOG 0x1 \nHIDDEN 0x2\n"), Crc(" SHADOW 0x100000000\n"));
    Write("Cache/FxDescription_PC.fxd", d.Build());
    Write("Shaders/PS_defines.txt", kPixelDefines);
    // The new comment strips to the same "FOG 0x1 " with its blank, so the CRC and the description
    // stay valid.
    Write("Shaders/VS_defines.txt", "FOG 0x1 // another comment\nHIDDEN 0x2\n");
    Start();
    EXPECT_EQ(Z3D_FindEffect("system\\system.fx"), 0) << "a comment changed";

    Write("Shaders/VS_defines.txt", "FOG 0x1 // fog\nHIDDEN 0x3\n");
    Start();
    EXPECT_EQ(Z3D_FindEffect("system\\system.fx"), kZ3D_EffectNotFound) << "a value changed";
    // The log runs over both starts, so a single line also means that the first start logged
    // nothing.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_NE(g_log[0].find("FxDescription_PC.fxd"), std::string::npos) << g_log[0];
    // Lookups still answer: the global tables and the default shaders.
    EXPECT_EQ(Z3D_ShaderDefine::Find(0, "HIDDEN"), 0x3u);
    // Without a description the cache has no tables for effect 0, and must still answer with an
    // empty pair instead of reading past them.
    Z3D_ShaderPair pair = Z3D_ShaderSystem::Get()->Cache()->FindShaders(Z3D_MakeShaderKey(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(pair, Z3D_ShaderPair{});
}

TEST_F(ShaderSystemTest, MissingDefineFilesKeepTheirInitialCrcs) {
    // With no text to sum, the CRCs keep their starting values, and a description that carries the
    // same two values is accepted.
    Write("Cache/FxDescription_PC.fxd", Description(kZ3D_VertexDefinesNoCrc, kZ3D_PixelDefinesNoCrc).Build());
    Start();
    EXPECT_EQ(g_vertexDefinesCrc, kZ3D_VertexDefinesNoCrc);
    EXPECT_EQ(g_pixelDefinesCrc, kZ3D_PixelDefinesNoCrc);
    EXPECT_TRUE(g_vertexDefines.empty());
    EXPECT_EQ(Z3D_FindEffect("world/ground.fx"), 1);
}

// The renderer's global defines come from the two define files only: an
// effect's own define of the same name does not count.
TEST_F(ShaderSystemTest, GlobalDefinesAreLookedUpInTheDefineFiles) {
    const char* vertex = "USE_FOG 0x4\nBOX_ENV1 0x8\n";
    const char* pixel = "USE_COMPRESSED_POS 0x100000000\nFOG 0x1\n";
    Write("Shaders/VS_defines.txt", vertex);
    Write("Shaders/PS_defines.txt", pixel);
    FxDescriptionFile d = Description(Crc(vertex), Crc(pixel));
    // USE_FOG as entry 1 of effect 0 would give 2 and USE_INSTANCING as entry 0 would give 1. The
    // expected 4 and 0 therefore show that the lookup goes past the effect.
    d.effects[0].defines = {{"USE_INSTANCING", 0}, {"USE_FOG", 0}};
    Write("Cache/FxDescription_PC.fxd", d.Build());
    Start();
    ASSERT_NE(Z3D_ShaderSystem::Get(), nullptr);
    // A filler that matches no expected mask: a define found in neither file has to be written as
    // 0, not left as it was.
    for (uint64_t& m : g_Z3D_GlobalDefines) m = 0xDEAD;
    Z3D_LookUpGlobalDefines();
    for (uint32_t i = 0; i < Z3D_GlobalDefineCount; ++i) {
        const uint64_t expected = i == Z3D_UseFog ? 0x4 : i == Z3D_BoxEnv1 ? 0x8 : i == Z3D_UseCompressedPos ? 0x100000000ull : 0;
        EXPECT_EQ(g_Z3D_GlobalDefines[i], expected) << i;
    }
}

// The demo's shader data, as the device's start-up looks it up.
TEST_F(ShaderSystemTest, DemoShaderDataGivesTheDeviceItsShaders) {
    ASSERT_TRUE(WriteDemoShaderData(dir_.Path()));
    Start();
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    Z3D_ShaderCache* cache = Z3D_ShaderSystem::Get()->Cache();
    // These ids go straight into the technique lookups below, so both are asserted first.
    const uint8_t def = Z3D_FindEffect("system\\default.fx"), sys = Z3D_FindEffect("system\\system.fx");
    ASSERT_NE(def, kZ3D_EffectNotFound);
    ASSERT_NE(sys, kZ3D_EffectNotFound);
    const std::pair<uint8_t, uint8_t> used[] = {{def, Z3D_FindTechnique(def, "tech_DefaultShader")},
                                                {sys, Z3D_FindTechnique(sys, "tech_ClearColorBuffer")},
                                                {sys, Z3D_FindTechnique(sys, "tech_ClearMRTColorBuffer")}};
    Z3D_GpuShader* vertex = nullptr;
    for (const auto& [effect, technique] : used) {
        ASSERT_NE(technique, kZ3D_TechniqueNotFound);
        uint64_t mask = 0;
        // The mask grows with the number of targets: USE_MRT0 alone for one, USE_MRT0 to USE_MRT3
        // together for four. The key takes it as two 32-bit halves.
        for (int n = 1; n <= 4; ++n) {
            mask |= Z3D_ShaderDefine::Find(effect, ("USE_MRT" + std::to_string(n - 1)).c_str());
            Z3D_ShaderPair p =
                cache->FindShaders(Z3D_MakeShaderKey(effect, technique, 0, 0, uint32_t(mask), uint32_t(mask >> 32)));
            ASSERT_TRUE(p.vertex && p.pixel) << int(technique) << " " << n;
            EXPECT_TRUE(shadertest::Fake(p.vertex)->hasShader && shadertest::Fake(p.pixel)->hasShader);
            // One vertex shader, shared through aliases.
            if (!vertex) vertex = p.vertex;
            EXPECT_EQ(p.vertex, vertex);
        }
    }
    EXPECT_NE(vertex, nullptr);
    EXPECT_NE(Z3D_FindTechnique(sys, "tech_ZCopy"), kZ3D_TechniqueNotFound);
    EXPECT_NE(Z3D_FindTechnique(Z3D_FindEffect("core/utils.fx"), "tech_Copy"), kZ3D_TechniqueNotFound);
}

TEST(ShaderDescription, DamagedFilesAreRefusedWhole) {
    FxDescriptionFile d;
    d.vertexCrc = 1;
    d.pixelCrc = 2;
    FxEffect e;
    e.name = "e.fx";
    e.techniques = {{"t", "", "", {7, 8}, 1}};
    e.defines = {{"D", 0}};
    e.parameters = {{"p", 1, 1, 1}};
    d.effects = {e, e};
    const Bytes good = d.Build();
    Z3D_FxDescription desc;
    // The undamaged file has to parse first; otherwise the refusals below would prove nothing.
    ASSERT_TRUE(desc.Parse(good.data(), good.size(), 1, 2));
    EXPECT_EQ(desc.effects.size(), 2u);
    EXPECT_FALSE(desc.Parse(good.data(), good.size(), 1, 3)) << "pixel CRC differs";
    // The object still held two effects from the good parse, so a refusal must also clear what was
    // there.
    EXPECT_TRUE(desc.effects.empty());

    // Every cut inside the payload, and a payload size past the file.
    for (size_t n = 0; n < good.size(); ++n) {
        Bytes cut(good.begin(), good.begin() + n);
        EXPECT_FALSE(desc.Parse(cut.data(), cut.size(), 1, 2)) << n;
        Bytes shortPayload = good;
        // The subtraction is unsigned, so sizes up to 4 are given as 0; n - 4 would wrap round to
        // a huge number there.
        PutU32(shortPayload, 0, uint32_t(n > 4 ? n - 4 : 0));
        EXPECT_FALSE(desc.Parse(shortPayload.data(), shortPayload.size(), 1, 2)) << n;
    }
    // An effect count of 3 is the smallest lie, one more than the two present. The long offset
    // sums come to 35 and 62 for exactly this description: another name, technique or number of
    // values moves them.
    struct Case {
        const char* what;
        size_t offset;  // of a 32-bit field in the file
        uint32_t value;
    } cases[] = {
        {"effect count past the payload", 16, 3},
        {"effect count of four billion", 16, 0xFFFFFFFFu},
        {"name length past the payload", 20, 0x7FFFFFFFu},
        {"technique count past the payload", 20 + 4 + 4 + 4 + 2 + 1, 0x10000000u},
        {"define count past the payload", 20 + 4 + 4 + 4 + 2 + 1 + 8 + 3 * 4 + 1 + 1 + 4 + 1, 0x10000000u},
    };
    for (const Case& c : cases) {
        // Each case damages a new copy, so one bad field is tested at a time.
        Bytes bad = good;
        PutU32(bad, c.offset, c.value);
        EXPECT_FALSE(desc.Parse(bad.data(), bad.size(), 1, 2)) << c.what;
    }
}

}  // namespace
