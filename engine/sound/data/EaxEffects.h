#pragma once

// The hardware effects of the DirectSound output: detection of the card's
// effect slots through the property set of a hardware 3-D probe buffer,
// a mirror of each slot's state and parameters, the ranges every
// parameter is clamped to, and a queue of property writes that the
// output's timer thread drains to the driver in order.

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "audio/XAudio2Compat.h"

namespace snd {

using EaxGuid = xa::GUID;

// The property set of a buffer of the device.
class EaxPropertySet {
public:
    virtual ~EaxPropertySet() = default;
    // 0 on success; support gets bit 0 for get and bit 1 for set.
    virtual int32_t QuerySupported(const EaxGuid& set, uint32_t id, uint32_t* support) = 0;
    virtual int32_t Set(const EaxGuid& set, uint32_t id, const void* data, uint32_t size) = 0;
};

// What detection needs of the device: a 64-byte mono 22050 Hz 16-bit
// buffer with 3-D control in hardware, its 3-D interface and that
// interface's property set; null when any of it fails. Destroyed with
// the backend's release.
class EaxDevice {
public:
    virtual ~EaxDevice() = default;
    virtual EaxPropertySet* CreateProbe() = 0;
    virtual void ReleaseProbe(EaxPropertySet* probe) = 0;
};

#pragma pack(push, 1)
struct EaxSlotRecord {
    EaxGuid loadEffect;
    int32_t volume;
    int32_t lock;
    uint32_t flags;
    int32_t occlusion;
    float occlusionLfRatio;
};
#pragma pack(pop)
static_assert(sizeof(EaxSlotRecord) == 36, "the effect-slot layout");

struct EaxSlot {
    EaxGuid set{};
    EaxSlotRecord record{};
    std::array<uint32_t, 28> params{};  // one word per parameter from id 2; vectors take three
    float ParamFloat(uint32_t word) const;
    int32_t ParamInt(uint32_t word) const { return int32_t(params[word]); }
};

struct EaxQueuedProperty {
    uint32_t sequence = 0;
    EaxGuid set{};
    uint32_t id = 0;
    std::vector<uint8_t> data;
};

// Device flag bits the backend reads and writes.
constexpr uint32_t kDsHardware3D = 0x2;
constexpr uint32_t kDsHardwarePropertySets = 0x4;
constexpr uint32_t kDsEaxOn = 0x10;

extern const EaxGuid kEaxContextSet, kEaxSourceSet, kEaxSlotSets[4];
// The effect loaded for an insert effect type (the null GUID for none).
EaxGuid SND_EaxEffectGuid(uint32_t type);

class EaxEffects {
public:
    static constexpr uint32_t kSlotCount = 4;
    EaxEffects() = default;
    EaxEffects(const EaxEffects&) = delete;
    EaxEffects& operator=(const EaxEffects&) = delete;
    ~EaxEffects();

    bool Probe(uint32_t& deviceFlags, uint32_t maxSends, EaxDevice* device);
    int32_t Release();
    bool IsSupported(const EaxGuid& set, uint32_t id);
    bool SetNow(const EaxGuid& set, uint32_t id, const void* data, uint32_t size);
    int32_t QueueProperty(const EaxGuid& set, uint32_t id, const void* data, uint32_t size);
    void LoadEffect(uint32_t slot, uint32_t type);
    void SetParameter(uint32_t slot, uint32_t id, const void* value, uint32_t size);
    void SetSlotVolume(uint32_t slot, int32_t volume);
    bool SetSourceProperty(EaxPropertySet* voiceSet, uint32_t id, const void* data, uint32_t size);
    // The timer thread's step: every queued write to the driver, in order.
    void Drain();

    bool Available() const { return available_; }
    uint32_t Version() const { return version_; }
    uint32_t ActiveSends() const { return activeSends_; }
    uint32_t SlotCount() const { return slotCount_; }
    const EaxSlot& Slot(uint32_t i) const { return slots_[i & 3]; }
    size_t QueuedCount();

private:
    bool available_ = false;
    uint32_t version_ = 0, activeSends_ = 0, slotCount_ = 0;
    EaxGuid sourceSet_{};
    EaxDevice* device_ = nullptr;
    EaxPropertySet* probe_ = nullptr;
    uint32_t* deviceFlags_ = nullptr;
    uint32_t sequence_ = 0;
    std::array<EaxSlot, kSlotCount> slots_{};
    bool queueMade_ = false;
    std::mutex queueLock_;
    std::deque<EaxQueuedProperty> queue_;
};

class SoundSystem;
// The backend of an open DirectSound output, null without one.
EaxEffects* SND_EaxOf(const SoundSystem& system);

}  // namespace snd
