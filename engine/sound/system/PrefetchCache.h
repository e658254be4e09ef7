#pragma once

// The prefetch cache: resident copies of the start of chosen streamed
// files within a memory budget, so their streams start from memory. Sounds
// are marked by key with a 16-bit request value; entries marked for load
// time fill as their data loads, the others one at a time in the
// background, highest request first. The sound system's cache is the
// asynchronous kind: an audio thread reads the chosen entry and the game
// thread's next Update hands the copy to its sound file.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace snd {

class SoundData;
class SoundSystem;

constexpr uint16_t kPrefetchAtLoad = 0x1;
// A background read that came back short: the entry is not chosen again.
constexpr uint16_t kPrefetchFailed = 0x8000;

struct PrefetchEntry {
    uint32_t key = 0;
    uint16_t request = 0;
    uint16_t flags = 0;
    // Bytes of the copy: the entry's first bytes up to the kept part of
    // the samples, so the file's reads find them at their own offsets.
    uint32_t bytes = 0;
    std::shared_ptr<std::vector<uint8_t>> copy;
    SoundData* data = nullptr;
};

class PrefetchCache {
public:
    PrefetchCache(SoundSystem& system, uint32_t budget, uint32_t bytesPerChannel);
    virtual ~PrefetchCache();
    int32_t Init();
    void Shutdown();
    void Request(SoundData* data, uint32_t value, uint16_t clearFlags, uint16_t setFlags);
    PrefetchEntry* RequestKey(uint32_t key, uint32_t value, uint16_t clearFlags, uint16_t setFlags);
    bool FillNow(SoundData* data);
    virtual void Update();
    void Complete(PrefetchEntry* entry, bool attach);
    virtual PrefetchEntry* CancelPending(PrefetchEntry* entry);
    void Release(SoundData* data);
    bool IsPrefetched(const SoundData* data) const;
    uint32_t CountWaiting() const;
    void Clear();
    void Reset();
    void SetBudget(uint32_t bytes) { budget = bytes; }

    uint32_t bytesPerChannel;
    uint32_t budget;
    uint32_t used = 0;
    // Read by the audio thread (see AsyncPrefetchCache).
    std::atomic<PrefetchEntry*> pending{nullptr};
    std::map<uint32_t, std::unique_ptr<PrefetchEntry>> entries;

protected:
    // Sizes the entry for its data; false when the budget cannot hold it.
    bool Reserve(PrefetchEntry& entry, SoundData& data);
    void DropFromFile(PrefetchEntry& entry);

    SoundSystem& system_;
};

// Read states of the asynchronous cache.
constexpr int32_t kPrefetchIdle = 0;
constexpr int32_t kPrefetchReading = 1;
constexpr int32_t kPrefetchDone = 2;

class AsyncPrefetchCache : public PrefetchCache {
public:
    using PrefetchCache::PrefetchCache;
    ~AsyncPrefetchCache() override;
    void Update() override;
    PrefetchEntry* CancelPending(PrefetchEntry* entry) override;
    // One step of the reader (an audio thread): reads the pending entry
    // through a stream of its own.
    void ReadStep();
    int32_t ReadState() const { return readState_.load(); }
    // Test switch: every background read stops short of its end.
    static void ShortReadsForTests(bool on);

private:
    std::atomic<int32_t> readState_{kPrefetchIdle};
    bool readComplete_ = false;  // published by the store of kPrefetchDone
};

}  // namespace snd
