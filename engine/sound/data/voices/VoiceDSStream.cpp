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
    if (!ring_.Create(*this, *system_, sampleRate)) return false;
    Rewind();
    return true;
}

// Called only while the voice is out of the timer's lists (before its first
// start, after a stop), so nothing else reads its ring: the list's lock is
// not taken, as the timer takes it under the mixer's and a buffer here asks
// for the mixer's.
void VoiceDSStream::Rewind() {
    ended_ = false;
    ResetSegmentCursor();
    for (SegmentMap& m : streamRecord->markers) m.Reset();
    Prime(0);
}

void VoiceDSStream::FillStream() {
    if (ring_.Fill(*this)) ended_ = true;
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

int32_t VoiceDSStream::RestartSegments(int32_t prime) {
    if (!streamRecord || streamRecord->kind != 0) return 1;
    if (prime) Rewind();
    return 1;
}

void VoiceDSStream::SeekSeconds(float seconds) {
    if (voices.empty() || !voices[0].Buffer() || sampleRate == 0) return;
    const SoundFile* f = GetFormat();
    const float length = f ? float(f->FrameCount()) / float(sampleRate) : 0.0f;
    const float t = std::clamp(seconds, 0.0f, length);
    // Out of the timer's lists while the ring is primed again (see Rewind).
    const bool listed = streamRecord && streamRecord->kind != 0;
    UnregisterStream();
    uint32_t status = 0;
    voices[0].Buffer()->GetStatus(&status);
    for (DSVoice& v : voices)
        if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Stop();
    for (SegmentMap& m : streamRecord->markers) m.Reset();
    Prime(uint32_t(float(sampleRate) * t) * 2);
    if (listed) RegisterStream(2);
    if (status & ds::kStatusPlaying)
        for (DSVoice& v : voices)
            if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Play(0, 0, ds::kPlayLooping);
}

int64_t VoiceDSStream::GetPositionSamples(bool raw) { return ring_.Position(*this, raw); }

SoundInstance* SND_CreateStreamInstanceDS() { return new VoiceDSStream; }

}  // namespace snd
