#pragma once

// The sound-data kinds read from their stored forms: sound descriptors
// (kind 3), group sets (kind 5) and micro sets (kind 6), with the group
// and microphone records the sound core's mixer copies and resolves. Each
// reads a resource: the payload through a StreamReader and the resource's
// table of referenced entries (key, flags, load flags) for the files it
// asks the loader for.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "sound/data/EffectParams.h"
#include "sound/data/Modifiers.h"
#include "sound/data/ResourceRef.h"
#include "sound/data/SoundLinks.h"
#include "sound/system/SoundData.h"

class StreamReader;
struct ResourceEntry;

namespace snd {

// The data flags readers keep from a stored flag word, and the mark of an
// upgraded or corrected stored form.
constexpr uint16_t kStoredFlagMask = 0x1F9C;
constexpr uint16_t kDataUpgraded = 0x40;

// Send flags.
constexpr uint32_t kSendReplacing = 0x1;
constexpr uint32_t kSendAbsolute = 0x2;
constexpr uint32_t kSendByDistance = 0x4;
constexpr uint32_t kSendUnresolved = 0x10;

// A curve-driven send of a group or a descriptor slot.
struct FileRef {
    explicit FileRef(uint32_t sendFlags = 0, int32_t sendLevel = 0, uint32_t sendCurveKey = 0)
        : flags(sendFlags), level(sendLevel), curveKey(sendCurveKey) {}
    uint32_t flags = 0;  // bit 2: a curve is held
    int32_t level = 0;
    uint32_t curveKey = 0;
    ResourceRef curve;  // shared by copies
    bool Load(StreamReader& reader);
    void CopyFrom(const FileRef& other) { *this = other; }
    std::unique_ptr<FileRef> Clone() const { return std::make_unique<FileRef>(*this); }
    uint32_t GetMemorySize(bool) const { return sizeof(FileRef); }
    // The curve's level (dB) at the distance held to its input range;
    // without a curve, or not by distance, the send's own level.
    int32_t LevelAt(float distance) const;
};

// A group insert of the sound core: one processing record of kind 0..3
// (its insert slot), made by SND_CreateGroupProcessor from the stored kind
// word; each kind reads its own body. The mixer copies and resolves them.
class GroupProcessorDesc {
public:
    virtual ~GroupProcessorDesc() = default;
    // The kind's body; false when the data ends inside it.
    virtual bool Read(StreamReader& reader, uint32_t key) = 0;
    virtual void ReleaseResources() {}
    virtual std::unique_ptr<GroupProcessorDesc> Clone() const = 0;
    virtual void CopyFrom(const GroupProcessorDesc& other) {
        kind = other.kind;
        state = other.state;
    }
    virtual uint32_t GetSize(bool) const = 0;
    uint32_t kind = 0;
    float state = 0.0f;  // the blend weight the mixer resets to 1.0 each tick
};

// Kinds 0 (six values) and 2 (four): stored behind a presence word.
class GroupValuesInsert : public GroupProcessorDesc {
public:
    explicit GroupValuesInsert(uint32_t kind);
    bool Read(StreamReader& reader, uint32_t key) override;
    std::unique_ptr<GroupProcessorDesc> Clone() const override;
    void CopyFrom(const GroupProcessorDesc& other) override;
    uint32_t GetSize(bool) const override { return kind == 0 ? 36 : 28; }
    uint32_t Count() const { return kind == 0 ? 6 : 4; }
    std::array<float, 6> values{};
};

// Kind 1: one value, read even when its presence word says it is absent.
class GroupValueInsert : public GroupProcessorDesc {
public:
    static constexpr int32_t kDefault = 5000;
    GroupValueInsert() { kind = 1; }
    bool Read(StreamReader& reader, uint32_t key) override;
    std::unique_ptr<GroupProcessorDesc> Clone() const override;
    void CopyFrom(const GroupProcessorDesc& other) override;
    uint32_t GetSize(bool) const override { return 16; }
    int32_t value = kDefault;
};

// Kind 3: a compressor block (effect type 13); the bus it feeds is the
// auxiliary bus of a group that outputs to microphones.
class GroupBlockInsert : public GroupProcessorDesc {
public:
    GroupBlockInsert();
    bool Read(StreamReader& reader, uint32_t key) override;
    void ReleaseResources() override { block.reset(); }
    std::unique_ptr<GroupProcessorDesc> Clone() const override;
    void CopyFrom(const GroupProcessorDesc& other) override;
    uint32_t GetSize(bool) const override { return 16; }
    std::unique_ptr<EffectParams> block;
};

// A group insert of the kind with its defaults; null for other kinds.
std::unique_ptr<GroupProcessorDesc> SND_CreateGroupProcessor(uint32_t kind);

// Option bits of a group.
constexpr uint32_t kGroupAbsolute = 0x1;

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

// Mode flags.
constexpr uint32_t kModeNoImmediateRepeat = 0x2;
constexpr uint32_t kModeEachOnce = 0x4;
constexpr uint32_t kModeStopAtEnd = 0x100;
constexpr uint32_t kModeFirstUse = 0x80000000u;

class SoundDescriptor : public ResourceSoundData {
public:
    static constexpr uint32_t kVersion = 16;
    static constexpr uint32_t kFileLimit = 4096;
    SoundDescriptor() : ResourceSoundData(3) {}
    ~SoundDescriptor() override;
    uint32_t GetVersion() const override { return kVersion; }
    int32_t GetPriority() const override { return priority; }
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    // The payload from the reader, the references from the context.
    bool LoadFrom(StreamReader& reader, const LoaderContext& context);
    void Finalize() override;
    uint32_t GetMemorySize(bool withChildren) const override;
    int32_t Prefetch() override;
    SoundFile* GetSoundFile() const override;
    // The play state back to its start: files that are no sound files
    // dropped (a blank of 0.1 s instead), and unless the mode keeps it, the
    // next entry, the first-use mark, the playing count and the weights.
    void ResetPlayState();
    bool HasWeights() const { return playMode == 1 || playMode == 3 || playMode == 4 || playMode == 6 || playMode == 9; }
    SoundData* File(uint32_t i) const;
    // The index of the file that is the loader's object for key, else -1.
    int32_t IndexOfData(uint32_t key) const;
    // The file of a beat position in a variant (a variant the row lacks
    // plays its first); null past the table or for a point without a file.
    SoundData* BeatFile(uint64_t position, uint32_t variant) const;
    void Unload() override;
    void Clear() override;
    // Creates the file arrays when missing.
    void EnsureArrays();

    uint32_t playMode = 0;
    uint32_t fileCount = 0;
    std::vector<SND_SoundData*> files;
    std::vector<FileDesc> fileDescs;
    uint32_t loopBegin = 0, loopEnd = 0, loopCount = 0;
    uint32_t modeFlags = 0;
    uint32_t nextEntry = 0;  // the play position's first word
    uint32_t playWord = 0;
    float totalWeight = 0;
    std::vector<float> weights;
    float crossFade = 0;
    uint32_t crossFadeCurveKey = 0;
    ResourceRef crossFadeCurve;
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
    // Packed from the start; the first null ends the table.
    static constexpr uint32_t kMaxModifiers = 32;
    std::array<std::unique_ptr<ModifierDesc>, kMaxModifiers> modifiers;
    uint32_t ModifierCount() const;
    std::vector<uint8_t> removedTypes, ownTypes;
    uint16_t ownSlots = 0, removedSlots = 0;
    uint16_t instanceWord = 0;
    uint8_t exemption = 0, spare = 0;
    uint16_t streamParam = 0;
    uint8_t streamMode = 0;
    // Loop points: rows of {file index, key}; the beat sequence's table,
    // one row per beat position, one point per variant.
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
    // A modifier of the stored type word (type low, version high) with
    // its payload into the next free slot; false refuses the descriptor.
    bool ReadModifier(StreamReader& r, uint32_t typeWord);
    // Old pan modifiers' level tables become modifiers of their own.
    void UpgradeLegacyGains();
    void InheritModifiers(const SoundDescriptor& parent);
    void RequestFiles(const LoaderContext& context);
    bool requested_ = false;
};

struct GroupDef {
    int32_t id = 0, outputId = 0, level = 0, insertCount = 0;
    uint32_t options = 0;  // kGroupAbsolute, the options
    std::array<std::unique_ptr<FileRef>, 4> sends;
    std::vector<std::unique_ptr<GroupProcessorDesc>> inserts;

    GroupDef() = default;
    GroupDef(const GroupDef&) = delete;
    GroupDef& operator=(const GroupDef&) = delete;
    ~GroupDef() { Clear(); }
    int32_t InsertCount() const { return int32_t(inserts.size()); }
    void Init() {
        Clear();
        id = outputId = level = insertCount = 0;
        options = 0;
    }
    GroupProcessorDesc* FindInsert(uint32_t kind) const;
    void Clear();
    void CopyFrom(const GroupDef& other);
    std::unique_ptr<GroupDef> Clone() const;
    uint32_t GetMemorySize(bool withChildren) const;
};

class GroupSet : public ResourceSoundData {
public:
    static constexpr uint32_t kVersion = 0x1004;
    GroupSet() : ResourceSoundData(5) {}
    uint32_t GetVersion() const override { return 4100; }
    int32_t GetPriority() const override { return int32_t(priorityWord); }
    void CopyFrom(const SoundData& other) override;
    uint32_t GetMemorySize(bool withChildren) const override;
    // The group stored at index i (null for none).
    const GroupDef* GetGroup(uint32_t i) const { return i < groups.size() ? groups[i].get() : nullptr; }
    // The system's current scene mix decides the flags of the set in use.
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    // currentSetKey: the sound system's group set, whose key gets the
    // flags of the set in use.
    bool LoadFrom(StreamReader& reader, uint32_t currentSetKey);
    void Clear() override;
    const GroupDef* FindGroup(int32_t id) const;
    // The fades along the three curves (fade-in level, fade-out level, fade
    // factor), t seconds into the fade: levels in hundredths of a decibel,
    // done once the curve's end is passed (at once without a curve).
    int32_t FadeInLevel(float t, bool& done) const;
    int32_t FadeOutLevel(float t, bool& done) const;
    float FadeInFactor(float t) const;
    float FadeOutFactor(float t) const;
    // Seconds; stored times that are no usable numbers count as 0. The
    // fade-in time is the first curve's word read as float bits.
    float FadeInTime() const;
    float FadeOutTime() const;
    const mth::Curve* FadeInCurve() const { return curves[0].Get(); }
    const mth::Curve* FadeOutCurve() const { return curves[1].Get(); }
    const mth::Curve* FactorCurve() const { return curves[2].Get(); }
    // The block of output bus i (0..3), or for the auxiliary bus (5) the
    // compressor of the first microphone-output group's kind-3 insert;
    // null for other buses.
    const EffectParams* InsertBlock(int32_t i) const;

    std::vector<std::unique_ptr<GroupDef>> groups;
    uint32_t curveKeys[3] = {};
    uint32_t priorityWord = 128;
    float time = 0, outTime = 0;
    uint32_t firstCurveWord = 0;
    std::array<std::unique_ptr<EffectParams>, 4> globalEffects;
    uint32_t storedVersion = 0;
    ResourceRef curves[3];
    // Asks for the three curves and every send's.
    void RequestCurves();

private:
    bool ReadGroup(StreamReader& r, GroupDef& g);
};

// A microphone insert: type 1 four curves, type 2 a range mapping.
struct MicroInsert {
    uint32_t type = 0, value = 1;
    uint32_t curveKeys[4] = {};                          // type 1
    ResourceRef curves[4];
    float xMin = -1, xMax = 1, yMin = -1, yMax = 1;      // type 2
    uint32_t mode = 0;
    // Type 2: maps a position in place (mode 0 scales [-1, 1] into the
    // ranges, mode 1 clamps, other modes leave it).
    void Apply(float& x, float& y) const;
};

struct MicroDef {
    int32_t number = 0;
    uint32_t flags = 0;
    int32_t level = 0;
    float panCosInside[2] = {0.04362f, 0.04362f};
    float panCosOutside[2] = {0.9962f, 0.9962f};
    std::vector<MicroInsert> inserts;
    // The first insert of the type (null for none).
    const MicroInsert* FindInsert(uint32_t type) const;
};

class MicroSet : public ResourceSoundData {
public:
    static constexpr uint32_t kVersion = 0x10070000;
    MicroSet() : ResourceSoundData(6) {}
    uint32_t GetVersion() const override { return kVersion; }
    int32_t GetPriority() const override { return int32_t(priorityWord); }
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    bool LoadFrom(StreamReader& reader, uint32_t currentConfigKey);
    void Clear() override {
        micros.clear();
        for (ResourceRef& c : curves) c.Release();
    }
    void CopyFrom(const SoundData& other) override;
    uint32_t GetMemorySize(bool withChildren) const override;
    const MicroDef* GetMicroDef(uint32_t i) const { return i < micros.size() ? &micros[i] : nullptr; }
    uint32_t Count() const { return uint32_t(micros.size()); }
    uint32_t storedVersion = 0;

    std::vector<MicroDef> micros;
    uint32_t priorityWord = 128;
    uint32_t curveKeys[2] = {};
    ResourceRef curves[2];
    // Asks for the two curves and every curve insert's.
    void RequestCurves();
};

}  // namespace snd
