#pragma once
// The native AI engine type (number 69, ".ai"): wraps an object of a class
// that a native library offers, created by class name, with its serialised
// state from the resource; updated every frame.

#include <string>
#include <vector>

#include "bigfile/Loader.h"
#include "kernel/Hooks.h"
#include "script/vm/NativeAbi.h"
#include "world/Mdf.h"

constexpr uint16_t AINATIVE_TypeNumber = 69;

class AINATIVE : public MDF {
public:
    AINATIVE();
    ~AINATIVE() override;

    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;

    std::string className;
    // The class found by name; null while no loaded library offers it.
    const QelNativeClass* classRecord = nullptr;
    QelNativeInstance* native = nullptr;
    std::vector<uint8_t> state;
    bool stateSwapped = false;  // the state is big-endian
    // Given when the first native object is made and kept when it is
    // re-created: the key of the object's kernel hooks.
    uint32_t objectHandle = 0xFFFFFFFFu;
};

// The layout tag of the argument block a reflected method call receives.
constexpr uint32_t AINATIVE_ArgumentTag = 0x570C4000u;

void* AINATIVE_Load(loa::LoadRequest* request);
// Creates the native object from the class name and lets it read the
// state; none when no loaded library offers the class (logged).
void AINATIVE_CreateObject(AINATIVE* component);
void AINATIVE_InstallEngineType();

// Kernel hooks of native objects (the boot record's addHook and removeHook): a record per hook, keyed by the wrapper's object handle and the
// field's index; the kernel's record calls AINATIVE_HookCall.
void* AINATIVE_AddHook(int32_t kind, void* component, uint32_t field, QelHookFunction function);
void AINATIVE_RemoveHook(void* hook);
void AINATIVE_HookCall(ENG_Hook* hook, SCR_Stock* stock);
// Removes the component's hooks.
void AINATIVE_RemoveHooks(AINATIVE* component);
uint32_t AINATIVE_HookCount(const AINATIVE* component);


