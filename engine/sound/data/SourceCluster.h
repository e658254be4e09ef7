#pragma once

// One cluster of a clustered sound: its members (elements a script placed
// in the world, each with a switch value as its row), their centre, and
// per row how many members it holds and which level of the sound's
// ladder that reaches. At level 0 each member plays the row's first
// sound on its own; from level 1 one instance per row plays the level's
// sound at the centre, louder by a fixed gain per member.

#include <cstdint>
#include <vector>

#include "core/math/Vector3.h"

struct SND_SoundData;

namespace snd {

class ClusterData;
class SoundInstance;
class SoundSystem;

// A member, owned by the clustered sound's instance.
struct ClusterElement {
    static constexpr uint8_t kFree = 255;
    uint32_t number = 0;  // its index in every cluster's member table
    mth::Vector3 position{};
    uint8_t row = kFree;
    uint32_t cluster = 0;
    SoundInstance* instance = nullptr;  // its own, at level 0
    // Its own sound ended: it still counts, but is not started again
    // until the clustered sound starts again.
    bool ended = false;
};

// The project's clustering settings a cluster uses.
struct ClusterSettings {
    int32_t minimumLifetime = 0;   // frames
    float gainPerElement = 1.25f;  // decibels
};

class SourceCluster {
public:
    static constexpr uint32_t kCentreStale = 0x1;
    static constexpr uint32_t kUpdated = 0x2;
    static constexpr uint32_t kChanged = 0x4;
    static constexpr uint32_t kPlayFlags = 34;  // kept after the end, started at the next update

    SourceCluster() = default;
    SourceCluster(const SourceCluster&) = delete;
    SourceCluster& operator=(const SourceCluster&) = delete;
    ~SourceCluster() { ReleaseAll(); }

    void Init(SoundSystem* system, const ClusterData* sound, uint32_t number, uint32_t capacity, uint32_t rowCount,
              const ClusterSettings& settings);
    void ReleaseAll();
    void AddSource(ClusterElement& element);
    void RemoveSource(ClusterElement& element);
    void ChangeRow(ClusterElement& element, uint8_t row);
    void Absorb(SourceCluster& other);
    void UpdateCentre();
    // A member moved: the centre is recomputed at the next update.
    void MarkMoved() { flags_ |= kCentreStale; }
    void Update();
    void ArrangeInstances();
    void AddToRow(uint32_t row);
    void RemoveFromRow(uint32_t row);
    // The end of an instance the cluster started.
    void OnInstanceEnd(SoundInstance* instance);

    const mth::Vector3& Centre() const { return centre_; }
    uint32_t MemberCount() const { return memberCount_; }
    uint32_t Flags() const { return flags_; }
    uint32_t HoldOff() const { return holdOff_; }
    uint32_t RowMembers(uint32_t r) const { return r < rowMembers_.size() ? rowMembers_[r] : 0; }
    uint32_t RowLevel(uint32_t r) const { return r < rowLevel_.size() ? rowLevel_[r] : 0; }
    SoundInstance* RowInstance(uint32_t r) const { return r < rowInstance_.size() ? rowInstance_[r] : nullptr; }
    ClusterElement* Member(uint32_t number) const { return number < members_.size() ? members_[number] : nullptr; }

private:
    static void EndNotification(SoundInstance* instance, void* cluster);
    uint32_t Up(uint32_t row, uint32_t level) const;
    uint32_t Down(uint32_t row, uint32_t level) const;
    uint32_t Levels(uint32_t row) const;
    // The sound of a row's level, or null.
    SND_SoundData* LevelSound(uint32_t row, uint32_t level) const;
    SoundInstance* Start(SND_SoundData* sound, const mth::Vector3& at);
    void Destroy(SoundInstance*& instance);

    SoundSystem* system_ = nullptr;
    const ClusterData* sound_ = nullptr;
    ClusterSettings settings_;
    mth::Vector3 centre_{};
    std::vector<ClusterElement*> members_;
    uint32_t memberCount_ = 0;
    uint32_t flags_ = 0;
    uint32_t number_ = 0;
    std::vector<uint32_t> rowMembers_, rowLevel_;
    std::vector<SoundInstance*> rowInstance_;
    uint32_t holdOff_ = 0;
};

}  // namespace snd
