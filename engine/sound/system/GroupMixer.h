#pragma once

// The group mixer: 64 groups in a tree (each sends to a parent group or,
// at the top, to a set of microphones), their base state from the scene
// mix (a group set), mix snapshots that add to or override it by priority
// and weight, script offsets; and the 16 microphones with the micro
// configuration (a micro set) and micro snapshots. Once a tick the mixer
// resolves all of it into the levels, sends and inserts the instances read.

#include <cstdint>
#include <memory>

#include "core/math/Matrix4.h"
#include "core/math/Vector3.h"
#include "sound/data/SoundDataKinds.h"

struct OBJ;

namespace snd {

class SoundInstance;
class SoundSystem;

constexpr uint32_t kGroupCount = 64;
constexpr uint32_t kMicroCount = 16;
// Bit 31 of an output: the rest is a microphone mask.
constexpr int32_t kMicroMaskBit = int32_t(0x80000000u);

struct Microphone {
    uint32_t bestPriority = 0;
    MicroDef def;  // the working definition: id, flags, level, pan cosines, inserts
    mth::Vector3 publishedPosition{};
    mth::Matrix4 publishedOrientation = mth::Matrix4::Identity();
    mth::Vector3 publishedVelocity{};
    mth::Vector3 workPosition{};
    mth::Matrix4 workOrientation = mth::Matrix4::Identity();
    mth::Vector3 workVelocity{};
    OBJ* listenerObject = nullptr;
    OBJ* orientationSource = nullptr;
    OBJ* positionSource = nullptr;
    mth::Vector3 previousPosition{};
};

class GroupMixer {
public:
    GroupMixer();
    ~GroupMixer();
    GroupMixer(const GroupMixer&) = delete;
    GroupMixer& operator=(const GroupMixer&) = delete;

    // Releases what is loaded, asks for the scene mix and the micro
    // configuration again and copies the groups.
    void Reload(SoundSystem& system);
    void Release(SoundSystem& system);
    // Takes loaded sets directly (the loader's objects stay the caller's).
    void Use(GroupSet* sceneMix, MicroSet* microConfig);
    void LoadGroups();
    void PrePass(SoundSystem& system);
    void Resolve(SoundSystem& system);
    // Publication of the microphones' placement (the system's BeginFrame).
    void Publish();

    void ApplyGroupDefinition(const GroupDef& def, uint32_t priority, float weight, SoundInstance* instance);
    void ApplyMicroDefinition(const MicroDef& def, float weight, uint32_t priority);

    int32_t GetEffectiveLevel(int32_t group) const;
    int32_t MapMicro(int32_t group) const;
    bool IsAncestor(int32_t group, int32_t ancestor) const;
    GroupDef* GetGroup(uint32_t id);
    void CountMember(int32_t group) {
        if (group >= 0 && group < int32_t(kGroupCount)) ++memberCounts[group];
    }
    uint16_t GetChainCount(int32_t group) const {
        return group >= 0 && group < int32_t(kGroupCount) ? chainCounts[group] : 0;
    }
    void SetGroupOffset(int32_t group, int32_t level);
    int32_t GetGroupOffset(int32_t group) const;
    const GroupProcessorDesc* GetResolvedInsert(int32_t group, uint32_t slot) const;

    // Microphones (ids outside 0..15: nothing, or null).
    Microphone* GetMicro(int32_t id);
    const Microphone* NextActiveMicro(int32_t& cursor) const;
    int32_t ActiveCount() const { return activeCount; }
    void SetMicroPosition(int32_t id, const mth::Vector3& v);
    void SetMicroOrientation(int32_t id, const mth::Matrix4& m);
    void SetMicroListener(int32_t id, OBJ* object);
    // A world object goes: no microphone keeps it.
    void ForgetObject(const void* object);

    GroupSet* GetSceneMix() const { return sceneMix_; }
    MicroSet* GetMicroConfig() const { return microConfig_; }
    bool Ready() const { return sceneMix_ && microConfig_; }

    GroupDef groups[kGroupCount];
    uint16_t chainCounts[kGroupCount] = {};
    uint16_t memberCounts[kGroupCount] = {};
    struct Candidate {
        uint32_t topPriority = 0;
        SoundInstance* topInstance = nullptr;
        const GroupDef* topDef = nullptr;
        float topWeight = 0.0f;
        const GroupDef* runnerUpDef = nullptr;
        uint32_t runnerUpPriority = 0;
        float runnerUpWeight = 0.0f;
    } snapshotCandidates[kGroupCount];
    SoundInstance* takeoverInstance[kGroupCount] = {};
    int32_t takeoverLevel[kGroupCount] = {};
    int32_t previousLevel[kGroupCount] = {};
    uint32_t sendPriority[kGroupCount][4] = {};
    uint32_t insertPriority[kGroupCount][4] = {};
    int32_t groupOffset[kGroupCount] = {};
    std::unique_ptr<FileRef> resolvedSends[kGroupCount][4];
    const GroupProcessorDesc* resolvedInserts[kGroupCount][4] = {};
    int32_t groupRoot[kGroupCount] = {};

    Microphone micros[kMicroCount];
    struct Blend {
        int32_t absolutePriority = 0, absoluteLevel = 0, additivePriority = 0, additiveLevel = 0;
        float weightSum = 0.0f;
    } blends[kMicroCount];
    int32_t activeCount = 0;
    int32_t activeIds[kMicroCount] = {};

private:
    void ResetMicrophones();
    void ResolveMicrophones(SoundSystem& system);

    GroupSet* sceneMix_ = nullptr;
    MicroSet* microConfig_ = nullptr;
    bool owned_ = false;  // the sets came through Reload: released by Release
};

// gain x the microphone's level as a linear factor, held to 0 below 1e-7
// and to 1,000,000 at most.
float SND_ScaleByMicroLevel(const Microphone& micro, float gain);
// Whether a group's microphone mask (MapMicro) selects the microphone.
inline bool SND_MaskHearsMicro(int32_t mask, const Microphone& micro) {
    return mask < 0 && (uint32_t(mask) & (1u << (uint32_t(micro.def.number) & 31))) != 0;
}

}  // namespace snd
