#pragma once

// The SND_ project settings: read from the target configuration into one
// record during the kernel's configuration step, applied to the running
// system at boot. Every apply step compares before it acts, so applying
// an unchanged record again reloads nothing.

#include <cstdint>

namespace snd {

class SoundSystem;

struct SoundSettings {
    float rolloff = 1.0f;
    float doppler = 1.0f;
    float surround = 1.0f;
    int32_t projectOptions = 0;
    uint32_t microConfigKey = 0;
    uint32_t sceneMixKey = 0;
    uint32_t switchVariablesKey = 0;
    uint32_t fadeInCurveKeys[3] = {};
    uint32_t fadeOutCurveKeys[3] = {};
    uint32_t categoryKey = 0;
    int32_t reroute[5] = {0, -1, -1, -1, -1};
    int32_t maxStreams = 8;
    int32_t memoryTotal = 0xa00000;
    int32_t memoryPrefetch = 0x400000;
    int32_t occlusionFrequency = 800;
    int32_t occlusionUpdatePeriod = 20;
    float micAccMax = 10.0f;
    float emulationTime = 1.0f;
    int32_t emulationThreshold = -9000;
    int32_t urgentFadeOutFrames = 4;
    int32_t autoPauseGroupWhenLoading = -1;
    int32_t outputSelector = 1;
    float filterResonanceFactor = 1.0f;
    int32_t clusteringMinimumLifetime = 0;
    uint16_t clusteringMaxWeight = 25;
    uint16_t clusteringMaxDistance = 400;
    uint8_t clusteringProportion = 75;
    float clusteringGainPerElement = 1.25f;
};

// The configuration's integer (decimal) or key (hexadecimal) of a name;
// false when undefined.
struct SettingsSource {
    bool (*integer)(const char* name, int64_t* value) = nullptr;
    bool (*key)(const char* name, uint32_t* value) = nullptr;
};
// The target configuration (CFG_).
SettingsSource SND_ConfigurationSource();

// Reads every key; a missing key keeps its default, and so does a
// negative value of a key read as unsigned (logged).
void SND_ReadProjectSettings(SoundSettings& record, const SettingsSource& source, int32_t currentSelector);

}  // namespace snd
