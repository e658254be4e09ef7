#pragma once

// Containers at run time: the instance of a container (kind 7) plays the
// instances of its chosen entries as children (every entry, one by
// weight, one by a switch variable's value, or one after the other on
// successive starts) and passes its gain down to them. Switch variables
// keep their values in the system's switch table, once for the game or
// once per owner object; a value change restarts the dynamic switch
// containers that listen to the variable.

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/system/Instance.h"

namespace snd {

class ContainerData;
class ContainerInstance;
class SwitchSet;
struct Switch;

// The run-time value of one switch variable for one owner.
class SwitchVariable {
public:
    void Init(const Switch& def);
    // A value the definition does not list stands for the default.
    void SetValue(uint8_t value);
    void AddListener(ContainerInstance* instance);
    void RemoveListener(ContainerInstance* instance);
    void RestartListeners();
    const Switch* def = nullptr;
    uint8_t value = 255;
    std::vector<ContainerInstance*> listeners;
};

class SwitchTable {
public:
    struct Entry {
        std::unique_ptr<SwitchVariable> variable;
        void* owner = nullptr;
    };
    // Drops every entry and adopts the set (null for none).
    void Reset(const SwitchSet* set);
    void ClearEntries() { entries_.clear(); }
    bool HasVariable(uint16_t id) const;
    Entry* FindEntry(const Switch& def, void* owner);
    Entry& GetOrAddEntry(const Switch& def, void* owner);
    // 0 without a set or for an unknown id; the owner's value, else the
    // variable's default.
    uint8_t GetValue(void* owner, uint16_t id) const;
    void SetValue(void* owner, uint16_t id, uint8_t value);
    void RegisterListener(ContainerInstance* instance, uint16_t id, void* owner);
    void UnregisterListener(ContainerInstance* instance, uint16_t id, void* owner);
    const SwitchSet* Set() const { return set_; }
    // The first entry whose definition has a non-zero second word (the
    // stream player's buffer-size switch), or null.
    const Entry* FindMarkedVariable() const;

private:
    const Switch* Definition(uint16_t id) const;
    const SwitchSet* set_ = nullptr;
    std::vector<Entry> entries_;
};

class ContainerInstance : public SoundInstance {
public:
    ~ContainerInstance() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Start(int32_t loop) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    int64_t GetPositionSamples(bool raw) override;
    float GetDuration() override;
    void Update(SoundSystem& system) override;
    void DetachAllChildren() override;
    void SetParam(uint32_t index, float value) override;
    const SoundFile* GetFormat() const override;
    uint32_t QueryActivity() const override { return Activity(false); }
    uint32_t QueryPlaying() const override { return Activity(true); }
    void PauseOutput(uint32_t reasons) override;
    void ResumeOutput(uint32_t reasons) override;
    void Release() override;
    // The children hang from the container's source too.
    void Attach(void* sourceObject, void* orientObject, int32_t attachChannel) override;

    ContainerData* Container() const;
    SoundInstance* StartChild(uint32_t entry);
    void DetachChild(SoundInstance* child);
    void StartChildren();
    // The entry of the switch variable's current value, started into slot
    // 0; a dynamic container then listens to the variable.
    void SwitchPick();
    // Stops and detaches the children, picks again and starts (a listened
    // variable changed).
    void Restart();
    // The nesting of containers below a container's entries (0 for none).
    static uint32_t Depth(const ContainerData& data, uint32_t guard = 0);

    std::vector<SoundInstance*> children;
    uint32_t turn = 0;  // the in-turn mode's last entry

private:
    static void ChildEnded(SoundInstance* child, void* container);
    uint32_t Activity(bool playing) const;
    bool Busy(const SoundInstance& c) const;
    void PassGains(SoundInstance& c) const;
    void StopListening();
    bool listening_ = false;
    void* listenOwner_ = nullptr;  // the owner it registered under
};

}  // namespace snd
