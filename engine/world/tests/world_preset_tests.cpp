/*
 * Loads world files built in memory and checks the lighting preset read from them together with
 * the data stored behind it. WorldWith puts a sector, a portal and a component list behind a
 * preset layout, Read queues the world and runs the request queue, and ExpectRestFound checks what
 * followed the preset. Three parameterised suites vary the preset's version, the versions of its
 * blocks, and its length or counts. The last test leaves the world reader out and loads two
 * presets into one record. The expected numbers are those the layout builder writes, so they
 * change together with it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <ostream>
#include <string>

#include "core/Stream.h"
#include "core/StreamReader.h"
#include "kernel/EngineKernel.h"
#include "render/scene/LightingPreset.h"
#include "testing/WorldTestKit.h"
#include "world/EngineTypes.h"
#include "world/Mdf.h"
#include "world/World.h"
#include "world/WorldLoad.h"
#include "world/WorldServices.h"

// The lighting preset of a world file, read by the world reader: every
// preset version must be stepped over exactly, so that the sector data and
// the component-list key behind it are found, and its values are kept.

namespace {

using namespace qeltest;

constexpr uint16_t kType = 44;
// A component that needs no resource: its load request is answered at once with a new probe that
// takes the low half of the key as its id. An id of 7 in a loaded world therefore shows that the
// component list was reached.
class PresetProbe : public MDF {
public:
    PresetProbe() { typeKey = kType; }
    void RequestLoad(void* newOwner, uint32_t key, MDF** destination) override {
        auto* c = new PresetProbe;
        c->id = static_cast<uint16_t>(key & 0xFFFF);
        c->owner = newOwner;
        *destination = c;
    }
};

class WorldPreset : public WorldDataTest {
protected:
    void SetUp() override { ViD_SetEngineTypeFactory(kType, []() -> MDF* { return new PresetProbe; }); }
    // The world is destroyed before the base fixture is taken down, and the factory entry is
    // cleared last, so that no later test makes probes by accident. After a refused load there is
    // no world to destroy.
    void TearDown() override {
        if (world_) WOR_DestroyWorld(world_, false);
        WorldDataTest::TearDown();
        ViD_SetEngineTypeFactory(kType, nullptr);
    }
    // A world holding `preset`, one sector and one portal behind it when
    // the format says so, then a component list of one component.
    static WorldFileLayout WorldWith(const PresetLayout& preset) {
        WorldFileLayout w;
        w.preset = preset;
        SectorRecord s;
        s.number = 3;
        w.sectors.sectors = {s};
        w.sectors.portals = {PortalRecord{}};
        w.v2Records = {1};
        // This key is stored behind the preset and the sector data, so a preset read one word
        // short or long makes the reader take another value for it.
        w.componentListKey = ComponentListKey(1);
        w.objects = {{ComponentListKey(1), 0x10000000}};
        return w;
    }
    // The project id must be set before ProcessRequests, because the groups read from a preset
    // depend on it, and it has to agree with the gameProject flag the layout was written with. A
    // world that is refused leaves world_ null, which is also what the caller gets.
    World* Read(const WorldFileLayout& layout, int32_t projectId = 1) {
        AddWorld(WorldKey(1), layout);
        Add(ComponentListKey(1), "c.wcl", ComponentListFile({{ComponentKey(7), kType}}));
        Open();
        ENG_GetKernel()->projectId = projectId;
        wor::QueueLoad(WorldKey(1), nullptr, reinterpret_cast<void**>(&world_), WOR_LoadWorldCallback,
                       "WOR::p_Callback_LoadWorld");
        wor::ProcessRequests();
        return world_;
    }
    // Sector data and the component list were found behind the preset.
    static void ExpectRestFound(const World* w, bool sectors) {
        EXPECT_EQ(w->portalCount, sectors ? 1u : 0u);
        EXPECT_EQ(w->sectors != nullptr, sectors);
        // A failed ASSERT leaves only this helper, not the calling test; it keeps the index below
        // from reaching into an empty list.
        ASSERT_EQ(w->components.size(), 1u);
        ASSERT_NE(w->components[0], nullptr);
        EXPECT_EQ(w->components[0]->id, 7);
    }
    World* world_ = nullptr;
};

struct VersionCase {
    // Cases are brace lists, so the field order is part of their meaning: {0, true, 5, true, 1} is
    // preset version 0 in a game project with a legacy body of old version 5, marked, holding the
    // word 1.
    uint32_t version;
    bool gameProject;
    // The legacy body of versions 0 and above 15: old version, marker, word.
    uint32_t legacyVersion = 14;
    bool marker = true;
    uint32_t legacyWord = 3;
    friend void PrintTo(const VersionCase& c, std::ostream* os) {
        *os << "version " << c.version << (c.gameProject ? ", game project" : ", other project");
        if (c.version == 0 || c.version > 15)
            *os << ", old version " << c.legacyVersion << (c.marker ? " marked " : " ") << c.legacyWord;
    }
};

class PresetVersions : public WorldPreset, public ::testing::WithParamInterface<VersionCase> {};

// Walks the version thresholds: a stored group appears above a certain version, and below it the
// field must hold its default. Version 10 in a game project, for example, has overlay textures
// (above 9) but still the default sun values (above 11).
TEST_P(PresetVersions, EveryVersionIsSteppedOverAndKeepsItsValues) {
    const VersionCase& c = GetParam();
    PresetLayout p;
    p.version = c.version;
    p.gameProject = c.gameProject;
    p.legacyVersion = c.legacyVersion;
    p.legacyMarker = c.marker;
    p.legacyWord = c.legacyWord;
    World* w = Read(WorldWith(p), c.gameProject ? 1 : 0);
    ASSERT_NE(w, nullptr);
    const uint32_t v = c.version;
    // Version 0 and versions above 15 take the legacy path, so 16 and 17 must behave like 0 and
    // are recorded as version 0.
    const bool legacy = v == 0 || v > 15;
    ExpectRestFound(w, !legacy);
    const Z3D_LightingPreset& got = *w->lightingPreset;
    // A freshly built record supplies the expected defaults, so the checks against it follow a
    // change of those defaults without an edit here.
    const Z3D_LightingPreset defaults;
    EXPECT_EQ(got.version, legacy ? 0u : v);
    if (legacy) {
        EXPECT_EQ(got.priority, defaults.priority);
        EXPECT_EQ(got.categories, 0u) << "a legacy body ends with the defaults";
        return;
    }
    EXPECT_EQ(got.priority, 3);
    EXPECT_EQ(got.viewportMask, 0x0F);
    EXPECT_EQ(got.clearColor, 0x00112233u);
    EXPECT_FLOAT_EQ(got.farClip, 5000.0f);
    EXPECT_FLOAT_EQ(got.nearClip, 0.25f);
    EXPECT_EQ(got.fog.flags, 1u);
    EXPECT_FLOAT_EQ(got.fog.start, 7.0f);
    EXPECT_FLOAT_EQ(got.hdr.values3[10], 4.0f);
    EXPECT_FLOAT_EQ(got.aaValues[5], 2.5f);
    EXPECT_FLOAT_EQ(got.lightValues[2], 3.0f);
    if (v > 3) {
        EXPECT_EQ(got.fxEnabled, 1u);
        EXPECT_EQ(got.fx.version, 26u);
        ASSERT_EQ(got.fx.wordCount, PresetFxWordCount(26));
        // The newest block ends with the second value after the jitter.
        uint32_t last = 0;
        // The builder numbers the words of the block from 0xF0000000 upwards, so the last of n
        // words is 0xF0000000 + n - 1; a word skipped or read twice would put another number here.
        // The copy compares bits, whatever type the field has.
        std::memcpy(&last, &got.fx.jitterValues[1], 4);
        EXPECT_EQ(last, 0xF0000000u + got.fx.wordCount - 1);
    } else {
        EXPECT_EQ(got.fx.wordCount, 0u);
    }
    // Up to version 5 no mask is stored and the default is every bit of 0x7FFFFFFF except bit 13,
    // which is 0x7FFFDFFF.
    EXPECT_EQ(got.categories, v > 5 ? 0x5u : 0x7FFFFFFu & ~(1u << 13)) << "bit 13 is never provided";
    EXPECT_FLOAT_EQ(got.fadeInSeconds, v > 6 ? 0.5f : 2.0f);
    EXPECT_FLOAT_EQ(got.fadeOutSeconds, v > 6 ? 1.5f : 2.0f);
    // Overlays, sun and environment are stored in game projects only, while the sky above version
    // 13 and projObjectsMask above 14 do not depend on the project.
    const bool game = c.gameProject;
    EXPECT_EQ(got.overlayColors[1], game && v > 7 ? 0xA2u : defaults.overlayColors[1]);
    EXPECT_EQ(got.overlayFlags, game && v > 8 ? 3u : 0u);
    EXPECT_EQ(got.overlayTextures[2], game && v > 9 ? 0x07000003u : 0u);
    EXPECT_EQ(got.sun.cascadeCount, game && v > 11 ? 4 : defaults.sun.cascadeCount);
    EXPECT_FLOAT_EQ(got.sun.vsmEpsilon, game && v > 11 ? 0.5f : defaults.sun.vsmEpsilon);
    EXPECT_EQ(got.environmentCount, game && v > 12 ? 2u : 0u);
    if (game && v > 12) {
        EXPECT_EQ(got.environmentColors[1], 0x11223344u);
        EXPECT_EQ(got.environmentTextures[1], 0x07000011u);
    }
    EXPECT_FLOAT_EQ(got.sky.horizonValue, v > 13 ? 0.75f : defaults.sky.horizonValue);
    EXPECT_FLOAT_EQ(got.sky.layers[3][0], v > 13 ? 0.125f : 0.0f);
    EXPECT_EQ(got.projObjectsMask, v > 14 ? 5u : 0u);
}

std::vector<VersionCase> AllVersions() {
    std::vector<VersionCase> cases;
    for (uint32_t v = 0; v <= 17; ++v) cases.push_back({v, true});
    // For game projects 8, 12 and 13 are the first versions with overlay colours, sun and
    // environment, which must stay at their defaults here; 14 and 15 add the sky and
    // projObjectsMask, which must be read.
    for (uint32_t v : {8u, 12u, 13u, 14u, 15u}) cases.push_back({v, false});
    // Legacy bodies with fewer parts.
    cases.push_back({0, true, 9, false, 0});
    cases.push_back({0, true, 5, true, 1});
    cases.push_back({0, true, 1, false, 0});
    cases.push_back({0, true, 10, true, 2});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, PresetVersions, ::testing::ValuesIn(AllVersions()));

// The blocks of a preset carry versions of their own, each with its layout.
struct BlockCase {
    const char* what;
    void (*change)(PresetLayout&);
    void (*check)(const Z3D_LightingPreset&);
    friend void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.what; }
};

class PresetBlocks : public WorldPreset, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(PresetBlocks, OlderBlockLayoutsAreSteppedOver) {
    PresetLayout p;
    // Version 15 carries every group, so a wrong length for one old block shifts whatever is read
    // after it.
    p.version = 15;
    GetParam().change(p);
    World* w = Read(WorldWith(p));
    ASSERT_NE(w, nullptr);
    ExpectRestFound(w, true);
    GetParam().check(*w->lightingPreset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PresetBlocks,
    ::testing::Values(
        BlockCase{"distance version 1: no near clip, two words not stored",
                  [](PresetLayout& p) { p.distanceVersion = 1; },
                  [](const Z3D_LightingPreset& g) {
                      EXPECT_FLOAT_EQ(g.nearClip, 0.05f);
                      EXPECT_FLOAT_EQ(g.farClip, 5000.0f);
                  }},
        BlockCase{"fog 1, HDR 5, shading 1, light 1",
                  [](PresetLayout& p) {
                      p.fogVersion = 1;
                      p.hdrVersion = 5;
                      p.shadingVersion = 1;
                      p.lightVersion = 1;
                  },
                  [](const Z3D_LightingPreset& g) {
                      EXPECT_FLOAT_EQ(g.fog.start, 7.0f);
                      EXPECT_FLOAT_EQ(g.hdr.values3[10], 4.0f);
                      EXPECT_FLOAT_EQ(g.aaValues[5], 1.3f) << "not stored before shading version 2";
                      EXPECT_FLOAT_EQ(g.lightValues[0], 20.0f);
                  }},
        BlockCase{"light version 2", [](PresetLayout& p) { p.lightVersion = 2; },
                  [](const Z3D_LightingPreset& g) {
                      EXPECT_FLOAT_EQ(g.lightValues[0], 30.0f);
                      EXPECT_FLOAT_EQ(g.lightValues[1], 1.0f);
                  }},
        BlockCase{"image effects 0", [](PresetLayout& p) { p.fxVersion = 0; },
                  [](const Z3D_LightingPreset& g) { EXPECT_EQ(g.fx.wordCount, PresetFxWordCount(0)); }},
        BlockCase{"image effects 9", [](PresetLayout& p) { p.fxVersion = 9; },
                  [](const Z3D_LightingPreset& g) { EXPECT_EQ(g.fx.wordCount, PresetFxWordCount(9)); }},
        BlockCase{"image effects 22 end with a dropped word", [](PresetLayout& p) { p.fxVersion = 22; },
                  [](const Z3D_LightingPreset& g) { EXPECT_EQ(g.fx.wordCount, PresetFxWordCount(22)); }},
        BlockCase{"image effects 25", [](PresetLayout& p) { p.fxVersion = 25; },
                  [](const Z3D_LightingPreset& g) { EXPECT_EQ(g.fx.wordCount, PresetFxWordCount(25)); }},
        BlockCase{"overlay colours 0, sun 0", [](PresetLayout& p) { p.overlayVersion = 0; p.sunVersion = 0; },
                  [](const Z3D_LightingPreset& g) {
                      EXPECT_EQ(g.overlayColors[0], 0xFF7777FFu);
                      EXPECT_EQ(g.sun.cascadeCount, 4);
                      EXPECT_FLOAT_EQ(g.sun.vsmEpsilon, 0.00001f);
                  }},
        BlockCase{"overlay colours 1", [](PresetLayout& p) { p.overlayVersion = 1; },
                  [](const Z3D_LightingPreset& g) {
                      // Version 1 stores the first and the third colour; the second keeps its
                      // default instead of the 0xA2 that the newer layout gives.
                      EXPECT_EQ(g.overlayColors[0], 0xA1u);
                      EXPECT_EQ(g.overlayColors[1], 0xFF777777u);
                      EXPECT_EQ(g.overlayColors[2], 0xA3u);
                  }},
        BlockCase{"no environment", [](PresetLayout& p) { p.environmentTextures.clear(); },
                  [](const Z3D_LightingPreset& g) { EXPECT_EQ(g.environmentCount, 0u); }},
        BlockCase{"sky version 1 with its word", [](PresetLayout& p) { p.skyVersion = 1; },
                  [](const Z3D_LightingPreset& g) {
                      EXPECT_EQ(g.skyWord, 1u);
                      EXPECT_FLOAT_EQ(g.sky.horizonValue, 0.75f);
                      EXPECT_FLOAT_EQ(g.sky.layers[0][0], 0.0f) << "default layers";
                  }},
        BlockCase{"sky version 4 with a texture key", [](PresetLayout& p) { p.skyVersion = 4; },
                  [](const Z3D_LightingPreset& g) { EXPECT_FLOAT_EQ(g.sky.horizonValue, 0.75f); }},
        BlockCase{"sky sub-version 6: two layers", [](PresetLayout& p) { p.skySubVersion = 6; },
                  [](const Z3D_LightingPreset& g) {
                      EXPECT_FLOAT_EQ(g.sky.layers[1][0], 0.125f);
                      EXPECT_FLOAT_EQ(g.sky.layers[2][0], 0.0f);
                  }},
        BlockCase{"sky sub-version 5: default layers", [](PresetLayout& p) { p.skySubVersion = 5; },
                  [](const Z3D_LightingPreset& g) { EXPECT_FLOAT_EQ(g.sky.layers[0][2], 1.0f); }}));

// A preset that the reader refuses fails the world with that reason; it
// may not read what lies behind the payload.
struct RefusedCase {
    const char* what;
    int64_t cutFromPresetEnd;  // payload cut this many bytes before the preset's end; -1: none
    int64_t environmentCount;
    friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }
};

class PresetRefused : public WorldPreset, public ::testing::WithParamInterface<RefusedCase> {};

// Refusal has to happen in the preset step itself: the log must name the preset, and the general
// message about a payload cut short must be absent.
TEST_P(PresetRefused, TheWorldIsNotLoadedAndTheLogSaysWhy) {
    const RefusedCase& c = GetParam();
    PresetLayout p;
    p.version = 15;
    p.storedEnvironmentCount = c.environmentCount;
    WorldFileLayout layout = WorldWith(p);
    layout.format = 2;  // no lead words: the preset follows the cameras
    // Entries behind the payload: bytes an unbounded read would take.
    layout.objects.assign(8, {ObjectKey(1), 0});
    // The preset starts 4 * 72 = 288 bytes into the payload. Cutting 4 bytes leaves those 288 and
    // all of the preset but its last word; cutting 60 or 700 ends it inside an earlier block.
    if (c.cutFromPresetEnd >= 0)
        layout.truncatePayloadAt = int64_t(4 * 72 + PresetBytes(p).size()) - c.cutFromPresetEnd;
    testing::internal::CaptureStderr();
    World* w = Read(layout);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(log.find("lighting preset is refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("payload is cut short"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, PresetRefused,
                         ::testing::Values(RefusedCase{"last word cut", 4, -1},
                                           RefusedCase{"cut inside the sky block", 60, -1},
                                           RefusedCase{"cut inside the image effects", 700, -1},
                                           RefusedCase{"five environment entries", -1, 5}));

TEST(LightingPreset, ALoadedPresetIsResetFirst) {
    // A version-5 preset read over one that held every group: the record
    // starts from the defaults, so nothing of the earlier preset is left.
    PresetLayout full;
    full.version = 15;
    PresetLayout p;
    p.version = 5;
    const Bytes first = PresetBytes(full);
    const Bytes second = PresetBytes(p);
    Z3D_LightingPreset preset;
    uint32_t version = 0;
    MemoryStream a(first.data(), uint32_t(first.size()));
    StreamReader ra(&a);
    ASSERT_TRUE(preset.Load(ra, nullptr, &version));
    EXPECT_EQ(version, 15u);
    // Without this the zero checked after the second load would prove nothing: the first load must
    // have filled the mask.
    ASSERT_EQ(preset.projObjectsMask, 5u);
    MemoryStream b(second.data(), uint32_t(second.size()));
    StreamReader rb(&b);
    ASSERT_TRUE(preset.Load(rb, nullptr, &version));
    EXPECT_EQ(version, 5u);
    EXPECT_EQ(preset.projObjectsMask, 0u);
    EXPECT_EQ(preset.environmentCount, 0u);
    EXPECT_EQ(preset.categories, 0x7FFFFFFu & ~(1u << 13));
    EXPECT_FLOAT_EQ(preset.fadeInSeconds, 2.0f);
    // Version 5 ends exactly at its last byte, so nothing of it was left unread.
    EXPECT_EQ(b.Remaining(), 0u);
}

}  // namespace
