#pragma once
// The sound-bank component (engine type 22): one resource key naming either
// a bank list or one sound file, entries played and stopped as sound
// instances of the sound system, and optional player data whose rules start,
// stop and place the bank's own sounds every frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "bigfile/Loader.h"
#include "core/math/Vector3.h"
#include "script/vm/ScriptTypes.h"
#include "sound/data/SoundBankPlayer.h"
#include "sound/system/LocalizerTarget.h"
#include "sound/system/SoundInstance.h"
#include "world/Mdf.h"

class StreamReader;
struct OBJ;
struct SND_SoundData;
namespace snd {
class BankTable;
class SoundData;
class SoundInstance;
}  // namespace snd

constexpr uint16_t SNK_TypeKey = 22;
constexpr uint16_t SNK_SkeletonTypeKey = 6;
// What a parameter id outside the instance table reads as.
constexpr float SNK_NoValue = 2147483648.0f;
// A localizer array entry that names nothing.
constexpr uint32_t SNK_NoLocalizer = 0xFFFFFFFFu;

// A trigger as stored (the loader's copy) and as run (filled from the copy
// once the world has loaded, again at every Reinit).
struct SNK_TriggerBlock {
    SCR_Trigger live{};
    SCR_Trigger stored{};
};

// One output channel of localizer mode 6: its own localizers and weights.
struct SND_ChannelLocalizer {
    std::vector<uint32_t> keys;
    std::vector<OBJ*> objects;
    std::vector<int32_t> volumes;
};

class SNK_SoundBank;

// The player data of a bank. The run-time record (`run`) is what the sound
// data's player steps; object keys and their resolved objects are kept apart.
struct SND_PlayerData final : snd::SoundBankHost {
    explicit SND_PlayerData(SNK_SoundBank& bank);
    ~SND_PlayerData() override;
    SND_PlayerData(const SND_PlayerData&) = delete;
    SND_PlayerData& operator=(const SND_PlayerData&) = delete;

    // ---- the host side of the player ----
    void* Owner() const override;
    mth::Vector3 OwnerPosition() const override;
    bool ZoneHolds(uint32_t zone, const void* target, bool* known) const override;
    bool TriggerValid(const void* trigger) const override;
    bool CallTrigger(const void* trigger) override;
    bool ZoneRandomPoint(uint32_t zone, const float random[3], mth::Vector3* out) const override;
    bool ObjectPosition(uint32_t reference, int32_t channel, mth::Vector3* out) const override;
    bool LocalizerPosition(uint32_t reference, bool needFlag8, mth::Vector3* out) const override;
    const uint16_t* SwitchTable() const override;

    uint8_t PlayMode() const { return uint8_t(run.playMode & 0xFF); }
    uint8_t StopMode() const { return uint8_t(run.stopMode & 0xFF); }
    uint8_t LimitScope() const { return uint8_t((run.playMode >> 8 * 2) & 0xFF); }
    uint8_t StopScope() const { return uint8_t((run.stopMode >> 8 * 2) & 0xFF); }
    // The player over the bank's current sounds, made on first use and again
    // when the bank's entries changed (a merge).
    snd::SoundBankPlayer& Player();
    void DropPlayer();
    // Resolution after the world has loaded; the Reinit part; the apply
    // switch; another object taking an old one's place.
    void Resolve();
    void Reset();
    void StartCheck();
    void ReplaceObject(OBJ* oldObject, OBJ* newObject);
    void CopyFrom(const SND_PlayerData& from);
    // Localizer mode 7: scripts add and remove the single-source objects.
    int32_t AddSingleSource(OBJ* object);
    void RemoveSingleSource(OBJ* object);

    SNK_SoundBank& bank;
    snd::SoundPlayer run;
    SND_LocalizerTarget playTarget, stopTarget;
    std::unique_ptr<SNK_TriggerBlock> playCondition, playEvent, stopCondition, stopEvent;
    uint32_t localizerTargetKey = SNK_NoLocalizer;  // mode 2: an object key above 200
    OBJ* localizerTargetObject = nullptr;
    std::vector<uint32_t> localizerKeys;  // modes 3, 4, 5 as stored
    std::vector<OBJ*> localizerObjects;   // their objects once resolved
    std::vector<SND_ChannelLocalizer> channels;  // mode 6
    uint32_t activation = 1, deactivation = 0;
    uint32_t resourceKey = SND_NullKey;

private:
    OBJ* LocalizerObject(uint32_t reference) const;
    std::unique_ptr<snd::SoundBankPlayer> player_;
};

class SNK_SoundBank : public MDF {
public:
    SNK_SoundBank() { typeKey = SNK_TypeKey; }
    ~SNK_SoundBank() override;
    void Unregister(bool deleteSelf) override;
    void Reinit() override;
    uint32_t GetRequirements() override { return MDF_NeedApplyList; }
    void RegisterScriptLibrary() override;
    void Update() override;
    MDF* NewInstance(void* owner, MDF* existing) override;
    MDF* Clone(void* newOwner, uint32_t duplicationFlags, MDF* existing) override;
    void RequestLoad(void* owner, uint32_t key, MDF** destination) override;
    void OnLoaded() override;
    void OnApplyChanged(uint32_t active, uint32_t second) override;
    void OnFatherChanged(OBJ* oldObject, OBJ* newObject) override;
    void SetFloat(uint32_t param, float value) override;
    void SetVector(uint32_t param, const mth::Vector3& value) override;
    float GetFloat(uint32_t param) override;
    const mth::Vector3* GetVector(uint32_t param) override;

    // ---- the entry points that scripts and animation events call ----
    // The sound data of entry n (the single file for any n), null when there
    // is none.
    snd::SoundData* EntryData(uint32_t n) const;
    snd::SoundInstance* CreateFromBank(uint32_t n, uint32_t playFlags);
    SND_Handle PlayFromBank(uint32_t n, OBJ* source, uint32_t playFlags);
    SND_Handle PlayOnBoneFromBank(uint32_t n, uint32_t playFlags, MDF* skeleton, int32_t channel);
    void StopFromBank(uint32_t n, const OBJ* source);
    bool IsValidIndex(uint32_t n) const;
    float BankItemDurationGet(uint32_t n) const;

    uint32_t dataKey = SND_NullKey;
    snd::BankTable* bankList = nullptr;
    SND_SoundData* singleData = nullptr;
    std::unique_ptr<SND_PlayerData> playerData;

private:
    void ReleaseData();
};

// The 32 sound variables every instance shares (ids 150-181).
float* SND_GlobalVariables();

MDF* SNK_CreatePrototype();
// The record after the common header, its data asked for once it is whole;
// false when it ends inside its fields.
bool SNK_ReadBody(SNK_SoundBank& bank, StreamReader& reader, uint32_t key);
void* SNK_Load(loa::LoadRequest* request);
void SND_RegisterLibrary();
void SNK_InstallEngineType();
