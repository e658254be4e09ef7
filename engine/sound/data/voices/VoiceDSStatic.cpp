/*
 * Plays a fully decoded wave through DirectSound from mono 16-bit buffers, one per channel. The
 * data object splits the interleaved samples into static buffers on prefetch, and a bound voice
 * takes one slot per channel from the system and moves all of them together. The first
 * RestartSegments call turns a voice into a playlist player: ring_ then supplies filling and
 * position, while seeking and emulation do nothing. Outside that mode a voice can give its buffers
 * back and keep only a frame position, then take buffers again and go on from it.
 */
#include "sound/data/voices/VoiceDSStatic.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sound/data/SoundLinks.h"
#include "sound/system/SoundFile.h"

namespace snd {

// ---- the data ----

WaveDataDS::~WaveDataDS() { ReleaseStatic(); }

// Drops the reference held on each buffer and empties the list, so a second call finds nothing to
// release. Upload uses it both to start afresh and to undo a partial upload.
void WaveDataDS::ReleaseStatic() {
    for (ds::IDirectSoundBuffer* b : buffers_)
        if (b) b->Release();
    buffers_.clear();
    uploaded_ = 0;
}

void WaveDataDS::DropBuffer() {
    ReleaseStatic();
    DSWaveData::DropBuffer();
}

void WaveDataDS::Unload() {
    DropBuffer();
    DSWaveData::Unload();
}

// The base's 16 bytes with the sound file, and the two words of this kind.
uint32_t WaveDataDS::GetMemorySize(bool withChildren) const { return SoundData::GetMemorySize(withChildren) + 8; }

int32_t WaveDataDS::Prefetch() {
    if (dataFlags & kDataPrefetched) return 0;
    const SoundFile* f = GetSoundFile();
    auto* system = dynamic_cast<SoundSystemDS*>(SND_GetSystem());
    if (!f || f->IsStreamed() || !system) return SoundData::Prefetch();
    // Set before the upload is tried, so StaticBuffer does not repeat a refused upload on each
    // call; it finds buffers_ empty and returns null.
    dataFlags |= kDataPrefetched;
    if (Samples().empty()) return 0;
    Upload(*system);
    return 1;
}

// The decoded samples are whole frames: channel c is every channel-th one.
void WaveDataDS::Upload(SoundSystemDS& system) {
    ReleaseStatic();
    const SoundFile* f = GetSoundFile();
    const std::vector<int16_t>& s = Samples();
    if (!f || f->channels == 0 || !system.Device() || s.empty()) return;
    const uint32_t channels = f->channels;
    // Integer division drops an incomplete last frame: 9 samples in stereo give 4 frames, so 8
    // bytes per channel.
    const uint32_t frames = uint32_t(s.size() / channels);
    const uint32_t perChannel = frames * 2;
    if (perChannel == 0) return;
    // One 16-bit channel has a block of 2 bytes, so the byte rate is twice the sample rate: 44100
    // Hz gives 88200.
    const xa::WAVEFORMATEX wf{xa::kFormatPcm, 1, f->samplesPerSec, f->samplesPerSec * 2, 2, 16, 0};
    const ds::DSBUFFERDESC d{sizeof(ds::DSBUFFERDESC), system.VoiceBufferFlags(), perChannel, &wf};
    for (uint32_t c = 0; c < channels; ++c) {
        ds::IDirectSoundBuffer* b = nullptr;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (system.Device()->CreateSoundBuffer(&d, &b, nullptr) != ds::kOk || !b ||
            b->Lock(0, perChannel, &p1, &n1, &p2, &n2, 0) != ds::kOk) {
            // This buffer is not in buffers_ yet and needs its own release; ReleaseStatic then
            // takes back the earlier channels. The list thus ends up with every channel or none.
            if (b) b->Release();
            ReleaseStatic();
            return;
        }
        auto* out = static_cast<int16_t*>(p1);
        // For stereo, channel 1 takes samples 1, 3, 5 and so on. A lock of the whole buffer from
        // offset 0 does not wrap, so the first region holds it all. The index is widened to size_t
        // before the multiplication.
        for (uint32_t i = 0; i < n1 / 2 && i < frames; ++i) out[i] = s[size_t(i) * channels + c];
        b->Unlock(p1, n1, p2, n2);
        buffers_.push_back(b);
        uploaded_ += perChannel;
    }
    // The device gives its buffers back through the data before it goes.
    system_ = &system;
    system.KeepData(this);
}

ds::IDirectSoundBuffer* WaveDataDS::StaticBuffer(uint32_t channel) {
    if (!(dataFlags & kDataPrefetched)) Prefetch();
    return channel < buffers_.size() ? buffers_[channel] : nullptr;
}

// ---- the voice ----

VoiceDSStatic::~VoiceDSStatic() {
    UnregisterStream();
    // The timer may be filling it: its list's lock waits for that.
    if (system_ && streamRecord) std::scoped_lock l(system_->StreamLists().Lock(1));
}

bool VoiceDSStatic::Bind(SoundSystem& system, SoundData& d) {
    // The kind is checked here because AttachStaticBuffers casts the data without checking.
    if (!dynamic_cast<WaveDataDS*>(&d) || !VoiceDS::Bind(system, d)) return false;
    data = &d;
    return AttachStaticBuffers();
}

ds::IDirectSoundBuffer* VoiceDSStatic::DataBuffer(uint32_t channel) {
    // The rings hold sound of their own, so there is no static buffer to offer in playlist mode.
    if (playlist_) return nullptr;
    auto* wave = dynamic_cast<WaveDataDS*>(data);
    return wave ? wave->StaticBuffer(channel) : nullptr;
}

bool VoiceDSStatic::AttachStaticBuffers() {
    for (uint32_t c = 0; c < channelCount; ++c)
        if (!system_->AcquireVoiceSlot(*this, c, nullptr)) {
            // One refused channel gives back the others too, so a failed bind keeps no partial
            // set.
            StopAndReleaseVoices();
            return false;
        }
    auto* wave = static_cast<WaveDataDS*>(data);
    // The upload total covers all channels: 176400 bytes in stereo are 88200 for each. With
    // nothing uploaded this is 0, and SetPosition then clamps to byte 0.
    bufferBytes_ = channelCount ? wave->UploadedBytes() / channelCount : 0;
    SetFrequencyAll(sampleRate);
    SetPosition(0);
    return true;
}

bool VoiceDSStatic::CreatePlaylistBuffers() {
    if (!system_ || !system_->Device()) return false;
    bufferBytes_ = ring_.RingBytes();
    if (!ring_.Create(*this, *system_, kPlaylistRate)) {
        bufferBytes_ = 0;
        return false;
    }
    emulated = 0;
    SetVolumeAll(0);
    SetPanAll(0);
    return true;
}

// Returns 0 only when the rings cannot be made. The static duplicates are already released by
// then, but playlist_ stays false, so the next call tries to make the rings again.
int32_t VoiceDSStatic::RestartSegments(int32_t prime) {
    if (!playlist_) {
        // The static duplicates go back; the rings take their place.
        StopAndReleaseVoices();
        if (!CreatePlaylistBuffers()) return 0;
        playlist_ = true;
    }
    // Out of the timer's lists while the ring is primed: the timer takes a
    // list's lock under the mixer's, and priming asks the buffers for the
    // mixer's.
    const bool listed = streamRecord && streamRecord->kind != 0;
    UnregisterStream();
    for (SegmentMap& m : streamRecord->markers) m.Reset();
    // A primed ring plays the lists from their start, as the stream's does.
    if (prime) ResetSegmentCursor();
    if (prime) ring_.Prime(*this, 0, true);
    // Only a voice that was listed goes back; one not yet started is listed by StartVoice.
    if (listed) RegisterStream(1);
    return 1;
}

void VoiceDSStatic::FillStream() {
    if (playlist_) ring_.Fill(*this);
}

void VoiceDSStatic::SetPosition(int64_t bytes) {
    // Clearing the low bit keeps the offset on a whole 16-bit sample. With 1000 buffer bytes, a
    // request for 1501 becomes 1500, is limited to 998 and gives frame 499.
    bytes &= ~int64_t(1);
    if (bytes < 0) bytes = 0;
    const int64_t last = bufferBytes_ >= 2 ? int64_t(bufferBytes_) - 2 : 0;
    const uint32_t at = uint32_t(std::min(bytes, last));
    for (DSVoice& v : voices) {
        v.position = at;
        v.emulatedPosition = at / 2;
        ds::IDirectSoundBuffer* b = v.Buffer();
        if (!b) {
            // Without a buffer the offset stays in v.position, marked as not yet applied.
            v.dirty |= kVoicePositionDirty;
            continue;
        }
        uint32_t cursor = 0;
        b->GetCurrentPosition(&cursor, nullptr);
        if (cursor != at) b->SetCurrentPosition(at);
        v.dirty &= ~kVoicePositionDirty;
    }
}

void VoiceDSStatic::StartVoice(int32_t loop) {
    if (playlist_) {
        // A full playlist list plays nothing.
        if (!RegisterStream(1)) return;
        // A ring is refilled behind its cursor, so its buffers must loop whatever the caller asked
        // for.
        loop = 1;
    }
    if (emulated) {
        // An emulated voice has no buffers to play; the first voice's state alone records that it
        // runs and whether it loops.
        if (!voices.empty()) voices[0].state = kVoiceStatePlaying | (loop ? kVoiceStateLooping : 0);
        return;
    }
    for (DSVoice& v : voices)
        if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Play(0, 0, loop ? ds::kPlayLooping : 0);
}

void VoiceDSStatic::Stop() {
    VoiceDS::Stop();
    // The next start plays from the beginning (a playlist's rings were
    // primed again by the stop).
    if (!playlist_) SetPosition(0);
}

void VoiceDSStatic::SeekSeconds(float seconds) {
    if (sampleRate == 0 || playlist_) return;
    const SoundFile* f = GetFormat();
    const float length = f ? float(f->FrameCount()) / float(sampleRate) : 0.0f;
    const float t = std::clamp(seconds, 0.0f, length);
    // Two bytes per frame: 1.5 seconds at 44100 Hz is frame 66150, byte 132300. A seek to the very
    // end lands on the last sample, as SetPosition stops there.
    SetPosition(int64_t(float(sampleRate) * t) * 2);
}

int64_t VoiceDSStatic::GetPositionSamples(bool raw) {
    if (playlist_) return ring_.Position(*this, raw);
    if (voices.empty()) return -1;
    if (emulated) return voices[0].emulatedPosition;
    ds::IDirectSoundBuffer* b = voices[0].Buffer();
    if (!b) return -1;
    uint32_t play = 0;
    b->GetCurrentPosition(&play, nullptr);
    return play / 2;
}

void VoiceDSStatic::SetEmulated(int32_t on) {
    if ((on != 0) == (emulated != 0) || voices.empty() || playlist_) return;
    DSVoice& first = voices[0];
    if (on) {
        uint32_t status = 0, cursor = 0;
        // The cursor must be read before the buffers are stopped and handed back, as it is the
        // position emulation goes on from.
        if (ds::IDirectSoundBuffer* b = first.Buffer()) {
            b->GetStatus(&status);
            b->GetCurrentPosition(&cursor, nullptr);
        }
        for (DSVoice& v : voices)
            if (ds::IDirectSoundBuffer* b = v.Buffer()) {
                b->Stop();
                SyncFromBuffer(v);
            }
        const SoundFile* f = GetFormat();
        emulatedLength = f ? f->FrameCount() : 0;
        first.emulatedPosition = cursor / 2;
        first.state = playState == kPlaying ? kVoiceStatePlaying | (looping ? kVoiceStateLooping : 0) : 0;
        system_->ReleaseInstanceVoices(*this, false);
        emulated = 1;
        return;
    }
    emulated = 0;
    // The playing flag and the frame are saved first: the state is cleared just below, and
    // SetPosition rewrites emulatedPosition.
    const bool wasPlaying = (first.state & kVoiceStatePlaying) != 0;
    const uint32_t frame = first.emulatedPosition;
    first.state = 0;
    for (uint32_t c = 0; c < channelCount; ++c) {
        if (!system_->AcquireVoiceSlot(*this, c, nullptr)) {
            StopAndReleaseVoices();
            return;
        }
    }
    SetPosition(int64_t(frame) * 2);
    if (playState == kPlaying && wasPlaying) StartVoice(looping);
}

SoundData* SND_CreateWaveDataDS(uint32_t kind) { return new WaveDataDS(kind); }
SoundInstance* SND_CreateStaticInstanceDS() { return new VoiceDSStatic; }

}  // namespace snd
