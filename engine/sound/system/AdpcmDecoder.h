#pragma once

// The 4-bit ADPCM decoder (format tag 0x5050): rows of one 8-byte frame
// per channel, a frame being a header (predictor index, shift) and 14
// signed 4-bit codes; a seek table of up to 129 rows of channel states
// keeps backward seeks short.

#include <cstdint>
#include <mutex>
#include <vector>

#include "sound/system/SoundFile.h"

namespace snd {

constexpr uint32_t kAdpcmMaxChannels = 14;

struct AdpcmChannel {
    uint32_t frames = 0;
    int16_t history1 = 0;
    int16_t history2 = 0;
};

// One frame into 14 samples; the channel's history moves on. A predictor
// index above 7 is masked (the caller logs it).
void SND_DecodeAdpcmFrame(const uint8_t frame[8], int16_t out[14], AdpcmChannel& channel);

class AdpcmDecoder : public SoundDecoder {
public:
    bool Init(SoundFile& file, StreamReader& reader) override;
    uint32_t DecodedSize() const override;
    uint32_t Read(uint32_t offset, void* out, uint32_t bytes, bool interleave = true) override;
    uint32_t GetMemoryFootprint() const override;
    uint32_t GetGranule() const override { return 28; }
    void SetFlags(uint32_t set, uint32_t clear) override;
    uint32_t SampleCount() const;
    bool HasSeekTable() const { return !seekTable_.empty(); }

private:
    bool SeekToRow(uint32_t target);
    void NoteRow();
    void DecodeRow(const uint8_t* row, int16_t* out, uint32_t stride, uint32_t rowIndexInOut, bool interleave,
                   uint32_t regionSamples);

    SoundFile* file_ = nullptr;
    uint32_t channels_ = 0;
    std::vector<AdpcmChannel> state_;
    std::vector<AdpcmChannel> seekTable_;  // 129 rows of channels_ states
    uint32_t seekInterval_ = 1;
    bool useLock_ = false;
    bool badPredictorLogged_ = false;
    std::mutex mutex_;
};

}  // namespace snd
