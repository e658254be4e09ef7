#pragma once

// A key-addressed wave file: what its header says (format, sample count,
// cues, where the samples are) and the decoder that turns its data into
// 16-bit samples. The file itself is opened through the big-file service
// when samples are read and closed again.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Stream;
class StreamReader;

namespace snd {

class SoundFile;

struct CuePoint {
    uint32_t name = 0;
    uint32_t position = 0;
    uint32_t sampleLength = 0;
    char label[4] = {};
    uint32_t labelNumber = 0;
};

// The label's four characters as one little-endian word, as scripts and
// transitions name a marker.
inline uint32_t SND_LabelWord(const CuePoint& c) {
    return uint32_t(uint8_t(c.label[0])) | uint32_t(uint8_t(c.label[1])) << 8 | uint32_t(uint8_t(c.label[2])) << 16 |
           uint32_t(uint8_t(c.label[3])) << 24;
}

// Decoders: from a byte offset of decoded 16-bit data, into out.
class SoundDecoder {
public:
    // Decoder flags: 1 streamed, 8 resident.
    static constexpr uint32_t kStreamed = 0x1;
    static constexpr uint32_t kResident = 0x8;

    virtual ~SoundDecoder() = default;
    // Reads what it needs of the header's stream; false refuses the file.
    virtual bool Init(SoundFile& file, StreamReader& reader) = 0;
    // Bytes of decoded 16-bit samples.
    virtual uint32_t DecodedSize() const = 0;
    // Decoded bytes from offset (counted over all channels) into out,
    // interleaved or planar (channel i in the i-th of equal regions);
    // answers the bytes written.
    virtual uint32_t Read(uint32_t offset, void* out, uint32_t bytes, bool interleave = true) = 0;
    virtual uint32_t GetMemoryFootprint() const = 0;
    // Bytes of one decoding unit per channel.
    virtual uint32_t GetGranule() const { return 2; }
    virtual void SetFlags(uint32_t set, uint32_t clear) { flags = (flags | set) & ~clear; }
    uint32_t flags = 0;
};

// Interleaved 16-bit samples read straight from the file.
class PcmDecoder : public SoundDecoder {
public:
    bool Init(SoundFile& file, StreamReader& reader) override;
    uint32_t DecodedSize() const override;
    uint32_t Read(uint32_t offset, void* out, uint32_t bytes, bool interleave = true) override;
    uint32_t GetMemoryFootprint() const override { return 12; }

private:
    SoundFile* file_ = nullptr;
};

// Planar regions (each bytes / channels long) to interleaved 16-bit samples.
void SND_PlanarToInterleaved(int16_t* dst, const int16_t* src, uint32_t bytes, uint32_t channels);
// One channel of interleaved 16-bit samples into dst (bytes of dst).
void SND_ExtractChannel16(int16_t* dst, const int16_t* src, uint32_t bytes, uint32_t channel, uint32_t channels);

// The decoder of a format tag: 1 PCM, 0x3156 Vorbis, 0x5050 ADPCM; null
// for any other.
std::unique_ptr<SoundDecoder> SND_CreateDecoder(uint16_t formatTag, SoundFile& file);
std::unique_ptr<SoundDecoder> SND_CreateAdpcmDecoder(SoundFile& file);
std::unique_ptr<SoundDecoder> SND_CreateVorbisDecoder(SoundFile& file);

class SoundFile {
public:
    static constexpr uint32_t kMultiChannel = 0x1;
    // Bit 0 of the stream flags word: played as a stream.
    static constexpr uint32_t kStreamFlag = 0x1;

    bool IsStreamed() const { return (engineInfo[2] & kStreamFlag) != 0; }
    uint32_t BlockAlign() const { return uint32_t(channels) * 2; }
    uint32_t FrameCount() const { return channels ? length / BlockAlign() : 0; }
    // Bytes of the file from offset (absolute in the entry) into out;
    // answers the bytes read. Without an open stream the entry is opened
    // and closed around the read.
    uint32_t ReadRaw(uint32_t offset, void* out, uint32_t bytes) const;
    // The same through a stream of its own, whatever another thread does
    // with the file's stream.
    static uint32_t ReadEntry(uint32_t key, uint32_t offset, void* out, uint32_t bytes);
    // Keeps the entry open for a run of reads, and closes it.
    bool EnsureOpen();
    void CloseStream();
    // Decoded bytes through the decoder.
    uint32_t Read(uint32_t offset, void* out, uint32_t bytes, bool interleave = true);
    ~SoundFile();

    uint32_t key = 0;
    std::unique_ptr<SoundDecoder> decoder;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t channelMask = 0;
    std::vector<CuePoint> cues;
    std::vector<uint16_t> cueOrder;
    // The cue at slot k of the position order; null past the order or for
    // an index outside the cues.
    const CuePoint* CueInOrder(size_t k) const {
        const size_t i = k < cueOrder.size() ? cueOrder[k] : cues.size();
        return i < cues.size() ? &cues[i] : nullptr;
    }
    // The first slot of the position order at or after a sample position
    // (the order's size when none).
    size_t FirstCueAtOrAfter(uint32_t position) const;
    uint32_t dataSize = 0;
    uint32_t dataOffset = 0;
    uint32_t fileFlags = 0;
    uint32_t engineInfo[4] = {};
    uint32_t sampleCount = 0;
    uint32_t length = 0;
    // The prefetched copy of the entry's first bytes: reads it covers are
    // served from it, never from the disk. The prefetch cache hands it
    // over on the game thread while the stream thread reads.
    using Copy = std::shared_ptr<const std::vector<uint8_t>>;
    void SetPrefetched(Copy copy) { prefetched_.store(std::move(copy), std::memory_order_release); }
    Copy Prefetched() const { return prefetched_.load(std::memory_order_acquire); }
    // Whether the copy holds the first bytes decoded bytes of the samples
    // (PCM only; a compressed file's head decodes from memory all the same).
    bool HasPrefetchedHead(uint32_t bytes) const;

private:
    std::atomic<Copy> prefetched_;
    mutable std::recursive_mutex streamLock_;
    Stream* stream_ = nullptr;
};

// Reads the header of the entry under the file's key (at most its first
// 102,400 bytes) and makes its decoder; false on any failure.
bool SND_LoadWaveHeader(SoundFile& file, uint32_t key);

}  // namespace snd
