#pragma once

// Least form of the sound descriptor (kind 3): the tagged stored form of
// the newest version (16) only, older versions refused with a log line.
// Parent descriptors and sound modifiers are not read by this build: a
// descriptor naming either is refused, logged with its key. Curves are
// kept by key. The files come from the resource's table of references.

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/system/GroupDef.h"
#include "sound/system/SoundData.h"

struct ResourceEntry;

namespace snd {

struct FileDesc {
    float f_BlankDuration = 0.0f;
    float f_Chance = 0.0f;
    float f_Delay = 0.0f;
    float f_DeltaDelay = 0.0f;
    float f_Volume = 0.0f;
    uint32_t u_Flags = 0;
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
    ~SoundDescriptor() override { Clear(); }
    void Unload() override { Clear(); }
    void Clear() override;
    uint32_t GetVersion() const override { return kVersion; }
    int32_t GetPriority() const override { return ms_Priority; }
    uint32_t GetMemorySize(bool withChildren) const override;
    // Resolution once the files are there: weights, the play-state reset.
    void Finalize() override;
    int32_t Prefetch() override;
    SoundFile* GetSoundFile() const override;
    bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) override;
    void ResetPlayState();
    // Allocates the per-file arrays when missing (none without files).
    void EnsureArrays();
    bool HasWeights() const { return me_PlayMode == 1 || me_PlayMode == 3 || me_PlayMode == 4 || me_PlayMode == 6 || me_PlayMode == 9; }
    SoundData* File(uint32_t i) const { return i < files.size() ? files[i] : nullptr; }

    uint32_t me_PlayMode = 0;
    uint32_t mu_FileCount = 0;
    std::vector<SoundData*> files;  // filled by the loader; null for a blank entry
    std::vector<FileDesc> ma_FileDesc;
    uint32_t mu_FileLoopBegin = 0, mu_FileLoopEnd = 0, mu_FileLoopCount = 0;
    uint32_t mu_ModeFlags = 0;
    uint32_t nextEntry = 0;  // the play position's first word
    uint32_t playWord = 0;
    float totalWeight = 1.0f;
    std::vector<float> weights;
    float mf_CrossFade = 0.0f;
    uint32_t crossFadeCurveKey = 0;
    int32_t mi_Volume = 0, mi_VolRandomMax = 0, mi_VolRandomMin = 0;
    std::unique_ptr<AuxSend> slots[4];
    float mf_PriorityScale = 0.0f;
    int16_t ms_Priority = 128;
    uint16_t mu_PlayingMaxCount = 0;
    uint16_t playingCount = 0;
    uint32_t me_PlayingLimitation = 0;
    uint32_t mu_CategoryId = 0;
    uint32_t mu_Group = 0;
    uint32_t presence = 0;
    uint8_t removedTypes[32] = {};
    uint32_t removedTypeCount = 0;
    uint16_t ownSlots = 0, removedSlots = 0;
    uint16_t instanceWord = 0;
    uint8_t limitationExemption = 0, spare = 0;
    uint16_t streamParam = 0;
    uint8_t streamMode = 0;
    // Loop points: rows of {file index, key}.
    struct LoopPoint {
        int32_t file = -1;
        uint32_t key = 0;
    };
    std::vector<std::vector<LoopPoint>> loopRows;
    int32_t mi_BpmFileLoopCount = 0;
    uint32_t mu_BpmFileLoopBeginning = 0, mu_BpmFileLoopEnd = 0, mu_BpmCount = 0;

    // Takes the files the loader delivered into the file table (once).
    void LinkFiles();

private:
    std::vector<void*> arrived_;  // the loader's slots, stable until linked
    void RequestFiles(const ResourceEntry* entries, uint32_t entryCount);
};

}  // namespace snd
