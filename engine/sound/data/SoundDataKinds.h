#pragma once

// The sound-data kinds read from their stored forms: sound descriptors
// (kind 3) and group sets (kind 5). Each reads a resource: the payload
// through a StreamReader and the resource's table of referenced entries
// (key, flags, load flags) for the files it asks the loader for.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/data/EffectParams.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/SoundData.h"

class StreamReader;
struct ResourceEntry;

namespace snd {

// The data flags readers keep from a stored flag word, and the mark of an
// upgraded or corrected stored form.
constexpr uint16_t kStoredFlagMask = 0x1F9C;
constexpr uint16_t kDataUpgraded = 0x40;

// A curve-driven send of a group or a descriptor slot.
struct FileRef {
    uint32_t flags = 0;  // bit 2: a curve is held
    int32_t level = 0;
    uint32_t curveKey = 0;
    bool Load(StreamReader& reader);
};

// One referenced entry of the resource being read.
struct LoaderContext {
    const ResourceEntry* entries = nullptr;
    uint32_t count = 0;
    // Whether to ask the loader for the files (tests read without one).
    bool request = true;
};

struct FileDesc {
    float blankDuration = 0, chance = 0, delay = 0, deltaDelay = 0, volume = 0;
    uint32_t flags = 0;
};

class SoundDescriptor : public SoundData {
public:
    static constexpr uint32_t kVersion = 16;
    SoundDescriptor() : SoundData(3) {}
    ~SoundDescriptor() override;
    uint32_t GetVersion() const override { return kVersion; }
    int32_t GetPriority() const override { return priority; }
    bool Load(uint32_t entryKey) override;
    // The payload from the reader, the references from the context.
    bool LoadFrom(StreamReader& reader, const LoaderContext& context);
    void Finalize() override;
    void Unload() override;
    void Clear() override;
    // Creates the file arrays when missing.
    void EnsureArrays();
    // The wave data of file i, when it arrived as one.
    WaveData* WaveAt(uint32_t i) const;

    uint32_t playMode = 0;
    uint32_t fileCount = 0;
    std::vector<SND_SoundData*> files;
    std::vector<FileDesc> fileDescs;
    uint32_t loopBegin = 0, loopEnd = 0, loopCount = 0;
    uint32_t modeFlags = 0;
    float totalWeight = 0;
    std::vector<float> weights;
    float crossFade = 0;
    uint32_t crossFadeCurveKey = 0;
    int32_t volume = 0, volRandomMax = 0, volRandomMin = 0;
    std::array<std::unique_ptr<FileRef>, 4> slots;
    float priorityScale = 0;
    int16_t priority = 0;
    uint16_t playingMax = 0, playingCount = 0;
    uint32_t limitation = 0;
    uint32_t category = 0;
    uint32_t group = 0;
    SND_SoundData* parent = nullptr;
    uint32_t presence = 0;
    std::vector<uint8_t> removedTypes, ownTypes;
    uint16_t ownSlots = 0, removedSlots = 0;
    uint16_t instanceWord = 0;
    uint8_t exemption = 0, spare = 0;
    // Loop points: rows of {file index, key}.
    uint32_t bpmCount = 0;
    int32_t bpmLoopCount = 0;
    uint32_t bpmLoopBegin = 0, bpmLoopEnd = 0;
    std::vector<std::vector<std::pair<int32_t, uint32_t>>> loopPoints;
    uint32_t parentKeyValue = 0;
    uint32_t language = 0;  // the engine's current language, for tag 23

private:
    bool ReadTagged(StreamReader& r, uint32_t version);
    bool ReadFixed(StreamReader& r);
    bool ReadFileDesc(StreamReader& r, FileDesc& d);
    void RequestFiles(const LoaderContext& context);
    bool requested_ = false;
};

struct GroupDef {
    int32_t id = 0, outputId = 0, level = 0, insertCount = 0;
    uint32_t options = 0;
    std::array<std::unique_ptr<FileRef>, 4> sends;
    std::vector<uint32_t> insertTypes;  // group inserts of the sound core (read, not run)
};

class GroupSet : public SoundData {
public:
    static constexpr uint32_t kVersion = 0x1004;
    GroupSet() : SoundData(5) {}
    uint32_t GetVersion() const override { return kVersion; }
    int32_t GetPriority() const override { return int32_t(priorityWord); }
    bool Load(uint32_t entryKey) override;
    // currentSetKey: the sound system's group set, whose key gets the
    // flags of the set in use.
    bool LoadFrom(StreamReader& reader, uint32_t currentSetKey);
    void Clear() override;
    const GroupDef* FindGroup(int32_t id) const;

    std::vector<std::unique_ptr<GroupDef>> groups;
    uint32_t curveKeys[3] = {};
    uint32_t priorityWord = 128;
    float time = 0, outTime = 0;
    uint32_t firstCurveWord = 0;
    std::array<std::unique_ptr<EffectParams>, 4> globalEffects;

private:
    bool ReadGroup(StreamReader& r, GroupDef& g);
};

// A microphone insert: type 1 four curves, type 2 a range mapping.
struct MicroInsert {
    uint32_t type = 0, value = 1;
    uint32_t curveKeys[4] = {};                          // type 1
    float xMin = -1, xMax = 1, yMin = -1, yMax = 1;      // type 2
    uint32_t mode = 0;
    // Type 2: maps a position in place (mode 0 scales [-1, 1] into the
    // ranges, mode 1 clamps, other modes leave it).
    void Apply(float& x, float& y) const;
};

struct MicroDef {
    uint32_t number = 0, flags = 0;
    int32_t level = 0;
    float panCosInside[2] = {0.04362f, 0.04362f};
    float panCosOutside[2] = {0.9962f, 0.9962f};
    std::vector<MicroInsert> inserts;
};

class MicroSet : public SoundData {
public:
    static constexpr uint32_t kVersion = 0x10070000;
    MicroSet() : SoundData(6) {}
    uint32_t GetVersion() const override { return kVersion; }
    int32_t GetPriority() const override { return int32_t(priorityWord); }
    bool Load(uint32_t entryKey) override;
    bool LoadFrom(StreamReader& reader, uint32_t currentConfigKey);
    void Clear() override { micros.clear(); }

    std::vector<MicroDef> micros;
    uint32_t priorityWord = 128;
    uint32_t curveKeys[2] = {};
};

}  // namespace snd
