#pragma once

// The multi-stream Ogg Vorbis decoder (format tag 0x3156): one mono
// stream per channel, the streams interleaved in blocks of B bytes after a
// table of {B, the length of each stream}; byte p of stream i lies at
// base_i + (p mod B) + (p div B) x B x N.

#include <cstdint>
#include <mutex>
#include <vector>

#include "sound/system/SoundFile.h"

namespace snd {

class VorbisDecoder;

struct VorbisStream {
    uint32_t base = 0;
    uint32_t length = 0;
    void* vorbisFile = nullptr;  // the library's decoder state
    int64_t seekTarget = 0;
    int32_t seekPending = 0;
    uint32_t position = 0;
    int32_t bitstream = 0;
    int64_t decodedAt = -1;  // the sample the library's next read gives
    VorbisDecoder* owner = nullptr;
};

// The library's data-source callbacks over one stream.
size_t SND_VorbisRead(void* buffer, size_t size, size_t count, void* stream);
int SND_VorbisSeek(void* stream, int64_t offset, int whence);
int SND_VorbisClose(void* stream);
long SND_VorbisTell(void* stream);

class VorbisDecoder : public SoundDecoder {
public:
    ~VorbisDecoder() override;
    bool Init(SoundFile& file, StreamReader& reader) override;
    uint32_t DecodedSize() const override;
    uint32_t Read(uint32_t offset, void* out, uint32_t bytes, bool interleave = true) override;
    uint32_t GetMemoryFootprint() const override { return 36 + 738 * uint32_t(streams_.size()); }
    uint32_t SampleCount() const;
    uint32_t BlockSize() const { return blockSize_; }
    uint32_t StreamCount() const { return uint32_t(streams_.size()); }
    uint32_t RawRead(uint32_t offset, void* out, uint32_t bytes) const;

private:
    bool Open();
    void Clear();

    SoundFile* file_ = nullptr;
    uint32_t blockSize_ = 0;
    std::vector<VorbisStream> streams_;
    mutable std::recursive_mutex mutex_;
};

}  // namespace snd
