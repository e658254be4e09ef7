#pragma once

// The sound-data kinds that hold lists: containers (kind 7), switch sets
// (kind 8), category trees (kind 9) and clustered sounds (kind 11), with
// the container's choice of entry.

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/data/SoundDataKinds.h"

namespace snd {

// The sound system's table of 2,048 random values in [0, 1) with its own
// running counter; tests reset it to the start.
float SND_NextRandom();
void SND_ResetRandomForTests(uint32_t seed = 0);

struct Switch {
    uint32_t scope = 0, second = 0;
    uint16_t id = 0xFFFF;
    std::vector<uint8_t> values;
};

class SwitchSet : public ResourceSoundData {
public:
    SwitchSet() : ResourceSoundData(8) {}
    uint32_t GetVersion() const override { return 1; }
    int32_t GetPriority() const override { return 0; }
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    bool LoadFrom(StreamReader& reader);
    const Switch* Find(uint16_t id) const;
    std::vector<Switch> switches;
};

// The switch set the sound system follows, null without one.
const SwitchSet* SND_SystemSwitchSet();

class ContainerData : public ResourceSoundData {
public:
    ContainerData() : ResourceSoundData(7) {}
    ~ContainerData() override;
    uint32_t GetVersion() const override { return 6; }
    int32_t GetPriority() const override;
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    bool LoadFrom(StreamReader& reader, const LoaderContext& context, const SwitchSet* switches);
    void Clear() override;

    void SetSwitch(uint16_t id, const SwitchSet* switches);
    int32_t EntryForValue(uint8_t value) const;
    void SetWeight(uint32_t entry, uint16_t weight);
    uint16_t Weight(uint32_t entry) const;
    void ResetHistory();
    // The entry drawn by weight, or -1 (not play mode 1, no entries or a
    // total of 0).
    int32_t DrawWeighted() const;
    int32_t ChooseNext();

    uint32_t entryCount = 0;
    std::vector<SND_SoundData*> entries;
    uint8_t repeatMode = 0;
    uint32_t playMode = 0;
    std::vector<uint16_t> sums;  // running sums of the weights
    std::vector<uint16_t> history;
    int32_t lastChoice = -1;
    uint16_t switchId = 0xFFFF;
    std::vector<uint8_t> switchValues;
    uint32_t isDynamic = 0;

private:
    bool requested_ = false;
};

struct CategoryNode {
    uint32_t id = 0, second = 0, third = 0;
    uint32_t modes[3] = {};
    uint32_t parent = 0;
    std::vector<std::unique_ptr<CategoryNode>> children;
};

class CategoryTree : public ResourceSoundData {
public:
    static constexpr uint32_t kMaxNodes = 128;
    CategoryTree() : ResourceSoundData(9) {}
    uint32_t GetVersion() const override { return 5; }
    int32_t GetPriority() const override { return 0; }
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    bool LoadFrom(StreamReader& reader);
    void Finalize() override;
    void Clear() override { nodes.clear(); }
    std::vector<std::unique_ptr<CategoryNode>> nodes;

private:
    bool ReadNode(StreamReader& r, CategoryNode& n, uint32_t depth);
};

class ClusterData : public ResourceSoundData {
public:
    ClusterData() : ResourceSoundData(11) {}
    ~ClusterData() override;
    uint32_t GetVersion() const override { return 1; }
    int32_t GetPriority() const override { return 0; }
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    bool LoadFrom(StreamReader& reader, const LoaderContext& context, const SwitchSet* switches);
    void Finalize() override { dataFlags |= kDataFinalized; }

    struct Level {
        uint32_t up = 0, down = 0;
        SND_SoundData* sound = nullptr;
    };
    struct Row {
        int32_t word = 0;
        std::vector<Level> levels;
    };
    uint32_t switchId = 0xFFFF;
    uint32_t maxElements = 20;
    float tolerance = 0.001f;
    const Switch* switchRecord = nullptr;
    std::vector<Row> rows;

private:
    bool requested_ = false;
};

}  // namespace snd
