#pragma once

// Source clustering: many like sources near each other (a crowd, a row of
// torches) played as a few clusters. The system's runtime holds the
// project's clustering settings and the reference microphone whose moves
// make the clusters group again; a clustered sound's instance groups the
// sources scripts register by a metric of distance and angle as seen from
// that microphone.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/Vector3.h"
#include "sound/data/SourceCluster.h"
#include "sound/system/Instance.h"

namespace snd {

class ClusterData;
class ClusterInstance;
class SoundSystem;

class Clustering {
public:
    static constexpr uint32_t kCapacity = 32;

    Clustering(int32_t minimumLifetime, uint16_t maxWeight, uint16_t maxDistance, uint8_t proportion,
               float gainPerElement);
    // The settings again: the proportion is no longer limited to 100 %.
    void SetParameters(int32_t minimumLifetime, uint16_t maxWeight, uint16_t maxDistance, uint8_t proportion,
                       float gainPerElement);
    // A clustered sound's instance takes the first free entry; false when
    // all are taken.
    bool AddCluster(ClusterInstance* cluster);
    // The entry forgets it (the instance goes).
    void ForgetCluster(const ClusterInstance* cluster);
    // The entry is emptied and the instance released, so that the system's
    // list, which holds it too, lets it go.
    void RemoveCluster(ClusterInstance* cluster);
    void Update(SoundSystem& system);
    void Free();

    ClusterSettings Settings() const { return {minimumLifetime, gainPerElement}; }

    int32_t minimumLifetime = 0;
    uint16_t maxWeightForGrouping = 25;
    uint16_t maxDistanceToCamera = 400;
    float angleDistanceProportion = 0.75f;
    float gainPerElement = 1.25f;
    int32_t referenceMicro = -1;
    mth::Vector3 lastMicroPosition{}, lastMicroSight{};
    ClusterInstance* clusters[kCapacity] = {};
    int32_t firstFree = 0;
    int32_t clusterCount = 0;
};

// The instance of a clustered sound (kind 11). Its source table and its
// cluster table both have the sound's maximum element count of entries.
class ClusterInstance : public SoundInstance {
public:
    ~ClusterInstance() override;

    bool Bind(SoundSystem& system, SoundData& data) override;
    // A start places the sources that wait; a stop ends the clusters'
    // sounds and keeps the sources.
    void Start(int32_t loop) override;
    void Stop() override;
    void Update(SoundSystem& system) override;
    void SeekSeconds(float) override {}
    int64_t GetPositionSamples(bool) override { return 0; }
    float GetDuration() override { return -1.0f; }
    const SoundFile* GetFormat() const override { return nullptr; }
    // Playing until stopped: the clusters' own instances make the sound.
    uint32_t QueryActivity() const override { return QueryPlaying(); }
    uint32_t QueryPlaying() const override { return playState == kPlaying ? 1 : 0; }
    void PauseOutput(uint32_t) override {}
    void ResumeOutput(uint32_t) override {}

    // The new source's index, or -1 when the table is full or the value is
    // not one of the switch's.
    int32_t AddSource(const mth::Vector3& position, int32_t value);
    void MoveSource(int32_t index, const mth::Vector3& position, int32_t value);
    void RemoveSource(int32_t index);
    // -1 without a reference microphone or its orientation.
    float ClusterDistance(const mth::Vector3& a, const mth::Vector3& b) const;

    const ClusterData* Sound() const;
    uint32_t ClusterCount() const;
    uint32_t SourceCount() const;
    const SourceCluster* Cluster(uint32_t index) const {
        return index < clusters_.size() ? clusters_[index].get() : nullptr;
    }
    const ClusterElement* Source(uint32_t index) const { return index < sources_.size() ? &sources_[index] : nullptr; }
    // Makes the next update group the clusters again.
    void MarkDirty() { dirty_ = true; }

private:
    int32_t RowOf(int32_t value) const;
    void PlaceSource(ClusterElement& source);
    void DeleteCluster(uint32_t index);
    uint32_t Capacity() const { return uint32_t(sources_.size()); }
    ClusterSettings Settings() const;
    // The grouping threshold and the camera distance limit in use.
    float MaxWeight() const;

    SoundSystem* system_ = nullptr;
    std::vector<ClusterElement> sources_;
    std::vector<std::unique_ptr<SourceCluster>> clusters_;
    uint32_t firstFreeSource_ = 0;
    uint32_t firstFreeCluster_ = 0;
    bool dirty_ = false;
    // The frame last updated: the clustering runtime and the system's list
    // both update it, and a cluster ticks once a frame.
    uint32_t updatedFrame_ = 0;
    bool updatedOnce_ = false;
    uint32_t reportedClusters_ = 0, reportedSources_ = 0;
};

}  // namespace snd
