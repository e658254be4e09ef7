/*
 * Serves a wave file's bytes and decoded samples from memory or from its big-file entry. A decoded
 * read goes from SoundFile to its decoder, and the PCM decoder turns it into a raw read at the
 * data offset. ReadRaw tries the prefetched copy first, then the stream kept open by EnsureOpen,
 * and last a stream opened for that one read. The kept stream is shared state under a lock, while
 * the copy is taken as a shared pointer and needs none.
 */
#include "sound/system/SoundFile.h"

#include <algorithm>
#include <cstring>

#include "bigfile/BigFile.h"
#include "core/Stream.h"
#include "core/StreamReader.h"
#include "sound/data/WaveHeader.h"

namespace snd {

// A binary search that relies on cueOrder being sorted by position. Among equal positions it finds
// the first slot: for 100, 200, 200, 300 and a search for 200 it answers 1.
size_t SoundFile::FirstCueAtOrAfter(uint32_t position) const {
    size_t low = 0, high = cueOrder.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const CuePoint* c = CueInOrder(mid);
        // A slot naming no cue sorts last.
        if (c && c->position < position)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

namespace {

// The entry opened for one read and released after it; a region stream,
// so a streamed file's read of one block reads that block, not the whole entry.
class EntryStream {
public:
    explicit EntryStream(uint32_t key) {
        big_ = big::GetInterface();
        // Key 0 names no entry. After a failed open the pointer is reset to null, so the
        // destructor has nothing to release.
        if (big_ && key != 0 && !big_->OpenEntry(key, &stream_, big::kEntryRegion)) stream_ = nullptr;
    }
    ~EntryStream() {
        if (stream_) big_->ReleaseStream(stream_);
    }
    // A copy would release the same stream twice.
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;
    Stream* get() const { return stream_; }

private:
    big::Interface* big_ = nullptr;
    Stream* stream_ = nullptr;
};

}  // namespace

std::unique_ptr<SoundDecoder> SND_CreateDecoder(uint16_t formatTag, SoundFile& file) {
    switch (formatTag) {
        case 1: return std::make_unique<PcmDecoder>();
        case 0x3156: return SND_CreateVorbisDecoder(file);
        case 0x5050: return SND_CreateAdpcmDecoder(file);
        default: return nullptr;
    }
}

bool PcmDecoder::Init(SoundFile& file, StreamReader&) {
    // DecodedSize divides by the block size, which is 0 without channels.
    if (file.channels == 0) return false;
    file_ = &file;
    return true;
}

uint32_t PcmDecoder::DecodedSize() const {
    const uint32_t block = file_->BlockAlign();
    // Drops a trailing partial frame: 1,003 bytes of stereo, with blocks of 4, count as 1,000.
    return file_->dataSize / block * block;
}

uint32_t PcmDecoder::Read(uint32_t offset, void* out, uint32_t bytes, bool interleave) {
    const uint32_t size = DecodedSize();
    // This test also keeps the subtraction below from wrapping. With 1,000 decoded bytes, a read
    // of 200 at 900 is cut to 100.
    if (offset >= size) return 0;
    bytes = std::min(bytes, size - offset);
    const uint32_t ch = file_->channels;
    if (interleave || ch == 1) return file_->ReadRaw(file_->dataOffset + offset, out, bytes);
    // The file is interleaved, so a planar read goes through a zero-filled buffer. After a short
    // read the missing samples come out as silence, in regions still laid out for the full
    // request.
    std::vector<int16_t> tmp(bytes / 2);
    const uint32_t got = file_->ReadRaw(file_->dataOffset + offset, tmp.data(), bytes);
    if (got == 0) return 0;
    auto* dst = static_cast<int16_t*>(out);
    const uint32_t share = bytes / ch;
    for (uint32_t i = 0; i < ch; ++i) {
        SND_ExtractChannel16(dst, tmp.data(), share, i, ch);
        // Moves on by whole samples: 400 bytes of stereo give shares of 200, so channel 1 starts
        // 100 samples into the output.
        dst += (share & ~1u) / 2;
    }
    return got;
}

// The byte count covers all channels, which must not be 0. Eight bytes of stereo hold two frames,
// and L0 L1 R0 R1 becomes L0 R0 L1 R1.
void SND_PlanarToInterleaved(int16_t* dst, const int16_t* src, uint32_t bytes, uint32_t channels) {
    const uint32_t frames = bytes / 2 / channels;
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i) dst[i * channels + c] = src[c * frames + i];
}

// The source must hold channels times as many samples as are written. Channel 1 of stereo takes
// source samples 1, 3, 5 and so on.
void SND_ExtractChannel16(int16_t* dst, const int16_t* src, uint32_t bytes, uint32_t channel, uint32_t channels) {
    for (uint32_t i = 0; i < bytes / 2; ++i) dst[i] = src[i * channels + channel];
}

SoundFile::~SoundFile() { CloseStream(); }

bool SoundFile::EnsureOpen() {
    std::lock_guard<std::recursive_mutex> g(streamLock_);
    if (Prefetched()) return true;  // reads past the copy open the entry for themselves
    if (stream_) return true;
    big::Interface* big = big::GetInterface();
    // A failed open leaves the pointer null, so the next call tries again.
    if (!big || key == 0 || !big->OpenEntry(key, &stream_, big::kEntryRegion)) stream_ = nullptr;
    return stream_ != nullptr;
}

// The lock keeps the stream from being released while ReadRaw is using it. A repeated call does
// nothing.
void SoundFile::CloseStream() {
    std::lock_guard<std::recursive_mutex> g(streamLock_);
    if (!stream_) return;
    if (big::Interface* big = big::GetInterface()) big->ReleaseStream(stream_);
    stream_ = nullptr;
}

uint32_t SoundFile::ReadRaw(uint32_t offset, void* out, uint32_t bytes) const {
    // The copy must cover the whole range; otherwise the full read goes to the entry. With a copy
    // of 65,536 bytes, 1,000 bytes at 65,000 end at 66,000 and are not served from it. The local
    // pointer keeps the buffer alive if another thread replaces the copy meanwhile.
    if (const Copy copy = Prefetched(); copy && uint64_t(offset) + bytes <= copy->size()) {
        if (bytes) std::memcpy(out, copy->data() + offset, bytes);
        return bytes;
    }
    // Held over seek and read together, since the stream has a single position that another reader
    // could move in between.
    std::lock_guard<std::recursive_mutex> g(streamLock_);
    if (stream_) return stream_->SeekAbsolute(offset) ? stream_->Read(out, bytes) : 0;
    return ReadEntry(key, offset, out, bytes);
}

uint32_t SoundFile::ReadEntry(uint32_t key, uint32_t offset, void* out, uint32_t bytes) {
    EntryStream s(key);
    if (!s.get() || !s.get()->SeekAbsolute(offset)) return 0;
    return s.get()->Read(out, bytes);
}

bool SoundFile::HasPrefetchedHead(uint32_t bytes) const {
    const Copy copy = Prefetched();
    if (!copy) return false;
    // A copy that ends inside the header covers no samples; the comparison keeps the unsigned
    // difference from wrapping.
    const uint64_t covered = copy->size() > dataOffset ? copy->size() - dataOffset : 0;
    // PCM needs the requested bytes, or all the samples if the file has fewer. With samples from
    // 100 and a copy of 5,100 bytes, 5,000 are covered, enough for a request of 4,000.
    return formatTag != 1 ? covered > 0 : covered >= std::min(bytes, dataSize);
}

uint32_t SoundFile::Read(uint32_t offset, void* out, uint32_t bytes, bool interleave) {
    return decoder ? decoder->Read(offset, out, bytes, interleave) : 0;
}

bool SND_LoadWaveHeader(SoundFile& file, uint32_t key) {
    file.key = key;
    EntryStream s(key);
    if (!s.get()) return false;
    // The header lies within the entry's first 102,400 bytes.
    const uint32_t size = std::min<uint32_t>(s.get()->GetSize(), WaveFile::kHeaderLimit);
    std::vector<uint8_t> head(size);
    // A shorter entry is read whole, but fewer bytes than the computed size refuse the file. The
    // header is then parsed from memory, bounded by what was read.
    if (s.get()->Read(head.data(), size) != size) return false;
    MemoryStream mem(head.data(), size);
    StreamReader reader(&mem);
    return WaveFile::ReadHeader(file, reader);
}

}  // namespace snd
