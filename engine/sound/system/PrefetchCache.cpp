/*
 * Keeps the opening bytes of streamed sound files in memory within a byte budget. Requests create
 * entries by key; those marked to fill at load are read at once by FillNow, and Update reserves
 * room for the others one at a time and publishes each through pending. Complete then attaches the
 * copy to its file or gives the bytes back. In the asynchronous kind, ReadStep does the reading
 * and shares pending and a read state with the main thread, so the order in which the two are
 * written matters.
 */
#include "sound/system/PrefetchCache.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "sound/system/SoundFile.h"
#include "sound/system/System.h"

namespace snd {

namespace {
std::atomic<bool> g_shortReads{false};

SoundFile* StreamedFile(const SoundData* data) {
    SoundFile* f = data ? data->GetSoundFile() : nullptr;
    return f && f->IsStreamed() ? f : nullptr;
}
}  // namespace

PrefetchCache::PrefetchCache(SoundSystem& system, uint32_t budgetBytes, uint32_t perChannel)
    : bytesPerChannel(perChannel), budget(budgetBytes), system_(system) {}

PrefetchCache::~PrefetchCache() { Clear(); }

int32_t PrefetchCache::Init() { return 1; }

void PrefetchCache::Shutdown() { Clear(); }

void PrefetchCache::Request(SoundData* data, uint32_t value, uint16_t clearFlags, uint16_t setFlags) {
    if (budget == 0 || !StreamedFile(data)) return;
    RequestKey(data->key, value, clearFlags, setFlags);
}

PrefetchEntry* PrefetchCache::RequestKey(uint32_t key, uint32_t value, uint16_t clearFlags, uint16_t setFlags) {
    auto it = entries.find(key);
    if (budget == 0) return it == entries.end() ? nullptr : it->second.get();
    if (it == entries.end()) {
        it = entries.emplace(key, std::make_unique<PrefetchEntry>()).first;
        it->second->key = key;
    }
    PrefetchEntry& e = *it->second;
    // Only a higher request changes an entry, and the flags change with it: after a request of 5,
    // one of 3 alters nothing. A flag that is both set and cleared ends up cleared.
    if (e.request < uint16_t(value)) {
        e.request = uint16_t(value);
        e.flags = uint16_t((e.flags | setFlags) & ~clearFlags);
    }
    return &e;
}

bool PrefetchCache::Reserve(PrefetchEntry& e, SoundData& data) {
    const SoundFile* f = data.GetSoundFile();
    e.data = &data;
    // The copy holds the header and the start of the samples, but no more than the file has: 2
    // channels at 4096 bytes with 6000 bytes of data and an offset of 64 take 6064 bytes.
    const uint32_t samples = std::min(uint32_t(f->channels) * bytesPerChannel, f->dataSize);
    const uint32_t size = f->dataOffset + samples;
    // The sum is made in 64 bits because a 32-bit one could wrap and pass the test.
    if (uint64_t(used) + size > budget) {
        e.bytes = 0;
        return false;
    }
    e.bytes = size;
    used += size;
    e.copy = std::make_shared<std::vector<uint8_t>>(size);
    return true;
}

bool PrefetchCache::FillNow(SoundData* data) {
    SoundFile* f = StreamedFile(data);
    if (!f) return false;
    auto it = entries.find(data->key);
    // An entry that already has its data was tried before, so a load fills it at most once.
    if (it == entries.end() || it->second->data || !(it->second->flags & kPrefetchAtLoad)) return false;
    PrefetchEntry& e = *it->second;
    if (!Reserve(e, *data)) return false;
    if (SoundFile::ReadEntry(f->key, 0, e.copy->data(), e.bytes) != e.bytes) {
        // A short copy would serve wrong bytes: keep none.
        used -= e.bytes;
        e.bytes = 0;
        e.copy.reset();
        e.flags |= kPrefetchFailed;
        return false;
    }
    f->SetPrefetched(e.copy);
    return true;
}

void PrefetchCache::Update() {
    if (budget == 0 || pending.load()) return;
    PrefetchEntry* best = nullptr;
    for (auto& [key, e] : entries) {
        if (e->copy || (e->flags & (kPrefetchAtLoad | kPrefetchFailed))) continue;
        // The comparison is strict and the map is ordered by key, so among equal requests the
        // lowest key wins.
        if (!best || e->request > best->request) best = e.get();
    }
    if (!best) return;
    SoundData* d = system_.FindSoundData(best->key);
    if (!StreamedFile(d)) return;
    // Published only after Reserve has set the size and the buffer, because a reader may use the
    // entry as soon as it is pending.
    if (Reserve(*best, *d)) pending.store(best);
}

void PrefetchCache::Complete(PrefetchEntry* e, bool attach) {
    if (!e || e != pending.load()) return;
    if (SoundFile* f = StreamedFile(e->data); attach && f) {
        f->SetPrefetched(e->copy);
    } else if (!attach) {
        used -= e->bytes;
        e->bytes = 0;
        e->copy.reset();
        // The mark keeps Update from choosing the same entry again.
        e->flags |= kPrefetchFailed;
    }
    pending.store(nullptr);
}

// Returns the entry that was pending, whether or not it was cancelled.
PrefetchEntry* PrefetchCache::CancelPending(PrefetchEntry* e) {
    PrefetchEntry* old = pending.load();
    if (e && e == old) pending.store(nullptr);
    return old;
}

void PrefetchCache::DropFromFile(PrefetchEntry& e) {
    if (SoundFile* f = StreamedFile(e.data)) f->SetPrefetched(nullptr);
}

void PrefetchCache::Release(SoundData* data) {
    if (!StreamedFile(data)) return;
    auto it = entries.find(data->key);
    if (it == entries.end()) return;
    // Has to come before the erase: the asynchronous kind waits here for a reader that may still
    // be writing into the entry's buffer.
    CancelPending(it->second.get());
    used -= it->second->bytes;
    DropFromFile(*it->second);
    entries.erase(it);
}

bool PrefetchCache::IsPrefetched(const SoundData* data) const {
    const SoundFile* f = StreamedFile(data);
    if (!f || !entries.count(data->key)) return false;
    return f->Prefetched() != nullptr;
}

uint32_t PrefetchCache::CountWaiting() const {
    // A pending entry already has its buffer, so the loop below passes over it and it is counted
    // here instead.
    uint32_t n = pending.load() ? 1 : 0;
    for (const auto& [key, e] : entries)
        if (!e->copy && !(e->flags & kPrefetchAtLoad)) ++n;
    return n;
}

void PrefetchCache::Clear() {
    CancelPending(pending.load());
    // Every entry goes, attached or not.
    for (auto& [key, e] : entries) {
        used -= e->bytes;
        DropFromFile(*e);
    }
    entries.clear();
}

void PrefetchCache::Reset() {
    CancelPending(pending.load());
    std::map<uint32_t, std::unique_ptr<PrefetchEntry>> all;
    // Moved out first so that the entries to keep, those filled at load with their data known, can
    // be put back into an empty map with their bytes still counted.
    all.swap(entries);
    for (auto& [key, e] : all) {
        if ((e->flags & kPrefetchAtLoad) && e->data) {
            const uint32_t k = e->data->key;
            entries[k] = std::move(e);
        } else {
            used -= e->bytes;
            DropFromFile(*e);
        }
    }
}

// ---- the asynchronous kind ----

void AsyncPrefetchCache::ShortReadsForTests(bool on) { g_shortReads.store(on); }

// The base destructor clears too, but by then calls no longer reach this class's CancelPending,
// which waits for the reader.
AsyncPrefetchCache::~AsyncPrefetchCache() { Clear(); }

void AsyncPrefetchCache::ReadStep() {
    int32_t idle = kPrefetchIdle;
    // The state is claimed before pending is read. CancelPending works the other way round,
    // clearing pending and then checking the state, so either the reader finds nothing or the
    // canceller sees it reading.
    if (!readState_.compare_exchange_strong(idle, kPrefetchReading)) return;
    PrefetchEntry* e = pending.load();
    if (!e) {
        readState_.store(kPrefetchIdle);
        return;
    }
    // The main thread leaves the entry alone while the state is 1.
    const uint32_t want = g_shortReads.load() ? e->bytes / 2 : e->bytes;
    readComplete_ = SoundFile::ReadEntry(e->key, 0, e->copy->data(), want) == e->bytes;
    // Stored last, so that a thread that sees the read as done also sees readComplete_ and the
    // filled buffer.
    readState_.store(kPrefetchDone);
}

void AsyncPrefetchCache::Update() {
    PrefetchEntry* p = pending.load();
    if (p && readState_.load() == kPrefetchDone) {
        if (!readComplete_) std::fprintf(stderr, "[Sound] %08X: the prefetch read came back short\n", p->key);
        Complete(p, readComplete_);
        // Released only after Complete has cleared pending; otherwise the reader could claim the
        // same entry again. The base Update below can then queue the next one in the same call.
        readState_.store(kPrefetchIdle);
    }
    PrefetchCache::Update();
}

PrefetchEntry* AsyncPrefetchCache::CancelPending(PrefetchEntry* e) {
    if (!e || e != pending.load()) return PrefetchCache::CancelPending(e);
    // Take it away from a reader yet to start, then wait out one that has.
    PrefetchEntry* old = PrefetchCache::CancelPending(e);
    while (readState_.load() == kPrefetchReading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Only a finished read is set aside: a reader that has just begun owns
    // the state, and finds nothing pending or the entry queued after this.
    int32_t done = kPrefetchDone;
    readState_.compare_exchange_strong(done, kPrefetchIdle);
    return old;
}

}  // namespace snd
