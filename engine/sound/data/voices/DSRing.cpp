/*
 * Streams decoded samples into looping DirectSound buffers, one mono buffer per channel. Create
 * builds the buffers, the staging copies and the stream record, and must succeed before Prime,
 * which rewinds the record and writes the first segment. Fill then compares the play cursor with
 * the record's write position and has FillSegment pull one more interleaved segment from the
 * voice, split it by channel and copy it out. Position reads the same cursor, either through the
 * segment maps or as a running count of played samples.
 */
#include "sound/data/voices/DSRing.h"

#include <algorithm>
#include <cstring>

namespace snd {

bool DSRing::Create(VoiceDS& v, SoundSystemDS& system, uint32_t rate) {
    const uint32_t ring = RingBytes();
    const xa::WAVEFORMATEX wf{xa::kFormatPcm, 1, rate, rate * 2, 2, 16, 0};
    const ds::DSBUFFERDESC desc{sizeof(ds::DSBUFFERDESC), system.VoiceBufferFlags() | ds::kGetCurrentPosition2, ring,
                                &wf};
    if (!system.Device()) return false;
    for (uint32_t c = 0; c < v.channelCount; ++c) {
        ds::IDirectSoundBuffer* b = nullptr;
        if (system.Device()->CreateSoundBuffer(&desc, &b, nullptr) != ds::kOk || !b ||
            !system.AcquireVoiceSlot(v, c, b)) {
            // A buffer already held by its voice slot is left to StopAndReleaseVoices; releasing
            // it here too would drop its reference twice.
            if (b && !(c < v.voices.size() && v.voices[c].Buffer() == b)) b->Release();
            v.StopAndReleaseVoices();
            return false;
        }
    }
    staging_.assign(v.channelCount, std::vector<int16_t>(ring / 2, 0));
    delete v.streamRecord;
    v.streamRecord = new DSStreamRecord;
    v.streamRecord->markers.resize(segments_);
    for (SegmentMap& m : v.streamRecord->markers) m.Alloc(mapCapacity_);
    v.SetFrequencyAll(rate);
    return true;
}

bool DSRing::Prime(VoiceDS& v, uint32_t offset, bool fromStart) {
    DSStreamRecord& r = *v.streamRecord;
    r.lastPlayPos = r.writePos = r.playedSamples = 0;
    r.endState = 0;
    r.remaining = 0;
    // Decoded data: whole 16-bit samples of one channel.
    offset &= ~1u;
    r.residentPos = offset;
    startSample_ = fromStart ? 0 : offset / 2;
    primedSamples_ = 0;
    // Success needs both a filled segment and an end state that is still 0 afterwards. The rings
    // are written below in either case.
    const bool had = FillSegment(v) && r.endState == 0;
    if (had) primedSamples_ = segmentBytes_ / 2;
    // The whole ring from its start: the primed segment and silence.
    const uint32_t ring = RingBytes();
    for (uint32_t c = 0; c < v.channelCount && c < v.voices.size(); ++c) {
        ds::IDirectSoundBuffer* b = v.voices[c].Buffer();
        if (!b) continue;
        b->SetCurrentPosition(0);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (b->Lock(0, ring, &p1, &n1, &p2, &n2, 0) != ds::kOk) continue;
        // A lock of the whole ring from offset 0 cannot wrap, so the first region covers it and
        // the second needs no copy.
        std::memcpy(p1, staging_[c].data(), std::min(n1, ring));
        b->Unlock(p1, n1, p2, n2);
    }
    return had;
}

bool DSRing::FillSegment(VoiceDS& v) {
    DSStreamRecord& r = *v.streamRecord;
    // Read before the source is asked for data, so the segment lands where the write position
    // stood on entry, whatever the source does to the record.
    const uint32_t at = r.writePos;
    std::vector<int16_t> block(size_t(segmentBytes_ / 2) * v.channelCount);
    if (!v.FillStreamBuffer(block.data(), segmentBytes_, false)) return false;
    const uint32_t frames = segmentBytes_ / 2;
    for (uint32_t c = 0; c < v.channelCount && c < staging_.size(); ++c) {
        std::vector<int16_t>& s = staging_[c];
        // Picks one channel out of the interleaved block. With two channels, channel 1 takes block
        // samples 1, 3, 5 and so on.
        for (uint32_t i = 0; i < frames; ++i) s[(at / 2 + i) % s.size()] = block[size_t(i) * v.channelCount + c];
        ds::IDirectSoundBuffer* b = c < v.voices.size() ? v.voices[c].Buffer() : nullptr;
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t n1 = 0, n2 = 0;
        if (!b || b->Lock(at, segmentBytes_, &p1, &n1, &p2, &n2, 0) != ds::kOk) continue;
        std::memcpy(p1, s.data() + at / 2, n1);
        // A second region means the lock ran past the end of the ring, so its data comes from the
        // start of the staging copy.
        if (p2) std::memcpy(p2, s.data(), n2);
        b->Unlock(p1, n1, p2, n2);
    }
    return true;
}

bool DSRing::Fill(VoiceDS& v) {
    uint32_t cursor = 0;
    if (!v.streamRecord || !v.PlayCursor(&cursor)) return false;
    const uint32_t w = v.streamRecord->writePos;
    // Distance the cursor is ahead of the write position, going round the ring. With four segments
    // of 8192 bytes, a write position of 24576 and a cursor at 1000, it is 1000 + 32768 - 24576 =
    // 9192, so a segment is due. Below one segment the cursor is still inside the stretch that
    // would be overwritten.
    const uint32_t elapsed = cursor >= w ? cursor - w : cursor + RingBytes() - w;
    return elapsed >= segmentBytes_ && FillSegment(v) && v.streamRecord->endState;
}

int64_t DSRing::Position(VoiceDS& v, bool raw) {
    DSStreamRecord* r = v.streamRecord;
    if (!r || v.voices.empty()) return raw ? 0 : -1;
    uint32_t cursor = 0;
    const bool known = v.PlayCursor(&cursor);
    if (!raw) {
        if (!known) return 0;
        const uint32_t segment = cursor / segmentBytes_, offset = cursor % segmentBytes_;
        const SegmentMap::Entry* e = segment < r->markers.size() ? r->markers[segment].Find(offset) : nullptr;
        if (!e || e->position < 0) return -1;
        // Offsets are bytes of 16-bit mono data, hence the halving: an entry for sample 10000 at
        // offset 200 puts a cursor at offset 600 on sample 10200.
        return int64_t(e->position) + (int64_t(offset) - e->offset) / 2;
    }
    if (known) {
        const uint32_t ring = RingBytes();
        // Adds the way travelled since the last call: from 32000 to 1000 in a ring of 32768 is
        // 1768 bytes, or 884 samples. Calls must come less than one ring's playing time apart, as
        // a full lap looks the same as no movement.
        const uint32_t d = cursor >= r->lastPlayPos ? cursor - r->lastPlayPos : ring - r->lastPlayPos + cursor;
        r->playedSamples += d / 2;
        r->lastPlayPos = cursor;
    }
    // The result holds at the start sample until the primed count is reached, then rises without a
    // jump: with 4096 primed and a start of 48000, 5000 played samples give 48904.
    if (r->playedSamples < primedSamples_) return startSample_;
    return int64_t(r->playedSamples) + startSample_ - primedSamples_;
}

}  // namespace snd
