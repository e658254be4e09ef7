/*
 * Copies named configuration values over a settings record that the caller passes in, whose
 * present values serve as the defaults. A Reader wraps a pair of lookup functions and writes its
 * output only when a lookup reports the name as defined. Names that carry an index or the platform
 * are built by Format just before their lookup. Fields that need a range, a narrower type or
 * another default are seeded or converted around the read, so those steps must keep their order.
 */
#include "sound/system/Settings.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/Config.h"

namespace snd {

namespace {

// Presence is told by found and not by the number, so a configured 0 counts as defined. When the
// name is missing, value is left untouched.
bool CfgInteger(const char* name, int64_t* value) {
    int found = 0;
    const int32_t v = CFG_GetInt(name, &found);
    if (!found) return false;
    *value = v;
    return true;
}

bool CfgKey(const char* name, uint32_t* value) {
    int found = 0;
    const uint32_t v = CFG_ReadKey(name, &found);
    if (!found) return false;
    *value = v;
    return true;
}

// Keeps a reference to the source, which must outlive the reader. A source may leave either
// function null; its names then count as undefined.
class Reader {
public:
    explicit Reader(const SettingsSource& s) : s_(s) {}
    void Int(const char* name, int32_t& out) {
        int64_t v = 0;
        if (s_.integer && s_.integer(name, &v)) out = int32_t(v);
    }
    // An unsigned value scaled into a float; a negative one is refused.
    void Scaled(const char* name, float& out, float factor) {
        int64_t v = 0;
        if (!s_.integer || !s_.integer(name, &v)) return;
        // Tested before the cast below, which would turn -1 into 4294967295 and scale that.
        if (v < 0) {
            std::fprintf(stderr, "[Sound] %s = %lld is negative: the default is kept\n", name, static_cast<long long>(v));
            return;
        }
        // Percent keys use a factor of 0.01: a configured 150 gives 1.5.
        out = float(uint32_t(v)) * factor;
    }
    void Key(const char* name, uint32_t& out) {
        uint32_t v = 0;
        if (s_.key && s_.key(name, &v)) out = v;
    }

private:
    const SettingsSource& s_;
};

// A negative number selects a pattern without an index, so the platform becomes its first
// argument. Patterns with only an index may pass a null platform, since snprintf ignores surplus
// arguments. Names are cut at 63 characters.
std::string Format(const char* pattern, int number, const char* platform) {
    char buffer[64];
    if (number >= 0)
        std::snprintf(buffer, sizeof buffer, pattern, number, platform);
    else
        std::snprintf(buffer, sizeof buffer, pattern, platform);
    return buffer;
}

}  // namespace

SettingsSource SND_ConfigurationSource() { return {&CfgInteger, &CfgKey}; }

void SND_ReadProjectSettings(SoundSettings& r, const SettingsSource& source, int32_t currentSelector) {
    Reader in(source);
    const char* platform = "PC";
    in.Scaled("SND_Rolloff", r.rolloff, 0.01f);
    in.Scaled("SND_Doppler", r.doppler, 0.01f);
    in.Scaled("SND_Surround", r.surround, 0.01f);
    in.Int("SND_ProjectOptions", r.projectOptions);
    in.Key("SND_MicroConfig", r.microConfigKey);
    in.Key("SND_SceneMix", r.sceneMixKey);
    in.Key("SND_SoundVariablesFile", r.switchVariablesKey);
    for (int i = 0; i < 3; ++i) {
        in.Key(Format("SND_FadeInCurve[Pauselevel%d]", i, nullptr).c_str(), r.fadeInCurveKeys[i]);
        in.Key(Format("SND_FadeOutCurve[Pauselevel%d]", i, nullptr).c_str(), r.fadeOutCurveKeys[i]);
    }
    in.Key("SND_Category", r.categoryKey);
    // Outputs count from 1; slot 0 of the array is not read from the configuration.
    for (int out = 1; out <= 4; ++out) in.Int(Format("SND_XtraReroute[Out%d][%s]", out, platform).c_str(), r.reroute[out]);
    in.Int(Format("SND_MaxStream[%s]", -1, platform).c_str(), r.maxStreams);
    in.Int(Format("SND_MemorySize[Total][%s]", -1, platform).c_str(), r.memoryTotal);
    in.Int(Format("SND_MemorySize[Prefetch][%s]", -1, platform).c_str(), r.memoryPrefetch);
    in.Int("SND_OcclusionInitFreq", r.occlusionFrequency);
    in.Int("SND_OcclusionInitUpdatePeriod", r.occlusionUpdatePeriod);
    in.Scaled("SND_MicAccMax", r.micAccMax, 0.01f);
    in.Scaled("SND_EmulationTime", r.emulationTime, 1.0f);
    in.Int("SND_EmulationThreshold", r.emulationThreshold);
    in.Int("SND_UrgentFadeOutFrames", r.urgentFadeOutFrames);
    in.Int("SND_AutoPauseGroupWhenLoading", r.autoPauseGroupWhenLoading);
    // Seeded first, so that a missing key keeps the caller's selector and not the record's own
    // default.
    r.outputSelector = currentSelector;
    in.Int("SND_Api", r.outputSelector);
    float resonance = r.filterResonanceFactor;
    in.Scaled("SND_FilterResonanceFactor", resonance, 0.01f);
    // The clamp also covers a value already in the record: a configured 50 becomes 0.5 and is
    // raised to 0.7.
    r.filterResonanceFactor = std::clamp(resonance, 0.7f, 10.0f);
    in.Int("SND_Clustering_MinimumLifetime", r.clusteringMinimumLifetime);
    // Int writes 32 bits, so the narrower fields pass through v, loaded with the current value to
    // survive a missing key.
    int32_t v = r.clusteringMaxWeight;
    in.Int("SND_Clustering_MaxWeightForGroupingSource", v);
    r.clusteringMaxWeight = uint16_t(v);
    v = r.clusteringMaxDistance;
    in.Int("SND_Clustering_MaxDistanceToCamera", v);
    r.clusteringMaxDistance = uint16_t(v);
    v = r.clusteringProportion;
    in.Int("SND_Clustering_AngleDistanceProportion", v);
    r.clusteringProportion = uint8_t(v);
    // In thousandths, unlike the percent keys: 1250 gives 1.25.
    in.Scaled("SND_Clustering_GainPerElement", r.clusteringGainPerElement, 0.001f);
}

}  // namespace snd
