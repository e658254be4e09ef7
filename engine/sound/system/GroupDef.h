#pragma once

// Group definitions and aux sends: what a group set (kind 5) stores per
// group and what the mixer copies, clones and resolves each tick. The aux
// send record also serves for the four sends of a sound descriptor.
// Curves of level over distance are held by key only: no curve resource
// is loaded by this build, so a send's level never comes from a curve.

#include <cstdint>
#include <memory>
#include <vector>

namespace snd {

// Aux send flags.
constexpr uint32_t kSendReplacing = 0x1;
constexpr uint32_t kSendAbsolute = 0x2;
constexpr uint32_t kSendByDistance = 0x4;
constexpr uint32_t kSendUnresolved = 0x10;

struct AuxSend {
    uint32_t mu_Flags = 0;
    int32_t mi_Level = 0;
    uint32_t curveKey = 0;  // 0: none

    void CopyFrom(const AuxSend& other) {
        mu_Flags = other.mu_Flags;
        mi_Level = other.mi_Level;
        curveKey = other.curveKey;
    }
    std::unique_ptr<AuxSend> Clone() const { return std::make_unique<AuxSend>(*this); }
    uint32_t GetMemorySize(bool) const { return sizeof(AuxSend); }
    // Without a loaded curve the send's own level, whatever the distance.
    int32_t LevelAt(float distance) const {
        (void)distance;
        return mi_Level;
    }
};

// A group insert: one processing descriptor of kind 0..3 (its insert slot).
class GroupProcessorDesc {
public:
    virtual ~GroupProcessorDesc() = default;
    virtual void ReleaseResources() {}
    virtual std::unique_ptr<GroupProcessorDesc> Clone() const = 0;
    virtual void CopyFrom(const GroupProcessorDesc& other) {
        kind = other.kind;
        state = other.state;
    }
    virtual uint32_t GetSize(bool) const { return sizeof(*this); }
    uint32_t kind = 0;
    float state = 0.0f;  // the blend weight the mixer resets to 1.0 each tick
};

constexpr uint32_t kGroupAbsolute = 0x1;

struct GroupDef {
    int32_t mi_GroupId = 0;
    int32_t mi_OutputId = 0;
    int32_t mi_GroupLevel = 0;
    uint32_t word = 0;  // copied with the definition: the absolute bit, the options
    std::unique_ptr<AuxSend> mapo_GroupAuxSend[4];
    std::vector<std::unique_ptr<GroupProcessorDesc>> inserts;

    GroupDef() = default;
    GroupDef(const GroupDef&) = delete;
    GroupDef& operator=(const GroupDef&) = delete;
    ~GroupDef() { Clear(); }

    int32_t InsertCount() const { return int32_t(inserts.size()); }
    void Init() {
        Clear();
        mi_GroupId = mi_OutputId = mi_GroupLevel = 0;
        word = 0;
    }
    GroupProcessorDesc* FindInsert(uint32_t kind) const;
    void Clear();
    void CopyFrom(const GroupDef& other);
    std::unique_ptr<GroupDef> Clone() const;
    uint32_t GetMemorySize(bool withChildren) const;
};

inline void SND_CopyKey(uint32_t& destination, const uint32_t& source) { destination = source; }
inline uint32_t SND_ResetKey(uint32_t& key) { return key = 0; }

}  // namespace snd
