/*
 * Creates, loads, prefetches and frees sound data, and tracks the live objects in one set, so that
 * a pointer from the loader can be checked before it is treated as sound data. The loader callback
 * either asks the sound system for a full object or makes a bare record. Resource kinds get their
 * payload through a bounded memory stream; wave kinds read a header into a new SoundFile, which
 * Finish checks before the object takes it over. Resident samples are decoded during that load,
 * streamed ones only when asked for.
 */
#include "sound/system/SoundData.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "bigfile/BigFile.h"
#include "bigfile/LiveSet.h"
#include "bigfile/Loader.h"
#include "core/ResourceHeader.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/WaveHeader.h"
#include "sound/system/SoundFile.h"
#include "sound/system/SoundSystem.h"
#include "sound/system/System.h"
#include "world/WorldServices.h"

namespace {
LOA_LiveSet<SND_SoundData> g_live;
}  // namespace

SND_SoundData::~SND_SoundData() = default;

void SND_AddLiveSoundData(SND_SoundData* d) { g_live.Add(d); }
void SND_RemoveLiveSoundData(SND_SoundData* d) { g_live.Remove(d); }

// Answers null for a key of 0 or one the big file does not hold. The request's user word carries
// the kind, which both branches pass on to the object.
void* SND_OnSoundDataLoaded(loa::LoadRequest* request) {
    big::Interface* big = big::GetInterface();
    if (!big || request->key == 0 || !big->Exists(request->key)) return nullptr;
    SND_System* system = SND_GetSystem();
    if (system->HasOutput()) {
        SND_SoundData* d = system->OnSoundDataLoaded(request->key, request->userData);
        if (d) g_live.Add(d);
        return d;
    }
    auto* d = new (std::nothrow) SND_SoundData;
    if (!d) return nullptr;
    d->key = request->key;
    d->kind = request->userData;
    g_live.Add(d);
    return d;
}

bool SND_IsSoundData(const void* object) { return g_live.Has(object); }

// The counter rises on each call for a live object, but a bare record fails the cast and has
// nothing to fill.
void SND_PrefetchSoundData(SND_SoundData* d) {
    if (!g_live.Has(d)) return;
    ++d->prefetches;
    if (auto* s = dynamic_cast<snd::SoundData*>(d)) s->Prefetch();
}

// Without a loader nobody counts references, so the call is treated as the last release. The
// object leaves the live set before it is destroyed, so the set does not keep a dangling pointer.
void SND_ReleaseSoundData(SND_SoundData* d) {
    if (!d) return;
    loa::Interface* loader = loa::GetInterface();
    const bool last = !loader || loader->Release(d);
    if (last && g_live.Has(d)) {
        g_live.Remove(d);
        SND_GetSystem()->DestroySoundData(d);
    }
}

namespace snd {

SoundData::SoundData(uint32_t dataKind) { kind = dataKind; }

SoundData::~SoundData() = default;

// Clearing the flag along with the file lets a later Prefetch do its work again.
void SoundData::Unload() {
    file.reset();
    dataFlags &= uint16_t(~kDataPrefetched);
}

uint32_t SoundData::GetMemorySize(bool) const {
    uint32_t n = sizeof(*this);
    if (file) {
        // The extra 2 bytes per cue are its 16-bit slot in cueOrder.
        n += sizeof(SoundFile) + uint32_t(file->cues.size()) * (sizeof(CuePoint) + 2);
        if (file->decoder) n += file->decoder->GetMemoryFootprint();
        // A resident file also holds its decoded samples, length bytes of them.
        if (file->decoder && (file->decoder->flags & SoundDecoder::kResident)) n += file->length;
    }
    return n;
}

// The flag goes up before the attempt, so a second call answers 0 and does not fill again,
// whatever the first one achieved. It takes an open system of the SoundSystem class to reach the
// cache.
int32_t SoundData::Prefetch() {
    if (dataFlags & kDataPrefetched) return 0;
    dataFlags |= kDataPrefetched;
    auto* s = dynamic_cast<SoundSystem*>(SND_GetSystem());
    return s && s->isOpen && s->prefetch.FillNow(this) ? 1 : 0;
}

SoundFile* SoundData::GetSoundFile() const { return kind == 1 || kind == 2 || kind == 10 ? file.get() : nullptr; }

namespace {
// Payloads above this are refused: no sound-data record comes near it.
constexpr uint32_t kPayloadLimit = 16u << 20;
}  // namespace

// The size comes from the data, so it is checked against the 16,777,216-byte limit before the
// buffer is allocated. Read then works on a stream over that buffer alone and cannot run on into
// bytes after the payload.
bool ResourceSoundData::ReadResource(StreamReader& reader, const ResourceHeader& header) {
    const uint32_t size = header.GetPayloadSize();
    if (size > kPayloadLimit) {
        std::fprintf(stderr, "[Sound] %08X: a payload of %u bytes is refused\n", key, size);
        return false;
    }
    std::vector<uint8_t> payload(size);
    if (size && !reader.ReadExact(payload.data(), size)) return false;
    MemoryStream s(payload.data(), size);
    StreamReader r(&s);
    if (!Read(r, header.GetEntries(), header.GetEntryCount())) {
        std::fprintf(stderr, "[Sound] %08X: sound data of kind %u is refused\n", key, kind);
        return false;
    }
    return true;
}

bool ResourceSoundData::Load(uint32_t entryKey) {
    key = entryKey;
    StreamReader reader;
    ResourceHeader header;
    Stream* s = wor::OpenResource(entryKey, "Sound data", reader, header, false);
    if (!s) return false;
    // The result is kept until the entry is closed, so a refused payload releases its stream too.
    const bool ok = ReadResource(reader, header);
    wor::CloseEntry(s);
    return ok;
}

bool ResourceSoundData::LoadFromBytes(uint32_t entryKey, const uint8_t* bytes, uint32_t size) {
    key = entryKey;
    MemoryStream s(bytes, size);
    StreamReader reader(&s);
    ResourceHeader header;
    if (!header.Read(reader)) return false;
    return ReadResource(reader, header);
}

// Bit 0 of engineInfo[2] is the streamed flag, so before the header is read kind 1 starts as
// resident and kind 2 as streamed. Kind 10 leaves the word as it is.
bool WaveData::Load(uint32_t entryKey) {
    key = entryKey;
    if (kind == 0) return false;
    auto f = std::make_unique<SoundFile>();
    if (kind == 1) f->engineInfo[2] &= ~0x1Fu;
    if (kind == 2) f->engineInfo[2] |= 0x1Fu;
    if (!SND_LoadWaveHeader(*f, entryKey)) {
        std::fprintf(stderr, "[Sound] %08X: the wave header is refused\n", entryKey);
        return false;
    }
    big::Interface* big = big::GetInterface();
    return Finish(std::move(f), big ? big->GetSize(entryKey) : 0);
}

bool WaveData::LoadFromMemory(uint32_t entryKey, std::shared_ptr<const std::vector<uint8_t>> bytes) {
    key = entryKey;
    if (kind == 0 || !bytes) return false;
    auto f = std::make_unique<SoundFile>();
    if (kind == 1) f->engineInfo[2] &= ~0x1Fu;
    if (kind == 2) f->engineInfo[2] |= 0x1Fu;
    f->key = entryKey;
    // The copy is attached before Finish, because decoding a resident file there reads its samples
    // through ReadRaw, which looks in the copy first.
    f->SetPrefetched(bytes);
    MemoryStream s(bytes->data(), uint32_t(std::min<size_t>(bytes->size(), WaveFile::kHeaderLimit)));
    StreamReader r(&s);
    if (!WaveFile::ReadHeader(*f, r)) {
        std::fprintf(stderr, "[Sound] %08X: the wave header is refused\n", entryKey);
        return false;
    }
    return Finish(std::move(f), bytes->size());
}

// Takes ownership of the file only once its sample range fits. The sum is made in 64 bits: an
// offset of 0xFFFFFFF0 plus a size of 0x20 would wrap to 0x10 in 32 bits and pass.
bool WaveData::Finish(std::unique_ptr<SoundFile> f, uint64_t entrySize) {
    // The samples must lie inside the entry.
    if (uint64_t(f->dataOffset) + f->dataSize > entrySize) {
        std::fprintf(stderr, "[Sound] %08X: the samples run past the end of the entry\n", key);
        return false;
    }
    if (f->IsStreamed())
        f->decoder->SetFlags(SoundDecoder::kStreamed, SoundDecoder::kResident);
    else
        f->decoder->SetFlags(SoundDecoder::kResident, 0);
    file = std::move(f);
    if (file->IsStreamed()) return true;
    // Samples reads through the member, so the file must already be moved in. This call decodes
    // the resident file; an empty result is accepted only when the length is 0 as well.
    if (Samples().empty() && file->length != 0) {
        file.reset();
        return false;
    }
    return true;
}

const std::vector<int16_t>& WaveData::Samples() const {
    if (decoded_ || !file) return samples_;
    // Set before the read, so a failed decode is not tried again on each call. A short read counts
    // as failure and leaves the samples empty, never partly filled.
    decoded_ = true;
    samples_.resize(file->length / 2);
    if (file->Read(0, samples_.data(), file->length) != file->length) {
        std::fprintf(stderr, "[Sound] %08X: the samples cannot be read\n", key);
        samples_.clear();
    }
    return samples_;
}

int32_t WaveData::Prefetch() {
    if (dataFlags & kDataPrefetched) return 0;
    // Handed over before the flag is set here, since the base method would see it and return
    // without filling the cache.
    if (!file || file->IsStreamed()) return SoundData::Prefetch();
    dataFlags |= kDataPrefetched;
    // Finish has normally decoded a resident file already, so this mostly records the size: 4,410
    // samples give 8,820 bytes.
    prefetchedBytes_ = uint32_t(Samples().size() * sizeof(int16_t));
    return prefetchedBytes_ != 0 ? 1 : 0;
}

uint32_t WaveData::GetMemorySize(bool withChildren) const { return SoundData::GetMemorySize(withChildren); }

}  // namespace snd

SND_SoundData* SND_LoadSoundDataNow(uint32_t key, uint32_t kind, const char* name) {
    if (key == 0) return nullptr;
    void* out = nullptr;
    // The kind travels in the pointer-sized user word. The result lands in a local variable, so
    // the requests are processed before this function returns.
    wor::QueueLoad(key, reinterpret_cast<void*>(uintptr_t(kind)), &out, SND_OnSoundDataLoaded, name);
    wor::ProcessRequests();
    // The key may name another type of object, so the pointer is cast only after the live set
    // confirms it.
    return SND_IsSoundData(out) ? static_cast<SND_SoundData*>(out) : nullptr;
}
