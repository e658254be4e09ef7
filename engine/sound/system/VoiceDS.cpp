/*
 * Plays instances through DirectSound buffers, one voice per channel, and refills the ring buffers
 * of those that stream. ComputeGains turns the frame's mix into voice values; a value that finds
 * no buffer stays in the voice with a dirty bit until AttachVoiceSlot brings one and ApplyVoice
 * writes it. Streams register in one of two lists, each with its own lock, and Fill walks one list
 * per call. The write side (FillStreamBuffer, MarkEnd) and the play side (TrackStream) meet in the
 * stream record: the first notes where the data ends, the second counts the cursor towards that
 * point and stops the instance.
 */
#include "sound/system/VoiceDS.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Random.h"
#include "sound/data/EaxEffects.h"
#include "sound/system/DirectSoundOutput.h"
#include "sound/system/Levels.h"
#include "sound/system/SoundData.h"
#include "sound/system/SoundFile.h"

namespace snd {

namespace {

// Serves one start: Start clears it after the seek, so a later start of the same instance begins
// without a new random offset.
constexpr uint32_t kRandomStart = 0x1000000;

struct CutOff {
    float hz;
    int32_t level;
};
// The search needs the rows in rising order of hz. Where a frequency stands twice (422, 493) the
// curve jumps: 422 Hz itself gives -4900, and anything just above it starts from -4800.
constexpr CutOff kCutOffs[] = {
    {70, -10000},  {117, -9000},  {164, -8000},  {211, -7000},  {282, -6000},  {399, -5000},  {422, -4900},
    {422, -4800},  {446, -4700},  {469, -4600},  {493, -4500},  {493, -4400},  {516, -4300},  {540, -4200},
    {563, -4100},  {587, -4000},  {610, -3900},  {633, -3800},  {657, -3700},  {680, -3600},  {727, -3500},
    {751, -3400},  {774, -3300},  {821, -3200},  {845, -3100},  {891, -3000},  {938, -2900},  {985, -2800},
    {1032, -2700}, {1079, -2600}, {1126, -2500}, {1196, -2400}, {1267, -2300}, {1337, -2200}, {1408, -2100},
    {1501, -2000}, {1572, -1900}, {1689, -1800}, {1783, -1700}, {1924, -1600}, {2041, -1500}, {2182, -1400},
    {2370, -1300}, {2557, -1200}, {2745, -1100}, {2979, -1000}, {3284, -900},  {3589, -800},  {3965, -700},
    {4434, -600},  {5021, -500},  {5795, -400},  {6921, -300},  {8868, -200},  {14029, -100}, {20000, 0},
};
static_assert(std::size(kCutOffs) == 56);

int32_t RoundHalfAway(float v) { return int32_t(v < 0.0f ? v - 0.5f : v + 0.5f); }

}  // namespace

// Interpolates in a straight line between two rows. For 1000 Hz the rows are 985 (-2800) and 1032
// (-2700), t is 15/47 or about 0.319, and the result is -2768. The two early returns keep hz
// inside the table, which the search relies on.
int32_t SND_FrequencyToMillibels(float hz) {
    if (hz >= 20000.0f) return 0;
    if (hz <= 70.0f) return -10000;
    // The interval whose lower end is below hz and upper end at least hz.
    size_t lo = 0, hi = std::size(kCutOffs) - 1;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (kCutOffs[mid].hz < hz)
            lo = mid;
        else
            hi = mid;
    }
    const CutOff a = kCutOffs[lo], b = kCutOffs[hi];
    const float t = b.hz > a.hz ? (hz - a.hz) / (b.hz - a.hz) : 0.0f;
    return RoundHalfAway(float(a.level) + t * float(b.level - a.level));
}

// ---- stream lists ----

void DSStreamLists::Init(uint32_t maxStreams) {
    std::scoped_lock l(lock1_, lock2_);
    list1_.clear();
    list1_.reserve(kListOneSize);
    list2_.clear();
    capacity2_ = maxStreams;
    list2_.reserve(maxStreams);
    ready_ = true;
}

// Empties the second list rather than trimming it. Each record's kind goes back to 0, so its
// instance can register again under the new limit; the first list has a fixed limit and is left
// alone.
void DSStreamLists::Resize(uint32_t maxStreams) {
    if (!ready_) return;
    std::scoped_lock l(lock2_);
    for (DSWaveInstance* i : list2_)
        if (i->streamRecord) i->streamRecord->kind = 0;
    list2_.clear();
    capacity2_ = maxStreams;
}

// With the kinds back at 0, an Unregister that comes later, from a destructor for instance,
// returns before it looks for the instance in a list.
void DSStreamLists::Free() {
    std::scoped_lock l(lock1_, lock2_);
    for (auto* list : {&list1_, &list2_})
        for (DSWaveInstance* i : *list)
            if (i->streamRecord) i->streamRecord->kind = 0;
    list1_.clear();
    list2_.clear();
    ready_ = false;
}

// Returns 0 only when the list is full. 1 does not prove that the instance is listed: it is also
// the answer when there is no record, when the record is already registered, before Init, and for
// kind 1 without started segments.
int32_t DSStreamLists::Register(DSWaveInstance& inst, int32_t kind) {
    DSStreamRecord* r = inst.streamRecord;
    if (!r || r->kind != 0 || !ready_) return 1;
    if (kind == 2) {
        std::scoped_lock l(lock2_);
        if (list2_.size() >= capacity2_) return 0;
        list2_.push_back(&inst);
    } else if (kind == 1 && inst.segmentsStarted) {
        std::scoped_lock l(lock1_);
        if (list1_.size() >= kListOneSize) return 0;
        list1_.push_back(&inst);
    } else {
        return 1;
    }
    r->kind = kind;
    return 1;
}

// Fill holds the same lock for its whole walk, so taking it here waits for a fill under way to
// finish before the instance leaves the list.
void DSStreamLists::Unregister(DSWaveInstance& inst) {
    DSStreamRecord* r = inst.streamRecord;
    if (!r || r->kind == 0) return;
    const int32_t kind = r->kind;
    std::scoped_lock l(Lock(kind));
    std::vector<DSWaveInstance*>& list = kind == 2 ? list2_ : list1_;
    // The last entry takes the freed place, so the order of a list means nothing.
    if (auto it = std::find(list.begin(), list.end(), &inst); it != list.end()) {
        *it = list.back();
        list.pop_back();
    }
    r->kind = 0;
}

// Three calls make a round: first list, second list, first list. Segment streams are therefore
// filled twice as often as those of the second list. Register admits no instance without a record,
// which is why the record is used here without a test.
void DSStreamLists::Fill() {
    if (!ready_) return;
    const bool second = (turn_ & 1) != 0;
    std::scoped_lock l(second ? lock2_ : lock1_);
    for (DSWaveInstance* i : second ? list2_ : list1_) {
        i->streamRecord->busy = 1;
        i->FillStream();
        i->streamRecord->busy = 0;
    }
    turn_ = (turn_ + 1) % 3;
}

// ---- the instance ----

DSWaveInstance::~DSWaveInstance() {
    // Has to come first: while the instance is listed, Fill may still use the record and voices
    // that go away below.
    UnregisterStream();
    for (DSVoice& v : voices) ReleaseVoiceSlot(v.voiceSlot);
    delete streamRecord;
}

// Fails for a system that is not the DirectSound one and for data without a sound file or
// channels. The voices start at the master level, which is what SetVoiceVolume works out for a
// level of 0.
bool DSWaveInstance::Bind(SoundSystem& system, SoundData& d) {
    system_ = dynamic_cast<SoundSystemDS*>(&system);
    const SoundFile* f = d.GetSoundFile();
    if (!system_ || !f || f->channels == 0) return false;
    sampleRate = f->samplesPerSec;
    channelCount = f->channels;
    finalFrequency = f->samplesPerSec;
    voices.assign(channelCount, DSVoice{});
    for (DSVoice& v : voices) {
        v.volume = system.GetMasterLevel();
        v.source.level = system.GetMasterLevel();
        for (uint32_t i = 0; i < 4; ++i) v.sends[i].slot = v.activeSlots[i] = system_->EffectSlotGuid(i);
    }
    return true;
}

void DSWaveInstance::Start(int32_t loop) {
    MarkPlaying(loop);
    // The seek comes before StartVoice, so the sound begins at the offset. It is the random value
    // times about a third of the length: 10 seconds and a value of 0.5 give 1.665 seconds.
    if (flags & kRandomStart) {
        const SoundFile* f = data ? data->GetSoundFile() : nullptr;
        if (f && f->samplesPerSec)
            SeekSeconds(float(f->FrameCount()) / float(f->samplesPerSec) * 0.333f * MTH_NextRandTableValue());
        flags &= ~kRandomStart;
    }
    StartVoice(loop);
}

// Leaves the stream list before the buffers stop, so no fill writes to a stream that is ending. A
// second call does nothing.
void DSWaveInstance::Stop() {
    if (playState == kStopped) return;
    UnregisterStream();
    MarkStopped();
    for (DSVoice& v : voices)
        if (ds::IDirectSoundBuffer* b = v.Buffer()) b->Stop();
    if (streamRecord) RestartSegments(1);
    if (emulated && !voices.empty()) voices[0].state = 0;
}

void DSWaveInstance::PauseOutput(uint32_t) {
    for (DSVoice& v : voices)
        if (ds::IDirectSoundBuffer* b = v.Buffer()) {
            // Stop first, then read back: the position kept in the voice is then the one where the
            // sound halted.
            b->Stop();
            SyncFromBuffer(v);
        }
    UnregisterStream();
    // Drops the playing bit alone and keeps the loop bit, where Stop clears the whole state.
    if (emulated && !voices.empty()) voices[0].state &= ~kVoiceStatePlaying;
}

void DSWaveInstance::Release() {
    UnregisterStream();
    SoundInstance::Release();
}

// The pointers are cleared after the slots are given back, so values set from here on wait in the
// voices under dirty bits. The slots are given back even if the instance was stopped already.
void DSWaveInstance::StopAndReleaseVoices() {
    Stop();
    for (DSVoice& v : voices) {
        ReleaseVoiceSlot(v.voiceSlot);
        v.voiceSlot = nullptr;
    }
}

// The first voice answers for all channels. The result is a masked status bit, to be tested
// against zero and not compared with 1.
uint32_t DSWaveInstance::QueryPlaying() const {
    if (voices.empty()) return 0;
    if (emulated) return voices[0].state & kVoiceStatePlaying;
    uint32_t status = 0;
    if (ds::IDirectSoundBuffer* b = voices[0].Buffer()) b->GetStatus(&status);
    return status & ds::kStatusPlaying;
}

// 0 is not playing, 1 a playing stream whose position is still 0, and 3 anything else that plays.
uint32_t DSWaveInstance::QueryActivity() const {
    if (!QueryPlaying()) return 0;
    if (!streamRecord || const_cast<DSWaveInstance*>(this)->GetPositionSamples(true) != 0) return 3;
    return 1;
}

bool DSWaveInstance::PlayCursor(uint32_t* cursor) const {
    if (voices.empty()) return false;
    if (emulated) {
        *cursor = voices[0].emulatedPosition;
        return true;
    }
    ds::IDirectSoundBuffer* b = voices[0].Buffer();
    return b && b->GetCurrentPosition(cursor, nullptr) == ds::kOk;
}

// With started segments the format can change along the ring, so the answer is that of the segment
// under the play cursor. With blocks of 8192 bytes, a cursor of 9000 looks in marker map 1 at
// offset 808. Silence carries no tag and gives null.
const SoundFile* DSWaveInstance::GetFormat() const {
    if (!segmentsStarted || !streamRecord) return data ? data->GetSoundFile() : nullptr;
    uint32_t cursor = 0;
    const uint32_t block = GetBlockBytes();
    if (!PlayCursor(&cursor) || block == 0) return nullptr;
    const uint32_t index = cursor / block;
    if (index >= streamRecord->markers.size()) return nullptr;
    const SegmentMap::Entry* e = streamRecord->markers[index].Find(cursor % block);
    const auto* d = e ? static_cast<const SoundData*>(e->tag) : nullptr;
    return d ? d->GetSoundFile() : nullptr;
}

// The list a voice registers in is fixed by its kind, so the lock taken is
// the one given back whatever the registration does meanwhile.
void DSWaveInstance::LockSegments() {
    // Lock and unlock both test for the record, so it must be neither made nor deleted between the
    // two calls.
    if (system_ && streamRecord) system_->StreamLists().Lock(StreamsWithoutSegments() ? 2 : 1).lock();
}

void DSWaveInstance::UnlockSegments() {
    if (system_ && streamRecord) system_->StreamLists().Lock(StreamsWithoutSegments() ? 2 : 1).unlock();
}

void DSWaveInstance::ResyncWritePosition() {
    if (!streamRecord || streamRecord->kind == 0) return;
    const uint32_t block = GetBlockBytes(), ring = GetRingBytes();
    if (block == 0 || ring == 0) return;
    // The cursor first: the timer fills under the mixer's lock and then
    // takes the list's, so the list's is never held while asking a buffer.
    uint32_t cursor = 0;
    if (ds::IDirectSoundBuffer* b = voices.empty() ? nullptr : voices[0].Buffer()) b->GetCurrentPosition(&cursor, nullptr);
    LockSegments();
    // Writing resumes two blocks after the start of the one being played, which leaves a whole
    // block between. With blocks of 4096 in a ring of 16384, a cursor of 9000 is in block 2, and 4
    // * 4096 wraps to 0.
    streamRecord->writePos = ((cursor / block) + 2) * block % ring;
    UnlockSegments();
}

int32_t DSWaveInstance::RegisterStream(int32_t kind) { return system_ ? system_->StreamLists().Register(*this, kind) : 0; }

void DSWaveInstance::UnregisterStream() {
    if (system_) system_->StreamLists().Unregister(*this);
}

// ---- voice parameters ----

void DSWaveInstance::SetVoiceVolume(DSVoice& v, int32_t level) {
    // The master level is added on each call, so a change of it gets past the equality test below:
    // -500 under a master of -300 is stored as -800.
    const int32_t l = std::clamp(level + (system_ ? system_->GetMasterLevel() : 0), -10000, 0);
    if (v.volume == l) return;
    v.volume = l;
    // With hardware effects the level travels in the source block that SND_DSSpeakerLevels fills,
    // so here it is just stored, without a dirty bit.
    if (system_ && system_->HardwareEffectsEnabled()) return;
    if (ds::IDirectSoundBuffer* b = v.Buffer())
        b->SetVolume(l);
    else
        v.dirty |= kVoiceVolumeDirty;
}

void DSWaveInstance::SetVolumeAll(int32_t level) {
    for (DSVoice& v : voices) SetVoiceVolume(v, level);
}

void DSWaveInstance::SetVoicePan(DSVoice& v, int32_t pan) {
    const int32_t p = std::clamp(pan, ds::kPanLeft, ds::kPanRight);
    if (v.pan == p) return;
    v.pan = p;
    if (system_ && system_->HardwareEffectsEnabled()) return;
    if (ds::IDirectSoundBuffer* b = v.Buffer(); b && system_ && system_->PanEnabled())
        b->SetPan(p);
    else
        v.dirty |= kVoicePanDirty;
}

void DSWaveInstance::SetPanAll(int32_t pan) {
    for (DSVoice& v : voices) SetVoicePan(v, pan);
}

void DSWaveInstance::SetFrequencyAll(uint32_t hz) {
    // The lower bound matters: DirectSound reads a frequency of 0 as a request for the buffer's
    // original rate.
    const uint32_t f = std::clamp<uint32_t>(hz, 100, 100000);
    for (DSVoice& v : voices) {
        if (v.frequency == f) continue;
        v.frequency = f;
        if (ds::IDirectSoundBuffer* b = v.Buffer())
            b->SetFrequency(f);
        else
            v.dirty |= kVoiceFrequencyDirty;
    }
}

// Without a buffer it returns with the marks intact, so nothing pending is lost. With one, all
// marks are cleared at the end, even when no effects are available to take the source and send
// blocks; those go out in full after the next AttachVoiceSlot.
void DSWaveInstance::ApplyVoice(DSVoice& v) {
    ds::IDirectSoundBuffer* b = v.Buffer();
    if (!b) return;
    if (v.dirty & kVoiceVolumeDirty) b->SetVolume(v.volume);
    if (v.dirty & kVoiceFrequencyDirty) b->SetFrequency(std::clamp<uint32_t>(v.frequency, 100, 200000));
    if ((v.dirty & kVoicePanDirty) && system_ && system_->PanEnabled())
        b->SetPan(std::clamp(v.pan, ds::kPanLeft, ds::kPanRight));
    if (v.dirty & kVoicePositionDirty) b->SetCurrentPosition(v.position);
    v.dirty = 0;
    EaxPropertySet* p = v.voiceSlot->propertySet;
    EaxEffects* fx = p && system_ ? system_->Effects() : nullptr;
    if (fx && fx->Available()) {
        auto set = [&](uint32_t id, const void* d, uint32_t size) { fx->SetSourceProperty(p, id, d, size); };
        // The whole block only when more than the level fields changed.
        if (v.sourceDirty & ~(kSourceLevelDirty | kSourceLevelHfDirty | kSourceFlagsDirty)) {
            set(1, &v.source, sizeof v.source);
        } else {
            if (v.sourceDirty & kSourceFlagsDirty) set(22, &v.source.flags, 4);
            if (v.sourceDirty & kSourceLevelDirty) set(5, &v.source.level, 4);
            if (v.sourceDirty & kSourceLevelHfDirty) set(6, &v.source.levelHf, 4);
        }
        if (v.speakerDirty) set(29, v.speakers, sizeof v.speakers);
        if (v.slotDirty) set(27, v.activeSlots, sizeof v.activeSlots);
        // Slot, level and HF alone fit the short send record.
        for (uint32_t i = 0; i < std::min(fx->SlotCount(), EaxEffects::kSlotCount); ++i) {
            // 8 or more means that a field beyond the first three changed. The short record's 24
            // bytes are a 16-byte GUID and two 4-byte levels.
            if (v.sendDirty[i] >= 8)
                set(24, &v.sends[i], sizeof v.sends[i]);
            else if (v.sendDirty[i])
                set(23, &v.sends[i], 24);
        }
    }
    v.sourceDirty = 0;
    v.speakerDirty = 0;
    v.slotDirty = 0;
    std::fill(std::begin(v.sendDirty), std::end(v.sendDirty), uint16_t(0));
}

// A new buffer knows none of the voice's values, so everything is marked as changed and written at
// once. The slot names this instance as its owner until ReleaseVoiceSlot. A null slot or an index
// past the voices is ignored.
void DSWaveInstance::AttachVoiceSlot(DSVoiceSlot* slot, uint32_t index) {
    if (!slot || index >= voices.size()) return;
    DSVoice& v = voices[index];
    slot->owner = this;
    v.voiceSlot = slot;
    v.dirty = 15;
    v.sourceDirty = 0xFFFFFFFFu;
    v.speakerDirty = 0xFF;
    v.slotDirty = 0xF;
    std::fill(std::begin(v.sendDirty), std::end(v.sendDirty), uint16_t(0xFFFF));
    ApplyVoice(v);
}

// Accepts null. Empties the slot but neither deletes it nor clears the voice's pointer to it, so a
// caller whose voice lives on must do that itself.
void DSWaveInstance::ReleaseVoiceSlot(DSVoiceSlot* s) {
    if (!s) return;
    s->owner = nullptr;
    s->propertySet = nullptr;
    if (s->buffer) {
        s->buffer->Stop();
        s->buffer->Release();
    }
    s->buffer = nullptr;
}

// A value still marked dirty is newer than what the buffer holds, so it is not read back over.
void DSWaveInstance::SyncFromBuffer(DSVoice& v) {
    ds::IDirectSoundBuffer* b = v.Buffer();
    if (!b) return;
    if (!(v.dirty & kVoiceVolumeDirty)) b->GetVolume(&v.volume);
    if (!(v.dirty & kVoiceFrequencyDirty)) b->GetFrequency(&v.frequency);
    if (!(v.dirty & kVoicePositionDirty)) b->GetCurrentPosition(&v.position, nullptr);
}

// Folds the speaker levels into one volume and one pan for outputs that take no level per speaker.
// It works on a copy of the mix because rerouting changes it. The cut-off is taken just to fit the
// level function table.
void SND_DSStereoLevels(DSWaveInstance& inst, DSVoice& v, const SoundInstance::ChannelMix& mix, int32_t) {
    SoundSystemDS* s = inst.System();
    SoundInstance::ChannelMix m = mix;
    if (s) SoundInstance::RerouteFeeds(m, *s);
    const int32_t* g = m.speakers;
    int32_t left = g[0], right = g[1];
    switch (s ? s->GetSpeakerMode() : 1) {
        case 0: left = right = -300; break;
        case 3:
        case 4:
            left = g[3] + g[0] + g[2];
            right = g[4] + g[1] + g[2];
            break;
        case 5:
            left = g[5] + g[3] + g[0] + g[2];
            right = g[6] + g[4] + g[1] + g[2];
            break;
        default: break;
    }
    // The louder side sets the volume and the pan lowers the other. With a level of -200, left
    // -600 and right -100, the volume is -300 before the master level and the pan +500, which
    // takes the left down to -800, its own sum.
    inst.SetVoiceVolume(v, m.level + std::max(left, right));
    inst.SetVoicePan(v, right - left);
    if (v.voiceSlot) inst.ApplyVoice(v);
}

// The speaker levels, like the speakers of the mix, are against the
// source level: the low-frequency feed (an absolute level) is taken
// relative to it as the rerouted feeds are.
void SND_DSSpeakerLevels(DSWaveInstance& inst, DSVoice& v, const SoundInstance::ChannelMix& mix, int32_t lowPass) {
    SoundSystemDS* s = inst.System();
    SoundInstance::ChannelMix m = mix;
    if (s) SoundInstance::RerouteFeeds(m, *s);
    // A level that did not change leaves its bit clear, but any bit set makes ApplyVoice send the
    // whole table.
    auto speaker = [&v](uint32_t pair, int32_t level) {
        level = std::clamp(level, -10000, 0);
        if (v.speakers[pair].level == level) return;
        v.speakers[pair].level = level;
        v.speakerDirty |= 1u << pair;
    };
    for (uint32_t i = 0; i < 7; ++i) speaker(i, m.speakers[i]);
    // A feed of -1500 against a source level of -500 becomes -1000. One louder than the source is
    // held at 0.
    speaker(7, m.lowFrequency - m.level);
    // The source level may rise to +1000, where a buffer's volume stops at 0.
    const int32_t level = std::clamp(m.level + (s ? s->GetMasterLevel() : 0), -10000, 1000);
    if (v.source.level != level) {
        v.source.level = level;
        v.sourceDirty |= kSourceLevelDirty;
    }
    const int32_t hf = std::clamp(lowPass, -10000, 0);
    if (v.source.levelHf != hf) {
        v.source.levelHf = hf;
        v.sourceDirty |= kSourceLevelHfDirty;
    }
    const uint32_t slots = s ? std::min(s->EffectSlotCount(), 4u) : 0;
    for (uint32_t i = 0; i < slots; ++i) {
        DSSendBlock& send = v.sends[i];
        // A silent send leaves its slot.
        const xa::GUID slot = m.sends[i] < -9999 ? xa::GUID{} : s->EffectSlotGuid(i);
        // The slot stands in both the send and the list of active slots, so the two are changed
        // and marked together.
        if (std::memcmp(&send.slot, &slot, sizeof slot) != 0) {
            send.slot = v.activeSlots[i] = slot;
            v.sendDirty[i] |= kSendSlotDirty;
            v.slotDirty |= 1u << i;
        }
        const int32_t sendLevel = std::clamp(m.sends[i], -10000, 0);
        if (send.level != sendLevel) {
            send.level = sendLevel;
            v.sendDirty[i] |= kSendLevelDirty;
        }
    }
    if (v.voiceSlot) inst.ApplyVoice(v);
}

// Indexed by the hardware effect level: 0 to 5 use volume and pan, 6 sends speaker and send
// levels. ComputeGains limits the index to 6.
const DSLevelFunction kDSLevelFunctions[7] = {SND_DSStereoLevels, SND_DSStereoLevels, SND_DSStereoLevels,
                                              SND_DSStereoLevels, SND_DSStereoLevels, SND_DSStereoLevels,
                                              SND_DSSpeakerLevels};

void DSWaveInstance::ComputeGains(SoundSystem& system) {
    if (voices.empty()) return;
    // The base call goes first, since the frame's pitch, gain and cut-off are read below.
    SoundInstance::ComputeGains(system);
    ComputeSpeakerGains(system);
    const float ratio = pitch * framePitch;
    finalFrequency = uint32_t(float(sampleRate) * ratio);
    SetFrequencyAll(finalFrequency);
    finalGain = frameGain + volume;
    // A frame without a cut-off leaves the highs open.
    const int32_t lowPass =
        (flags & kLowPassRequested) && frameGainExtra > 0 ? SND_FrequencyToMillibels(float(frameGainExtra)) : 0;
    const DSLevelFunction levels = kDSLevelFunctions[std::min<uint32_t>(system_ ? system_->HardwareEffectLevel() : 0, 6)];
    // Each channel's buffer: a channel with its own gain, pan or speaker
    // feeds by them.
    for (uint32_t k = 0; k < voices.size(); ++k) levels(*this, voices[k], MixOf(k, system, false), lowPass);
    DSVoice& first = voices[0];
    if (emulated && (first.state & kVoiceStatePlaying)) {
        // Without a buffer the position is moved by hand: 44100 Hz over a frame of 1/60 second
        // adds 735.
        first.emulatedPosition += uint32_t(RoundHalfAway(float(first.frequency) * system.frameTime));
        if (first.emulatedPosition >= emulatedLength) {
            if (first.state & kVoiceStateLooping) {
                // Keeps what ran over the end, so the loop holds its time: 1300 in a length of
                // 1000 goes on from 300. The test avoids a remainder by zero.
                first.emulatedPosition = emulatedLength ? first.emulatedPosition % emulatedLength : 0;
            } else {
                first.state = 0;
                first.emulatedPosition = emulatedLength >= 2 ? emulatedLength - 2 : 0;
            }
        }
    }
    // Comes after the emulated position has moved, because the tracking reads that position as its
    // cursor.
    TrackStream();
}

// Counts what the play cursor passed, and stops a stream whose written end
// it has passed.
void DSWaveInstance::TrackStream() {
    DSStreamRecord* r = streamRecord;
    if (!r || !(segmentsStarted || StreamsWithoutSegments()) || !(voices[0].voiceSlot || emulated)) return;
    if (!QueryPlaying()) return;
    uint32_t cursor = 0;
    if (!PlayCursor(&cursor)) return;
    const uint32_t ring = GetRingBytes();
    // A cursor below the last one has wrapped: in a ring of 16384, from 16000 to 500 is 884 bytes,
    // or 442 samples of 16 bits. A full turn between two calls would go uncounted.
    const uint32_t distance = cursor >= r->lastPlayPos ? cursor - r->lastPlayPos : ring - r->lastPlayPos + cursor;
    r->playedSamples += uint32_t(float(distance) * 0.5f);
    r->lastPlayPos = cursor;
    if (r->endState == 0) return;
    // Bit 31 says that an end is marked and the rest holds the cursor last seen, so a cursor of 0
    // still differs from no end at all.
    const uint32_t h = r->endState & 0x7FFFFFFFu;
    r->endState = cursor | 0x80000000u;
    r->remaining -= int32_t(cursor >= h ? cursor - h : ring - h + cursor);
    if (r->remaining < 0) Stop();
}

// ---- the stream fill ----

uint32_t DSWaveInstance::ReadVoiceData(SoundData& d, int16_t* dst, uint32_t offset, uint32_t count, bool strict) {
    // Offset, count and result are bytes of one channel, while the output is interleaved and takes
    // that many for each channel. A short read leaves the rest of the output untouched, so the
    // caller clears it beforehand.
    SoundFile* f = d.GetSoundFile();
    if (!f || f->channels == 0) return 0;
    const uint32_t channels = f->channels;
    if (f->IsStreamed()) {
        (void)strict;
        if (!f->EnsureOpen()) return 0;
        return f->Read(offset * channels, dst, count * channels, true) / channels;
    }
    auto* wave = dynamic_cast<WaveData*>(&d);
    if (!wave) return 0;
    const std::vector<int16_t>& s = wave->Samples();
    const size_t from = size_t(offset) * channels / 2, want = size_t(count) * channels / 2;
    const size_t n = from < s.size() ? std::min(want, s.size() - from) : 0;
    if (n) std::memcpy(dst, s.data() + from, n * 2);
    return uint32_t(n * 2 / channels);
}

// Notes how far the cursor has to run to the end of the data. In a ring of 16384 with the cursor
// at 14000, an end at 18384 wraps to 2000 and leaves 2384 + 2000 = 4384 bytes for TrackStream to
// count down.
void DSWaveInstance::MarkEnd(uint32_t endPosition) {
    DSStreamRecord* r = streamRecord;
    const uint32_t ring = GetRingBytes();
    uint32_t cursor = 0;
    PlayCursor(&cursor);
    const uint32_t end = ring ? endPosition % ring : endPosition;
    r->remaining = int32_t(end >= cursor ? end - cursor : ring - cursor + end);
    r->endState = cursor | 0x80000000u;
}

// Writes count bytes per channel, interleaved, at the write position. 1 means the position moved
// on; 0 means it did not, so the next call fills the same place. With strict, a short read is a
// failure and leaves silence; without it, the missing part simply stays silent.
int32_t DSWaveInstance::FillStreamBuffer(int16_t* dst, uint32_t count, bool strict) {
    DSStreamRecord* r = streamRecord;
    const uint32_t block = GetBlockBytes(), ring = GetRingBytes();
    if (!r || block == 0 || ring == 0 || channelCount == 0) return 0;
    const uint32_t channels = channelCount;
    SegmentMap* markers = r->writePos / block < r->markers.size() ? &r->markers[r->writePos / block] : nullptr;
    auto push = [&](uint32_t offset, int32_t position, const void* tag) {
        // Offsets are stored in 16 bits, so a larger one is held at 0xFFFE instead of wrapping to
        // a small one.
        if (markers) markers->Push(uint16_t(std::min<uint32_t>(offset, 0xFFFE)), position, tag);
    };
    auto fail = [&] {
        std::memset(dst, 0, size_t(count) * channels);
        if (markers) markers->Reset();
        return 0;
    };
    if (markers) markers->Reset();
    std::memset(dst, 0, size_t(count) * channels);
    auto advance = [&] {
        r->writePos = (r->writePos + count) % ring;
        return 1;
    };
    // Past the end the ring still turns until TrackStream stops it, so silence is written over the
    // old data, which would otherwise be heard again.
    if (r->endState) {
        push(0, 0, nullptr);
        return advance();
    }
    int16_t* out = dst;
    if (segmentsStarted) {
        uint32_t done = 0;
        // The place in the segment lists is kept in locals and stored after the loop, so a failed
        // strict read leaves it as it was and the next call repeats the same segments.
        uint32_t list = segmentCurrent & 1, at = segmentConsumed, pos = segmentSpare;
        for (uint32_t switches = 0; done < count;) {
            if (at >= segmentList[list].size()) {
                // On into the other list once, never round to one already
                // played: a list not yet followed waits, in silence.
                if (switches++ > 0 || segmentList[1 - list].empty()) break;
                list = 1 - list;
                at = 0;
                pos = 0;
                continue;
            }
            const SegmentEntry e = segmentList[list][at];
            // No data and no length is the end mark. No data with a length is a stretch of
            // silence.
            if (!e.data && e.length == 0) {
                MarkEnd(r->writePos + done);
                push(done, 0, nullptr);
                if (!voices[0].voiceSlot && !emulated) return strict ? fail() : 0;
                break;
            }
            // An entry's length covers all channels: 8000 bytes in stereo are 4000 each, and from
            // position 3000 at most 1000 are taken before the next entry.
            const uint32_t perChannel = e.length / channels;
            const uint32_t n = std::min(perChannel > pos ? perChannel - pos : 0, count - done);
            if (e.data) {
                push(done, int32_t(pos / 2), e.data);
                const uint32_t got = ReadVoiceData(*e.data, out + size_t(done) * channels / 2, pos, n, strict);
                if (strict && got < n) return fail();
            } else {
                push(done, 0, nullptr);
            }
            done += n;
            pos += n;
            if (pos >= perChannel) {
                ++at;
                pos = 0;
            }
        }
        segmentCurrent = list;
        segmentConsumed = at;
        segmentSpare = pos;
        return advance();
    }
    if (!data) return 0;
    const SoundFile* f = data->GetSoundFile();
    const uint32_t length = f && channels ? f->length / channels : 0;
    // A fill that ends exactly at the end of the data does not pass this test, so the loop or the
    // end mark is handled in that same fill.
    if (r->residentPos + count < length) {
        push(0, int32_t(r->residentPos / 2), data);
        const uint32_t got = ReadVoiceData(*data, out, r->residentPos, count, strict);
        if (strict && got < count) return fail();
        r->residentPos += count;
        return advance();
    }
    const uint32_t n = length > r->residentPos ? length - r->residentPos : 0;
    // Joins the tail to the head in one fill. With a length of 10000, a position of 8000 and a
    // count of 4096, 2000 bytes come from the tail and 2096 from the start, where the next fill
    // goes on. The data is wrapped once per fill.
    if (looping) {
        push(0, int32_t(r->residentPos / 2), data);
        push(n, 0, data);
        uint32_t got = ReadVoiceData(*data, out, r->residentPos, n, strict);
        got += ReadVoiceData(*data, out + size_t(n) * channels / 2, 0, count - n, strict);
        if (strict && got < count) return fail();
        r->residentPos = count - n;
        return advance();
    }
    if (!voices[0].Buffer()) return strict ? fail() : 0;
    MarkEnd(r->writePos + n);
    push(0, int32_t(r->residentPos / 2), data);
    push(n, 0, nullptr);
    const uint32_t got = ReadVoiceData(*data, out, r->residentPos, n, strict);
    if (strict && got < n) {
        // The end was marked before the read. Left in place, it would make the next call write
        // silence instead of trying the tail again.
        r->endState = 0;
        r->remaining = 0;
        return fail();
    }
    r->residentPos = length;
    return advance();
}

}  // namespace snd
