#include "sound/data/voices/VoiceDSStream.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "sound/data/SoundLinks.h"
#include "sound/system/SoundFile.h"

namespace snd {

VoiceDSStream::~VoiceDSStream() {
    UnregisterStream();
    // The timer may be filling it: its list's lock waits for that.
    if (system_ && streamRecord) std::scoped_lock l(system_->StreamLists().Lock(2));
}

bool VoiceDSStream::Bind(SoundSystem& system, SoundData& d) {
    if (!dynamic_cast<DSWaveData*>(&d) || !VoiceDS::Bind(system, d)) return false;
    data = &d;
    const xa::WAVEFORMATEX wf{xa::kFormatPcm, 1, sampleRate, sampleRate * 2, 2, 16, 0};
    const ds::DSBUFFERDESC desc{sizeof(ds::DSBUFFERDESC), system_->VoiceBufferFlags() | ds::kGetCurrentPosition2,
                                kRingBytes, &wf};
    if (!system_->Device()) return false;
    for (uint32_t c = 0; c < channelCount; ++c) {
        ds::IDirectSoundBuffer* b = nullptr;
        if (system_->Device()->CreateSoundBuffer(&desc, &b, nullptr) != ds::kOk || !b ||
            !system_->AcquireVoiceSlot(*this, c, b)) {
            if (b && !(c < voices.size() && voices[c].Buffer() == b)) b->Release();
            StopAndReleaseVoices();
            return false;
        }
    }
    staging_.assign(channelCount, std::vector<int16_t>(kRingBytes / 2, 0));
    streamRecord = new DSStreamRecord;
    streamRecord->markers.resize(kSegments);
    for (SegmentMap& m : streamRecord->markers) m.Alloc(kMapCapacity);
    SetFrequencyAll(sampleRate);
    Rewind();
    return true;
}

void VoiceDSStream::Rewind() {
    LockSegments();
    ended_ = false;
    for (SegmentMap& m : streamRecord->markers) m.Reset();
    Prime(0);
    UnlockSegments();
}

void VoiceDSStream::Prime(uint32_t offset) {
    DSStreamRecord& r = *streamRecord;
    r.lastPlayPos = r.writePos = r.playedSamples = 0;
    r.endState = 0;
    r.remaining = 0;
    // Decoded data: whole 16-bit samples of one channel.
    offset &= ~1u;
    r.residentPos = offset;
    startSample_ = offset / 2;
    primedSamples_ = 0;
    ended_ = !FillSegment() || r.endState != 0;
    if (!ended_) primedSamples_ = kSegmentBytes / 2;
    // The whole ring from its start: the primed segment and silence.
    for (uint32_t c = 0; c < channelCount; ++c) {
        ds::IDirectSoundBuffer* b = voices[c].Buffer();
        if (!b) continue;
        b->SetCurrentPosition(0);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (b->Lock(0, kRingBytes, &p1, &n1, &p2, &n2, 0) != ds::kOk) continue;
        std::memcpy(p1, staging_[c].data(), std::min<uint32_t>(n1, kRingBytes));
        b->Unlock(p1, n1, p2, n2);
    }
}

bool VoiceDSStream::FillSegment() {
    DSStreamRecord& r = *streamRecord;
    const uint32_t at = r.writePos;
    std::vector<int16_t> block(size_t(kSegmentBytes / 2) * channelCount);
    if (!FillStreamBuffer(block.data(), kSegmentBytes, false)) return false;
    const uint32_t frames = kSegmentBytes / 2;
    for (uint32_t c = 0; c < channelCount; ++c) {
        std::vector<int16_t>& s = staging_[c];
        for (uint32_t i = 0; i < frames; ++i) s[(at / 2 + i) % s.size()] = block[size_t(i) * channelCount + c];
        ds::IDirectSoundBuffer* b = voices[c].Buffer();
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (!b || b->Lock(at, kSegmentBytes, &p1, &n1, &p2, &n2, 0) != ds::kOk) continue;
        std::memcpy(p1, s.data() + at / 2, n1);
        if (p2) std::memcpy(p2, s.data(), n2);
        b->Unlock(p1, n1, p2, n2);
    }
    return true;
}

void VoiceDSStream::FillStream() {
    uint32_t cursor = 0;
    if (!streamRecord || !PlayCursor(&cursor)) return;
    const uint32_t w = streamRecord->writePos;
    const uint32_t elapsed = cursor >= w ? cursor - w : cursor + kRingBytes - w;
    if (elapsed >= kSegmentBytes && FillSegment() && streamRecord->endState) ended_ = true;
}

void VoiceDSStream::StartVoice(int32_t) {
    if (emulated) {
        if (!voices.empty()) voices[0].state = kVoiceStatePlaying | kVoiceStateLooping;
        return;
    }
    for (DSVoice& v : voices)
        if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Play(0, 0, ds::kPlayLooping);
    // A full stream list leaves the voice stopped.
    if (!RegisterStream(2))
        for (DSVoice& v : voices)
            if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Stop();
}

void VoiceDSStream::Stop() {
    UnregisterStream();
    VoiceDS::Stop();
    Rewind();
    if (emulated && !voices.empty()) voices[0].state = 0;
}

void VoiceDSStream::SeekSeconds(float seconds) {
    if (voices.empty() || !voices[0].Buffer() || sampleRate == 0) return;
    const SoundFile* f = GetFormat();
    const float length = f ? float(f->FrameCount()) / float(sampleRate) : 0.0f;
    const float t = std::clamp(seconds, 0.0f, length);
    LockSegments();
    uint32_t status = 0;
    voices[0].Buffer()->GetStatus(&status);
    for (DSVoice& v : voices)
        if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Stop();
    for (SegmentMap& m : streamRecord->markers) m.Reset();
    Prime(uint32_t(float(sampleRate) * t) * 2);
    UnlockSegments();
    if (status & ds::kStatusPlaying)
        for (DSVoice& v : voices)
            if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Play(0, 0, ds::kPlayLooping);
}

int64_t VoiceDSStream::GetPositionSamples(bool raw) {
    DSStreamRecord* r = streamRecord;
    if (!r || voices.empty()) return raw ? 0 : -1;
    uint32_t cursor = 0;
    const bool known = PlayCursor(&cursor);
    if (!raw) {
        if (!known) return 0;
        const uint32_t segment = cursor / kSegmentBytes, offset = cursor % kSegmentBytes;
        const SegmentMap::Entry* e = segment < r->markers.size() ? r->markers[segment].Find(offset) : nullptr;
        if (!e || e->position < 0) return -1;
        return int64_t(e->position) + (int64_t(offset) - e->offset) / 2;
    }
    if (known) {
        const uint32_t d = cursor >= r->lastPlayPos ? cursor - r->lastPlayPos : kRingBytes - r->lastPlayPos + cursor;
        r->playedSamples += d / 2;
        r->lastPlayPos = cursor;
    }
    if (r->playedSamples < primedSamples_) return startSample_;
    return int64_t(r->playedSamples) + startSample_ - primedSamples_;
}

SoundInstance* SND_CreateStreamInstanceDS() { return new VoiceDSStream; }

}  // namespace snd
