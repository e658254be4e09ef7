/*
 * Checks how project settings are read by key into a plain struct and then applied to a sound
 * system. A global map plays the key store: a test fills it, Source() wraps it in two lookup
 * callbacks, and SND_ReadProjectSettings pulls the values through them. ApplyProjectSettings hands
 * the struct to the system, whose reload counter shows what was loaded again. The map is shared,
 * so each test sets it before it reads.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "audio/Mixer.h"
#include "sound/system/Settings.h"
#include "sound/system/System.h"

namespace {

std::map<std::string, int64_t> g_values;

// Both callbacks return false for a missing key and leave the output alone, which lets the reader
// keep its default. They look into g_values at the time of the call, not when the source is built.
snd::SettingsSource Source() {
    snd::SettingsSource s;
    s.integer = [](const char* name, int64_t* v) {
        auto it = g_values.find(name);
        if (it == g_values.end()) return false;
        *v = it->second;
        return true;
    };
    s.key = [](const char* name, uint32_t* v) {
        auto it = g_values.find(name);
        if (it == g_values.end()) return false;
        *v = uint32_t(it->second);
        return true;
    };
    return s;
}

TEST(Settings, DefaultsWithoutKeys) {
    g_values.clear();
    snd::SoundSettings r;
    snd::SND_ReadProjectSettings(r, Source(), 1);
    EXPECT_EQ(r.rolloff, 1.0f);
    EXPECT_EQ(r.doppler, 1.0f);
    EXPECT_EQ(r.surround, 1.0f);
    EXPECT_EQ(r.maxStreams, 8);
    EXPECT_EQ(r.memoryTotal, 0xa00000);
    EXPECT_EQ(r.memoryPrefetch, 0x400000);
    EXPECT_EQ(r.occlusionFrequency, 800);
    EXPECT_EQ(r.occlusionUpdatePeriod, 20);
    EXPECT_EQ(r.micAccMax, 10.0f);
    EXPECT_EQ(r.clusteringGainPerElement, 1.25f);
    for (int out = 1; out <= 4; ++out) EXPECT_EQ(r.reroute[out], -1);
    // With no key for the output, the third argument of the read is taken over; SND_Api overrides
    // it in the next test.
    EXPECT_EQ(r.outputSelector, 1) << "the current selector";
}

TEST(Settings, ConversionsByKey) {
    struct Case {
        const char* key;
        int64_t value;
        float snd::SoundSettings::*field;
        float expected;
    } cases[] = {
        {"SND_FilterResonanceFactor", 50, &snd::SoundSettings::filterResonanceFactor, 0.7f},
        {"SND_FilterResonanceFactor", 2000, &snd::SoundSettings::filterResonanceFactor, 10.0f},
        {"SND_FilterResonanceFactor", 250, &snd::SoundSettings::filterResonanceFactor, 2.5f},
        {"SND_Rolloff", 250, &snd::SoundSettings::rolloff, 2.5f},
        {"SND_MicAccMax", 1000, &snd::SoundSettings::micAccMax, 10.0f},
        {"SND_EmulationTime", 3, &snd::SoundSettings::emulationTime, 3.0f},
        {"SND_Clustering_GainPerElement", 1250, &snd::SoundSettings::clusteringGainPerElement, 1.25f},
        // A negative value of a key read as unsigned is refused.
        {"SND_Doppler", -5, &snd::SoundSettings::doppler, 1.0f},
    };
    for (const Case& c : cases) {
        g_values = {{c.key, c.value}};
        snd::SoundSettings r;
        snd::SND_ReadProjectSettings(r, Source(), 1);
        EXPECT_FLOAT_EQ(r.*(c.field), c.expected) << c.key << " = " << c.value;
    }
    g_values = {{"SND_MaxStream[PC]", 12}, {"SND_XtraReroute[Out2][PC]", 9}, {"SND_Api", 0}, {"SND_SceneMix", 0x1234}};
    snd::SoundSettings r;
    snd::SND_ReadProjectSettings(r, Source(), 1);
    EXPECT_EQ(r.maxStreams, 12);
    EXPECT_EQ(r.reroute[2], 9);
    EXPECT_EQ(r.outputSelector, 0);
    EXPECT_EQ(r.sceneMixKey, 0x1234u);
}

TEST(Settings, ASecondApplyReloadsNothing) {
    audio::Switches sw;
    sw.sink = audio::Sink::Manual;
    audio::SetSwitches(sw);
    audio::Mixer::Reset();
    g_values = {{"SND_SceneMix", 0x0E000501}, {"SND_Category", 0x0E000502}, {"SND_FadeOutCurve[Pauselevel1]", 0x0E000503},
                {"SND_XtraReroute[Out1][PC]", 12}, {"SND_ProjectOptions", 0x3FF}};
    snd::SoundSettings r;
    snd::SND_ReadProjectSettings(r, Source(), 1);
    snd::SoundSystem* s = snd::SND_CreateSoundSystem(1);
    s->ApplyProjectSettings(r);
    EXPECT_EQ(s->SettingsReloads(), 0u) << "nothing while closed";
    ASSERT_EQ(s->OpenDevice(nullptr), 1);
    // The same settings now count 3 reloads, one each for the scene mix, category and fade-out
    // curve keys. Applied once more with equal keys, they add none.
    s->ApplyProjectSettings(r);
    EXPECT_EQ(s->SettingsReloads(), 3u);
    EXPECT_EQ(s->reroute[1], 7) << "reroutes stop at 7";
    EXPECT_EQ(s->projectOptions, 0x1FF) << "the low 9 bits";
    s->ApplyProjectSettings(r);
    EXPECT_EQ(s->SettingsReloads(), 3u);
    snd::SND_DestroySoundSystem();
    audio::SetSwitches({});
    audio::Mixer::Reset();
}

}  // namespace
