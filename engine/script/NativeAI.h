#pragma once
// The native AI engine type (number 69, ".ai"): wraps an object of a class
// that a native library offers, created by class name, with its serialised
// state from the resource; updated every frame.

#include <string>
#include <vector>

#include "bigfile/Loader.h"
#include "script/NativeAbi.h"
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
};

// The layout tag of the argument block a reflected method call receives.
constexpr uint32_t AINATIVE_ArgumentTag = 0x570C4000u;

void* AINATIVE_Load(loa::LoadRequest* request);
// Creates the native object from the class name and lets it read the
// state; none when no loaded library offers the class (logged).
void AINATIVE_CreateObject(AINATIVE* component);
void AINATIVE_InstallEngineType();

