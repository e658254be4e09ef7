#pragma once
// The sound linker (engine type 41): plays one entry at a time of a shared
// linker data resource and, asked for another, moves there through the
// transition the data gives for the pair: at once or at the end of the
// playing sound, the incoming entry delayed by its start, the outgoing one
// ended by its fade-out start.

#include <cstdint>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "world/Mdf.h"

class StreamReader;
struct SND_SoundData;
namespace mth {
struct Curve;
}
namespace snd {
class SoundFile;
class SoundInstance;
}

constexpr uint16_t SNL_TypeKey = 41;

struct SNL_Entry {
    SND_SoundData* first = nullptr;  // one loader reference each
    SND_SoundData* second = nullptr;
    std::vector<uint32_t> transitionIdx;  // one per entry
    uint32_t id = 0;
};

struct SNL_Transition {
    uint16_t word0 = 0, resume = 0, syncMode = 0, markerModulo = 0;
    uint32_t markerId = 0;
    uint32_t fadeOutCurveKey = 0xFFFFFFFFu;
    float fadeOutDuration = 0, fadeOutStart = 0, word32 = 0, chainReturn = 0, chainFadeOut = 0;
    uint32_t fadeInCurveKey = 0xFFFFFFFFu;
    float fadeInDuration = 0, nextStart = 0;
    uint32_t secondFadeOutCurveKey = 0xFFFFFFFFu;
    float secondFadeOutDuration = 0, secondFadeOutStart = 0;
    uint32_t soundKind = 0;
    SND_SoundData* sound = nullptr;
    float soundStart = 0;
    // The three curves of the keys, gains in decibels (none for -1).
    mth::Curve* fadeOutCurve = nullptr;
    mth::Curve* fadeInCurve = nullptr;
    mth::Curve* secondFadeOutCurve = nullptr;
};

// A gain from a fade curve t seconds in: t / duration (t itself for a
// duration of 0) held within the curve's input range, the value x 100
// rounded half away from zero; ended once past the range. Without a curve
// 0 and ended.
struct SNL_Gain {
    int32_t gain;
    bool ended;
};
SNL_Gain SNL_CurveGain(float t, float duration, const mth::Curve* curve);

struct SNL_Data {
    uint32_t key = 0;
    std::vector<SNL_Entry> entries;
    std::vector<SNL_Transition*> transitions;  // an element may be null
    std::vector<std::pair<uint32_t, uint32_t>> idIndex;  // id -> entry, sorted by id

    ~SNL_Data();
    // Null when a or b is past the entries, a = b, or the index names none.
    const SNL_Transition* GetTransition(uint32_t a, uint32_t b) const;
    // The entry of an id; -1 for none.
    int32_t Find(uint32_t id) const;
    void Clear();
};

class SNL_SoundLinker final : public MDF {
public:
    enum State : uint32_t { kIdle = 0, kPlaying = 1, kWaiting = 2, kCrossing = 3, kStopped = 4, kReturning = 5 };

    SNL_SoundLinker() { typeKey = SNL_TypeKey; }
    ~SNL_SoundLinker() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    snd::SoundInstance* Start(uint32_t id);
    void Stop();
    int32_t StatusGet() const;
    void SetPosition(const mth::Vector3& v);

    struct Group {
        snd::SoundInstance* first = nullptr;
        snd::SoundInstance* second = nullptr;
        int32_t gainOffset = 0;
    };
    uint32_t dataKey = 0xFFFFFFFFu;
    SNL_Data* data = nullptr;  // one loader reference
    uint32_t creationFlags = 0x22;
    uint32_t state = kIdle;
    float time = 0;
    // The sync point in samples of the current entry's file, the play
    // position it was computed at, and that file (compared, never read).
    uint32_t targetSample = 0, sampleAtTiming = 0;
    const snd::SoundFile* markerTable = nullptr;
    int32_t current = -1, next = -1, queued = -1, previous = -1;
    Group currentGroup, nextGroup, soundGroup, queuedGroup;
    mth::Vector3 position{};

private:
    static void OnInstanceEnd(snd::SoundInstance* instance, void* linker);
    snd::SoundInstance* Create(SND_SoundData* d);
    void ReleaseGroup(Group& g);
    void StopGroup(Group& g);
    bool Known(const snd::SoundInstance* i) const;
    bool Active(const snd::SoundInstance* i) const;
    float TimeToSyncPoint(const SNL_Transition& t);
    // While waiting: the time follows the current entry's play position to
    // the sync point; reached, the crossing starts.
    void SyncToMarker(float& dt);
    void Place();
    void ReleaseAll();
};

void SNL_DataRelease(SNL_Data* data);
// The data after its header into an empty data, its sounds and curves asked
// for once it is whole; false when it does not read.
bool SNL_DataReadBody(SNL_Data& data, StreamReader& reader);
void* SNL_DataLoad(loa::LoadRequest* request);
void* SNL_Load(loa::LoadRequest* request);
MDF* SNL_CreatePrototype();
void SNL_RegisterLibrary();
void SNL_InstallEngineType();
