#pragma once

// The player of a sound bank: each frame it steps a state machine that
// starts the bank's sounds when its play condition has held for its
// latency, stops them by its stop condition, counts plays against its
// limits, and places every playing instance by its placement mode. What
// the conditions and placements ask of the world (event zones, script
// triggers, objects by reference, the switch table) comes from the bank
// that owns the player, through SoundBankHost.

#include <cstdint>
#include <list>
#include <vector>

#include "core/math/Vector3.h"

namespace snd {

class SoundData;
class SoundInstance;
class SoundSystem;

class SoundBankHost {
public:
    virtual ~SoundBankHost() = default;
    // The object the instances follow, and where it is.
    virtual void* Owner() const = 0;
    virtual mth::Vector3 OwnerPosition() const = 0;
    // Whether event zone n of the owner holds the localizer target's
    // point; false in *known when the zone or the point is missing.
    virtual bool ZoneHolds(uint32_t zone, const void* target, bool* known) const = 0;
    virtual bool TriggerValid(const void* trigger) const = 0;
    virtual bool CallTrigger(const void* trigger) = 0;
    // A random point of event zone n from three random values.
    virtual bool ZoneRandomPoint(uint32_t zone, const float random[3], mth::Vector3* out) const = 0;
    // The world position of an object reference (with a skeleton channel,
    // or -1), false when there is none.
    virtual bool ObjectPosition(uint32_t reference, int32_t channel, mth::Vector3* out) const = 0;
    // A localizer's world position; false when invalid, or without object
    // flag 0x8 when that is required.
    virtual bool LocalizerPosition(uint32_t reference, bool needFlag8, mth::Vector3* out) const = 0;
    // The sound system's 64 switch values, null without a configuration.
    virtual const uint16_t* SwitchTable() const = 0;
};

// The player record of a bank (what its loader reads).
struct SoundPlayer {
    enum Condition : uint32_t { kNone = 0, kZone = 1, kTrigger = 2, kOnce = 3, kAlways = 4, kRequest = 5,
                                kRequest2 = 6, kSwitch = 7 };
    enum State : uint32_t { kNew = 0, kWaiting = 1, kPlaying = 2, kPlayingToStop = 3, kIdle = 4, kCycleEnded = 5,
                            kRearming = 6, kFinished = 7 };
    uint32_t playMode = 0;  // byte 0 condition, 1 inverted, 2 limit kind, 3 restart
    uint32_t playParam = 0;
    const void* playTarget = nullptr;
    const void* playTrigger = nullptr;
    float playLatency = 0;
    const void* onPlayTrigger = nullptr;
    uint16_t playLimit = 0, stopLimit = 0;
    uint32_t maxInstances = 0;
    uint32_t stopMode = 0;  // byte 0 condition, 1 inverted
    uint32_t stopParam = 0;
    const void* stopTarget = nullptr;
    const void* stopTrigger = nullptr;
    float stopLatency = 0;
    const void* onStopTrigger = nullptr;
    uint16_t placementMode = 0, placementFlags = 0;
    uint32_t placementTarget = 0;
    int32_t placementSubTarget = -1;
    std::vector<uint32_t> localizers;  // object references
    std::vector<int32_t> localizerValues;  // volumes, or channel numbers for placements 5 and 6
    // Placement 6: one record per channel.
    struct ChannelLocalizers {
        std::vector<uint32_t> objects;
        std::vector<int32_t> volumes;
    };
    std::vector<ChannelLocalizers> channelLocalizers;
    float playRequest = 0, stopRequest = 0;
    uint32_t bankKey = 0;
    uint32_t state = kNew;
    float playTimer = 0, stopTimer = 0;
    uint16_t playCount = 0, stopCount = 0;
};

class SoundBankPlayer {
public:
    static constexpr uint32_t kStartFlags = 32;  // started at the next update
    SoundBankPlayer(SoundPlayer& record, SoundBankHost& host, std::vector<SoundData*> sounds)
        : p_(record), host_(host), sounds_(std::move(sounds)) {}
    SoundBankPlayer(const SoundBankPlayer&) = delete;
    SoundBankPlayer& operator=(const SoundBankPlayer&) = delete;
    ~SoundBankPlayer();

    // The frame's state step, then the playing instances; nothing while
    // the system's device is closed.
    void Update(SoundSystem& system);
    // The bank's reset: a once-player with a negative latency waits at once.
    void Reset();
    bool PlayCondition() const;
    bool StopCondition() const;
    bool SharedLimitOk();
    bool IsAnySounding() const;
    void StartSounds();
    void StopAll();
    uint32_t PlayingCount() const { return uint32_t(playing_.size()); }
    SoundInstance* Playing(uint32_t i) const;

private:
    struct Node {
        SoundInstance* instance;
        mth::Vector3 offset;
    };
    static void OnInstanceEnd(SoundInstance* instance, void* player);
    void Step();
    void ApplyLimits();
    void RunStartCondition();
    void StartSound(SoundData& data);
    void Place(Node& node, bool starting);
    bool Condition(uint32_t mode, uint32_t param, const void* target, const void* trigger, float request,
                   uint16_t count) const;
    void ReleaseRemaining();
    bool Sounds(const SoundInstance* i) const;
    // Weighted localizers (with pull) as heard by the instance's microphones.
    void PlaceWeighted(Node& node, bool pull);
    struct Weighted {
        mth::Vector3 at{};
        bool found = false;         // a point with a weight other than 0
        bool anyLocalizer = false;  // some microphone counted a localizer
        bool lastFoundNone = false; // the last microphone counted none
    };
    Weighted WeightedPoint(const SoundInstance& instance, const std::vector<uint32_t>& objects,
                           const std::vector<int32_t>& volumes, bool pull) const;
    void PlaceChannels(Node& node);
    void PlaceChannelLocalizers(Node& node);

    SoundPlayer& p_;
    SoundBankHost& host_;
    std::vector<SoundData*> sounds_;
    SoundSystem* system_ = nullptr;
    std::list<Node> playing_;  // newest first
};

// The shared play counts per bank key go at shut-down.
void SND_ReleaseSoundBankTables();

}  // namespace snd
