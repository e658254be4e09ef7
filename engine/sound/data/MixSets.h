#pragma once

// Least form of the two mix-configuring sound-data kinds: the group set
// (kind 5, the scene mix and the mix snapshots) and the micro set (kind 6,
// the micro configuration and the micro snapshots), with the send record
// they share with descriptors. Curves are kept by key (no curve resource
// is loaded); effect parameter blocks and group inserts of every type are
// unknown here, and read nothing, as the format says of an unknown type.

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/system/GroupDef.h"
#include "sound/system/SoundData.h"

class StreamReader;

namespace snd {

// One send record (the send of a group or a descriptor slot); false on a
// short read.
bool SND_ReadFileRef(StreamReader& reader, AuxSend& send);

class GroupSet : public ResourceSoundData {
public:
    static constexpr uint32_t kVersion = 0x1004;
    GroupSet() : ResourceSoundData(5) {}
    ~GroupSet() override { Clear(); }
    void Unload() override { Clear(); }
    void Clear() override;
    void CopyFrom(const SoundData& other) override;
    uint32_t GetVersion() const override { return 4100; }
    int32_t GetPriority() const override { return int32_t(mu_Priority); }
    uint32_t GetMemorySize(bool withChildren) const override;
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    const GroupDef* GetGroup(uint32_t i) const { return i < groups.size() ? groups[i].get() : nullptr; }

    std::vector<std::unique_ptr<GroupDef>> groups;  // by index, null where none was stored
    uint32_t curveKeys[3] = {};
    uint32_t mu_Priority = 128;
    float mf_Time = 0.0f;
    uint32_t curveWord = 0;
    float mf_OutTime = 0.0f;
    uint32_t storedVersion = 0;
};

class MicroInsert {
public:
    virtual ~MicroInsert() = default;
    virtual bool Read(StreamReader& reader) = 0;
    virtual void Clear() {}
    virtual void CopyFrom(const MicroInsert& other) = 0;
    std::unique_ptr<MicroInsert> Clone() const;
    // A new insert of type 1 or 2; null for any other.
    static std::unique_ptr<MicroInsert> Create(uint32_t type);
    uint32_t type = 0;
    uint32_t value = 1;
};

class MicroCurveInsert : public MicroInsert {
public:
    MicroCurveInsert() { type = 1; }
    bool Read(StreamReader& reader) override;
    // The form of versions 0x1004..0x1006: the four keys only.
    bool ReadOld(StreamReader& reader);
    void Clear() override { std::fill(curveKeys, curveKeys + 4, 0u); }
    void CopyFrom(const MicroInsert& other) override;
    uint32_t curveKeys[4] = {};
};

class MicroRangeInsert : public MicroInsert {
public:
    MicroRangeInsert() { type = 2; }
    bool Read(StreamReader& reader) override;
    void CopyFrom(const MicroInsert& other) override;
    // Mode 0 scales a position in -1..1 into the ranges, 1 clamps to them.
    void Apply(float& x, float& y) const;
    float xMin = -1.0f, xMax = 1.0f, yMin = -1.0f, yMax = 1.0f;
    uint32_t mode = 0;
};

struct MicroDef {
    int32_t microId = 0;
    uint32_t mu_MicFlags = 0;  // bit 0: absolute definition
    int32_t microLevel = 0;
    // Inside cosines of both channels, then the outside ones.
    float panCoefficients[4] = {0.04362f, 0.04362f, 0.9962f, 0.9962f};
    std::vector<std::unique_ptr<MicroInsert>> microInserts;

    MicroDef() = default;
    MicroDef(const MicroDef&) = delete;
    MicroDef& operator=(const MicroDef&) = delete;
    void AddInsert(std::unique_ptr<MicroInsert> insert) { microInserts.push_back(std::move(insert)); }
    MicroInsert* FindInsert(uint32_t type) const;
    void RemoveInsert(uint32_t type);
    void ClearInserts();
    void CopyFrom(const MicroDef& other);
};

class MicroSet : public ResourceSoundData {
public:
    static constexpr uint32_t kNewestVersion = 0x1007;
    MicroSet() : ResourceSoundData(6) {}
    ~MicroSet() override { Clear(); }
    void Unload() override { Clear(); }
    void Clear() override;
    void CopyFrom(const SoundData& other) override;
    uint32_t GetVersion() const override { return 0x10070000; }
    int32_t GetPriority() const override { return int32_t(priority); }
    uint32_t GetMemorySize(bool withChildren) const override;
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    const MicroDef* GetMicroDef(uint32_t i) const { return i < micros.size() ? micros[i].get() : nullptr; }
    uint32_t Count() const { return uint32_t(micros.size()); }

    std::vector<std::unique_ptr<MicroDef>> micros;
    uint32_t priority = 128;
    uint32_t curveKeys[2] = {};
    uint32_t storedVersion = 0;
};

}  // namespace snd
