#pragma once

// The DirectSound output's resident wave sound: its data uploads the whole
// decoded sound once, one mono 16-bit buffer per channel at the file's
// rate (its prefetch), and each voice plays duplicates of those buffers,
// one per channel, moved and started together. A stereo sound's two
// channels reach both speakers alike, as on the XAudio2 output.

#include <cstdint>
#include <vector>

#include "sound/data/voices/DSRing.h"
#include "sound/system/DirectSoundOutput.h"

namespace snd {

class WaveDataDS : public DSWaveData {
public:
    explicit WaveDataDS(uint32_t kind) : DSWaveData(kind) {}
    ~WaveDataDS() override;
    // Non-zero once the static buffers are tried (even when the device
    // refused them); a streamed file goes to the prefetch cache.
    int32_t Prefetch() override;
    void Unload() override;
    void DropBuffer() override;
    uint32_t GetMemorySize(bool withChildren) const override;
    // The static buffer of a channel, uploaded on first use; null without one.
    ds::IDirectSoundBuffer* StaticBuffer(uint32_t channel);
    uint32_t UploadedBytes() const { return uploaded_; }
    uint32_t StaticBufferCount() const { return uint32_t(buffers_.size()); }

private:
    void Upload(SoundSystemDS& system);
    void ReleaseStatic();
    std::vector<ds::IDirectSoundBuffer*> buffers_;
    uint32_t uploaded_ = 0;
};

// Given a playlist (its first segment list), it switches for good to
// per-channel rings at 48000 Hz that the output's timer fills from the
// lists, in the playlist service list.
class VoiceDSStatic : public VoiceDS {
public:
    static constexpr uint32_t kPlaylistRate = 48000, kPlaylistSegmentBytes = 12000, kPlaylistSegments = 8;
    static constexpr uint16_t kPlaylistMapCapacity = 16;
    ~VoiceDSStatic() override;
    bool Bind(SoundSystem& system, SoundData& data) override;
    void Stop() override;
    void SeekSeconds(float seconds) override;
    // Outside playlist mode channel 0's play cursor; in it, as a stream's.
    int64_t GetPositionSamples(bool raw) override;
    // On: the buffers stop and go back to the pool, the play cursor runs on
    // the frame clock; off: duplicates again, on from the kept cursor.
    // Nothing in playlist mode.
    void SetEmulated(int32_t on) override;
    void StartVoice(int32_t loop) override;
    void FillStream() override;
    // The first list makes the rings; each restart primes them from the lists.
    int32_t RestartSegments(int32_t prime) override;
    uint32_t GetRingBytes() const override { return bufferBytes_; }
    uint32_t GetBlockBytes() const override { return bufferBytes_ ? kPlaylistSegmentBytes : 0; }
    ds::IDirectSoundBuffer* DataBuffer(uint32_t channel) override;
    // Every channel to the byte (made even, within 0..buffer bytes - 2).
    void SetPosition(int64_t bytes);
    uint32_t BufferBytes() const { return bufferBytes_; }
    bool PlaylistMode() const { return playlist_; }

private:
    bool AttachStaticBuffers();
    bool CreatePlaylistBuffers();
    uint32_t bufferBytes_ = 0;  // per channel
    bool playlist_ = false;
    DSRing ring_{kPlaylistSegmentBytes, kPlaylistSegments, kPlaylistMapCapacity};
};

}  // namespace snd
