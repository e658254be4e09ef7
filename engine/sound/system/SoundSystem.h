#pragma once

// The sound system as the rest of the engine reaches it: one process-wide
// instance, created on first use. The world model tells it of object events
// (activation changes 19..22, destruction 18).

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/system/SoundInstance.h"

constexpr uint32_t SND_EventObjectDestroyed = 18;
// Activation changes: this + 1 when active, + 2 for a change of the second service.
constexpr uint32_t SND_EventObjectActivation = 19;

// The system keeps the instances it made: the base plays nothing (each
// instance plays until stopped), an output derives from it.
class SND_System {
public:
    virtual ~SND_System();
    // An event about a world object (the object is not owned).
    virtual void OnObjectEvent(uint32_t event, void* object) { (void)event; (void)object; }
    // Pause (codes 0 and 2) or resume (1 and 3) of every sound.
    virtual void PauseAll(uint32_t code) { (void)code; }

    // Whether the pointer is an instance the system still knows.
    virtual bool IsRegistered(const void* pointer) const;
    // A new instance of the data, or null.
    virtual SND_Instance* CreateInstance(const SND_SoundData* data, const SND_InstanceParams& params);
    // Ends an instance (1: the same sound is about to be replayed, 0: no
    // sound follows); the system forgets and frees it.
    virtual void Stop(SND_Instance* instance, uint32_t how);
    // Hands a finished instance back.
    virtual void ReleaseInstance(SND_Instance* instance);
    // Entry n of a bank component played or stopped for the source object;
    // the play answers the new instance's handle, or 0.
    virtual SND_Handle PlayFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode);
    virtual void StopFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode);
    virtual SND_Instance* FromHandle(SND_Handle handle) const;
    virtual uint32_t InstanceCount() const;

    // ---- the device, for the kernel (the base has none: all do nothing) ----
    // Whether this is an output kind that loads and plays sound data.
    virtual bool HasOutput() const { return false; }
    // 1 when the output opened (the base: always, with nothing open).
    virtual int32_t Open(void* window) { (void)window; return 1; }
    virtual void Close() {}
    virtual void BeginFrame(uint32_t frameMask) { (void)frameMask; }
    virtual int32_t Update(uint32_t frameMask) { (void)frameMask; return 0; }
    virtual void Reset() {}
    virtual void SetMasterLevelIfOpen(int32_t level) { (void)level; }
    virtual void FinalizeLoadedData() {}
    // The loader's completion of a sound-data key of a record kind: the
    // object that read it, or null.
    virtual SND_SoundData* OnSoundDataLoaded(uint32_t key, uint32_t kind) { (void)key; (void)kind; return nullptr; }
    // The last reference of a sound-data object went.
    virtual void DestroySoundData(SND_SoundData* data);

protected:
    // Takes the instance into the system and gives it a handle.
    SND_Instance* Register(std::unique_ptr<SND_Instance> instance);
    void Forget(SND_Instance* instance);

private:
    struct Slot {
        std::unique_ptr<SND_Instance> instance;
        uint16_t serial = 0;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(1);  // slot 0 reserved
};

// The sound system, created on first use.
SND_System* SND_GetSystem();
// Replaces the process-wide system (the device layer installs the real one;
// tests install observers). The previous one is not deleted; null restores
// the built-in silent system.
void SND_SetSystem(SND_System* system);
// Forwards an object event to the sound system.
void SND_SendObjectEvent(uint32_t event, void* object);
// The sound system's pause operation: code 0 or 2 pauses, 1 or 3 resumes.
void SND_PauseAll(uint32_t code);

// The instance of a handle: null for 0, -1, the reserved slot or a stale
// serial.
SND_Instance* SND_GetInstanceFromHandle(SND_Handle handle);
// Bank entries through the sound system (0 when nothing was started).
SND_Handle SND_PlayFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode);
void SND_StopFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode);

// The bank component's own entry calls (its engine type installs them at
// start-up; the sound system cannot name the component): a play answers
// the instance's handle or 0. An output's system plays and stops bank
// entries through them, and nothing without them.
struct SND_BankCalls {
    SND_Handle (*play)(const void* bank, uint32_t entry, void* source, uint32_t playFlags) = nullptr;
    void (*stop)(const void* bank, uint32_t entry, void* source) = nullptr;
};
// Kept, not copied; null takes them out.
void SND_SetBankCalls(const SND_BankCalls* calls);
const SND_BankCalls* SND_GetBankCalls();
