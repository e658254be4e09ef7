// The post-process main pass and its chain: the image-effect block as
// stored, the chain's protocol over recording effects, the letterbox, and
// the main draw on the device.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DeviceKit.h"
#include "ViewerKit.h"
#include "bigfile/Loader.h"
#include "render/materials/TextureResources.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "core/FrameTimer.h"
#include "core/Random.h"
#include "render/scene/DeferredRenderer.h"
#include "render/scene/LightingPreset.h"
#include "render/scene/Light.h"
#include "render/device/RenderContext.h"
#include "render/device/Renderer.h"
#include "render/device/ShaderData.h"
#include "render/postprocess/PostEffect.h"
#include "render/postprocess/PostEffectBloom.h"
#include "render/postprocess/PostEffectsImage.h"
#include "render/postprocess/PostEffectsScene.h"
#include "render/postprocess/PostProcess.h"
#include "render/scene/ViewDesc.h"
#include "render/visuals/RenderList.h"
#include "testing/WorldBuilder.h"
#include "render/materials/Visual.h"

namespace {

// ---- the stored image-effect block, word by word in its stored order ----

struct FxBytes {
    // The block under construction. Its words are counted alongside, so a test can compare the
    // count with the one the loader reports.
    std::vector<uint8_t> bytes;
    uint32_t words = 0;
    // Appends the value low byte first, whatever the host's byte order: 0x1230 becomes 30 12 00
    // 00. Returning the object lets the calls chain in stored order.
    FxBytes& U(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        ++words;
        return *this;
    }
    FxBytes& I(int32_t v) { return U(uint32_t(v)); }
    FxBytes& F(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U(v);
    }
};

constexpr uint32_t kSentinel = 0xFEEDFACEu;

// A block of the version with distinct values; the dropped word of version
// 22 is not one of its words.
FxBytes FxBlock(uint32_t v, uint32_t shakeTextureKey = 0x5EA) {
    // Each condition stands where the loader reads that field, so the order of the lines is the
    // format and not a matter of style. Moving one shifts every later word, which the sentinel
    // check in LoadFx would then catch.
    FxBytes o;
    if (v >= 5) o.U(0x1230);                               // effectFlags
    o.U(0).U(0);                                           // sceneBloom, objectGlow
    for (int i = 0; i < 4; ++i) o.F(0.1f * float(i + 1));  // luminanceWeights
    for (int i = 0; i < 4; ++i) o.F(0.5f + float(i));      // brightThreshold
    o.F(7.0f);                                             // bloomBlurRadius
    if (v >= 9) o.U(0xB10B);                               // its curve key
    if (v >= 1) o.F(2.0f).F(3.0f);                         // bloomScale 0, 1
    // stars, bloomFeedback, godRays (bit 0 each), starLength, starIntensity,
    // the two values, bloomScale 2.
    if (v >= 4) o.U(3).U(1).U(2).F(4.0f).F(5.0f).F(0.25f).F(0.5f).F(6.0f);
    if (v >= 10) o.U(1).F(0.2f).F(50.0f).F(0.5f).F(20.0f);  // autoExposure ... luminanceScale
    if (v >= 11) o.F(0.9f);                                 // bloomScale 3
    if (v >= 12) o.F(0.3f).F(2.0f);                         // god-ray threshold, length
    if (v >= 2) {
        o.U(1);  // depth of field on
        for (int i = 0; i < 8; ++i) o.F(10.0f + float(i));
    }
    if (v >= 3) {
        o.U(0);  // colour remap off
        for (uint32_t i = 0; i < 4; ++i) o.U(0xC0 + i);
    }
    if (v >= 6) o.F(0.4f);                                         // saturation
    if (v >= 15) o.F(0.6f);                                        // remapMaskLevel
    if (v >= 26) o.U(6);                                           // refractionFlags
    if (v >= 7) o.F(0.7f).F(0.8f).F(9.0f);                         // remanence
    if (v >= 8) o.F(0.35f);                                        // noiseIntensity
    if (v >= 13) o.F(0.1f).F(0.2f).F(3.0f).F(0.75f);               // zoom blur
    if (v >= 14) o.F(4.0f).F(5.0f).F(0.45f).F(0.55f);              // box blur
    // The zero and the two negative values lie outside the ranges the loader allows, so the same
    // block also serves the clamping test.
    if (v >= 16) o.I(0).I(-2).I(7).I(-1).I(5).U(2000).U(1);        // glitch
    if (v >= 18)
        for (int i = 0; i < 8; ++i) o.F(20.0f + float(i));         // shake
    if (v >= 19) {
        o.U(shakeTextureKey);
        for (int i = 0; i < 4; ++i) o.F(30.0f + float(i));
    }
    if (v >= 20) {
        for (uint32_t i = 0; i < 4; ++i) o.U(0xD0 + i);
        o.U(0xFF00FF00u);
    }
    if (v >= 21)
        for (int i = 0; i < 8; ++i) o.F(40.0f + float(i));         // zoomBlurExt in stored order
    if (v == 22) {
        o.bytes.insert(o.bytes.end(), {0xAD, 0xDE, 0, 0});         // read and dropped
    } else if (v >= 25) {
        // Versions 23 and 24 take neither branch: the dropped word belongs to version 22 alone,
        // and the jitter words begin with 25.
        o.U(1).F(0.5f).F(2.0f).F(3.0f);                            // jitter switch, scale, two values
    }
    return o;
}

// Loads the block; the word after it must be the next one read.
Z3D_LightingPresetFx LoadFx(uint32_t version, const FxBytes& block, bool* atSentinel = nullptr) {
    // Works on a copy with the sentinel appended. A loader that reads one word too few or too many
    // doesn't find it next, even when its own fields look right.
    std::vector<uint8_t> bytes = block.bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(kSentinel >> (8 * i)));
    MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
    StreamReader reader(&stream, false);
    Z3D_LightingPresetFx fx;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. A
    // failed load is reported and the half-filled parameters are still returned.
    EXPECT_TRUE(fx.Load(reader, version));
    uint32_t next = 0;
    const bool read = reader.ReadU32(next);
    if (atSentinel) *atSentinel = read && next == kSentinel;
    return fx;
}

TEST(PostProcessParameters, TheNewestBlockFillsEveryStoredFieldInItsOrder) {
    bool atEnd = false;
    const FxBytes block = FxBlock(26);
    const Z3D_LightingPresetFx fx = LoadFx(26, block, &atEnd);
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(fx.wordCount, block.words);
    // The newest version has 97 words, counted from the builder's lines. Comparing with a fresh
    // object's count as well fixes the number, so a field added to both the loader and the builder
    // still has to be noticed here.
    EXPECT_EQ(fx.wordCount, Z3D_LightingPresetFx().wordCount + 97u);
    // The stored switches: depth of field on (bit 2), colour remap off (bit 4).
    EXPECT_EQ(fx.effectFlags, 0x1224u);
    EXPECT_EQ(fx.sceneBloom, 1u);
    EXPECT_EQ(fx.objectGlow, 1u) << "both are on whatever was stored";
    EXPECT_FLOAT_EQ(fx.luminanceWeights[3], 0.4f);
    EXPECT_FLOAT_EQ(fx.brightThreshold[2], 2.5f);
    EXPECT_FLOAT_EQ(fx.bloomBlurRadius, 7.0f);
    EXPECT_EQ(fx.bloomBlurRadiusKey, 0xB10Bu);
    EXPECT_EQ(fx.stars, 1u);
    EXPECT_EQ(fx.bloomFeedback, 1u);
    EXPECT_EQ(fx.godRays, 0u);
    EXPECT_FLOAT_EQ(fx.starLength, 4.0f);
    EXPECT_FLOAT_EQ(fx.starIntensity, 5.0f);
    EXPECT_FLOAT_EQ(fx.starValues[1], 0.5f);
    // The four scales come from three places in the block: 0 and 1 since version 1, 2 at the end
    // of the version 4 words, 3 on its own since version 11.
    const float scale[4] = {2.0f, 3.0f, 6.0f, 0.9f};
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(fx.bloomScale[i], scale[i]) << i;
    EXPECT_EQ(fx.autoExposure, 1u);
    EXPECT_FLOAT_EQ(fx.luminanceMin, 0.2f);
    EXPECT_FLOAT_EQ(fx.luminanceMax, 50.0f);
    EXPECT_FLOAT_EQ(fx.adaptationRate, 0.5f);
    EXPECT_FLOAT_EQ(fx.luminanceScale, 20.0f);
    EXPECT_FLOAT_EQ(fx.godRayThreshold, 0.3f);
    EXPECT_FLOAT_EQ(fx.godRayLength, 2.0f);
    // Lists the fields in stored order, so they must read 10 to 17 in a row. The near side stores
    // blur before sharp, the far side sharp before blur.
    const float dof[8] = {fx.dofNearAmount, fx.dofNearBlur, fx.dofNearSharp, fx.dofFarAmount,
                          fx.dofFarSharp,   fx.dofFarBlur,  fx.dofBlurSize,  fx.dofBorderSize};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(dof[i], 10.0f + float(i)) << i;
    EXPECT_EQ(fx.remapCurveKeys[3], 0xC3u);
    EXPECT_TRUE(fx.fxFlags & Z3D_LightingPresetFx::FlagOwnsCurves);
    EXPECT_FLOAT_EQ(fx.saturation, 0.4f);
    EXPECT_FLOAT_EQ(fx.remapMaskLevel, 0.6f);
    EXPECT_EQ(fx.refractionFlags, 6u);
    EXPECT_FLOAT_EQ(fx.remanenceStrength, 0.7f);
    EXPECT_FLOAT_EQ(fx.remanenceDelay, 0.8f);
    EXPECT_FLOAT_EQ(fx.remanenceLevel, 1.0f) << "not stored";
    EXPECT_FLOAT_EQ(fx.noiseIntensity, 0.35f);
    EXPECT_FLOAT_EQ(fx.zoomBlurCenterY, 0.2f);
    EXPECT_FLOAT_EQ(fx.zoomBlurMix, 0.75f);
    EXPECT_FLOAT_EQ(fx.boxBlurSizeY, 5.0f);
    EXPECT_FLOAT_EQ(fx.boxBlurMix, 0.55f);
    EXPECT_EQ(fx.glitchBlockHeight, 7);
    EXPECT_EQ(fx.glitchLumaJitter, 5);
    EXPECT_EQ(fx.glitchBlockCount, 2000u);
    EXPECT_EQ(fx.glitchMasked, 1u);
    EXPECT_FLOAT_EQ(fx.shakePixelParams[0], 20.0f);
    EXPECT_FLOAT_EQ(fx.shakeZoomY, 27.0f);
    EXPECT_EQ(fx.shakeTextureKey, 0x5EAu);
    EXPECT_FLOAT_EQ(fx.shakeVariation, 33.0f);
    EXPECT_EQ(fx.shakeCurveKeys[0], 0xD0u);
    EXPECT_EQ(fx.shakeCurvesLoaded & 1u, 1u);
    EXPECT_EQ(fx.shakeColor, 0xFF00FF00u);
    // Elements 5 and 6 are stored the other way round.
    const float ext[8] = {40, 41, 42, 43, 44, 46, 45, 47};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(fx.zoomBlurExt[i], ext[i]) << i;
    EXPECT_EQ(fx.jitterSwitch, 1u);
    EXPECT_FLOAT_EQ(fx.jitterScale, 0.5f);
    EXPECT_FLOAT_EQ(fx.jitterValues[1], 3.0f);
    EXPECT_FLOAT_EQ(fx.screenElementFade, 1.0f);
}

TEST(PostProcessParameters, GlitchDivisorsAreAtLeastOneAndJittersNotNegative) {
    const Z3D_LightingPresetFx fx = LoadFx(16, FxBlock(16));
    EXPECT_EQ(fx.glitchResetOdds, 1) << "stored 0";
    EXPECT_EQ(fx.glitchBlockWidth, 1) << "stored -2";
    EXPECT_EQ(fx.glitchColorJitter, 0) << "stored -1";
    EXPECT_EQ(fx.glitchLumaJitter, 5);
}

// Loads the block at versions on either side of the points where fields were added. Each check
// looks at a field that the version has and often at one that it doesn't have yet; the latter must
// equal a freshly constructed object's value.
TEST(PostProcessParameters, EachVersionReadsItsFieldsAndLeavesTheRestAtTheirResetValues) {
    struct Case {
        uint32_t version;
        std::function<void(const Z3D_LightingPresetFx&)> check;
    };
    const Z3D_LightingPresetFx reset;
    const Case cases[] = {
        {0, [&](const Z3D_LightingPresetFx& f) {
             EXPECT_EQ(f.effectFlags, 0u);
             EXPECT_FLOAT_EQ(f.bloomScale[0], reset.bloomScale[0]);
             EXPECT_EQ(f.fxFlags, 0x1Cu) << "bits 2, 3 and 4 after a reset";
         }},
        {1, [](const Z3D_LightingPresetFx& f) { EXPECT_FLOAT_EQ(f.bloomScale[1], 3.0f); }},
        {2, [&](const Z3D_LightingPresetFx& f) {
             // Before version 5 no flags word is stored. The flags start at 0, and the
             // depth-of-field word alone sets bit 2.
             EXPECT_EQ(f.effectFlags, 0x4u) << "the depth-of-field switch";
             EXPECT_FLOAT_EQ(f.dofBorderSize, 17.0f);
             EXPECT_FLOAT_EQ(f.starLength, reset.starLength);
         }},
        {4, [](const Z3D_LightingPresetFx& f) {
             EXPECT_EQ(f.stars, 1u);
             EXPECT_EQ(f.effectFlags, 0x4u);
         }},
        {5, [](const Z3D_LightingPresetFx& f) { EXPECT_EQ(f.effectFlags, 0x1224u); }},
        {8, [&](const Z3D_LightingPresetFx& f) {
             EXPECT_FLOAT_EQ(f.noiseIntensity, 0.35f);
             EXPECT_EQ(f.bloomBlurRadiusKey, 0u);
             EXPECT_FLOAT_EQ(f.zoomBlurStrength, reset.zoomBlurStrength);
         }},
        {9, [](const Z3D_LightingPresetFx& f) { EXPECT_EQ(f.bloomBlurRadiusKey, 0xB10Bu); }},
        {14, [&](const Z3D_LightingPresetFx& f) {
             EXPECT_FLOAT_EQ(f.boxBlurMaskLevel, 0.45f);
             EXPECT_FLOAT_EQ(f.remapMaskLevel, reset.remapMaskLevel);
         }},
        {22, [&](const Z3D_LightingPresetFx& f) {
             // The last extended zoom value comes directly before the word that version 22 drops.
             // The sentinel after the block shows that the word was read, the unchanged jitter
             // scale that it was not kept.
             EXPECT_FLOAT_EQ(f.zoomBlurExt[7], 47.0f);
             EXPECT_FLOAT_EQ(f.jitterScale, reset.jitterScale);
         }},
        {25, [&](const Z3D_LightingPresetFx& f) {
             EXPECT_FLOAT_EQ(f.jitterScale, 0.5f);
             EXPECT_EQ(f.refractionFlags, 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("block version " + std::to_string(c.version));
        bool atEnd = false;
        const FxBytes block = FxBlock(c.version);
        const Z3D_LightingPresetFx fx = LoadFx(c.version, block, &atEnd);
        EXPECT_TRUE(atEnd);
        EXPECT_EQ(fx.version, c.version);
        EXPECT_EQ(fx.wordCount, block.words);
        c.check(fx);
    }
}

// The loader service published for the requests a reader queues.
struct LoaderFixture {
    // The service is published only when the loader has started, because && stops at the first
    // failure. Tests must check ready before they use the queue.
    LoaderFixture() { ready = LOA_Init() && com::ClassManager::Get().Publish(&loader, "loa::Interface"); }
    // Undone in reverse order. The member loader is destroyed only after this body has run, so the
    // class manager never holds a pointer to a service that is gone.
    ~LoaderFixture() {
        com::ClassManager::Get().Unpublish("loa::Interface");
        LOA_Shutdown();
    }
    loa::Implementation loader;
    bool ready = false;
};

// The shake texture's key is requested into its slot; the empty keys
// request nothing.
TEST(PostProcessParameters, TheShakeTextureKeyIsRequestedIntoItsSlot) {
    LoaderFixture published;
    ASSERT_TRUE(published.ready);
    loa::Implementation& loader = published.loader;
    struct Case {
        uint32_t version, key;
        bool requested;
    };
    // Versions 19 and 26 each request an ordinary key. The keys 0 and 0xFFFFFFFF count as empty,
    // and version 18 has no such field, so its key never reaches the block.
    const Case cases[] = {{19, 0x5EA, true}, {26, 0x77, true}, {19, 0, false}, {26, 0xFFFFFFFFu, false}, {18, 0x5EA, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << std::hex << c.key);
        FxBytes block = FxBlock(c.version, c.key);
        loa::LoadContext* queue = LOA_GetThreadContext();
        ASSERT_NE(queue, nullptr);
        const uint32_t before = queue->write;
        Z3D_LightingPresetFx fx;
        {
            MemoryStream stream(block.bytes.data(), uint32_t(block.bytes.size()));
            StreamReader reader(&stream, false);
            ASSERT_TRUE(fx.Load(reader, c.version));
        }
        if (c.version >= 19) {
            EXPECT_EQ(fx.shakeTextureKey, c.key);
        }
        // The write position wraps around the ring, so the number of slots is added before the
        // subtraction. With 8 slots, a write that goes from 7 to 0 gives (0 + 8 - 7) % 8 = 1.
        const uint32_t queued = (queue->write + queue->slots - before) % queue->slots;
        ASSERT_EQ(queued, c.requested ? 1u : 0u);
        if (c.requested) {
            const loa::LoadRequest& r = queue->ring[before];
            EXPECT_EQ(r.key, c.key);
            // The request keeps the address of the member itself. An object that dies while its
            // request waits would therefore be written to later, which is why Release must
            // withdraw the request.
            EXPECT_EQ(r.out, reinterpret_cast<void**>(&fx.shakeTexture));
            EXPECT_EQ(r.callback, &Z3D_LoadTexture);
            // Given back before it arrives (the block's holder is freed
            // next): the request is dropped and writes nothing.
            fx.Release();
            EXPECT_EQ(queue->ring[before].out, nullptr);
            EXPECT_EQ(queue->ring[before].callback, nullptr);
        }
        // Works off the queue before the next case, so that what one case left behind is not
        // mistaken for its successor's.
        loader.ProcessRequests();
    }
}

// The cloud layer's and the environment's texture keys of a game-project
// preset are requested into the preset's texture slots and given back with
// the preset; a preset older than a block, or of another project, requests
// none of its textures.
TEST(PostProcessParameters, TheCloudLayerAndEnvironmentTexturesAreRequestedWithTheirPresetAndGivenBackWithIt) {
    LoaderFixture published;
    ASSERT_TRUE(published.ready);
    loa::Implementation& loader = published.loader;
    struct Case {
        uint32_t version;
        bool game, cloud, environment;
    };
    // The pairs 8 and 9, and 12 and 13, lie on either side of the versions that brought the cloud
    // layer and the environment. The last case has every field but the wrong project.
    const Case cases[] = {{9, true, true, false},  {12, true, true, false}, {13, true, true, true},
                          {15, true, true, true},  {8, true, false, false}, {15, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.game ? " game" : " other"));
        qeltest::PresetLayout layout;
        layout.version = c.version;
        layout.gameProject = c.game;
        layout.environmentTextures = {0x07000010, 0, 0x07000012};  // the empty key asks for nothing
        const std::vector<uint8_t> bytes = qeltest::PresetBytes(layout);
        loa::LoadContext* queue = LOA_GetThreadContext();
        ASSERT_NE(queue, nullptr);
        const uint32_t before = queue->write;
        Z3D_LightingPreset preset;
        {
            MemoryStream stream(bytes.data(), uint32_t(bytes.size()));
            StreamReader reader(&stream, false);
            // Project 1 is the game the stored preset was written for; 5 stands for any other
            // project.
            ASSERT_TRUE(preset.Load(reader, nullptr, nullptr, c.game ? 1 : 5));
        }
        const struct Slot {
            // The address the request must carry. Matching by address and not by key tells this
            // slot's request from the others the preset may queue.
            Z3D_Texture** into;
            uint32_t key;
            bool requested;
        } slots[] = {{&preset.overlayImage, 0x07000041u, c.cloud},
                     {&preset.environmentImages[0], 0x07000010u, c.environment},
                     {&preset.environmentImages[1], 0, false},
                     {&preset.environmentImages[2], 0x07000012u, c.environment},
                     {&preset.environmentImages[3], 0, false}};
        const uint32_t queued = (queue->write + queue->slots - before) % queue->slots;
        for (const Slot& slot : slots) {
            // Exactly one request is allowed per slot. A texture asked for twice would fail here
            // just like one not asked for.
            uint32_t mine = 0;
            for (uint32_t i = 0; i < queued; ++i) {
                const loa::LoadRequest& r = queue->ring[(before + i) % queue->slots];
                if (r.out != reinterpret_cast<void**>(slot.into)) continue;
                ++mine;
                EXPECT_EQ(r.key, slot.key);
                EXPECT_EQ(r.callback, &Z3D_LoadTexture);
            }
            EXPECT_EQ(mine, slot.requested ? 1u : 0u) << std::hex << slot.key;
        }
        // Released while its requests are still waiting. Afterwards no entry queued by this load
        // may point into the preset, or processing the queue would write there.
        preset.Release();
        for (uint32_t i = 0; i < queued; ++i)
            for (const Slot& slot : slots)
                EXPECT_NE(queue->ring[(before + i) % queue->slots].out, reinterpret_cast<void**>(slot.into));
        loader.ProcessRequests();
    }
}

TEST(PostProcessParameters, AShortBlockFails) {
    FxBytes block = FxBlock(26);
    // Cuts the last word in half, so everything before it is still readable and only the final
    // read can fail.
    block.bytes.resize(block.bytes.size() - 2);
    MemoryStream stream(block.bytes.data(), uint32_t(block.bytes.size()));
    StreamReader reader(&stream, false);
    Z3D_LightingPresetFx fx;
    EXPECT_FALSE(fx.Load(reader, 26));
}

TEST(PostProcessParameters, TheFrameCopyNeverOwnsTheCurves) {
    Z3D_LightingPreset preset;
    preset.fx.effectFlags = 0x5;
    preset.fx.fxFlags |= Z3D_LightingPresetFx::FlagOwnsCurves;
    // An address to recognise the pointer by, never a real curve. It must not be evaluated or
    // freed.
    mth::Curve* marker = reinterpret_cast<mth::Curve*>(&preset);
    preset.fx.curve.curve = marker;
    Z3D_PostProcess post;
    post.SetParameters(preset);
    EXPECT_EQ(post.parameters.effectFlags, 0x5u);
    EXPECT_FALSE(post.parameters.fxFlags & Z3D_LightingPresetFx::FlagOwnsCurves);
    EXPECT_TRUE(post.parameters.fxFlags & 0x1C);
    // The frame's copy takes the settings but neither the ownership flag nor the curve pointer, so
    // the preset and the copy can't both free the same curve.
    EXPECT_EQ(post.parameters.curve.curve, nullptr);
    // The preset still carries the flag that says it owns its curves, so the made-up pointer is
    // taken out before the preset is destroyed.
    preset.fx.curve.curve = nullptr;
}

// ---- the chain over recording effects ----

struct Recorder {
    std::vector<std::string> calls;
};

// Stands in for a real effect and writes each call down as name, slot and argument, for example
// "render14:0". Setup and IsActive are not recorded.
class RecordingEffect final : public Z3D_PostEffect {
public:
    RecordingEffect(Recorder& r, uint32_t slot, bool active, uint32_t required = 0, uint64_t pixel = 0,
                    uint32_t kind = 0)
        : rec_(r), slot_(slot), active_(active), required_(required), pixel_(pixel) {
        passKind = kind;
    }
    void Setup(uint8_t) override {}
    void Render(uint32_t p) override { Log("render", p); }
    void Release(uint32_t p) override { Log("release", p); }
    void Bind(uint32_t p) override { Log("bind", p); }
    void Configure(uint32_t n) override {
        Log("configure", n);
        // The argument is the number of passes, so the effect puts itself in the last one, index n
        // - 1; with one pass that is index 0.
        pass = n - 1;
        requiredEffects[pass] = required_;
        pixelDefines[pass] = pixel_;
        // The same bits moved up by 32, so the vertex and pixel defines can be told apart and a
        // mix-up between the two shows.
        vertexDefines[pass] = pixel_ << 32;
    }
    bool IsActive(const Z3D_LightingPresetFx&) override { return active_; }

private:
    void Log(const char* what, uint32_t p) { rec_.calls.push_back(std::string(what) + std::to_string(slot_) + ":" + std::to_string(p)); }
    Recorder& rec_;
    uint32_t slot_;
    bool active_;
    uint32_t required_;
    uint64_t pixel_;
};

class PostChain : public ::testing::Test {
protected:
    // Slot i records as i; the table says which are active and what they need.
    void Replace(uint32_t slot, bool active, uint32_t required = 0, uint64_t pixel = 0, uint32_t kind = 0) {
        // The post-process owns the effects in its table, so the one that is replaced has to be
        // deleted here.
        delete post.effects[slot];
        post.effects[slot] = new RecordingEffect(rec, slot, active, required, pixel, kind);
    }
    // The protocol the main pass runs, without drawing.
    uint32_t RunChain(uint32_t flags) {
        post.parameters.effectFlags = flags;
        // The order matters: the inactive bits are cleared first, so the pass count, the defines
        // and the three calls that follow see only the effects that will run.
        post.FilterActive();
        const uint32_t n = post.CountPasses();
        post.Configure(n);
        post.RenderEffects(0);
        post.BindEffects(0);
        post.ReleaseEffects(0);
        return n;
    }
    Z3D_PostProcess post;
    Recorder rec;
};

TEST_F(PostChain, NoEnabledEffectRunsNothingAndAddsNoDefine) {
    // Every slot is active and has a define of its own, so whatever ran or leaked into the
    // combined defines would show.
    for (uint32_t slot = 0; slot < Z3D_PostProcess::EffectCount; ++slot) Replace(slot, true, 0, 1ull << slot);
    EXPECT_EQ(RunChain(0), 1u);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(post.pixelDefines[0], 0u);
    EXPECT_EQ(post.vertexDefines[0], 0u);
}

TEST_F(PostChain, TheEmptySlotAloneNeverSurvivesTheActivityCheck) {
    EXPECT_EQ(RunChain(0x80), 1u);
    EXPECT_EQ(post.parameters.effectFlags, 0u);
    EXPECT_EQ(post.activeEffects, 0u);
}

TEST_F(PostChain, AnEffectNeedingTheDownscaleMakesItRenderFirstAndRelease) {
    Replace(0, true, 0x4000, 0x10);
    Replace(5, true, 0, 0x20);
    Replace(6, false, 0x4000, 0x40);  // inactive: its need does not count
    Replace(14, true);
    EXPECT_EQ(RunChain(0x1 | 0x20 | 0x40), 1u);
    // The downscale renders before the effects that need it and is released after them. It runs
    // because slot 0 asked for it and not through its own flag, so it is neither configured nor
    // bound.
    const std::vector<std::string> expected = {"configure0:1", "configure5:1", "render14:0", "render0:0",
                                               "render5:0",    "bind0:0",      "bind5:0",    "release0:0",
                                               "release5:0",   "release14:0"};
    EXPECT_EQ(rec.calls, expected);
    EXPECT_EQ(post.parameters.effectFlags, 0x21u) << "the inactive slot is off for the frame";
    // The defines of slots 0 and 5 combined: 0x10 | 0x20. The inactive slot's 0x40 must be
    // missing.
    EXPECT_EQ(post.pixelDefines[0], 0x30u);
    EXPECT_EQ(post.vertexDefines[0], 0x30ull << 32);
}

TEST_F(PostChain, TheEdgeEffectKeepsOnePass) {
    Replace(1, true, 0, 0, 2);
    EXPECT_EQ(RunChain(0x2), 1u);
    Z3D_PostProcess fresh;  // the chain's own effects
    fresh.parameters.effectFlags = 0x2;
    fresh.FilterActive();
    EXPECT_EQ(fresh.CountPasses(), 1u);
    EXPECT_EQ(fresh.effects[1]->passKind, 2u);
}

TEST_F(PostChain, ReconfiguringClearsTheDefinesOfTheFrameBefore) {
    Replace(4, true, 0, 0x8);
    RunChain(0x10);
    // Put into a pass this chain does not use. With one pass nothing writes index 1, so only an
    // explicit clearing can remove it.
    post.effects[4]->pixelDefines[1] = 0x100;  // stale
    RunChain(0x10);
    EXPECT_EQ(post.effects[4]->pixelDefines[1], 0u);
    EXPECT_EQ(post.pixelDefines[0], 0x8u);
}

TEST(PostProcessLetterbox, ASceneWiderThanSixteenByNineIsDrawnBetweenBars) {
    struct Case {
        uint32_t finalHeight, width, height, drawn, margin;
    };
    const Case cases[] = {
        {720, 1280, 720, 720, 0},   {768, 1024, 768, 768, 0}, {1080, 2560, 1080, 810, 135},
        {32, 64, 32, 28, 2},        {24, 64, 24, 16, 4},      {100, 0, 0, 100, 0},
    };
    for (const Case& c : cases) {
        // The expected rows agree with final height x height / (width x 9 / 16), rounded down. For
        // 2560 x 1080 that is 1080 x 1080 / 1440 = 810, which leaves (1080 - 810) / 2 = 135 on
        // each side. A size of 0 keeps the full height and does not divide by zero.
        const Z3D_Letterbox box = Z3D_ComputeLetterbox(c.finalHeight, c.width, c.height);
        EXPECT_EQ(box.height, c.drawn) << c.width << "x" << c.height;
        EXPECT_EQ(box.margin, c.margin) << c.width << "x" << c.height;
    }
}

// ---- bloom ----

TEST(Bloom, TheBlurKernelFollowsTheRadiusTheStretchAndTheScales) {
    Z3D_LightingPresetFx fx;
    fx.bloomBlurRadius = 8.0f;
    fx.bloomScale[0] = 2.0f;  // m
    fx.bloomScale[1] = 0.5f;  // k
    struct Case {
        float stretch, ux, uy;
    };
    // A quarter scene of 64 x 32: ux = min(s, 1) r / 64, uy = (s > 1 ? 1 / s : 1) r / 32.
    const Case cases[] = {{2.0f, 8.0f / 64.0f, 0.5f * 8.0f / 32.0f}, {0.5f, 0.5f * 8.0f / 64.0f, 8.0f / 32.0f},
                          {1.0f, 8.0f / 64.0f, 8.0f / 32.0f}};
    const float a[4] = {1.0f, 4.0f / 3.0f, 1.5f, 1.6f};
    const float dir[4][2] = {{-1.0f, -1.5f}, {-1.5f, 1.0f}, {1.5f, -1.0f}, {1.0f, 1.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stretch);
        fx.bloomScale[2] = c.stretch;
        float k[8][4];
        Z3D_BloomKernel(fx, 64, 32, k);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(k[i][0], dir[i][0] * c.ux);
            EXPECT_FLOAT_EQ(k[i][1], dir[i][1] * c.uy);
            EXPECT_FLOAT_EQ(k[i][2], a[i]);
            EXPECT_FLOAT_EQ(k[i][3], a[i] * 0.5f * 0.5f);
            // The second four samples lie on the opposite side of the centre at a third of the
            // distance.
            EXPECT_FLOAT_EQ(k[4 + i][0], -0.33f * dir[i][0] * c.ux);
            EXPECT_FLOAT_EQ(k[4 + i][1], -0.33f * dir[i][1] * c.uy);
            EXPECT_FLOAT_EQ(k[4 + i][3], a[i] * 0.5f);
        }
    }
}

TEST(Bloom, TheExposureMovesTowardsTheClampedAverageByTheClampedRate) {
    struct Case {
        float rate, average, expected;
    };
    // Old value 2, limits 0.1 and 100: the target is the clamped average + 0.25.
    const Case cases[] = {
        {1.0f, 3.0f, 3.25f},                            // at once
        {0.0f, 3.0f, 0.999f * 2.0f + 0.001f * 3.25f},  // the smallest step, weights summing to 1
        {0.5f, 1.0f, 0.5f * 2.0f + 0.5f * 1.25f},
        {5.0f, 3.0f, 3.25f},                            // above 1: at once
        {-1.0f, 3.0f, 0.999f * 2.0f + 0.001f * 3.25f},
        {1.0f, 0.0f, 0.35f},                            // below the lower limit
        {1.0f, 500.0f, 100.25f},                        // above the upper one
    };
    // The limits 0.1 and 100 used in the table are the defaults of a fresh parameter block, so
    // changing those defaults changes the last two expected values.
    Z3D_LightingPresetFx fx;
    for (const Case& c : cases) {
        fx.adaptationRate = c.rate;
        // A rate of 0 or less still moves by a thousandth of the way, so the exposure never stands
        // still; a rate above 1 does not overshoot the target.
        EXPECT_NEAR(Z3D_AdaptLuminance(2.0f, c.average, fx), c.expected, 1e-5f) << c.rate << " " << c.average;
    }
    // Every pixel's first byte at 255 over 8 x 8 with scale 10 averages 10.
    EXPECT_FLOAT_EQ(Z3D_LuminanceAverage(64u * 255u, 8, 8, 10.0f), 10.0f);
    // An image without pixels averages to 0 and does not divide by zero.
    EXPECT_FLOAT_EQ(Z3D_LuminanceAverage(0, 0, 0, 10.0f), 0.0f);
}

TEST(Bloom, ActiveWhileASourceIsOnAndTheColourScaleIsVisible) {
    struct Case {
        uint32_t sceneBloom, objectGlow, godRays, feedback;
        float scale0, scale1;
        bool active;
    };
    // Each source is tried alone. Both scales must be large enough, and the limit lies between
    // 0.003 and 0.004.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 1, false}, {1, 0, 0, 0, 1, 1, true},      {0, 1, 0, 0, 1, 1, true},
        {0, 0, 1, 0, 1, 1, true},  {0, 0, 0, 1, 1, 1, true},      {2, 0, 0, 0, 1, 1, false},  // bit 0 only
        {1, 0, 0, 0, 0.003f, 1, false}, {1, 0, 0, 0, 1, 0.003f, false}, {1, 0, 0, 0, 0.004f, 0.004f, true},
    };
    Z3D_PostProcess post;
    for (const Case& c : cases) {
        Z3D_LightingPresetFx fx;
        fx.sceneBloom = c.sceneBloom;
        fx.objectGlow = c.objectGlow;
        fx.godRays = c.godRays;
        fx.bloomFeedback = c.feedback;
        fx.bloomScale[0] = c.scale0;
        fx.bloomScale[1] = c.scale1;
        EXPECT_EQ(post.effects[0]->IsActive(fx), c.active)
            << c.sceneBloom << c.objectGlow << c.godRays << c.feedback << " " << c.scale0 << " " << c.scale1;
    }
}

// ---- on the device ----

class PostProcessDeviceTest : public devicekit::RendererDeviceTest {
protected:
    // Replaces the back buffer with a small target of known size. A 16:9 picture of width 64 would
    // be 36 rows high, so 24 x 24 / 36 = 16 rows are drawn with (24 - 16) / 2 = 4 left above and
    // below.
    void SetUp() override {
        RendererDeviceTest::SetUp();
        dr = g_Z3D_DeferredRenderer;
        ASSERT_NE(dr, nullptr);
        post = dr->postProcess;
        ASSERT_NE(post, nullptr);
        // A scene of 64 x 24, wider than 16:9: 16 rows drawn between bars of 4.
        savedColor_ = r->backBufferColor;
        r->backBufferColor = Wrap(Target(kWidth, kSceneHeight), 0);
        Z3D_ViewRect& rect = r->screenFit.viewport.rect;
        rect.x = rect.y = 0;
        rect.width = kWidth;
        rect.height = kSceneHeight;
    }
    // Gives the targets back and restores the renderer's own back buffer before the base tears the
    // device down. Contexts that a failed test left on the stack are popped here too.
    void TearDown() override {
        if (post) post->ReleaseTargets();
        r->backBufferColor = savedColor_;
        r->projectId = -1;
        while (r->RenderContextDepth()) r->PopRenderContext();
        RendererDeviceTest::TearDown();
    }
    // The scene on the back buffer in one colour (0xAARRGGBB).
    void Scene(uint32_t argb) {
        // The context stays pushed, since the chain draws from the scene it holds. Each call
        // therefore needs one pop afterwards, which RunChain does for its callers.
        Z3D_RenderContext* c = r->PushRenderContext();
        c->SetColorTarget(0, r->backBufferColor, 0, 0);
        c->SetDepthTarget(nullptr);
        r->ApplyRenderContext();
        const uint32_t red = (argb >> 16) & 0xFF, blue = argb & 0xFF;
        // The clear wants red in the low byte, so red and blue change places: 0xFF3366CC becomes
        // 0xFFCC6633.
        const uint32_t word = (argb & 0xFF00FF00u) | red | blue << 16;  // red in the low byte
        const uint32_t colours[4] = {word, word, word, word};
        device->Clear(1, colours, 1.0f, 0);
    }
    std::vector<uint32_t> Read(Z3D_Texture* t) { return Pixels(Z3D_GpuOf(t)); }
    std::vector<uint32_t> Final() { return Read(r->backBufferColor); }
    // The chain run once over the scene drawn so far with the preset as it
    // stands; its final context and the scene's popped again. The final
    // image, every pixel of it (marked 0xDEADBEEF when it cannot be read).
    std::vector<uint32_t> RunChain() {
        // The parameters are copied from the preset at every run, so changes made directly to
        // post->parameters are lost here; tests change the preset.
        post->SetParameters(preset);
        post->Run(preset);
        // The final context lies on top of the scene's, so it has to go first.
        post->PopFinalContext();
        r->PopRenderContext();
        std::vector<uint32_t> p = Final();
        const size_t n = size_t(r->backBufferColor->width) * r->backBufferColor->height;
        EXPECT_EQ(p.size(), n);
        // Filled up to full size when the read fails, so that callers may index any pixel and
        // simply see a wrong colour.
        if (p.size() != n) p.assign(n, 0xDEADBEEFu);
        return p;
    }
    // The scene's colour over rows 4-19, black bars above and below.
    void ExpectBetweenBars(const std::vector<uint32_t>& p, uint32_t colour) {
        ASSERT_EQ(p.size(), kWidth * kSceneHeight);
        for (uint32_t y = 0; y < kSceneHeight; ++y) {
            // One column stands for the whole row, as the scene has a single colour.
            const uint32_t v = p[y * kWidth + 10];
            if (y < kBar || y >= kSceneHeight - kBar)
                EXPECT_EQ(v & 0xFFFFFF, 0u) << "row " << y;
            else
                EXPECT_TRUE(Near(v, colour)) << "row " << y << ": " << std::hex << v;
        }
    }
    // Allows each of the four bytes, alpha included, to be off by 2 for rounding in the shaders:
    // 0xFD passes for 0xFF, 0xFC does not.
    static bool Near(uint32_t a, uint32_t b) {
        for (int s = 0; s < 32; s += 8) {
            const int d = int((a >> s) & 0xFF) - int((b >> s) & 0xFF);
            if (d > 2 || d < -2) return false;
        }
        return true;
    }
    static constexpr uint32_t kSceneHeight = 24, kBar = 4;
    Z3D_DeferredRenderer* dr = nullptr;
    Z3D_PostProcess* post = nullptr;
    Z3D_LightingPreset preset;
    Z3D_Texture* savedColor_ = nullptr;
};

TEST_F(PostProcessDeviceTest, WithoutEffectsTheSceneComesThroughBetweenTheBarsOfAWideScreen) {
    Scene(0xFF3366CCu);
    const uint32_t depth = r->RenderContextDepth();
    post->SetParameters(preset);
    post->Run(preset);
    // Run pushes one context and leaves it; the depth returns to its old value only after
    // PopFinalContext. That call must also clear the pointer, so no one uses a popped context.
    EXPECT_EQ(r->RenderContextDepth(), depth + 1) << "the final context stays for the outlines and the interface";
    ExpectBetweenBars(Final(), 0xFF3366CCu);
    post->PopFinalContext();
    EXPECT_EQ(r->RenderContextDepth(), depth);
    EXPECT_EQ(post->finalContext, nullptr);
    EXPECT_EQ(post->backBufferCopy, nullptr);
}

// Each run letterboxes the scene by itself: the bars stay rows 0-3 and
// 20-23 frame after frame.
TEST_F(PostProcessDeviceTest, EveryFrameDrawsTheSceneBetweenTheSameBars) {
    // More than one frame, because the bars must not be applied to an image that already has them.
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        Scene(0xFF3366CCu);
        ExpectBetweenBars(RunChain(), 0xFF3366CCu);
    }
}

// Slot 0's define with a texture of its own at stage 2, as the bloom binds its result.
class StageTwoEffect final : public Z3D_PostEffect {
public:
    explicit StageTwoEffect(Z3D_Texture* t) : texture_(t) {}
    // The define's bit depends on the main effect it is looked up in, so it can't be a constant.
    void Setup(uint8_t main) override { define_ = Z3D_ShaderDefine::Find(main, "ENABLE_BLOOM"); }
    void Render(uint32_t) override { ++renders; }
    void Release(uint32_t) override { ++releases; }
    void Bind(uint32_t) override {
        ++binds;
        Z3D_GetRenderer()->BindTexture(2, texture_, 0);
    }
    // Without the define in the pass the main shader would ignore the texture at stage 2, so the
    // picture changes only when both Configure and Bind have run.
    void Configure(uint32_t n) override {
        pass = n - 1;
        pixelDefines[pass] = define_;
    }
    int renders = 0, binds = 0, releases = 0;

private:
    Z3D_Texture* texture_;
    uint64_t define_ = 0;
};

TEST_F(PostProcessDeviceTest, AnEffectsDefineAndBindingChangeTheMainDraw) {
    Z3D_Texture* glow = Wrap(Picture(1, 1, {0xFF102030u}), 0);
    // Run first, because it fills in mainEffect, which the replacement effect needs for its own
    // Setup.
    post->Setup();
    ASSERT_NE(post->mainEffect, kZ3D_EffectNotFound);
    auto* effect = new StageTwoEffect(glow);
    effect->Setup(post->mainEffect);
    delete post->effects[0];
    post->effects[0] = effect;
    Scene(0xFF3366CCu);
    preset.fx.effectFlags = 0x1;
    const std::vector<uint32_t> p = RunChain();
    // The texture is added to the scene channel by channel: 0x33 + 0x10 = 0x43, 0x66 + 0x20 = 0x86
    // and 0xCC + 0x30 = 0xFC.
    EXPECT_TRUE(Near(p[12 * kWidth + 32], 0xFF4386FCu)) << std::hex << p[12 * kWidth + 32];
    EXPECT_EQ(p[0] & 0xFFFFFF, 0u);
    EXPECT_EQ(effect->renders, 1);
    EXPECT_EQ(effect->binds, 1);
    EXPECT_EQ(effect->releases, 1);
}

TEST_F(PostProcessDeviceTest, TemporalAntiAliasingBlendsWithTheCopyOfTheFrameBefore) {
    Scene(0xFF206040u);
    preset.fx.effectFlags = Z3D_PostProcess::BitTaa;
    const std::vector<uint32_t> first = RunChain();
    ASSERT_NE(post->previousCopy, nullptr);
    Z3D_Texture* kept = post->previousCopy;
    const std::vector<uint32_t> copy = Read(kept);
    ASSERT_EQ(copy.size(), first.size());
    // Row 12 is in the middle of the drawn rows 4 to 19, so this pixel shows the scene and not a
    // bar.
    const uint32_t mid = 12 * kWidth + 5;
    EXPECT_TRUE(Near(copy[mid], first[mid])) << "the copy is the final image";
    EXPECT_EQ(copy[0] & 0xFFFFFF, 0u) << "the bars are part of the final image";

    Scene(0xFF60A0C0u);
    const uint32_t now = RunChain()[mid];
    EXPECT_EQ(post->previousCopy, kept) << "taken once and kept";
    // The expected colour is the mean of the new scene and the kept copy, byte by byte. Red gives
    // (0x60 + 0x20) / 2 = 0x40, green and blue give 0x80.
    uint32_t half = 0;
    for (int s = 0; s < 32; s += 8)
        half |= ((((0xFF60A0C0u >> s) & 0xFF) + ((copy[mid] >> s) & 0xFF)) / 2) << s;
    EXPECT_TRUE(Near(now, half)) << std::hex << now << " " << half;
}

TEST_F(PostProcessDeviceTest, TheViewsEndGivesBackTheContextThePostProcessLeftPushed) {
    r->projectId = 5;
    // Drawing a whole view needs the renderer's own back buffer with its matching depth target, so
    // the small one from SetUp is taken out again.
    r->backBufferColor = savedColor_;
    const uint32_t start = r->RenderContextDepth();
    Z3D_RenderContext* c = r->PushRenderContext();
    c->SetColorTarget(0, r->backBufferColor, 0, 0);
    c->SetDepthTarget(r->backBufferDepth);
    r->ApplyRenderContext();
    dr->RenderView(dr->mainCollector);
    // One context is the scene's, pushed above, and one is the final context the post-process
    // left. EndView must pop both.
    EXPECT_EQ(r->RenderContextDepth(), start + 2);
    Z3D_ViewDesc view;
    r->EndView(view);
    EXPECT_EQ(r->RenderContextDepth(), start);
}

}  // namespace

namespace {

TEST_F(PostProcessDeviceTest, BloomAddsWhatLiesAboveTheThresholdAndTheDownscaleRunsForIt) {
    struct Case {
        uint32_t scene, expected;
    };
    // Threshold 0.25, scale 1: grey 0x80 gains (0x80 - 0x40); 0x20 lies below.
    const Case cases[] = {{0xFF808080u, 0xFFC0C0C0u}, {0xFF202020u, 0xFF202020u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.scene);
        Scene(c.scene);
        preset.fx.effectFlags = 0x1;  // the downscale's bit clear
        for (float& t : preset.fx.brightThreshold) t = 0.25f;
        // The downscale's flag is not set, yet the bloom reads a scaled scene, so the right result
        // shows that the chain ran the downscale because the bloom needs it.
        const std::vector<uint32_t> p = RunChain();
        for (uint32_t x : {5u, 32u, 60u})
            EXPECT_TRUE(Near(p[12 * kWidth + x], c.expected)) << x << ": " << std::hex << p[12 * kWidth + x];
        auto* down = static_cast<Z3D_PostEffectDownscale*>(post->effects[Z3D_PostProcess::DownscaleSlot]);
        auto* bloom = static_cast<Z3D_PostEffectBloom*>(post->effects[0]);
        EXPECT_EQ(down->GetScene(Z3D_PostEffectDownscale::Quarter, 0), nullptr) << "given back without history";
        EXPECT_EQ(bloom->bloomResult, nullptr) << "given back without feedback";
    }
}

}  // namespace

namespace {

TEST_F(PostProcessDeviceTest, TheExposureAdaptsToTheOlderOfTheTwoLuminanceMeasurements) {
    r->projectId = 5;
    preset.fx.autoExposure = 1;
    preset.fx.effectFlags = 0x1;
    preset.fx.adaptationRate = 1.0f;
    preset.fx.luminanceScale = 1.0f;
    preset.fx.luminanceMin = 0.0f;
    // SetupHdr looks at the renderer's current preset, not at the fixture's, so the settings must
    // be copied over before the call.
    r->CurrentLightingPreset() = preset;
    dr->SetupHdr();
    ASSERT_TRUE(r->fakeHdrLuminance);
    ASSERT_TRUE(r->toneMapOnTheFly);
    auto* bloom = static_cast<Z3D_PostEffectBloom*>(post->effects[0]);
    // Each frame measures its scene; the read-back that follows sees the
    // frame before (the first sees the targets' starting grey, 127).
    const uint32_t scenes[2] = {0xFF404040u, 0xFFC0C0C0u};
    // With a rate of 1 the exposure goes straight to the average plus 0.25. Frame 0 reads the
    // starting grey, 127 / 255; frame 1 reads the 0x40 scene of frame 0, 64 / 255. The 0xC0 scene
    // is never read back.
    const float expected[2] = {127.0f / 255.0f + 0.25f, 64.0f / 255.0f + 0.25f};
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Scene(scenes[frame]);
        RunChain();
        ASSERT_NE(bloom->luminanceTargets[0], nullptr);
        ASSERT_NE(bloom->luminanceTargets[1], nullptr);
        bloom->ReadBackLuminance();
        EXPECT_NEAR(bloom->adaptedLuminance, expected[frame], 2.0f / 255.0f);
    }
}

TEST_F(PostProcessDeviceTest, ForwardLightingOrAForbiddingRendererKeepsTheExposureOff) {
    preset.fx.autoExposure = 1;
    r->CurrentLightingPreset() = preset;
    struct Case {
        int32_t project;
        bool forbidden, on;
    };
    // The same settings with one thing changed at a time: project 5 allows the exposure, project 1
    // does not, and the renderer's own switch overrules project 5.
    for (const Case& c : {Case{5, false, true}, Case{1, false, false}, Case{5, true, false}}) {
        r->projectId = c.project;
        r->hdrForbidden = c.forbidden;
        dr->SetupHdr();
        EXPECT_EQ(r->fakeHdrLuminance, c.on) << c.project << c.forbidden;
        EXPECT_EQ(r->toneMapOnTheFly, c.on) << c.project << c.forbidden;
    }
    r->hdrForbidden = false;
    // Last, the preset itself switches the exposure off, with a project and a renderer that would
    // allow it.
    r->CurrentLightingPreset().fx.autoExposure = 0;
    r->projectId = 5;
    dr->SetupHdr();
    EXPECT_FALSE(r->toneMapOnTheFly);
}

}  // namespace

namespace {

TEST(SceneEffects, ZoomBlursAreActiveWhileTheyWouldShow) {
    Z3D_PostProcess post;
    struct Case {
        float strength, mix, extStrength, extMix;
        bool zoom, extended;
    };
    // Strength and mix must both exceed a limit between 0.01 and 0.02. Either one at 0.01 is
    // enough to switch the effect off.
    const Case cases[] = {{1, 1, 1, 1, true, true},        {0.01f, 1, 0.01f, 1, false, false},
                          {1, 0.01f, 1, 0.01f, false, false}, {0.02f, 0.02f, 0.02f, 0.02f, true, true}};
    for (const Case& c : cases) {
        Z3D_LightingPresetFx fx;
        fx.zoomBlurStrength = c.strength;
        fx.zoomBlurMix = c.mix;
        fx.zoomBlurExt[2] = c.extStrength;
        fx.zoomBlurExt[3] = c.extMix;
        EXPECT_EQ(post.effects[8]->IsActive(fx), c.zoom) << c.strength << " " << c.mix;
        EXPECT_EQ(post.effects[12]->IsActive(fx), c.extended) << c.extStrength << " " << c.extMix;
        EXPECT_TRUE(post.effects[13]->IsActive(fx));
    }
    // Both zoom blurs need the downscale; the TAA works in pass 0.
    for (uint32_t slot : {8u, 12u, 13u}) post.effects[slot]->Configure(1);
    // 0x4000 is bit 14, the downscale's slot. An effect that forgets to ask for it would read a
    // scaled scene that was never made.
    EXPECT_EQ(post.effects[8]->requiredEffects[0], 0x4000u);
    EXPECT_EQ(post.effects[12]->requiredEffects[0], 0x4000u);
    EXPECT_EQ(post.effects[13]->requiredEffects[0], 0u);
}

TEST_F(PostProcessDeviceTest, TheZoomBlurDrawsPixelsTowardsItsCentre) {
    struct Case {
        uint32_t flags;
        bool blurred;
    };
    for (const Case& c : {Case{0, false}, Case{0x100, true}}) {
        SCOPED_TRACE(c.flags);
        // Black on the left half, white on the right; the centre in the white.
        Scene(0xFF000000u);
        // Pushes a context of its own for the right half, columns 32 to 63, which is popped again
        // after the clear; the scene's context below it stays.
        Z3D_PushPostTarget(r->backBufferColor, {kWidth / 2, 0, kWidth, kSceneHeight});
        const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        device->Clear(1, white, 1.0f, 0);
        r->PopRenderContext();
        preset.fx.effectFlags = c.flags;
        preset.fx.zoomBlurCenterX = 0.75f;
        preset.fx.zoomBlurCenterY = 0.5f;
        preset.fx.zoomBlurStrength = 20.0f;
        preset.fx.zoomBlurMix = 1.0f;
        const std::vector<uint32_t> p = RunChain();
        // The centre is at column 48. Column 28 is black and four columns left of the edge, so it
        // turns bright only by gathering samples towards the centre. Column 44 has white around it
        // either way.
        const uint32_t nearEdge = p[12 * kWidth + 28] & 0xFF, inside = p[12 * kWidth + 44] & 0xFF;
        if (c.blurred)
            EXPECT_GT(nearEdge, 0x80u) << "a dark pixel gathers the bright side towards the centre";
        else
            EXPECT_EQ(nearEdge, 0u);
        EXPECT_GT(inside, 0xF0u);
        EXPECT_EQ(static_cast<Z3D_PostEffectZoomBlur*>(post->effects[8])->result, nullptr) << "given back each frame";
    }
}

TEST_F(PostProcessDeviceTest, TheExtendedZoomBlurHandsItsConstantsToTheMainPass) {
    // The third value is handed on divided by 100, so 300 must arrive as 3; the others go through
    // unchanged, four to a register.
    const float ext[8] = {1, 2, 300, 4, 5, 6, 7, 8};
    std::memcpy(post->parameters.zoomBlurExt, ext, sizeof ext);
    post->effects[12]->Bind(0);
    const std::vector<float> c18 = devicekit::PixelConstants(device, 18, 1), c34 = devicekit::PixelConstants(device, 34, 1);
    EXPECT_EQ(c18, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(c34, (std::vector<float>{5, 6, 7, 8}));
}

}  // namespace

namespace {

TEST_F(PostProcessDeviceTest, RemanenceKeepsLastFramesScenesAndItsBufferOtherwiseBothGoEachFrame) {
    struct Case {
        uint32_t flags;
        bool history;
    };
    auto* down = static_cast<Z3D_PostEffectDownscale*>(post->effects[Z3D_PostProcess::DownscaleSlot]);
    auto* remanence = static_cast<Z3D_PostEffectRemanence*>(post->effects[6]);
    // The bloom goes first because it needs the scaled scenes but no history. It leaves the buffer
    // index at 0, which the remanence case then starts from.
    for (const Case& c : {Case{0x1, false}, Case{0x40, true}}) {
        SCOPED_TRACE(c.flags);
        preset.fx.effectFlags = c.flags;
        for (float& t : preset.fx.brightThreshold) t = 1.0f;  // the bloom adds nothing
        std::vector<uint32_t> buffers;
        for (int frame = 0; frame < 3; ++frame) {
            Scene(0xFF406080u);
            RunChain();
            buffers.push_back(down->currentBuffer);
            // This frame's copies stay for the next one; last frame's went back.
            EXPECT_EQ(down->GetScene(Z3D_PostEffectDownscale::Half, 0) != nullptr, c.history) << frame;
            EXPECT_EQ(down->GetScene(Z3D_PostEffectDownscale::Quarter, 0) != nullptr, c.history) << frame;
            EXPECT_FALSE(down->HasPrevious(Z3D_PostEffectDownscale::Half)) << frame;
            // The frame's own scene comes through (the buffer holds the same scene).
            EXPECT_TRUE(Near(Final()[12 * kWidth + 20], 0xFF406080u)) << std::hex << Final()[12 * kWidth + 20];
        }
        if (c.history) {
            EXPECT_EQ(buffers, (std::vector<uint32_t>{0, 1, 0})) << "the buffers alternate";
            ASSERT_NE(remanence->accumulation, nullptr);
            EXPECT_FALSE(remanence->fresh) << "made once, then kept";
        } else {
            EXPECT_EQ(buffers, (std::vector<uint32_t>{0, 0, 0}));
        }
    }
}

}  // namespace

namespace {

// Each channel moves towards the luminance by 1 - saturation. At 0.5 the channels 0x20, 0x80 and
// 0xC0 meet 0x70 half way, which gives 0x48, 0x78 and 0x98. A saturation of 1.002 is close enough
// to 1 for the effect to switch itself off.
TEST_F(PostProcessDeviceTest, DesaturationMovesTheColourTowardsItsLuminance) {
    struct Case {
        float saturation;
        bool active;
        uint32_t expected;
    };
    // 0xFF2080C0: luminance 0.2125 x 0x20 + 0.7154 x 0x80 + 0.0721 x 0xC0 = 0x70.
    const Case cases[] = {{1.0f, false, 0xFF2080C0u}, {1.002f, false, 0xFF2080C0u}, {0.0f, true, 0xFF707070u},
                          {0.5f, true, 0xFF487898u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saturation);
        Scene(0xFF2080C0u);
        preset.fx.effectFlags = Z3D_PostProcess::BitColorRemap;
        preset.fx.saturation = c.saturation;
        RunChain();
        EXPECT_EQ((post->parameters.effectFlags & Z3D_PostProcess::BitColorRemap) != 0, c.active);
        const uint32_t v = Final()[12 * kWidth + 30];
        EXPECT_TRUE(Near(v, c.expected)) << std::hex << v;
    }
}

}  // namespace

namespace {

TEST(DepthOfField, TheRampsRunBetweenTheDistancesAndEqualOnesMakeAStep) {
    struct Case {
        float nearBlur, nearSharp, farSharp, farBlur;
        float c8[4];
    };
    const Case cases[] = {
        // Defaults: full near blur at 0.5, sharp from 2 to 40, full far blur at 50.
        {0.5f, 2.0f, 40.0f, 50.0f, {1.0f / 1.5f, -2.0f / 1.5f, 0.1f, -5.0f}},
        {2.0f, 2.0f, 40.0f, 40.0f, {10000.0f, -20000.0f, 10000.0f, -400000.0f}},
    };
    for (const Case& c : cases) {
        Z3D_LightingPresetFx fx;
        fx.dofNearBlur = c.nearBlur;
        fx.dofNearSharp = c.nearSharp;
        fx.dofFarSharp = c.farSharp;
        fx.dofFarBlur = c.farBlur;
        fx.dofNearAmount = 0.6f;
        fx.dofFarAmount = 0.8f;
        float c8[4], c9[4];
        Z3D_DofRampConstants(fx, c8, c9);
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(std::isfinite(c8[i]));
            EXPECT_NEAR(c8[i], c.c8[i], std::fabs(c.c8[i]) * 1e-4f) << c.nearBlur << " " << i;
        }
        // Near sharp and far sharp lie where the ramps reach 0 (sharp).
        EXPECT_NEAR(c8[0] * c.nearSharp + c8[1], 0.0f, 1e-3f);
        EXPECT_NEAR(c8[2] * c.farBlur + c8[3], 0.0f, 1e-3f);
        // Half of the near and far amounts, 0.6 and 0.8.
        EXPECT_FLOAT_EQ(c9[0], 0.3f);
        EXPECT_FLOAT_EQ(c9[1], 0.4f);
        EXPECT_FLOAT_EQ(c9[2], 0.2f);
    }
}

TEST_F(PostProcessDeviceTest, EdgeSmoothingGetsItsConstantsAndShowsEdgesOnlyWhenAsked) {
    Z3D_LightingPreset& current = r->CurrentLightingPreset();
    const float values[6] = {1.0f, 2.0f, 1.0f, 0.3f, 4.0f, 1.5f};
    std::memcpy(current.aaValues, values, sizeof values);
    // Normally set during a run. Bind is called by itself here and takes the texel size 1 / 64 by
    // 1 / 24 from this target.
    post->sceneTarget = r->backBufferColor;  // 64 x 24
    post->Setup();
    auto* aa = static_cast<Z3D_PostEffectEdgeAA*>(post->effects[1]);
    aa->Bind(0);
    // The first three weights are divided by their sum, 4, so that they add up to 1. The fourth
    // value, 0.3, moves to the next register.
    EXPECT_EQ(devicekit::PixelConstants(device, 4, 2), (std::vector<float>{0.25f, 0.5f, 0.25f, 1, 0.3f, 0, 0, 0}));
    EXPECT_EQ(devicekit::PixelConstants(device, 14, 2),
              (std::vector<float>{1.5f, 3.0f, 4.5f, 6.0f, 1.0f / 64, 1.0f / 24, 1, 4.0f}));
    EXPECT_EQ(devicekit::VertexConstants(device, 6, 1), (std::vector<float>{0.5f / 64, 0.5f / 24, 0, 0}));
    for (uint32_t show : {0u, 1u}) {
        current.aaShowEdges = show;
        // Configure adds its bit to what is there, so the defines are emptied by hand between the
        // two rounds.
        aa->vertexDefines[0] = aa->pixelDefines[0] = 0;
        aa->Configure(1);
        EXPECT_EQ((aa->pixelDefines[0] & aa->displayEdgesDefine) != 0, show == 1);
        EXPECT_EQ(aa->vertexDefines[0] & aa->displayEdgesDefine, 0u) << "the pixel defines only";
        EXPECT_NE(aa->displayEdgesDefine, 0u);
    }
    // The target belongs to the fixture, so the post-process must not keep the pointer after the
    // test.
    post->sceneTarget = nullptr;
}

}  // namespace

namespace {

TEST_F(PostProcessDeviceTest, TheEdgeSchemeDrawsTheImageInItsTwoStencilDraws) {
    Scene(0xFF30A050u);
    preset.fx.effectFlags = 0x2;
    // One flat colour has no edges, so the image must come out unchanged; a pixel that neither of
    // the two draws covers would stay wrong.
    const std::vector<uint32_t> p = RunChain();
    EXPECT_TRUE(Near(p[12 * kWidth + 30], 0xFF30A050u)) << std::hex << p[12 * kWidth + 30];
    EXPECT_EQ(p[0] & 0xFFFFFF, 0u);
}

}  // namespace

namespace {

TEST(Bloom, StarStreaksRunAtRightAnglesAndTurnWithTheView) {
    const float pi = 3.14159265358979f;
    for (float m00 : {0.0f, 0.5f, -1.3f}) {
        float a[4], b[4];
        Z3D_StarStreak(m00, 2.0f, 5.0f, 1.0f, 0, 3, a);
        Z3D_StarStreak(m00, 2.0f, 5.0f, 1.0f, 1, 3, b);
        // The length is the star length 2 times 4 for the last argument's index 3, times 0.01,
        // which makes 0.08. The angle is m00 quarter turns, so m00 = 0.5 turns the streak by 45
        // degrees.
        const float len = 2.0f * 4.0f * 0.01f, theta = m00 * 0.5f * pi;
        EXPECT_NEAR(a[0], len * std::cos(theta), 1e-6f);
        EXPECT_NEAR(a[1], len * std::sin(theta), 1e-6f);
        // The dot product of the two directions is 0 only when they are at right angles, at
        // whatever angle the view has turned them.
        EXPECT_NEAR(a[0] * b[0] + a[1] * b[1], 0.0f, 1e-6f) << "the two directions are 90 degrees apart";
        EXPECT_NEAR(std::hypot(b[0], b[1]), len, 1e-6f);
        EXPECT_FLOAT_EQ(a[2], 1.0f);
    }
    float c[4];
    Z3D_StarStreak(0.0f, 1.0f, 1.0f, 2.0f, 1, 0, c);
    EXPECT_NEAR(c[1], 2.0f * 0.01f, 1e-6f) << "the vertical part scaled by the aspect";
}

TEST_F(PostProcessDeviceTest, StarsAddTheStreaksOfTheBrightPartsToTheBloom) {
    struct Case {
        uint32_t stars, expected;
    };
    // Scene 0x60, threshold 0.25: the bloom holds 0x20. The merged streaks
    // add at most half of each direction's 0x20 (less where they drew in
    // the dark beyond the edges).
    for (const Case& c : {Case{0, 0x80u}, Case{1, 0xA0u}}) {
        SCOPED_TRACE(c.stars);
        Scene(0xFF606060u);
        preset.fx.effectFlags = 0x1;
        preset.fx.stars = c.stars;
        for (float& t : preset.fx.brightThreshold) t = 0.25f;
        RunChain();
        const uint32_t v = Final()[12 * kWidth + 30];
        const uint32_t red = (v >> 16) & 0xFF, blue = v & 0xFF;
        // A grey scene must give grey streaks, so red and blue stay equal.
        EXPECT_EQ(red, blue) << std::hex << v;
        if (c.stars) {
            EXPECT_GT(red, 0x88u) << std::hex << v;
            EXPECT_LE(red, c.expected + 2) << std::hex << v;
        } else {
            EXPECT_TRUE(Near(red, c.expected)) << std::hex << v;
        }
    }
}

}  // namespace

namespace {

TEST(Bloom, TheSunPointLiesBackAlongTheSunAndFadesCloseToTheEye) {
    struct Case {
        float z;  // of the sun position; the direction is +z
        float depth, fade;
    };
    // The point lies 500 back along the sun's direction, so z = 600 gives a depth of 100. The fade
    // is depth / 50, held between 0 and 1: 25 gives 0.5, and a point behind the eye gives 0.
    const Case cases[] = {{600.0f, 100.0f, 1.0f}, {525.0f, 25.0f, 0.5f}, {450.0f, -50.0f, 0.0f}, {550.0f, 50.0f, 1.0f}};
    mth::Matrix4 vp = mth::Matrix4::Identity();
    // Makes the division by w visible: 0.4 becomes 0.2, and 0.6 becomes -0.3 once its sign is
    // turned.
    vp.m[3][3] = 2.0f;  // w = 2 for every point
    for (const Case& c : cases) {
        const Z3D_SunPoint p = Z3D_ComputeSunPoint({0.4f, 0.6f, c.z}, {0.0f, 0.0f, 1.0f}, vp);
        EXPECT_FLOAT_EQ(p.x, 0.2f);
        EXPECT_FLOAT_EQ(p.y, -0.3f) << "y negated";
        EXPECT_FLOAT_EQ(p.depth, c.depth);
        EXPECT_FLOAT_EQ(p.fade, c.fade) << c.z;
    }
}

TEST_F(PostProcessDeviceTest, GodRaysAddTheSunlitBrightnessOnlyWithASunInFront) {
    Z3D_Light light;
    light.worldMatrix = mth::Matrix4::Identity();
    light.worldMatrix.SetRow(1, mth::Vector3{0.0f, 0.0f, 1.0f});             // shining along +z
    light.worldMatrix.SetTranslation(mth::Vector3{0.0f, 0.0f, 600.0f});     // its point at depth 100
    r->viewProjection = mth::Matrix4::Identity();
    struct Case {
        const Z3D_Light* sun;
        bool brighter;
    };
    for (const Case& c : {Case{nullptr, false}, Case{&light, true}}) {
        SCOPED_TRACE(c.brighter);
        dr->sun = c.sun;
        Scene(0xFF606060u);
        preset.fx.effectFlags = 0x1;
        preset.fx.godRays = 1;
        preset.fx.godRayThreshold = 0.25f;
        // A threshold of 1 keeps the bloom from adding anything to the 0x60 scene, so a brighter
        // result can come from the god rays alone.
        for (float& t : preset.fx.brightThreshold) t = 1.0f;  // no bright pass of its own
        RunChain();
        auto* bloom = static_cast<Z3D_PostEffectBloom*>(post->effects[0]);
        EXPECT_EQ(bloom->godRaysActive, c.brighter);
        const uint32_t red = (Final()[12 * kWidth + 30] >> 16) & 0xFF;
        if (c.brighter)
            EXPECT_GT(red, 0x68u);
        else
            EXPECT_NEAR(double(red), 0x60, 2.0);
    }
    // The light is a local variable, so the renderer must let go of its address before the test
    // returns.
    dr->sun = nullptr;
}

}  // namespace

namespace {

TEST(PostChainSlots, EveryEffectWithItsWorkSwitchesOnAndTheEmptySlotNever) {
    Z3D_PostProcess post;
    // All fifteen slots are asked for. Saturation and viewport mask are set because those two
    // effects would otherwise find nothing to do and switch off as well.
    post.parameters.effectFlags = 0x7FFF;
    post.parameters.saturation = 0.5f;  // the desaturation would show
    post.parameters.shakeViewports = 0x1;
    post.FilterActive();
    // Only the empty slot goes, and the refraction, which has nothing to refract.
    EXPECT_EQ(post.parameters.effectFlags, 0x7FFFu & ~0x80u & ~0x8u);
}

}  // namespace

// ---- the effects over the whole image ----

namespace {

// Columns x0 to x1 - 1 of the back buffer in one colour (0xAARRGGBB, greys only).
void Columns(Z3D_Renderer* r, Z3D_Device* device, uint32_t x0, uint32_t x1, uint32_t height, uint32_t grey) {
    // The context is pushed and popped within the call, so columns can be drawn over a scene while
    // the scene's own context stays current.
    Z3D_PushPostTarget(r->backBufferColor, {x0, 0, x1, height});
    // The colour is passed on without exchanging red and blue as Scene does, which is why it has
    // to be a grey.
    const uint32_t c[4] = {grey, grey, grey, grey};
    device->Clear(1, c, 1.0f, 0);
    r->PopRenderContext();
}

// Red in the 0xAARRGGBB words that Read returns. The tests on greys use it as the brightness of
// the pixel.
uint32_t Red(uint32_t v) { return (v >> 16) & 0xFF; }

TEST_F(PostProcessDeviceTest, TheBoxBlurSpreadsABrightStripeAndGivesItsResultBack) {
    struct Case {
        uint32_t flags;
        float sizeX;
        bool blurred;
    };
    // Sizes within 0.01 of 0 leave the effect off.
    const Case cases[] = {{0, 2.0f, false}, {0x200, 2.0f, true}, {0x200, 0.005f, false}};
    auto* box = static_cast<Z3D_PostEffectBoxBlur*>(post->effects[9]);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.sizeX);
        Scene(0xFF000000u);
        // A white stripe over columns 28 to 35. The checks look 6 columns beside it, in its
        // middle, and far off at column 1.
        Columns(r, device, 28, 36, kSceneHeight, 0xFFFFFFFFu);
        preset.fx.effectFlags = c.flags;
        preset.fx.boxBlurSizeX = c.sizeX;
        preset.fx.boxBlurSizeY = c.sizeX;
        const std::vector<uint32_t> p = RunChain();
        const uint32_t beside = Red(p[12 * kWidth + 22]), inside = Red(p[12 * kWidth + 32]), far = Red(p[12 * kWidth + 1]);
        if (c.blurred) {
            EXPECT_GT(beside, 0x10u) << "the stripe spreads to its sides";
            EXPECT_LT(inside, 0xF0u) << "and loses its own brightness";
        } else {
            EXPECT_EQ(beside, 0u);
            EXPECT_GT(inside, 0xF0u);
        }
        // Holds in the cases without blur too, where both pixels are black.
        EXPECT_LE(far, beside) << "the spread falls off with the distance";
        EXPECT_EQ(box->result, nullptr) << "given back after the main draw";
    }
}

TEST(Noise, TexelsKeepTheirColoursWithinTheirAlphaAndTakeFourStepsOfTheSharedSeed) {
    const uint32_t saved = ENG_RandomSeed;
    // The generator is shared by the whole program, so its state is set to a known start here and
    // put back at the end.
    ENG_RandomSeed = ENG_RandomSeedStart;
    uint32_t texels[64];
    Z3D_FillNoiseTexels(texels, 64);
    uint32_t seed = ENG_RandomSeedStart;
    // Steps a copy of the generator 4 x 64 = 256 times. The seeds agree only if the fill drew
    // exactly four numbers for each texel.
    for (int i = 0; i < 4 * 64; ++i) seed = (seed * 3877u + 29573u) & 0x1FFFFu;
    EXPECT_EQ(ENG_RandomSeed, seed);
    bool varied = false;
    for (uint32_t t : texels) {
        const uint32_t a = t >> 24;
        // No colour byte may have a bit set that the alpha lacks; with an alpha of 0x0F, for
        // example, each colour stays within 0x0F.
        for (int s : {0, 8, 16}) EXPECT_EQ((t >> s) & 0xFF & ~a, 0u) << std::hex << t;
        varied |= t != texels[0];
    }
    EXPECT_TRUE(varied);
    ENG_RandomSeed = saved;
}

TEST_F(PostProcessDeviceTest, NoiseChangesTheImageFromFrameToFrameWhileItsIntensityShows) {
    struct Case {
        float intensity;
        bool active;
    };
    auto* noise = static_cast<Z3D_PostEffectNoise*>(post->effects[5]);
    MTH_FillRandomTable();  // as at start-up: the jitter draws from it
    // An intensity of 1 / 256 would not show in an 8-bit image and counts as off, just like 0.
    for (const Case& c : {Case{0.0f, false}, Case{1.0f / 256.0f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.intensity);
        std::vector<uint32_t> frames[2];
        Z3D_Texture* made = nullptr;
        for (std::vector<uint32_t>& f : frames) {
            Scene(0xFF808080u);
            preset.fx.effectFlags = 0x20;
            preset.fx.noiseIntensity = c.intensity;
            f = RunChain();
            EXPECT_EQ((post->parameters.effectFlags & 0x20u) != 0, c.active);
            if (c.active && made) {
                EXPECT_EQ(noise->noise, made) << "made once";
            }
            made = noise->noise;
        }
        uint32_t changed = 0, off = 0;
        // Rows 8 to 15 lie well inside the picture, so the black bars can't be counted as changed
        // or off.
        for (uint32_t y = 8; y < 16; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                changed += frames[0][y * kWidth + x] != frames[1][y * kWidth + x];
                off += !Near(frames[0][y * kWidth + x], 0xFF808080u);
            }
        if (c.active) {
            EXPECT_GT(changed, 0u) << "the tiling moves every frame";
            EXPECT_GT(off, 0u);
        } else {
            EXPECT_EQ(changed, 0u);
            EXPECT_EQ(off, 0u);
        }
    }
}

TEST_F(PostProcessDeviceTest, DepthOfFieldBlursOnlyWhereTheDepthLiesBeyondTheSharpRange) {
    // The G-buffer's w: depth 10 (sharp) on the left half, 100 (far blur) on the right.
    Z3D_Texture* saved = dr->normalPosition;
    Z3D_Texture* depth = r->targetPool->Acquire("engine/test/NormalPosition", 0, kWidth, kSceneHeight, 3, 1, 0x10000, nullptr);
    ASSERT_NE(depth, nullptr);
    for (uint32_t half = 0; half < 2; ++half) {
        Z3D_PushPostTarget(depth, {half * kWidth / 2, 0, (half + 1) * kWidth / 2, kSceneHeight});
        // The depth goes into the fourth component. With the default ranges 10 lies between 2 and
        // 40 and is sharp, while 100 is past 50 and fully blurred.
        const float c0[4] = {0, 0, 0, half ? 100.0f : 10.0f};
        device->SetPixelShaderConstants(0, c0, 1);
        r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
        Z3D_DrawScreenQuad();
        r->PopRenderContext();
    }
    dr->normalPosition = depth;
    struct Case {
        uint32_t flags;
        bool farBlurred;
    };
    for (const Case& c : {Case{0, false}, Case{0x4, true}}) {
        SCOPED_TRACE(c.flags);
        // Stripes two pixels wide: one texel each in the half scene.
        Scene(0xFF000000u);
        // White on two columns, black on the next two, across the whole width. Blurring by one
        // texel of the half scene therefore mixes black with white at every pixel.
        for (uint32_t x = 0; x < kWidth; x += 4) Columns(r, device, x, x + 2, kSceneHeight, 0xFFFFFFFFu);
        preset.fx.effectFlags = c.flags;
        preset.fx.dofBlurSize = 1.0f;
        const std::vector<uint32_t> p = RunChain();
        uint32_t grey = 0;
        // Starts and ends away from the borders of the sharp half, where neighbours outside the
        // image or beyond the depth step could mix in.
        for (uint32_t x = 2; x < 14; ++x) {
            const uint32_t v = Red(p[12 * kWidth + x]);
            EXPECT_TRUE(v < 0x08 || v > 0xF8) << "sharp at " << x << ": " << std::hex << v;
        }
        for (uint32_t x = 44; x < 60; ++x) {
            const uint32_t v = Red(p[12 * kWidth + x]);
            grey += v > 0x30 && v < 0xD0;
        }
        // All 16 columns from 44 to 59 must be grey, not just some of them.
        EXPECT_EQ(grey, c.farBlurred ? 16u : 0u) << "far pixels mix their neighbours";
        EXPECT_EQ(static_cast<Z3D_PostEffectDOF*>(post->effects[2])->dofResult, nullptr);
        EXPECT_EQ(static_cast<Z3D_PostEffectDOF*>(post->effects[2])->dofTemp, nullptr);
    }
    // The renderer's own texture is put back before the test's goes to the pool, so it never
    // points at a texture that was given back.
    dr->normalPosition = saved;
    r->targetPool->GiveBack(&depth);
}

TEST(Shake, TheRunningTimeWrapsIntoTheDuration) {
    struct Case {
        float duration, time, wrapped;
    };
    // The time is taken modulo the duration: 7.5 in 3 leaves 1.5, and a time equal to the duration
    // starts again at 0. A duration of 0 returns the time as it is and does not divide by zero.
    const Case cases[] = {{5, 3, 3}, {2, 5.25f, 1.25f}, {3, 7.5f, 1.5f}, {1, 1, 0}, {2.5f, 6, 1}, {0, 4, 4}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Z3D_ShakeWrapTime(c.duration, c.time), c.wrapped) << c.duration << " " << c.time;
}

TEST(Shake, TheMatrixTurnsAndZoomsAboutItsCentre) {
    struct Case {
        float angle, zx, zy;
        float x, y;    // a point
        float ex, ey;  // where it goes
    };
    const float pi = 3.14159265358979f;
    // About (0.5, 0.25): a quarter turn takes one step right to one step up;
    // a zoom of 0.5 spreads by 1.5 (2 - zoom).
    const Case cases[] = {{0, 1, 1, 0.7f, 0.1f, 0.7f, 0.1f},
                          {pi / 2, 1, 1, 1.5f, 0.25f, 0.5f, 1.25f},
                          {0, 0.5f, 1.5f, 1.5f, 1.25f, 2.0f, 0.75f},
                          {0.3f, 0.8f, 0.8f, 0.5f, 0.25f, 0.5f, 0.25f}};
    for (const Case& c : cases) {
        float c0[4], c1[4];
        Z3D_ShakeMatrix(c.angle, c.zx, c.zy, 0.5f, 0.25f, c0, c1);
        EXPECT_NEAR(c0[0] * c.x + c0[1] * c.y + c0[3], c.ex, 1e-5f) << c.angle;
        EXPECT_NEAR(c1[0] * c.x + c1[1] * c.y + c1[3], c.ey, 1e-5f) << c.angle;
        EXPECT_EQ(c0[2], 0.0f);
        EXPECT_EQ(c1[2], 0.0f);
    }
}

TEST_F(PostProcessDeviceTest, AShakeFreezesItsFirstFrameUntilItRestarts) {
    struct Case {
        uint32_t viewports, restart;
        bool frozen, active;
    };
    // The frozen frame shows fully (the second pixel value 1); without a
    // turn the images stay in place.
    const Case cases[] = {{0x1, 0, true, true}, {0x1, 1, false, true}, {0x0, 0, false, false}, {0x2, 0, false, false}};
    auto* shake = static_cast<Z3D_PostEffectShake*>(post->effects[11]);
    const float savedTime = SYS_FrameTimer().frameTime;
    // A fixed step for each frame, so the running time after two frames is exactly 0.2, or 0.1
    // when every frame starts over.
    SYS_FrameTimer().frameTime = 0.1f;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewports << " " << c.restart);
        // The states outlive a frame by design, so without this a case would begin with the frozen
        // image and the time of the one before.
        for (Z3D_PostEffectShake::State& s : shake->states) s = {};
        preset.fx.effectFlags = 0x800;
        preset.fx.shakeViewports = c.viewports;
        preset.fx.shakeRestart = c.restart;
        preset.fx.shakeAmplitude = 0.0f;
        preset.fx.shakePixelParams[1] = 1.0f;
        const uint32_t scenes[2] = {0xFF204060u, 0xFF80A0C0u};
        // Two different scenes: if the first frame is frozen, the second run still shows the first
        // colour.
        for (uint32_t scene : scenes) {
            Scene(scene);
            RunChain();
        }
        EXPECT_EQ((post->parameters.effectFlags & 0x800u) != 0, c.active);
        const uint32_t v = Final()[12 * kWidth + 30];
        EXPECT_TRUE(Near(v, c.frozen ? scenes[0] : scenes[1])) << std::hex << v;
        if (c.active) {
            EXPECT_FLOAT_EQ(shake->states[0].time, c.restart ? 0.1f : 0.2f);
        }
    }
    SYS_FrameTimer().frameTime = savedTime;
}

TEST(DigitalGlitch, TheBlockCountIsClampedAndLowResetOddsReseedEveryFrame) {
    Z3D_PostEffectDigitalGlitch glitch;
    struct Case {
        uint32_t count, used;
        int32_t odds;
        bool drawn;
    };
    // Counts are held between 16 and 1024. With odds of 2^30 a reset practically never happens and
    // blocks get drawn; with odds of 1 or 3 the blocks are seeded anew each frame and none is
    // drawn.
    const Case cases[] = {{5, 16, 1 << 30, true}, {4000, 1024, 1 << 30, true}, {512, 512, 3, false}, {64, 64, 1, false}};
    for (const Case& c : cases) {
        Z3D_LightingPresetFx fx;
        fx.glitchBlockCount = c.count;
        fx.glitchResetOdds = c.odds;
        // A fixed seed makes the random blocks the same on every run, so the result does not
        // change by chance.
        ENG_Srand(5);
        for (int frame = 0; frame < 3; ++frame) glitch.UpdateMap(fx);
        EXPECT_EQ(glitch.blockCount, c.used);
        uint32_t blockCells = 0;
        for (uint32_t i = 0; i < Z3D_PostEffectDigitalGlitch::MapHeight; ++i)
            for (uint32_t j = 0; j < Z3D_PostEffectDigitalGlitch::MapWidth; ++j) {
                const uint32_t t = glitch.mapBuffer[i * Z3D_PostEffectDigitalGlitch::MapWidth + j];
                // The low byte marks a cell that belongs to a block. An unmarked cell must hold
                // its own column and row, so the screen shows what was there before.
                if (t & 0xFF)
                    ++blockCells;
                else
                    EXPECT_EQ(t, j << 16 | i << 8);
            }
        EXPECT_EQ(blockCells > 0, c.drawn) << c.count << " " << c.odds;
    }
}

TEST(DigitalGlitch, ABlockAtTheCornerIsCutAtTheMapsLastColumnAndRow) {
    Z3D_PostEffectDigitalGlitch glitch;
    Z3D_LightingPresetFx fx;
    fx.glitchResetOdds = 1 << 30;
    fx.glitchColorJitter = fx.glitchLumaJitter = 0;
    // The count equals the one already in use. A different count would seed the blocks again and
    // overwrite the one placed by hand.
    fx.glitchBlockCount = glitch.blockCount;
    for (auto& b : glitch.blocks) b = {};
    // Starts at column 60, row 126 and is 10 x 10 in size, with the source place (100, 120). The
    // map is 64 x 128, so only columns 60 to 63 and rows 126 to 127 remain: 8 cells.
    glitch.blocks[0] = {60, 126, 100, 120, 10, 10};
    ENG_Srand(3);  // rand() % 2^30 stays above 2
    glitch.UpdateMap(fx);
    uint32_t cells = 0;
    for (uint32_t t : glitch.mapBuffer) cells += (t & 0xFF) != 0;
    EXPECT_EQ(cells, 4u * 2u);
    // The map's very last cell: the source place in the upper bytes and the mark 255 in the
    // lowest.
    EXPECT_EQ(glitch.mapBuffer[127 * 64 + 63], 100u << 16 | 120u << 8 | 255u);
    EXPECT_EQ(glitch.blocks[1].width, 0) << "no record beyond it was touched";
}

TEST_F(PostProcessDeviceTest, TheGlitchDrawsEachBlockFromTheScreenPlaceItPointsTo) {
    // A 16:9 scene: no bars, every pixel its own.
    constexpr uint32_t kH = 36;
    // 64 x 36 is exactly 16:9, so the picture fills the target and pixel x of the screen is column
    // x of the map.
    r->backBufferColor = Wrap(Target(kWidth, kH), 0);
    r->screenFit.viewport.rect.height = kH;
    Scene(0xFF000000u);
    Columns(r, device, kWidth / 2, kWidth, kH, 0xFFFFFFFFu);
    preset.fx.effectFlags = 0x400;
    preset.fx.glitchResetOdds = 1 << 30;
    preset.fx.glitchBlockCount = 256;  // a count of its own: the blocks are seeded at once
    ENG_Srand(11);
    const std::vector<uint32_t> p = RunChain();
    auto* glitch = static_cast<Z3D_PostEffectDigitalGlitch*>(post->effects[10]);
    uint32_t moved = 0, checked = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Takes the pixel's centre to one of the 128 map rows: row 0 gives 0.5 / 36 x 128 =
            // 1.77, so map row 1.
            const uint32_t row = uint32_t((y + 0.5f) / kH * 128.0f);
            const uint32_t cell = glitch->mapBuffer[row * 64 + x];
            float sourceX = float(x) + 0.5f;
            if (cell & 0xFF) {
                // A source byte runs over the screen's width: 255 stands for column 64 and 128 for
                // about 32.
                sourceX = float((cell >> 16) & 0xFF) / 255.0f * kWidth;
                ++moved;
            }
            // Within 1.5 pixels of the black and white border rounding and filtering decide the
            // colour, so those pixels are left out. The count below makes sure that more than half
            // of the image is still checked.
            if (std::fabs(sourceX - kWidth / 2.0f) < 1.5f) continue;  // on the boundary
            ++checked;
            const uint32_t expected = sourceX > kWidth / 2.0f ? 0xFFu : 0u;
            EXPECT_TRUE(Near(Red(p[y * kWidth + x]), expected)) << x << "," << y << ": " << std::hex << p[y * kWidth + x];
        }
    EXPECT_GT(moved, 0u) << "some blocks are drawn";
    EXPECT_GT(checked, kWidth * kH / 2);
    EXPECT_EQ(glitch->outputTarget, nullptr) << "given back every frame";
}

TEST_F(PostProcessDeviceTest, RefractionIsActiveExactlyWhileItsBucketHoldsSomething) {
    Z3D_VisualCollector set;
    // The visual and the collector are locals; the renderer's own collector is put back at the
    // end, so it never keeps their address.
    Z3D_Visual refracting(0x10);  // the refraction bucket's bit
    Z3D_VisualCollector* saved = dr->currentCollector;
    struct Case {
        Z3D_VisualCollector* set;
        bool filled, active;
    };
    for (const Case& c : {Case{nullptr, false, false}, Case{&set, false, false}, Case{&set, true, true}}) {
        // Starts the collection afresh for each case, so the refracting object is present only
        // when the case adds it.
        set.Begin(5, 0);
        if (c.filled) {
            set.AddVisual(&refracting);
        }
        dr->currentCollector = c.set;
        EXPECT_EQ(post->effects[3]->IsActive(post->parameters), c.active) << c.filled;
    }
    dr->currentCollector = saved;
}

// Bit 2 of the refraction flags lets the game's world viewer draw into the
// perturbation target after the refracting objects: what it draws (red
// over the left half here) lands there, the rest keeps the neutral offset.
// Another project, or no viewer, leaves the target as the objects made it.
TEST_F(PostProcessDeviceTest, TheGameViewerDrawsItsRefractingSurfacesIntoThePerturbationTargetOnBitTwo) {
    struct Case {
        const char* name;
        uint32_t flags;
        int32_t project;
        bool viewer, drawn;
    };
    const Case cases[] = {
        {"bit 2, game project", 0x4, 1, true, true},
        {"bit 2 with the half-size target", 0x4 | 0x8, 1, true, true},
        {"without bit 2", 0x2, 1, true, false},
        {"another project", 0x4, 5, true, false},
        {"no viewer", 0x4, 1, false, false},
    };
    // Publishes and withdraws the viewer through one object, so the hooks do not stay behind when
    // an assertion ends the test early.
    viewerkit::ScopedViewerHooks hooks;
    auto* refraction = static_cast<Z3D_PostEffectRefraction*>(post->effects[3]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewerkit::FakeViewer viewer;
        // Stands for the game's drawing. It captures by reference and is called during Render,
        // while the locals of this round are still alive.
        viewer.onRefraction = [&] {
            r->SelectUtilityTechnique(Z3D_Renderer::TechFillConst);
            const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
            device->SetPixelShaderConstants(0, red, 1);
            r->SetBlendState(0);
            r->SetDepthStencilState(0, 0);
            r->DrawScreenRect(0.0f, 0.0f, 0.5f, 1.0f);
        };
        hooks.Publish(c.viewer ? &viewer : nullptr);
        r->projectId = c.project;
        preset.fx.refractionFlags = c.flags;
        // Render is called directly and not through the chain, so the parameters have to be copied
        // by hand first.
        post->SetParameters(preset);
        Scene(0xFF000000u);
        refraction->Render(0);
        r->PopRenderContext();
        ASSERT_NE(refraction->perturbation, nullptr);
        const std::vector<uint32_t> p = Read(refraction->perturbation);
        const uint32_t w = refraction->perturbation->width, h = refraction->perturbation->height;
        ASSERT_EQ(p.size(), size_t(w) * h);
        // The viewer must be called exactly once, or not at all when the bit, the project or the
        // viewer is missing.
        EXPECT_EQ(viewer.calls, c.viewer && c.drawn ? std::vector<std::string>{"refraction"} : std::vector<std::string>{});
        // The view's rows (the target is as high as the back buffer).
        const uint32_t rows = (c.flags & 0x8) ? kSceneHeight / 2 : kSceneHeight;
        for (uint32_t y = 0; y < rows; y += 3)
            for (uint32_t x : {1u, w / 4, w - w / 4, w - 2}) {
                const uint32_t v = p[y * w + x];
                const bool red = c.drawn && x < w / 2;
                EXPECT_TRUE(Near((v >> 16) & 0xFF, red ? 0xFFu : 0u)) << x << "," << y << ": " << std::hex << v;
                EXPECT_TRUE(Near((v >> 8) & 0xFF, red ? 0u : 0x7Fu)) << x << "," << y << ": " << std::hex << v;
            }
        refraction->Release(0);
        // Withdrawn before the next round, because the fake viewer is destroyed at the end of this
        // one.
        hooks.Publish(nullptr);
    }
}

TEST(Refraction, DrawsInPassZeroWithTheMaskDefineOnRequest) {
    Z3D_PostProcess post;
    auto* refraction = static_cast<Z3D_PostEffectRefraction*>(post.effects[3]);
    // The masks are set by hand, as no device has looked up the shader's defines here. Request bit
    // 1 adds the second to the first: 0x10 | 0x20 = 0x30.
    refraction->pixelMasks[0] = 0x10;
    refraction->pixelMasks[1] = 0x20;
    for (uint32_t flags : {0u, 2u}) {
        post.parameters.refractionFlags = flags;
        refraction->pixelDefines[0] = 0;
        refraction->Configure(1);
        EXPECT_EQ(refraction->pass, 0u);
        EXPECT_EQ(refraction->pixelDefines[0], flags ? 0x30u : 0x10u);
    }
}

TEST_F(PostProcessDeviceTest, EdgeSmoothingSoftensOnlyTheEdgesAndShowsThemWhenAsked) {
    Z3D_LightingPreset& current = r->CurrentLightingPreset();
    struct Case {
        uint32_t flags, show;
    };
    for (const Case& c : {Case{0, 0}, Case{0x2, 0}, Case{0x2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.flags << " " << c.show);
        current.aaShowEdges = c.show;
        Scene(0xFF000000u);
        Columns(r, device, kWidth / 2, kWidth, kSceneHeight, 0xFFFFFFFFu);
        // The edge draws share a stencil: the scene's context gets one.
        r->CurrentRenderContext()->SetDepthTarget(r->backBufferDepth);
        preset.fx.effectFlags = c.flags;
        const std::vector<uint32_t> p = RunChain();
        // Column 31 is the last black one, right beside the white half. The two others are far
        // from the edge and must keep their colour in every case.
        const uint32_t edge = p[12 * kWidth + kWidth / 2 - 1], left = p[12 * kWidth + 8], right = p[12 * kWidth + 56];
        EXPECT_TRUE(Near(left, 0xFF000000u)) << std::hex << left;
        EXPECT_TRUE(Near(right, 0xFFFFFFFFu)) << std::hex << right;
        if (c.flags == 0) {
            EXPECT_TRUE(Near(edge, 0xFF000000u)) << std::hex << edge;
        } else if (c.show) {
            // With the display switched on, edges are painted in plain red and not smoothed.
            EXPECT_TRUE(Near(edge, 0xFFFF0000u)) << std::hex << edge;
        } else {
            EXPECT_TRUE(Red(edge) > 0x20 && Red(edge) < 0xE0) << std::hex << edge;
        }
    }
    current.aaShowEdges = 0;
}

}  // namespace

#include "core/math/Curve.h"

namespace {

// A curve from 1 at 0 down to 0 at 1, in straight spans.
mth::Curve* Falling() {
    // Two keys of five values each. The fifth is an integer word, so its bits are copied into the
    // float array; an ordinary assignment would convert the number instead.
    uint32_t first = 1u | 1u << 16, last = 1u;
    float pts[10] = {0.0f, 1.0f, 0, 0, 0, 1.0f, 0.0f, 0, 0, 0};
    std::memcpy(&pts[4], &first, 4);
    std::memcpy(&pts[9], &last, 4);
    return mth::MTH_CurveCreate(0, 1, 0, 1, pts, 10);
}

TEST(ColorRemap, TablesFollowTheCurvesAndBlendTowardsTheTargetSet) {
    mth::Curve* falling = Falling();
    ASSERT_NE(falling, nullptr);
    // Makes sure of the curve itself first, so a wrong table further down can't be blamed on it.
    ASSERT_NEAR(mth::MTH_CurveEvaluate(falling, 0.25f), 0.75f, 1e-4f);
    struct Case {
        bool ownRed;
        float blend;
        bool blendCurves;
        uint8_t red0, red15;
    };
    // Without a curve each table is the identity; blend 1 gives the own
    // curves, 0 the target ones (here none: the identity).
    const Case cases[] = {{false, 1.0f, false, 0, 255}, {true, 1.0f, false, 255, 0},  {true, 0.0f, false, 255, 0},
                          {true, 1.0f, true, 255, 0},   {true, 0.0f, true, 0, 255},   {true, 0.5f, true, 128, 128}};
    for (const Case& c : cases) {
        const mth::Curve* curves[6] = {c.ownRed ? falling : nullptr};
        uint8_t red[16];
        uint16_t greenBlue[256];
        Z3D_BuildRemapTables(curves, c.blend, c.blendCurves, red, greenBlue);
        EXPECT_EQ(red[0], c.red0) << c.blend << c.blendCurves;
        EXPECT_EQ(red[15], c.red15) << c.blend << c.blendCurves;
        // Each of the 16 steps is worth 255 / 15 = 17: blue is 3 x 17 = 51 and green 5 x 17 = 85.
        EXPECT_EQ(greenBlue[3 * 16 + 5], 51u << 8 | 85u) << "blue by row, green by column";
    }
    mth::MTH_CurveFree(falling);
}

TEST_F(PostProcessDeviceTest, ColourRemapMapsEachChannelThroughItsTableBuiltOnce) {
    mth::Curve* falling = Falling();
    auto* remap = static_cast<Z3D_PostEffectColorRemap*>(post->effects[4]);
    struct Case {
        bool curve;
        uint32_t expected;
    };
    // Red 0 through the falling curve gives 255; green and blue through the identity.
    for (const Case& c : {Case{false, 0xFF00FF88u}, Case{true, 0xFFFFFF88u}}) {
        SCOPED_TRACE(c.curve);
        remap->curves[0] = c.curve ? falling : nullptr;
        // Two frames with the same curve. The second must look the same and must not raise the
        // build count, which stays at 0 as long as no curve is set.
        for (int frame = 0; frame < 2; ++frame) {
            Scene(0xFF00FF88u);
            preset.fx.effectFlags = Z3D_PostProcess::BitColorRemap;
            RunChain();
            const uint32_t v = Final()[12 * kWidth + 30];
            EXPECT_TRUE(Near(v, c.expected)) << frame << ": " << std::hex << v;
        }
        EXPECT_EQ(remap->builds, c.curve ? 1u : 0u) << "the same curves are not built again";
    }
    // The effect outlives this test's curve, so its pointer is cleared before the curve is freed.
    remap->curves[0] = nullptr;
    mth::MTH_CurveFree(falling);
}

}  // namespace
