#pragma once

// Sound data as the loader shares it: one object per key-addressed sound
// resource, of the record kind the request named (1, 2, 10 wave files, 3
// descriptors, 4 silences, ...). Without an open sound output the loader
// callback keeps a bare record of the key, so text and track entries still
// know which sound they name.

#include <cstdint>
#include <memory>
#include <vector>

#include "bigfile/Loader.h"

class StreamReader;
class ResourceHeader;
struct ResourceEntry;

namespace snd {
class SoundFile;
}

struct SND_SoundData {
    virtual ~SND_SoundData();
    uint32_t key = 0;
    uint32_t kind = 0;  // the request's user word (3: voice)
    uint32_t prefetches = 0;
};

// Loader callback of sound-data keys; none when the key is not in the data.
void* SND_OnSoundDataLoaded(loa::LoadRequest* request);
void SND_PrefetchSoundData(SND_SoundData* data);
// Whether the loader's object is sound data (a key may name anything).
bool SND_IsSoundData(const void* object);
// Drops one loader reference; the last frees the data.
void SND_ReleaseSoundData(SND_SoundData* data);
// Takes a made object into the set of sound data (the system's factories).
void SND_AddLiveSoundData(SND_SoundData* data);
void SND_RemoveLiveSoundData(SND_SoundData* data);
// Loads the key as sound data of the kind at once (the loader completes
// its pending requests); null for key 0 or when it did not arrive.
SND_SoundData* SND_LoadSoundDataNow(uint32_t key, uint32_t kind, const char* name);

namespace snd {

class SoundSystem;

// Data flags.
constexpr uint16_t kDataFinalized = 0x1;
constexpr uint16_t kDataPrefetched = 0x2;

class SoundData : public SND_SoundData {
public:
    explicit SoundData(uint32_t dataKind);
    ~SoundData() override;
    virtual void Unload();
    virtual void Clear() {}
    virtual void CopyFrom(const SoundData&) {}
    virtual void Finalize() { dataFlags |= kDataFinalized; }
    virtual uint32_t GetVersion() const { return 0; }
    virtual uint32_t GetMemorySize(bool withChildren) const;
    virtual int32_t GetPriority() const = 0;
    virtual int32_t Prefetch();
    // Reads the entry under key; false refuses the data.
    virtual bool Load(uint32_t entryKey) = 0;
    virtual SoundFile* GetSoundFile() const;

    uint16_t dataFlags = 0;
    std::unique_ptr<SoundFile> file;
};

// The kinds read from an engine resource (descriptors, group and micro
// sets, ...): Load opens the entry, reads its header and hands the payload
// alone to Read with the table of referenced resources. A reader never
// sees the bytes of the table through its stream.
class ResourceSoundData : public SoundData {
public:
    using SoundData::SoundData;
    bool Load(uint32_t entryKey) override;
    // The same from bytes of a whole resource held in memory (tests, fuzzers).
    bool LoadFromBytes(uint32_t entryKey, const uint8_t* bytes, uint32_t size);
    virtual bool Read(StreamReader& reader, const ResourceEntry* entries, uint32_t entryCount) = 0;

private:
    bool ReadResource(StreamReader& reader, const ResourceHeader& header);
};

// A wave file (kinds 1, 2, 10); kind 0 is the silent output's placeholder,
// which reads and plays nothing. A resident file keeps its decoded samples.
class WaveData : public SoundData {
public:
    explicit WaveData(uint32_t dataKind) : SoundData(dataKind) {}
    int32_t GetPriority() const override { return 128; }
    bool Load(uint32_t entryKey) override;
    // The same from the file's bytes held in memory (a prefetched copy).
    bool LoadFromMemory(uint32_t entryKey, std::shared_ptr<const std::vector<uint8_t>> bytes);
    uint32_t GetMemorySize(bool withChildren) const override;
    // The decoded samples; a streamed file is decoded here on first use
    // (outputs without stream instances play it resident). Game thread.
    const std::vector<int16_t>& Samples() const;
    // A resident file is decoded now, so that its first play reads
    // nothing; a streamed one goes to the prefetch cache. Non-zero when
    // the data is there.
    int32_t Prefetch() override;
    uint32_t PrefetchedBytes() const { return prefetchedBytes_; }

private:
    bool Finish(std::unique_ptr<SoundFile> f, uint64_t entrySize);
    uint32_t prefetchedBytes_ = 0;
    mutable std::vector<int16_t> samples_;
    mutable bool decoded_ = false;
};

// A silence of a duration; the system's default silence is one.
class SilenceData : public SoundData {
public:
    SilenceData() : SoundData(4) {}
    int32_t GetPriority() const override { return 0; }
    bool Load(uint32_t) override { return true; }
    void CopyFrom(const SoundData& other) override {
        if (auto* s = dynamic_cast<const SilenceData*>(&other)) duration = s->duration;
    }
    float duration = 0.0f;
};

}  // namespace snd
