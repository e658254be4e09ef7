/*
 * Keeps the process-wide system pointer and the base system's table of instances. Creation and
 * bank plays both end in Register, which owns the instance from then on and derives its handle
 * from the slot and that slot's serial. Stopping or releasing empties the slot but leaves its
 * serial, which is how FromHandle tells an old handle from the one now in the slot. The free
 * functions forward to whichever system is current.
 */
#include "sound/system/SoundSystem.h"

#include "sound/system/SoundData.h"

namespace {
SND_System* g_system = nullptr;
const SND_BankCalls* g_bankCalls = nullptr;
}

void SND_SetBankCalls(const SND_BankCalls* calls) { g_bankCalls = calls; }
const SND_BankCalls* SND_GetBankCalls() { return g_bankCalls; }

SND_System* SND_GetSystem() {
    // Built on the first call and used whenever no system is installed, so callers get a non-null
    // pointer.
    static SND_System silent;
    return g_system ? g_system : &silent;
}

void SND_SetSystem(SND_System* system) { g_system = system; }

void SND_SendObjectEvent(uint32_t event, void* object) { SND_GetSystem()->OnObjectEvent(event, object); }
void SND_PauseAll(uint32_t code) { SND_GetSystem()->PauseAll(code); }

SND_System::~SND_System() = default;

void SND_System::DestroySoundData(SND_SoundData* data) { delete data; }

SND_Instance* SND_System::Register(std::unique_ptr<SND_Instance> instance) {
    if (!instance) return nullptr;
    // The search starts at 1 to keep slot 0 empty, and takes the lowest free slot before the table
    // grows.
    size_t i = 1;
    while (i < slots_.size() && slots_[i].instance) ++i;
    // Slots are 16-bit: past them nothing more starts.
    if (i > 0xFFFF) return nullptr;
    if (i == slots_.size()) slots_.emplace_back();
    Slot& s = slots_[i];
    // Serials run from 1 to 0xFFFE and then return to 1, so no handle equals 0 or 0xFFFFFFFF. Slot
    // 3 on its second use gives 0x00020003.
    s.serial = uint16_t(s.serial + 1 == 0xFFFF ? 1 : s.serial + 1);
    instance->handle = (uint32_t(s.serial) << 16) | uint32_t(i);
    s.instance = std::move(instance);
    return s.instance.get();
}

void SND_System::Forget(SND_Instance* instance) {
    if (!instance) return;
    const uint32_t i = instance->handle & 0xFFFF;
    // The slot must still hold this very instance; otherwise a newer one in the same slot would be
    // freed.
    if (i != 0 && i < slots_.size() && slots_[i].instance.get() == instance) slots_[i].instance.reset();
}

bool SND_System::IsRegistered(const void* pointer) const {
    if (!pointer) return false;
    for (const Slot& s : slots_)
        if (s.instance.get() == pointer) return true;
    return false;
}

SND_Instance* SND_System::CreateInstance(const SND_SoundData* data, const SND_InstanceParams&) {
    if (!data) return nullptr;
    auto instance = std::make_unique<SND_Instance>();
    instance->dataKey = data->key;
    return Register(std::move(instance));
}

void SND_System::Stop(SND_Instance* instance, uint32_t) {
    // IsRegistered compares addresses only. It has to come first, because Forget reads the handle
    // through the pointer, which may already be freed.
    if (IsRegistered(instance)) Forget(instance);
}

void SND_System::ReleaseInstance(SND_Instance* instance) {
    if (IsRegistered(instance)) Forget(instance);
}

SND_Handle SND_System::PlayFromBank(const void* bank, uint32_t entry, void* source, uint32_t) {
    if (!bank) return 0;
    auto instance = std::make_unique<SND_Instance>();
    instance->bank = bank;
    instance->entry = entry;
    instance->source = source;
    SND_Instance* made = Register(std::move(instance));
    return made ? made->handle : 0;
}

void SND_System::StopFromBank(const void* bank, uint32_t entry, void* source, uint32_t) {
    // Ends each match, so several plays of one entry on the same source stop together.
    for (Slot& s : slots_)
        if (s.instance && s.instance->bank == bank && s.instance->entry == entry && s.instance->source == source)
            s.instance.reset();
}

SND_Instance* SND_System::FromHandle(SND_Handle handle) const {
    const uint32_t i = handle & 0xFFFF;
    if (handle == 0 || handle == 0xFFFFFFFFu || i == 0 || i >= slots_.size()) return nullptr;
    const Slot& s = slots_[i];
    // Once slot 3 is reused with serial 3, the handle 0x00020003 no longer matches and gives null.
    return s.instance && s.serial == (handle >> 16) ? s.instance.get() : nullptr;
}

uint32_t SND_System::InstanceCount() const {
    uint32_t n = 0;
    for (const Slot& s : slots_) n += s.instance ? 1 : 0;
    return n;
}

SND_Instance* SND_GetInstanceFromHandle(SND_Handle handle) { return SND_GetSystem()->FromHandle(handle); }
SND_Handle SND_PlayFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode) {
    return SND_GetSystem()->PlayFromBank(bank, entry, source, mode);
}
void SND_StopFromBank(const void* bank, uint32_t entry, void* source, uint32_t mode) {
    SND_GetSystem()->StopFromBank(bank, entry, source, mode);
}
